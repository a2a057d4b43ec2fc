#include "libav_video_source.h"

#include "error_output.h"
#include "media/internal/libav_ffmpeg.h"
#include "media/internal/picture_digest.h"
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
    const AVCodec* decoder = nullptr;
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
    // No seek since the file was opened: frames come out as the decode from the first packet
    // gives them, as in the analysis. After a seek the decoder has not seen what came before
    // its landing, so a frame that it had to conceal is not trusted.
    bool sequential = true;
    // The first frame after the last seek came after the wanted time although every earlier
    // start was tried: no frame of this run can be trusted to be the wanted one.
    bool seekOvershot = false;
    // A seek has decoded and confirmed its frame, which waits in `frame` for the next read.
    bool framePending = false;
    // Since it was opened the decoder has met more than whole packets of an intact stream: the
    // end of the input (where a packet may have been cut off), a packet it refused, a picture it
    // had to conceal. Flushing its buffers does not undo all that it learnt there (a key frame
    // can then decode to another picture than from the start), so the next start at another
    // place gets a new decoder. An untroubled one is only flushed: a new one would have to
    // allocate all its picture buffers again, which costs more than the seek itself.
    bool decoderTroubled = false;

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
// Only from decodeFromStart: a frame before the wanted one is not the frame the analysis
// counted there, so the wanted one cannot be told apart either.
constexpr int kFrameLost = 3;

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
    m_decodeAsAnalysed = false;
    m_decodesFromStart = 0;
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
    state.decoder = decoder;
    if (!openCodec(error))
        return false;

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

// A new decoder context for the stream in place of the one in use: threaded by this source's
// limit, or as the analysis threaded its decoder once that was needed. On failure the decoder in
// use is kept.
bool LibavVideoSource::openCodec(QString* error)
{
    DecoderState& state = *m_decoder;
    CodecContextPtr codec(avcodec_alloc_context3(state.decoder));
    if (!codec)
        return fail(error, tr("Could not allocate the FFmpeg decoder context."));
    int rc = avcodec_parameters_to_context(codec.get(), state.stream->codecpar);
    if (rc < 0)
        return fail(error, withFfmpegError(tr("Could not configure the FFmpeg decoder: %1"), rc));
    if (m_decodeAsAnalysed)
        setAnalysisThreading(codec.get(), m_info.decoderThreadLimit);
    else if (m_decoderThreadLimit > 0)
        codec->thread_count = m_decoderThreadLimit;
    rc = avcodec_open2(codec.get(), state.decoder, nullptr);
    if (rc < 0)
        return fail(error, withFfmpegError(tr("Could not start the FFmpeg decoder: %1"), rc));
    state.codec = std::move(codec);
    state.decoderTroubled = false;
    return true;
}

int LibavVideoSource::decodeNextFrame(QString* error)
{
    DecoderState& state = *m_decoder;
    state.untouched = false;
    for (;;) {
        if (m_latch.query()) {
            fail(error, tr("Video decoding was cancelled."));
            return kDecodeError;
        }

        int rc = avcodec_receive_frame(state.codec.get(), state.frame.get());
        if (rc >= 0) {
            if (!isCleanFrame(state.frame.get()))
                state.decoderTroubled = true;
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
            if (firstAfterSeek && timestamp != AV_NOPTS_VALUE && timestamp > state.seekTarget)
                state.seekOvershot = true;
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
            state.decoderTroubled = true;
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
                    state.decoderTroubled = true;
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
            if ((state.packet->flags & AV_PKT_FLAG_CORRUPT) != 0)
                state.decoderTroubled = true;
            rc = avcodec_send_packet(state.codec.get(), state.packet.get());
            av_packet_unref(state.packet.get());
            if (rc < 0) {
                state.decoderTroubled = true;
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

    const int decoded = decodeFrameAt(m_nextIndex, error);
    if (decoded == kEndOfStream)
        return ReadStatus::EndOfVideo;
    if (decoded != kDecodedFrame)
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

// Decodes the frame that the analysis counted under index, the one after the last frame
// delivered, into the decoder state's frame. A frame that is not the one the analysis found
// there (another time, another packet, or after a seek a concealed picture) never goes out under
// that index: the file is decoded again from its first frame instead, with this source's decoder
// setting and, when that cannot read the frame, as the analysis decoded it.
int LibavVideoSource::decodeFrameAt(qint64 index, QString* error)
{
    if (m_decoder->framePending) {
        m_decoder->framePending = false;
        return kDecodedFrame;
    }
    QString decodeError;
    const int decoded = decodeNextFrame(&decodeError);
    AVFrame* frame = m_decoder->frame.get();
    if (decoded == kDecodedFrame && isFrameAt(index, frame))
        return kDecodedFrame;
    if (decoded == kDecodeError && m_latch.isSet()) {
        fail(error, decodeError);
        return kDecodeError;
    }
    // Without a known frame count the end of the stream is the end of the video.
    if (decoded == kEndOfStream && m_info.frameCount <= 0)
        return kEndOfStream;

    if (!m_decoder->sequential || canDecodeAsAnalysed()) {
        av_frame_unref(frame);
        const int redecoded = decodeFromStart(index, &decodeError);
        if (redecoded == kDecodedFrame)
            return kDecodedFrame;
        if (redecoded == kEndOfStream)
            return kEndOfStream;
        if (redecoded == kFrameLost || !m_open) {
            if (m_open)
                m_positionError = lostFrameMessage(index);
            fail(error, m_open ? m_positionError : decodeError);
            return kDecodeError;
        }
        fail(error, decodeError);
        return kDecodeError;
    }

    // Decoding from the start as the analysis did, the file no longer gives what the analysis
    // found (it changed since): an end or an error is reported as it is, and a frame that the
    // analysis counted further on goes out under its own index, so the frames lost before it
    // show as a gap.
    if (decoded == kEndOfStream)
        return kEndOfStream;
    if (decoded == kDecodeError) {
        fail(error, decodeError);
        return kDecodeError;
    }
    const qint64 later = laterIndexOf(index, frame);
    if (later > index) {
        m_nextIndex = later;
        return kDecodedFrame;
    }
    av_frame_unref(frame);
    m_positionError = lostFrameMessage(index);
    fail(error, m_positionError);
    return kDecodeError;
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

    // A demuxer that cannot seek there (a damaged key frame table, an index that misleads
    // FFmpeg's generic search) says nothing about the frame itself: it is reached the way the
    // analysis reached it.
    if (!seekDemuxer(target)) {
        if (m_latch.isSet())
            return fail(error, tr("Video decoding was cancelled."));
        return seekFromStart(index, error);
    }
    state.seekTarget = target;
    state.seekRetreats = 0;
    state.restartedFromFirstByte = false;
    m_nextIndex = index;
    m_positionError.clear();

    // The frame is decoded here and kept for the next read, so that it can be checked against
    // what the analysis found under the index: a demuxer misled by a damaged index hands out
    // some other frame, which must never go out under this index.
    QString decodeError;
    const int decoded = decodeNextFrame(&decodeError);
    if (decoded == kDecodedFrame && isFrameAt(index, state.frame.get())) {
        state.framePending = true;
        return true;
    }
    av_frame_unref(state.frame.get());
    if (decoded == kDecodeError && m_latch.isSet()) {
        m_positionError = decodeError;
        return fail(error, decodeError);
    }
    return seekFromStart(index, error);
}

// The frame is the one the analysis counted under index: it carries the analysed time and comes
// from the packet the analysis decoded it from. The packet is the independent witness: a damaged
// index misleads the demuxer's numbering and seeks alike, and FFmpeg's guess of a frame's time
// depends on what the decoder saw before. After a seek the frame must also have been decoded
// without errors and the landing must not have gone past the wanted time.
bool LibavVideoSource::isFrameAt(qint64 index, const AVFrame* frame) const
{
    const DecoderState& state = *m_decoder;
    if (!state.sequential && (state.seekOvershot || !isCleanFrame(frame)))
        return false;
    const int64_t timestamp = frame->best_effort_timestamp;
    if (m_info.hasFrameTimestamps()) {
        if (timestamp == AV_NOPTS_VALUE || timestamp != m_info.frameTimestamps.at(index))
            return false;
    } else if (!state.sequential && timestamp == AV_NOPTS_VALUE) {
        // Without analysed times only counting from the start identifies a frame for certain;
        // after a seek the frame must at least carry a time.
        return false;
    }
    if (m_info.hasFrameSignatures()) {
        const FrameSignature& expected = m_info.frameSignatures.at(index);
        if (expected.packetPosition >= 0) {
            const PacketOrigin origin = framePacketOrigin(frame);
            if (origin.position != expected.packetPosition || origin.size != expected.packetSize)
                return false;
        }
        // Decoding in order, a reader may conceal a damaged picture otherwise than the
        // analysis's threading did; after a seek a picture unlike the analysed one means that
        // this decode went astray.
        if (!state.sequential && expected.pictureDigest != 0
            && pictureDigest(frame) != expected.pictureDigest)
            return false;
    }
    return true;
}

// The index after `index` under which the analysis counted this frame; -1 when none.
qint64 LibavVideoSource::laterIndexOf(qint64 index, const AVFrame* frame) const
{
    if (!m_info.hasFrameSignatures() || framePacketOrigin(frame).position < 0)
        return -1;
    for (qint64 later = index + 1; later < m_info.frameCount; ++later) {
        if (isFrameAt(later, frame))
            return later;
    }
    return -1;
}

// A frame decoded after a seek without the frames it refers to (a damaged or missing index can
// mark any packet as a key frame) comes out concealed: its time is right, its picture is not
// the one a decode from the start gives.
bool LibavVideoSource::isCleanFrame(const AVFrame* frame)
{
    return (frame->flags & AV_FRAME_FLAG_CORRUPT) == 0 && frame->decode_error_flags == 0;
}

QString LibavVideoSource::lostFrameMessage(qint64 index) const
{
    return tr("Frame %1 could not be found in the video: its index or frame times are damaged.")
        .arg(index);
}

// Whether a decode from the start threaded as the analysis was is still left to try: this
// source's own decoder setting differs from the analysis's and has not been given up yet.
bool LibavVideoSource::canDecodeAsAnalysed() const
{
    const int ownThreads = m_decoderThreadLimit > 0 ? m_decoderThreadLimit : 1;
    return !m_decodeAsAnalysed && std::max(1, m_info.decoderThreadLimit) != ownThreads;
}

// Opens the file again and decodes from its first packet, as the analysis did, counting frames
// up to index; every frame on the way must be the one the analysis counted there. When this
// source's decoder setting loses track, the decode is repeated with the analysis's threading,
// which read every frame of the file (and from then on this source keeps it). Leaves the frame
// of index in the decoder state's frame; kEndOfStream or kDecodeError when the decode ends or
// fails at index itself, kFrameLost when it cannot get there. A failed open closes the source.
int LibavVideoSource::decodeFromStart(qint64 index, QString* error)
{
    for (;;) {
        if (m_latch.query()) {
            fail(error, tr("Video decoding was cancelled."));
            return kDecodeError;
        }
        ++m_decodesFromStart;
        m_decoder = std::make_unique<DecoderState>();
        if (!openDecoder(error)) {
            // The half-opened decoder is of no use: the source ends closed, as after a failed
            // open (the latch still tells whether a cancellation caused it).
            close();
            return kDecodeError;
        }
        DecoderState& state = *m_decoder;
        int outcome = kDecodedFrame;
        QString decodeError;
        for (qint64 i = 0; i <= index; ++i) {
            const int decoded = decodeNextFrame(&decodeError);
            if (decoded == kDecodeError && m_latch.isSet()) {
                fail(error, decodeError);
                return kDecodeError;
            }
            if (decoded == kDecodedFrame && isFrameAt(i, state.frame.get())) {
                if (i < index)
                    av_frame_unref(state.frame.get());
                continue;
            }
            av_frame_unref(state.frame.get());
            outcome = decoded == kDecodedFrame || i < index ? kFrameLost : decoded;
            break;
        }
        if (outcome == kDecodedFrame)
            return kDecodedFrame;
        if (canDecodeAsAnalysed()) {
            m_decodeAsAnalysed = true;
            continue;
        }
        if (outcome == kDecodeError)
            fail(error, decodeError);
        return outcome;
    }
}

// A seek whose landing cannot be trusted, or that the demuxer refused: the frame is reached by
// decoding from the start. On failure reads fail with the message until the next seek succeeds.
bool LibavVideoSource::seekFromStart(qint64 index, QString* error)
{
    QString decodeError;
    const int decoded = decodeFromStart(index, &decodeError);
    if (!m_open)
        return fail(error, decodeError);
    if (decoded == kDecodedFrame) {
        m_decoder->framePending = true;
        m_nextIndex = index;
        m_positionError.clear();
        return true;
    }
    m_positionError =
        decoded == kDecodeError && m_latch.isSet() ? decodeError : lostFrameMessage(index);
    return fail(error, m_positionError);
}

bool LibavVideoSource::seekDemuxer(qint64 position)
{
    DecoderState& state = *m_decoder;
    if (av_seek_frame(state.format.get(), state.streamIndex, position, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    restartDecoding(position);
    return true;
}

void LibavVideoSource::restartDecoding(qint64 position)
{
    DecoderState& state = *m_decoder;
    // Should a new decoder not open, the flushed one goes on.
    if (!state.decoderTroubled || !openCodec(nullptr))
        avcodec_flush_buffers(state.codec.get());
    av_packet_unref(state.packet.get());
    av_frame_unref(state.frame.get());
    state.framePending = false;
    state.untouched = false;
    state.sequential = false;
    state.endOfInput = false;
    state.flushSent = false;
    state.seekPosition = position;
    state.awaitingFirstFrameAfterSeek = true;
    state.seekOvershot = false;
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
    int64_t position = floor;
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
    } else {
        // Step back by a doubling number of frame durations so that even a long reordering
        // delay costs only a few extra seeks.
        const int64_t step = frameTicks << std::min(state.seekRetreats, 40);
        ++state.seekRetreats;
        position = std::max(floor, state.seekPosition - step);
        // A failed retreat leaves the demuxer where it was: the caller then goes on with the
        // frame it already has.
        if (av_seek_frame(state.format.get(), state.streamIndex, position, AVSEEK_FLAG_BACKWARD)
            < 0)
            return false;
    }
    restartDecoding(position);
    state.seekTarget = target;
    return true;
}

} // namespace vexo::media::libav
