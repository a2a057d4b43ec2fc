// The capture coordinator's camera setting and preset steps and the restoration of the
// camera's settings.

#include "gopro_capture_coordinator.h"

#include "camera/gopro/gopro_parsing.h"
#include "capture/gopro_capture_coordinator_internal.h"

#include <QJsonArray>

namespace vexo::camera::gopro {

using namespace capture_phase;
using namespace coordinator_internal;

// Changes the camera's settings and preset one confirmed step at a time, and uses the same steps
// to lead the camera back to its original state. A step reads the camera, records that state as
// the last owned one in the journal, sends a request and reads again until the value shows. During
// a restoration a state that differs from the last owned one means somebody else changed the
// camera, and the work stops instead of overwriting it. Failures leave through failCapture without
// calling the continuation, so a continuation can rely on its step being confirmed.
bool GoProCaptureCoordinator::sameCameraSettings(const QJsonObject& state, const QJsonObject& reference) const
{
    // An empty reference stands for a state that was never recorded. It must match nothing, or an
    // empty reading would pass as known.
    if (reference.isEmpty())
        return false;
    // The active preset, status 97, is compared as well, because two presets can hold the same
    // settings.
    return settingsOf(state) == settingsOf(reference) && statusValue(state, 97) == statusValue(reference, 97);
}

// Decides whether the camera is still in a state this session produced, which the restoration
// needs to know before it changes anything. Another camera is never known.
bool GoProCaptureCoordinator::isKnownCameraState(const QJsonObject& state) const
{
    if (!sameCamera())
        return false;
    // The last owned state is the most recent one, so when it exists it decides alone. The older
    // stages are not accepted beside it, since a camera found in one of them has been changed in
    // the meantime.
    if (!m_lastOwnedState.isEmpty())
        return sameCameraSettings(state, m_lastOwnedState);
    if (sameCameraSettings(state, m_originalState) || sameCameraSettings(state, m_standardState)
        || sameCameraSettings(state, m_highestState))
        return true;
    // m_readySettings holds no status values, so the preset is taken from m_highestState; the
    // steps between the two change settings and load no preset.
    if (!m_readySettings.isEmpty())
        return settingsOf(state) == m_readySettings && statusValue(state, 97) == statusValue(m_highestState, 97);
    return false;
}

// When this returns false, failCapture has already run, so callers only have to return.
bool GoProCaptureCoordinator::recordOwnedState(const QJsonObject& state)
{
    m_lastOwnedState = state;
    if (!writeCaptureJournal()) {
        failCapture(QStringLiteral("capture_journal_failed"), {});
        return false;
    }
    return true;
}

// Brings one setting to the wanted option and calls the continuation only after a fresh reading
// shows it. The reply to the request is not proof enough. The detail text names the failure for
// the calling step, and retries counts the further sends: with 2, the request goes out at most
// three times.
void GoProCaptureCoordinator::applySetting(int setting, int option, const QString& detail,
                                           Continuation continuation, int retries)
{
    readCameraState(
        [this, setting, option, detail, continuation, retries](const QJsonObject& state) {
            // During a restoration the camera must still be as the previous step left it. While a
            // recording is being prepared this test is not made.
            if (m_capture.phase == kRestoring && !m_lastOwnedState.isEmpty()
                && !sameCameraSettings(state, m_lastOwnedState)) {
                failCapture(QStringLiteral("settings_changed_externally"), {});
                return;
            }
            const int current = settingOf(state, setting);
            // The state before the change is recorded even if nothing has to be sent; the retry
            // test further down compares against it.
            if (!recordOwnedState(state))
                return;
            // No request is sent for an option that is already set, so steps can be repeated
            // freely.
            if (current == option) {
                continuation();
                return;
            }
            sendRequest(
                kindOf(GoProRequestKind::SetSetting),
                [this, setting, option, detail, continuation, retries](const QJsonObject&, const CameraError& error) {
                    // After a lost reply or a server error the camera may still have taken the
                    // option. Such a result is not a failure yet; the reading that follows
                    // decides.
                    const bool uncertain = error.outcomeUnknown || error.httpStatus >= 500;
                    if (error.code != 0 && !uncertain) {
                        failCapture(detail, error);
                        return;
                    }
                    later(m_limits.settingRereadMs, [this, setting, option, detail, continuation, retries, error] {
                        readCameraState(
                            [this, setting, option, detail, continuation, retries, error](const QJsonObject& state) {
                                if (settingOf(state, setting) == option) {
                                    if (recordOwnedState(state))
                                        continuation();
                                    return;
                                }
                                // The request is repeated only if the camera is exactly as it was
                                // before it. Any other difference means that something else has
                                // moved, and sending again could cover that up.
                                if (retries > 0 && sameCameraSettings(state, m_lastOwnedState)) {
                                    applySetting(setting, option, detail, continuation, retries - 1);
                                    return;
                                }
                                // If the request itself had an uncertain error, that error is
                                // reported as the cause, since it says more than a missing
                                // confirmation.
                                if (error.code != 0) {
                                    failCapture(detail, error);
                                    return;
                                }
                                failCapture(detail, codeError(CameraErrorCode::ControlNotConfirmed,
                                                              QStringLiteral("setting=%1 option=%2 was not confirmed")
                                                                  .arg(setting)
                                                                  .arg(option)));
                            },
                            m_limits.busyRetries);
                    });
                },
                setting, option);
        },
        m_limits.busyRetries);
}

// With a negative id it chooses a visible flat video preset, otherwise it looks for exactly that
// id. The continuation learns whether the chosen preset is flat video, because
// restoreOriginalProfile must treat other presets differently. The camera is read before and after
// the preset list is fetched, so a change in between is noticed.
void GoProCaptureCoordinator::ensureVideoPreset(int presetId, std::function<void(bool)> continuation)
{
    readCameraState(
        [this, presetId, continuation](const QJsonObject& first) {
            if (m_capture.phase == kRestoring && !m_lastOwnedState.isEmpty()
                && !sameCameraSettings(first, m_lastOwnedState)) {
                failCapture(QStringLiteral("settings_changed_externally"), {});
                return;
            }
            sendRequest(kindOf(GoProRequestKind::PresetsGet), [this, presetId, continuation, first](
                                                                  const QJsonObject& answer, const CameraError& error) {
                if (error.code != 0) {
                    failCapture(QStringLiteral("preset_list_failed"), error);
                    return;
                }
                const int active = statusValue(first, 97);
                QJsonObject chosen;
                bool found = false;
                for (const QJsonValue groupValue : answer.value(QLatin1String("presetGroupArray")).toArray()) {
                    const QJsonObject group = groupValue.toObject();
                    for (const QJsonValue presetValue : group.value(QLatin1String("presetArray")).toArray()) {
                        const QJsonObject preset = presetValue.toObject();
                        const int id = readJsonInt(preset, QStringLiteral("id"));
                        if (id < 0)
                            continue;
                        if (presetId < 0) {
                            const QJsonValue visible = preset.value(QLatin1String("isVisible"));
                            // A preset without the field, or with a value that is no whole number,
                            // counts as visible; only a clear 0 hides it.
                            double visibility = 1;
                            if (visible.isDouble() && visible.toDouble() == std::floor(visible.toDouble()))
                                visibility = visible.toDouble();
                            if (!isFlatVideoPreset(preset) || visibility == 0)
                                continue;
                            // The first suitable preset is taken and replaced only by the active
                            // one. With suitable ids 3, 5 and 7, active 5 gives 5, while active 9
                            // gives 3. An active preset that qualifies is thus not switched away
                            // from.
                            if (!found || id == active) {
                                chosen = preset;
                                found = true;
                            }
                        } else if (id == presetId) {
                            // A preset asked for by id is taken even if it is hidden or not flat
                            // video, since the original state may have used one.
                            chosen = preset;
                            found = true;
                        }
                    }
                }
                if (!found) {
                    failCapture(QStringLiteral("required_preset_unavailable"), {});
                    return;
                }
                const int chosenId = readJsonInt(chosen, QStringLiteral("id"));
                const bool flatVideo = isFlatVideoPreset(chosen);
                readCameraState(
                    [this, first, active, chosenId, flatVideo, continuation](const QJsonObject& second) {
                        if (!sameCameraSettings(second, first)) {
                            failCapture(QStringLiteral("settings_changed_externally"), {});
                            return;
                        }
                        // Nothing is loaded when the preset is already active, but it is still
                        // confirmed, which also checks the video mode and records the state.
                        if (active == chosenId) {
                            confirmPreset(chosenId, flatVideo, continuation, m_limits.presetConfirmAttempts);
                            return;
                        }
                        if (!recordOwnedState(second))
                            return;
                        sendRequest(
                            kindOf(GoProRequestKind::PresetsLoad),
                            [this, chosenId, flatVideo, continuation](const QJsonObject&, const CameraError& error) {
                                // A lost reply is treated like a success at first: the reading in
                                // confirmPreset shows whether the preset was loaded.
                                if (error.code == 0 || error.outcomeUnknown) {
                                    confirmPreset(chosenId, flatVideo, continuation, m_limits.presetConfirmAttempts);
                                    return;
                                }
                                failCapture(QStringLiteral("preset_load_failed"), error);
                            },
                            chosenId);
                    },
                    m_limits.busyRetries);
            });
        },
        m_limits.busyRetries);
}

// Status 97 must show the preset, and for flat video status 89 must also read 12. Attempts counts
// the repeats after the first reading, so 3 allows four readings before the failure.
void GoProCaptureCoordinator::confirmPreset(int presetId, bool flatVideo, std::function<void(bool)> continuation,
                                            int attempts)
{
    readCameraState(
        [this, presetId, flatVideo, continuation, attempts](const QJsonObject& state) {
            const bool confirmed = statusValue(state, 97) == presetId && (!flatVideo || statusValue(state, 89) == 12);
            if (confirmed) {
                if (recordOwnedState(state))
                    continuation(flatVideo);
                return;
            }
            if (attempts > 0) {
                later(m_limits.presetConfirmMs, [this, presetId, flatVideo, continuation, attempts] {
                    confirmPreset(presetId, flatVideo, continuation, attempts - 1);
                });
                return;
            }
            failCapture(QStringLiteral("preset_not_confirmed"), {});
        },
        m_limits.busyRetries);
}

// Takes the modes 0, 101 and 102; any other value, a negative one included, fails before anything
// is sent.
void GoProCaptureCoordinator::ensureSystemVideoMode(int mode, Continuation continuation)
{
    if (mode != 0 && mode != 101 && mode != 102) {
        failCapture(QStringLiteral("unsupported_system_video_mode"), {});
        return;
    }
    readCameraState(
        [this, mode, continuation](const QJsonObject& state) {
            if (settingOf(state, 180) == mode) {
                continuation();
                return;
            }
            // Setting 180 is changed only under a flat video preset, so one is selected first.
            // This may switch the preset, which is why callers choose their own preset after the
            // mode.
            ensureVideoPreset(-1, [this, mode, continuation](bool) {
                applySetting(180, mode, QStringLiteral("profile_restore_failed"), continuation,
                             m_limits.settingRetries);
            });
        },
        m_limits.busyRetries);
}

// Makes at most one change per call and then starts again from a new reading, because changing one
// setting can shift another. Each change uses up one pass; with none left, a remaining difference
// is a failure. With 2 passes, two changes are possible and the third reading must match the
// target.
void GoProCaptureCoordinator::restoreSettingsObject(const QJsonObject& target, Continuation continuation,
                                                    int passes)
{
    // A target value that is no whole number would be sent as some other option; such a target
    // cannot be restored, and nothing of it is sent.
    for (const char* id : {"134", "2", "3", "121", "156"}) {
        const QString key = QString::fromLatin1(id);
        if (target.contains(key) && readJsonInt(target, key) < 0) {
            failCapture(QStringLiteral("settings_restore_not_confirmed"), {});
            return;
        }
    }
    readCameraState(
        [this, target, continuation, passes](const QJsonObject& state) {
            const QJsonObject current = settingsOf(state);
            const int targetRate = readJsonInt(target, QStringLiteral("3"));
            // The target of setting 3 decides the order of settings 2 and 3. A target of 1 puts
            // setting 2 first, a target of 8 puts setting 3 first.
            const bool highRate = targetRate == 0 || targetRate == 1 || targetRate == 2 || targetRate == 3
                                  || targetRate == 13;
            const auto differs = [&current, &target](const QString& key) {
                return current.value(key) != target.value(key) || current.contains(key) != target.contains(key);
            };
            const auto nextPass = [this, target, continuation, passes] {
                restoreSettingsObject(target, continuation, passes - 1);
            };
            // Settings 2 and 3 are changed only while 121 is 0. From 2=9, 3=0, 121=4 to 2=1, 3=8,
            // 121=0, the passes set 121 to 0, then 3 to 8, then 2 to 1. A target for 121 other
            // than 0 is put back after them, as it comes later in the order.
            if ((differs(QStringLiteral("2")) || differs(QStringLiteral("3")))
                && readJsonInt(current, QStringLiteral("121")) != 0) {
                if (passes > 0)
                    applySetting(121, 0, QStringLiteral("settings_restore_rejected"), nextPass,
                                 m_limits.settingRetries);
                else
                    failCapture(QStringLiteral("settings_restore_not_confirmed"), {});
                return;
            }
            const QStringList order = highRate
                                          ? QStringList{QStringLiteral("134"), QStringLiteral("2"), QStringLiteral("3"),
                                                        QStringLiteral("121"), QStringLiteral("156")}
                                          : QStringList{QStringLiteral("134"), QStringLiteral("3"), QStringLiteral("2"),
                                                        QStringLiteral("121"), QStringLiteral("156")};
            // The first setting that differs is sent and the loop is left; the others are judged
            // again on the next reading. Keys the target lacks are skipped.
            for (const QString& key : order) {
                if (!target.contains(key) || !differs(key))
                    continue;
                if (passes > 0)
                    applySetting(key.toInt(), readJsonInt(target, key), QStringLiteral("settings_restore_rejected"),
                                 nextPass, m_limits.settingRetries);
                else
                    failCapture(QStringLiteral("settings_restore_not_confirmed"), {});
                return;
            }
            continuation();
        },
        m_limits.busyRetries);
}

// ---------------------------------------------------------------------------------------------
// Restoration

void GoProCaptureCoordinator::restoreStateStage(const QJsonObject& stage, Continuation continuation)
{
    const QJsonObject settings = settingsOf(stage);
    const int preset = statusValue(stage, 97);
    const int mode = settingOf(stage, 180);
    // Mode, preset and settings must follow in this order: setting the mode may select another
    // preset, and loading a preset can replace the settings.
    ensureSystemVideoMode(mode, [this, settings, preset, continuation] {
        ensureVideoPreset(preset, [this, settings, continuation](bool flatVideo) {
            if (!flatVideo) {
                failCapture(QStringLiteral("restore_video_preset_required"), {});
                return;
            }
            restoreSettingsObject(settings, continuation, m_limits.restorePasses);
        });
    });
}

// The original preset need not be a video preset. For flat video all five settings are restored;
// for any other preset only setting 134 is put back. Both ways end in the same final check.
void GoProCaptureCoordinator::restoreOriginalProfile(Continuation continuation)
{
    const QJsonObject settings = settingsOf(m_originalState);
    const int preset = statusValue(m_originalState, 97);
    // A negative id would make ensureVideoPreset choose a preset by itself, and the camera would
    // end up in one the user did not have.
    if (preset < 0) {
        failCapture(QStringLiteral("original_preset_missing"), {});
        return;
    }
    const int mode = settingOf(m_originalState, 180);
    const int lensSetting = settingOf(m_originalState, 134);
    // Preset, setting 180 and setting 134 are read once more together, since each step has
    // confirmed only its own value.
    auto finalCheck = [this, preset, mode, lensSetting, continuation] {
        readCameraState(
            [this, preset, mode, lensSetting, continuation](const QJsonObject& state) {
                if (statusValue(state, 97) == preset && settingOf(state, 180) == mode
                    && settingOf(state, 134) == lensSetting) {
                    continuation();
                    return;
                }
                failCapture(QStringLiteral("original_preset_not_confirmed"), {});
            },
            m_limits.busyRetries);
    };
    ensureSystemVideoMode(mode, [this, settings, preset, lensSetting, finalCheck] {
        ensureVideoPreset(preset, [this, settings, lensSetting, finalCheck](bool flatVideo) {
            if (flatVideo) {
                restoreSettingsObject(settings, finalCheck, m_limits.restorePasses);
                return;
            }
            // An unreadable original value is not sent as an option; the final check decides.
            if (lensSetting < 0) {
                finalCheck();
                return;
            }
            applySetting(134, lensSetting, QStringLiteral("settings_restore_rejected"), finalCheck,
                         m_limits.settingRetries);
        });
    });
}

// Goes back through the recorded states in the reverse order of the preparation: highest,
// standard, original. A session that failed early has not recorded every stage, and empty ones are
// skipped.
void GoProCaptureCoordinator::restoreCapturedSettings(Continuation continuation)
{
    if (m_originalState.isEmpty()) {
        failCapture(QStringLiteral("settings_restore_snapshot_missing"), {});
        return;
    }
    readCameraState(
        [this, continuation](const QJsonObject& state) {
            if (!isKnownCameraState(state)) {
                failCapture(QStringLiteral("settings_changed_externally"), {});
                return;
            }
            // The chain is built from its end: each lambda holds the one that must run after it.
            auto original = [this, continuation] { restoreOriginalProfile(continuation); };
            auto standard = [this, original] {
                if (m_standardState.isEmpty())
                    original();
                else
                    restoreStateStage(m_standardState, original);
            };
            if (m_highestState.isEmpty())
                standard();
            else
                restoreStateStage(m_highestState, standard);
        },
        m_limits.busyRetries);
}

// Ends a restoration that has succeeded. Unsaved media come first in the choice of phase, so a
// recording stays available for saving even if the capture reported an error; without media or a
// saved file, the error decides between idle and failed.
void GoProCaptureCoordinator::completeSettingsRestore()
{
    m_settingsDirty = false;
    m_startSent = false;
    m_restoreRunning = false;
    m_restoreDeferred = false;
    m_capture.previewError.clear();
    m_capture.previewState = kPreviewOff;
    if (!m_recordedMedia.isEmpty() && m_capture.savedFilePath.isEmpty())
        setPhase(kAwaitingSave);
    else if (!m_capture.savedFilePath.isEmpty())
        setPhase(kCompleted);
    else if (m_capture.error.isEmpty())
        setPhase(kIdle);
    else
        setPhase(kFailed);

    const bool awaitingSave = m_capture.phase == kAwaitingSave;
    if (awaitingSave) {
        m_capture.recordedFileName = m_recordedMedia.first().name;
        writeCaptureJournal();
    } else if (!m_journalPath.isEmpty()) {
        // The cleared flags must reach the journal before it is resolved. If either step fails the
        // path is kept, and an earlier error is not overwritten.
        const bool written = writeCaptureJournal();
        if (written && resolveCaptureJournal(m_journalPath))
            m_journalPath.clear();
        else if (m_capture.error.isEmpty())
            m_capture.error = QStringLiteral("capture_journal_cleanup_failed");
    }
    const bool byUser = m_restoreRequestedByUser;
    m_restoreRequestedByUser = false;
    publishSnapshot();
    // A restoration the user asked for has succeeded, whatever error the capture left behind. One
    // started by the coordinator reports the capture's own result instead.
    if (byUser)
        finishOperation(kStatusOk, {});
    else
        finishOperation(m_capture.error.isEmpty() ? kStatusOk : kStatusFailed, m_capture.failure);
    // Uses the copy taken earlier, because handlers of the finished operation may already have
    // changed the phase.
    if (awaitingSave)
        emit recordingReadyToSave();
}

// Runs the restoration as an operation of its own. The preview is stopped first, so presets and
// settings are not changed under a running stream.
void GoProCaptureCoordinator::restoreCameraSettings(const QUuid& operation)
{
    publishSnapshot();
    if (!beginOperation(operation, m_capture.canRestoreCameraSettings, QStringLiteral("settings_restore_unavailable")))
        return;
    m_restoreDeferred = false;
    m_restoreRequestedByUser = true;
    m_restoreRunning = true;
    setPhase(kRestoring);
    publishSnapshot();
    stopPreview([this] { restoreCapturedSettings([this] { completeSettingsRestore(); }); });
}

} // namespace vexo::camera::gopro
