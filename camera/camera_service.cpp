#include "camera/camera_service.h"

#include <QMetaObject>

namespace vexo::camera {

CameraService::CameraService(QObject* parent) : QObject(parent)
{
    registerCameraMetaTypes();
}

QUuid CameraService::findCameras() { return {}; }
QUuid CameraService::cancelDiscovery() { return {}; }
QUuid CameraService::connectCamera(const QUuid&) { return {}; }
QUuid CameraService::disconnectCamera() { return {}; }
QUuid CameraService::retryConnection() { return {}; }
QUuid CameraService::startRecording(int) { return {}; }
QUuid CameraService::saveRecording(const QString&) { return {}; }
QUuid CameraService::cancelRecordingDownload() { return {}; }
QUuid CameraService::restoreCameraSettings() { return {}; }
QUuid CameraService::retryLivePreview() { return {}; }
QUuid CameraService::reinitializeCamera() { return {}; }

void CameraService::setPreviewWanted(bool) {}
void CameraService::reportPreviewLiveness(qulonglong, bool, const QString&) {}
void CameraService::reportPreviewReady(qulonglong, bool, const QString&) {}
void CameraService::reportPreviewStopped(qulonglong) {}

QUuid CameraService::prepareForClose(bool)
{
    // Nothing to restore or release without a camera, whichever way the caller asked to close.
    const QUuid operation = QUuid::createUuid();
    QMetaObject::invokeMethod(
        this, [this, operation] { finishClose(operation); }, Qt::QueuedConnection);
    return operation;
}

void CameraService::finishClose(const QUuid& operation)
{
    m_snapshot.shuttingDown = true;
    publishSnapshot();
    CameraOperationResult result;
    result.operation = operation;
    result.status = static_cast<int>(CameraOperationStatus::Succeeded);
    emit operationFinished(result);
    m_snapshot.safeToClose = true;
    publishSnapshot();
}

void CameraService::publishSnapshot()
{
    ++m_snapshot.revision;
    emit snapshotChanged(m_snapshot);
}

} // namespace vexo::camera
