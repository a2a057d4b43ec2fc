/*
 * Runs one USB camera connection as a chain of asynchronous steps: identity, API version, state,
 * journal, then USB and UI control, followed by timed polling until release. One snapshot carries
 * the published state, while operationActive_, requestInFlight_ and journalTaskRunning_ keep steps
 * from overlapping. Request answers and delayed steps remember the connection epoch and are
 * dropped once it has moved on. usbControlChanged_ and uiControlChanged_ record that the camera
 * may have been altered, so a release puts the original values back before the journal is removed.
 * A requested close waits in continueShutdown, which is tried again as pending steps end.
 */
#include "camera/gopro/gopro_session.h"

#include "camera/capture_phase.h"
#include "camera/discovery/camera_discovery.h"
#include "camera/gopro/gopro_control_renewal.h"
#include "camera/gopro/gopro_http_client.h"
#include "camera/gopro/gopro_parsing.h"
#include "camera/platform/linux_usb_camera_enumerator.h"
#include "camera/storage/camera_control_journal.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace vexo::camera::gopro {

namespace {

constexpr int previewStopRetries = 80;
// Counts rereads after the first answer, so a camera that stays busy is looked at 11 times before
// acquisition fails.
constexpr int acquisitionRereads = 10;

CameraError error(CameraErrorCode code, const char* detail)
{
    return CameraError::make(code, QString::fromLatin1(detail));
}

bool isConnectionState(const CameraSnapshot& s, CameraConnectionState state)
{
    return s.connectionState == static_cast<int>(state);
}

} // namespace

// The HTTP client, renewal and discovery share one enumerator. They are built from enumerator_,
// not from the parameter it was moved out of, so enumerator_ must be declared before them in the
// class.
GoProSession::GoProSession(std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator,
                           const CameraTimeLimits& limits, QObject* parent)
    : QObject(parent),
      enumerator_(enumerator ? std::move(enumerator) : std::make_shared<platform::camera::LinuxUsbCameraEnumerator>()),
      limits_(limits), httpClient_(new GoProHttpClient(enumerator_, this, limits.requestTimeoutMs)),
      controlRenewal_(new GoProControlRenewal(enumerator_, limits, this)),
      discovery_(new discovery::CameraDiscovery(enumerator_, this, limits)), pollTimer_(new QTimer(this)),
      recoveryTimer_(new QTimer(this))
{
    // Until a capture side is installed nothing holds the preview, so leaving it is always possible.
    snapshot_.capture.canLeavePreview = true;
    pollTimer_->setInterval(limits_.pollIntervalMs);
    // One start covers a whole recovery, however many searches it takes. onDiscoveryFinished reads
    // isActive() to decide whether another search is still worthwhile.
    recoveryTimer_->setSingleShot(true);
    connect(pollTimer_, &QTimer::timeout, this, &GoProSession::onPollTick);
    connect(recoveryTimer_, &QTimer::timeout, this, &GoProSession::onRecoveryDeadline);
    connect(discovery_, &discovery::CameraDiscovery::devicesChanged, this, &GoProSession::onDevicesChanged);
    connect(discovery_, &discovery::CameraDiscovery::finished, this, &GoProSession::onDiscoveryFinished);
}

GoProSession::~GoProSession()
{
    // The continuation and the raw pointer are dropped before the owned capture side is destroyed,
    // so a call back into the session during that destruction finds neither.
    pendingRenewal_ = nullptr;
    capture_ = nullptr;
    ownedCapture_.reset();
}

// Installs a capture side the session does not own, so the caller must keep it alive until it is
// replaced or cleared here.
void GoProSession::setCapture(ISessionCapture* capture)
{
    capture_ = capture;
    // With no capture side left, nothing would set this flag again, and a leftover false would
    // make disconnectCamera refuse for good.
    if (capture_ == nullptr)
        snapshot_.capture.canLeavePreview = true;
}

// Creates a capture side the session owns. An empty factory leaves none, and forwarded operations
// are then refused as Busy.
void GoProSession::installCapture(const SessionCaptureFactory& factory)
{
    ownedCapture_ = factory ? factory(this, enumerator_) : nullptr;
    capture_ = ownedCapture_.get();
}

// Hands an operation to the capture side, or refuses it when there is none. The session emits no
// acceptance or result for a forwarded operation, so both are left to the capture side. `call`
// runs before this returns, which is why the callers may capture their arguments by reference.
void GoProSession::forwardCapture(const QUuid& operation, const std::function<void(ISessionCapture*)>& call)
{
    if (capture_ == nullptr) {
        refuse(operation, CameraErrorCode::Busy);
        return;
    }
    call(capture_);
}

void GoProSession::startRecording(const QUuid& operation, int durationSeconds)
{
    forwardCapture(operation, [&](ISessionCapture* c) { c->startRecording(operation, durationSeconds); });
}

void GoProSession::saveRecording(const QUuid& operation, const QString& path)
{
    forwardCapture(operation, [&](ISessionCapture* c) { c->saveRecording(operation, path); });
}

void GoProSession::cancelRecordingDownload(const QUuid& operation)
{
    forwardCapture(operation, [&](ISessionCapture* c) { c->cancelRecordingDownload(operation); });
}

void GoProSession::restoreCameraSettings(const QUuid& operation)
{
    forwardCapture(operation, [&](ISessionCapture* c) { c->restoreCameraSettings(operation); });
}

void GoProSession::retryLivePreview(const QUuid& operation)
{
    forwardCapture(operation, [&](ISessionCapture* c) { c->retryLivePreview(operation); });
}

void GoProSession::reinitializeCamera(const QUuid& operation)
{
    forwardCapture(operation, [&](ISessionCapture* c) { c->reinitializeCamera(operation); });
}

void GoProSession::setPreviewWanted(bool wanted)
{
    // There is no operation id to answer here or in the preview reports below, so without a
    // capture side the call is simply dropped.
    if (capture_ != nullptr)
        capture_->setPreviewWanted(wanted);
}

void GoProSession::reportPreviewLiveness(qulonglong generation, bool live, const QString& error)
{
    if (capture_ != nullptr)
        capture_->onPreviewLiveness(generation, live, error);
}

void GoProSession::reportPreviewReady(qulonglong generation, bool success, const QString& error)
{
    if (capture_ != nullptr)
        capture_->onPreviewReady(generation, success, error);
}

void GoProSession::reportPreviewStopped(qulonglong generation)
{
    if (capture_ != nullptr)
        capture_->onPreviewStopped(generation);
}

// ---- helpers ----

void GoProSession::publishSnapshot()
{
    // The capture side hears first, so a change it reports from inside this call is already part
    // of the snapshot emitted below. Starting at revision 7, such a report emits revision 8 and
    // this method then emits 9.
    if (capture_ != nullptr)
        capture_->onSessionSnapshot(snapshot_);
    ++snapshot_.revision;
    emit snapshotChanged(snapshot_);
}

// Reports a rejection without a preceding operationAccepted, which is how a listener can tell it
// from an operation that started and failed.
void GoProSession::refuse(const QUuid& operation, CameraErrorCode code)
{
    emit operationFinished(CameraOperationResult{operation, static_cast<int>(CameraOperationStatus::Rejected),
                                                 CameraError::make(code)});
}

void GoProSession::finishOperation(const QUuid& operation, CameraOperationStatus status, const CameraError& error)
{
    emit operationFinished(CameraOperationResult{operation, static_cast<int>(status), error});
}

// Hands over the pending id and clears it in one step, so whichever path ends the connection first
// answers it and later ones get a null id. Callers must test for null, because an automatic
// recovery has no operation to answer.
QUuid GoProSession::takeConnectionOperation()
{
    const QUuid operation = connectionOperation_;
    connectionOperation_ = QUuid();
    return operation;
}

QUuid GoProSession::takeCloseOperation()
{
    const QUuid operation = closeOperation_;
    closeOperation_ = QUuid();
    return operation;
}

// Sends one request to the current endpoint and ties its answer to the current connection epoch.
// requestInFlight_ is a single flag, not a count, so callers must not send while another request
// of the same connection is outstanding.
void GoProSession::sendRequest(GoProRequestKind kind, Reply callback, int argument)
{
    const quint64 epoch = snapshot_.connectionEpoch;
    requestInFlight_ = true;
    httpClient_->send(
        snapshot_.endpoint, kind,
        [this, epoch, callback = std::move(callback)](const QJsonObject& answer, const CameraError& error) {
            // A stale answer must also leave requestInFlight_ alone: after beginConnect the flag
            // belongs to the first request of the new connection.
            if (snapshot_.connectionEpoch != epoch)
                return; // an answer of an abandoned connection
            // Cleared before the callback, because the callback usually sends the next request of
            // the chain and sets the flag again.
            requestInFlight_ = false;
            callback(answer, error);
            // A disconnect that arrived during this request starts here, once the answer has been
            // applied. If the answer meant a lost camera, enterRecovery has already failed that
            // disconnect and cleared releaseDeferred_.
            if (releaseDeferred_ && !operationActive_ && !snapshot_.shuttingDown)
                beginRelease();
            // A close waits for requestInFlight_ to drop, so it is tried again after each answer
            // of the current connection.
            continueShutdown();
        },
        argument, 0);
}

// Links the steps of an acquisition: success passes the answer to `next`, and an error ends the
// chain in failConnection. Release steps use sendRequest directly, because their errors must go to
// failRelease.
void GoProSession::sendOrFail(GoProRequestKind kind, std::function<void(const QJsonObject& answer)> next)
{
    sendRequest(kind, [this, next = std::move(next)](const QJsonObject& answer, const CameraError& e) {
        if (!e.ok())
            failConnection(e);
        else
            next(answer);
    });
}

// Runs an action after a pause unless a new connection or a shutdown has raised the epoch
// meanwhile. No request is outstanding during the pause, so operationActive_ is what keeps polling
// and other operations out.
void GoProSession::later(int ms, std::function<void()> action)
{
    const quint64 epoch = snapshot_.connectionEpoch;
    QTimer::singleShot(ms, this, [this, epoch, action = std::move(action)] {
        if (snapshot_.connectionEpoch == epoch)
            action();
    });
}

// Runs a journal action on a worker thread and delivers its result on the session's thread through
// the watcher. The connection epoch is not compared here, so a caller whose next step depends on
// the connection must do that itself, as onInitialState does.
void GoProSession::runJournalTask(JournalAction action, std::function<void(const CameraError&)> callback)
{
    journalTaskRunning_ = true;
    auto* watcher = new QFutureWatcher<CameraError>(this);
    connect(watcher, &QFutureWatcher<CameraError>::finished, this, [this, watcher, callback = std::move(callback)] {
        const CameraError result = watcher->result();
        watcher->deleteLater();
        // Cleared before the callback, so the callback and the continueShutdown after it see the
        // journal as idle.
        journalTaskRunning_ = false;
        callback(result);
        continueShutdown();
    });
    // The task works on its own copies and on the journal object, which nothing else touches
    // while the task runs.
    watcher->setFuture(QtConcurrent::run([journal = controlJournal_, identity = snapshot_.identity,
                                          prior = originalObservation_, action] {
        // With no journal object, removal has nothing to do and succeeds. Beginning must fail,
        // since control may only be taken once the original values are on record.
        if (!journal)
            return action == JournalAction::Remove ? CameraError{}
                                                   : CameraError::make(CameraErrorCode::JournalFailed,
                                                                       QStringLiteral("No camera journal"));
        return action == JournalAction::Remove ? journal->remove() : journal->begin(identity, prior);
    }));
}

// A capture session id alone is not enough, because a session can exist while the camera is not
// recording; the phase must say so too.
bool GoProSession::captureInProgress() const
{
    const QString& phase = snapshot_.capture.phase;
    return !snapshot_.capture.sessionId.isNull()
           && capture_phase::recordingOnCamera(phase);
}

// Stores the latest reading even when it is invalid, but only a valid one counts as fresh.
// Recording that this session's own capture does not account for is marked as external.
void GoProSession::applyObservation(const CameraObservation& observation)
{
    snapshot_.observation = observation;
    snapshot_.observationFresh = observation.valid;
    snapshot_.externalRecording = observation.encoding && !captureInProgress();
}

// ---- discovery ----

void GoProSession::findCameras(const QUuid& operation)
{
    // A search is refused while connected or recovering; during recovery the discovery object is
    // already in use for finding the lost camera.
    if (snapshot_.shuttingDown || operationActive_ || isConnectionState(snapshot_, CameraConnectionState::Connected)
        || isConnectionState(snapshot_, CameraConnectionState::Recovering)
        || snapshot_.discoveryState == static_cast<int>(CameraDiscoveryState::Searching)) {
        refuse(operation, CameraErrorCode::Busy);
        return;
    }
    emit operationAccepted(operation);
    snapshot_.discoveryError = CameraError{};
    snapshot_.discoveryState = static_cast<int>(CameraDiscoveryState::Searching);
    // Stored before the search starts, so even a finish reported from inside start() has an id to
    // answer.
    discoveryOperation_ = operation;
    publishSnapshot();
    discovery_->start();
}

void GoProSession::cancelDiscovery(const QUuid& operation)
{
    // A search started by recovery cannot be cancelled here, as it belongs to the recovery
    // deadline and not to a findCameras operation.
    if (rediscovering_ || snapshot_.discoveryState != static_cast<int>(CameraDiscoveryState::Searching)) {
        refuse(operation, CameraErrorCode::Busy);
        return;
    }
    emit operationAccepted(operation);
    // Two operations end here: this id succeeds below, while the search's own id is answered by
    // onDiscoveryFinished when discovery reports its end.
    discovery_->cancel();
    finishOperation(operation, CameraOperationStatus::Succeeded);
}

void GoProSession::onDiscoveryFinished(const CameraError& error, bool cancelled)
{
    snapshot_.discoveryState =
        static_cast<int>(error.ok() ? CameraDiscoveryState::Idle : CameraDiscoveryState::Failed);
    // A recovery search that ended by itself did not find the camera, since a match clears
    // rediscovering_ first. It is repeated after a pause for as long as the recovery timer runs.
    if (rediscovering_ && !cancelled) {
        if (recoveryTimer_->isActive())
            QTimer::singleShot(limits_.rediscoveryPauseMs, this, &GoProSession::retryRediscovery);
        publishSnapshot();
        continueShutdown();
        return;
    }
    // The id is null when the search was started by recovery, which has no findCameras operation
    // to answer.
    if (!discoveryOperation_.isNull()) {
        snapshot_.discoveryError = error;
        const QUuid operation = discoveryOperation_;
        discoveryOperation_ = QUuid();
        finishOperation(operation,
                        cancelled ? CameraOperationStatus::Cancelled
                                  : (error.ok() ? CameraOperationStatus::Succeeded : CameraOperationStatus::Failed),
                        error);
    }
    publishSnapshot();
    continueShutdown();
}

void GoProSession::onDevicesChanged(const QList<CameraCandidate>& list)
{
    devices_ = list;
    // Outside recovery the list is only stored and passed on; choosing a camera is left to
    // connectCamera.
    if (!rediscovering_) {
        emit devicesChanged(devices_);
        return;
    }
    // Only the serial number ties a candidate to the lost camera. Other cameras are skipped, and
    // the new list is not announced until the match appears.
    for (const CameraCandidate& candidate : list) {
        if (candidate.identity.serialNumber != snapshot_.identity.serialNumber)
            continue;
        // Cleared before cancel, so the end of this search is not handled as a failed attempt and
        // a retry still waiting on its timer does nothing.
        rediscovering_ = false;
        recoveryTimer_->stop();
        discovery_->cancel();
        emit devicesChanged(devices_);
        beginConnect(candidate, true);
        return;
    }
}

// ---- connection and acquisition ----

void GoProSession::connectCamera(const QUuid& operation, const QUuid& candidateId)
{
    // A pending restoration also blocks a new connection, because a first acquisition would
    // replace originalObservation_, which still holds the values owed to the camera.
    // retryConnection is the way back to that camera.
    if (snapshot_.shuttingDown || operationActive_ || requestInFlight_
        || isConnectionState(snapshot_, CameraConnectionState::Connected)
        || isConnectionState(snapshot_, CameraConnectionState::Recovering) || snapshot_.restorePending) {
        refuse(operation, CameraErrorCode::Busy);
        return;
    }
    const auto found = std::find_if(devices_.cbegin(), devices_.cend(),
                                    [&candidateId](const CameraCandidate& c) { return c.id == candidateId; });
    if (candidateId.isNull() || found == devices_.cend()) {
        refuse(operation, CameraErrorCode::InvalidSelection);
        return;
    }
    // Copied, because cancelling discovery or emitting the acceptance may lead to
    // onDevicesChanged, which replaces the list `found` points into.
    const CameraCandidate candidate = *found;
    if (snapshot_.discoveryState == static_cast<int>(CameraDiscoveryState::Searching))
        discovery_->cancel();
    emit operationAccepted(operation);
    connectionOperation_ = operation;
    beginConnect(candidate, false);
}

// Opens a new connection epoch, which voids outstanding answers and delayed steps of the previous
// one, and starts the acquisition chain. operationActive_ then stays set until the chain ends in
// finishAcquisition, failConnection or an early stop for shutdown. `reacquire` says that the
// camera returned after a loss and may still carry this session's control values.
void GoProSession::beginConnect(const CameraCandidate& candidate, bool reacquire)
{
    ++snapshot_.connectionEpoch;
    operationActive_ = true;
    snapshot_.endpoint = candidate.endpoint;
    snapshot_.identity = candidate.identity;
    snapshot_.observationFresh = false;
    snapshot_.connectionState = static_cast<int>(CameraConnectionState::Connecting);
    snapshot_.connectionError = CameraError{};
    publishSnapshot();
    const QString serial = candidate.identity.serialNumber;
    sendOrFail(GoProRequestKind::CameraInfo, [this, serial, reacquire](const QJsonObject& answer) {
        onCameraInfo(serial, reacquire, answer);
    });
}

void GoProSession::onCameraInfo(const QString& serial, bool reacquire, const QJsonObject& answer)
{
    const CameraIdentity identity = parseCameraIdentity(answer);
    // Another camera may now answer at this endpoint. Its serial number is compared before
    // snapshot_.identity is replaced, so recovery keeps looking for the right one.
    if (identity.serialNumber != serial) {
        failConnection(CameraError::make(CameraErrorCode::IdentityMismatch, identity.serialNumber));
        return;
    }
    const CameraError check = checkCameraIdentity(identity);
    if (!check.ok()) {
        failConnection(check);
        return;
    }
    snapshot_.identity = identity;
    sendOrFail(GoProRequestKind::ApiVersion, [this, reacquire](const QJsonObject& a) {
        onApiVersion(reacquire, a);
    });
}

void GoProSession::onApiVersion(bool reacquire, const QJsonObject& answer)
{
    const CameraError version = checkApiVersion(answer, &snapshot_.identity);
    if (!version.ok()) {
        failConnection(version);
        return;
    }
    sendOrFail(GoProRequestKind::CameraState, [this, reacquire](const QJsonObject& a) {
        onInitialState(reacquire, a);
    });
}

void GoProSession::onInitialState(bool reacquire, const QJsonObject& answer)
{
    // Decides from the first state reading whether to watch, resume control or take it for the
    // first time.
    const CameraObservation observation = parseCameraObservation(answer);
    if (!observation.valid) {
        failConnection(error(CameraErrorCode::InvalidResponse, "Missing camera state"));
        return;
    }
    applyObservation(observation);
    const int usb = observation.usbControlled;
    const int ui = observation.uiController;
    // USB control must read 0 or 1 and the UI controller 0 or 2. A UI value of 1, or an unreadable
    // field at -1, leaves no state that could be taken over and restored.
    const bool knownValues = (usb == 0 || usb == 1) && (ui == 0 || ui == 2);

    // The camera still owes a restoration from before the loss, so the existing journal and
    // original values are kept. Recording the present state as the original would make this
    // session's own changes permanent.
    if (reacquire && journalActive_ && (usbControlChanged_ || uiControlChanged_)) {
        snapshot_.controlAcquired = usb == 1 && ui == 2;
        snapshot_.restorePending = usbControlChanged_ || uiControlChanged_;
        if (!knownValues) {
            failConnection(error(CameraErrorCode::ExternalControl, "Unexpected control state after USB loss"));
            return;
        }
        // With USB 1 and UI 2 control survived the loss. A recording or busy camera is connected
        // without being touched, and onPolledState starts another recovery once it is idle. Only
        // an idle camera without full control, such as USB 0 and UI 0, is reacquired now.
        if (snapshot_.controlAcquired || observation.encoding || observation.busy || snapshot_.shuttingDown)
            finishAcquisition();
        else
            reacquireControl();
        return;
    }

    // A camera that is already recording or busy is only watched: nothing is changed and no
    // journal is written. This comes before the control and firmware checks, so those do not
    // prevent watching.
    if (observation.encoding || observation.busy) {
        finishAcquisition();
        return;
    }
    if (!knownValues) {
        failConnection(error(CameraErrorCode::ExternalControl, "Camera already controlled or in a menu"));
        return;
    }
    if (!snapshot_.identity.firmwareVersion.startsWith(QLatin1String("H22.01.02."))) {
        failConnection(CameraError::make(CameraErrorCode::UnsupportedCamera, snapshot_.identity.firmwareVersion));
        return;
    }
    // These are the values that a later release compares against and puts back.
    originalObservation_ = observation;
    controlJournal_ = std::make_shared<storage::CameraControlJournal>();
    // Stays false until the journal has been written, so a failed write is not mistaken for a
    // usable record.
    journalActive_ = false;
    const quint64 epoch = snapshot_.connectionEpoch;
    runJournalTask(JournalAction::Begin, [this, epoch](const CameraError& e) {
        if (snapshot_.connectionEpoch == epoch)
            onJournalWritten(e);
    });
}

// No changing request of a first acquisition goes out before this point, so the original control
// values are on record before the camera is altered.
void GoProSession::onJournalWritten(const CameraError& e)
{
    if (!e.ok()) {
        failConnection(e);
        return;
    }
    journalActive_ = true;
    // A close arrived while the journal was being written. The camera is still unchanged, so the
    // chain stops and continueShutdown only has to remove the journal.
    if (snapshot_.shuttingDown) {
        operationActive_ = false;
        continueShutdown();
        return;
    }
    // Writing the journal took time, so the state is read again to make sure the recorded values
    // still hold.
    sendOrFail(GoProRequestKind::CameraState, [this](const QJsonObject& a) {
        onStateBeforeUsbAcquisition(false, a);
    });
}

// Skips writing a journal, because the one from before the loss still holds the original values.
void GoProSession::reacquireControl()
{
    sendOrFail(GoProRequestKind::CameraState, [this](const QJsonObject& a) {
        onStateBeforeUsbAcquisition(true, a);
    });
}

void GoProSession::onStateBeforeUsbAcquisition(bool reacquire, const QJsonObject& answer)
{
    // Last look at the camera before it is altered. A first acquisition requires exactly the
    // values put in the journal, while a reacquisition accepts the known values, since a USB loss
    // may have reset either control.
    const CameraObservation observation = parseCameraObservation(answer);
    if (!observation.valid) {
        failConnection(error(CameraErrorCode::InvalidResponse, "Missing camera state before USB acquisition"));
        return;
    }
    const int usb = observation.usbControlled;
    const int ui = observation.uiController;
    if (reacquire) {
        if (!controlJournal_ || !journalActive_ || !(usbControlChanged_ || uiControlChanged_)) {
            failConnection(error(CameraErrorCode::RestorePending, "Current camera control journal is unavailable"));
            return;
        }
        if (!((usb == 0 || usb == 1) && (ui == 0 || ui == 2))) {
            failConnection(error(CameraErrorCode::ExternalControl, "Unexpected control state before USB reacquisition"));
            return;
        }
    } else if (usb != originalObservation_.usbControlled || ui != originalObservation_.uiController
               || observation.encoding || observation.busy) {
        failConnection(error(CameraErrorCode::ExternalControl, "Camera changed before USB acquisition"));
        return;
    }
    applyObservation(observation);
    // Recording may have begun since the previous reading. The camera is then left alone and the
    // connection finishes with whatever control it still has.
    if (reacquire && (observation.encoding || observation.busy)) {
        snapshot_.controlAcquired = usb == 1 && ui == 2;
        finishAcquisition();
        return;
    }
    if (snapshot_.shuttingDown) {
        operationActive_ = false;
        continueShutdown();
        return;
    }
    // From here on the camera may have been changed.
    usbControlChanged_ = true;
    // Both flags are set before the first changing request, because a request that fails may still
    // have taken effect. From here a failure leaves the restoration pending.
    uiControlChanged_ = true;
    snapshot_.restorePending = true;
    // USB control is already on, so only registration and the UI controller remain.
    if (usb == 1) {
        registerClient();
        return;
    }
    sendOrFail(GoProRequestKind::WiredUsbControlOn, [this](const QJsonObject&) {
        registerClient();
    });
}

// Reads the state after registering, so progress depends on what the camera reports and not merely
// on the request having succeeded.
void GoProSession::registerClient()
{
    sendOrFail(GoProRequestKind::SetClientInfo, [this](const QJsonObject&) {
        sendOrFail(GoProRequestKind::CameraState, [this](const QJsonObject& a) {
            onStateAfterRegistration(acquisitionRereads, a);
        });
    });
}

void GoProSession::onStateAfterRegistration(int retries, const QJsonObject& answer)
{
    const CameraObservation observation = parseCameraObservation(answer);
    applyObservation(observation);
    const int usb = observation.usbControlled;
    const int ui = observation.uiController;
    // UI 0 is still acceptable because external UI control has not been requested yet; USB control
    // must already be on.
    if (!observation.valid || usb != 1 || (ui != 0 && ui != 2)) {
        failConnection(error(CameraErrorCode::ControlNotConfirmed, "Unexpected USB/UI state"));
        return;
    }
    // A recording or a requested close ends the acquisition early. With UI 0 control is only
    // partial, which finishAcquisition turns into a pending restoration.
    if (observation.encoding || snapshot_.shuttingDown) {
        snapshot_.controlAcquired = ui == 2;
        finishAcquisition();
        return;
    }
    // The UI controller is changed only on an idle camera, and the change is confirmed by another
    // state read.
    if (!observation.busy) {
        if (ui == 2) {
            snapshot_.controlAcquired = true;
            finishAcquisition();
            return;
        }
        sendOrFail(GoProRequestKind::UiControllerExternal, [this](const QJsonObject&) {
            sendOrFail(GoProRequestKind::CameraState, [this](const QJsonObject& a) {
                onControlConfirmation(acquisitionRereads, a);
            });
        });
        return;
    }
    // `retries` drops by one per reread, so after the readings with 10 down to 1 the one with 0
    // fails if the camera is still busy.
    if (retries <= 0) {
        failConnection(error(CameraErrorCode::ControlNotConfirmed, "Camera remained busy"));
        return;
    }
    later(limits_.acquisitionRereadMs, [this, retries] {
        sendOrFail(GoProRequestKind::CameraState, [this, retries](const QJsonObject& a) {
            onStateAfterRegistration(retries - 1, a);
        });
    });
}

// Rereads the state until both controls show the requested values, since the change may not be
// visible in the first answer.
void GoProSession::onControlConfirmation(int retries, const QJsonObject& answer)
{
    const CameraObservation observation = parseCameraObservation(answer);
    applyObservation(observation);
    if (observation.valid && observation.usbControlled == 1 && observation.uiController == 2) {
        snapshot_.controlAcquired = true;
        finishAcquisition();
        return;
    }
    // Waiting helps only while the change may still arrive. UI 0 is read again, but UI 1, a
    // recording or an invalid state fails at once.
    if (retries > 0 && observation.valid && !observation.encoding && observation.uiController != 1) {
        later(limits_.acquisitionRereadMs, [this, retries] {
            sendOrFail(GoProRequestKind::CameraState, [this, retries](const QJsonObject& a) {
                onControlConfirmation(retries - 1, a);
            });
        });
        return;
    }
    failConnection(error(CameraErrorCode::ControlNotConfirmed, "USB/UI control not confirmed"));
}

// Ends an acquisition as Connected, with or without control. The connection operation is answered
// if there is one, and polling starts.
void GoProSession::finishAcquisition()
{
    operationActive_ = false;
    snapshot_.connectionState = static_cast<int>(CameraConnectionState::Connected);
    snapshot_.connectionError = CameraError{};
    // Nothing is flagged while control is held or when nothing was changed. Changed flags without
    // full control, for example USB 1 and UI 0, leave a connected camera with a RestorePending
    // error. The flags themselves stay set, so the original values are still put back on release.
    if (snapshot_.controlAcquired || !(usbControlChanged_ || uiControlChanged_)) {
        snapshot_.restorePending = false;
    } else {
        snapshot_.restorePending = true;
        snapshot_.connectionError =
            error(CameraErrorCode::RestorePending, "Partial control restoration; disconnect safely");
    }
    // Starts the keep-alive interval from here, so the first polls read the state.
    keepAliveClock_.start();
    pollTimer_->start();
    const QUuid operation = takeConnectionOperation();
    if (!operation.isNull())
        finishOperation(operation, CameraOperationStatus::Succeeded);
    publishSnapshot();
    continueShutdown();
}

// Ends an acquisition as Failed. The change flags and the journal are kept, so retryConnection can
// find the same camera and resume its control.
void GoProSession::failConnection(const CameraError& e)
{
    operationActive_ = false;
    snapshot_.connectionState = static_cast<int>(CameraConnectionState::Failed);
    snapshot_.connectionError = e;
    snapshot_.observationFresh = false;
    snapshot_.restorePending =
        usbControlChanged_ || uiControlChanged_ || e.code == static_cast<int>(CameraErrorCode::RestorePending);
    const QUuid operation = takeConnectionOperation();
    // An unknown outcome means the camera may have carried out the request, so the operation is
    // reported as Uncertain and not as Failed.
    if (!operation.isNull())
        finishOperation(operation, e.outcomeUnknown ? CameraOperationStatus::Uncertain : CameraOperationStatus::Failed,
                        e);
    publishSnapshot();
    continueShutdown();
}

// ---- polling and recovery ----

void GoProSession::onPollTick()
{
    // Runs before the guards below, so a reading also goes stale while an outstanding request
    // holds up polling. The age uses the same monotonic reference as the stamp set when the
    // reading was parsed.
    if (snapshot_.observationFresh) {
        QElapsedTimer clock;
        clock.start();
        if (clock.msecsSinceReference() - snapshot_.observation.receivedMonotonicMs > limits_.observationFreshMs) {
            snapshot_.observationFresh = false;
            publishSnapshot();
        }
    }
    if (operationActive_ || requestInFlight_ || snapshot_.shuttingDown
        || !isConnectionState(snapshot_, CameraConnectionState::Connected))
        return;
    // A due keep-alive takes the place of this tick's state read, as only one request may be
    // outstanding. It is skipped while recording or without control.
    if (snapshot_.controlAcquired && !snapshot_.observation.encoding
        && keepAliveClock_.elapsed() >= limits_.keepAliveIntervalMs) {
        keepAliveClock_.start();
        sendRequest(GoProRequestKind::KeepAlive,
                    [this](const QJsonObject&, const CameraError& e) { onKeepAlive(e); });
        return;
    }
    sendRequest(GoProRequestKind::CameraState,
                [this](const QJsonObject& a, const CameraError& e) { onPolledState(a, e); });
}

void GoProSession::onKeepAlive(const CameraError& e)
{
    // One failed keep-alive counts as a lost camera. During a renewal the failure is ignored here,
    // because the renewal settles the connection itself.
    if (!e.ok() && !pendingRenewal_)
        enterRecovery();
}

void GoProSession::onPolledState(const QJsonObject& answer, const CameraError& e)
{
    const CameraObservation observation = e.ok() ? parseCameraObservation(answer) : CameraObservation{};
    if (!e.ok() || !observation.valid) {
        if (!pendingRenewal_)
            enterRecovery();
        return;
    }
    applyObservation(observation);
    // Another party changed a control value. A restoration is owed only if this session had
    // altered the camera; a merely watched camera has nothing to put back.
    if (snapshot_.controlAcquired && (observation.usbControlled != 1 || observation.uiController != 2)) {
        snapshot_.controlAcquired = false;
        snapshot_.restorePending = usbControlChanged_ || uiControlChanged_;
        snapshot_.connectionError = error(CameraErrorCode::RestorePending, "Camera control changed externally");
    }
    // Publishing is enough while a renewal runs, control is held, nothing is owed or the camera is
    // occupied. An occupied camera is looked at again on a later poll.
    if (pendingRenewal_ || snapshot_.controlAcquired || !snapshot_.restorePending || !journalActive_
        || observation.encoding || observation.busy) {
        publishSnapshot();
        return;
    }
    // Control lost, restoration owed and the camera idle: take control again through recovery.
    enterRecovery();
}

void GoProSession::enterRecovery()
{
    // A disconnect was waiting for the request that just failed. It is failed now instead of
    // searching for a camera the user wanted to leave.
    if (releaseDeferred_) {
        releaseDeferred_ = false;
        failRelease(error(CameraErrorCode::TransportLost, "USB lost before disconnect"));
        return;
    }
    pollTimer_->stop();
    snapshot_.connectionState = static_cast<int>(CameraConnectionState::Recovering);
    snapshot_.observationFresh = false;
    snapshot_.controlAcquired = false;
    snapshot_.connectionError = error(CameraErrorCode::TransportLost, "Waiting for the same USB camera");
    rediscovering_ = true;
    snapshot_.discoveryState = static_cast<int>(CameraDiscoveryState::Searching);
    int deadline = limits_.recoveryDeadlineMs;
    // A recording on the camera can outlast the normal deadline, so the search may run for its
    // length plus 180 seconds. For 600 seconds that is (600 + 180) * 1000 = 780000 ms, used only
    // if it exceeds the configured deadline.
    if (captureInProgress())
        deadline = std::max(deadline, (snapshot_.capture.sessionDurationSeconds + 180) * 1000);
    recoveryTimer_->start(deadline);
    publishSnapshot();
    discovery_->start();
}

void GoProSession::retryRediscovery()
{
    // The pause may outlast the recovery: the camera may have been found, the deadline passed or a
    // close begun.
    if (!rediscovering_ || snapshot_.shuttingDown)
        return;
    snapshot_.discoveryState = static_cast<int>(CameraDiscoveryState::Searching);
    publishSnapshot();
    discovery_->start();
}

void GoProSession::onRecoveryDeadline()
{
    // Cleared first, so a retry still waiting on its timer does not start a new search. The
    // connection state stays Recovering; with rediscovering_ false, retryConnection is accepted
    // while connectCamera is still refused.
    rediscovering_ = false;
    discovery_->cancel();
    snapshot_.connectionError = error(CameraErrorCode::TransportLost, "USB recovery deadline expired");
    const QUuid operation = takeConnectionOperation();
    if (!operation.isNull())
        finishOperation(operation, CameraOperationStatus::Failed, snapshot_.connectionError);
    publishSnapshot();
}

void GoProSession::retryConnection(const QUuid& operation)
{
    // Needs the serial number of an earlier connection, since that is how the camera is recognised
    // again.
    if (operationActive_ || requestInFlight_ || journalTaskRunning_ || snapshot_.shuttingDown || rediscovering_
        || snapshot_.identity.serialNumber.isEmpty() || isConnectionState(snapshot_, CameraConnectionState::Connected)) {
        refuse(operation, CameraErrorCode::Busy);
        return;
    }
    emit operationAccepted(operation);
    connectionOperation_ = operation;
    // Going through recovery finds the camera by serial number and connects with `reacquire` set,
    // which preserves the original values. The operation is answered when that connection succeeds
    // or fails, or when the deadline passes.
    enterRecovery();
}

// ---- release and close ----

void GoProSession::disconnectCamera(const QUuid& operation)
{
    // Requires a fresh reading without recording and a capture side that can leave the preview.
    // Whichever condition fails, the refusal carries RecordingActive.
    if (operationActive_ || releaseDeferred_ || journalTaskRunning_ || snapshot_.shuttingDown
        || snapshot_.capture.blocksDisconnect || !isConnectionState(snapshot_, CameraConnectionState::Connected)
        || !snapshot_.observationFresh || snapshot_.observation.encoding || !snapshot_.capture.canLeavePreview) {
        refuse(operation, CameraErrorCode::RecordingActive);
        return;
    }
    emit operationAccepted(operation);
    connectionOperation_ = operation;
    // The release must not overlap an outstanding poll. Polling stops, and sendRequest begins the
    // release after that answer has been handled.
    if (requestInFlight_) {
        releaseDeferred_ = true;
        pollTimer_->stop();
        return;
    }
    beginRelease();
}

// Starts giving the camera back: stop the preview, restore the UI controller, restore USB control,
// confirm, then remove the journal. operationActive_ stays set until completeRelease or
// failRelease.
void GoProSession::beginRelease()
{
    releaseDeferred_ = false;
    pollTimer_->stop();
    operationActive_ = true;
    snapshot_.disconnecting = true;
    publishSnapshot();
    const quint64 epoch = snapshot_.connectionEpoch;
    // The capture side may report much later, so the epoch is compared to ignore an answer meant
    // for an earlier connection.
    const auto done = [this, epoch](const CameraError& e) {
        if (snapshot_.connectionEpoch == epoch)
            onPreviewStoppedForRelease(e);
    };
    if (capture_ != nullptr)
        capture_->stopPreviewBeforeRelease(previewStopRetries, done);
    else
        done(CameraError{});
}

void GoProSession::onPreviewStoppedForRelease(const CameraError& e)
{
    if (!e.ok()) {
        failRelease(e);
        return;
    }
    // Nothing was changed, as with a camera that was only watched, so there is nothing to restore.
    if (!controlJournal_ || !(usbControlChanged_ || uiControlChanged_)) {
        completeRelease();
        return;
    }
    sendRequest(GoProRequestKind::CameraState, [this](const QJsonObject& a, const CameraError& err) {
        if (!err.ok())
            failRelease(err);
        else
            onStateBeforeRelease(a);
    });
}

void GoProSession::onStateBeforeRelease(const QJsonObject& answer)
{
    const CameraObservation observation = parseCameraObservation(answer);
    applyObservation(observation);
    if (!observation.valid || observation.encoding || observation.busy) {
        failRelease(error(CameraErrorCode::RecordingActive, "Camera is recording or busy"));
        return;
    }
    const int usb = observation.usbControlled;
    const int ui = observation.uiController;
    // Each control must hold either the value this session set or the original one. With originals
    // USB 0 and UI 0, a reading of UI 1 was set by someone else and is not overwritten.
    if ((usb != 1 && usb != originalObservation_.usbControlled) || (ui != 2 && ui != originalObservation_.uiController)) {
        failRelease(error(CameraErrorCode::RestorePending, "Refusing to overwrite external control"));
        return;
    }
    // The state is read between the two restorations, so USB control is not given up until the UI
    // controller is seen back at its original value.
    const auto readState = [this] {
        sendRequest(GoProRequestKind::CameraState, [this](const QJsonObject& a, const CameraError& err) {
            if (!err.ok())
                failRelease(err);
            else
                onStateBeforeUsbRelease(a);
        });
    };
    // The write is skipped when the value is already the original, for instance after an earlier
    // release that stopped halfway.
    if (uiControlChanged_ && ui != originalObservation_.uiController) {
        sendRequest(
            GoProRequestKind::UiControllerValue,
            [this, readState](const QJsonObject&, const CameraError& err) {
                if (!err.ok())
                    failRelease(err);
                else
                    readState();
            },
            originalObservation_.uiController);
        return;
    }
    readState();
}

void GoProSession::onStateBeforeUsbRelease(const QJsonObject& answer)
{
    const CameraObservation observation = parseCameraObservation(answer);
    applyObservation(observation);
    const int usb = observation.usbControlled;
    // Stops if the camera became occupied, the UI controller did not return to its original value,
    // or USB control holds a foreign value.
    if (!observation.valid || observation.encoding || observation.busy
        || observation.uiController != originalObservation_.uiController
        || (usb != 1 && usb != originalObservation_.usbControlled)) {
        failRelease(error(CameraErrorCode::RestorePending, "Camera changed during control release"));
        return;
    }
    const auto readState = [this] {
        sendRequest(GoProRequestKind::CameraState, [this](const QJsonObject& a, const CameraError& err) {
            if (!err.ok())
                failRelease(err);
            else
                onStateAfterRelease(a);
        });
    };
    // The check above leaves only USB 1 with an original of 0 in this branch, which is why
    // switching off is the only request needed.
    if (usbControlChanged_ && usb != originalObservation_.usbControlled) {
        sendRequest(GoProRequestKind::WiredUsbControlOff, [this, readState](const QJsonObject&, const CameraError& err) {
            if (!err.ok())
                failRelease(err);
            else
                readState();
        });
        return;
    }
    readState();
}

void GoProSession::onStateAfterRelease(const QJsonObject& answer)
{
    const CameraObservation observation = parseCameraObservation(answer);
    applyObservation(observation);
    // The release counts only when the camera itself reports both original values; successful
    // replies to the changing requests are not enough.
    if (!observation.valid || observation.usbControlled != originalObservation_.usbControlled
        || observation.uiController != originalObservation_.uiController) {
        failRelease(error(CameraErrorCode::RestorePending, "Original control not restored"));
        return;
    }
    // Cleared only after that confirmation. On an earlier failure the flags survive and the
    // restoration stays pending.
    usbControlChanged_ = false;
    uiControlChanged_ = false;
    snapshot_.restorePending = false;
    snapshot_.controlAcquired = false;
    // The journal goes last, so the record of the original values outlives any failure before the
    // confirmation.
    runJournalTask(JournalAction::Remove, [this](const CameraError& e) {
        if (!e.ok())
            failRelease(e);
        else
            completeRelease();
    });
}

void GoProSession::completeRelease()
{
    operationActive_ = false;
    // The next first acquisition creates a new journal object.
    controlJournal_.reset();
    journalActive_ = false;
    snapshot_.disconnecting = false;
    snapshot_.connectionState = static_cast<int>(CameraConnectionState::Disconnected);
    snapshot_.controlAcquired = false;
    snapshot_.observationFresh = false;
    snapshot_.connectionError = CameraError{};
    // Taken and cleared before it is answered, so a later close cannot answer it again.
    const QUuid operation = takeConnectionOperation();
    if (!operation.isNull())
        finishOperation(operation, CameraOperationStatus::Succeeded);
    publishSnapshot();
    // When a close started this release, it resumes here: nothing is owed any more and the state
    // is Disconnected, so continueShutdown can complete it.
    continueShutdown();
}

// Ends a release as Failed and also withdraws a close that was waiting for it. Polling is not
// resumed, so the session waits for retryConnection or another close.
void GoProSession::failRelease(const CameraError& e)
{
    releaseDeferred_ = false;
    operationActive_ = false;
    snapshot_.disconnecting = false;
    // Without this, continueShutdown would start the same release again. A new attempt needs
    // another prepareForClose.
    snapshot_.shuttingDown = false;
    snapshot_.restorePending = usbControlChanged_ || uiControlChanged_;
    snapshot_.connectionState = static_cast<int>(CameraConnectionState::Failed);
    snapshot_.connectionError = e;
    // Both ids are taken and cleared before they are answered: a later close must be
    // accepted again and must not answer a finished operation a second time.
    const QUuid connection = takeConnectionOperation();
    const QUuid close = takeCloseOperation();
    if (!connection.isNull())
        finishOperation(connection, e.outcomeUnknown ? CameraOperationStatus::Uncertain : CameraOperationStatus::Failed,
                        e);
    if (!close.isNull())
        finishOperation(close, CameraOperationStatus::Failed, e);
    publishSnapshot();
}

void GoProSession::prepareForClose(const QUuid& operation, bool leaveCameraUnchanged)
{
    // One close at a time: its id is held until completeClose, failRelease or a refusal by the
    // capture side answers it.
    if (!closeOperation_.isNull()) {
        refuse(operation, CameraErrorCode::Busy);
        return;
    }
    emit operationAccepted(operation);
    closeOperation_ = operation;
    leaveCameraUnchanged_ = leaveCameraUnchanged;
    snapshot_.shuttingDown = true;
    snapshot_.safeToClose = false;
    publishSnapshot();
    // With nothing outstanding the close proceeds now; otherwise the step in progress resumes it
    // when it ends.
    continueShutdown();
}

// Advances a requested close by one stage and returns whenever that stage has to wait. It does
// nothing without a close request, after the close is complete or while a step is running, so it
// can be called after any step.
void GoProSession::continueShutdown()
{
    if (!snapshot_.shuttingDown || snapshot_.safeToClose || operationActive_ || requestInFlight_ || journalTaskRunning_)
        return;
    // An active capture or unsaved recording withdraws the close, unless the caller asked to leave
    // the camera as it is.
    if (!leaveCameraUnchanged_ && snapshot_.capture.blocksShutdown) {
        snapshot_.shuttingDown = false;
        const QUuid operation = takeCloseOperation();
        publishSnapshot();
        if (!operation.isNull())
            finishOperation(operation, CameraOperationStatus::Failed,
                            error(CameraErrorCode::RecordingActive, "Capture or unsaved camera recording is active"));
        return;
    }
    pollTimer_->stop();
    recoveryTimer_->stop();
    // Recovery ends with its timer; a pending rediscovery retry must not restart it.
    rediscovering_ = false;
    // onDiscoveryFinished calls back into this method once the search has ended.
    if (snapshot_.discoveryState == static_cast<int>(CameraDiscoveryState::Searching)) {
        discovery_->cancel();
        return;
    }
    // Leaves control values and journal untouched, so neither the recording checks nor the
    // restoration below apply.
    if (leaveCameraUnchanged_) {
        completeClose();
        return;
    }
    if (!snapshot_.identity.serialNumber.isEmpty()) {
        const CameraObservation& o = snapshot_.observation;
        // Without a fresh reading the camera is in doubt unless it is Disconnected with nothing
        // owed. With a fresh one, recording blocks the close, but being busy does not if the
        // capture side can leave the preview, because stopping the preview may be what ends it.
        const bool doubtful =
            !snapshot_.observationFresh
                ? (usbControlChanged_ || uiControlChanged_
                   || !isConnectionState(snapshot_, CameraConnectionState::Disconnected))
                : (o.encoding || (o.busy && !snapshot_.capture.canLeavePreview));
        if (doubtful) {
            failRelease(error(CameraErrorCode::RecordingActive, "Camera may still be recording or busy"));
            return;
        }
    }
    // The close continues from completeRelease, or is withdrawn by failRelease.
    if (usbControlChanged_ || uiControlChanged_) {
        beginRelease();
        return;
    }
    // A journal without change flags means the close came after the journal was written but before
    // the camera was altered, so removing the record is enough.
    if (journalActive_) {
        journalActive_ = false;
        runJournalTask(JournalAction::Remove, [this](const CameraError& e) {
            if (!e.ok())
                failRelease(e);
            else
                completeClose();
        });
        return;
    }
    completeClose();
}

// Marks the session as closed, which also stops further calls of continueShutdown. A connection
// still being made is answered as Cancelled and the close as Succeeded.
void GoProSession::completeClose()
{
    if (capture_ != nullptr)
        capture_->shutdown();
    snapshot_.safeToClose = true;
    snapshot_.connectionState = static_cast<int>(CameraConnectionState::Disconnected);
    snapshot_.observationFresh = false;
    const QUuid connection = takeConnectionOperation();
    const QUuid close = takeCloseOperation();
    if (!connection.isNull())
        finishOperation(connection, CameraOperationStatus::Cancelled);
    if (!close.isNull())
        finishOperation(close, CameraOperationStatus::Succeeded);
    publishSnapshot();
}

// Stops everything at once, without restoring the camera, answering operations or publishing a
// snapshot. An orderly end goes through prepareForClose first.
void GoProSession::shutdown()
{
    // Raised before the renewal is cancelled, so a result reported by that cancel is ignored. The
    // waiting continuation is dropped without being called.
    ++renewalEpoch_;
    pendingRenewal_ = nullptr;
    controlRenewal_->cancel();
    if (capture_ != nullptr)
        capture_->shutdown();
    // Must come before abortAll, which runs the outstanding callbacks before it returns. With the
    // epoch raised, sendRequest discards them instead of treating them as connection failures.
    ++snapshot_.connectionEpoch;
    snapshot_.shuttingDown = false;
    snapshot_.safeToClose = true;
    pollTimer_->stop();
    recoveryTimer_->stop();
    rediscovering_ = false;
    discovery_->cancel();
    httpClient_->abortAll();
}

// ---- capture side ----

void GoProSession::onCaptureChanged(const CameraCaptureSnapshot& capture)
{
    // Emits directly and does not use publishSnapshot, which would call back into the capture side
    // that is reporting.
    snapshot_.capture = capture;
    ++snapshot_.revision;
    emit snapshotChanged(snapshot_);
}

// Lets the capture side have camera control renewed. A refusal runs the continuation inside this
// call, so the caller must be ready for that; otherwise it is kept until the renewal ends.
void GoProSession::requestControlRenewal(RenewalContinuation continuation)
{
    if (operationActive_ || journalTaskRunning_ || releaseDeferred_ || snapshot_.shuttingDown
        || snapshot_.disconnecting || pendingRenewal_ || !journalActive_ || !controlJournal_
        || !isConnectionState(snapshot_, CameraConnectionState::Connected)) {
        continuation(error(CameraErrorCode::Busy, "usb_control_renewal_unavailable"));
        return;
    }
    // Keeps polls and other operations out during the renewal. A poll already sent may still be
    // outstanding, and runControlRenewal waits for it.
    operationActive_ = true;
    pollTimer_->stop();
    pendingRenewal_ = std::move(continuation);
    runControlRenewal(++renewalEpoch_, limits_.renewalWaitAttempts);
}

// Waits for an outstanding request to end and then starts the renewal. With 3 attempts left it
// looks now and up to three times more, renewalWaitStepMs apart, before giving up as Busy.
void GoProSession::runControlRenewal(quint64 epoch, int attemptsLeft)
{
    // A waiting timer may fire after its renewal was finished or replaced; the epoch tells them
    // apart.
    if (epoch != renewalEpoch_ || !pendingRenewal_)
        return;
    if (snapshot_.shuttingDown || !isConnectionState(snapshot_, CameraConnectionState::Connected)) {
        finishControlRenewal(CameraObservation{},
                             error(CameraErrorCode::TransportLost, "usb_control_renewal_context_changed"));
        return;
    }
    if (!requestInFlight_) {
        // Marked as changed before the renewal starts, because it may alter the camera even if it
        // fails.
        usbControlChanged_ = true;
        uiControlChanged_ = true;
        snapshot_.controlAcquired = false;
        snapshot_.restorePending = true;
        publishSnapshot();
        controlRenewal_->start(snapshot_.endpoint, snapshot_.identity.serialNumber,
                               [this, epoch](const CameraObservation& observation, const CameraError& e) {
                                   // A result that arrives after a cancel or a newer renewal is
                                   // ignored.
                                   if (renewalEpoch_ == epoch && pendingRenewal_)
                                       finishControlRenewal(observation, e);
                               });
        return;
    }
    if (attemptsLeft > 0) {
        QTimer::singleShot(limits_.renewalWaitStepMs, this,
                           [this, epoch, attemptsLeft] { runControlRenewal(epoch, attemptsLeft - 1); });
        return;
    }
    finishControlRenewal(CameraObservation{}, error(CameraErrorCode::Busy, "usb_control_renewal_poll_timeout"));
}

void GoProSession::finishControlRenewal(const CameraObservation& observation, const CameraError& e)
{
    // Taken out and cleared before it is called, so the continuation may request another renewal.
    // The explicit nullptr is needed because a moved-from std::function is not guaranteed to be
    // empty.
    RenewalContinuation continuation = std::move(pendingRenewal_);
    pendingRenewal_ = nullptr;
    // Voids timers and late results of the renewal that ends here.
    ++renewalEpoch_;
    operationActive_ = false;
    if (observation.valid)
        applyObservation(observation);
    snapshot_.controlAcquired = e.ok();
    snapshot_.restorePending = !e.ok() && (usbControlChanged_ || uiControlChanged_);
    snapshot_.connectionError = e;
    // Polling resumes only on success. After a failure the state becomes Failed, unless a recovery
    // is already under way.
    if (!e.ok()) {
        if (!isConnectionState(snapshot_, CameraConnectionState::Recovering))
            snapshot_.connectionState = static_cast<int>(CameraConnectionState::Failed);
        snapshot_.observationFresh = false;
    } else {
        keepAliveClock_.start();
        pollTimer_->start();
    }
    publishSnapshot();
    if (continuation) {
        // Control was renewed, but a close is waiting. The continuation gets an error so that it
        // does not start new work on the camera.
        if (e.ok() && snapshot_.shuttingDown)
            continuation(error(CameraErrorCode::Busy, "usb_control_renewal_shutdown_requested"));
        else
            continuation(e);
    }
    // operationActive_ held back a requested close until now.
    continueShutdown();
}

void GoProSession::cancelControlRenewal()
{
    controlRenewal_->cancel();
    // Tested after the cancel, which may already have reported a result and used up the
    // continuation.
    if (pendingRenewal_)
        finishControlRenewal(CameraObservation{}, error(CameraErrorCode::TransportLost, "usb_control_renewal_cancelled"));
}

} // namespace vexo::camera::gopro
