/*
 * Hands out references into a coordinator's fields and forwards calls to its internal steps with
 * the arguments unchanged. A test can set the fields a step depends on, call that step, and then
 * read the same fields for the result. The probe keeps nothing but a pointer, so whatever is seen
 * or changed through it is the coordinator's live state.
 */
#pragma once

#include "capture/gopro_capture_coordinator.h"

#include <QElapsedTimer>

namespace vexo::camera::gopro {

// Test access to the coordinator's inner state: crafts the states that a long camera dialogue
// would lead to and calls the private steps directly.
class GoProCaptureCoordinatorProbe {
public:
    // The pointer is neither owned nor checked, so the coordinator must outlive the probe.
    // buildCoordinator() therefore drops the old probe before it replaces the coordinator.
    explicit GoProCaptureCoordinatorProbe(GoProCaptureCoordinator* coordinator) : c(coordinator) {}

    // Assigning through this reference runs no coordinator code; publish() is the separate call
    // for that.
    CameraCaptureSnapshot& capture() { return c->m_capture; }
    QJsonObject& originalState() { return c->m_originalState; }
    QJsonObject& standardState() { return c->m_standardState; }
    QJsonObject& highestState() { return c->m_highestState; }
    QJsonObject& readySettings() { return c->m_readySettings; }
    QJsonObject& lastOwnedState() { return c->m_lastOwnedState; }
    CaptureMediaMap& baselineMedia() { return c->m_baselineMedia; }
    QList<CaptureMediaEntry>& recordedMedia() { return c->m_recordedMedia; }
    QString& journalPath() { return c->m_journalPath; }
    QString& journalSerial() { return c->m_journalSerial; }
    QUuid& currentOperation() { return c->m_currentOperation; }
    QElapsedTimer& startClock() { return c->m_startClock; }
    // Bind the result to a reference to follow the flag: a plain bool copies it and misses later
    // changes.
    bool& commandInFlight() { return c->m_commandInFlight; }
    bool& receiverActive() { return c->m_receiverActive; }
    bool& awaitingReceiverStop() { return c->m_awaitingReceiverStop; }
    bool& previewStreamActive() { return c->m_previewStreamActive; }
    // Returned by value because the answer comes from a coordinator method, so there is no field
    // here to set.
    bool previewStopInProgress() const { return c->previewStopInProgress(); }
    bool& startSent() { return c->m_startSent; }
    bool& recordingObserved() { return c->m_recordingObserved; }
    bool& settingsDirty() { return c->m_settingsDirty; }
    bool& releasePending() { return c->m_releasePending; }
    bool& restoreRunning() { return c->m_restoreRunning; }
    bool& restoreDeferred() { return c->m_restoreDeferred; }
    bool& renewalActive() { return c->m_renewalActive; }
    bool closing() const { return c->m_closing; }
    // Read only: a test can compare the epoch before and after a step but cannot set it.
    quint64 requestEpoch() const { return c->m_requestEpoch; }

    void publish() { c->publishSnapshot(); }
    void fail(const QString& detail, const CameraError& error) { c->failCapture(detail, error); }
    void finish(int status, const CameraError& error) { c->finishOperation(status, error); }
    void readState(std::function<void(const QJsonObject&)> continuation, int retries)
    {
        // The parameter is already the probe's own copy, so moving it on avoids a second copy of
        // the captures.
        c->readCameraState(std::move(continuation), retries);
    }
    void beginJournal(const QJsonObject& state) { c->beginCaptureJournal(state); }
    bool writeJournal() { return c->writeCaptureJournal(); }
    void applySetting(int setting, int option, const QString& detail, std::function<void()> continuation,
                      int retries)
    {
        c->applySetting(setting, option, detail, std::move(continuation), retries);
    }
    void ensureVideoPreset(int preset, std::function<void(bool)> continuation)
    {
        c->ensureVideoPreset(preset, std::move(continuation));
    }
    void restoreSettingsObject(const QJsonObject& target, std::function<void()> continuation, int passes)
    {
        c->restoreSettingsObject(target, std::move(continuation), passes);
    }
    void restoreCapturedSettings(std::function<void()> continuation)
    {
        c->restoreCapturedSettings(std::move(continuation));
    }
    void restoreOriginalProfile(std::function<void()> continuation)
    {
        c->restoreOriginalProfile(std::move(continuation));
    }
    void confirmPreviewStopped(GoProCaptureCoordinator::ErrorCallback callback, int retries)
    {
        c->confirmPreviewStopped(std::move(callback), retries);
    }
    void verifyRecordingState(const QJsonObject& state) { c->verifyRecordingState(state); }
    void setReleaseCallback(GoProCaptureCoordinator::ErrorCallback callback)
    {
        // Only stores the callback; nothing is released by this call.
        c->m_releaseCallback = std::move(callback);
    }

private:
    GoProCaptureCoordinator* c;
};

} // namespace vexo::camera::gopro
