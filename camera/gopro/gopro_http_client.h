#pragma once

#include "camera/camera_records.h"
#include "camera/gopro/gopro_request.h"
#include "camera/platform/usb_camera_enumerator.h"

#include <QObject>
#include <QSet>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace vexo::camera::gopro {

// Sends Open GoPro HTTP requests over the camera's USB network adapter and turns each reply into
// a JSON object plus a CameraError. Lives on the camera thread and is used only from there.
//
// Every `send` completes through its callback exactly once, always later from the event loop
// (never inside `send`) or inside `abortAll`; a destroyed client runs no callback.
class GoProHttpClient : public QObject {
public:
    static constexpr qint64 maximumBodyBytes = 1048576;
    // The media list of a full card (100 000 files of about a hundred bytes each) needs more.
    static constexpr qint64 maximumMediaListBodyBytes = 32 * 1048576;
    static qint64 maximumBodyBytesFor(int kind);

    explicit GoProHttpClient(std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator,
                             QObject* parent = nullptr, int requestTimeoutMs = 5000);
    ~GoProHttpClient() override;

    void send(const UsbEndpoint& endpoint, int kind, GoProResponseCallback callback, int a = 0, int b = 0);
    void send(const UsbEndpoint& endpoint, GoProRequestKind kind, GoProResponseCallback callback, int a = 0,
              int b = 0)
    {
        send(endpoint, static_cast<int>(kind), std::move(callback), a, b);
    }

    // Aborts every outstanding reply; their callbacks run before this returns.
    void abortAll();

    int outstandingCount() const { return static_cast<int>(outstanding_.size()); }

private:
    void complete(QNetworkReply* reply, bool mutating, const GoProResponseCallback& callback);

    std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator_;
    QNetworkAccessManager* manager_ = nullptr;
    QSet<QNetworkReply*> outstanding_;
    int requestTimeoutMs_ = 5000;
    int sendDepth_ = 0;
};

} // namespace vexo::camera::gopro
