// The capture coordinator's live preview: the receiver, the camera's stream and its confirmed
// stop.

#include "gopro_capture_coordinator.h"

#include "camera/gopro/gopro_parsing.h"
#include "capture/gopro_capture_coordinator_internal.h"

#include <QTimer>

#include <utility>

namespace vexo::camera::gopro {

using namespace capture_phase;
using namespace coordinator_internal;

// Runs the live preview as two halves, a local receiver and the camera's stream, each with its own
// active flag. The receiver is prepared first under a new generation number; once it reports ready
// the stream is started, and liveness reports then switch the state between live and stale.
// Stopping goes the other way: the stream is stopped and confirmed from the camera's state, then
// the receiver, and only then does the caller's continuation run. Receiver reports carrying
// another generation are dropped.
void GoProCaptureCoordinator::startPreviewIfWanted()
{
    const QString& phase = m_capture.phase;
    if (!m_capture.previewWanted || !m_capture.previewError.isEmpty() || !cameraIdle() || m_settingsDirty
        || m_receiverActive || !(phase == kIdle || phase == kCompleted || phase == kFailed))
        return;
    // After a failed capture the phase stays as it is, so the preview does not hide the recorded
    // error.
    if (m_capture.error.isEmpty())
        setPhase(kPreview);
    m_capture.previewState = kPreviewStarting;
    m_capture.previewError.clear();
    // Raised before the receiver is asked, so late reports can be told apart: once it goes from 4
    // to 5, a stop reported for 4 is ignored.
    ++m_capture.previewGeneration;
    // Set before the receiver answers, so a second call returns early and a stop during
    // preparation still waits for the receiver.
    m_receiverActive = true;
    publishSnapshot();
    emit prepareReceiver(m_sessionSnapshot.endpoint, m_capture.previewGeneration);
}

void GoProCaptureCoordinator::stopUnwantedPreview()
{
    stopPreview([this] {
        if (m_capture.phase == kPreview)
            setPhase(kIdle);
        m_capture.previewState = kPreviewOff;
        publishSnapshot();
    });
}

void GoProCaptureCoordinator::setPreviewWanted(bool wanted)
{
    if (wanted == m_capture.previewWanted)
        return;
    m_capture.previewWanted = wanted;
    if (m_closing)
        return;
    if (!wanted) {
        // If a command, a stop or a busy phase is in the way, only the wish is recorded here and
        // no stop is begun.
        if (!m_commandInFlight && !previewStopInProgress() && cameraFreeForPreview()
            && (m_receiverActive || m_previewStreamActive) && !isBusyPhase())
            stopUnwantedPreview();
        // A remaining error blocks startPreviewIfWanted, so switching the preview off and on again
        // permits a new attempt.
        m_capture.previewError.clear();
    }
    publishSnapshot();
}

void GoProCaptureCoordinator::onPreviewReady(quint64 generation, bool success, const QString& error)
{
    if (generation != m_capture.previewGeneration || m_closing || m_awaitingReceiverStop)
        return;
    if (success && cameraIdle() && m_capture.previewWanted) {
        auto startStream = [this] {
            // Set before the request is answered and kept if it fails: the camera may be streaming
            // even so, and the next stop then sends StreamStop.
            m_previewStreamActive = true;
            sendRequest(kindOf(GoProRequestKind::StreamStart), [this](const QJsonObject&, const CameraError& error) {
                if (error.code == 0)
                    return;
                m_capture.previewState = kPreviewFailed;
                m_capture.previewError = QStringLiteral("preview_start_failed");
                emit stopReceiver(m_capture.previewGeneration);
                publishSnapshot();
            });
        };
        // A stream still marked active must be confirmed stopped before a new one is started;
        // otherwise the preview fails and the receiver is stopped.
        if (m_previewStreamActive) {
            stopPreviewStream([this, startStream](const CameraError& error) {
                if (error.code != 0) {
                    m_capture.previewError = QStringLiteral("preview_stop_unconfirmed");
                    m_capture.previewState = kPreviewFailed;
                    emit stopReceiver(m_capture.previewGeneration);
                    publishSnapshot();
                    return;
                }
                startStream();
            });
        } else {
            startStream();
        }
        return;
    }
    // Also reached when the receiver is ready but the camera is no longer idle or the preview no
    // longer wanted; the error is then usually empty and gets the default text.
    m_capture.previewState = kPreviewFailed;
    m_capture.previewError = error.isEmpty() ? QStringLiteral("preview_not_ready") : error;
    emit stopReceiver(generation);
    publishSnapshot();
}

void GoProCaptureCoordinator::onPreviewLiveness(quint64 generation, bool live, const QString& error)
{
    // Reports arriving during a stop are dropped, or they would overwrite the suspended state with
    // live or stale.
    if (generation != m_capture.previewGeneration || m_awaitingReceiverStop || previewStopInProgress()
        || !m_receiverActive)
        return;
    if (live) {
        m_capture.previewState = kPreviewLive;
        m_capture.previewError.clear();
    } else {
        m_capture.previewState = kPreviewStale;
        m_capture.previewError = error;
    }
    publishSnapshot();
}

void GoProCaptureCoordinator::onPreviewStopped(quint64 generation)
{
    if (generation != m_capture.previewGeneration)
        return;
    m_receiverActive = false;
    m_awaitingReceiverStop = false;
    if (m_capture.phase == kPreview)
        setPhase(kIdle);
    if (m_afterReceiverStop) {
        // Moved out and cleared before the call, because the continuation may begin another stop
        // that fills the member again.
        Continuation continuation = std::move(m_afterReceiverStop);
        m_afterReceiverStop = {};
        continuation();
    }
    publishSnapshot();
}

// Runs the continuation at once if neither half is active. If the camera is unusable or the stream
// stop stays unconfirmed, the capture fails and the continuation is not run.
void GoProCaptureCoordinator::stopPreview(Continuation continuation)
{
    m_capture.previewState = kPreviewSuspended;
    auto stopReceiverStep = [this](Continuation next) {
        if (m_receiverActive) {
            // Flag and continuation are stored before the signal, since a directly connected
            // receiver could report the stop from inside the emit.
            m_awaitingReceiverStop = true;
            m_afterReceiverStop = std::move(next);
            emit stopReceiver(m_capture.previewGeneration);
        } else {
            next();
        }
        publishSnapshot();
    };
    if (m_previewStreamActive) {
        if (!cameraUsable()) {
            failCapture(QStringLiteral("preview_stop_requires_idle_camera"), {});
            return;
        }
        stopPreviewStream([this, stopReceiverStep, continuation](const CameraError& error) {
            if (error.code != 0) {
                failCapture(QStringLiteral("preview_stop_unconfirmed"), {});
                return;
            }
            stopReceiverStep(continuation);
        });
        return;
    }
    stopReceiverStep(std::move(continuation));
}

void GoProCaptureCoordinator::stopPreviewStream(ErrorCallback callback)
{
    if (previewStopInProgress()) {
        callback(codeError(CameraErrorCode::Busy, QStringLiteral("preview_stop_in_progress")));
        return;
    }
    m_previewStopCallback = std::move(callback);
    publishSnapshot();
    sendRequest(kindOf(GoProRequestKind::StreamStop), [this](const QJsonObject&, const CameraError& error) {
        // A definite error ends the stop. With an unknown outcome the camera may have obeyed, so
        // its state is read to find out.
        if (error.code != 0 && !error.outcomeUnknown) {
            finishPreviewStreamStop(error);
            return;
        }
        confirmPreviewStopped([this](const CameraError& result) { finishPreviewStreamStop(result); },
                              m_limits.previewStopRetries);
    });
}

void GoProCaptureCoordinator::finishPreviewStreamStop(const CameraError& error)
{
    // Emptied before the call, so the stop no longer counts as running and the callback may start
    // a stream or another stop.
    ErrorCallback callback = std::exchange(m_previewStopCallback, {});
    if (callback)
        callback(error);
    publishSnapshot();
}

// Reads the camera state until it shows neither streaming nor busy. With retries at 2 it reads at
// most three times, then answers that the stop was not confirmed; a failed read or an invalid
// state ends it at once.
void GoProCaptureCoordinator::confirmPreviewStopped(ErrorCallback callback, int retries)
{
    sendRequest(kindOf(GoProRequestKind::CameraState),
                [this, callback = std::move(callback), retries](const QJsonObject& answer, const CameraError& error) {
                    if (error.code != 0) {
                        callback(error);
                        return;
                    }
                    const CameraObservation observation = parseCameraObservation(answer);
                    // A missing status reads as -1 and is refused below, so it is not mistaken for
                    // a stopped stream.
                    const int streaming = statusValue(answer, 32);
                    if (!observation.valid || (streaming != 0 && streaming != 1)) {
                        callback(codeError(CameraErrorCode::InvalidResponse, QStringLiteral("preview_state_invalid")));
                        return;
                    }
                    if (observation.encoding) {
                        callback(codeError(CameraErrorCode::RecordingActive,
                                           QStringLiteral("camera_recording_after_preview_stop")));
                        return;
                    }
                    if (streaming == 1 || observation.busy) {
                        if (retries > 0) {
                            later(m_limits.previewStopRetryMs,
                                  [this, callback, retries] { confirmPreviewStopped(callback, retries - 1); });
                        } else {
                            callback(codeError(CameraErrorCode::ControlNotConfirmed,
                                               QStringLiteral("preview_stop_not_confirmed")));
                        }
                        return;
                    }
                    // Cleared only on a confirmed stop; after any failure above the flag stays set
                    // and a later stop asks the camera again.
                    m_previewStreamActive = false;
                    callback({});
                });
}

void GoProCaptureCoordinator::stopPreviewBeforeRelease(ErrorCallback callback, int retries)
{
    m_releasePending = true;
    if (m_capture.blocksDisconnect) {
        // A refused release holds nothing back: the tick must go on while connected.
        m_releasePending = false;
        callback(codeError(CameraErrorCode::RecordingActive, QStringLiteral("capture_active")));
        return;
    }
    if (!m_commandInFlight && !m_awaitingReceiverStop && !previewStopInProgress()) {
        // Held in a member because stopPreview runs its continuation only on success. The pending
        // flag is lowered on an error and stays set after a successful stop.
        m_releaseCallback = [this, callback = std::move(callback)](const CameraError& error) {
            if (error.code != 0)
                m_releasePending = false;
            callback(error);
        };
        stopPreview([this] {
            m_capture.previewState = kPreviewOff;
            if (m_capture.phase == kPreview)
                setPhase(kIdle);
            publishSnapshot();
            if (m_releaseCallback) {
                ErrorCallback release = std::move(m_releaseCallback);
                m_releaseCallback = {};
                release({});
            }
        });
        return;
    }
    if (retries > 0) {
        // A plain timer, because later() drops its call when the request epoch moves on and the
        // caller would wait without an answer. With retries at 3 the conditions are checked four
        // times, including the one for an active capture, before the timeout.
        QTimer::singleShot(m_limits.releaseRetryMs, this, [this, callback = std::move(callback), retries] {
            stopPreviewBeforeRelease(callback, retries - 1);
        });
        return;
    }
    m_releasePending = false;
    callback(codeError(CameraErrorCode::Busy, QStringLiteral("preview_stop_timeout")));
}

void GoProCaptureCoordinator::retryLivePreview(const QUuid& operation)
{
    publishSnapshot();
    if (!beginOperation(operation, m_capture.canRetryLivePreview, QStringLiteral("preview_retry_unavailable")))
        return;
    stopPreview([this] {
        // Clearing the error is what lets startPreviewIfWanted run again. The operation finishes
        // once the old preview has stopped, not when a new one is live.
        m_capture.previewError.clear();
        m_capture.previewState = kPreviewOff;
        if (m_capture.error.isEmpty())
            setPhase(kIdle);
        finishOperation(kStatusOk, {});
        publishSnapshot();
    });
}

} // namespace vexo::camera::gopro
