/*
 * Reads video frames on the worker thread and sends each source image, together with the processed
 * image for the same frame when one applies, tagged with a request id. Opening, seeking, stepping
 * and attaching a preview all decode through decodeSourceFrame, which reads the source, then the
 * preview, then emits the pair; during playback a timer drives the same path. The current frame
 * index is the shared position that steps, range checks and preview lookups start from. A raised
 * cancel flag makes the work give up without an error report. A source failure releases everything
 * but keeps its text, so that later requests can still be answered.
 */
#include "playback_worker.h"

#include "media/libav_video_source_factory.h"
#include "media/video_frame.h"

#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexo::ui::playback {

namespace {

constexpr int kIdleTimerIntervalMs = 33;
// Caps the timer, not the playback rate: above 30 frames per second a tick moves on by several
// frames and shows the last of them.
constexpr double kMaximumTicksPerSecond = 30.0;
// Keeps a sum that rounding left just under a whole number from delaying a frame by one tick.
constexpr double kWholeFrameTolerance = 1e-9;
constexpr int kDecoderThreadLimit = 1;

} // namespace

PlaybackWorker::PlaybackWorker()
    : PlaybackWorker(PlaybackSourceFactory(&media::libav::createVideoSource))
{
}

PlaybackWorker::PlaybackWorker(PlaybackSourceFactory sourceFactory)
    : m_sourceFactory(std::move(sourceFactory))
{
}

PlaybackWorker::~PlaybackWorker()
{
    // Runs on the worker thread as the thread finishes; the controller is waiting for it and
    // wants no more replies.
    const QSignalBlocker blocker(this);
    releaseAll();
}

// Rounds to whole milliseconds: 25 frames per second gives 40 ms, while 60 is capped to 30 and
// gives 33 ms.
int PlaybackWorker::timerIntervalMs(double frameRate)
{
    // Written as a negated comparison so that NaN takes this branch as well as zero and negative
    // rates.
    if (!(frameRate > 0.0))
        return kIdleTimerIntervalMs;
    const double interval = std::round(1000.0 / std::min(kMaximumTicksPerSecond, frameRate));
    // A tiny rate gives an interval beyond int, and converting that would be undefined, so the
    // range is checked before the cast.
    if (!(interval < static_cast<double>(std::numeric_limits<int>::max())))
        return std::numeric_limits<int>::max();
    return std::max(1, static_cast<int>(interval));
}

// Turns one timer interval into whole frames and carries the fraction over. At 60 frames per
// second and 33 ms the first tick has x = 1.98, so 1 frame and 0.98 left; the next has 2.96, so 2
// frames and 0.96 left.
PlaybackTickAdvance PlaybackWorker::advanceForTick(int intervalMs, double frameRate,
                                                   double accumulator)
{
    // The interval stands for the time elapsed since the previous tick.
    const double x = static_cast<double>(intervalMs) * frameRate / 1000.0 + accumulator;
    if (!std::isfinite(x))
        return {};
    PlaybackTickAdvance advance;
    // At least one frame per tick: at 30 frames per second x is 0.99, which would otherwise give a
    // tick without progress. The remainder is then held at 0 instead of becoming -0.01.
    advance.frames = std::max<qint64>(1, static_cast<qint64>(std::floor(x + kWholeFrameTolerance)));
    advance.accumulator = std::max(x - static_cast<double>(advance.frames), 0.0);
    return advance;
}

// Emits playingChanged only on a real change, with the id stored at that moment. Callers therefore
// choose whether to replace m_requestId before or after stopping, and a request that needs an
// answer without a change must emit it itself.
void PlaybackWorker::setPlaying(bool on)
{
    if (m_playing == on)
        return;
    m_playing = on;
    if (on) {
        // Created on first use, inside a request, because a QTimer has to be started and stopped
        // in the thread it belongs to.
        if (m_timer == nullptr) {
            m_timer = new QTimer(this);
            m_timer->setTimerType(Qt::PreciseTimer);
            connect(m_timer, &QTimer::timeout, this, &PlaybackWorker::_decodeNextFrame);
        }
        m_frameAccumulator = 0.0;
        m_timer->start(timerIntervalMs(m_frameRate));
    } else if (m_timer != nullptr) {
        m_timer->stop();
    }
    emit playingChanged(m_requestId, m_playing);
}

void PlaybackWorker::stopForRequest()
{
    setPlaying(false);
}

bool PlaybackWorker::cancelRequested() const
{
    return m_cancelFlag && m_cancelFlag->load();
}

// Tells a read that was called off from one that failed; the first is not reported. Must be asked
// before releaseAll, which drops both the flag and the source.
bool PlaybackWorker::sourceGaveUp() const
{
    return cancelRequested() || (m_source && m_source->isCancelled());
}

// Either flag ends playback at the next check. The interruption flag set by pause leaves the
// source usable, while the cancel flag also makes decoding and seeking return early.
bool PlaybackWorker::stopRequested() const
{
    return m_interruptionRequested.load() || cancelRequested();
}

void PlaybackWorker::openSource(quint64 requestId, const VideoInfo& info,
                                PlaybackCancelFlag cancelFlag)
{
    // Comes before the new id is stored, so the stop of an old playback is reported under the old
    // id. It also resets the flag, rate and range that are filled in below.
    releaseAll();
    m_requestId = requestId;
    m_failureMessage.clear();
    m_videoInfo = info;
    m_cancelFlag = std::move(cancelFlag);
    m_frameRate = info.nominalFrameRate > 0.0 ? info.nominalFrameRate : info.effectiveFrameRate();
    // Until a play sets a narrower range, the whole video counts as the range.
    m_rangeEndFrameExclusive = info.frameCount;

    // The callback holds its own reference: the source may ask it while this worker has
    // already dropped the flag.
    const PlaybackCancelFlag flag = m_cancelFlag;
    const project_data::CancellationCallback cancel = [flag] { return flag && flag->load(); };
    if (m_sourceFactory)
        m_source = m_sourceFactory(cancel, kDecoderThreadLimit);

    QString error;
    if (!m_source || !m_source->openPrepared(info, &error)) {
        // Read before the release, after which a cancelled open would look like a failure.
        const bool silent = sourceGaveUp();
        releaseAll();
        if (!silent) {
            m_failureMessage =
                error.isEmpty() ? tr("Could not prepare source video playback.") : error;
            emit operationFailed(requestId, m_failureMessage);
        }
        return;
    }
    // A read failure has already released the source, and an end of video leaves it open. A
    // cancelled open is released here without a message, so later requests for it stay unanswered.
    if (!decodeSourceFrame() && cancelRequested())
        releaseAll();
}

void PlaybackWorker::closeSource(quint64 requestId)
{
    m_requestId = requestId;
    // With no text left, a seek or step after a deliberate close is ignored instead of being
    // reported as a lost source.
    m_failureMessage.clear();
    releaseAll();
}

// Reads the next source frame in sequence and sends it with its preview image. False means that no
// pair was sent: the end or the failure has then been reported further down, and a cancellation
// stays silent.
bool PlaybackWorker::decodeSourceFrame()
{
    if (!m_source || cancelRequested())
        return false;

    media::VideoFrame frame;
    QString error;
    const media::ReadStatus status = m_source->readFrame(&frame, &error);
    if (status != media::ReadStatus::Frame)
        return stopAfterRead(status, error);
    // Dropped first, so that a source frame outside the preview range is not paired with the image
    // of an earlier frame.
    m_previewImage = QImage();
    // Recorded before the processed frame is read, so that the position stays true to the
    // source even when the preview fails and this frame is never sent.
    m_currentFrameIndex = frame.frameIndex;
    if (!decodePreviewFrame(frame.frameIndex, true))
        return false;
    m_sourceImage = frame.image;
    m_pendingFrameIndex = frame.frameIndex;
    m_pendingPresentationTimeUs = std::max<qint64>(frame.timestampUs, 0);
    emitPendingPair();
    return true;
}

// Moves source and preview on by one frame without fetching images. Advancing both keeps the
// preview in step, so the next shown frame needs no preview seek.
bool PlaybackWorker::skipSourceFrame()
{
    if (!m_source || cancelRequested())
        return false;

    qint64 frameIndex = -1;
    QString error;
    const media::ReadStatus status = m_source->skipFrame(&frameIndex, nullptr, &error);
    if (status != media::ReadStatus::Frame)
        return stopAfterRead(status, error);
    m_currentFrameIndex = frameIndex;
    return decodePreviewFrame(frameIndex, false);
}

// Handles the end, a failure and a cancellation, and returns false in every case so that callers
// can pass it straight on. At the end, playingChanged goes out before endReached.
bool PlaybackWorker::stopAfterRead(media::ReadStatus status, const QString& error)
{
    if (status == media::ReadStatus::EndOfVideo) {
        emitPendingPair();
        setPlaying(false);
        emit endReached(m_requestId);
        return false;
    }
    if (!sourceGaveUp())
        failPlayback(error.isEmpty() ? tr("Could not decode the next video frame.") : error);
    return false;
}

// Fetches or skips the processed frame for one source frame; outside the preview range it succeeds
// without an image. With a preview of [100, 150), source frame 120 needs stored frame 20: if 19
// was read last it is simply the next one, otherwise a seek comes first.
bool PlaybackWorker::decodePreviewFrame(qint64 sourceFrameIndex, bool withImage)
{
    if (!m_previewSource || sourceFrameIndex < m_previewStartFrame
        || sourceFrameIndex >= m_previewEndFrame)
        return true;

    // The preview source numbers its frames from 0, so the stored frame that belongs to source
    // frame F is F - previewStartFrame. It is read sequentially; a seek only when the needed
    // frame is not the next one.
    const qint64 previewIndex = sourceFrameIndex - m_previewStartFrame;
    QString error;
    if (previewIndex != m_previewFrameIndex + 1
        && !m_previewSource->seekToFrame(previewIndex, &error)) {
        failPreview(error);
        return false;
    }

    media::VideoFrame frame;
    qint64 deliveredIndex = -1;
    media::ReadStatus status;
    if (withImage) {
        status = m_previewSource->readFrame(&frame, &error);
        deliveredIndex = frame.frameIndex;
    } else {
        status = m_previewSource->skipFrame(&deliveredIndex, nullptr, &error);
    }
    // A frame with another index is treated as a failure, since showing it would put two different
    // moments side by side.
    if (status != media::ReadStatus::Frame || deliveredIndex != previewIndex) {
        failPreview(error.isEmpty() ? tr("Could not decode the matching processed preview frame.")
                                    : error);
        return false;
    }
    if (withImage)
        m_previewImage = frame.image;
    m_previewFrameIndex = previewIndex;
    return true;
}

// Clearing the source image makes a second call do nothing, so the range and end handling can call
// this without sending a pair twice.
void PlaybackWorker::emitPendingPair()
{
    if (m_sourceImage.isNull())
        return;
    emit framePairDecoded(m_requestId, m_sourceImage, m_previewImage, m_pendingFrameIndex,
                          m_pendingPresentationTimeUs);
    m_sourceImage = QImage();
    m_previewImage = QImage();
    m_pendingFrameIndex = -1;
    m_pendingPresentationTimeUs = 0;
}

bool PlaybackWorker::seekSourceToFrame(qint64 frameIndex)
{
    if (!m_source || cancelRequested())
        return false;

    // An unknown frame count of 0 gives 0 here, which keeps the bounds of the clamp in order.
    const qint64 lastFrame = std::max<qint64>(m_videoInfo.frameCount - 1, 0);
    const qint64 target = std::clamp<qint64>(frameIndex, 0, lastFrame);
    QString error;
    if (m_source->seekToFrame(target, &error))
        return decodeSourceFrame();
    if (!sourceGaveUp())
        failPlayback(error.isEmpty() ? tr("Could not seek to the requested video frame.") : error);
    return false;
}

// A range end of 0 means no known end, and playback then runs until the source reports its end.
// With an end of 100, frame 99 is the last.
bool PlaybackWorker::onLastFrameOfRange() const
{
    return m_rangeEndFrameExclusive > 0 && m_currentFrameIndex >= m_rangeEndFrameExclusive - 1;
}

void PlaybackWorker::finishRange()
{
    setPlaying(false);
    emit endReached(m_requestId);
}

// Timer slot. Moves on by the frames due in this tick, decodes images only for the one to be
// shown, and ends or restarts at the end of the range.
void PlaybackWorker::_decodeNextFrame()
{
    if (!m_playing || !m_source)
        return;
    if (stopRequested()) {
        setPlaying(false);
        return;
    }

    const PlaybackTickAdvance advance =
        advanceForTick(timerIntervalMs(m_frameRate), m_frameRate, m_frameAccumulator);
    m_frameAccumulator = advance.accumulator;

    for (qint64 i = 0; i < advance.frames; ++i) {
        if (stopRequested()) {
            setPlaying(false);
            return;
        }
        // Reached when the previous tick showed the last frame with loop set, or a seek landed at
        // or past the end. Looping uses this tick to show the range start.
        if (onLastFrameOfRange()) {
            emitPendingPair();
            if (m_loopPlayback.load()) {
                m_frameAccumulator = 0.0;
                seekSourceToFrame(m_rangeStartFrame);
            } else {
                finishRange();
            }
            return;
        }

        // The last frame of the range needs its image even in the middle of a tick. With an end of
        // 100, the position at 98 and 3 frames due, frame 99 comes first and would otherwise be
        // skipped, leaving the final picture unseen.
        const bool nextIsLast = m_rangeEndFrameExclusive > 0
            && m_currentFrameIndex + 1 >= m_rangeEndFrameExclusive - 1;
        const bool decoded = (i == advance.frames - 1 || nextIsLast) ? decodeSourceFrame()
                                                                     : skipSourceFrame();
        if (!decoded)
            return;

        if (onLastFrameOfRange()) {
            emitPendingPair();
            // With loop set the next tick starts again at the range start.
            if (!m_loopPlayback.load())
                finishRange();
            return;
        }
    }
}

// Reuses the current id instead of taking a new one, so a play queued before a newer request is
// dropped. The rate is stored before setPlaying, which derives the timer interval from it.
void PlaybackWorker::play(quint64 requestId, qint64 startFrame, qint64 rangeStartFrame,
                          qint64 rangeEndFrameExclusive, double frameRate)
{
    if (requestId != m_requestId)
        return;
    // At least one frame must follow the start: with an end of 100, starting at 98 is accepted and
    // at 99 refused.
    const bool refused = !m_source || m_playing || !std::isfinite(frameRate) || frameRate <= 0.0
        || rangeStartFrame < 0 || startFrame < rangeStartFrame
        || rangeEndFrameExclusive - startFrame < 2
        || rangeEndFrameExclusive > m_videoInfo.frameCount;
    if (refused) {
        // The controller waits for an answer to every play of the current id.
        emit playingChanged(m_requestId, m_playing);
        return;
    }

    m_frameRate = frameRate;
    m_rangeStartFrame = rangeStartFrame;
    m_rangeEndFrameExclusive = rangeEndFrameExclusive;
    // An earlier pause leaves this raised, and the first tick would stop at once.
    m_interruptionRequested.store(false);
    // When the position is already at the start, its frame has been read and no seek is needed;
    // otherwise the seek sends the start frame before playback begins.
    if (startFrame == m_currentFrameIndex || seekSourceToFrame(startFrame)) {
        setPlaying(true);
        return;
    }
    // The seek reported a source failure (operationFailed) or the end (endReached) itself, or
    // it was cancelled for a newer request; a preview failure leaves the source open and
    // answers only for the preview, so the play still needs its answer.
    if (m_source && !cancelRequested())
        emit playingChanged(m_requestId, false);
}

void PlaybackWorker::pause(quint64 requestId)
{
    if (requestId != m_requestId)
        return;
    m_interruptionRequested.store(true);
    setPlaying(false);
}

void PlaybackWorker::seekToFrame(quint64 requestId, qint64 frameIndex)
{
    if (!m_source) {
        reportLostSource(requestId);
        return;
    }
    m_requestId = requestId;
    // Must be read before the stop. A seek during playback thus reports a stop and then a start,
    // both under the new id, and keeps the range and rate.
    const bool wasPlaying = m_playing;
    stopForRequest();
    if (seekSourceToFrame(frameIndex) && wasPlaying)
        setPlaying(true);
}

// Steps from the last frame read and leaves playback stopped. The target is held inside the video,
// so a step back from frame 0 reads frame 0 again.
void PlaybackWorker::stepFrames(quint64 requestId, qint64 delta)
{
    if (!m_source) {
        reportLostSource(requestId);
        return;
    }
    m_requestId = requestId;
    stopForRequest();
    const qint64 lastFrame = std::max<qint64>(m_videoInfo.frameCount - 1, 0);
    seekSourceToFrame(std::clamp<qint64>(m_currentFrameIndex + delta, 0, lastFrame));
}

void PlaybackWorker::reportLostSource(quint64 requestId)
{
    // A source failure whose report carried an id that the controller had already replaced
    // (it was dropped there) must not leave the newer request waiting for a frame forever, nor
    // leave the controller showing a source that is gone.
    if (m_failureMessage.isEmpty())
        return;
    m_requestId = requestId;
    emit operationFailed(m_requestId, m_failureMessage);
}

// Describes the stored result as a video of its own that starts at frame 0, with the remaining
// fields taken from the source. The range [100, 250) at 25 frames per second gives 150 frames and
// 6,000,000 microseconds.
VideoInfo PlaybackWorker::processedPreviewInfo(const VideoInfo& source, qint64 startFrame,
                                               qint64 endFrameExclusive)
{
    const qint64 frameCount = endFrameExclusive - startFrame;
    const double nominalRate = source.nominalFrameRate;
    VideoInfo info = source;
    info.filePath = QStringLiteral("temporary-result");
    info.containerName = QStringLiteral("vexo-frame-store");
    info.codecName = QStringLiteral("raw-image");
    info.frameCount = frameCount;
    // 0 means not available: without a positive nominal rate there is no duration to give.
    info.durationUs = std::isfinite(nominalRate) && nominalRate > 0.0
        ? std::llround(static_cast<double>(frameCount) * 1'000'000.0 / nominalRate)
        : 0;
    info.variableFrameRate = false;
    return info;
}

// Replaces any attached preview. The old one is released before the checks, so a refused or failed
// request leaves none attached.
void PlaybackWorker::setProcessedPreview(quint64 requestId,
                                         std::shared_ptr<project_data::TemporaryVideo> video,
                                         qint64 startFrame, qint64 endFrameExclusive)
{
    m_requestId = requestId;
    stopForRequest();
    releasePreview();
    if (!m_source || !video || startFrame < 0 || endFrameExclusive <= startFrame
        || endFrameExclusive > m_videoInfo.frameCount) {
        emit previewConfigurationChanged(m_requestId, false,
                                         tr("The processed preview range is invalid."));
        if (!m_source)
            reportLostSource(requestId);
        return;
    }

    auto preview = std::make_unique<media::TemporaryVideoSource>(std::move(video), 0);
    QString error;
    if (!preview->openPrepared(processedPreviewInfo(m_videoInfo, startFrame, endFrameExclusive),
                               &error)) {
        emit previewConfigurationChanged(
            m_requestId, false, error.isEmpty() ? tr("Could not open the processed preview.") : error);
        return;
    }
    m_previewSource = std::move(preview);
    m_previewStartFrame = startFrame;
    m_previewEndFrame = endFrameExclusive;
    // Stands just before stored frame 0, so the first read at startFrame needs no preview seek.
    m_previewFrameIndex = -1;
    // The pair goes out before the confirmation. If the seek or a read fails, that path has sent
    // its own report and no success may follow.
    if (seekSourceToFrame(startFrame) && m_previewSource)
        emit previewConfigurationChanged(m_requestId, true, QString());
}

// Answers even when no preview was attached. The source position is kept and no frame is sent
// again.
void PlaybackWorker::clearProcessedPreview(quint64 requestId)
{
    m_requestId = requestId;
    stopForRequest();
    releasePreview();
    emit previewConfigurationChanged(m_requestId, false, QString());
    if (!m_source)
        reportLostSource(requestId);
}

void PlaybackWorker::releasePreview()
{
    if (m_previewSource) {
        m_previewSource->close();
        m_previewSource.reset();
    }
    m_previewImage = QImage();
    m_previewStartFrame = 0;
    m_previewEndFrame = 0;
    m_previewFrameIndex = -1;
}

// Stops first, so that the timer cannot tick on a closed source. The request id, failure text and
// loop setting are kept, because failure reports and later requests still use them.
void PlaybackWorker::releaseAll()
{
    setPlaying(false);
    releasePreview();
    if (m_source) {
        m_source->close();
        m_source.reset();
    }
    m_cancelFlag.reset();
    m_videoInfo = VideoInfo();
    m_sourceImage = QImage();
    m_pendingPresentationTimeUs = 0;
    m_rangeEndFrameExclusive = 0;
    m_rangeStartFrame = 0;
    m_frameRate = 0.0;
    m_frameAccumulator = 0.0;
    m_currentFrameIndex = -1;
    m_pendingFrameIndex = -1;
    m_interruptionRequested.store(false);
}

// Closes the source for good: playback needs a new openSource. The text is kept for requests that
// arrive afterwards.
void PlaybackWorker::failPlayback(const QString& text)
{
    const quint64 requestId = m_requestId;
    releaseAll();
    m_failureMessage = text;
    emit operationFailed(requestId, text);
}

// Drops the preview but keeps the source and its position, so the video can still be played
// without processed frames.
void PlaybackWorker::failPreview(const QString& text)
{
    setPlaying(false);
    releasePreview();
    emit previewConfigurationChanged(m_requestId, false,
                                     text.isEmpty() ? tr("Processed preview playback failed.") : text);
}

} // namespace vexo::ui::playback
