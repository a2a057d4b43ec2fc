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

camera::CameraService* serviceOf(QObject* cameraController)
{
    auto* controller = qobject_cast<ui::controllers::CameraController*>(cameraController);
    return controller ? controller->service() : nullptr;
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
    camera::CameraService* service = serviceOf(cameraController);
    if (!service)
        return;
    camera::CameraSnapshot snapshot;
    snapshot.revision = 100;
    snapshot.capture.phase = QStringLiteral("AwaitingSave");
    snapshot.capture.sessionId = QUuid(sessionId);
    snapshot.capture.canSaveRecording = true;
    snapshot.capture.recordedFileName = fileName;
    emit service->snapshotChanged(snapshot);
    emit service->recordingReadyToSave();
}

void CameraTestHooks::announceSavedRecording(QObject* cameraController, const QString& path)
{
    camera::CameraService* service = serviceOf(cameraController);
    if (!service)
        return;
    camera::CameraSnapshot snapshot = qobject_cast<ui::controllers::CameraController*>(cameraController)->snapshot();
    snapshot.capture.phase = QStringLiteral("Completed");
    snapshot.capture.canSaveRecording = false;
    snapshot.capture.savedFilePath = path;
    emit service->snapshotChanged(snapshot);
    emit service->recordingSaved(path);
}

} // namespace vexo::test_app
