#pragma once

#include "camera/camera_records.h"
#include "camera/camera_time_limits.h"
#include "camera/gopro/gopro_http_client.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace vexo::camera::gopro {

// Switches the camera's USB and UI control off and on again while the program holds it:
// release the UI, wired USB off, on, register the client, take the UI, then confirm twice with
// an identity check in between. Lives on the camera thread as a child of the session.
class GoProControlRenewal : public QObject {
public:
    using Completion = std::function<void(const CameraObservation& observation, const CameraError& error)>;

    explicit GoProControlRenewal(std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator,
                                 const CameraTimeLimits& limits = {}, QObject* parent = nullptr);

    // While a renewal runs, a second start is answered at once with code 6 and does not
    // disturb the running one.
    void start(const UsbEndpoint& endpoint, const QString& serialNumber, Completion completion);
    // Ends a running renewal without calling its completion.
    void cancel();

    bool running() const { return static_cast<bool>(completion_); }
    int stage() const { return stage_; }

private:
    void send(GoProRequestKind kind, GoProResponseCallback callback, int argument = 0);
    void schedulePoll();
    void checkIdentity(bool reconfirm);
    void onIdentity(bool reconfirm, const QJsonObject& answer, const CameraError& error);
    void onState(const QJsonObject& answer, const CameraError& error);
    void onCommandReply(const QJsonObject& answer, const CameraError& error);
    void onRegistrationReply(const QJsonObject& answer, const CameraError& error);
    void advanceStage();
    void onTimeout();
    void finish(const CameraError& error);
    void finish(CameraErrorCode code, const char* detail);

    GoProHttpClient httpClient_;
    QTimer timeoutTimer_;
    CameraTimeLimits limits_;
    UsbEndpoint endpoint_;
    QString serialNumber_;
    Completion completion_;
    CameraObservation observation_;
    CameraError lastError_;
    int stage_ = 0;
    quint64 epoch_ = 0;
    bool commandSent_ = false;
    bool identityReconfirmed_ = false;
    int confirmations_ = 0;
};

} // namespace vexo::camera::gopro
