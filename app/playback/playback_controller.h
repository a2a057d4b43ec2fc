#pragma once

#include "playback_worker.h"
#include "media/temporary_video.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QThread>
#include <QtGlobal>

#include <memory>

namespace vexo::ui::controllers {
class AnalysisFragmentController;
class MediaRuntimeController;
class VideoSessionController;
} // namespace vexo::ui::controllers

namespace vexo::ui::playback {

// Side-by-side playback of the source video and, once a processing result is attached, of the
// matching processed frames. Follows the video session: a playable source is opened in the
// worker on the thread "Source video playback" and its first frame shown.
//
// Lives on the GUI thread and never decodes: every operation that touches the video is a queued
// request to the worker tagged with a request id, and a reply whose id is no longer current is
// dropped. Open, reset, seek, step, preview, clear and shutdown take a new id; play and pause
// reuse the current one.
class PlaybackController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY stateChanged)
    Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorMessageChanged)
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY stateChanged)
    Q_PROPERTY(bool canNavigate READ canNavigate NOTIFY stateChanged)
    Q_PROPERTY(bool playPending READ playPending NOTIFY stateChanged)
    Q_PROPERTY(bool pausePending READ pausePending NOTIFY stateChanged)
    Q_PROPERTY(bool previewAvailable READ previewAvailable NOTIFY previewStateChanged)
    Q_PROPERTY(bool hasPreviewFrame READ hasPreviewFrame NOTIFY previewStateChanged)
    Q_PROPERTY(bool previewGenerationActive READ previewGenerationActive NOTIFY stateChanged)
    Q_PROPERTY(bool exportActive READ exportActive NOTIFY stateChanged)
    Q_PROPERTY(double playbackSpeed READ playbackSpeed WRITE setPlaybackSpeed
                   NOTIFY playbackModeChanged)
    Q_PROPERTY(bool loopPlayback READ loopPlayback WRITE setLoopPlayback
                   NOTIFY playbackModeChanged)
    Q_PROPERTY(qlonglong positionUs READ positionUs NOTIFY positionChanged)
    Q_PROPERTY(qlonglong durationUs READ durationUs NOTIFY timelineChanged)
    Q_PROPERTY(qlonglong currentFrameIndex READ currentFrameIndex NOTIFY positionChanged)
    Q_PROPERTY(qlonglong frameCount READ frameCount NOTIFY timelineChanged)
    Q_PROPERTY(double progress READ progress NOTIFY positionChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QString previewErrorMessage READ previewErrorMessage NOTIFY previewStateChanged)

public:
    // The three controllers are not owned and must outlive the playback controller. Starts the
    // worker thread.
    PlaybackController(controllers::VideoSessionController* videoSession,
                       controllers::AnalysisFragmentController* analysisFragment,
                       controllers::MediaRuntimeController* mediaRuntime,
                       QObject* parent = nullptr);
    // As above with another file source than FFmpeg's (a seam for tests).
    PlaybackController(controllers::VideoSessionController* videoSession,
                       controllers::AnalysisFragmentController* analysisFragment,
                       controllers::MediaRuntimeController* mediaRuntime,
                       PlaybackSourceFactory sourceFactory, QObject* parent = nullptr);
    // Closes the source on the worker thread, stops the thread and waits for it without limit.
    ~PlaybackController() override;

    Q_INVOKABLE void togglePlayback();
    Q_INVOKABLE void setPlaybackSpeed(double speedFactor);
    Q_INVOKABLE void play();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void seekToFraction(double fraction);
    Q_INVOKABLE void stepForward();
    Q_INVOKABLE void stepBackward();
    Q_INVOKABLE void retry();

    void setLoopPlayback(bool loop);

    // Set by the preview and export controllers while they run: playback is paused and locked.
    void setPreviewGenerationActive(bool active);
    void setExportActive(bool active);

    // Attaches a finished processing result that covers the source frames
    // [startFrame, endFrameExclusive); true when the request was queued. The worker answers
    // with the pair at startFrame and then previewStateChanged.
    bool setProcessedPreview(std::shared_ptr<project_data::TemporaryVideo> video,
                             qint64 startFrame, qint64 endFrameExclusive);
    void clearProcessedPreview();

    // The latest frames, for display items that attach after they were sent.
    const QImage& sourceFrame() const { return m_sourceFrame; }
    const QImage& previewFrame() const { return m_previewFrame; }
    const QString& sourcePath() const { return m_sourcePath; }

    bool ready() const { return m_ready; }
    bool busy() const { return m_busy; }
    bool playing() const { return m_playing; }
    bool hasFrame() const { return m_hasFrame; }
    bool hasError() const { return !m_errorMessage.isEmpty(); }
    bool canPlay() const;
    bool canNavigate() const;
    bool playPending() const { return m_playPending; }
    bool pausePending() const { return m_pausePending; }
    bool previewAvailable() const { return m_previewAvailable; }
    bool hasPreviewFrame() const { return m_hasPreviewFrame; }
    bool previewGenerationActive() const { return m_previewGenerationActive; }
    bool exportActive() const { return m_exportActive; }
    double playbackSpeed() const { return m_playbackSpeed; }
    bool loopPlayback() const { return m_loopPlayback; }
    qlonglong positionUs() const { return m_positionUs; }
    qlonglong durationUs() const { return m_durationUs; }
    qlonglong currentFrameIndex() const { return m_currentFrameIndex; }
    qlonglong frameCount() const { return m_frameCount; }
    double progress() const;
    QString errorMessage() const { return m_errorMessage; }
    QString previewErrorMessage() const { return m_previewErrorMessage; }

signals:
    void stateChanged();
    void positionChanged();
    void timelineChanged();
    void playbackModeChanged();
    void errorMessageChanged();
    void frameReady(QImage image);
    void frameCleared();
    void previewStateChanged();
    void previewFrameReady(QImage image);
    void previewFrameCleared();

private:
    void syncWithSession();
    bool sourcePlayable(const VideoInfo& info) const;
    void openCurrentSource();
    void resetSource();
    void onSessionFirstFrame(const QImage& image);
    void onFragmentRangeChanged();
    void onFramePairDecoded(qulonglong requestId, const QImage& sourceImage,
                            const QImage& previewImage, qlonglong frameIndex,
                            qlonglong presentationTimeUs);
    void onPlayingChanged(qulonglong requestId, bool playing);
    void onPreviewConfigurationChanged(qulonglong requestId, bool available,
                                       const QString& errorMessage);
    void onOperationFailed(qulonglong requestId, const QString& errorMessage);
    void onEndReached(qulonglong requestId);
    void stepBy(qint64 delta);
    // Raises or lowers the lock flag of one running job; raising it pauses playback.
    void setJobActive(bool* flag, bool active);
    void startPlayback();
    double playbackRate() const;
    quint64 nextRequestId();
    void raiseCancelFlag();
    void clearFrame();
    void clearPreviewFrame();
    void setErrorMessage(const QString& message);
    // Each stores the flag and emits stateChanged only when it changed.
    void setBusy(bool busy);
    void setPlaying(bool playing);
    // Clears both pending flags; true when one was set.
    bool clearPendingFlags();

    // Queued calls on the worker; each runs on the worker thread in the order sent.
    template <typename Request>
    void queueRequest(Request&& request);

    controllers::VideoSessionController* m_videoSession = nullptr;
    controllers::AnalysisFragmentController* m_analysisFragment = nullptr;
    controllers::MediaRuntimeController* m_mediaRuntime = nullptr;
    // Owned by its thread: deleted there when the thread finishes.
    PlaybackWorker* m_worker = nullptr;
    QThread m_thread;
    PlaybackCancelFlag m_cancelFlag;
    QImage m_sourceFrame;
    QImage m_previewFrame;
    QString m_sourcePath;
    QString m_errorMessage;
    QString m_previewErrorMessage;
    quint64 m_requestId = 0;
    qint64 m_positionUs = 0;
    qint64 m_durationUs = 0;
    qint64 m_currentFrameIndex = -1;
    qint64 m_frameCount = 0;
    bool m_ready = false;
    bool m_busy = false;
    bool m_playing = false;
    bool m_playPending = false;
    bool m_pausePending = false;
    // The busy state of the current request id came from a play that restarts at the range
    // start; a refused play then clears it with its answer.
    bool m_restartBusy = false;
    bool m_previewAvailable = false;
    bool m_hasPreviewFrame = false;
    bool m_previewGenerationActive = false;
    bool m_exportActive = false;
    double m_playbackSpeed = 1.0;
    bool m_loopPlayback = false;
    bool m_hasFrame = false;
};

} // namespace vexo::ui::playback
