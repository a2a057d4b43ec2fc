#pragma once

#include "camera/camera_records.h"
#include "camera/camera_time_limits.h"
#include "camera/gopro/gopro_request.h"
#include "camera/gopro/session_capture.h"
#include "camera/platform/usb_camera_enumerator.h"

#include <QElapsedTimer>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>

class QTimer;

namespace vexo::camera::discovery {
class CameraDiscovery;
}
namespace vexo::camera::storage {
class CameraControlJournal;
}

namespace vexo::camera::gopro {

class GoProControlRenewal;
class GoProHttpClient;

// The connection to one GoPro HERO11 Black: discovery, connection with control acquisition and
// the control journal, polling with keep-alive, recovery of a lost USB link, release of control,
// the close sequence and the session side of control renewal. Lives on the camera thread
// "GoPro camera I/O"; every entry, timer and reply runs there, only the journal work runs on the
// global pool. Everything it knows is published as one CameraSnapshot.
class GoProSession : public QObject {
    Q_OBJECT

public:
    using RenewalContinuation = std::function<void(const CameraError& error)>;

    // Without an enumerator the session uses the system's USB camera enumerator.
    explicit GoProSession(std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator = nullptr,
                          const CameraTimeLimits& limits = {}, QObject* parent = nullptr);
    ~GoProSession() override;

    // The capture side the session drives; not owned, may be null (then the session acts as if
    // no capture ever runs, a preview stop succeeds at once and capture operations are refused).
    void setCapture(ISessionCapture* capture);
    // The same, made by the factory on the camera thread and owned by the session.
    void installCapture(const SessionCaptureFactory& factory);

    // Operations (camera thread).
    void findCameras(const QUuid& operation);
    void cancelDiscovery(const QUuid& operation);
    void connectCamera(const QUuid& operation, const QUuid& candidateId);
    void disconnectCamera(const QUuid& operation);
    void retryConnection(const QUuid& operation);
    void prepareForClose(const QUuid& operation, bool leaveCameraUnchanged);
    void shutdown();

    // Capture operations and preview reports, passed on unchanged to the capture side.
    void startRecording(const QUuid& operation, int durationSeconds);
    void saveRecording(const QUuid& operation, const QString& path);
    void cancelRecordingDownload(const QUuid& operation);
    void restoreCameraSettings(const QUuid& operation);
    void retryLivePreview(const QUuid& operation);
    void reinitializeCamera(const QUuid& operation);
    void setPreviewWanted(bool wanted);
    void reportPreviewLiveness(qulonglong generation, bool live, const QString& error);
    void reportPreviewReady(qulonglong generation, bool success, const QString& error);
    void reportPreviewStopped(qulonglong generation);

    // Handlers for the capture side.
    void onCaptureChanged(const CameraCaptureSnapshot& capture);
    void requestControlRenewal(RenewalContinuation continuation);
    void cancelControlRenewal();

    const CameraSnapshot& snapshot() const { return snapshot_; }
    QList<CameraCandidate> devices() const { return devices_; }

signals:
    void snapshotChanged(const vexo::camera::CameraSnapshot& snapshot);
    void devicesChanged(const QList<vexo::camera::CameraCandidate>& devices);
    void operationAccepted(const QUuid& operation);
    void operationFinished(const vexo::camera::CameraOperationResult& result);
    void preparePreviewReceiver(const vexo::camera::UsbEndpoint& endpoint, qulonglong generation);
    void stopPreviewReceiver(qulonglong generation);
    void recordingReadyToSave();
    void recordingSaved(const QString& path);

private:
    enum class JournalAction { Begin, Remove };
    using Reply = std::function<void(const QJsonObject& answer, const CameraError& error)>;

    void publishSnapshot();
    void refuse(const QUuid& operation, CameraErrorCode code);
    void finishOperation(const QUuid& operation, CameraOperationStatus status, const CameraError& error = {});
    QUuid takeConnectionOperation();
    QUuid takeCloseOperation();
    void sendRequest(GoProRequestKind kind, Reply callback, int argument = 0);
    // A request of the connection sequence: a failure ends the connection, an answer goes on.
    void sendOrFail(GoProRequestKind kind, std::function<void(const QJsonObject& answer)> next);
    // A single-shot timer that is dropped when a new connection has begun meanwhile.
    void later(int ms, std::function<void()> action);
    void runJournalTask(JournalAction action, std::function<void(const CameraError&)> callback);
    void applyObservation(const CameraObservation& observation);
    bool captureInProgress() const;

    // Discovery.
    void onDiscoveryFinished(const CameraError& error, bool cancelled);
    void onDevicesChanged(const QList<CameraCandidate>& list);

    // Acquisition chain.
    void beginConnect(const CameraCandidate& candidate, bool reacquire);
    void onCameraInfo(const QString& serial, bool reacquire, const QJsonObject& answer);
    void onApiVersion(bool reacquire, const QJsonObject& answer);
    void onInitialState(bool reacquire, const QJsonObject& answer);
    void onJournalWritten(const CameraError& error);
    void reacquireControl();
    void onStateBeforeUsbAcquisition(bool reacquire, const QJsonObject& answer);
    void registerClient();
    void onStateAfterRegistration(int retries, const QJsonObject& answer);
    void onControlConfirmation(int retries, const QJsonObject& answer);
    void finishAcquisition();
    void failConnection(const CameraError& error);

    // Polling and recovery.
    void onPollTick();
    void onKeepAlive(const CameraError& error);
    void onPolledState(const QJsonObject& answer, const CameraError& error);
    void enterRecovery();
    void retryRediscovery();
    void onRecoveryDeadline();

    // Release and close.
    void beginRelease();
    void onPreviewStoppedForRelease(const CameraError& error);
    void onStateBeforeRelease(const QJsonObject& answer);
    void onStateBeforeUsbRelease(const QJsonObject& answer);
    void onStateAfterRelease(const QJsonObject& answer);
    void completeRelease();
    void failRelease(const CameraError& error);
    void continueShutdown();
    void completeClose();

    // Renewal.
    void runControlRenewal(quint64 epoch, int attemptsLeft);
    void finishControlRenewal(const CameraObservation& observation, const CameraError& error);

    std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator_;
    CameraTimeLimits limits_;
    GoProHttpClient* httpClient_;
    ISessionCapture* capture_ = nullptr;
    std::unique_ptr<ISessionCapture> ownedCapture_;
    // Runs a capture operation, or refuses it (code 6) when there is no capture side.
    void forwardCapture(const QUuid& operation, const std::function<void(ISessionCapture*)>& call);
    GoProControlRenewal* controlRenewal_;
    discovery::CameraDiscovery* discovery_;
    QTimer* pollTimer_;
    QTimer* recoveryTimer_;
    QElapsedTimer keepAliveClock_;
    CameraSnapshot snapshot_;
    QList<CameraCandidate> devices_;
    std::shared_ptr<storage::CameraControlJournal> controlJournal_;
    CameraObservation originalObservation_;
    QUuid discoveryOperation_;
    QUuid connectionOperation_;
    QUuid closeOperation_;
    bool requestInFlight_ = false;
    bool operationActive_ = false;
    bool journalTaskRunning_ = false;
    bool journalActive_ = false;
    bool releaseDeferred_ = false;
    bool rediscovering_ = false;
    bool usbControlChanged_ = false;
    bool uiControlChanged_ = false;
    bool leaveCameraUnchanged_ = false;
    quint64 renewalEpoch_ = 0;
    RenewalContinuation pendingRenewal_;
};

} // namespace vexo::camera::gopro
