#include "capture/camera_controller.h"

#include "camera/camera_service.h"
#include "camera/gopro/session_capture_adapter.h"
#include "capture/gopro_capture_coordinator.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vexo::ui::controllers {

namespace {

bool isConnected(const camera::CameraSnapshot& snapshot)
{
    return snapshot.connectionState == static_cast<int>(camera::CameraConnectionState::Connected);
}

} // namespace

CameraController::CameraController(QObject* parent)
    : QObject(parent),
      m_service(new camera::CameraService(
          this, nullptr, {}, camera::gopro::SessionCaptureAdapter<camera::gopro::GoProCaptureCoordinator>::factory()))
{
    connect(m_service, &camera::CameraService::snapshotChanged, this,
            &CameraController::onSnapshotChanged);
    connect(m_service, &camera::CameraService::devicesChanged, this,
            &CameraController::onDevicesChanged);
    connect(m_service, &camera::CameraService::operationAccepted, this,
            &CameraController::onOperationAccepted);
    connect(m_service, &camera::CameraService::operationFinished, this,
            &CameraController::onOperationFinished);
    connect(m_service, &camera::CameraService::preparePreviewReceiver, this,
            &CameraController::onPreparePreviewReceiver);
    connect(m_service, &camera::CameraService::stopPreviewReceiver, this,
            &CameraController::onStopPreviewReceiver);
    connect(m_service, &camera::CameraService::recordingReadyToSave, this,
            &CameraController::recordingReadyToSave);
    connect(m_service, &camera::CameraService::recordingSaved, this,
            [this](const QString& path) { emit recordingSaved(QUrl::fromLocalFile(path)); });
}

// The service, a child, goes with the QObject base; the camera is released through
// prepareForClose before the window closes, never from here.
CameraController::~CameraController() = default;

QString CameraController::discoveryState() const
{
    switch (m_snapshot.discoveryState) {
    case static_cast<int>(camera::CameraDiscoveryState::Searching):
        return QStringLiteral("Searching");
    case static_cast<int>(camera::CameraDiscoveryState::Failed):
        return QStringLiteral("Failed");
    default:
        return QStringLiteral("Idle");
    }
}

QString CameraController::connectionState() const
{
    switch (m_snapshot.connectionState) {
    case static_cast<int>(camera::CameraConnectionState::Connecting):
        return QStringLiteral("Connecting");
    case static_cast<int>(camera::CameraConnectionState::Connected):
        return QStringLiteral("Connected");
    case static_cast<int>(camera::CameraConnectionState::Recovering):
        return QStringLiteral("Recovering");
    case static_cast<int>(camera::CameraConnectionState::Failed):
        return QStringLiteral("Failed");
    default:
        return QStringLiteral("Disconnected");
    }
}

QString CameraController::statusText() const
{
    if (m_snapshot.shuttingDown && !m_snapshot.safeToClose)
        return tr("Releasing camera control before closing...");
    return {};
}

QString CameraController::errorText() const
{
    return {};
}

bool CameraController::closing() const
{
    return !m_shutdownOperationId.isNull()
        || (m_snapshot.shuttingDown && !m_snapshot.safeToClose);
}

bool CameraController::canSaveRecording() const
{
    return m_pendingOperationId.isNull() && !closing() && m_snapshot.capture.canSaveRecording;
}

QString CameraController::recordingSessionId() const
{
    return m_snapshot.capture.sessionId.toString(QUuid::WithoutBraces);
}

QUrl CameraController::suggestedRecordingFileUrl() const
{
    QString folder = m_lastRecordingFolder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return QUrl::fromLocalFile(QDir(folder).filePath(m_snapshot.capture.recordedFileName));
}

void CameraController::prepareForClose(bool leaveCameraUnchanged)
{
    if (!m_shutdownOperationId.isNull())
        return;
    m_shutdownOperationId = m_service->prepareForClose(leaveCameraUnchanged);
    trackOperation(m_shutdownOperationId, leaveCameraUnchanged ? QStringLiteral("close_unchanged")
                                                               : QStringLiteral("close_restore"));
    m_commandError = camera::CameraError();
    emit stateChanged();
}

void CameraController::setPreviewWanted(bool wanted)
{
    m_previewWanted = wanted;
    if (!wanted)
        clearLiveImage();
    m_service->setPreviewWanted(wanted);
}

void CameraController::saveRecording(const QUrl& target)
{
    if (!canSaveRecording() || !target.isLocalFile())
        return;
    const QString path = target.toLocalFile();
    if (path.isEmpty() || QFileInfo(path).isRelative())
        return;
    m_lastRecordingFolder = QFileInfo(path).absolutePath();
    beginOperation(m_service->saveRecording(path), QStringLiteral("save_recording"));
}

void CameraController::onSnapshotChanged(const camera::CameraSnapshot& snapshot)
{
    const camera::CameraCaptureSnapshot& capture = snapshot.capture;
    if (capture.sessionId != m_snapshot.capture.sessionId
        || capture.error != m_snapshot.capture.error || capture.settingsRestorePending
        || capture.blocksDisconnect)
        m_captureFailureRecovered = false;
    m_snapshot = snapshot;
    if (capture.phase == QLatin1String("Failed") && isConnected(snapshot)
        && snapshot.controlAcquired && !snapshot.restorePending && !capture.settingsRestorePending
        && !capture.blocksDisconnect && capture.previewState == QLatin1String("Live")
        && capture.previewError.isEmpty()
        && capture.error != QLatin1String("unfinished_capture_requires_recovery")
        && capture.error != QLatin1String("capture_journal_cleanup_failed"))
        m_captureFailureRecovered = true;
    if (!(isConnected(snapshot) && capture.previewState == QLatin1String("Live")))
        clearLiveImage();
    emit stateChanged();
}

void CameraController::onDevicesChanged(const QList<camera::CameraCandidate>& devices)
{
    m_devices = devices;
    if (!containsCandidate(m_selectedCandidateId)) {
        m_selectedCandidateId = devices.isEmpty()
            ? QString()
            : devices.first().id.toString(QUuid::WithoutBraces);
    }
    emit stateChanged();
}

void CameraController::onOperationAccepted(const QUuid& operation)
{
    for (CameraOperationRecord& record : m_operations) {
        if (record.operationId == operation)
            record.acceptedByBackend = true;
    }
    emit operationAccepted(operation);
    emit stateChanged();
}

void CameraController::onOperationFinished(const camera::CameraOperationResult& result)
{
    QString action;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (CameraOperationRecord& record : m_operations) {
        if (record.operationId != result.operation)
            continue;
        record.finished = true;
        record.completedAtUtc = now;
        record.result = result;
        action = record.action;
    }
    pruneOperations();

    if (result.operation == m_pendingOperationId) {
        m_pendingOperationId = QUuid();
        m_commandError = result.error;
        m_lastCommandAction = action;
    }
    if (result.operation == m_cancellationOperationId) {
        m_cancellationOperationId = QUuid();
        m_commandError = result.error;
        m_lastCommandAction = action;
    }
    bool closeFailed = false;
    if (result.operation == m_shutdownOperationId) {
        m_shutdownOperationId = QUuid();
        closeFailed = result.status != static_cast<int>(camera::CameraOperationStatus::Succeeded);
    }

    emit operationFinished(result);
    emit stateChanged();
    if (closeFailed)
        emit closeConfirmationRequired();
}

void CameraController::onPreparePreviewReceiver(const camera::UsbEndpoint&, qulonglong generation)
{
    clearLiveImage();
    m_receiverGeneration = generation;
}

void CameraController::onStopPreviewReceiver(qulonglong)
{
    clearLiveImage();
}

bool CameraController::containsCandidate(const QString& id) const
{
    if (id.isEmpty())
        return false;
    const QUuid wanted(id);
    for (const camera::CameraCandidate& candidate : m_devices) {
        if (candidate.id == wanted)
            return true;
    }
    return false;
}

void CameraController::beginOperation(const QUuid& operation, const QString& action)
{
    m_pendingOperationId = operation;
    trackOperation(operation, action);
    m_commandError = camera::CameraError();
    emit stateChanged();
}

void CameraController::trackOperation(const QUuid& operation, const QString& action)
{
    pruneOperations();
    CameraOperationRecord record;
    record.operationId = operation;
    record.action = action;
    record.requestedAtUtc = QDateTime::currentDateTimeUtc();
    m_operations.append(record);
}

void CameraController::pruneOperations()
{
    auto finishedCount = [this] {
        int count = 0;
        for (const CameraOperationRecord& record : m_operations)
            count += record.finished ? 1 : 0;
        return count;
    };
    while (finishedCount() > kFinishedRecordLimit) {
        for (auto it = m_operations.begin(); it != m_operations.end(); ++it) {
            if (it->finished) {
                m_operations.erase(it);
                break;
            }
        }
    }
}

void CameraController::clearLiveImage()
{
    m_firstFrameReported = false;
    if (m_liveImage.isNull())
        return;
    m_liveImage = QImage();
    emit liveImageChanged();
}

} // namespace vexo::ui::controllers
