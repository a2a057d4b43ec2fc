/*
 * Draws a synthetic picture sequence, encodes it into an MPEG transport stream in memory, saves or
 * reloads it, and sends it over UDP at its frame rate. makePreviewStream() takes each picture
 * through the encoder, the optional parameter set filter and the muxer, then notes how many bytes
 * exist so far. PreviewSender uses those offsets to decide which bytes are due at which time. Its
 * thread shares the socket and the atomic members with the owner, so the socket may be closed only
 * after the thread has been joined.
 */
#include "preview_stream.h"

#include "media/internal/libav_ffmpeg.h"
#include "tests/support/fixture_failure.h"

#include <QDataStream>
#include <QFile>

#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vexo::test_support {

using media::libav::CodecContextPtr;
using media::libav::FormatContextPtr;
using media::libav::FramePtr;
using media::libav::PacketPtr;

namespace {

constexpr int kDatagramBytes = 1316;
constexpr int kTransportPacketBytes = 188;

// The muxer's in-memory output: everything written lands in bytes.
struct MemoryOutput {
    // Borrowed: the array must outlive the last write of the muxer.
    QByteArray* bytes = nullptr;
};

int writeToMemory(void* opaque, uint8_t* data, int size)
{
    static_cast<MemoryOutput*>(opaque)->bytes->append(reinterpret_cast<const char*>(data), size);
    // Reporting the full size tells libav that nothing is left to write.
    return size;
}

// Member order matters: destruction runs in reverse, so the muxer goes before the I/O context its
// pb points to.
struct OutputResources {
    struct InputDeleter {
        void operator()(AVIOContext* context) const
        {
            // Frees the context's current buffer, since libav may have replaced the one it was
            // given. avio_context_free() does not free the buffer, so this has to come first.
            av_freep(&context->buffer);
            avio_context_free(&context);
        }
    };
    std::unique_ptr<AVIOContext, InputDeleter> io;
    FormatContextPtr muxer;
    CodecContextPtr encoder;
    PacketPtr packet;
    FramePtr frame;
};

// The Annex B payload without its NAL units of type 7 (SPS) and 8 (PPS).
QByteArray withoutParameterSets(const uint8_t* data, int size)
{
    QList<int> starts;        // offsets of the first byte after each start code
    QList<int> codeStarts;    // offsets of each start code
    // The bound keeps all three reads inside the data; input shorter than three bytes gives an
    // empty result.
    for (int i = 0; i + 2 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            // A zero just before the code makes it the four-byte form. For 00 00 00 01 67 at
            // offset 0 the match is at i = 1, so the code starts at 0 and the unit's first byte is
            // at 4.
            const int codeStart = (i > 0 && data[i - 1] == 0) ? i - 1 : i;
            codeStarts.append(codeStart);
            starts.append(i + 3);
            i += 2;
        }
    }
    QByteArray kept;
    for (int n = 0; n < starts.size(); ++n) {
        const int end = n + 1 < starts.size() ? codeStarts.at(n + 1) : size;
        // The low five bits of the first byte are the NAL type: 0x67 gives 7 and is dropped, 0x65
        // gives 5 and is kept. A start code at the very end has no such byte, counts as type 0 and
        // is kept.
        const int type = starts.at(n) < size ? (data[starts.at(n)] & 0x1f) : 0;
        if (type == 7 || type == 8)
            continue;
        kept.append(reinterpret_cast<const char*>(data + codeStarts.at(n)), end - codeStarts.at(n));
    }
    return kept;
}

bool writePacket(OutputResources& out, AVStream* stream, bool strip, QString* error)
{
    AVPacket* packet = out.packet.get();
    // The encoder counts in frames, while the transport stream muxer uses a 90 kHz clock: at 25
    // frames per second, time 1 becomes 3600.
    av_packet_rescale_ts(packet, out.encoder->time_base, stream->time_base);
    packet->stream_index = stream->index;
    if (strip) {
        const QByteArray kept = withoutParameterSets(packet->data, packet->size);
        PacketPtr copy(av_packet_alloc());
        if (!copy || av_new_packet(copy.get(), int(kept.size())) < 0)
            return fixtureFailure(error, QStringLiteral("stripped packet allocation failed"));
        std::memcpy(copy->data, kept.constData(), size_t(kept.size()));
        // Carries over the rescaled times, the key frame flag and the stream index. It must run
        // before the unref below, which clears the source packet.
        av_packet_copy_props(copy.get(), packet);
        av_packet_unref(packet);
        const int written = av_write_frame(out.muxer.get(), copy.get());
        if (written < 0)
            return fixtureFailure(error, QStringLiteral("av_write_frame"), written);
        return true;
    }
    const int written = av_write_frame(out.muxer.get(), packet);
    // av_write_frame() leaves the reference with the caller, so it is dropped here whether or not
    // the write succeeded.
    av_packet_unref(packet);
    if (written < 0)
        return fixtureFailure(error, QStringLiteral("av_write_frame"), written);
    return true;
}

// Sends every received packet of the encoder to the muxer.
bool drainEncoder(OutputResources& out, AVStream* stream, bool strip, QString* error)
{
    for (;;) {
        const int received = avcodec_receive_packet(out.encoder.get(), out.packet.get());
        // EAGAIN means the encoder wants another frame, EOF that its flush is complete; both are a
        // normal end of draining.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0)
            return fixtureFailure(error, QStringLiteral("avcodec_receive_packet"), received);
        if (!writePacket(out, stream, strip, error))
            return false;
    }
}

} // namespace

bool makePreviewStream(const PreviewStreamSettings& settings, PreviewStream* stream,
                       QString* error)
{
    av_log_set_level(AV_LOG_ERROR);     // keep x264's banner out of the test log
    stream->bytes.clear();
    stream->frameEnds.clear();
    stream->framesPerSecond = settings.framesPerSecond;
    MemoryOutput memory{&stream->bytes};
    OutputResources out;

    AVFormatContext* muxer = nullptr;
    int result = avformat_alloc_output_context2(&muxer, nullptr, "mpegts", nullptr);
    if (result < 0 || muxer == nullptr)
        return fixtureFailure(error, QStringLiteral("mpegts muxer"), result);
    out.muxer.reset(muxer);
    constexpr int kIoBytes = 4096;
    auto* ioBuffer = static_cast<unsigned char*>(av_malloc(kIoBytes));
    if (ioBuffer == nullptr)
        return fixtureFailure(error, QStringLiteral("muxer buffer"));
    // The 1 opens the context for writing. There is no seek callback, so output can only be
    // appended. On success the context takes over ioBuffer; on failure it is still ours and is
    // freed by hand.
    out.io.reset(avio_alloc_context(ioBuffer, kIoBytes, 1, &memory, nullptr, writeToMemory, nullptr));
    if (!out.io) {
        av_free(ioBuffer);
        return fixtureFailure(error, QStringLiteral("muxer output"));
    }
    muxer->pb = out.io.get();
    // Marks pb as supplied by the caller; out.io frees it.
    muxer->flags |= AVFMT_FLAG_CUSTOM_IO;

    const AVCodec* codec = avcodec_find_encoder_by_name(settings.encoder.toLatin1().constData());
    if (codec == nullptr)
        return fixtureFailure(error, settings.encoder + QStringLiteral(" is unavailable"));
    out.encoder.reset(avcodec_alloc_context3(codec));
    if (!out.encoder)
        return fixtureFailure(error, QStringLiteral("encoder context"));
    AVCodecContext* encoder = out.encoder.get();
    encoder->width = settings.width;
    encoder->height = settings.height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick per frame, which lets the loop below use the frame index as pts.
    encoder->time_base = AVRational{1, settings.framesPerSecond};
    encoder->framerate = AVRational{settings.framesPerSecond, 1};
    encoder->gop_size = settings.gopSize;
    encoder->max_b_frames = 0;
    // No global header: the parameter sets travel in band, before every key frame.
    if (settings.encoder == QLatin1String("libx264")) {
        av_opt_set(encoder->priv_data, "preset", "ultrafast", 0);
        // Turns off lookahead, so a frame's packet can be drained right after the frame is sent
        // and its bytes land before its own frameEnds entry.
        av_opt_set(encoder->priv_data, "tune", "zerolatency", 0);
    }
    result = avcodec_open2(encoder, codec, nullptr);
    if (result < 0)
        return fixtureFailure(error, QStringLiteral("avcodec_open2 ") + settings.encoder, result);

    AVStream* video = avformat_new_stream(muxer, nullptr);
    if (video == nullptr)
        return fixtureFailure(error, QStringLiteral("avformat_new_stream"));
    avcodec_parameters_from_context(video->codecpar, encoder);
    // Only a hint: avformat_write_header() may choose another time base, which is why
    // writePacket() rescales.
    video->time_base = encoder->time_base;
    AVDictionary* muxerOptions = nullptr;
    // The video is the first stream, so it gets the start PID itself.
    if (settings.videoPid > 0)
        av_dict_set_int(&muxerOptions, "mpegts_start_pid", settings.videoPid, 0);
    result = avformat_write_header(muxer, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (result < 0)
        return fixtureFailure(error, QStringLiteral("avformat_write_header"), result);

    out.packet.reset(av_packet_alloc());
    out.frame.reset(av_frame_alloc());
    if (!out.packet || !out.frame)
        return fixtureFailure(error, QStringLiteral("packet or frame allocation"));
    AVFrame* frame = out.frame.get();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = settings.width;
    frame->height = settings.height;
    result = av_frame_get_buffer(frame, 0);
    if (result < 0)
        return fixtureFailure(error, QStringLiteral("av_frame_get_buffer"), result);

    for (int i = 0; i < settings.frameCount; ++i) {
        // The encoder may still hold a reference to the previous picture; this gives the frame its
        // own buffers then, so drawing cannot alter a picture already sent.
        result = av_frame_make_writable(frame);
        if (result < 0)
            return fixtureFailure(error, QStringLiteral("av_frame_make_writable"), result);
        for (int y = 0; y < settings.height; ++y) {
            // Filled row by row because linesize may be larger than the width.
            std::memset(frame->data[0] + y * frame->linesize[0], settings.luma, size_t(settings.width));
        }
        // A small bar that moves, so frames differ from each other.
        const int barX = (i * 4) % qMax(1, settings.width - 8);
        // The bar moves 4 pixels a frame and wraps: at width 320 the range is 312, so frame 77
        // puts it at 308 and frame 78 back at 0. Pictures smaller than 8 pixels get a bar cut to
        // their size.
        for (int y = 0; y < qMin(8, settings.height); ++y)
            std::memset(frame->data[0] + y * frame->linesize[0] + barX, 235, size_t(qMin(8, settings.width)));
        // Chroma has half the resolution in both directions, rounded up for odd sizes: width 321
        // needs 161 samples.
        const int chromaWidth = (settings.width + 1) / 2;
        for (int y = 0; y < (settings.height + 1) / 2; ++y) {
            std::memset(frame->data[1] + y * frame->linesize[1], settings.blueDifference, size_t(chromaWidth));
            std::memset(frame->data[2] + y * frame->linesize[2], settings.redDifference, size_t(chromaWidth));
        }
        frame->pts = i;
        result = avcodec_send_frame(encoder, frame);
        if (result < 0)
            return fixtureFailure(error, QStringLiteral("avcodec_send_frame"), result);
        if (!drainEncoder(out, video, settings.stripParameterSets, error))
            return false;
        // Moves buffered output into stream->bytes first; otherwise the size noted next could
        // leave out part of this frame.
        avio_flush(muxer->pb);
        stream->frameEnds.append(stream->bytes.size());
    }
    // A null frame starts the encoder's flush; the drain after it collects what is left.
    result = avcodec_send_frame(encoder, nullptr);
    if (result < 0)
        return fixtureFailure(error, QStringLiteral("encoder flush"), result);
    if (!drainEncoder(out, video, settings.stripParameterSets, error))
        return false;
    result = av_write_trailer(muxer);
    if (result < 0)
        return fixtureFailure(error, QStringLiteral("av_write_trailer"), result);
    avio_flush(muxer->pb);
    // Bytes from the flush and the trailer are counted to the last frame, so that a sender working
    // by frameEnds reaches the end of the stream.
    if (!stream->frameEnds.isEmpty())
        stream->frameEnds.last() = stream->bytes.size();
    if (settings.leadingNullPackets > 0) {
        QByteArray nullPacket(kTransportPacketBytes, char(0xff));
        nullPacket[0] = char(0x47);
        nullPacket[1] = char(0x1f);   // PID 0x1FFF
        nullPacket[2] = char(0xff);
        nullPacket[3] = char(0x10);   // payload only, continuity counter 0
        const QByteArray padding = nullPacket.repeated(settings.leadingNullPackets);
        stream->bytes.prepend(padding);
        // Every end moves with the data: two null packets add 376 to each. The padding thereby
        // becomes part of frame 0 and is sent with it.
        for (qint64& end : stream->frameEnds)
            end += padding.size();
    }
    return true;
}

bool savePreviewStream(const PreviewStream& stream, const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fixtureFailure(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
    QDataStream out(&file);
    // Field order and types must match loadPreviewStream(), including the 32-bit frame rate.
    out << stream.bytes << stream.frameEnds << qint32(stream.framesPerSecond);
    // Writes are buffered, so a failure may show only at the flush.
    if (out.status() != QDataStream::Ok || !file.flush())
        return fixtureFailure(error, QStringLiteral("%1: write failed").arg(path));
    return true;
}

bool loadPreviewStream(const QString& path, PreviewStream* stream, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fixtureFailure(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
    QDataStream in(&file);
    qint32 framesPerSecond = 0;
    in >> stream->bytes >> stream->frameEnds >> framesPerSecond;
    // PreviewSender::start() divides by the rate, so anything below 1 is refused. By then the
    // caller's bytes and frameEnds may already be overwritten.
    if (in.status() != QDataStream::Ok || framesPerSecond < 1)
        return fixtureFailure(error, QStringLiteral("%1: not a preview stream").arg(path));
    stream->framesPerSecond = framesPerSecond;
    return true;
}

bool PreviewSender::openSocket(const QHostAddress& source, const QHostAddress& target,
                               quint16 port, QString* error)
{
    // Joins an earlier thread first: assigning over a joinable std::thread would terminate the
    // program.
    stop();
    m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (m_socket < 0)
        return fixtureFailure(error, QStringLiteral("sender socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(source.toIPv4Address());
    // Port 0 lets the system pick the source port; only the address is fixed.
    local.sin_port = 0;
    if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return fixtureFailure(error, QStringLiteral("sender bind %1: %2").arg(source.toString(), QString::fromLocal8Bit(std::strerror(errno))));
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(target.toIPv4Address());
    remote.sin_port = htons(port);
    // Sets the default destination for send(); on a UDP socket this transmits nothing. If it
    // fails, the socket stays in m_socket for the next stop() to close.
    if (::connect(m_socket, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0)
        return fixtureFailure(error, QStringLiteral("sender connect: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    // stop() above left the flag set, and a new thread would quit at once.
    m_stop = false;
    m_finished = false;
    m_framesSent = 0;
    return true;
}

bool PreviewSender::start(const PreviewStream& stream, const QHostAddress& source,
                          const QHostAddress& target, quint16 port, QList<Pause> pauses,
                          QString* error)
{
    if (!openSocket(source, target, port, error))
        return false;
    // The stream and pauses are copied, so the caller may discard its own. The captured this stays
    // valid because the destructor joins the thread.
    m_thread = std::thread([this, stream, pauses] {
        using Clock = std::chrono::steady_clock;
        auto due = Clock::now();
        // At 25 frames per second this is 40 ms. Due times build on each other, not on the current
        // time, so one late frame does not shift the rest. With a 500 ms pause before frame 2,
        // frames are due at 0, 40, 580 and 620 ms.
        const auto frameTime = std::chrono::microseconds(1'000'000 / stream.framesPerSecond);
        qint64 offset = 0;
        for (int i = 0; i < stream.frameEnds.size() && !m_stop.load(); ++i) {
            for (const Pause& pause : pauses) {
                if (pause.beforeFrame == i)
                    due += std::chrono::milliseconds(pause.milliseconds);
            }
            // Pacing only: short naps so that stop() is seen soon.
            while (!m_stop.load() && Clock::now() < due)
                std::this_thread::sleep_for(std::min<Clock::duration>(due - Clock::now(), std::chrono::milliseconds(5)));
            const qint64 end = stream.frameEnds.at(i);
            while (offset < end && !m_stop.load()) {
                // Datagrams do not span frames, so the last one may be short: 3008 bytes go out as
                // 1316, 1316 and 376.
                const qint64 count = qMin<qint64>(kDatagramBytes, end - offset);
                ::send(m_socket, stream.bytes.constData() + offset, size_t(count), 0);
                offset += count;
            }
            m_framesSent.fetch_add(1);
            due += frameTime;
        }
        // Also reached after stop(), so it means that the thread is done, not that the whole
        // stream was sent.
        m_finished = true;
    });
    return true;
}

bool PreviewSender::startEmpty(const QHostAddress& source, const QHostAddress& target,
                               quint16 port, QString* error)
{
    if (!openSocket(source, target, port, error))
        return false;
    m_thread = std::thread([this] {
        // A zero-length send on a datagram socket still emits a datagram. framesSent() stays 0 in
        // this mode.
        while (!m_stop.load()) {
            ::send(m_socket, "", 0, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_finished = true;
    });
    return true;
}

void PreviewSender::stop()
{
    // The order is flag, join, close: closing earlier could leave the thread sending on a
    // descriptor number that has been reused. A repeated call finds nothing to join or close.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

} // namespace vexo::test_support
