#pragma once

#include "camera/camera_records.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

namespace vexo::camera {

// The camera side's facade on the GUI thread, as a session without any camera answers it: a
// close preparation is accepted and completes on a later turn of the event loop (the session
// shuts down, the operation succeeds, and the snapshot then reports that closing is safe);
// every other operation is refused with a null id. Lives on the GUI thread.
class CameraService : public QObject {
    Q_OBJECT

public:
    explicit CameraService(QObject* parent = nullptr);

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

    void setPreviewWanted(bool wanted);
    void reportPreviewLiveness(qulonglong generation, bool live, const QString& error);
    void reportPreviewReady(qulonglong generation, bool success, const QString& error);
    void reportPreviewStopped(qulonglong generation);

    // The latest snapshot this service published.
    CameraSnapshot snapshot() const { return m_snapshot; }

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
    void publishSnapshot();
    void finishClose(const QUuid& operation);

    CameraSnapshot m_snapshot;
};

} // namespace vexo::camera
