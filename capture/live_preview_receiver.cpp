#include "live_preview_receiver.h"

#include "capture/libav_interrupt.h"
#include "media/internal/libav_ffmpeg.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QUdpSocket>
#include <QtConcurrent>

#include <cerrno>
#include <cstring>
#include <vector>

namespace vexo::media::live {

namespace {

using libav::CodecContextPtr;
using libav::FormatContextPtr;
using libav::FramePtr;
using libav::PacketPtr;
using libav::SwsContextPtr;

constexpr int kReceiveBufferBytes = 524'288;
constexpr int kInputBufferBytes = 32'768;
constexpr int kMaxDatagramBytes = 65'536;
constexpr int64_t kProbeSizeBytes = 262'144;
constexpr int64_t kMaxAnalyzeDurationUs = 1'000'000;
constexpr int kMaxFrameWidth = 4096;
constexpr int kMaxFrameHeight = 2160;
constexpr int64_t kMaxFramePixels = int64_t(kMaxFrameWidth) * kMaxFrameHeight;
constexpr int kDecoderThreads = 2;

// Milliseconds on QElapsedTimer's monotonic reference clock, the clock every stamp here uses.
qint64 monotonicNowMs()
{
    QElapsedTimer timer;
    timer.start();
    return timer.msecsSinceReference();
}

// What the custom input's read function works with; lives on the task's stack.
struct DatagramReadContext {
    LivePreviewState* state = nullptr;
    QUdpSocket* socket = nullptr;
    qint64 lastDatagramMs = 0;
    qint64 silenceTimeoutMs = 0;
    int waitMs = 0;
};

// The custom input's read function, called by the demuxer on the task's thread. Only non-empty
// datagrams from the camera count as data; anything else neither feeds the demuxer nor resets
// the silence limit.
int readDatagrams(void* opaque, uint8_t* buffer, int size)
{
    auto* context = static_cast<DatagramReadContext*>(opaque);
    LivePreviewState* state = context->state;
    QByteArray datagram(kMaxDatagramBytes, Qt::Uninitialized);
    for (;;) {
        if (state->stopRequested.load())
            return AVERROR_EXIT;
        if (!state->pendingBytes.isEmpty()) {
            const int count = qMin(size, int(state->pendingBytes.size()));
            std::memcpy(buffer, state->pendingBytes.constData(), size_t(count));
            state->pendingBytes.remove(0, count);
            return count;
        }
        if (!context->socket->hasPendingDatagrams())
            context->socket->waitForReadyRead(context->waitMs);
        while (!state->stopRequested.load() && context->socket->hasPendingDatagrams()) {
            QHostAddress sender;
            const qint64 received =
                context->socket->readDatagram(datagram.data(), kMaxDatagramBytes, &sender);
            if (received <= 0 || sender != state->cameraAddress)
                continue;
            state->pendingBytes = datagram.left(received);
            context->lastDatagramMs = monotonicNowMs();
            break;
        }
        if (!state->pendingBytes.isEmpty())
            continue;
        if (monotonicNowMs() - context->lastDatagramMs > context->silenceTimeoutMs)
            return AVERROR(ETIMEDOUT);
    }
}

// Owns everything the task allocates. Members are destroyed in reverse order: the scaler, the
// frame, the packet, the decoder, the demuxer, and last the custom input with its buffer (the
// demuxer does not free a custom input).
struct DecoderResources {
    struct InputDeleter {
        void operator()(AVIOContext* input) const
        {
            av_freep(&input->buffer);
            avio_context_free(&input);
        }
    };
    std::unique_ptr<AVIOContext, InputDeleter> input;
    FormatContextPtr demuxer;
    CodecContextPtr decoder;
    PacketPtr packet;
    FramePtr frame;
    SwsContextPtr scaler;
};

// swscale's vector code writes whole blocks and runs past the end of a tightly sized last row
// (seen with RGB24 output at 360 pixels wide), so the image gets its own buffer with one spare
// row behind the picture; rows start 64-byte aligned. The buffer is freed with the last copy.
QImage newPaddedImage(int width, int height)
{
    const qsizetype bytesPerLine = (qsizetype(width) * 3 + 63) / 64 * 64;
    auto* buffer = static_cast<uchar*>(av_malloc(size_t(bytesPerLine * (height + 1))));
    if (buffer == nullptr)
        return {};
    return QImage(buffer, width, height, bytesPerLine, QImage::Format_RGB888,
                  [](void* data) { av_free(data); }, buffer);
}

void storeError(LivePreviewState& state, const QString& text)
{
    QMutexLocker lock(&state.mutex);
    state.error = text;
}

// The decode task, on the pool's thread. Every failure stores its text and returns; the
// resources and the socket are released on the way out.
void runDecoder(std::shared_ptr<LivePreviewState> statePointer, QHostAddress localAddress,
                LivePreviewLimits limits)
{
    LivePreviewState& state = *statePointer;
    // No parent: the socket belongs to this task's thread and is used with blocking waits only.
    QUdpSocket socket;
    if (!socket.bind(localAddress, kPreviewPort, QAbstractSocket::DontShareAddress)) {
        storeError(state, socket.errorString());
        return;
    }
    socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBufferBytes);
    {
        QMutexLocker lock(&state.mutex);
        state.socketReady = true;
    }

    DatagramReadContext readContext;
    readContext.state = &state;
    readContext.socket = &socket;
    readContext.lastDatagramMs = monotonicNowMs();
    readContext.silenceTimeoutMs = limits.silenceTimeoutMs;
    readContext.waitMs = limits.datagramWaitMs;

    DecoderResources resources;
    resources.demuxer.reset(avformat_alloc_context());
    resources.packet.reset(av_packet_alloc());
    resources.frame.reset(av_frame_alloc());
    if (!resources.demuxer || !resources.packet || !resources.frame) {
        storeError(state, QStringLiteral("Could not allocate preview decoder"));
        return;
    }
    auto* inputBuffer = static_cast<unsigned char*>(av_malloc(kInputBufferBytes));
    if (inputBuffer == nullptr) {
        storeError(state, QStringLiteral("Could not allocate preview input"));
        return;
    }
    resources.input.reset(avio_alloc_context(inputBuffer, kInputBufferBytes, 0, &readContext,
                                             readDatagrams, nullptr, nullptr));
    if (!resources.input) {
        av_free(inputBuffer);
        storeError(state, QStringLiteral("Could not create preview input"));
        return;
    }

    AVFormatContext* demuxer = resources.demuxer.get();
    demuxer->pb = resources.input.get();
    demuxer->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_NOBUFFER;
    demuxer->interrupt_callback.callback = libav::interruptRequested;
    demuxer->interrupt_callback.opaque = &state.stopRequested;
    demuxer->probesize = kProbeSizeBytes;
    demuxer->max_analyze_duration = kMaxAnalyzeDurationUs;

    const QString unidentified = QStringLiteral("Could not identify USB preview stream");
    // avformat_open_input frees the context when it fails.
    AVFormatContext* opened = resources.demuxer.release();
    if (avformat_open_input(&opened, nullptr, av_find_input_format("mpegts"), nullptr) < 0) {
        if (!state.stopRequested.load())
            storeError(state, unidentified);
        return;
    }
    resources.demuxer.reset(opened);
    demuxer = opened;
    // The stream analysis decodes too: it may only open the camera's decoder, with one thread
    // and never for a picture larger than a preview can be. Those limits reach only the streams
    // that exist now, so none may be added later: a stream table that the opening probe did not
    // reach (the camera starts its stream with it) leaves the stream unidentified, and a table
    // that adds streams afterwards adds none (avformat_new_stream refuses beyond max_streams).
    if (demuxer->nb_streams == 0) {
        if (!state.stopRequested.load())
            storeError(state, unidentified);
        return;
    }
    demuxer->max_streams = int(demuxer->nb_streams);
    demuxer->codec_whitelist = av_strdup("h264");
    std::vector<AVDictionary*> probeOptions(demuxer->nb_streams, nullptr);
    for (AVDictionary*& options : probeOptions) {
        av_dict_set_int(&options, "max_pixels", kMaxFramePixels, 0);
        av_dict_set_int(&options, "threads", 1, 0);
    }
    const int analysed = avformat_find_stream_info(demuxer, probeOptions.data());
    for (AVDictionary*& options : probeOptions)
        av_dict_free(&options);
    if (analysed < 0) {
        if (!state.stopRequested.load())
            storeError(state, unidentified);
        return;
    }
    const int streamIndex = av_find_best_stream(demuxer, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (streamIndex < 0) {
        if (!state.stopRequested.load())
            storeError(state, unidentified);
        return;
    }

    const AVCodecParameters* parameters = demuxer->streams[streamIndex]->codecpar;
    // The camera sends H.264; a declared size beyond the preview's is refused before any
    // picture memory is allocated for it.
    if (parameters->width < 0 || parameters->width > kMaxFrameWidth || parameters->height < 0
        || parameters->height > kMaxFrameHeight) {
        storeError(state, QStringLiteral("Unexpected preview dimensions"));
        return;
    }
    const AVCodec* codec =
        parameters->codec_id == AV_CODEC_ID_H264 ? avcodec_find_decoder(parameters->codec_id) : nullptr;
    if (codec != nullptr)
        resources.decoder.reset(avcodec_alloc_context3(codec));
    if (codec == nullptr || !resources.decoder
        || avcodec_parameters_to_context(resources.decoder.get(), parameters) < 0) {
        storeError(state, QStringLiteral("Preview codec is unavailable"));
        return;
    }
    AVCodecContext* decoder = resources.decoder.get();
    decoder->thread_count = kDecoderThreads;
    decoder->max_pixels = kMaxFramePixels;
    if (avcodec_open2(decoder, codec, nullptr) < 0) {
        storeError(state, QStringLiteral("Could not open preview decoder"));
        return;
    }

    AVPacket* packet = resources.packet.get();
    AVFrame* frame = resources.frame.get();
    while (!state.stopRequested.load()) {
        if (av_read_frame(demuxer, packet) < 0)
            break;
        if (packet->stream_index != streamIndex) {
            av_packet_unref(packet);
            continue;
        }
        const int sent = avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        if (sent < 0)
            continue;
        while (!state.stopRequested.load() && avcodec_receive_frame(decoder, frame) >= 0) {
            if (frame->width < 1 || frame->width > kMaxFrameWidth || frame->height < 1
                || frame->height > kMaxFrameHeight) {
                av_frame_unref(frame);
                storeError(state, QStringLiteral("Unexpected preview dimensions"));
                return;
            }
            // A fresh image every time: the one handed out earlier is never written again.
            QImage image = newPaddedImage(frame->width, frame->height);
            if (image.isNull()) {
                av_frame_unref(frame);
                storeError(state, QStringLiteral("Could not allocate preview frame"));
                return;
            }
            SwsContext* scaler = sws_getCachedContext(
                resources.scaler.release(), frame->width, frame->height,
                static_cast<AVPixelFormat>(frame->format), image.width(), image.height(),
                AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
            resources.scaler.reset(scaler);
            if (scaler == nullptr) {
                av_frame_unref(frame);
                storeError(state, QStringLiteral("Could not convert preview frame"));
                return;
            }
            uint8_t* targetPlanes[4] = {image.bits(), nullptr, nullptr, nullptr};
            const int targetStrides[4] = {int(image.bytesPerLine()), 0, 0, 0};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, targetPlanes,
                      targetStrides);
            {
                QMutexLocker lock(&state.mutex);
                state.latestFrame = image;
                state.latestFrameMs = monotonicNowMs();
            }
            av_frame_unref(frame);
        }
    }
    if (!state.stopRequested.load())
        storeError(state, QStringLiteral("USB preview stream ended"));
}

} // namespace

LivePreviewReceiver::LivePreviewReceiver(QObject* parent)
    : LivePreviewReceiver(LivePreviewLimits{}, parent)
{
}

LivePreviewReceiver::LivePreviewReceiver(const LivePreviewLimits& limits, QObject* parent)
    : QObject(parent),
      m_limits(limits),
      m_watcher(new QFutureWatcher<void>(this)),
      m_watchdog(new QTimer(this)),
      m_pool(new QThreadPool(this))
{
    m_pool->setMaxThreadCount(1);
    m_watchdog->setInterval(m_limits.watchdogIntervalMs);
    m_watchdog->setSingleShot(false);
    connect(m_watchdog, &QTimer::timeout, this, &LivePreviewReceiver::watchdogTick);
    connect(m_watcher, &QFutureWatcher<void>::finished, this, &LivePreviewReceiver::taskFinished);
}

LivePreviewReceiver::~LivePreviewReceiver()
{
    if (m_state)
        m_state->stopRequested.store(true);
    if (!m_taskActive)
        emit stopped(m_generation);
    m_watcher->waitForFinished();
    m_pool->waitForDone();
}

void LivePreviewReceiver::start(const QHostAddress& localAddress,
                                const QHostAddress& cameraAddress, quint64 generation)
{
    if (m_taskActive) {
        emit ready(generation, false, QStringLiteral("Previous preview receiver has not stopped"));
        return;
    }
    m_state = std::make_shared<LivePreviewState>(cameraAddress);
    m_generation = generation;
    m_readyReported = false;
    m_failureReported = false;
    m_lastDeliveredFrameMs = -1;
    m_startedMs = monotonicNowMs();
    m_taskActive = true;
    m_watcher->setFuture(QtConcurrent::run(m_pool, runDecoder, m_state, localAddress, m_limits));
    m_watchdog->start();
}

void LivePreviewReceiver::stop()
{
    if (m_state)
        m_state->stopRequested.store(true);
    if (!m_taskActive)
        emit stopped(m_generation);
}

void LivePreviewReceiver::watchdogTick()
{
    if (!m_state)
        return;
    QImage frame;
    QString error;
    bool socketReady = false;
    qint64 frameMs = -1;
    {
        QMutexLocker lock(&m_state->mutex);
        frame = m_state->latestFrame;
        error = m_state->error;
        socketReady = m_state->socketReady;
        frameMs = m_state->latestFrameMs;
    }
    const qint64 now = monotonicNowMs();
    const bool stopping = m_state->stopRequested.load();

    if (!m_readyReported && (socketReady || !error.isEmpty())) {
        m_readyReported = true;
        emit ready(m_generation, socketReady, error);
    }
    if (!stopping && frameMs > m_lastDeliveredFrameMs && now - frameMs <= m_limits.staleFrameMs) {
        m_lastDeliveredFrameMs = frameMs;
        if (error.isEmpty())
            m_failureReported = false;
        emit frameReady(m_generation, frame);
    }
    if (!m_failureReported && !error.isEmpty()) {
        m_failureReported = true;
        emit streamFailed(m_generation, error);
    }
    if (!m_failureReported && m_lastDeliveredFrameMs >= 0
        && now - m_lastDeliveredFrameMs > m_limits.staleFrameMs && !stopping) {
        m_failureReported = true;
        emit streamFailed(m_generation, QStringLiteral("Preview frames are stale"));
    }
    if (!m_failureReported && m_lastDeliveredFrameMs < 0
        && now - m_startedMs > m_limits.firstFrameTimeoutMs && !stopping) {
        m_failureReported = true;
        m_state->stopRequested.store(true);
        emit streamFailed(m_generation, QStringLiteral("Preview first frame timeout"));
    }
}

void LivePreviewReceiver::taskFinished()
{
    if (m_watcher->isRunning())
        return;
    watchdogTick();
    m_watchdog->stop();
    m_taskActive = false;
    emit stopped(m_generation);
}

} // namespace vexo::media::live
