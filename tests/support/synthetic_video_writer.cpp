/*
 * Writes a test video from painted RGBA pictures, with a silent audio track on request.
 * Writer::run works out all frame times first, then opens the muxer, adds the streams and writes
 * the header. After that, each frame is painted, converted to the encoder's pixel format and
 * encoded, with the silence up to its end written just before it. Streams must exist before the
 * header, and encoders must be flushed before the trailer. Frame times are kept in m_timeBase
 * ticks and rescaled to the stream's time base when a packet is written.
 */
#include "synthetic_video_writer.h"

#include "frame_index_code.h"
#include "fixture_failure.h"
#include "media/internal/libav_ffmpeg.h"
#include "media/internal/scale_buffers.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <vector>

namespace vexo::test_support {

using media::libav::CodecContextPtr;
using media::libav::FormatContextPtr;
using media::libav::FramePtr;
using media::libav::PacketPtr;
using media::libav::SwsContextPtr;

namespace {

// Both audio paths count time in samples at this rate, so one tick of their time base is 1/8000 s.
constexpr int kAudioSampleRate = 8000;

AVRational toAv(SyntheticRational value)
{
    return AVRational{value.num, value.den};
}

// A codec not named here is taken to give one packet per frame in frame order, and
// writeVideoPacket then overwrites its packet times. A codec that reorders or delays frames has to
// be listed.
bool isIntra(SyntheticCodec codec)
{
    return codec != SyntheticCodec::H264 && codec != SyntheticCodec::Av1;
}

// Output contexts whose muxer writes to a file own an AVIOContext that avformat_free_context
// does not close; this closes it first on every path.
struct OutputFile {
    FormatContextPtr context;
    ~OutputFile()
    {
        // This body runs before the member is destroyed, so the context is still alive here.
        // avio_closep also nulls the pointer, so a file that run() has already closed is not
        // closed twice.
        if (context && context->pb != nullptr && !(context->oformat->flags & AVFMT_NOFILE))
            avio_closep(&context->pb);
    }
};

// Good for one run: the counters and time lists start empty and are not reset.
class Writer {
public:
    Writer(const QString& path, const SyntheticVideoSettings& settings) : m_path(path), m_settings(settings) {}

    bool run(SyntheticVideoOutput* output, QString* error);

private:
    bool openOutput(QString* error);
    bool addVideoStream(QString* error);
    bool addAudioStream(QString* error);
    bool encodeFrame(AVFrame* frame, QString* error);
    bool writeVideoPacket(AVPacket* packet, QString* error);
    bool writeAudioUpTo(qint64 frameIndex, QString* error);
    // Encoded silent track: sends whole encoder frames of the pending samples (all of them when
    // last is set, then flushes) and writes the packets.
    bool encodeAudio(bool last, QString* error);

    const QString m_path;
    // A reference, not a copy: the caller's settings must outlive the writer.
    const SyntheticVideoSettings& m_settings;
    OutputFile m_output;
    CodecContextPtr m_encoder;
    // Both streams belong to the format context. A null pointer means that the file has no such
    // track, and later steps branch on it.
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    AVRational m_timeBase{1, 30};
    std::vector<qint64> m_framePts;      // encoder/time-base ticks, frame order
    std::vector<qint64> m_decodeFloor;   // intra codecs: monotonic decode times beside m_framePts
    // For intra codecs this is also the index of the frame that the next packet belongs to.
    qint64 m_packetsWritten = 0;
    // Samples accounted for so far, including those that still wait in m_audioSamplesPending for
    // the audio encoder.
    qint64 m_audioSamplesWritten = 0;
    CodecContextPtr m_audioEncoder;
    qint64 m_audioSamplesPending = 0;
    // Doubles as the time of the next audio frame, since the audio encoder's tick is one sample.
    qint64 m_audioSamplesEncoded = 0;
};

bool Writer::openOutput(QString* error)
{
    AVFormatContext* raw = nullptr;
    const QByteArray format = m_settings.container.toUtf8();
    const QByteArray path = m_path.toUtf8();
    // With no container named, libav picks the muxer from the file name's extension.
    const int result = avformat_alloc_output_context2(&raw, nullptr, format.isEmpty() ? nullptr : format.constData(),
                                                      path.constData());
    if (result < 0 || raw == nullptr)
        return fixtureFailure(error, QStringLiteral("no muxer for \"%1\"").arg(m_settings.container), result);
    m_output.context.reset(raw);
    // raw still points to the context that m_output now owns. Metadata has to be in place before
    // the header is written.
    for (const auto& [key, value] : m_settings.containerMetadata)
        av_dict_set(&raw->metadata, key.toUtf8().constData(), value.toUtf8().constData(), 0);
    return true;
}

// Needs the muxer from openOutput, whose flags decide how the encoder is set up, and must run
// before the header is written.
bool Writer::addVideoStream(QString* error)
{
    const char* encoderName = "libx264";
    AVPixelFormat pixelFormat = AV_PIX_FMT_YUV420P;
    switch (m_settings.codec) {
    case SyntheticCodec::H264:
        break;
    case SyntheticCodec::Mjpeg:
        encoderName = "mjpeg";
        pixelFormat = AV_PIX_FMT_YUVJ420P;
        break;
    case SyntheticCodec::Ffv1:
        encoderName = "ffv1";
        // BGR0 keeps the painted RGB values, with no conversion to YUV and no chroma subsampling.
        pixelFormat = m_settings.losslessRgb ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_YUV420P;
        break;
    case SyntheticCodec::Av1:
        encoderName = "libaom-av1";
        break;
    }
    // An explicit pixel format replaces the codec's default chosen above.
    if (!m_settings.pixelFormat.isEmpty()) {
        pixelFormat = av_get_pix_fmt(m_settings.pixelFormat.toLatin1().constData());
        if (pixelFormat == AV_PIX_FMT_NONE)
            return fixtureFailure(error, QStringLiteral("unknown pixel format %1").arg(m_settings.pixelFormat));
    }
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
    if (codec == nullptr)
        return fixtureFailure(error, QStringLiteral("encoder %1 is not available").arg(QString::fromLatin1(encoderName)));

    m_encoder.reset(avcodec_alloc_context3(codec));
    if (!m_encoder)
        return fixtureFailure(error, QStringLiteral("cannot allocate the encoder"));
    AVCodecContext* c = m_encoder.get();
    c->width = m_settings.width;
    c->height = m_settings.height;
    c->pix_fmt = pixelFormat;
    // The J formats mean full-range levels (0 to 255), so the range is stated to match.
    if (pixelFormat == AV_PIX_FMT_YUVJ420P || pixelFormat == AV_PIX_FMT_YUVJ422P)
        c->color_range = AVCOL_RANGE_JPEG;
    c->time_base = m_timeBase;
    c->framerate = toAv(m_settings.frameRate);
    // 0 lets the encoder choose its thread count. Pictures of up to 76800 pixels, 320 x 240
    // included, use one thread.
    c->thread_count = m_settings.width * m_settings.height > 320 * 240 ? 0 : 1;
    if (m_settings.codec == SyntheticCodec::H264) {
        c->gop_size = m_settings.gopSize;
        c->max_b_frames = m_settings.maxBFrames;
        av_opt_set(c->priv_data, "preset", m_settings.x264Preset.toUtf8().constData(), 0);
        // A constant quantizer, so quality does not depend on a bit rate target.
        av_opt_set_int(c->priv_data, "qp", m_settings.quantizer, 0);
    } else if (m_settings.codec == SyntheticCodec::Av1) {
        c->gop_size = m_settings.gopSize;
        // Equal minimum and maximum distances put the key frames at regular intervals.
        c->keyint_min = m_settings.gopSize;
        av_opt_set(c->priv_data, "usage", "realtime", 0);
        av_opt_set_int(c->priv_data, "cpu-used", 8, 0);
        // No look-ahead, so the encoder need not hold frames back to plan later ones.
        av_opt_set_int(c->priv_data, "lag-in-frames", 0, 0);
        av_opt_set_int(c->priv_data, "crf", 40, 0);
    } else if (m_settings.codec == SyntheticCodec::Mjpeg) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        // Fixed quality at scale 2, given in libav's lambda units: 118 * 2 = 236. The same value
        // is put on each frame in run().
        c->global_quality = FF_QP2LAMBDA * 2;
        c->color_range = AVCOL_RANGE_JPEG;
    } else {
        // Makes each picture a key frame that decodes on its own.
        c->gop_size = 1;
    }
    // Containers such as MP4 keep the codec's parameter sets in the file header instead of in the
    // packets. The encoder must know this before it is opened.
    if (m_output.context->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    int result = avcodec_open2(c, codec, nullptr);
    if (result < 0)
        return fixtureFailure(error, QStringLiteral("cannot open encoder %1").arg(QString::fromLatin1(encoderName)), result);

    m_videoStream = avformat_new_stream(m_output.context.get(), nullptr);
    if (m_videoStream == nullptr)
        return fixtureFailure(error, QStringLiteral("cannot add the video stream"));
    // Only a wish: the muxer may choose another time base when the header is written.
    m_videoStream->time_base = m_timeBase;
    // declaredStreamRate changes only what the stream claims; the frame times still follow
    // frameRate or the given timestamps.
    m_videoStream->avg_frame_rate = toAv(m_settings.declaredStreamRate.value_or(m_settings.frameRate));
    // Comes after avcodec_open2, because opening the encoder produces the extra data that is
    // copied here.
    result = avcodec_parameters_from_context(m_videoStream->codecpar, c);
    if (result < 0)
        return fixtureFailure(error, QStringLiteral("cannot copy the encoder parameters"), result);

    for (const auto& [key, value] : m_settings.streamMetadata)
        av_dict_set(&m_videoStream->metadata, key.toUtf8().constData(), value.toUtf8().constData(), 0);
    // Set after streamMetadata, so it replaces a "rotate" entry given there.
    if (!m_settings.rotateTag.isEmpty())
        av_dict_set(&m_videoStream->metadata, "rotate", m_settings.rotateTag.toUtf8().constData(), 0);
    if (m_settings.displayMatrixDegrees) {
        // FFmpeg 5.1: the display matrix is stream side data (codecpar side data came in 6.1).
        // av_display_rotation_set takes the opposite sense of av_display_rotation_get, hence
        // the minus: readers get displayMatrixDegrees back.
        uint8_t* data = av_stream_new_side_data(m_videoStream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
        if (data == nullptr)
            return fixtureFailure(error, QStringLiteral("cannot add the display matrix"));
        av_display_rotation_set(reinterpret_cast<int32_t*>(data), -*m_settings.displayMatrixDegrees);
    }
    return true;
}

// With an encoder named, the track is described by that encoder and filled through encodeAudio.
// Without one it is raw 16-bit mono PCM, described by hand, and writeAudioUpTo builds its packets
// directly.
bool Writer::addAudioStream(QString* error)
{
    m_audioStream = avformat_new_stream(m_output.context.get(), nullptr);
    if (m_audioStream == nullptr)
        return fixtureFailure(error, QStringLiteral("cannot add the audio stream"));
    if (!m_settings.audioEncoder.isEmpty()) {
        const AVCodec* codec = avcodec_find_encoder_by_name(m_settings.audioEncoder.toUtf8().constData());
        if (codec == nullptr)
            return fixtureFailure(error, QStringLiteral("encoder %1 is not available").arg(m_settings.audioEncoder));
        m_audioEncoder.reset(avcodec_alloc_context3(codec));
        if (!m_audioEncoder)
            return fixtureFailure(error, QStringLiteral("cannot allocate the audio encoder"));
        AVCodecContext* c = m_audioEncoder.get();
        c->sample_rate = kAudioSampleRate;
        // A channel count of zero or less becomes mono.
        av_channel_layout_default(&c->ch_layout, std::max(1, m_settings.audioChannels));
        // The first format in the encoder's list is one it accepts; S16 is used when it lists
        // none.
        c->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        c->time_base = AVRational{1, kAudioSampleRate};
        if (m_output.context->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int result = avcodec_open2(c, codec, nullptr);
        if (result < 0)
            return fixtureFailure(error, QStringLiteral("cannot open the audio encoder"), result);
        result = avcodec_parameters_from_context(m_audioStream->codecpar, c);
        if (result < 0)
            return fixtureFailure(error, QStringLiteral("cannot describe the audio stream"), result);
        m_audioStream->time_base = c->time_base;
        return true;
    }
    AVCodecParameters* parameters = m_audioStream->codecpar;
    parameters->codec_type = AVMEDIA_TYPE_AUDIO;
    parameters->codec_id = AV_CODEC_ID_PCM_S16LE;
    parameters->format = AV_SAMPLE_FMT_S16;
    parameters->sample_rate = kAudioSampleRate;
    av_channel_layout_default(&parameters->ch_layout, 1);
    parameters->bits_per_coded_sample = 16;
    // One channel of 2 bytes per sample; the bit rate below is 8000 * 16 = 128000.
    parameters->block_align = 2;
    parameters->bit_rate = kAudioSampleRate * 16;
    m_audioStream->time_base = AVRational{1, kAudioSampleRate};
    return true;
}

// Silent audio up to the end of video frame frameIndex, so the muxer interleaves the two.
bool Writer::writeAudioUpTo(qint64 frameIndex, QString* error)
{
    if (m_audioStream == nullptr)
        return true;
    // The target is counted from the start of the file, so rounding does not add up. At 30 frames
    // per second the targets are 267, 533 and 800 samples, which gives steps of 267, 266 and 267.
    const qint64 target = av_rescale_q(frameIndex + 1, AVRational{m_settings.frameRate.den, m_settings.frameRate.num},
                                       AVRational{1, kAudioSampleRate});
    const qint64 samples = target - m_audioSamplesWritten;
    // A frame shorter than one sample may have nothing to add.
    if (samples <= 0)
        return true;
    if (m_audioEncoder) {
        // Moved on even though the encoder may hold these samples back, so that the next call asks
        // only for new ones.
        m_audioSamplesWritten = target;
        m_audioSamplesPending += samples;
        return encodeAudio(false, error);
    }
    PacketPtr packet(av_packet_alloc());
    if (!packet || av_new_packet(packet.get(), int(samples * 2)) < 0)
        return fixtureFailure(error, QStringLiteral("cannot allocate an audio packet"));
    // av_new_packet leaves the data uninitialised, and silence in signed 16-bit PCM is zero.
    std::fill_n(packet->data, samples * 2, uint8_t(0));
    packet->stream_index = m_audioStream->index;
    // The packet starts where the previous one ended, so the counter may move on only after this.
    packet->pts = packet->dts = av_rescale_q(m_audioSamplesWritten, AVRational{1, kAudioSampleRate},
                                             m_audioStream->time_base);
    packet->duration = av_rescale_q(samples, AVRational{1, kAudioSampleRate}, m_audioStream->time_base);
    packet->flags |= AV_PKT_FLAG_KEY;
    m_audioSamplesWritten = target;
    const int result = av_interleaved_write_frame(m_output.context.get(), packet.get());
    if (result < 0)
        return fixtureFailure(error, QStringLiteral("cannot write an audio packet"), result);
    return true;
}

bool Writer::encodeAudio(bool last, QString* error)
{
    AVCodecContext* c = m_audioEncoder.get();
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return fixtureFailure(error, QStringLiteral("cannot allocate audio buffers"));
    // Writing hands the packet's data over to the muxer and leaves the packet blank, so one packet
    // serves the whole loop.
    auto drain = [&]() -> bool {
        while (true) {
            const int received = avcodec_receive_packet(c, packet.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0)
                return fixtureFailure(error, QStringLiteral("audio encoding failed"), received);
            packet->stream_index = m_audioStream->index;
            av_packet_rescale_ts(packet.get(), c->time_base, m_audioStream->time_base);
            const int written = av_interleaved_write_frame(m_output.context.get(), packet.get());
            if (written < 0)
                return fixtureFailure(error, QStringLiteral("cannot write an audio packet"), written);
        }
    };
    // A frame_size of 0 means that the encoder takes any length, so all pending samples go in one
    // frame. The minimum of 1 matters when nothing is pending: with a size of 0 the loop below
    // would not end.
    const qint64 frameSize = c->frame_size > 0 ? c->frame_size : std::max<qint64>(1, m_audioSamplesPending);
    // With a frame size of 1024 at 30 frames per second, nothing is sent until the fourth video
    // frame brings the total to 1067; 43 samples then wait. Only the last call sends such a short
    // rest.
    while (m_audioSamplesPending >= frameSize || (last && m_audioSamplesPending > 0)) {
        const qint64 count = std::min(frameSize, m_audioSamplesPending);
        // The encoder may still hold the previous buffers, so each frame gets new ones.
        av_frame_unref(frame.get());
        frame->nb_samples = int(count);
        frame->format = c->sample_fmt;
        frame->sample_rate = c->sample_rate;
        int result = av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
        if (result >= 0)
            result = av_frame_get_buffer(frame.get(), 0);
        if (result < 0)
            return fixtureFailure(error, QStringLiteral("cannot allocate an audio frame"), result);
        av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, c->ch_layout.nb_channels,
                               c->sample_fmt);
        frame->pts = m_audioSamplesEncoded;
        m_audioSamplesEncoded += count;
        m_audioSamplesPending -= count;
        result = avcodec_send_frame(c, frame.get());
        if (result < 0)
            return fixtureFailure(error, QStringLiteral("audio encoder refused a frame"), result);
        if (!drain())
            return false;
    }
    if (last) {
        const int result = avcodec_send_frame(c, nullptr);
        // AVERROR_EOF means that the encoder is already flushing, which is no failure here.
        if (result < 0 && result != AVERROR_EOF)
            return fixtureFailure(error, QStringLiteral("cannot flush the audio encoder"), result);
        return drain();
    }
    return true;
}

// Gives the packet its stream and its times in the stream's time base, then passes it to the
// muxer. Intra codecs take both times from the lists made in run(), which is how repeated or
// backward presentation times get into a file.
bool Writer::writeVideoPacket(AVPacket* packet, QString* error)
{
    packet->stream_index = m_videoStream->index;
    if (isIntra(m_settings.codec)) {
        // One packet per frame, in frame order: the hand-set times go straight onto the packet.
        const qint64 k = std::min<qint64>(m_packetsWritten, qint64(m_framePts.size()) - 1);
        packet->pts = av_rescale_q(m_framePts[std::size_t(k)], m_timeBase, m_videoStream->time_base);
        // The decode time is at or below the presentation time and does not fall from packet to
        // packet, even where the presentation times do.
        packet->dts = av_rescale_q(m_decodeFloor[std::size_t(k)], m_timeBase, m_videoStream->time_base);
        // The duration is the gap to the next frame. It stays 0 for the last frame and where the
        // next time is equal or earlier.
        packet->duration = 0;
        if (std::size_t(k + 1) < m_framePts.size() && m_framePts[std::size_t(k + 1)] > m_framePts[std::size_t(k)]) {
            packet->duration = av_rescale_q(m_framePts[std::size_t(k + 1)] - m_framePts[std::size_t(k)], m_timeBase,
                                            m_videoStream->time_base);
        }
    } else {
        // Here the encoder has set both times itself, in m_timeBase, because its packets may come
        // out in another order than the frames.
        av_packet_rescale_ts(packet, m_timeBase, m_videoStream->time_base);
    }
    ++m_packetsWritten;
    const int result = av_interleaved_write_frame(m_output.context.get(), packet);
    if (result < 0)
        return fixtureFailure(error, QStringLiteral("cannot write a video packet"), result);
    return true;
}

// Sends one frame, or starts the flush when frame is null, then writes the packets that are ready.
// There may be none, as the encoder can delay its output, or several during the flush.
bool Writer::encodeFrame(AVFrame* frame, QString* error)
{
    int result = avcodec_send_frame(m_encoder.get(), frame);
    if (result < 0)
        return fixtureFailure(error, QStringLiteral("encoder refused a frame"), result);
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        return fixtureFailure(error, QStringLiteral("cannot allocate a packet"));
    while (true) {
        result = avcodec_receive_packet(m_encoder.get(), packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0)
            return fixtureFailure(error, QStringLiteral("encoding failed"), result);
        if (!writeVideoPacket(packet.get(), error))
            return false;
        av_packet_unref(packet.get());
    }
}

bool Writer::run(SyntheticVideoOutput* output, QString* error)
{
    // libx264 reports every encode at info level; test logs only need warnings and errors.
    // (Process-wide, and harmless for the code under test.)
    if (av_log_get_level() > AV_LOG_WARNING)
        av_log_set_level(AV_LOG_WARNING);
    const SyntheticVideoSettings& s = m_settings;
    // The rate is used as a divisor and, inverted, as a time base, so both parts must be positive.
    if (s.frameRate.num <= 0 || s.frameRate.den <= 0 || s.frameCount < 0)
        return fixtureFailure(error, QStringLiteral("invalid frame rate or count"));
    if (!s.timestamps.isEmpty() && s.timestamps.size() != s.frameCount)
        return fixtureFailure(error, QStringLiteral("need one timestamp per frame"));
    // Without a time base of its own the file uses one tick per frame, so frame i simply gets time
    // i.
    m_timeBase = s.timeBase.num > 0 ? toAv(s.timeBase) : AVRational{s.frameRate.den, s.frameRate.num};

    m_framePts.resize(std::size_t(s.frameCount));
    for (int i = 0; i < s.frameCount; ++i) {
        // Given timestamps are taken as m_timeBase ticks unchanged. Computed ones are rescaled: at
        // 30 frames per second and a time base of 1/90000, frame 1 gets 3000.
        m_framePts[std::size_t(i)] = s.timestamps.isEmpty()
            ? av_rescale_q(i, AVRational{s.frameRate.den, s.frameRate.num}, m_timeBase)
            : s.timestamps[i];
    }
    // Searches for a neighbouring pair that does not rise; finding none means strictly increasing
    // times. Codecs that are not intra need this, because their times go through the encoder.
    const bool increasing = std::adjacent_find(m_framePts.begin(), m_framePts.end(),
                                               [](qint64 a, qint64 b) { return b <= a; }) == m_framePts.end();
    if (!increasing && !isIntra(s.codec))
        return fixtureFailure(error, QStringLiteral("H.264 needs strictly increasing timestamps"));
    m_decodeFloor = m_framePts;
    // Going backwards, each entry becomes the smallest time from its own frame to the end. Times
    // 0, 30, 10, 20 give 0, 10, 10, 20.
    for (int i = s.frameCount - 2; i >= 0; --i)
        m_decodeFloor[std::size_t(i)] = std::min(m_decodeFloor[std::size_t(i)], m_decodeFloor[std::size_t(i + 1)]);

    if (!openOutput(error))
        return false;
    if (s.includeVideo && !addVideoStream(error))
        return false;
    // A file needs at least one track, so leaving out the video brings in the audio even when
    // includeAudio is off.
    if ((s.includeAudio || !s.includeVideo) && !addAudioStream(error))
        return false;

    AVFormatContext* context = m_output.context.get();
    // Formats with AVFMT_NOFILE do their own output, so no file is opened for them here or closed
    // later.
    if (!(context->oformat->flags & AVFMT_NOFILE)) {
        const int result = avio_open(&context->pb, m_path.toUtf8().constData(), AVIO_FLAG_WRITE);
        if (result < 0)
            return fixtureFailure(error, QStringLiteral("cannot create %1").arg(m_path), result);
    }
    int result = 0;
    {
        media::libav::Dictionary options;
        for (const auto& [key, value] : s.muxerOptions)
            options.set(key.toUtf8().constData(), value.toUtf8().constData());
        // May change the streams' time bases, so code after this reads them from the stream and
        // does not assume m_timeBase.
        result = avformat_write_header(context, options.address());
    }
    if (result < 0)
        return fixtureFailure(error, QStringLiteral("cannot write the header"), result);

    if (m_videoStream != nullptr) {
        FramePtr frame(av_frame_alloc());
        if (!frame)
            return fixtureFailure(error, QStringLiteral("cannot allocate a frame"));
        frame->format = m_encoder->pix_fmt;
        frame->width = s.width;
        frame->height = s.height;
        frame->color_range = m_encoder->color_range;
        result = media::libav::allocateScalableFrame(frame.get());
        if (result < 0)
            return fixtureFailure(error, QStringLiteral("cannot allocate frame buffers"), result);
        // Both sizes are equal, so only the pixel format changes. One converter serves all frames.
        SwsContextPtr scaler(sws_getContext(s.width, s.height, AV_PIX_FMT_RGBA, s.width, s.height,
                                            m_encoder->pix_fmt, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr,
                                            nullptr, nullptr));
        if (!scaler)
            return fixtureFailure(error, QStringLiteral("cannot create the colour converter"));
        QImage picture = media::libav::scalableRgbaImage(s.width, s.height);
        QImage staged;
        if (picture.isNull())
            return fixtureFailure(error, QStringLiteral("cannot allocate the picture"));
        for (int i = 0; i < s.frameCount; ++i) {
            // The picture is reused, so without this a painter that leaves parts untouched would
            // show the previous frame there.
            picture.fill(Qt::black);
            if (s.painter)
                s.painter(picture, i);
            else
                paintDefaultFrame(picture, i);
            // A painter that replaced the picture left a plain QImage: copy it into a padded one.
            const QImage* input = &picture;
            // Any difference in format, size or row length means that the picture is no longer the
            // padded one. It is then converted and, if needed, stretched to the frame size.
            if (picture.format() != QImage::Format_RGBA8888 || picture.size() != QSize(s.width, s.height)
                || picture.bytesPerLine() != media::libav::scalableRgbaStride(s.width)) {
                const QImage fitted =
                    picture.convertToFormat(QImage::Format_RGBA8888).scaled(s.width, s.height);
                if (!media::libav::stageRgbaForScale(fitted, &staged))
                    return fixtureFailure(error, QStringLiteral("cannot stage the picture"));
                input = &staged;
                // The next frame must start from a padded picture again, not from the one the
                // painter left behind.
                picture = media::libav::scalableRgbaImage(s.width, s.height);
                if (picture.isNull())
                    return fixtureFailure(error, QStringLiteral("cannot allocate the picture"));
            }
            // The encoder may still refer to the previous picture's buffers, and writing into them
            // would change a frame already handed over.
            result = media::libav::makeScalableFrameWritable(frame.get());
            if (result < 0)
                return fixtureFailure(error, QStringLiteral("frame not writable"), result);
            const uint8_t* sourceRows[1] = {input->constBits()};
            const int sourceStrides[1] = {int(input->bytesPerLine())};
            sws_scale(scaler.get(), sourceRows, sourceStrides, 0, s.height, frame->data, frame->linesize);
            // Intra codecs get their real times on the packets; the encoder only needs order.
            frame->pts = isIntra(s.codec) ? i : m_framePts[std::size_t(i)];
            // With AV_CODEC_FLAG_QSCALE the quality is read from each frame, so setting it on the
            // encoder alone is not enough.
            if (s.codec == SyntheticCodec::Mjpeg)
                frame->quality = m_encoder->global_quality;
            if (!writeAudioUpTo(i, error) || !encodeFrame(frame.get(), error))
                return false;
        }
        // Gets out the frames the encoder still holds; without it the end of the video would be
        // missing.
        if (!encodeFrame(nullptr, error))
            return false;
    } else {
        // Without video, the frame count and rate still set the length: 60 frames at 30 per second
        // give 16000 samples.
        for (int i = 0; i < s.frameCount; ++i)
            if (!writeAudioUpTo(i, error))
                return false;
    }

    // Sends the samples that did not fill a whole encoder frame; they have to be written before
    // the trailer.
    if (m_audioEncoder && !encodeAudio(true, error))
        return false;
    result = av_write_trailer(context);
    if (result < 0)
        return fixtureFailure(error, QStringLiteral("cannot write the trailer"), result);

    if (output != nullptr) {
        output->presentationTimestamps.clear();
        if (m_videoStream != nullptr) {
            // Reported in the time base the muxer settled on, so that a reader's timestamps
            // compare directly. Time 1 at 1/30 becomes 512 at 1/15360. Without video the list is
            // left empty and the time base untouched.
            output->streamTimeBase = SyntheticRational{m_videoStream->time_base.num, m_videoStream->time_base.den};
            for (qint64 pts : m_framePts)
                output->presentationTimestamps.append(av_rescale_q(pts, m_timeBase, m_videoStream->time_base));
        }
    }
    // Closing writes out the buffered bytes; the size read below would otherwise be too small.
    if (context->pb != nullptr && !(context->oformat->flags & AVFMT_NOFILE))
        avio_closep(&context->pb);

    QFile file(m_path);
    qint64 size = file.size();
    if (s.truncateToFraction < 1.0) {
        // Cuts the finished file from its end, so what was written last goes first. A fraction of
        // 0.5 turns 1001 bytes into 500, a negative one empties the file, and 1 or more leaves it
        // whole.
        size = qint64(double(size) * std::max(0.0, s.truncateToFraction));
        if (!file.resize(size))
            return fixtureFailure(error, QStringLiteral("cannot truncate %1").arg(m_path));
    }
    if (output != nullptr)
        output->fileSize = size;
    if (error != nullptr)
        error->clear();
    return true;
}

} // namespace

// The painter used when the settings give none. The fill comes first, as it would wipe out the
// index band.
void paintDefaultFrame(QImage& image, int frameIndex)
{
    image.fill(QColor(128, 128, 128));
    paintFrameIndex(image, frameIndex);
}

bool writeSyntheticVideo(const QString& filePath, const SyntheticVideoSettings& settings,
                         SyntheticVideoOutput* output, QString* error)
{
    Writer writer(filePath, settings);
    return writer.run(output, error);
}

// The same seed and count give the same bytes, so a failing test can be repeated.
bool writeRandomBytes(const QString& filePath, qint64 count, quint32 seed, QString* error)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(count, Qt::Uninitialized);
    // The upper bound is exclusive, so values run from 0 to 255. The loop sets each byte, which is
    // why the array may start uninitialised.
    for (qint64 i = 0; i < count; ++i)
        bytes[i] = char(generator.bounded(256));
    QFile file(filePath);
    // A write of fewer bytes than asked for counts as a failure too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != count)
        return fixtureFailure(error, QStringLiteral("cannot write %1").arg(filePath));
    return true;
}

} // namespace vexo::test_support
