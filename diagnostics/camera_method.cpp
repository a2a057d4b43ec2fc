/*
 * Collects the camera controller's values into one input record, builds the camera JSON from it,
 * and uses that JSON both to answer requests and to detect changes. The change check keeps two
 * memories, the last comparison text and the last observation stamp, so a state change and a mere
 * new reading are noted as separate events. The application and its camera controller must exist
 * whenever the JSON is built.
 */
#include "diagnostics/semantic_debug_service.h"

#include "app/controllers/application_controller.h"
#include "capture/camera_controller.h"
#include "diagnostics/application_snapshot.h"
#include "diagnostics/camera_json.h"
#include "diagnostics/protocol/diagnostic_protocol.h"

#include <QElapsedTimer>
#include <QJsonDocument>

// The camera side of the service: the camera JSON of the application's camera controller,
// "diagnostics.getCamera", and the change check that turns camera changes into events.

namespace vexo::diagnostics::service {

namespace {

// The reading of the monotonic clock that stamps camera observations.
qint64 monotonicNowMs()
{
    // The timer is started just to take a reading: msecsSinceReference returns the moment of the
    // start, not an elapsed time.
    QElapsedTimer clock;
    clock.start();
    return clock.msecsSinceReference();
}

CameraJsonInputs cameraInputs(const ui::controllers::CameraController& camera)
{
    CameraJsonInputs inputs;
    // One copy: every session value of the object belongs to the same camera state.
    inputs.snapshot = camera.snapshot();
    inputs.discoveryState = camera.discoveryState();
    inputs.connectionState = camera.connectionState();
    inputs.selectedCandidateId = camera.selectedCandidateId();
    inputs.devices = camera.devices();
    for (const ui::controllers::CameraOperationRecord& record : camera.operations()) {
        // Filled by position, so the order must match the fields of CameraOperationView. Swapping
        // the two times or the two flags would still compile.
        inputs.operations.append({record.operationId, record.action, record.requestedAtUtc,
                                  record.completedAtUtc, record.acceptedByBackend,
                                  record.finished, record.result});
    }
    inputs.pendingOperationId = camera.pendingOperationId();
    inputs.cancellationOperationId = camera.cancellationOperationId();
    inputs.shutdownOperationId = camera.shutdownOperationId();
    inputs.commandError = camera.commandError();
    inputs.actions.discover = camera.canDiscover();
    inputs.actions.cancelDiscovery = camera.canCancelDiscovery();
    inputs.actions.select = camera.canSelectCandidate();
    inputs.actions.connect = camera.canConnect();
    inputs.actions.disconnect = camera.canDisconnect();
    inputs.actions.retryConnection = camera.canRetryConnection();
    inputs.actions.startRecording = camera.canStartRecording();
    inputs.actions.selectRecordingDuration = camera.canSelectRecordingDuration();
    inputs.actions.saveRecording = camera.canSaveRecording();
    inputs.actions.cancelRecordingDownload = camera.canCancelRecordingDownload();
    inputs.actions.restoreCameraSettings = camera.canRestoreCameraSettings();
    inputs.actions.retryLivePreview = camera.canRetryLivePreview();
    inputs.actions.reinitializeCamera = camera.canReinitializeCamera();
    inputs.closing = camera.closing();
    // Only the presence of an image is recorded; the picture itself stays out of the JSON.
    inputs.hasLiveFrame = !camera.liveImage().isNull();
    inputs.recordingDurationSeconds = camera.recordingDurationSeconds();
    inputs.statusText = camera.statusText();
    inputs.errorText = camera.errorText();
    return inputs;
}

} // namespace

QJsonObject SemanticDebugService::cameraJson(ui::controllers::ApplicationController* application)
{
    // The two arguments may be evaluated in either order, so the clock can be read before the
    // snapshot; the age is clamped at 0 for that case.
    return cameraJsonFrom(cameraInputs(*application->camera()), monotonicNowMs());
}

QJsonObject SemanticDebugService::cameraResult() const
{
    QJsonObject result;
    result.insert(QStringLiteral("instanceId"), m_instanceId);
    result.insert(QStringLiteral("apiVersion"), protocol::apiVersion());
    // The service's own revision, sent as a number; the camera's revision is a string inside
    // "camera".
    result.insert(QStringLiteral("revision"), jsonNumber(m_revision));
    result.insert(QStringLiteral("controlEnabled"), m_controlEnabled);
    result.insert(QStringLiteral("camera"), cameraJson(m_application));
    return result;
}

// Both tests run on every check, so one call can note two events, the state change first. A new
// stamp with only the battery level changed notes just the observation update.
void SemanticDebugService::checkCameraChanges()
{
    if (!m_running)
        return;
    // QJsonObject keeps its keys sorted, so equal objects give equal bytes and a plain comparison
    // suffices.
    const QByteArray state =
        QJsonDocument(cameraComparisonJson(cameraJson(m_application))).toJson(QJsonDocument::Compact);
    if (state != m_lastCameraState) {
        // Remembered before the event is noted, so a check made from within noteStateChange would
        // not report the same state again.
        m_lastCameraState = state;
        noteStateChange(QStringLiteral("camera.state_changed"), true);
    }
    const qint64 stamp = m_application->camera()->snapshot().observation.receivedMonotonicMs;
    // A negative stamp means nothing has been received yet, and an unchanged one means the same
    // reading is still current.
    if (stamp >= 0 && stamp != m_lastCameraObservation) {
        m_lastCameraObservation = stamp;
        noteStateChange(QStringLiteral("camera.observation_updated"), false);
    }
}

} // namespace vexo::diagnostics::service
