#include "diagnostics/semantic_debug_service.h"

#include "app/controllers/application_controller.h"
#include "capture/camera_controller.h"
#include "diagnostics/application_snapshot.h"
#include "diagnostics/camera_json.h"
#include "diagnostics/protocol/diagnostic_protocol.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QStringList>
#include <QUuid>

// The camera side of the service: the camera JSON of the application's camera controller,
// "diagnostics.getCamera", "diagnostics.camera" with its six connection actions, and the change
// check that turns camera changes into events.

namespace vexo::diagnostics::service {

namespace {

// The reading of the monotonic clock that stamps camera observations.
qint64 monotonicNowMs()
{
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
    inputs.hasLiveFrame = !camera.liveImage().isNull();
    inputs.recordingDurationSeconds = camera.recordingDurationSeconds();
    inputs.statusText = camera.statusText();
    inputs.errorText = camera.errorText();
    return inputs;
}

} // namespace

QJsonObject SemanticDebugService::cameraJson(ui::controllers::ApplicationController* application)
{
    return cameraJsonFrom(cameraInputs(*application->camera()), monotonicNowMs());
}

QJsonObject SemanticDebugService::cameraResult() const
{
    QJsonObject result;
    result.insert(QStringLiteral("instanceId"), m_instanceId);
    result.insert(QStringLiteral("apiVersion"), protocol::apiVersion());
    result.insert(QStringLiteral("revision"), jsonNumber(m_revision));
    result.insert(QStringLiteral("controlEnabled"), m_controlEnabled);
    result.insert(QStringLiteral("camera"), cameraJson(m_application));
    return result;
}

QJsonObject SemanticDebugService::handleCamera(const QJsonObject& params, QString* errorCode)
{
    const auto fail = [errorCode](const QString& code) {
        *errorCode = code;
        return QJsonObject();
    };
    const QJsonValue actionValue = params.value(QStringLiteral("action"));
    if (!actionValue.isString())
        return fail(QStringLiteral("invalid_parameters"));
    const QString action = actionValue.toString();
    static const QStringList kActions{"discover", "cancel_discovery", "select", "connect",
                                      "disconnect", "retry_connection"};
    if (!kActions.contains(action))
        return fail(QStringLiteral("unknown_camera_action"));
    for (auto it = params.begin(); it != params.end(); ++it) {
        const QString& key = it.key();
        if (key == QLatin1String("expectedRevision") || key == QLatin1String("action"))
            continue;
        if (key == QLatin1String("candidateId") && action == QLatin1String("select"))
            continue;
        return fail(QStringLiteral("invalid_parameters"));
    }
    ui::controllers::CameraController* camera = m_application->camera();
    if (camera->closing())
        return fail(QStringLiteral("application_closing"));
    QString uiError;
    const QJsonObject ui = invokeUiFunction({}, true, &uiError);
    if (!uiError.isEmpty())
        return fail(uiError);
    const QJsonObject dialogs = ui.value(QStringLiteral("dialogs")).toObject();
    for (auto it = dialogs.begin(); it != dialogs.end(); ++it) {
        if (it.key() != QLatin1String("camera_connection") && it.value().toBool(false))
            return fail(QStringLiteral("modal_dialog_open"));
    }

    if (action == QLatin1String("select")) {
        const QJsonValue idValue = params.value(QStringLiteral("candidateId"));
        if (!idValue.isString())
            return fail(QStringLiteral("invalid_parameters"));
        const QUuid id = QUuid::fromString(idValue.toString());
        const QString text = id.toString(QUuid::WithoutBraces);
        if (id.isNull() || text.compare(idValue.toString(), Qt::CaseInsensitive) != 0)
            return fail(QStringLiteral("invalid_parameters"));
        if (!camera->canSelectCandidate())
            return fail(QStringLiteral("camera_action_unavailable"));
        bool found = false;
        for (const camera::CameraCandidate& candidate : camera->devices())
            found = found || candidate.id == id;
        if (!found)
            return fail(QStringLiteral("camera_candidate_not_found"));
        camera->setSelectedCandidateId(text);
        QJsonObject result = cameraResult();
        result.insert(QStringLiteral("accepted"), true);
        result.insert(QStringLiteral("operationId"), QJsonValue(QJsonValue::Null));
        result.insert(QStringLiteral("completed"), true);
        return result;
    }

    QUuid operation;
    if (action == QLatin1String("discover"))
        operation = camera->requestFindCameras();
    else if (action == QLatin1String("cancel_discovery"))
        operation = camera->requestCancelDiscovery();
    else if (action == QLatin1String("connect"))
        operation = camera->requestConnectSelectedCamera();
    else if (action == QLatin1String("disconnect"))
        operation = camera->requestDisconnectCamera();
    else
        operation = camera->requestRetryConnection();
    if (operation.isNull())
        return fail(QStringLiteral("camera_action_unavailable"));
    QJsonObject result = cameraResult();
    result.insert(QStringLiteral("accepted"), true);
    result.insert(QStringLiteral("acceptedByBackend"), false);
    result.insert(QStringLiteral("completed"), false);
    result.insert(QStringLiteral("operationId"), operation.toString(QUuid::WithoutBraces));
    return result;
}

void SemanticDebugService::checkCameraChanges()
{
    if (!m_running)
        return;
    const QByteArray state =
        QJsonDocument(cameraComparisonJson(cameraJson(m_application))).toJson(QJsonDocument::Compact);
    if (state != m_lastCameraState) {
        m_lastCameraState = state;
        noteStateChange(QStringLiteral("camera.state_changed"), true);
    }
    const qint64 stamp = m_application->camera()->snapshot().observation.receivedMonotonicMs;
    if (stamp >= 0 && stamp != m_lastCameraObservation) {
        m_lastCameraObservation = stamp;
        noteStateChange(QStringLiteral("camera.observation_updated"), false);
    }
}

} // namespace vexo::diagnostics::service
