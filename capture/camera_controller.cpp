/*
 * Turns the camera service's snapshots into states, texts and guarded commands for the user
 * interface. A command first asks its can-method, then passes the work to CameraService, which
 * returns an operation id at once and reports the result later by signal. Three ids steer the
 * guards: one for the pending command, one for a search cancellation and one for closing. A
 * snapshot is stored whole, states and texts are derived from it on demand, and stateChanged tells
 * listeners to read them again. Preview frames come from a separate receiver and are matched by
 * generation before they are shown.
 */
#include "capture/camera_controller.h"

#include "camera/camera_service.h"
#include "camera/capture_phase.h"
#include "camera/gopro/session_capture_adapter.h"
#include "capture/camera_device_list_model.h"
#include "capture/gopro_capture_coordinator.h"
#include "media/local_file_path.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

namespace vexo::ui::controllers {

namespace {

using namespace camera::capture_phase;

// The action names are stored with the operations and compared later in pendingIs and
// commandErrorHidden, so a command and those tests must use the same constant.
const QString kDiscover = QStringLiteral("discover");
const QString kCancelDiscovery = QStringLiteral("cancel_discovery");
const QString kConnect = QStringLiteral("connect");
const QString kDisconnect = QStringLiteral("disconnect");
const QString kRetryConnection = QStringLiteral("retry_connection");
const QString kStartRecording = QStringLiteral("start_recording");
const QString kSaveRecording = QStringLiteral("save_recording");
const QString kCancelRecordingDownload = QStringLiteral("cancel_recording_download");
const QString kRestoreCameraSettings = QStringLiteral("restore_camera_settings");
const QString kRetryLivePreview = QStringLiteral("retry_live_preview");
const QString kReinitializeCamera = QStringLiteral("reinitialize_camera");
// Not an action but an error value of the capture snapshot.
const QString kCardTooManyFiles = QStringLiteral("media_card_too_many_files");

// The snapshot carries its states as plain integers, hence the casts here and below.
constexpr int kConnected = static_cast<int>(camera::CameraConnectionState::Connected);

// A factory given through the seams takes precedence; otherwise sessions are made with the GoPro
// coordinator.
camera::gopro::SessionCaptureFactory captureFactoryOf(const CameraControllerSeams& seams)
{
    if (seams.captureFactory)
        return seams.captureFactory;
    return camera::gopro::SessionCaptureAdapter<camera::gopro::GoProCaptureCoordinator>::factory();
}

} // namespace

CameraController::CameraController(QObject* parent)
    : CameraController(CameraControllerSeams{}, parent)
{
}

CameraController::CameraController(const CameraControllerSeams& seams, QObject* parent)
    : QObject(parent),
      m_service(new camera::CameraService(this, seams.enumerator, seams.timeLimits,
                                          captureFactoryOf(seams))),
      m_devicesModel(new models::CameraDeviceListModel(this)),
      m_receiver(new media::live::LivePreviewReceiver(seams.previewLimits, this))
{
    using camera::CameraService;
    using media::live::LivePreviewReceiver;
    connect(m_service, &CameraService::snapshotChanged, this, &CameraController::onSnapshotChanged);
    connect(m_service, &CameraService::devicesChanged, this, &CameraController::onDevicesChanged);
    connect(m_service, &CameraService::operationAccepted, this,
            &CameraController::onOperationAccepted);
    connect(m_service, &CameraService::operationFinished, this,
            &CameraController::onOperationFinished);
    connect(m_service, &CameraService::preparePreviewReceiver, this,
            &CameraController::onPreparePreviewReceiver);
    connect(m_service, &CameraService::stopPreviewReceiver, this,
            &CameraController::onStopPreviewReceiver);
    // Ready and stopped go straight from the receiver to the service. Frames and failures pass
    // through this class, which drops those of an older generation.
    connect(m_receiver, &LivePreviewReceiver::ready, m_service, &CameraService::reportPreviewReady);
    connect(m_receiver, &LivePreviewReceiver::stopped, m_service,
            &CameraService::reportPreviewStopped);
    connect(m_receiver, &LivePreviewReceiver::frameReady, this, &CameraController::onPreviewFrame);
    connect(m_receiver, &LivePreviewReceiver::streamFailed, this,
            &CameraController::onPreviewFailed);
    connect(m_service, &CameraService::recordingReadyToSave, this,
            &CameraController::recordingReadyToSave);
    // The service reports a local path, while the signal of this class carries a URL.
    connect(m_service, &CameraService::recordingSaved, this,
            [this](const QString& path) { emit recordingSaved(QUrl::fromLocalFile(path)); });
}

// The children go with the QObject base in creation order (the service first, which ends the
// camera thread); the camera is released through prepareForClose before the window closes,
// never from here.
CameraController::~CameraController() = default;

// ---- states ----

QAbstractItemModel* CameraController::devicesModel() const
{
    return m_devicesModel;
}

QList<camera::CameraCandidate> CameraController::devices() const
{
    return m_devicesModel->candidates();
}

// The guards below compare these strings, so changing one here alters what is allowed, not just
// what is shown. A value without a case reads as Idle.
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

// A state without a case reads as Disconnected. isConnected and idleConnection test the integer
// itself, not this text.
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

bool CameraController::isConnected() const
{
    return m_snapshot.connectionState == kConnected;
}

// A failed connection counts as idle, so a new search or selection is possible from it. Connecting
// and Recovering do not count.
bool CameraController::idleConnection() const
{
    return m_snapshot.connectionState == static_cast<int>(camera::CameraConnectionState::Disconnected)
        || m_snapshot.connectionState == static_cast<int>(camera::CameraConnectionState::Failed);
}

// Whether the pending operation is an unfinished one of this action.
bool CameraController::pendingIs(const QString& action) const
{
    if (m_pendingOperationId.isNull())
        return false;
    for (const CameraOperationRecord& record : m_operations) {
        if (record.operationId == m_pendingOperationId && !record.finished && record.action == action)
            return true;
    }
    return false;
}

QString CameraController::cameraAddress() const
{
    const camera::UsbEndpoint& endpoint = m_snapshot.endpoint;
    if (endpoint.address.isNull())
        return {};
    return endpoint.address.toString() + QLatin1Char(':') + QString::number(endpoint.port);
}

QString CameraController::batteryText() const
{
    const int percent = m_snapshot.observation.batteryPercent;
    // A percentage is shown only from a fresh observation; a negative one stands for no reading.
    if (m_snapshot.observationFresh && percent >= 0)
        return tr("%1%").arg(percent);
    return tr("Unknown");
}

// A search needs the three operation slots empty and no connection in progress. A control restore
// still outstanding also blocks it.
bool CameraController::canDiscover() const
{
    return m_pendingOperationId.isNull() && m_cancellationOperationId.isNull()
        && m_shutdownOperationId.isNull() && !m_snapshot.shuttingDown && !m_snapshot.restorePending
        && discoveryState() != QLatin1String("Searching") && idleConnection();
}

// The pending operation is not tested here, because the search to be cancelled is normally that
// operation.
bool CameraController::canCancelDiscovery() const
{
    return m_cancellationOperationId.isNull() && m_shutdownOperationId.isNull()
        && !m_snapshot.shuttingDown && discoveryState() == QLatin1String("Searching")
        && idleConnection();
}

bool CameraController::canSelectCandidate() const
{
    // A running search does not block selecting, so a camera already listed can be chosen before
    // the search ends. Another pending command does block it.
    const bool free = m_pendingOperationId.isNull()
        || (discoveryState() == QLatin1String("Searching") && pendingIs(kDiscover));
    return free && m_cancellationOperationId.isNull() && m_shutdownOperationId.isNull()
        && !m_snapshot.shuttingDown && !m_snapshot.restorePending
        && m_devicesModel->rowCount() > 0 && idleConnection();
}

bool CameraController::canConnect() const
{
    // The selection is checked against the model again, since it may be empty or name a camera
    // that has left the list.
    return canSelectCandidate() && m_devicesModel->contains(m_selectedCandidateId);
}

// The observation has to be fresh because the encoding flag is judged from it: an old "not
// encoding" would not show that the camera is idle now.
bool CameraController::canDisconnect() const
{
    return m_pendingOperationId.isNull() && m_shutdownOperationId.isNull()
        && !m_snapshot.shuttingDown && !m_snapshot.disconnecting
        && !m_snapshot.capture.blocksDisconnect && isConnected() && m_snapshot.observationFresh
        && !m_snapshot.observation.encoding && m_snapshot.capture.canLeavePreview;
}

bool CameraController::canRetryConnection() const
{
    const int state = m_snapshot.connectionState;
    // A start of recording that is still pending does not stand in the way, so a connection lost
    // meanwhile can be retried before that operation reports back. A known serial number is
    // required, as it identifies the camera to return to.
    return (m_pendingOperationId.isNull() || pendingIs(kStartRecording))
        && m_shutdownOperationId.isNull() && !m_snapshot.shuttingDown
        && discoveryState() != QLatin1String("Searching")
        && !m_snapshot.identity.serialNumber.isEmpty()
        && (state == static_cast<int>(camera::CameraConnectionState::Recovering)
            || state == static_cast<int>(camera::CameraConnectionState::Failed));
}

// True from the close request until its result arrives, and also while the snapshot reports a
// shutdown that has not yet reached safeToClose.
bool CameraController::closing() const
{
    return !m_shutdownOperationId.isNull()
        || (m_snapshot.shuttingDown && !m_snapshot.safeToClose);
}

QString CameraController::previewError() const
{
    if (m_snapshot.capture.previewError.isEmpty())
        return {};
    // The reported error decides only whether there is a message; its own wording is not passed
    // on.
    return tr("Live video is unavailable. Reconnect the camera.");
}

bool CameraController::canStartRecording() const
{
    return m_pendingOperationId.isNull() && !closing() && m_snapshot.capture.canStartRecording;
}

bool CameraController::canSelectRecordingDuration() const
{
    // The duration can be changed in these phases alone; in others it stays as it was when the
    // recording was requested.
    return m_pendingOperationId.isNull() && !closing()
        && isOneOf(m_snapshot.capture.phase, {kIdle, kPreview, kCompleted, kFailed, kAwaitingSave});
}

bool CameraController::canSaveRecording() const
{
    return m_pendingOperationId.isNull() && !closing() && m_snapshot.capture.canSaveRecording;
}

bool CameraController::canCancelRecordingDownload() const
{
    // The pending operation is not tested, so a download can be cancelled while the command that
    // began it is still open.
    return !closing() && m_snapshot.capture.canCancelRecordingDownload;
}

bool CameraController::canRestoreCameraSettings() const
{
    return m_pendingOperationId.isNull() && !closing()
        && m_snapshot.capture.canRestoreCameraSettings;
}

bool CameraController::canRetryLivePreview() const
{
    return m_pendingOperationId.isNull() && !closing() && m_snapshot.capture.canRetryLivePreview;
}

bool CameraController::canReinitializeCamera() const
{
    // As with retryConnection, a pending start of recording is no obstacle, so a camera stuck
    // there can still be reinitialized.
    return !closing() && m_snapshot.capture.canReinitializeCamera
        && (m_pendingOperationId.isNull() || pendingIs(kStartRecording));
}

QString CameraController::recordingSessionId() const
{
    return m_snapshot.capture.sessionId.toString(QUuid::WithoutBraces);
}

QUrl CameraController::suggestedRecordingFileUrl() const
{
    // Set by saveRecording; empty until a save with a usable path has been requested.
    QString folder = m_lastRecordingFolder;
    if (folder.isEmpty()) {
        // A videos folder that was never made would leave the save dialog on a folder it
        // cannot show: the home folder is suggested instead.
        folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            folder = QDir::homePath();
    }
    return QUrl::fromLocalFile(QDir(folder).filePath(m_snapshot.capture.recordedFileName));
}

QString CameraController::recordingStatusText() const
{
    if (m_snapshot.capture.phase == kAwaitingSave)
        return tr("Choose where to save the recording.");
    if (m_snapshot.capture.phase == kCompleted)
        return tr("Recording saved.");
    return {};
}

// ---- texts ----

QString CameraController::errorTextFor(const camera::CameraError& error)
{
    using Code = camera::CameraErrorCode;
    // There is no default case, so a code without its own text falls through to the empty string
    // at the end.
    switch (static_cast<Code>(error.code)) {
    case Code::None:
        return {};
    case Code::UnsupportedPlatform:
        return tr("USB camera discovery is currently available on Windows only.");
    case Code::EnumerationFailed:
        // The native code is the system's error number, such as the errno that the Linux
        // enumerator passes along.
        return tr("Could not read USB network adapters (system code %1).").arg(error.nativeCode);
    case Code::NoUsbInterface:
#ifdef Q_OS_WIN
        return tr("No active GoPro USB network adapter. Check the data cable and the NCM driver "
                  "installed with GoPro Webcam; close the Webcam application.");
#else
        return tr("No active GoPro USB network adapter. Check the data cable, set the camera's USB "
                  "connection to GoPro Connect and check that the kernel's cdc_ncm driver is loaded.");
#endif
    case Code::DiscoveryFailed:
        return tr("Camera discovery failed. Check the USB connection and try again.");
    case Code::InvalidSelection:
        return tr("The selected camera is no longer available. Search again.");
    case Code::Busy:
        return tr("Wait for the current camera operation to finish.");
    case Code::RouteMismatch:
        return tr("The camera address is not routed through the selected USB adapter. Check "
                  "conflicting network connections.");
    case Code::IdentityMismatch:
        return tr("A different camera answered. Search again before connecting.");
    case Code::UnsupportedCamera:
        return tr("This camera or API version is not supported. HERO11 Black with Open GoPro 2.0 "
                  "is required.");
    case Code::TransportLost:
        return tr("USB communication was lost. The camera may still be recording. Reconnect the "
                  "same camera and retry.");
    case Code::HttpRejected:
        return tr("The camera rejected the request (HTTP %1).").arg(error.httpStatus);
    case Code::InvalidResponse:
        return tr("The camera returned an incomplete or invalid response.");
    case Code::ControlNotConfirmed:
        return tr("USB camera control was not confirmed. Original control may still need to be "
                  "restored.");
    case Code::ExternalControl:
        return tr("The camera is controlled by another client or is in a menu. Close other camera "
                  "applications and return to the normal camera screen.");
    case Code::RestorePending:
        return tr("Camera control has not been restored. Retry the connection to the same camera.");
    case Code::JournalFailed:
        return tr("Could not save the camera control journal. Check access to the application "
                  "data folder.");
    case Code::RecordingActive:
        return tr("The camera is recording, busy, or its state is unknown. No stop command was "
                  "sent.");
    }
    return {};
}

// Tells errorText when the last command's error is no longer worth showing. This hides the text
// only; m_commandError keeps its value.
bool CameraController::commandErrorHidden() const
{
    const QString& action = m_lastCommandAction;
    // The recording error line says what to do; the camera answered nothing wrong.
    if (action == kStartRecording && m_snapshot.capture.error == kCardTooManyFiles)
        return true;
    // Once live video is back after a failed capture, the errors of these three actions are
    // outdated.
    if (m_captureFailureRecovered
        && (action == kStartRecording || action == kRestoreCameraSettings
            || action == kRetryLivePreview))
        return true;
    // A working connection makes an earlier failure to search, connect or retry irrelevant, unless
    // a restore or a connection error is still open.
    return isConnected() && !m_snapshot.restorePending && m_snapshot.connectionError.code == 0
        && (action == kDiscover || action == kConnect || action == kRetryConnection);
}

// Shows one error at a time: the last command's first, then the connection's, then that of the
// search. If the command error is hidden, the next in line can still appear.
QString CameraController::errorText() const
{
    if (m_commandError.code != 0 && !commandErrorHidden())
        return errorTextFor(m_commandError);
    if (m_snapshot.connectionError.code != 0)
        return errorTextFor(m_snapshot.connectionError);
    // A failed search matters only while no camera is connected.
    if (!isConnected() && discoveryState() == QLatin1String("Failed"))
        return errorTextFor(m_snapshot.discoveryError);
    return {};
}

// The first matching condition wins, so closing and disconnecting cover whatever the connection
// state would say.
QString CameraController::statusText() const
{
    const camera::CameraSnapshot& s = m_snapshot;
    using State = camera::CameraConnectionState;
    const int state = s.connectionState;
    if (s.shuttingDown)
        return tr("Releasing camera control before closing...");
    if (s.disconnecting)
        return tr("Restoring camera control...");
    // Handles three of the connection states; with a restore outstanding, a connected camera falls
    // through to the texts below.
    if (s.restorePending && !s.identity.serialNumber.isEmpty()) {
        if (state == static_cast<int>(State::Connecting) || state == static_cast<int>(State::Recovering))
            return tr("Restoring the camera connection…");
        if (state == static_cast<int>(State::Failed))
            return tr("Reconnect the same camera and click Retry connection.");
    }
    if (state == kConnected) {
        if (s.externalRecording)
            return tr("The camera is already recording. Observation only; recording is not "
                      "interrupted.");
        if (!s.controlAcquired)
            return tr("Connected for observation. Camera settings are not changed.");
        if (s.identity.firmwareVersion.contains(QLatin1String("02.32.00")))
            return tr("USB camera control confirmed.");
        return tr("Connected. This firmware has not been verified with VEXO Vidizi.");
    }
    // Connecting and Recovering without a restore outstanding have no status text here.
    if (!idleConnection())
        return {};
    const int rows = m_devicesModel->rowCount();
    // Cameras are announced while the search still runs, in step with canSelectCandidate, which
    // already lets the user pick one.
    if (discoveryState() == QLatin1String("Searching") && rows >= 1)
        return tr("Cameras found: %1. Select a camera and click Connect.").arg(rows);
    if (discoveryState() == QLatin1String("Idle") && rows >= 1)
        return tr("Select a camera and click Connect.");
    return {};
}

QString CameraController::storageText() const
{
    const camera::CameraObservation& observation = m_snapshot.observation;
    const int state = observation.storageState;
    // A stale observation or a negative state reads as unknown, so an old card state is not shown
    // as the current one.
    if (!m_snapshot.observationFresh || state < 0)
        return tr("Unknown");
    switch (state) {
    case 0:
        if (observation.freeBytes < 0)
            return tr("Card available");
        // Binary units with two decimals in the default locale: 1073741824 bytes reads as "1.00
        // GiB" in English.
        return tr("%1 free").arg(
            QLocale().formattedDataSize(observation.freeBytes, 2, QLocale::DataSizeIecFormat));
    case 1:
        return tr("Card full");
    case 2:
        return tr("No memory card");
    case 3:
        return tr("Card format error");
    case 4:
        return tr("Card busy");
    case 8:
        return tr("Memory card changed");
    default:
        return tr("Card status: %1").arg(state);
    }
}

// Encoding is tested before busy, so a camera that reports both is shown as recording.
QString CameraController::recordingText() const
{
    if (!m_snapshot.observationFresh)
        return tr("Unknown");
    if (m_snapshot.observation.encoding)
        return m_snapshot.externalRecording ? tr("Recording on camera (external)")
                                            : tr("Recording on camera");
    if (m_snapshot.observation.busy)
        return tr("Camera busy");
    return tr("Not recording");
}

// The order matters: errors with their own advice come first, then an outstanding settings
// restore, then texts that depend on the phase, and last the general message.
QString CameraController::recordingErrorText() const
{
    const camera::CameraCaptureSnapshot& capture = m_snapshot.capture;
    const QString& error = capture.error;
    const QString& phase = capture.phase;
    if (error == QLatin1String("camera_reinitialize_failed"))
        return tr("Could not reinitialize the camera. Check the USB connection and try again.");
    if (error == QLatin1String("unfinished_capture_requires_recovery"))
        return tr("An unfinished camera session requires recovery. The capture journal has been "
                  "preserved.");
    if (error == kCardTooManyFiles)
        return tr("The camera's memory card holds %1 files, too many to find a new recording "
                  "among them. Remove files from the card, then start the recording again.")
            .arg(capture.cardFileEntries);
    // Tested before the empty-error check, so an outstanding restore is shown even if the capture
    // itself reported no error.
    if (capture.settingsRestorePending && isOneOf(phase, {kFailed, kAwaitingSave, kCompleted}))
        return tr("Camera settings could not be restored. Restore them or reinitialize the camera "
                  "using its current settings.");
    if (error.isEmpty())
        return {};
    // While the restore is still running, the error is held back.
    if (phase == kRestoring)
        return {};
    if (phase == kAwaitingSave) {
        // In this phase blocksDisconnect tells two failures apart: if it is set the text speaks of
        // the camera settings, otherwise of a save that did not work.
        if (capture.blocksDisconnect)
            return tr("Camera settings could not be restored. The recording can still be saved.");
        return tr("Recording could not be saved. Choose a new file name in a writable folder and "
                  "try again.");
    }
    // Live video has returned since the failure, so the general message would be out of date.
    if (m_captureFailureRecovered)
        return {};
    return tr("Camera operation failed. Check the connection and camera state before trying "
              "again.");
}

// ---- writers and commands ----

void CameraController::setSelectedCandidateId(const QString& value)
{
    // Setting the current value again ends here, so a control bound to this property does not
    // cause another round of signals.
    if (!canSelectCandidate() || !m_devicesModel->contains(value) || value == m_selectedCandidateId)
        return;
    m_selectedCandidateId = value;
    emit stateChanged();
}

void CameraController::setRecordingDurationSeconds(int seconds)
{
    // Other durations are ignored without a message, and the previous value stays.
    if (seconds != 15 && seconds != 30 && seconds != 60 && seconds != 300)
        return;
    if (!canSelectRecordingDuration() || seconds == m_recordingDurationSeconds)
        return;
    m_recordingDurationSeconds = seconds;
    emit stateChanged();
}

void CameraController::findCameras()
{
    requestFindCameras();
}

// A null id tells the caller that the command was refused and no operation exists. The other
// request methods keep the same rule.
QUuid CameraController::requestFindCameras()
{
    if (!canDiscover())
        return {};
    return beginOperation(m_service->findCameras(), kDiscover);
}

void CameraController::cancelDiscovery()
{
    requestCancelDiscovery();
}

QUuid CameraController::requestCancelDiscovery()
{
    if (!canCancelDiscovery())
        return {};
    // The cancellation has its own slot and leaves the search in the pending one, so each of the
    // two ends with its own result. The slot also blocks a second cancellation until this one has
    // finished.
    m_cancellationOperationId = m_service->cancelDiscovery();
    trackOperation(m_cancellationOperationId, kCancelDiscovery);
    emit stateChanged();
    return m_cancellationOperationId;
}

void CameraController::connectSelectedCamera()
{
    requestConnectSelectedCamera();
}

QUuid CameraController::requestConnectSelectedCamera()
{
    if (!canConnect())
        return {};
    // The selection is kept as text without braces, which QUuid::fromString reads back into the
    // candidate's id.
    return beginOperation(m_service->connectCamera(QUuid::fromString(m_selectedCandidateId)),
                          kConnect);
}

void CameraController::disconnectCamera()
{
    requestDisconnectCamera();
}

QUuid CameraController::requestDisconnectCamera()
{
    if (!canDisconnect())
        return {};
    return beginOperation(m_service->disconnectCamera(), kDisconnect);
}

void CameraController::retryConnection()
{
    requestRetryConnection();
}

QUuid CameraController::requestRetryConnection()
{
    if (!canRetryConnection())
        return {};
    return beginOperation(m_service->retryConnection(), kRetryConnection);
}

// Asks no can-method, so closing can be requested in any camera state. While a request is open,
// further calls are ignored together with their argument; a different choice for the camera can be
// passed once the first has finished.
void CameraController::prepareForClose(bool leaveCameraUnchanged)
{
    if (!m_shutdownOperationId.isNull())
        return;
    m_shutdownOperationId = m_service->prepareForClose(leaveCameraUnchanged);
    trackOperation(m_shutdownOperationId, leaveCameraUnchanged ? QStringLiteral("close_unchanged")
                                                               : QStringLiteral("close_restore"));
    // Clears the last command's error, which no longer matters once the program is closing.
    m_commandError = camera::CameraError();
    emit stateChanged();
}

void CameraController::setPreviewWanted(bool wanted)
{
    // Kept here as well as sent on, because frames already under way may still arrive and
    // onPreviewFrame must turn them away.
    m_previewWanted = wanted;
    if (!wanted)
        clearLiveImage();
    m_service->setPreviewWanted(wanted);
}

void CameraController::startRecording()
{
    if (!canStartRecording())
        return;
    // Without this the last preview frame would stay on screen as if it were live while the
    // recording starts.
    clearLiveImage();
    beginOperation(m_service->startRecording(m_recordingDurationSeconds), kStartRecording);
}

void CameraController::saveRecording(const QUrl& target)
{
    if (!canSaveRecording())
        return;
    // A selection that yields no local path ends here without starting an operation.
    const QString path = media::localPathFromSelection(target);
    if (path.isEmpty())
        return;
    // Remembered before the result is known, so after a failed save the dialog opens in the same
    // folder again.
    m_lastRecordingFolder = QFileInfo(path).absolutePath();
    beginOperation(m_service->saveRecording(path), kSaveRecording);
}

void CameraController::cancelRecordingDownload()
{
    if (!canCancelRecordingDownload())
        return;
    // Tracked but not made the pending operation, which would push out the command still in that
    // slot. When the cancellation finishes, only its record changes; its error does not reach
    // errorText.
    trackOperation(m_service->cancelRecordingDownload(), kCancelRecordingDownload);
    emit stateChanged();
}

void CameraController::restoreCameraSettings()
{
    if (!canRestoreCameraSettings())
        return;
    beginOperation(m_service->restoreCameraSettings(), kRestoreCameraSettings);
}

void CameraController::retryLivePreview()
{
    if (!canRetryLivePreview())
        return;
    beginOperation(m_service->retryLivePreview(), kRetryLivePreview);
}

void CameraController::reinitializeCamera()
{
    if (!canReinitializeCamera())
        return;
    clearLiveImage();
    beginOperation(m_service->reinitializeCamera(), kReinitializeCamera);
}

// ---- the service's signals ----

void CameraController::onSnapshotChanged(const camera::CameraSnapshot& snapshot)
{
    const camera::CameraCaptureSnapshot& capture = snapshot.capture;
    // Compared before m_snapshot is replaced, since old and new values are both needed. A new
    // session, a changed error, an outstanding restore or a blocked disconnect ends the recovered
    // state.
    if (capture.sessionId != m_snapshot.capture.sessionId
        || capture.error != m_snapshot.capture.error || capture.settingsRestorePending
        || capture.blocksDisconnect)
        m_captureFailureRecovered = false;
    m_snapshot = snapshot;
    // Runs after the assignment because isConnected reads m_snapshot. The flag is kept across
    // snapshots: after a failed capture with live video it stays true even if the next snapshot,
    // with the same session and error, no longer reports "Live". It clears through the test above.
    // The two named errors never count as recovered.
    if (capture.phase == kFailed && isConnected() && snapshot.controlAcquired
        && !snapshot.restorePending && !capture.settingsRestorePending && !capture.blocksDisconnect
        && capture.previewState == QLatin1String("Live") && capture.previewError.isEmpty()
        && capture.error != QLatin1String("unfinished_capture_requires_recovery")
        && capture.error != QLatin1String("capture_journal_cleanup_failed"))
        m_captureFailureRecovered = true;
    // A frame must not outlive the preview it came from, so it goes as soon as the connection or
    // the live state is lost.
    if (!(isConnected() && capture.previewState == QLatin1String("Live")))
        clearLiveImage();
    emit stateChanged();
}

void CameraController::onDevicesChanged(const QList<camera::CameraCandidate>& devices)
{
    // The model is filled first because the selection is checked against it. A selection still
    // listed is kept; otherwise the first camera is taken, or none if the list is empty.
    m_devicesModel->setCandidates(devices);
    if (!m_devicesModel->contains(m_selectedCandidateId)) {
        m_selectedCandidateId = devices.isEmpty()
            ? QString()
            : devices.first().id.toString(QUuid::WithoutBraces);
    }
    emit stateChanged();
}

void CameraController::onOperationAccepted(const QUuid& operation)
{
    // Acceptance only marks the record. The guards have been closed since the command was issued,
    // so nothing else has to change here.
    for (CameraOperationRecord& record : m_operations) {
        if (record.operationId == operation)
            record.acceptedByBackend = true;
    }
    emit operationAccepted(operation);
    emit stateChanged();
}

// Completes the record, frees the slot that held the operation and only then emits, so that
// listeners reading the can-methods already see the new state.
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
        // Copied out because the pruning below may erase the record.
        action = record.action;
    }
    pruneOperations();

    // A command that has been replaced in the slot, such as a start of recording followed by a
    // retry, no longer matches. Its late result leaves the newer command's slot and error alone.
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
        // A failed close sets no command error; it asks for confirmation instead. With the slot
        // free again, prepareForClose can be called anew, for example to leave the camera
        // unchanged.
        closeFailed = result.status != static_cast<int>(camera::CameraOperationStatus::Succeeded);
    }

    emit operationFinished(result);
    emit stateChanged();
    if (closeFailed)
        emit closeConfirmationRequired();
}

// ---- live preview ----

void CameraController::onPreparePreviewReceiver(const camera::UsbEndpoint& endpoint,
                                                qulonglong generation)
{
    clearLiveImage();
    // Set before the receiver starts, so the first frame already finds its generation here.
    m_receiverGeneration = generation;
    m_receiver->start(endpoint.localAddress, endpoint.address, generation);
}

void CameraController::onStopPreviewReceiver(qulonglong)
{
    clearLiveImage();
    m_receiver->stop();
}

void CameraController::onPreviewFrame(qulonglong generation, const QImage& image)
{
    // Besides the generation, the frame must still be wanted and the capture must be in a phase
    // that shows live video. A late frame could otherwise bring back an image that clearLiveImage
    // has just removed.
    if (generation != m_receiverGeneration || !m_previewWanted || !isConnected()
        || !isOneOf(m_snapshot.capture.phase, {kPreview, kFailed, kCompleted})
        || m_snapshot.capture.settingsRestorePending)
        return;
    m_liveImage = image;
    // The service hears of liveness with the first accepted frame and not again until
    // clearLiveImage resets the flag.
    if (!m_firstFrameReported) {
        m_firstFrameReported = true;
        m_service->reportPreviewLiveness(generation, true, QString());
    }
    emit liveImageChanged();
}

void CameraController::onPreviewFailed(qulonglong generation, const QString& error)
{
    // A failure from an earlier receiver run must not clear the image of the current one.
    if (generation != m_receiverGeneration)
        return;
    clearLiveImage();
    m_service->reportPreviewLiveness(generation, false, error);
}

// ---- records ----

QUuid CameraController::beginOperation(const QUuid& operation, const QString& action)
{
    // Overwrites the slot without a test. Where a pending start of recording is allowed, by
    // retryConnection and reinitializeCamera, the new command takes its place while the old one
    // keeps its record.
    m_pendingOperationId = operation;
    trackOperation(operation, action);
    m_commandError = camera::CameraError();
    emit stateChanged();
    return operation;
}

// Pruning comes before the append. The new record is unfinished in any case and so could not be
// dropped.
void CameraController::trackOperation(const QUuid& operation, const QString& action)
{
    pruneOperations();
    CameraOperationRecord record;
    record.operationId = operation;
    record.action = action;
    record.requestedAtUtc = QDateTime::currentDateTimeUtc();
    m_operations.append(record);
}

// Counts the finished records first, then erases from the front, where the oldest requests are,
// until the limit is met. With two more than kFinishedRecordLimit, the two oldest finished ones
// go. Unfinished records are kept however many there are, because pendingIs and the result
// handling look them up.
void CameraController::pruneOperations()
{
    int finished = 0;
    for (const CameraOperationRecord& record : m_operations)
        finished += record.finished ? 1 : 0;
    for (auto it = m_operations.begin(); finished > kFinishedRecordLimit && it != m_operations.end();) {
        if (it->finished) {
            // erase returns the following element, so the iterator advances by itself here and is
            // incremented only in the other branch.
            it = m_operations.erase(it);
            --finished;
        } else {
            ++it;
        }
    }
}

void CameraController::clearLiveImage()
{
    // Reset even if there is no image, so the first frame of the next preview is reported to the
    // service again. The signal is sent only when an image was really removed.
    m_firstFrameReported = false;
    if (m_liveImage.isNull())
        return;
    m_liveImage = QImage();
    emit liveImageChanged();
}

} // namespace vexo::ui::controllers
