// The capture coordinator's state, its published snapshot, the operations' beginning and end,
// guarded camera requests, the tick and the session's snapshots. The other concerns live in
// gopro_capture_*.cpp beside this file.

#include "gopro_capture_coordinator.h"

#include "camera/gopro/gopro_http_client.h"
#include "camera/gopro/gopro_parsing.h"
#include "camera/gopro/gopro_request.h"
#include "capture/gopro_capture_coordinator_internal.h"
#include "capture/recording_download.h"

#include <QTimer>

#include <utility>

namespace vexo::camera::gopro {

using namespace capture_phase;
using namespace coordinator_internal;

// Members are initialised in the order of their declaration, so m_enumerator has to be declared
// ahead of the client and the download that receive it.
GoProCaptureCoordinator::GoProCaptureCoordinator(
    std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator, QObject* parent,
    const CaptureTimeLimits& limits)
    : QObject(parent),
      m_limits(limits),
      m_enumerator(std::move(enumerator)),
      m_httpClient(new GoProHttpClient(m_enumerator, this, limits.requestTimeoutMs)),
      m_recordingDownload(new transfer::RecordingDownload(m_enumerator, this)),
      m_tickTimer(new QTimer(this))
{
    connect(m_recordingDownload, &transfer::RecordingDownload::progress, this,
            &GoProCaptureCoordinator::onDownloadProgress);
    connect(m_recordingDownload, &transfer::RecordingDownload::combining, this,
            &GoProCaptureCoordinator::onDownloadCombining);
    connect(m_recordingDownload, &transfer::RecordingDownload::finished, this,
            &GoProCaptureCoordinator::onDownloadFinished);
    m_tickTimer->setInterval(m_limits.tickMs);
    m_tickTimer->setSingleShot(false);
    connect(m_tickTimer, &QTimer::timeout, this, &GoProCaptureCoordinator::tick);
    // The timer runs from here until shutdown(), and tick() decides each time whether there is
    // work.
    m_tickTimer->start();
}

GoProCaptureCoordinator::~GoProCaptureCoordinator()
{
    // The stored callbacks are dropped without being called. The child objects are deleted later,
    // by QObject's destructor, when this class's members no longer exist.
    m_controlRenewalHandler = {};
    m_afterReceiverStop = {};
    m_previewStopCallback = {};
    m_releaseCallback = {};
}

// ---------------------------------------------------------------------------------------------
// Predicates and the published snapshot

bool GoProCaptureCoordinator::cameraUsable() const
{
    // An encoding camera is not usable, so whatever depends on this, cameraIdle() included, is
    // false during a recording.
    const CameraObservation& observation = m_sessionSnapshot.observation;
    if (m_closing || m_sessionSnapshot.connectionState != int(CameraConnectionState::Connected)
        || !m_sessionSnapshot.observationFresh || !observation.valid)
        return false;
    // Taken as unsigned: an observation stamped in the future is as unusable as an old one.
    const quint64 age = quint64(monotonicNowMs() - observation.receivedMonotonicMs);
    // With the default limit an age of exactly 3000 ms still passes. A stamp 1000 ms ahead gives
    // -1000, which as unsigned is about 1.8e19 and fails.
    if (observation.receivedMonotonicMs < 0 || age > quint64(m_limits.observationMaxAgeMs))
        return false;
    return !observation.encoding && m_sessionSnapshot.controlAcquired;
}

bool GoProCaptureCoordinator::cameraIdle() const
{
    return cameraUsable() && !m_sessionSnapshot.observation.busy && !m_sessionSnapshot.shuttingDown
           && !m_sessionSnapshot.disconnecting;
}

bool GoProCaptureCoordinator::cameraFreeForPreview() const
{
    // Busy is tolerated while the preview stream is active; cameraIdle() makes no such exception.
    return cameraUsable() && (!m_sessionSnapshot.observation.busy || m_previewStreamActive);
}

bool GoProCaptureCoordinator::isBusyPhase() const
{
    // kUnknown counts as busy, so tick() goes on following a recording whose state was lost.
    // Downloading, combining and waiting for a save do not count; publishSnapshot adds them to the
    // blocking flags itself.
    const QString& phase = m_capture.phase;
    return phase == kPreparing || phase == kStarting || phase == kRecording || phase == kUnknown
           || phase == kFinalizing || phase == kRestoring || phase == kReinitializing;
}

bool GoProCaptureCoordinator::shutterOutcomeUnresolved() const
{
    // The start was sent, its answer left the outcome open, no recording was observed and the
    // camera is idle now. publishSnapshot uses this to offer reinitialisation even while an
    // operation is still open.
    return m_startSent && !m_recordingObserved && m_recordedMedia.isEmpty() && cameraIdle()
           && m_capture.startFailure.code != 0 && m_capture.startFailure.outcomeUnknown
           && (m_capture.phase == kUnknown || m_capture.phase == kFinalizing);
}

bool GoProCaptureCoordinator::sameCamera() const
{
    return m_sessionSnapshot.identity.serialNumber == m_journalSerial;
}

bool GoProCaptureCoordinator::quiet() const
{
    return !m_commandInFlight && !m_awaitingReceiverStop && !previewStopInProgress();
}

// Derives the offers and blocking flags from the current members, so it has to run after a change
// to any of them; until then the receivers of changed() hold the old offers.
void GoProCaptureCoordinator::publishSnapshot()
{
    const QString& phase = m_capture.phase;
    const bool free = !m_renewalActive && cameraUsable()
                      && (!m_sessionSnapshot.observation.busy || m_previewStreamActive)
                      && !m_sessionSnapshot.shuttingDown && !m_sessionSnapshot.disconnecting;
    // A failed capture can be followed by a new start if it left nothing behind: no changed
    // settings and no shutter start that was sent.
    const bool phaseAllowsStart = phase == kIdle || phase == kPreview || phase == kCompleted
                                  || (phase == kFailed && !m_settingsDirty && !m_startSent);
    const bool isQuiet = quiet();
    const bool settled = cameraIdle() && (phase == kFailed || phase == kUnknown);
    const bool unresolved = shutterOutcomeUnresolved();
    const bool same = sameCamera();
    // Once the shutter start was sent, only a recording whose camera is seen idle again after a
    // failure is over: nothing follows it any more, so the settings it changed can be restored.
    const bool restorablePhase =
        m_startSent ? settled : (phase == kFailed || phase == kAwaitingSave || phase == kCompleted);

    m_startAcceptable = free && phaseAllowsStart && !m_settingsDirty && isQuiet && !m_sessionSnapshot.restorePending;
    // A starting preview sends its stream start once the receiver is ready, without a publication
    // of its own, and a recording start is refused while that request is on its way. So a start
    // is offered only once the preview is live or has failed. One that was asked for before the
    // offer was withdrawn is still taken while no request is on its way: it reached this thread
    // before the receiver's ready report, which comes after the withdrawal reached the interface.
    m_capture.canStartRecording = m_startAcceptable && m_capture.previewState != kPreviewStarting;
    m_capture.canSaveRecording = phase == kAwaitingSave && !m_recordedMedia.isEmpty() && cameraIdle() && same;
    m_capture.canCancelRecordingDownload = phase == kDownloading || phase == kCombining;
    m_capture.settingsRestorePending = m_settingsDirty;
    // This offer and the preview retry below need an empty m_currentOperation, which is why
    // finishOperation clears it before publishing.
    m_capture.canRestoreCameraSettings = restorablePhase && m_settingsDirty && isQuiet && m_currentOperation.isNull()
                                         && !m_originalState.isEmpty() && cameraIdle() && same;
    m_capture.canRetryLivePreview = !m_settingsDirty && !m_startSent && isQuiet && m_currentOperation.isNull()
                                    && free && m_capture.previewWanted && !m_capture.previewError.isEmpty()
                                    && (phase == kIdle || phase == kPreview || phase == kFailed
                                        || phase == kCompleted);
    m_capture.canReinitializeCamera =
        free && !m_sessionSnapshot.restorePending && (!m_startSent || settled || unresolved) && isQuiet
        && !m_restoreRunning && (m_currentOperation.isNull() || unresolved)
        && (phaseAllowsStart || phase == kFailed || phase == kAwaitingSave || phase == kCompleted || settled
            || unresolved)
        && !m_capture.canCancelRecordingDownload;
    // Relies on the download flag computed above, so the order of these assignments matters.
    m_capture.blocksDisconnect = isBusyPhase() || m_settingsDirty || m_capture.canCancelRecordingDownload;
    m_capture.canLeavePreview = cameraUsable() && (!m_sessionSnapshot.observation.busy || m_previewStreamActive);
    // A recording waiting to be saved blocks the program's shutdown but does not by itself block a
    // disconnect.
    m_capture.blocksShutdown = m_capture.blocksDisconnect || phase == kAwaitingSave;
    emit changed(m_capture);
}

// Returns false after reporting a refused operation as finished; the caller must then stop, and an
// operation already running is left untouched. On success m_currentOperation is overwritten, so
// allowed has to rule out one that is still open.
bool GoProCaptureCoordinator::beginOperation(const QUuid& operation, bool allowed, const QString& refusal)
{
    if (!allowed) {
        emit operationFinished(
            CameraOperationResult{operation, kStatusRejected, codeError(CameraErrorCode::Busy, refusal)});
        return false;
    }
    emit operationAccepted(operation);
    m_currentOperation = operation;
    return true;
}

void GoProCaptureCoordinator::finishOperation(int status, const CameraError& error)
{
    // With no operation open this does nothing, so code that also runs without a user's request
    // may call it.
    if (m_currentOperation.isNull())
        return;
    // The id is copied and cleared before the signals go out. A receiver that starts the next
    // operation from operationFinished then finds updated offers, and its new id is not erased
    // afterwards.
    const QUuid operation = m_currentOperation;
    m_currentOperation = QUuid();
    publishSnapshot();
    emit operationFinished(CameraOperationResult{operation, status, error});
}

// Takes one of three ways. A failure during a restoration is recorded beside the capture's own
// failure, a failure after the shutter start leaves the settings alone, and a failure before it
// first restores any settings that were changed.
void GoProCaptureCoordinator::failCapture(const QString& detail, const CameraError& error)
{
    CameraError failure = error;
    // Callers pass an empty error for conditions they detected themselves. Code 0 means no failure
    // elsewhere, so it is replaced by one that carries the detail.
    if (failure.code == 0)
        failure = codeError(CameraErrorCode::InvalidResponse, detail);

    if (m_capture.phase == kRestoring || m_restoreRunning) {
        m_capture.restoreError = detail;
        m_capture.restoreFailure = failure;
        if (m_capture.error.isEmpty())
            m_capture.error = QStringLiteral("settings_restore_failed");
        // Clearing the deferral keeps tick() from trying again at once. m_settingsDirty is not
        // touched here, so the user can still be offered the restoration, and a new connection can
        // defer it again.
        m_restoreRunning = false;
        m_restoreDeferred = false;
        // Known media show that the recording is over. Without this the start flag would keep
        // kAwaitingSave and kCompleted from counting as restorable phases.
        if (m_startSent && !m_recordedMedia.isEmpty())
            m_startSent = false;
        // A failed restoration does not cost the recording: a saved file leads to kCompleted,
        // unsaved media to kAwaitingSave, and kFailed remains for neither.
        if (!m_capture.savedFilePath.isEmpty())
            setPhase(kCompleted);
        else if (!m_recordedMedia.isEmpty())
            setPhase(kAwaitingSave);
        else
            setPhase(kFailed);
        if (!m_recordedMedia.isEmpty())
            m_capture.recordedFileName = m_recordedMedia.first().name;
        writeCaptureJournal();
        publishSnapshot();
        // A restoration the user asked for reports its own failure. One that followed a failed
        // capture reports the capture's failure, which is what the open operation was about.
        const CameraError reported =
            (m_restoreRequestedByUser || m_capture.failure.code == 0) ? failure : m_capture.failure;
        finishOperation(kStatusFailed, reported);
        m_restoreRequestedByUser = false;
        if (!m_recordedMedia.isEmpty())
            emit recordingReadyToSave();
        return;
    }

    m_capture.error = detail;
    m_capture.failure = failure;
    if (m_startSent) {
        // The camera may still be recording, so nothing is restored here. If it is seen not
        // encoding, kFailed ends the following; otherwise kUnknown, a busy phase, lets tick() go
        // on.
        const bool confirmedIdle = m_sessionSnapshot.observationFresh
                                   && m_sessionSnapshot.connectionState == int(CameraConnectionState::Connected)
                                   && !m_sessionSnapshot.observation.encoding;
        setPhase(confirmedIdle ? kFailed : kUnknown);
    } else if (m_settingsDirty) {
        // Set before the restoration begins, so that tick() holds back and a failure on the way
        // enters the branch above instead of starting another restoration. The operation stays
        // open across the return.
        m_restoreRunning = true;
        setPhase(kRestoring);
        writeCaptureJournal();
        publishSnapshot();
        restoreCapturedSettings([this] { completeSettingsRestore(); });
        return;
    } else {
        setPhase(kFailed);
    }
    if (!m_startSent && !m_settingsDirty && m_recordedMedia.isEmpty()) {
        // Nothing on the camera was changed: the journal has nothing to tell.
        if (!m_journalPath.isEmpty())
            removeCaptureJournal(m_journalPath);
        m_journalPath.clear();
    }
    writeCaptureJournal();
    publishSnapshot();
    finishOperation(kStatusFailed, failure);
    if (m_releaseCallback) {
        // Moved out and reset before the call, so the callback may store a new one. The explicit
        // reset is needed because a moved-from std::function has an unspecified value.
        ErrorCallback callback = std::move(m_releaseCallback);
        m_releaseCallback = {};
        callback(failure);
    }
}

// ---------------------------------------------------------------------------------------------
// Requests, guarded reads and control renewal

void GoProCaptureCoordinator::sendRequest(int kind, ResponseCallback callback, int a, int b)
{
    // A single flag stands for the request on its way, so callers send the next one after this one
    // has been answered.
    m_commandInFlight = true;
    const quint64 epoch = m_requestEpoch;
    m_httpClient->send(
        m_sessionSnapshot.endpoint, kind,
        [this, epoch, kind, a, b, callback = std::move(callback)](const QJsonObject& answer,
                                                                  const CameraError& error) {
            // An answer from an earlier epoch is dropped without touching m_commandInFlight, which
            // may by now belong to a newer request. onSessionSnapshot clears the flag itself when
            // it raises the epoch.
            if (m_closing || epoch != m_requestEpoch)
                return;
            CameraError named = error;
            if (named.code != 0) {
                // A failed setting 2 with option 9 reads "setting=2 option=9: " followed by the
                // original detail; a and b appear just for the kinds that use them.
                QString prefix = QStringLiteral("command=%1").arg(kind);
                if (kind == kindOf(GoProRequestKind::SetSetting))
                    prefix = QStringLiteral("setting=%1 option=%2").arg(a).arg(b);
                else if (kind == kindOf(GoProRequestKind::PresetsLoad))
                    prefix = QStringLiteral("preset=%1").arg(a);
                named.detail = prefix + QStringLiteral(": ") + named.detail;
            }
            // Cleared before the callback, which may send the next request and set the flag again.
            m_commandInFlight = false;
            callback(answer, named);
        },
        a, b);
}

// Runs fn after ms unless the epoch has changed or shutdown has begun. A dropped continuation is
// not reported, so whoever raises the epoch must answer those waiting for it.
void GoProCaptureCoordinator::later(int ms, Continuation fn)
{
    const quint64 epoch = m_requestEpoch;
    QTimer::singleShot(ms, this, [this, epoch, fn = std::move(fn)] {
        if (m_closing || epoch != m_requestEpoch)
            return;
        fn();
    });
}

// The continuation runs only with the answer of an idle camera under control. Everything else ends
// in failCapture, so callers need no error path of their own.
void GoProCaptureCoordinator::readCameraState(StateContinuation continuation, int busyRetries)
{
    sendRequest(kindOf(GoProRequestKind::CameraState),
                [this, continuation = std::move(continuation), busyRetries](const QJsonObject& answer,
                                                                            const CameraError& error) {
                    if (error.code != 0) {
                        failCapture(QStringLiteral("camera_state_unavailable"), error);
                        return;
                    }
                    // Once an original state is held, it belongs to the camera in the journal.
                    // Going on with another one would mix the settings of two cameras.
                    if (!m_originalState.isEmpty() && !sameCamera()) {
                        failCapture(QStringLiteral("capture_identity_changed"), {});
                        return;
                    }
                    const CameraObservation observation = parseCameraObservation(answer);
                    // Encoding or lost control fails at once, while busy is treated as passing and
                    // read again below.
                    if (!observation.valid || observation.encoding || observation.usbControlled != 1
                        || observation.uiController != 2) {
                        failCapture(QStringLiteral("camera_control_or_idle_changed"), {});
                        return;
                    }
                    if (observation.busy) {
                        // With 20 retries of 500 ms the camera is read up to 21 times, over about
                        // 10 seconds plus the time of the answers.
                        if (busyRetries > 0) {
                            later(m_limits.busyRetryMs, [this, continuation, busyRetries] {
                                readCameraState(continuation, busyRetries - 1);
                            });
                        } else {
                            failCapture(QStringLiteral("camera_remained_busy"), {});
                        }
                        return;
                    }
                    continuation(answer);
                });
}

void GoProCaptureCoordinator::renewControl(Continuation onRenewed, ErrorCallback onFailed)
{
    // The refusal calls onFailed before this method returns, so the caller must be ready for it at
    // that point.
    if (!m_controlRenewalHandler || m_renewalActive) {
        onFailed(codeError(CameraErrorCode::Busy, QStringLiteral("usb_control_renewal_unavailable")));
        return;
    }
    // Published at once, because an active renewal withdraws the offers to start, retry the
    // preview and reinitialise.
    m_renewalActive = true;
    publishSnapshot();
    const quint64 epoch = m_requestEpoch;
    m_controlRenewalHandler([this, epoch, onRenewed = std::move(onRenewed),
                             onFailed = std::move(onFailed)](const CameraError& error) {
        if (m_closing || epoch != m_requestEpoch)
            return;
        // Cleared before the callbacks, so that what they start sees the renewal as over. The
        // publication after them shows the state they leave behind.
        m_renewalActive = false;
        if (error.code != 0)
            onFailed(error);
        else
            onRenewed();
        publishSnapshot();
    });
}

void GoProCaptureCoordinator::setControlRenewalHandler(ControlRenewalHandler handler)
{
    m_controlRenewalHandler = std::move(handler);
}

// ---------------------------------------------------------------------------------------------
// Tick, session snapshots and shutdown

void GoProCaptureCoordinator::tick()
{
    // Each tick takes at most one of the steps below, and none while a request, a stop, a release,
    // a restoration or a renewal is under way.
    if (m_closing || m_commandInFlight || m_awaitingReceiverStop || previewStopInProgress() || m_releasePending
        || m_restoreRunning || m_renewalActive || m_capture.phase == kReinitializing)
        return;
    // An unwanted preview is stopped before anything else is tried. If the camera is not free for
    // it, the tick still ends here and the next one tries again.
    if (!m_capture.previewWanted && (m_receiverActive || m_previewStreamActive) && !isBusyPhase()) {
        if (cameraFreeForPreview())
            stopUnwantedPreview();
        return;
    }
    if (m_restoreDeferred && cameraIdle() && !m_startSent) {
        // Cleared as the restoration starts, so one deferral leads to one attempt.
        m_restoreDeferred = false;
        setPhase(kRestoring);
        publishSnapshot();
        m_restoreRunning = true;
        restoreCapturedSettings([this] { completeSettingsRestore(); });
        return;
    }
    // m_startSent can still be set during a restoration, so kRestoring is excluded although it is
    // a busy phase.
    if (m_startSent && isBusyPhase() && m_capture.phase != kRestoring) {
        followRecording();
        return;
    }
    startPreviewIfWanted();
}

void GoProCaptureCoordinator::onSessionSnapshot(const CameraSnapshot& snapshot)
{
    // Kept before the snapshot is replaced, since the steps below react to the change of
    // connection and not just to its present value.
    const int previousState = m_sessionSnapshot.connectionState;
    m_sessionSnapshot = snapshot;
    if (m_closing)
        return;
    const int connected = int(CameraConnectionState::Connected);
    if (snapshot.connectionState == connected && previousState != connected) {
        m_capture.previewError.clear();
        // A release that failed earlier no longer holds the tick back on a new connection.
        m_releasePending = false;
        // Left to tick(), because the camera need not be idle yet when the connection appears.
        if (m_settingsDirty && !m_startSent && !m_originalState.isEmpty())
            m_restoreDeferred = true;
    }
    if (cameraIdle() && m_capture.phase == kIdle)
        archivePreviousRunJournals();
    if (snapshot.connectionState != connected) {
        if (snapshot.connectionState == int(CameraConnectionState::Disconnected))
            m_releasePending = false;
        // The new epoch drops the answers and timers of a running stream stop; whoever waits
        // for that stop is answered here instead, so no operation stays open.
        ErrorCallback droppedStreamStop;
        // Without a receiver or a live preview the epoch stays as it is, so a request on its way
        // is still answered through its callback.
        if (m_receiverActive || m_capture.previewState == kPreviewLive) {
            ++m_requestEpoch;
            m_commandInFlight = false;
            droppedStreamStop = std::exchange(m_previewStopCallback, {});
            m_httpClient->abortAll();
            m_capture.previewState = kPreviewStale;
            // Waits for a report only if a receiver is running. With none to report, the flag
            // would hold back tick() and quiet().
            m_awaitingReceiverStop = m_receiverActive;
            emit stopReceiver(m_capture.previewGeneration);
        }
        // The restoration after a recording keeps its phase: the tick does not follow the
        // recording while restoring, and a brief loss must not make the recording unsaveable.
        if (m_startSent && isBusyPhase() && m_capture.phase != kRestoring) {
            // tick() resumes following from kUnknown, but the elapsed time is no longer known
            // after the gap.
            setPhase(kUnknown);
            m_capture.elapsedKnown = false;
        } else if (previousState == connected && m_capture.phase == kPreview) {
            setPhase(kIdle);
        }
        // Called after the phase has been settled, so the waiting code sees the state that follows
        // the loss.
        if (droppedStreamStop)
            droppedStreamStop(codeError(CameraErrorCode::TransportLost, QStringLiteral("preview_stop_link_lost")));
    }
    publishSnapshot();
}

void GoProCaptureCoordinator::shutdown()
{
    // Epoch and closing flag change before the requests are aborted, so answers caused by the
    // abort are dropped instead of reaching failCapture.
    ++m_requestEpoch;
    m_closing = true;
    m_renewalActive = false;
    emit cancelControlRenewal();
    m_tickTimer->stop();
    m_httpClient->abortAll();
    cancelDownload();
    emit stopReceiver(m_capture.previewGeneration);
}

} // namespace vexo::camera::gopro
