#include "test_application_controller.h"

#include "camera/camera_service.h"
#include "capture/camera_controller.h"

#include <QUuid>

namespace vexo::test_app {

namespace {

ui::controllers::ApplicationSeams heldSeams(const std::shared_ptr<GatedPipeline>& gate)
{
    ui::controllers::ApplicationSeams seams;
    seams.previewPipeline = gate->factory();
    return seams;
}

// Emits one of the service's signals while the real session's signals stay blocked.
template <typename Emit>
void playAs(camera::CameraService* service, Emit emitSignal)
{
    service->blockSignals(false);
    emitSignal();
    service->blockSignals(true);
}

} // namespace

HeldPreviewApplicationController::HeldPreviewApplicationController(QObject* parent)
    : HeldPreviewApplicationController(std::make_shared<GatedPipeline>(), parent)
{
}

HeldPreviewApplicationController::HeldPreviewApplicationController(
    std::shared_ptr<GatedPipeline> gate, QObject* parent)
    : ApplicationController(heldSeams(gate), parent), m_gate(std::move(gate))
{
}

void HeldPreviewApplicationController::releasePreviews()
{
    m_gate->openPermanently();
}

int HeldPreviewApplicationController::previewsStarted() const
{
    return m_gate->started();
}

void CameraTestHooks::publishFinishedRecording(QObject* cameraController, const QString& sessionId,
                                               const QString& fileName)
{
    auto* controller = qobject_cast<ui::controllers::CameraController*>(cameraController);
    if (!controller)
        return;
    camera::CameraService* service = controller->service();
    camera::CameraSnapshot snapshot;
    snapshot.revision = 100;
    snapshot.capture.phase = QStringLiteral("AwaitingSave");
    snapshot.capture.sessionId = QUuid(sessionId);
    snapshot.capture.canSaveRecording = true;
    snapshot.capture.recordedFileName = fileName;
    playAs(service, [&] {
        emit service->snapshotChanged(snapshot);
        emit service->recordingReadyToSave();
    });
}

void CameraTestHooks::announceSavedRecording(QObject* cameraController, const QString& path)
{
    auto* controller = qobject_cast<ui::controllers::CameraController*>(cameraController);
    if (!controller)
        return;
    camera::CameraService* service = controller->service();
    camera::CameraSnapshot snapshot = controller->snapshot();
    ++snapshot.revision;
    snapshot.capture.phase = QStringLiteral("Completed");
    snapshot.capture.canSaveRecording = false;
    snapshot.capture.savedFilePath = path;
    const QUuid save = controller->pendingOperationId();
    playAs(service, [&] {
        if (!save.isNull())
            emit service->operationAccepted(save);
        emit service->snapshotChanged(snapshot);
        if (!save.isNull())
            emit service->operationFinished(camera::CameraOperationResult{
                save, static_cast<int>(camera::CameraOperationStatus::Succeeded), {}});
        emit service->recordingSaved(path);
    });
}

QImage CameraTestHooks::frame(int width, int height) const
{
    if (width <= 0 || height <= 0)
        return {};
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(QColor(128, 128, 128));
    return image;
}

} // namespace vexo::test_app
