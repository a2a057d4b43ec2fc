#pragma once

#include "app/pipeline_job.h"
#include "zavara/processing_progress.h"
#include "zavara/processing_request.h"
#include "zavara/processing_result.h"
#include "zavara/processing_statistics.h"
#include "media/temporary_video.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QThread>
#include <QtGlobal>

#include <memory>

namespace vexo::ui::playback {
class PlaybackController;
} // namespace vexo::ui::playback

namespace vexo::ui::preview {
class PreviewWorker;
} // namespace vexo::ui::preview

namespace vexo::ui::controllers {

class MediaRuntimeController;
class ProcessingSettingsController;
class VideoSessionController;

// Creates and holds the analysis result: the processed fragment of the source, stored in a
// temporary frame store that the playback controller plays beside the source and the export
// controller saves. Tracks whether the held result still matches the settings (stale) and
// whether it has been neither exported nor discarded (unsaved).
//
// Lives on the GUI thread. Each run goes as a queued call to the worker on the thread
// "Processed video preview" and carries a generation id and its own cancel flag; replies of
// any other generation are dropped. Only the request copy, the cancel flag and the frame store
// are shared with the worker.
class PreviewController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool unsaved READ unsaved NOTIFY stateChanged)
    Q_PROPERTY(qlonglong storageBytes READ storageBytes NOTIFY stateChanged)
    Q_PROPERTY(bool available READ available NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool cancelling READ cancelling NOTIFY stateChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY stateChanged)
    Q_PROPERTY(bool stale READ stale NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString stageName READ stageName NOTIFY progressChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(qlonglong startFrame READ startFrame NOTIFY stateChanged)
    Q_PROPERTY(qlonglong endFrameExclusive READ endFrameExclusive NOTIFY stateChanged)
    Q_PROPERTY(qlonglong frameCount READ frameCount NOTIFY stateChanged)
    Q_PROPERTY(qlonglong durationUs READ durationUs NOTIFY stateChanged)
    Q_PROPERTY(qulonglong settingsRevision READ settingsRevision NOTIFY stateChanged)
    Q_PROPERTY(qulonglong previewRevision READ previewRevision NOTIFY stateChanged)

public:
    // None of the four controllers is owned; all must outlive this one. Starts the worker
    // thread.
    PreviewController(VideoSessionController* videoSession, MediaRuntimeController* mediaRuntime,
                      ProcessingSettingsController* settings,
                      playback::PlaybackController* playback, QObject* parent = nullptr);
    // As above with another pipeline than the program's (a seam for tests).
    PreviewController(VideoSessionController* videoSession, MediaRuntimeController* mediaRuntime,
                      ProcessingSettingsController* settings,
                      playback::PlaybackController* playback, PipelineFactory pipelineFactory,
                      QObject* parent = nullptr);
    // Runs shutdown() when it has not run yet.
    ~PreviewController() override;

    Q_INVOKABLE void acknowledgeDiscard();
    Q_INVOKABLE void discardResult();
    Q_INVOKABLE void createPreview();
    Q_INVOKABLE void cancel();

    // Called by the application controller's operation lock.
    void setSpectrumBusy(bool busy);
    // The request that made the held result, turned into a saved-result export of its frame
    // store; false without a result.
    bool currentResultRequest(project_data::ProcessingRequest* request) const;
    // Called by the export controller after the held result was saved.
    void markResultSaved();
    // Completion time of the held result; null without one.
    QDateTime resultCompletedAt() const;
    const project_data::ProcessingStatistics& statistics() const { return m_statistics; }
    // Cancels a running run and stops the worker thread, waiting for it without time limit.
    // Nothing of the worker reaches the controller afterwards. A second call does nothing.
    void shutdown();

    bool unsaved() const { return m_ready && m_unsavedMark; }
    qlonglong storageBytes() const;
    bool available() const;
    bool busy() const { return m_busy; }
    bool cancelling() const { return m_cancelling; }
    bool ready() const { return m_ready; }
    bool stale() const { return m_stale; }
    bool hasError() const { return !m_errorMessage.isEmpty(); }
    double progress() const { return m_progress; }
    QString stageName() const { return m_stageName; }
    QString errorMessage() const { return m_errorMessage; }
    qlonglong startFrame() const { return m_startFrame; }
    qlonglong endFrameExclusive() const { return m_endFrameExclusive; }
    qlonglong frameCount() const;
    qlonglong durationUs() const { return m_durationUs; }
    qulonglong settingsRevision() const { return m_settingsRevision; }
    qulonglong previewRevision() const { return m_previewRevision; }

signals:
    void stateChanged();
    void progressChanged();

private:
    bool resultMatchesSettings() const;
    void onWorkerProgress(qulonglong generationId, const project_data::ProcessingProgress& progress);
    void onWorkerFinished(qulonglong generationId, const project_data::ProcessingResult& result);
    void onSettingsChanged();
    void onSourceChanged();
    void onCollaboratorStateChanged();
    // Playback lets go of the processed preview whenever it opens the source again (its retry,
    // a repeated analysis): the held result is attached again, or given up when it no longer
    // fits the source.
    void followPlayback();
    bool heldResultFitsSource() const;
    void dropDetachedResult();
    void clearResult();
    // Stores the recomputed availability and emits stateChanged.
    void announceState();

    bool m_spectrumBusy = false;
    VideoSessionController* m_videoSession = nullptr;
    MediaRuntimeController* m_mediaRuntime = nullptr;
    ProcessingSettingsController* m_settings = nullptr;
    playback::PlaybackController* m_playback = nullptr;
    // Owned by its thread: deleted there when the thread finishes.
    preview::PreviewWorker* m_worker = nullptr;
    QThread m_thread;
    std::shared_ptr<project_data::TemporaryVideo> m_result;
    project_data::ProcessingRequest m_pendingRequest;
    project_data::ProcessingRequest m_resultRequest;
    bool m_unsavedMark = false;
    RunCancelFlag m_cancelFlag;
    QString m_stageName;
    QString m_errorMessage;
    project_data::ProcessingStatistics m_statistics;
    quint64 m_generationId = 0;
    quint64 m_settingsRevision = 1;
    quint64 m_pendingRevision = 0;
    quint64 m_previewRevision = 0;
    qint64 m_pendingStartFrame = 0;
    qint64 m_pendingEndFrame = 0;
    qint64 m_startFrame = 0;
    qint64 m_endFrameExclusive = 0;
    qint64 m_durationUs = 0;
    double m_progress = 0.0;
    bool m_busy = false;
    bool m_cancelling = false;
    bool m_ready = false;
    bool m_stale = false;
    bool m_discardOnFinish = false;
    bool m_shutDown = false;
    bool m_cachedAvailable = false;
    // A held result was handed to playback again; its answer is awaited.
    bool m_reattachPending = false;
};

} // namespace vexo::ui::controllers
