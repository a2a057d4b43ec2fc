#pragma once

#include "camera/camera_records.h"
#include "camera/camera_time_limits.h"
#include "camera/gopro/session_capture.h"
#include "camera/platform/usb_camera_enumerator.h"

#include <QObject>
#include <QThread>
#include <QUuid>

#include <functional>
#include <memory>

namespace vexo::camera {

namespace gopro {
class GoProSession;
}

// The camera side's only object on the GUI thread. Owns the camera thread "GoPro camera I/O"
// with the camera session on it, turns every request into a queued call there and brings the
// session's signals back. Each operation returns a fresh id at once; the answer arrives later
// as operationAccepted and one operationFinished, or operationFinished alone (status 1) when
// the session refuses it.
class CameraService : public QObject {
    Q_OBJECT

public:
    using Operation = std::function<void(gopro::GoProSession* session, const QUuid& operation)>;

    // Without an enumerator the session uses the system's USB camera enumerator. The capture
    // factory makes the capture side the session drives (the capture coordinator, through
    // gopro::SessionCaptureAdapter); without one, capture operations are refused.
    explicit CameraService(QObject* parent = nullptr,
                           std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator = nullptr,
                           const CameraTimeLimits& limits = {},
                           const gopro::SessionCaptureFactory& captureFactory = {});
    // Runs the session's shutdown on the camera thread and waits for the thread to end.
    ~CameraService() override;

    QUuid findCameras();
    QUuid cancelDiscovery();
    QUuid connectCamera(const QUuid& candidateId);
    QUuid disconnectCamera();
    QUuid retryConnection();
    QUuid prepareForClose(bool leaveCameraUnchanged);
    QUuid startRecording(int durationSeconds);
    QUuid saveRecording(const QString& path);
    QUuid cancelRecordingDownload();
    QUuid restoreCameraSettings();
    QUuid retryLivePreview();
    QUuid reinitializeCamera();

    // Relays without an operation id.
    void setPreviewWanted(bool wanted);
    void reportPreviewLiveness(qulonglong generation, bool live, const QString& error);
    void reportPreviewReady(qulonglong generation, bool success, const QString& error);
    void reportPreviewStopped(qulonglong generation);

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
    QUuid submitOperation(Operation operation);
    void relay(std::function<void(gopro::GoProSession* session)> call);

    QThread* thread_;
    gopro::GoProSession* session_;
};

} // namespace vexo::camera
