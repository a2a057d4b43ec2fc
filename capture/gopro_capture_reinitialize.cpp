// The capture coordinator's re-initialisation of the camera.

#include "gopro_capture_coordinator.h"

#include "camera/gopro/gopro_http_client.h"
#include "camera/gopro/gopro_parsing.h"
#include "capture/gopro_capture_coordinator_internal.h"

#include <QFile>
#include <QTimer>

namespace vexo::camera::gopro {

using namespace capture_phase;
using namespace coordinator_internal;

// The context of one re-initialisation, captured by every step of its chain.
struct GoProCaptureCoordinator::ReinitializeContext {
    // Names the run this chain belongs to; a step whose id is no longer the current operation
    // stops without doing anything.
    QUuid operation;
    // The camera's serial number at the start. The chain fails if a different camera is found
    // later, so one camera's reset is never applied to another.
    QString serial;
    // The phase reinitializeFail goes back to.
    QString returnPhase;
    // Counts idle answers in a row; a busy answer sets it back to 0.
    int idleCount = 0;
};

// Steps test this on entry because their answers arrive later, when the coordinator may be closing
// or another operation may have taken over.
bool GoProCaptureCoordinator::reinitializeCurrent(const std::shared_ptr<ReinitializeContext>& context) const
{
    return !m_closing && m_currentOperation == context->operation;
}

// Takes over from a running operation instead of waiting for it, then runs check, preview stop,
// stable idle, control renewal and reset in turn. The coordinator's session data are kept until
// the last step, so a failure on the way loses none of them.
void GoProCaptureCoordinator::reinitializeCamera(const QUuid& operation)
{
    publishSnapshot();
    if (!m_capture.canReinitializeCamera) {
        emit operationFinished(CameraOperationResult{
            operation, kStatusRejected,
            codeError(CameraErrorCode::Busy, QStringLiteral("camera_reinitialize_unavailable"))});
        return;
    }
    const QUuid previous = m_currentOperation;
    auto context = std::make_shared<ReinitializeContext>();
    context->operation = operation;
    // With no operation running, a failure can go back to the present phase. An operation that was
    // cut short leaves its phase untrue, so unknown is used instead.
    context->returnPhase = previous.isNull() ? m_capture.phase : kUnknown;
    ++m_requestEpoch;
    m_currentOperation = operation;
    context->serial = m_sessionSnapshot.identity.serialNumber;
    setPhase(kReinitializing);
    publishSnapshot();
    emit operationAccepted(operation);
    // The old operation is reported directly, not through finishOperation, because
    // m_currentOperation already holds the new one.
    if (!previous.isNull())
        emit operationFinished(CameraOperationResult{previous, kStatusCancelled, {}});
    // One timer covers the whole chain. If the chain has ended by then, the test fails and the
    // timer does nothing.
    QTimer::singleShot(m_limits.reinitializeLimitMs, this, [this, context] {
        if (reinitializeCurrent(context))
            reinitializeTimedOut(context);
    });
    sendRequest(kindOf(GoProRequestKind::CameraState),
                [this, context](const QJsonObject& answer, const CameraError& error) {
                    reinitializeCheck(context, answer, error);
                });
}

void GoProCaptureCoordinator::reinitializeCheck(std::shared_ptr<ReinitializeContext> context,
                                                const QJsonObject& answer, const CameraError& error)
{
    if (!reinitializeCurrent(context))
        return;
    if (error.code != 0) {
        reinitializeFail(context, error);
        return;
    }
    const CameraObservation observation = parseCameraObservation(answer);
    // A busy camera is accepted only while the preview stream is active, because that stream is
    // stopped next. waitForStableIdle later demands that the busy state has gone.
    const bool idleEnough = cameraFreeForPreview() && m_sessionSnapshot.identity.serialNumber == context->serial
                            && observation.valid && !observation.encoding
                            && (!observation.busy || m_previewStreamActive) && observation.usbControlled == 1
                            && observation.uiController == 2;
    if (!idleEnough) {
        reinitializeFail(context, codeError(CameraErrorCode::RecordingActive,
                                            QStringLiteral("camera_reinitialize_requires_idle")));
        return;
    }
    if (m_previewStreamActive) {
        stopPreviewStream([this, context](const CameraError& error) {
            if (error.code != 0) {
                reinitializeFail(context, error);
                return;
            }
            reinitializeReceiverStep(context);
        });
        return;
    }
    reinitializeReceiverStep(context);
}

void GoProCaptureCoordinator::reinitializeReceiverStep(std::shared_ptr<ReinitializeContext> context)
{
    if (!reinitializeCurrent(context))
        return;
    m_capture.previewState = kPreviewOff;
    if (m_receiverActive) {
        // The flag and the continuation are set before the signal is emitted, because a directly
        // connected receiver may answer while the emit is still running.
        m_awaitingReceiverStop = true;
        m_afterReceiverStop = [this, context] { waitForStableIdle(context); };
        emit stopReceiver(m_capture.previewGeneration);
        publishSnapshot();
        return;
    }
    waitForStableIdle(context);
}

// Asks for the state again and again until two answers in a row are not busy. The sequence idle,
// busy, idle, idle counts 1, 0, 1, 2 and goes on after the fourth answer. There is no limit of its
// own here; the timer set in reinitializeCamera ends an endless wait.
void GoProCaptureCoordinator::waitForStableIdle(std::shared_ptr<ReinitializeContext> context)
{
    if (!reinitializeCurrent(context))
        return;
    sendRequest(kindOf(GoProRequestKind::CameraState), [this, context](const QJsonObject& answer,
                                                                        const CameraError& error) {
        if (!reinitializeCurrent(context))
            return;
        if (error.code != 0) {
            reinitializeFail(context, error);
            return;
        }
        const CameraObservation observation = parseCameraObservation(answer);
        if (!cameraUsable() || m_sessionSnapshot.identity.serialNumber != context->serial || !observation.valid
            || observation.encoding) {
            reinitializeFail(context, codeError(CameraErrorCode::RecordingActive,
                                                QStringLiteral("camera_reinitialize_requires_idle")));
            return;
        }
        // Lost control is reported with its own error code, apart from a recording or changed
        // camera, because the camera itself may well be idle.
        if (observation.usbControlled != 1 || observation.uiController != 2) {
            reinitializeFail(context, codeError(CameraErrorCode::ControlNotConfirmed,
                                                QStringLiteral("camera_control_changed_during_reinitialize")));
            return;
        }
        if (observation.busy) {
            context->idleCount = 0;
        } else if (++context->idleCount >= 2) {
            reinitializeRenewal(context);
            return;
        }
        later(m_limits.reinitializePollMs, [this, context] { waitForStableIdle(context); });
    });
}

// Control is renewed only after the camera has been stably idle, and before any session data are
// dropped.
void GoProCaptureCoordinator::reinitializeRenewal(std::shared_ptr<ReinitializeContext> context)
{
    renewControl([this, context] { reinitializeReset(context); },
                 [this, context](const CameraError& error) {
                     if (reinitializeCurrent(context))
                         reinitializeFail(context, error);
                 });
}

void GoProCaptureCoordinator::reinitializeReset(std::shared_ptr<ReinitializeContext> context)
{
    if (!reinitializeCurrent(context))
        return;
    if (!cameraUsable() || m_sessionSnapshot.identity.serialNumber != context->serial) {
        reinitializeFail(context, codeError(CameraErrorCode::TransportLost,
                                            QStringLiteral("camera_reinitialize_context_changed")));
        return;
    }
    // The old journal is put aside before any field is cleared. If that fails, the recorded states
    // and the journal path remain, and a restoration still has what it needs.
    if (!archiveCaptureJournalFile(m_journalPath, QStringLiteral("abandoned"))) {
        reinitializeFail(context, codeError(CameraErrorCode::JournalFailed,
                                            QStringLiteral("camera_reinitialize_archive_failed")));
        return;
    }
    CameraCaptureSnapshot fresh;
    // Only the wish for a preview and the generation survive the reset. The generation goes up by
    // one, from 4 to 5 for example, so the next preview cannot be confused with the one before.
    fresh.previewWanted = m_capture.previewWanted;
    fresh.previewGeneration = m_capture.previewGeneration + 1;
    // Replacing the whole snapshot also ends the reinitializing phase and removes old errors, file
    // names and counters.
    m_capture = fresh;
    m_originalState = {};
    m_standardState = {};
    m_highestState = {};
    m_readySettings = {};
    m_lastOwnedState = {};
    m_baselineMedia.clear();
    m_recordedMedia.clear();
    m_journalPath.clear();
    m_journalSerial = context->serial;
    m_archivedSerial = context->serial;
    m_settingsDirty = false;
    m_startSent = false;
    m_restoreRunning = false;
    m_restoreDeferred = false;
    m_restoreRequestedByUser = false;
    m_releasePending = false;
    m_newMediaSignature.clear();
    m_recordingObserved = false;
    m_idleObservationCount = 0;
    m_lastCountedObservationMs = -1;
    m_mediaClock.invalidate();
    m_startClock.invalidate();
    publishSnapshot();
    finishOperation(kStatusOk, {});
}

// Only phase and error change here; the recorded states, media and journal path stay as they were.
// The test on entry keeps a late second failure from being reported for a run that is no longer
// current.
void GoProCaptureCoordinator::reinitializeFail(std::shared_ptr<ReinitializeContext> context, const CameraError& error)
{
    if (!reinitializeCurrent(context))
        return;
    setPhase(context->returnPhase);
    m_capture.error = QStringLiteral("camera_reinitialize_failed");
    m_capture.failure = error;
    publishSnapshot();
    finishOperation(kStatusFailed, error);
}

void GoProCaptureCoordinator::reinitializeTimedOut(std::shared_ptr<ReinitializeContext> context)
{
    // The remains of the chain are removed before the failure is reported: renewal, open requests
    // and both stored callbacks. Otherwise a late preview or receiver stop could carry on a chain
    // that has already failed.
    ++m_requestEpoch;
    m_renewalActive = false;
    emit cancelControlRenewal();
    m_httpClient->abortAll();
    m_commandInFlight = false;
    m_previewStopCallback = {};
    m_afterReceiverStop = {};
    reinitializeFail(context, codeError(CameraErrorCode::TransportLost, QStringLiteral("camera_reinitialize_timeout")));
}

} // namespace vexo::camera::gopro
