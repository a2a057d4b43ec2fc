#pragma once

#include "camera/camera_records.h"
#include "camera/platform/usb_camera_enumerator.h"
#include "capture/capture_journal.h"
#include "capture/capture_media.h"
#include "capture/capture_time_limits.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>

class QTimer;

namespace vexo::camera::gopro {

class GoProHttpClient;
} // namespace vexo::camera::gopro

namespace vexo::camera::transfer {
class RecordingDownload;
} // namespace vexo::camera::transfer

namespace vexo::camera::gopro {

// Everything the program does with a connected camera besides holding the connection: the live
// preview, the recording of one clip, the restoration of the camera's settings, the save of the
// recording and the re-initialisation of the camera. Lives on the camera I/O thread; the camera
// session owns it, calls it directly on that thread and re-emits its signals. Its state is
// published as one CameraCaptureSnapshot through `changed`.
class GoProCaptureCoordinator : public QObject {
    Q_OBJECT

public:
    using ErrorCallback = std::function<void(const CameraError&)>;
    using ControlRenewalHandler = std::function<void(ErrorCallback completion)>;

    explicit GoProCaptureCoordinator(std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator,
                                     QObject* parent = nullptr, const CaptureTimeLimits& limits = {});
    ~GoProCaptureCoordinator() override;

    void startRecording(const QUuid& operation, int durationSeconds);
    void saveRecording(const QUuid& operation, const QString& path);
    void cancelRecordingDownload(const QUuid& operation);
    void restoreCameraSettings(const QUuid& operation);
    void retryLivePreview(const QUuid& operation);
    void reinitializeCamera(const QUuid& operation);
    void setPreviewWanted(bool wanted);
    void onPreviewLiveness(quint64 generation, bool live, const QString& error);
    void onPreviewReady(quint64 generation, bool success, const QString& error);
    void onPreviewStopped(quint64 generation);
    void stopPreviewBeforeRelease(ErrorCallback callback, int retries);
    void onSessionSnapshot(const CameraSnapshot& snapshot);
    void setControlRenewalHandler(ControlRenewalHandler handler);
    void shutdown();

    const CameraCaptureSnapshot& snapshot() const { return m_capture; }
    const CaptureTimeLimits& limits() const { return m_limits; }
    QString journalPath() const { return m_journalPath; }
    // The write step of every journal save; tests make it come up short.
    void setJournalWriteFunction(CaptureJournalWriteFunction write) { m_journalWrite = std::move(write); }

signals:
    void changed(vexo::camera::CameraCaptureSnapshot snapshot);
    void prepareReceiver(vexo::camera::UsbEndpoint endpoint, qulonglong generation);
    void stopReceiver(qulonglong generation);
    void recordingReadyToSave();
    void recordingSaved(QString path);
    void operationAccepted(QUuid operation);
    void operationFinished(vexo::camera::CameraOperationResult result);
    void cancelControlRenewal();

private:
    friend class GoProCaptureCoordinatorProbe; // test access to the state

    using Continuation = std::function<void()>;
    using StateContinuation = std::function<void(const QJsonObject& state)>;
    using ResponseCallback = std::function<void(const QJsonObject& answer, const CameraError& error)>;

    // State and flags.
    void publishSnapshot();
    // Accepts `operation` as the current one when `allowed`; otherwise refuses it as busy with
    // `refusal` as the detail. True when accepted.
    bool beginOperation(const QUuid& operation, bool allowed, const QString& refusal);
    void finishOperation(int status, const CameraError& error);
    void failCapture(const QString& detail, const CameraError& error);
    void sendRequest(int kind, ResponseCallback callback, int a = 0, int b = 0);
    void readCameraState(StateContinuation continuation, int busyRetries);
    void renewControl(Continuation onRenewed, ErrorCallback onFailed);
    void tick();
    // Runs fn after ms on the coordinator unless it closed or the request epoch moved on.
    void later(int ms, Continuation fn);

    bool cameraUsable() const;
    bool cameraIdle() const;
    bool cameraFreeForPreview() const;
    bool isBusyPhase() const;
    bool shutterOutcomeUnresolved() const;
    bool sameCamera() const;
    bool quiet() const;
    void setPhase(const QString& phase) { m_capture.phase = phase; }

    // Live preview.
    void startPreviewIfWanted();
    void stopPreview(Continuation continuation);
    void stopPreviewStream(ErrorCallback callback);
    void confirmPreviewStopped(ErrorCallback callback, int retries);
    // Ends the running stream stop: answers the one who waits for it.
    void finishPreviewStreamStop(const CameraError& error);
    // A stream stop runs exactly while someone waits for its answer.
    bool previewStopInProgress() const { return bool(m_previewStopCallback); }
    void stopUnwantedPreview();

    // Recording cycle.
    // Steps of a start, in order: the preview stopped, control renewed, the state journalled,
    // the baseline media, then the camera's settings changed step by step up to the shutter.
    void renewControlForRecording();
    void beginCaptureJournal(const QJsonObject& state);
    void requestBaselineMedia();
    void onBaselineMedia(const QJsonObject& answer, const CameraError& error);
    void prepareCameraForRecording();
    void recordStandardState();
    void recordHighestState();
    void applyRecordingSetting(int index);
    void verifyRecordingState(const QJsonObject& state);
    void onShutterReply(const CameraError& error);
    void followRecording();
    void onNewMediaPoll(const QJsonObject& answer, const CameraError& error);
    void onRecordingRestored();
    void onSaveMediaList(const QString& path, const QJsonObject& answer, const CameraError& error);
    void onDownloadProgress(qint64 received, qint64 total);
    void onDownloadCombining();
    void onDownloadFinished(const QString& path, const QString& errorCode);
    // Hands the recorded chapters to the recording download; false when it could not start.
    bool startDownload(const QString& path);
    void cancelDownload();

    // Settings and presets.
    bool sameCameraSettings(const QJsonObject& state, const QJsonObject& reference) const;
    bool isKnownCameraState(const QJsonObject& state) const;
    bool recordOwnedState(const QJsonObject& state);
    void applySetting(int setting, int option, const QString& detail, Continuation continuation, int retries);
    void ensureVideoPreset(int presetId, std::function<void(bool flatVideo)> continuation);
    void confirmPreset(int presetId, bool flatVideo, std::function<void(bool)> continuation, int attempts);
    void ensureSystemVideoMode(int mode, Continuation continuation);
    void restoreSettingsObject(const QJsonObject& target, Continuation continuation, int passes);

    // Restoration.
    void restoreCapturedSettings(Continuation continuation);
    void restoreStateStage(const QJsonObject& stage, Continuation continuation);
    void restoreOriginalProfile(Continuation continuation);
    void completeSettingsRestore();

    // Re-initialisation.
    struct ReinitializeContext;
    void reinitializeCheck(std::shared_ptr<ReinitializeContext> context, const QJsonObject& answer,
                           const CameraError& error);
    void reinitializeReceiverStep(std::shared_ptr<ReinitializeContext> context);
    void waitForStableIdle(std::shared_ptr<ReinitializeContext> context);
    void reinitializeRenewal(std::shared_ptr<ReinitializeContext> context);
    void reinitializeReset(std::shared_ptr<ReinitializeContext> context);
    void reinitializeFail(std::shared_ptr<ReinitializeContext> context, const CameraError& error);
    void reinitializeTimedOut(std::shared_ptr<ReinitializeContext> context);
    bool reinitializeCurrent(const std::shared_ptr<ReinitializeContext>& context) const;

    // Capture journal.
    bool writeCaptureJournal();
    void archivePreviousRunJournals();

    CaptureTimeLimits m_limits;
    std::shared_ptr<platform::camera::IUsbCameraEnumerator> m_enumerator;
    GoProHttpClient* m_httpClient = nullptr;
    transfer::RecordingDownload* m_recordingDownload = nullptr;
    QTimer* m_tickTimer = nullptr;
    CameraSnapshot m_sessionSnapshot;
    CameraCaptureSnapshot m_capture;
    QJsonObject m_originalState;
    QJsonObject m_standardState;
    QJsonObject m_highestState;
    QJsonObject m_readySettings;
    QJsonObject m_lastOwnedState;
    CaptureMediaMap m_baselineMedia;
    QList<CaptureMediaEntry> m_recordedMedia;
    QString m_newMediaSignature;
    QString m_journalPath;
    // The journal whose baseline file holds the current baseline media; written once per journal.
    QString m_baselineJournalPath;
    QString m_journalSerial;
    QString m_archivedSerial;
    QElapsedTimer m_startClock;
    QElapsedTimer m_mediaClock;
    QUuid m_currentOperation;
    quint64 m_requestEpoch = 0;
    bool m_commandInFlight = false;
    bool m_receiverActive = false;
    bool m_awaitingReceiverStop = false;
    bool m_previewStreamActive = false;
    bool m_startSent = false;
    bool m_recordingObserved = false;
    bool m_settingsDirty = false;
    bool m_closing = false;
    bool m_releasePending = false;
    bool m_restoreRunning = false;
    bool m_restoreDeferred = false;
    bool m_restoreRequestedByUser = false;
    bool m_renewalActive = false;
    // Whether a recording start would be taken now, as of the last publishSnapshot. The published
    // canStartRecording is stricter while the preview starts (see publishSnapshot).
    bool m_startAcceptable = false;
    int m_idleObservationCount = 0;
    qint64 m_lastCountedObservationMs = -1;
    ControlRenewalHandler m_controlRenewalHandler;
    Continuation m_afterReceiverStop;
    ErrorCallback m_previewStopCallback;
    ErrorCallback m_releaseCallback;
    CaptureJournalWriteFunction m_journalWrite;
};

} // namespace vexo::camera::gopro
