#include "libav_video_source.h"

#include "error_output.h"
#include "media/internal/libav_ffmpeg.h"
#include "media/internal/scale_buffers.h"
#include "libav_runtime.h"
#include "libav_video_analyzer.h"
#include "stream_rotation.h"

#include <QCoreApplication>
#include <QTransform>

#include <cmath>

namespace vexo::media::libav {

struct DecoderState {
    FormatContextPtr format;
    CodecContextPtr codec;
    PacketPtr packet;
    FramePtr frame;
    SwsContextPtr scaler;
    AVStream* stream = nullptr;
    int streamIndex = -1;
    int64_t seekTarget = AV_NOPTS_VALUE;
    int rotation = 0;
    bool inputOpened = false;
    bool endOfInput = false;
    bool flushSent = false;

    // Where the last seek asked the demuxer to go, whether a frame has come out since, and how
    // often the seek has been moved back (see decodeNextFrame).
    int64_t seekPosition = AV_NOPTS_VALUE;
    bool awaitingFirstFrameAfterSeek = false;
    int seekRetreats = 0;
    bool restartedFromFirstByte = false;

    // Nothing has been read or sought since the file was opened: the next frame decoded is
    // frame 0 without any seek.
    bool untouched = true;
    // What the first frame after the last seek showed: it came after the wanted time although
    // every earlier start was tried, or it is not where the demuxer's index puts a frame of its
    // time. Either way no frame of this run can be trusted to be the wanted one.
    bool seekOvershot = false;
    bool landingUnconfirmed = false;
    // A seek has decoded and confirmed its frame, which waits in `frame` for the next read.
    bool framePending = false;

    ~DecoderState()
    {
        packet.reset();
        frame.reset();
        scaler.reset();
        codec.reset();
        format.reset();
    }
};

namespace {

constexpr int kDecodedFrame = 0;
constexpr int kEndOfStream = 1;
constexpr int kDecodeError = 2;

// Enough to walk back from any frame to the start of a stream of 2^20 frames.
constexpr int kMaxSeekRetreats = 24;

QString withFfmpegError(const QString& message, int code)
{
    return message.arg(ffmpegErrorText(code));
}

qint64 nominalTimeUs(qint64 index, double nominalFrameRate)
{
    return std::llround(static_cast<double>(index) * 1000000.0 / nominalFrameRate);
}

} // namespace

LibavVideoSource::LibavVideoSource(const project_data::CancellationCallback& cancel,
                                   int decoderThreadLimit)
    : m_latch(cancel)
    , m_decoderThreadLimit(decoderThreadLimit > 0 ? decoderThreadLimit : 0)
{
}

LibavVideoSource::~LibavVideoSource()
{
    close();
}

bool LibavVideoSource::open(const QString& filePath, QString* error)
{
    close();
    m_latch.reset();
    LibavVideoAnalyzer analyzer(m_latch.callback());
    VideoInfo info;
    if (!analyzer.analyze(filePath, &info, error, {}, {})) {
        if (analyzer.wasCancelled())
            m_latch.set();
        return false;
    }
    return prepare(info, error);
}

bool LibavVideoSource::openPrepared(const VideoInfo& info, QString* error)
{
    close();
    m_latch.reset();
    return prepare(info, error);
}

void LibavVideoSource::close()
{
    m_decoder.reset();
    m_info = VideoInfo();
    m_nextIndex = 0;
    m_positionError.clear();
    m_open = false;
}

bool LibavVideoSource::isOpen() const
{
    return m_open;
}

const VideoInfo& LibavVideoSource::videoInfo() const
{
    return m_info;
}

bool LibavVideoSource::isCancelled() const
{
    return m_latch.isSet();
}

bool LibavVideoSource::seekToTimeUs(qint64 timeUs, QString* error)
{
    if (!m_open)
        return fail(error, tr("The video file is not open."));
    if (timeUs < 0 || (m_info.durationUs > 0 && timeUs >= m_info.durationUs))
        return fail(error, tr("The seek position is outside the video."));
    // The first frame whose nominal time is at or after timeUs; the small subtraction keeps a
    // time that lands on a frame (up to rounding) on that frame rather than the next.
    const double position =
        std::ceil(static_cast<double>(timeUs) * m_info.nominalFrameRate / 1000000.0 - 1e-12);
    if (position < 0.0
        || (m_info.frameCount > 0 && position >= static_cast<double>(m_info.frameCount)))
        return fail(error, tr("The frame index is outside the video."));
    return seekToIndex(static_cast<qint64>(position), error);
}

bool LibavVideoSource::seekToFrame(qint64 frameIndex, QString* error)
{
    if (!m_open)
        return fail(error, tr("The video file is not open."));
    if (frameIndex < 0 || (m_info.frameCount > 0 && frameIndex >= m_info.frameCount))
        return fail(error, tr("The frame index is outside the video."));
    return seekToIndex(frameIndex, error);
}

ReadStatus LibavVideoSource::readFrame(VideoFrame* frame, QString* error)
{
    return readNext(frame, nullptr, nullptr, true, error);
}

ReadStatus LibavVideoSource::skipFrame(qint64* frameIndex, qint64* timestampUs, QString* error)
{
    return readNext(nullptr, frameIndex, timestampUs, false, error);
}

bool LibavVideoSource::prepare(const VideoInfo& info, QString* error)
{
    if (!LibavRuntime::checkVersions(error))
        return false;
    if (info.filePath.isEmpty() || !info.hasValidFrameSize() || !(info.nominalFrameRate > 0.0)
        || !info.hasTimingInformation()
        || (info.variableFrameRate && !info.hasFrameTimestamps()))
        return fail(error, tr("The prepared video metadata is incomplete or unsupported."));
    if (m_latch.query())
        return fail(error, tr("Starting video decoding was cancelled."));

    m_info = info;
    m_decoder = std::make_unique<DecoderState>();
    if (!openDecoder(error)) {
        // close() leaves the latch alone, so a caller still sees that a cancellation caused
        // the failure.
        close();
        return false;
    }
    m_nextIndex = 0;
    m_open = true;
    if (error != nullptr)
        error->clear();
    return true;
}

bool LibavVideoSource::openDecoder(QString* error)
{
    DecoderState& state = *m_decoder;

    state.format.reset(avformat_alloc_context());
    if (!state.format)
        return fail(error, tr("Could not allocate the FFmpeg input context."));
    // The latch is a member of this source and outlives the decoder state, so FFmpeg never
    // calls back into freed memory.
    state.format->interrupt_callback = interruptCallbackFor(&m_latch);

    // avformat_open_input frees the context on failure and nulls the pointer.
    AVFormatContext* rawFormat = state.format.release();
    const QByteArray path = m_info.filePath.toUtf8();
    int rc = avformat_open_input(&rawFormat, path.constData(), nullptr, nullptr);
    state.format.reset(rawFormat);
    if (rc < 0)
        return fail(error, withFfmpegError(
                               tr("Could not open the video through FFmpeg libraries: %1"), rc));
    state.inputOpened = true;

    rc = avformat_find_stream_info(state.format.get(), nullptr);
    if (rc < 0)
        return fail(error, withFfmpegError(tr("Could not read video stream information: %1"), rc));

    const AVCodec* decoder = nullptr;
    const int streamIndex =
        av_find_best_stream(state.format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (streamIndex < 0 || decoder == nullptr)
        return fail(error, tr("The file contains no video stream supported by this FFmpeg build."));
    state.streamIndex = streamIndex;
    state.stream = state.format->streams[streamIndex];

    state.codec.reset(avcodec_alloc_context3(decoder));
    if (!state.codec)
        return fail(error, tr("Could not allocate the FFmpeg decoder context."));
    rc = avcodec_parameters_to_context(state.codec.get(), state.stream->codecpar);
    if (rc < 0)
        return fail(error, withFfmpegError(tr("Could not configure the FFmpeg decoder: %1"), rc));
    if (m_decoderThreadLimit > 0)
        state.codec->thread_count = m_decoderThreadLimit;
    rc = avcodec_open2(state.codec.get(), decoder, nullptr);
    if (rc < 0)
        return fail(error, withFfmpegError(tr("Could not start the FFmpeg decoder: %1"), rc));

    state.packet.reset(av_packet_alloc());
    state.frame.reset(av_frame_alloc());
    if (!state.packet || !state.frame)
        return fail(error, tr("Could not allocate FFmpeg frame buffers."));

    state.rotation = streamRotationDegrees(state.stream);
    const int codedWidth = state.stream->codecpar->width;
    const int codedHeight = state.stream->codecpar->height;
    QSize upright;
    if (state.rotation == 0 || state.rotation == 180)
        upright = QSize(codedWidth, codedHeight);
    else if (state.rotation == 90 || state.rotation == 270)
        upright = QSize(codedHeight, codedWidth);
    else
        return fail(error, tr("This video uses an unsupported non-right-angle display rotation."));
    if (upright != m_info.frameSize)
        return fail(error, tr("Decoded video dimensions do not match the analyzed metadata."));
    return true;
}

int LibavVideoSource::decodeNextFrame(QString* error)
{
    DecoderState& state = *m_decoder;
    state.untouched = false;
    if (state.framePending) {
        state.framePending = false;
        return kDecodedFrame;
    }
    for (;;) {
        if (m_latch.query()) {
            fail(error, tr("Video decoding was cancelled."));
            return kDecodeError;
        }

        int rc = avcodec_receive_frame(state.codec.get(), state.frame.get());
        if (rc >= 0) {
            if (state.seekTarget == AV_NOPTS_VALUE)
                return kDecodedFrame;
            const int64_t timestamp = state.frame->best_effort_timestamp;
            const bool firstAfterSeek = state.awaitingFirstFrameAfterSeek;
            state.awaitingFirstFrameAfterSeek = false;
            if (timestamp != AV_NOPTS_VALUE && firstAfterSeek && timestamp > state.seekTarget
                && retreatSeek()) {
                // The demuxer landed past the wanted frame: some (flv, mpegts) search key frames
                // by decode time, and with B-frames a key frame's decode time precedes its
                // presentation time. retreatSeek() moved further back; decode from there.
                continue;
            }
            if (firstAfterSeek) {
                if (timestamp != AV_NOPTS_VALUE && timestamp > state.seekTarget)
                    state.seekOvershot = true;
                if (!landingMatchesIndex(state.frame.get()))
                    state.landingUnconfirmed = true;
            }
            if (timestamp != AV_NOPTS_VALUE && timestamp < state.seekTarget) {
                av_frame_unref(state.frame.get());
                continue;
            }
            state.seekTarget = AV_NOPTS_VALUE;
            return kDecodedFrame;
        }
        if (rc == AVERROR_EOF) {
            // Nothing came out since the seek: the demuxer went past the wanted frame, to the
            // end of the stream.
            if (state.seekTarget != AV_NOPTS_VALUE && state.awaitingFirstFrameAfterSeek
                && retreatSeek())
                continue;
            return kEndOfStream;
        }
        if (rc != AVERROR(EAGAIN)) {
            fail(error, withFfmpegError(tr("FFmpeg could not return a decoded frame: %1"), rc));
            return kDecodeError;
        }

        if (!state.endOfInput) {
            av_packet_unref(state.packet.get());
            bool haveVideoPacket = false;
            while (!haveVideoPacket) {
                rc = av_read_frame(state.format.get(), state.packet.get());
                if (rc == AVERROR_EOF) {
                    state.endOfInput = true;
                    break;
                }
                if (rc < 0) {
                    fail(error, withFfmpegError(
                                    tr("FFmpeg could not read the next video packet: %1"), rc));
                    return kDecodeError;
                }
                if (state.packet->stream_index == state.streamIndex)
                    haveVideoPacket = true;
                else
                    av_packet_unref(state.packet.get());
            }
            if (!haveVideoPacket)
                continue;
            rc = avcodec_send_packet(state.codec.get(), state.packet.get());
            av_packet_unref(state.packet.get());
            if (rc < 0) {
                fail(error,
                     withFfmpegError(
                         tr("FFmpeg could not submit a video packet to the decoder: %1"), rc));
                return kDecodeError;
            }
            continue;
        }

        if (state.flushSent)
            return kEndOfStream;
        rc = avcodec_send_packet(state.codec.get(), nullptr);
        if (rc < 0 && rc != AVERROR_EOF) {
            fail(error, withFfmpegError(tr("FFmpeg could not flush the video decoder: %1"), rc));
            return kDecodeError;
        }
        state.flushSent = true;
    }
}

ReadStatus LibavVideoSource::readNext(VideoFrame* frame, qint64* frameIndex, qint64* timestampUs,
                                      bool convert, QString* error)
{
    if (!m_open || (convert && frame == nullptr)) {
        fail(error, tr("The video source is not open or no frame output was provided."));
        return ReadStatus::Error;
    }
    // After a seek that could not find its frame, the decoder's position has no known index:
    // nothing is delivered until the next successful seek.
    if (!m_positionError.isEmpty()) {
        fail(error, m_positionError);
        return ReadStatus::Error;
    }
    if (m_info.frameCount > 0 && m_nextIndex >= m_info.frameCount)
        return ReadStatus::EndOfVideo;

    const int decoded = decodeNextFrame(error);
    if (decoded == kEndOfStream)
        return ReadStatus::EndOfVideo;
    if (decoded == kDecodeError)
        return ReadStatus::Error;

    const qint64 index = m_nextIndex;
    const qint64 timeUs = nominalTimeUs(index, m_info.nominalFrameRate);
    if (convert) {
        frame->image = QImage();
        if (!convertFrame(&frame->image, error)) {
            av_frame_unref(m_decoder->frame.get());
            return ReadStatus::Error;
        }
        frame->frameIndex = index;
        frame->timestampUs = timeUs;
    } else {
        if (frameIndex != nullptr)
            *frameIndex = index;
        if (timestampUs != nullptr)
            *timestampUs = timeUs;
    }
    ++m_nextIndex;
    av_frame_unref(m_decoder->frame.get());
    return ReadStatus::Frame;
}

bool LibavVideoSource::convertFrame(QImage* image, QString* error)
{
    DecoderState& state = *m_decoder;
    const AVFrame* decoded = state.frame.get();
    if (decoded->width <= 0 || decoded->height <= 0)
        return fail(error, tr("FFmpeg returned a decoded frame with invalid dimensions."));
    // A damaged or size-switching stream can hand out a frame of another size than the one
    // the file was analysed with: refuse it before converting anything.
    const bool turned = state.rotation == 90 || state.rotation == 270;
    const QSize expectedDecoded = turned ? m_info.frameSize.transposed() : m_info.frameSize;
    if (QSize(decoded->width, decoded->height) != expectedDecoded)
        return fail(error, tr("The decoded frame does not match the expected display size."));

    ScaleFailure failure = ScaleFailure::None;
    QImage converted = scaleFrameToRgba(decoded, SWS_BILINEAR, &state.scaler, &failure);
    switch (failure) {
    case ScaleFailure::None:
        break;
    case ScaleFailure::InvalidSize:
        return fail(error, tr("FFmpeg returned a decoded frame with invalid dimensions."));
    case ScaleFailure::Allocation:
        return fail(error, tr("Could not allocate memory for the decoded frame."));
    case ScaleFailure::Scaler:
        return fail(error, tr("Could not prepare FFmpeg pixel conversion."));
    case ScaleFailure::RowTooLarge:
        return fail(error, tr("The decoded frame row is too large for FFmpeg pixel conversion."));
    case ScaleFailure::Conversion:
        return fail(error, tr("FFmpeg could not convert the decoded frame to RGBA."));
    }

    if (state.rotation != 0) {
        converted = converted.transformed(QTransform().rotate(-state.rotation, Qt::ZAxis),
                                          Qt::FastTransformation);
        if (!converted.isNull() && converted.format() != QImage::Format_RGBA8888)
            converted = converted.convertToFormat(QImage::Format_RGBA8888);
    }
    if (converted.isNull() || converted.size() != m_info.frameSize)
        return fail(error, tr("The decoded frame does not match the expected display size."));

    *image = std::move(converted);
    return true;
}

bool LibavVideoSource::seekToIndex(qint64 index, QString* error)
{
    if (m_latch.query())
        return fail(error, tr("Video decoding was cancelled."));

    DecoderState& state = *m_decoder;
    // A freshly opened file is at its first frame; damaged indexes can make even a seek to
    // the start fail or land elsewhere, so none is made.
    if (index == 0 && state.untouched && m_positionError.isEmpty()) {
        m_nextIndex = 0;
        return true;
    }

    int64_t target = 0;
    if (m_info.hasFrameTimestamps()) {
        target = m_info.frameTimestamps.at(index);
    } else {
        target = av_rescale_q(nominalTimeUs(index, m_info.nominalFrameRate), AV_TIME_BASE_Q,
                              state.stream->time_base);
        if (state.stream->start_time != AV_NOPTS_VALUE)
            target += state.stream->start_time;
    }

    if (!seekDemuxer(target, error)) {
        // The start of the file is always reachable by opening it again.
        if (index == 0)
            return decodeFromStart(0, error);
        return false;
    }
    state.seekTarget = target;
    state.seekRetreats = 0;
    state.restartedFromFirstByte = false;
    m_nextIndex = index;
    m_positionError.clear();

    // The frame is decoded here and kept for the next read, so that it can be checked against
    // the analysed time of the index: a demuxer misled by a damaged index hands out some other
    // frame, which must never go out under this index.
    QString decodeError;
    const int decoded = decodeNextFrame(&decodeError);
    if (decoded == kDecodedFrame && isFrameAt(index, state.frame.get(), false)
        && isCleanFrame(state.frame.get())) {
        state.framePending = true;
        return true;
    }
    av_frame_unref(state.frame.get());
    if (decoded == kDecodeError && m_latch.isSet()) {
        m_positionError = decodeError;
        return fail(error, decodeError);
    }
    return decodeFromStart(index, error);
}

bool LibavVideoSource::isFrameAt(qint64 index, const AVFrame* frame, bool sequential) const
{
    const int64_t timestamp = frame->best_effort_timestamp;
    if (!sequential && (m_decoder->seekOvershot || m_decoder->landingUnconfirmed))
        return false;
    if (m_info.hasFrameTimestamps())
        return timestamp != AV_NOPTS_VALUE && timestamp == m_info.frameTimestamps.at(index);
    // Without analysed times only counting from the start identifies a frame for certain; after
    // a seek the frame must at least carry a time at or after the target.
    if (sequential)
        return true;
    return timestamp != AV_NOPTS_VALUE && timestamp >= m_decoder->seekTarget;
}

// The AVI demuxer stores no times: it numbers packets by counting them from where it believes
// it is. When its own seek gives up, FFmpeg's generic search moves the read position without
// telling it, and every later frame carries a wrong number. A frame whose number is right sits
// where the index puts the frame of that number.
bool LibavVideoSource::landingMatchesIndex(const AVFrame* frame) const
{
    const DecoderState& state = *m_decoder;
    const AVInputFormat* input = state.format->iformat;
    if (input == nullptr || qstrcmp(input->name, "avi") != 0)
        return true;
    const int64_t timestamp = frame->best_effort_timestamp;
    if (timestamp == AV_NOPTS_VALUE || frame->pkt_pos < 0)
        return false;
    const AVIndexEntry* entry =
        avformat_index_get_entry_from_timestamp(state.stream, timestamp, AVSEEK_FLAG_ANY);
    // Index entries point at the chunk header, eight bytes before the packet's data.
    constexpr int64_t kChunkHeaderBytes = 8;
    return entry != nullptr && entry->timestamp == timestamp
        && (entry->pos == frame->pkt_pos || entry->pos + kChunkHeaderBytes == frame->pkt_pos);
}

// A frame decoded after a seek without the frames it refers to (a damaged or missing index can
// mark any packet as a key frame) comes out concealed: its time is right, its picture is not
// the one a decode from the start gives.
bool LibavVideoSource::isCleanFrame(const AVFrame* frame)
{
    return (frame->flags & AV_FRAME_FLAG_CORRUPT) == 0 && frame->decode_error_flags == 0;
}

bool LibavVideoSource::decodeFromStart(qint64 index, QString* error)
{
    const QString lost = tr("Frame %1 could not be found in the video: its index or frame times "
                            "are damaged.")
                             .arg(index);
    // The file is opened again and decoded in order, as the analysis did, counting frames up
    // to the wanted one.
    m_decoder = std::make_unique<DecoderState>();
    m_nextIndex = 0;
    if (!openDecoder(error)) {
        // The half-opened decoder is of no use: the source ends closed, as after a failed open
        // (the latch still tells whether a cancellation caused it).
        close();
        return false;
    }
    DecoderState& state = *m_decoder;
    for (qint64 i = 0; i <= index; ++i) {
        QString decodeError;
        const int decoded = decodeNextFrame(&decodeError);
        if (decoded != kDecodedFrame) {
            m_positionError = decoded == kDecodeError && m_latch.isSet() ? decodeError : lost;
            return fail(error, m_positionError);
        }
        if (i < index)
            av_frame_unref(state.frame.get());
    }
    if (!isFrameAt(index, state.frame.get(), true)) {
        av_frame_unref(state.frame.get());
        m_positionError = lost;
        return fail(error, lost);
    }
    state.framePending = true;
    m_nextIndex = index;
    m_positionError.clear();
    return true;
}

bool LibavVideoSource::seekDemuxer(qint64 position, QString* error)
{
    DecoderState& state = *m_decoder;
    const int rc =
        av_seek_frame(state.format.get(), state.streamIndex, position, AVSEEK_FLAG_BACKWARD);
    if (rc < 0)
        return fail(error,
                    withFfmpegError(tr("Could not seek through the FFmpeg libraries: %1"), rc));
    restartDecoding(position);
    return true;
}

void LibavVideoSource::restartDecoding(qint64 position)
{
    DecoderState& state = *m_decoder;
    avcodec_flush_buffers(state.codec.get());
    av_packet_unref(state.packet.get());
    av_frame_unref(state.frame.get());
    state.framePending = false;
    state.untouched = false;
    state.endOfInput = false;
    state.flushSent = false;
    state.seekPosition = position;
    state.awaitingFirstFrameAfterSeek = true;
    state.seekOvershot = false;
    state.landingUnconfirmed = false;
}

bool LibavVideoSource::retreatSeek()
{
    DecoderState& state = *m_decoder;
    int64_t frameTicks = 1;
    if (state.stream->time_base.num > 0) {
        frameTicks = std::max<int64_t>(
            1, std::llround(static_cast<double>(state.stream->time_base.den)
                            / (state.stream->time_base.num * m_info.nominalFrameRate)));
    }
    // One frame before the stream's first frame: a seek there lands on the start. Nothing
    // earlier is worth trying.
    const int64_t firstTimestamp = m_info.hasFrameTimestamps()
        ? m_info.frameTimestamps.constFirst()
        : (state.stream->start_time != AV_NOPTS_VALUE ? state.stream->start_time : 0);
    const int64_t floor = firstTimestamp - frameTicks;
    if (state.seekRetreats >= kMaxSeekRetreats)
        return false;
    const int64_t target = state.seekTarget;
    if (state.seekPosition <= floor) {
        // Even a seek before the first frame went past it (the mpegts demuxer searches packet
        // decode times and resynchronises after the position it finds). The last resort is to
        // read again from the first byte, where the sequential pass started too.
        if (state.restartedFromFirstByte || (state.format->iformat->flags & AVFMT_NO_BYTE_SEEK))
            return false;
        state.restartedFromFirstByte = true;
        ++state.seekRetreats;
        if (av_seek_frame(state.format.get(), -1, 0, AVSEEK_FLAG_BYTE) < 0)
            return false;
        restartDecoding(floor);
        state.seekTarget = target;
        return true;
    }

    // Step back by a doubling number of frame durations so that even a long reordering delay
    // costs only a few extra seeks.
    const int64_t step = frameTicks << std::min(state.seekRetreats, 40);
    ++state.seekRetreats;
    const int64_t position = std::max(floor, state.seekPosition - step);
    // A failed retreat leaves the demuxer where it was: the caller then goes on with the frame
    // it already has.
    if (!seekDemuxer(position, nullptr))
        return false;
    state.seekTarget = target;
    return true;
}

} // namespace vexo::media::libav
