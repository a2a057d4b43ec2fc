// The capture coordinator's recording cycle: the start, following the camera, the new media
// and the save.

#include "gopro_capture_coordinator.h"

#include "camera/gopro/gopro_parsing.h"
#include "capture/gopro_capture_coordinator_internal.h"
#include "capture/recording_download.h"

namespace vexo::camera::gopro {

using namespace capture_phase;
using namespace coordinator_internal;

// Carries one recording from the first acceptance test to the saved file. Preparation is a chain
// of continuations in which a step starts only once the one before has succeeded: the preview
// stops, control is renewed, the media already on the card are listed, and preset and settings are
// applied before the shutter request. From then on followRecording judges the latest session
// snapshot, and after two idle observations it polls the media list until the new chapters are
// found. The camera's settings are then restored and the operation ends awaiting a save. Saving is
// an operation of its own, and a failed save returns to that same phase.
void GoProCaptureCoordinator::startRecording(const QUuid& operation, int durationSeconds)
{
    publishSnapshot();
    // A duration with no matching camera option gives a negative durationOption and is refused
    // here, before anything of the previous session is cleared.
    if (!beginOperation(operation, m_startAcceptable && durationOption(durationSeconds) >= 0,
                        QStringLiteral("capture_unavailable")))
        return;
    m_capture.sessionId = QUuid::createUuid();
    m_capture.sessionDurationSeconds = durationSeconds;

    m_capture.savedFilePath.clear();
    m_capture.error.clear();
    m_capture.restoreError.clear();
    m_capture.recordedFileName.clear();
    m_newMediaSignature.clear();
    m_capture.elapsedKnown = false;
    m_capture.failure = {};
    m_capture.restoreFailure = {};
    m_capture.startFailure = {};
    m_capture.transferredBytes = 0;
    m_capture.totalBytes = 0;
    m_capture.cardFileEntries = 0;
    setPhase(kPreparing);
    m_recordedMedia.clear();
    m_originalState = {};
    m_standardState = {};
    m_highestState = {};
    m_readySettings = {};
    m_lastOwnedState = {};
    m_baselineMedia.clear();
    m_startSent = false;
    m_recordingObserved = false;
    m_idleObservationCount = 0;
    // An invalid clock means that media polling has not begun; followRecording starts it with the
    // first poll, so the polling limit does not count the recording time.
    m_mediaClock.invalidate();
    m_lastCountedObservationMs = -1;
    m_restoreRunning = false;
    publishSnapshot();

    // Everything that follows hangs on the preview's stop, so no request of the preparation is
    // sent from here directly.
    stopPreview([this] { renewControlForRecording(); });
}

// Control is renewed before the camera is read, so the state handed to the journal is one read
// under the renewed control. A failed renewal ends the session with the renewal's own error as its
// cause.
void GoProCaptureCoordinator::renewControlForRecording()
{
    renewControl(
        [this] {
            readCameraState([this](const QJsonObject& state) { beginCaptureJournal(state); }, m_limits.busyRetries);
        },
        [this](const CameraError& error) { failCapture(QStringLiteral("usb_control_renewal_failed"), error); });
}

void GoProCaptureCoordinator::requestBaselineMedia()
{
    sendRequest(kindOf(GoProRequestKind::MediaList),
                [this](const QJsonObject& answer, const CameraError& error) { onBaselineMedia(answer, error); });
}

// The media listed here are the baseline that every later poll is compared with, so an incomplete
// list would make old recordings look new. The list must therefore be received, short enough and
// plausible before the first setting is changed.
void GoProCaptureCoordinator::onBaselineMedia(const QJsonObject& answer, const CameraError& error)
{
    if (error.code != 0) {
        // The path is dropped before failCapture runs, so the failure is handled without a
        // journal; no setting has been changed yet that would need one to be put back.
        m_journalPath.clear();
        failCapture(QStringLiteral("baseline_media_list_failed"), error);
        return;
    }
    const int fileEntries = mediaListEntries(answer);
    // Stored before the limit is tested, so the count that caused a refusal is already in the
    // snapshot data when the refusal is reported.
    m_capture.cardFileEntries = fileEntries;
    // The camera would record, and every later list would be too long to find the new chapters
    // in: refused while nothing on the camera has been changed yet.
    if (qint64(fileEntries) + recordingMediaEntries(m_capture.sessionDurationSeconds) > kMaxMediaListEntries) {
        m_journalPath.clear();
        failCapture(QStringLiteral("media_card_too_many_files"), {});
        return;
    }
    const bool parsed = parseMediaList(answer, &m_baselineMedia);
    // An empty baseline is accepted only if status 37 of the original state reads 0. With any
    // other value the empty list contradicts the camera's own state and is treated as incomplete.
    if (!parsed || (m_baselineMedia.isEmpty() && statusValue(m_originalState, 37) != 0)) {
        m_journalPath.clear();
        failCapture(QStringLiteral("baseline_media_list_incomplete"), {});
        return;
    }
    if (!writeCaptureJournal()) {
        failCapture(QStringLiteral("capture_journal_failed"), {});
        return;
    }
    prepareCameraForRecording();
}

// The state read here is not used; the read only has to succeed before the first change is made.
void GoProCaptureCoordinator::prepareCameraForRecording()
{
    readCameraState(
        [this](const QJsonObject&) {
            // Raised and journalled before the first change, not after it, so an interruption in
            // between errs towards restoring. If the journal cannot be written, nothing has been
            // changed and the flag is taken back.
            m_settingsDirty = true;
            if (!writeCaptureJournal()) {
                m_settingsDirty = false;
                failCapture(QStringLiteral("capture_journal_failed"), {});
                return;
            }
            // The id -1 lets ensureVideoPreset pick a visible flat video preset itself, and it
            // keeps the active one if that qualifies.
            ensureVideoPreset(-1, [this](bool) { recordStandardState(); });
        },
        m_limits.busyRetries);
}

// Keeps the state as it is under the chosen video preset, before setting 180 is touched. The
// restoration passes through this state again on its way back to the original one.
void GoProCaptureCoordinator::recordStandardState()
{
    readCameraState(
        [this](const QJsonObject& state) {
            m_standardState = state;
            if (!writeCaptureJournal()) {
                failCapture(QStringLiteral("capture_journal_failed"), {});
                return;
            }
            applySetting(180, 0, QStringLiteral("highest_quality_failed"), [this] { recordHighestState(); },
                         m_limits.settingRetries);
        },
        m_limits.busyRetries);
}

// Keeps the state just after setting 180 became 0 and before the single recording settings change.
// The restoration undoes the changes in reverse, so this is the first state it returns to.
void GoProCaptureCoordinator::recordHighestState()
{
    readCameraState(
        [this](const QJsonObject& state) {
            m_highestState = state;
            if (!writeCaptureJournal()) {
                failCapture(QStringLiteral("capture_journal_failed"), {});
                return;
            }
            applyRecordingSetting(0);
        },
        m_limits.busyRetries);
}

// Each call applies one step, and its continuation calls again with the next index, so a setting
// is sent only after the one before was confirmed. Steps 0 to 5 change settings; index 6 reaches
// the default branch, which verifies the whole.
void GoProCaptureCoordinator::applyRecordingSetting(int index)
{
    const QString rejected = QStringLiteral("recording_setting_rejected");
    const int retries = m_limits.settingRetries;
    auto next = [this, index] { applyRecordingSetting(index + 1); };
    switch (index) {
    case 0:
        applySetting(134, 2, rejected, next, retries);
        return;
    case 1:
        // Setting 121 goes to 0 before settings 2 and 3 change, and case 4 gives it its final
        // value 4. With setting 2 at 9 and setting 3 at 1, for example, 121 goes to 0 here, 3 goes
        // to 0 in case 3 and 121 goes to 4 afterwards. If 2 and 3 already fit, the detour is
        // skipped.
        readCameraState(
            [this, rejected, retries](const QJsonObject& state) {
                if (settingOf(state, 2) == 9 && settingOf(state, 3) == 0) {
                    applyRecordingSetting(2);
                    return;
                }
                applySetting(121, 0, rejected, [this] { applyRecordingSetting(2); }, retries);
            },
            m_limits.busyRetries);
        return;
    case 2:
        applySetting(2, 9, rejected, next, retries);
        return;
    case 3:
        applySetting(3, 0, rejected, next, retries);
        return;
    case 4:
        applySetting(121, 4, rejected, next, retries);
        return;
    case 5:
        applySetting(156, durationOption(m_capture.sessionDurationSeconds), rejected, next, retries);
        return;
    default:
        readCameraState([this](const QJsonObject& state) { verifyRecordingState(state); }, m_limits.busyRetries);
        return;
    }
}

// Each setting was confirmed alone when it was applied. Here they are checked together in one
// state, so a later step that shifted an earlier setting is noticed before the shutter request.
void GoProCaptureCoordinator::verifyRecordingState(const QJsonObject& state)
{
    if (statusValue(state, 89) != 12 || statusValue(state, 96) != 1000) {
        failCapture(QStringLiteral("normal_video_mode_not_confirmed"), {});
        return;
    }
    if (settingOf(state, 2) != 9 || settingOf(state, 3) != 0 || settingOf(state, 121) != 4
        || settingOf(state, 180) != 0 || settingOf(state, 134) != 2
        || settingOf(state, 156) != durationOption(m_capture.sessionDurationSeconds)) {
        failCapture(QStringLiteral("1080p240_linear_duration_not_confirmed"), {});
        return;
    }
    m_readySettings = settingsOf(state);
    m_lastOwnedState = state;
    setPhase(kStarting);
    // Set and journalled before the request leaves, so an interruption afterwards cannot hide that
    // a recording may be running. If the write fails, the request is not sent and the flag is
    // withdrawn.
    m_startSent = true;
    m_startClock.start();
    if (!writeCaptureJournal()) {
        m_startSent = false;
        failCapture(QStringLiteral("capture_journal_failed"), {});
        return;
    }
    publishSnapshot();
    sendRequest(kindOf(GoProRequestKind::ShutterStart),
                [this](const QJsonObject&, const CameraError& error) { onShutterReply(error); });
}

// An unknown outcome is no failure: the camera may be recording, so m_startSent stays set and
// followRecording settles the question from what it observes. A definite rejection clears the flag
// and fails the session. After a success the phase stays at starting until an observation shows
// the camera encoding.
void GoProCaptureCoordinator::onShutterReply(const CameraError& error)
{
    m_capture.startFailure = error;
    if (error.outcomeUnknown) {
        setPhase(kUnknown);
        m_capture.error = kShutterOutcomeUnknown;
        m_capture.failure = error;
        writeCaptureJournal();
        publishSnapshot();
        return;
    }
    if (error.code != 0) {
        m_startSent = false;
        failCapture(QStringLiteral("shutter_start_rejected"), error);
        return;
    }
    writeCaptureJournal();
    publishSnapshot();
}

void GoProCaptureCoordinator::followRecording()
{
    if (m_currentOperation.isNull())
        return;
    const qint64 durationMs = qint64(m_capture.sessionDurationSeconds) * m_limits.secondMs;
    // Tested before everything else, so a lost connection or an endlessly busy camera cannot hold
    // the session open. The limit runs from just before the shutter request and covers the media
    // polling too.
    if (m_startClock.isValid() && m_startClock.elapsed() > durationMs + m_limits.completionGraceMs) {
        failCapture(QStringLiteral("recording_completion_not_confirmed"), {});
        return;
    }
    const CameraObservation& observation = m_sessionSnapshot.observation;
    if (!m_sessionSnapshot.observationFresh
        || m_sessionSnapshot.connectionState != int(CameraConnectionState::Connected)) {
        // Stale data or a lost connection does not end the session. The phase becomes unknown and
        // the elapsed time is withheld until a fresh observation decides again.
        setPhase(kUnknown);
        m_capture.elapsedKnown = false;
        publishSnapshot();
        return;
    }
    if (observation.encoding) {
        m_recordingObserved = true;
        m_idleObservationCount = 0;
        setPhase(kRecording);
        m_capture.elapsedKnown = observation.recordingDurationUs >= 0;
        // Microseconds become whole seconds, rounded down: 12900000 gives 12. For a negative
        // duration the value means nothing, which elapsedKnown tells the reader.
        m_capture.elapsedSeconds = int(observation.recordingDurationUs / 1000000);
        // A camera that is encoding proves that the shutter request worked, so the doubt left by a
        // lost reply is removed. Other errors stay.
        if (m_capture.error == kShutterOutcomeUnknown) {
            m_capture.error.clear();
            m_capture.failure = {};
        }
        publishSnapshot();
        return;
    }
    if (observation.busy) {
        setPhase(kFinalizing);
        m_idleObservationCount = 0;
        publishSnapshot();
        return;
    }
    // Before any encoding was seen, idle may only mean that the recording has not begun. For a 15
    // second session, idle after 3 seconds is ignored; once the full duration has passed it counts
    // as the end.
    if (!m_recordingObserved && (!m_startClock.isValid() || m_startClock.elapsed() < durationMs))
        return;
    // The same observation can be looked at more than once. Its receive time makes sure it is
    // counted once, so two counts stand for two separate reports from the camera.
    if (observation.receivedMonotonicMs != m_lastCountedObservationMs) {
        m_lastCountedObservationMs = observation.receivedMonotonicMs;
        ++m_idleObservationCount;
    }
    if (m_idleObservationCount >= 2 && m_sessionSnapshot.controlAcquired && !m_sessionSnapshot.restorePending) {
        setPhase(kFinalizing);
        if (!m_mediaClock.isValid())
            m_mediaClock.start();
        if (m_mediaClock.elapsed() <= m_limits.mediaPollLimitMs) {
            sendRequest(kindOf(GoProRequestKind::MediaList),
                        [this](const QJsonObject& answer, const CameraError& error) { onNewMediaPoll(answer, error); });
        } else {
            failCapture(QStringLiteral("new_media_not_resolved"), {});
        }
    }
}

// A failed or unreadable list is no verdict on the recording. It is dropped without an error, and
// the time limits in followRecording end the polling if no usable list comes.
void GoProCaptureCoordinator::onNewMediaPoll(const QJsonObject& answer, const CameraError& error)
{
    if (error.code != 0)
        return;
    CaptureMediaMap current;
    if (!parseMediaList(answer, &current))
        return;
    const NewMediaResolution resolution = resolveNewMedia(m_baselineMedia, current, m_newMediaSignature);
    switch (resolution.outcome) {
    case NewMediaResolution::Outcome::CardChanged:
        failCapture(QStringLiteral("media_card_changed"), {});
        return;
    case NewMediaResolution::Outcome::Ambiguous:
        failCapture(QStringLiteral("new_media_ambiguous"), {});
        return;
    case NewMediaResolution::Outcome::Waiting:
        // The signature goes into the next comparison; an empty one does not overwrite the
        // signature kept from an earlier poll.
        if (!resolution.signature.isEmpty())
            m_newMediaSignature = resolution.signature;
        return;
    case NewMediaResolution::Outcome::Accepted:
        break;
    }
    m_recordedMedia = resolution.chapters;
    // The phase must change before the restoration starts, because applySetting and
    // ensureVideoPreset look for outside changes only while it is kRestoring.
    setPhase(kRestoring);
    // New media on the card prove that the recording took place, even if no observation ever
    // showed the camera encoding.
    if (m_capture.error == kShutterOutcomeUnknown) {
        m_capture.error.clear();
        m_capture.failure = {};
    }
    writeCaptureJournal();
    publishSnapshot();
    restoreCapturedSettings([this] { onRecordingRestored(); });
}

// Both flags are cleared before the journal is written, so the journal no longer asks for a
// restoration. The ready signal comes after finishOperation, so a save begun from its handler does
// not meet the recording's own operation.
void GoProCaptureCoordinator::onRecordingRestored()
{
    m_startSent = false;
    m_settingsDirty = false;
    m_capture.error.clear();
    setPhase(kAwaitingSave);
    // A recording may consist of several chapters; the first one's name stands for all of them.
    m_capture.recordedFileName = m_recordedMedia.isEmpty() ? QString() : m_recordedMedia.first().name;
    if (!writeCaptureJournal()) {
        failCapture(QStringLiteral("capture_journal_failed"), {});
        return;
    }
    publishSnapshot();
    finishOperation(kStatusOk, {});
    emit recordingReadyToSave();
}

// The media list is fetched again before the download, since the card may have changed between the
// recording and the save.
void GoProCaptureCoordinator::saveRecording(const QUuid& operation, const QString& path)
{
    publishSnapshot();
    if (!beginOperation(operation, m_capture.canSaveRecording, QStringLiteral("recording_not_ready_to_save")))
        return;
    m_capture.error.clear();
    setPhase(kDownloading);
    writeCaptureJournal();
    publishSnapshot();
    sendRequest(kindOf(GoProRequestKind::MediaList), [this, path](const QJsonObject& answer, const CameraError& error) {
        onSaveMediaList(path, answer, error);
    });
}

void GoProCaptureCoordinator::onSaveMediaList(const QString& path, const QJsonObject& answer,
                                              const CameraError& error)
{
    CaptureMediaMap current;
    // The order matters: parseMediaList fills current, which recordedMediaUnchanged reads last. An
    // error or an unreadable list stops the evaluation before that.
    const bool usable = error.code == 0 && parseMediaList(answer, &current) && cameraIdle() && sameCamera()
                        && recordedMediaUnchanged(m_recordedMedia, current);
    if (usable && startDownload(path))
        return;
    const QString detail = QStringLiteral("recording_media_changed_or_unavailable");
    // The chapters remain known, so the session goes back to awaiting a save and the user can try
    // again.
    setPhase(kAwaitingSave);
    m_capture.error = detail;
    writeCaptureJournal();
    publishSnapshot();
    finishOperation(kStatusFailed, codeError(CameraErrorCode::InvalidResponse, detail));
}

void GoProCaptureCoordinator::onDownloadProgress(qint64 received, qint64 total)
{
    m_capture.transferredBytes = received;
    m_capture.totalBytes = total;
    publishSnapshot();
}

void GoProCaptureCoordinator::onDownloadCombining()
{
    setPhase(kCombining);
    publishSnapshot();
}

// An empty errorCode means success. Any other value returns the session to awaiting a save, with
// m_recordedMedia untouched for another attempt.
void GoProCaptureCoordinator::onDownloadFinished(const QString& path, const QString& errorCode)
{
    if (m_closing)
        return;
    m_capture.error = errorCode;
    if (errorCode.isEmpty()) {
        setPhase(kCompleted);
        m_capture.savedFilePath = path;
        // The journal and the recorded states are given up only when no setting is left to
        // restore. With the flag still set they are kept, because the restoration needs them.
        if (!m_settingsDirty) {
            // A journal that cannot be removed is shown as an error, but the save still finishes
            // as successful because the file has been written.
            if (!m_journalPath.isEmpty() && !removeCaptureJournal(m_journalPath))
                m_capture.error = QStringLiteral("capture_journal_cleanup_failed");
            m_journalPath.clear();
            m_originalState = {};
            m_standardState = {};
            m_highestState = {};
        }
        m_startSent = false;
        publishSnapshot();
        finishOperation(kStatusOk, {});
        emit recordingSaved(path);
        return;
    }
    setPhase(kAwaitingSave);
    writeCaptureJournal();
    publishSnapshot();
    finishOperation(errorCode == QLatin1String("save_cancelled") ? kStatusCancelled : kStatusFailed,
                    codeError(CameraErrorCode::InvalidResponse, errorCode));
}

bool GoProCaptureCoordinator::startDownload(const QString& path)
{
    // Its outcome arrives through the download's finished signal, whatever happens.
    m_recordingDownload->start(m_sessionSnapshot.endpoint, m_recordedMedia, path);
    return true;
}

void GoProCaptureCoordinator::cancelDownload()
{
    m_recordingDownload->cancel();
}

// The save is the current operation, so the cancellation does not pass through beginOperation; it
// is accepted and finished at once under its own id. The save ends separately, when the download
// reports save_cancelled to onDownloadFinished.
void GoProCaptureCoordinator::cancelRecordingDownload(const QUuid& operation)
{
    if (!m_capture.canCancelRecordingDownload || m_commandInFlight) {
        emit operationFinished(CameraOperationResult{operation, kStatusRejected, codeError(CameraErrorCode::Busy, {})});
        return;
    }
    emit operationAccepted(operation);
    cancelDownload();
    emit operationFinished(CameraOperationResult{operation, kStatusOk, {}});
}

} // namespace vexo::camera::gopro
