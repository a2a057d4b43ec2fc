#pragma once

#include "media/processing_callbacks.h"
#include "media/temporary_video.h"
#include "media/temporary_video_source.h"
#include "media/video_info.h"
#include "media/video_source.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>

class QTimer;

namespace vexo::ui::playback {

// Raised on the GUI thread when the opened source is given up; read by the worker and, through
// the source's cancellation callback, by FFmpeg. A new flag per opened source.
using PlaybackCancelFlag = std::shared_ptr<std::atomic_bool>;

// Makes the file source the worker plays (a seam for tests; the program uses
// media::libav::createVideoSource). Called on the worker thread.
using PlaybackSourceFactory = std::function<std::unique_ptr<media::IVideoSource>(
    const project_data::CancellationCallback& cancel, int decoderThreadLimit)>;

// How far one timer tick moves the playback.
struct PlaybackTickAdvance {
    qint64 frames = 1;        // source frames to advance, at least one
    double accumulator = 0.0; // fractional frames carried to the next tick, never negative
};

// All decoding of side-by-side playback. Lives on the controller's thread "Source video
// playback" and is the playback clock: a precise timer advances the source by the elapsed
// interval times the playback rate, decodes the frame to show and, inside the processed range,
// the stored processed frame of the same index, and sends both as one pair.
//
// The requests below run on the worker thread, each from a queued call of the controller, one
// at a time and never inside a tick. Every signal carries the id of the request being served.
// Only requestInterruption() and setLoopPlayback() may be called from another thread.
class PlaybackWorker : public QObject {
    Q_OBJECT

public:
    // Created without a parent: the owner moves it to its thread and has the thread's finished
    // signal delete it there.
    PlaybackWorker();
    explicit PlaybackWorker(PlaybackSourceFactory sourceFactory);
    // Releases everything without signalling.
    ~PlaybackWorker() override;

    // 33 ms when frameRate is not positive, else 1000 / min(30, frameRate) rounded, at least 1:
    // playback never ticks faster than 30 times a second.
    static int timerIntervalMs(double frameRate);
    // The frames one tick of intervalMs advances at frameRate, with the fraction carried from
    // the previous tick.
    static PlaybackTickAdvance advanceForTick(int intervalMs, double frameRate,
                                              double accumulator);

    // The record the processed preview source is opened with: the source's record for the
    // covered frames [startFrame, endFrameExclusive), numbered from 0.
    static VideoInfo processedPreviewInfo(const VideoInfo& source, qint64 startFrame,
                                          qint64 endFrameExclusive);

    void openSource(quint64 requestId, const VideoInfo& info, PlaybackCancelFlag cancelFlag);
    void closeSource(quint64 requestId);
    // Ignored without reply when requestId is not the current one. Any other refusal is
    // answered with playingChanged carrying the actual playing state, so that the controller
    // does not wait for a start that never comes.
    void play(quint64 requestId, qint64 startFrame, qint64 rangeStartFrame,
              qint64 rangeEndFrameExclusive, double frameRate);
    void pause(quint64 requestId);
    // Without a source (it was released by a failure) these four answer with that failure
    // again, the preview requests after their own answer.
    void seekToFrame(quint64 requestId, qint64 frameIndex);
    void stepFrames(quint64 requestId, qint64 delta);
    void setProcessedPreview(quint64 requestId, std::shared_ptr<project_data::TemporaryVideo> video,
                             qint64 startFrame, qint64 endFrameExclusive);
    void clearProcessedPreview(quint64 requestId);

    // Any thread: a running tick stops at its next frame.
    void requestInterruption() { m_interruptionRequested.store(true); }
    // Any thread: takes effect during a running playback.
    void setLoopPlayback(bool loop) { m_loopPlayback.store(loop); }

    // Worker thread only.
    bool isPlaying() const { return m_playing; }
    qint64 currentFrameIndex() const { return m_currentFrameIndex; }
    double frameRate() const { return m_frameRate; }
    double frameAccumulator() const { return m_frameAccumulator; }
    bool hasPreview() const { return m_previewSource != nullptr; }

signals:
    void framePairDecoded(qulonglong requestId, QImage sourceImage, QImage previewImage,
                          qlonglong frameIndex, qlonglong presentationTimeUs);
    void previewConfigurationChanged(qulonglong requestId, bool available, QString errorMessage);
    void playingChanged(qulonglong requestId, bool playing);
    void operationFailed(qulonglong requestId, QString errorMessage);
    void endReached(qulonglong requestId);

public slots:
    // One timer tick; sends at most one pair, the last frame it reached.
    void _decodeNextFrame();

private:
    void setPlaying(bool on);
    void stopForRequest();
    bool decodeSourceFrame();
    bool skipSourceFrame();
    // A read of the next frame that gave none: the end of the video sends the last pending
    // pair and stops playback; an error fails it. Returns false.
    bool stopAfterRead(media::ReadStatus status, const QString& error);
    bool decodePreviewFrame(qint64 sourceFrameIndex, bool withImage);
    void emitPendingPair();
    bool seekSourceToFrame(qint64 frameIndex);
    bool cancelRequested() const;
    bool sourceGaveUp() const;
    bool stopRequested() const;
    bool onLastFrameOfRange() const;
    void finishRange();
    void reportLostSource(quint64 requestId);
    void releasePreview();
    void releaseAll();
    void failPlayback(const QString& text);
    void failPreview(const QString& text);

    PlaybackSourceFactory m_sourceFactory;
    std::unique_ptr<media::IVideoSource> m_source;
    std::unique_ptr<media::TemporaryVideoSource> m_previewSource;
    PlaybackCancelFlag m_cancelFlag;
    // The text of the failure that released the source; empty after an open or close.
    QString m_failureMessage;
    QTimer* m_timer = nullptr;
    VideoInfo m_videoInfo;
    QImage m_sourceImage;
    QImage m_previewImage;
    quint64 m_requestId = 0;
    qint64 m_currentFrameIndex = -1;
    qint64 m_pendingFrameIndex = -1;
    qint64 m_pendingPresentationTimeUs = 0;
    qint64 m_previewStartFrame = 0;
    qint64 m_previewEndFrame = 0;
    qint64 m_previewFrameIndex = -1;
    qint64 m_rangeEndFrameExclusive = 0;
    qint64 m_rangeStartFrame = 0;
    double m_frameRate = 0.0;
    double m_frameAccumulator = 0.0;
    std::atomic_bool m_interruptionRequested{false};
    std::atomic_bool m_loopPlayback{false};
    bool m_playing = false;
};

} // namespace vexo::ui::playback
