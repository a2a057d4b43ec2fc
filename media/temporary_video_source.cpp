/*
 * Replays a stored result under the frame numbers of its source video. Either open method needs a
 * result with frames and rewinds to its start; the record set there supplies the rate for time
 * seeks and timestamps. Seeks turn a time or source frame number into a position in the store, and
 * both reading methods go through readNext, which reads, renumbers and advances.
 */
#include "temporary_video_source.h"

#include "error_output.h"

#include <cmath>

namespace vexo::media {

TemporaryVideoSource::TemporaryVideoSource(std::shared_ptr<project_data::TemporaryVideo> result,
                                           qint64 firstFrameIndex)
    : m_result(std::move(result))
    , m_firstFrameIndex(firstFrameIndex)
{
}

bool TemporaryVideoSource::hasFrames() const
{
    return m_result && m_result->frameCount() > 0;
}

bool TemporaryVideoSource::open(const QString& filePath, QString* error)
{
    Q_UNUSED(filePath);
    if (!hasFrames()) {
        setMessage(error, tr("No analysis result is available."));
        return false;
    }
    m_info = m_result->videoInfo();
    m_position = 0;
    m_open = true;
    return true;
}

bool TemporaryVideoSource::openPrepared(const VideoInfo& info, QString* error)
{
    if (!hasFrames()) {
        setMessage(error, tr("No analysis result is available."));
        return false;
    }
    m_info = info;
    m_position = 0;
    m_open = true;
    return true;
}

bool TemporaryVideoSource::seekToTimeUs(qint64 timeUs, QString* error)
{
    // At 30 fps, 500000 us gives frame 15. The bound stays below the qint64 limit of about
    // 9.22e18, because llround has no defined result for NaN or a value out of range.
    const double frame = static_cast<double>(timeUs) * m_info.nominalFrameRate / 1'000'000.0;
    if (!std::isfinite(frame) || std::abs(frame) > 9.0e18) {
        setMessage(error, tr("The requested frame is outside the analysis result."));
        return false;
    }
    return seekToFrame(std::llround(frame), error);
}

bool TemporaryVideoSource::seekToFrame(qint64 frameIndex, QString* error)
{
    // With a first index of 100 and 50 stored frames, 100 to 149 are accepted. A refused seek
    // leaves the position as it was.
    if (!m_open || !m_result || frameIndex < m_firstFrameIndex
        || frameIndex - m_firstFrameIndex >= m_result->frameCount()) {
        setMessage(error, tr("The requested frame is outside the analysis result."));
        return false;
    }
    m_position = frameIndex - m_firstFrameIndex;
    return true;
}

ReadStatus TemporaryVideoSource::readNext(VideoFrame* frame, QString* error)
{
    if (!m_open || frame == nullptr || !m_result)
        return ReadStatus::Error;
    if (m_position >= m_result->frameCount())
        return ReadStatus::EndOfVideo;
    if (!m_result->readFrame(m_position, frame, error))
        return ReadStatus::Error;

    // The stored header is not trusted for numbering: the frame is the source's frame at this
    // position of the fragment, timed by the record's rate.
    frame->frameIndex = m_firstFrameIndex + m_position;
    const double rate = m_info.nominalFrameRate;
    // Frame 110 at 25 fps gets 4400000 us. Without a usable rate the time is 0 rather than
    // negative, so isValid() still accepts the frame.
    frame->timestampUs = std::isfinite(rate) && rate > 0.0
        ? std::llround(static_cast<double>(frame->frameIndex) * 1'000'000.0 / rate)
        : 0;
    // Advances only after a successful read, so a failed one leaves the position on the same
    // frame.
    ++m_position;
    return ReadStatus::Frame;
}

ReadStatus TemporaryVideoSource::readFrame(VideoFrame* frame, QString* error)
{
    return readNext(frame, error);
}

ReadStatus TemporaryVideoSource::skipFrame(qint64* frameIndex, qint64* timestampUs, QString* error)
{
    // Skipping reads the whole picture and drops it; the outputs are written only when a frame was
    // read.
    VideoFrame scratch;
    const ReadStatus status = readNext(&scratch, error);
    if (status == ReadStatus::Frame) {
        if (frameIndex != nullptr)
            *frameIndex = scratch.frameIndex;
        if (timestampUs != nullptr)
            *timestampUs = scratch.timestampUs;
    }
    return status;
}

} // namespace vexo::media
