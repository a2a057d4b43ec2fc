/*
 * Encodes images as H.264 video in an MP4 file. openOutput() checks the request, takes hold of the
 * file by descriptor and has startEncoder() set up encoder, scaler and muxer. writeFrame() then
 * converts and submits one image at a time, and finish() flushes the encoder, writes the trailer
 * and either gives the file its final name through publish() or leaves a reserved file to the
 * caller. Both phases move packets from encoder to muxer with drainPackets(). Frames are accepted
 * only between a successful open and finish(), and abort() returns the sink to its closed state
 * from any point, removing the partial file.
 */
#include "libav_video_sink.h"

#include "cleanup_warning.h"
#include "error_output.h"
#include "h264_encoder_settings.h"
#include "media/internal/libav_ffmpeg.h"
#include "media/internal/scale_buffers.h"
#include "libav_runtime.h"
#include "exclusive_file.h"
#include "staging_entries.h"
#include "no_replace_rename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace vexo::media::libav {

namespace {

// The muxer writes through the descriptor the sink holds, never through a name that someone
// could have pointed elsewhere in the meantime; each context keeps its own position.
struct DescriptorIo {
    int descriptor = -1;
    // Offset of the next transfer. pread and pwrite leave the descriptor's own offset alone, so
    // the writer and the second-pass reader can share one descriptor without disturbing each
    // other.
    int64_t position = 0;
};

// 65536 bytes for each I/O context.
constexpr int kIoBufferSize = 1 << 16;

// Repeats until the whole buffer is stored, since pwrite may take less than it was given: if it
// takes 40000 of 65536 bytes, the next round writes the other 25536 at a position 40000 further
// on. Returns size or a negative AVERROR.
int writeDescriptor(void* opaque, uint8_t* buffer, int size)
{
    auto* io = static_cast<DescriptorIo*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t written = ::pwrite(io->descriptor, buffer + done, size_t(size - done), io->position);
        // Interrupted by a signal before anything was written; neither counter has moved, so the
        // same request is repeated.
        if (written < 0 && errno == EINTR)
            continue;
        // A result of 0 sets no errno and is reported as EIO; carrying on instead could loop
        // forever.
        if (written <= 0)
            return AVERROR(written < 0 ? errno : EIO);
        done += int(written);
        io->position += written;
    }
    return done;
}

// Unlike the writer, this returns after one successful pread: FFmpeg accepts a short read and asks
// again for the rest.
int readDescriptor(void* opaque, uint8_t* buffer, int size)
{
    auto* io = static_cast<DescriptorIo*>(opaque);
    for (;;) {
        const ssize_t read = ::pread(io->descriptor, buffer, size_t(size), io->position);
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return AVERROR(errno);
        // FFmpeg expects the end of the data as AVERROR_EOF, not as a count of 0.
        if (read == 0)
            return AVERROR_EOF;
        io->position += read;
        return int(read);
    }
}

// Only moves the stored position; the next transfer passes it to the system. A seek past the end
// is accepted, and a negative target is refused with the position unchanged.
int64_t seekDescriptor(void* opaque, int64_t offset, int whence)
{
    auto* io = static_cast<DescriptorIo*>(opaque);
    struct stat status {};
    // AVSEEK_FORCE is a flag added to the mode and would make the comparisons below fail.
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE || whence == SEEK_END) {
        if (::fstat(io->descriptor, &status) != 0)
            return AVERROR(errno);
        // A size query is not a seek and leaves the position as it is.
        if (whence == AVSEEK_SIZE)
            return status.st_size;
        // With a file of 1000 bytes, an offset of -100 from the end becomes 900.
        offset += status.st_size;
    } else if (whence == SEEK_CUR) {
        offset += io->position;
    } else if (whence != SEEK_SET) {
        return AVERROR(EINVAL);
    }
    if (offset < 0)
        return AVERROR(EINVAL);
    io->position = offset;
    return offset;
}

// Does not take ownership of io, which has to outlive the context. Returns null when memory runs
// out, with the buffer already released.
AVIOContext* descriptorContext(DescriptorIo* io, bool writing)
{
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (buffer == nullptr)
        return nullptr;
    // The writer needs the seek callback too, because the MP4 muxer goes back to fill in sizes it
    // did not know at first.
    AVIOContext* context = avio_alloc_context(buffer, kIoBufferSize, writing ? 1 : 0, io,
                                              writing ? nullptr : readDescriptor,
                                              writing ? writeDescriptor : nullptr, seekDescriptor);
    if (context == nullptr) {
        av_free(buffer);
        return nullptr;
    }
    context->seekable = AVIO_SEEKABLE_NORMAL;
    return context;
}

// avio_context_free() leaves the buffer alone, so it is freed first, through the context's own
// pointer, because FFmpeg may have replaced the buffer allocated at the start. The caller's
// pointer ends up null, so a second call does nothing. Buffered bytes are not flushed here.
void freeDescriptorContext(AVIOContext** context)
{
    if (*context == nullptr)
        return;
    av_freep(&(*context)->buffer);
    avio_context_free(context);
}

// The second pass of "+faststart" reads the file back while it moves the index to the front.
// The default opens the file again by name; this hands out a reader on the same descriptor.
int openSecondPass(AVFormatContext* muxer, AVIOContext** context, const char* url, int flags,
                   AVDictionary** /*options*/)
{
    auto* io = static_cast<DescriptorIo*>(muxer->opaque);
    // Serves just one request, reading back the muxer's own output; a write or any other URL gets
    // EPERM.
    if (io == nullptr || (flags & AVIO_FLAG_WRITE) != 0 || url == nullptr || muxer->url == nullptr
        || qstrcmp(url, muxer->url) != 0)
        return AVERROR(EPERM);
    // Starts at offset 0 with a position of its own, apart from the writer's. It lives on the heap
    // until closeSecondPass() deletes it.
    auto* reader = new DescriptorIo{io->descriptor, 0};
    *context = descriptorContext(reader, false);
    if (*context == nullptr) {
        delete reader;
        return AVERROR(ENOMEM);
    }
    return 0;
}

void closeSecondPass(AVFormatContext* /*muxer*/, AVIOContext* context)
{
    if (context == nullptr)
        return;
    // The reader has to be deleted before the context, since the pointer to it is stored there.
    // The descriptor stays open for the writer.
    delete static_cast<DescriptorIo*>(context->opaque);
    freeDescriptorContext(&context);
}

} // namespace

// Holds the FFmpeg objects of one output. It must not be copied or moved to another address,
// because the I/O context and muxer->opaque point at its io member.
struct EncoderState {
    FormatContextPtr muxer;
    CodecContextPtr encoder;
    AVStream* stream = nullptr; // owned by the muxer
    PacketPtr packet;
    FramePtr frame;
    SwsContextPtr scaler;
    QImage staging; // the caller's frame copied into a buffer swscale may over-read
    // Frames per second as a fraction; its inverse is the encoder's time base.
    AVRational frameRate{0, 1};
    // Counts submitted frames in ticks of the encoder's time base: at 30 frames per second, pts 90
    // lies at 3 seconds.
    int64_t nextPts = 0;
    bool outputOpened = false;
    bool headerWritten = false;
    DescriptorIo io;           // the muxer's output, over the sink's held file
    AVIOContext* output = nullptr; // owned here, not by the muxer

    EncoderState() = default;
    EncoderState(const EncoderState&) = delete;
    EncoderState& operator=(const EncoderState&) = delete;

    // No trailer is written here: only finish() completes a file.
    ~EncoderState()
    {
        scaler.reset();
        frame.reset();
        packet.reset();
        encoder.reset();
        if (muxer) {
            // Detached first, so that releasing the muxer cannot reach the I/O context freed
            // below.
            if (output != nullptr && muxer->pb == output)
                muxer->pb = nullptr;
            muxer->opaque = nullptr;
        }
        // Frees only the context. The descriptor belongs to the sink's m_file, which finish()
        // still needs after this object is gone.
        freeDescriptorContext(&output);
        muxer.reset();
    }
};

namespace {

// exists() follows links and is false for one whose target is missing; the second test makes such
// a link count as taken too.
bool fileOrLinkExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool removeFileDefault(const QString& path, QString* errorText)
{
    QFile file(path);
    if (file.remove())
        return true;
    *errorText = file.errorString();
    return false;
}

// Prefers the Windows Media Foundation encoder and falls back to libx264; null when the FFmpeg
// build has neither. startEncoder() picks its quality option by the name of the codec found here.
const AVCodec* findH264Encoder()
{
    if (const AVCodec* codec = avcodec_find_encoder_by_name("h264_mf"))
        return codec;
    return avcodec_find_encoder_by_name("libx264");
}

} // namespace

LibavVideoSink::LibavVideoSink(const project_data::CancellationCallback& cancel)
    : m_latch(cancel)
    , m_removeFile(removeFileDefault)
{
}

LibavVideoSink::~LibavVideoSink()
{
    abort();
}

// An empty remover restores the default, so removePartialFile() can call m_removeFile without
// testing it.
void LibavVideoSink::setFileRemover(FileRemover remover)
{
    m_removeFile = remover ? std::move(remover) : FileRemover(removeFileDefault);
}

// For a path that must not exist yet; finish() gives the file this name at the end.
bool LibavVideoSink::open(const QString& outputPath, const VideoInfo& source,
                          const project_data::VideoExportSettings& settings, QString* error)
{
    return openOutput(outputPath, source, settings, error, false, -1);
}

// For an empty file the caller has already created. With a negative descriptor the file is opened
// by its path instead.
bool LibavVideoSink::openReserved(const QString& outputPath, const VideoInfo& source,
                                  const project_data::VideoExportSettings& settings, QString* error,
                                  int reservedDescriptor)
{
    return openOutput(outputPath, source, settings, error, true, reservedDescriptor);
}

// The checks on the request return directly and leave a reserved file alone. Once m_partialPath is
// set, failures go through failAndAbort(), which deletes whatever that path still names.
bool LibavVideoSink::openOutput(const QString& outputPath, const VideoInfo& source,
                                const project_data::VideoExportSettings& settings, QString* error,
                                bool reserved, int reservedDescriptor)
{
    // Discards an output still in progress and retries a removal that failed earlier. abort()
    // clears the old warning first, so a warning found afterwards means that this attempt failed
    // as well.
    abort();
    if (!m_cleanupWarning.isEmpty()) {
        // A partial file of an earlier output is still on disk; it is retried at every open.
        setMessage(error, m_cleanupWarning);
        return false;
    }

    // A cancellation of the previous output must not carry over to this one.
    m_latch.reset();
    QString message;
    if (!LibavRuntime::checkVersions(&message)) {
        setMessage(error, message);
        return false;
    }

    const QFileInfo output(outputPath);
    if (!reserved && (outputPath.isEmpty() || fileOrLinkExists(outputPath))) {
        setMessage(error, tr("The output file was not specified or already exists."));
        return false;
    }
    if (reserved && (outputPath.isEmpty() || output.isSymLink() || !output.isFile() || output.size() != 0)) {
        setMessage(error, tr("The reserved staging file is missing or is not empty."));
        return false;
    }

    const double frameRate = source.playbackFrameRate();
    // The isfinite() test is needed for NaN, for which the comparison with 0.0 is false.
    if (!source.hasValidFrameSize() || !std::isfinite(frameRate) || frameRate <= 0.0) {
        setMessage(error, tr("The frame size or frame rate is unknown for export."));
        return false;
    }
    // Both codec names are accepted in any case, but neither selects the encoder;
    // findH264Encoder() does that.
    if (settings.container.compare(QLatin1String("mp4"), Qt::CaseInsensitive) != 0
        || (settings.codec.compare(QLatin1String("h264"), Qt::CaseInsensitive) != 0
            && settings.codec.compare(QLatin1String("libx264"), Qt::CaseInsensitive) != 0)) {
        setMessage(error, tr("The requested video output format is unsupported."));
        return false;
    }
    // yuv420p keeps one colour sample for each block of 2 by 2 pixels, so 1920x1080 passes and
    // 1919x1080 is refused.
    if (source.frameSize.width() % 2 != 0 || source.frameSize.height() % 2 != 0) {
        setMessage(error, tr("H.264/yuv420p export requires an even frame width and height."));
        return false;
    }
    // The sink writes a single video stream at the source's size and rate, so settings that ask
    // for anything else are refused rather than ignored.
    if (settings.includeAudio || !settings.preserveFrameSize || !settings.preserveFrameRate) {
        setMessage(error, tr("The requested video output format is unsupported."));
        return false;
    }
    if (settings.qualityPercent < 0 || settings.qualityPercent > 100) {
        setMessage(error, tr("Export quality must be between 0 and 100."));
        return false;
    }
    if (!QDir(output.absolutePath()).exists()) {
        setMessage(error, tr("The output directory does not exist."));
        return false;
    }

    // From here on the partial path is ours: every failure deletes it, in reserved mode the
    // caller's staging file included.
    m_finalPath = output.absoluteFilePath();
    m_reserved = reserved;
    m_partialPath = reserved ? m_finalPath : QString();
    m_frameSize = source.frameSize;

    // Asked before a staging file is created. In reserved mode the path is already set, so
    // cancelling here removes the caller's file.
    if (m_latch.query())
        return failAndAbort(tr("Starting video encoding was cancelled."), error);

    // The output is held by descriptor from here on. A reserved file is taken as it is now
    // (a link in its place is refused); a partial file is created exclusively.
    QString reason;
    if (reserved) {
        const bool held = reservedDescriptor >= 0
            ? m_file.adoptEmpty(reservedDescriptor, m_partialPath, &reason)
            : m_file.openEmpty(m_partialPath, &reason);
        if (!held) {
            // Not ours to delete: whatever is at the name now was not created by this sink.
            m_partialPath.clear();
            return failAndAbort(tr("The reserved staging file is missing or is not empty."), error);
        }
    } else if (QFile::encodeName(m_finalPath).contains('\0')) {
        // The system would cut the final name at the NUL and publish another file than the one named.
        m_partialPath.clear();
        return failAndAbort(tr("Could not open the output video file: %1").arg(qt_error_string(EINVAL)), error);
    } else {
        // A staging name of fixed length, locked while the sink holds it, so that an export
        // killed on the way leaves a file that the next export into the folder removes.
        QString remaining;
        if (createStagingFile(output.absolutePath(), videoStagingPrefix, QByteArrayLiteral(".mp4"), &m_file,
                              &m_partialPath, &reason, &remaining)
            != ExclusiveFile::Outcome::Created) {
            m_partialPath.clear();
            QString message = tr("Could not open the output video file: %1").arg(reason);
            // Even a failed creation can report a file left behind; the message then names it as
            // well.
            if (!remaining.isEmpty())
                message = appendCleanupWarning(message, remainingWarning(remaining));
            return failAndAbort(message, error);
        }
    }

    if (!startEncoder(source, settings, &message))
        return failAndAbort(message, error);

    // Set only after the header has been written, which writeFrame() and finish() rely on.
    m_open = true;
    setMessage(error, QString());
    return true;
}

// Needs m_file held and m_partialPath set, and writes to error without a null check. The order
// matters: the muxer's flags are needed before the encoder opens, the stream's parameters come
// from the opened encoder, and the header needs both the stream and the output. A failure leaves
// m_encoder half built for the caller's failAndAbort() to release.
bool LibavVideoSink::startEncoder(const VideoInfo& source,
                                  const project_data::VideoExportSettings& settings, QString* error)
{
    const AVCodec* codec = findH264Encoder();
    if (codec == nullptr) {
        *error = tr("The embedded FFmpeg libraries have no supported H.264 encoder.");
        return false;
    }

    m_encoder = std::make_unique<EncoderState>();
    EncoderState& state = *m_encoder;

    const QByteArray partialPath = m_partialPath.toUtf8();
    AVFormatContext* muxer = nullptr;
    // The path only names the container's URL, which openSecondPass() compares later; this call
    // opens no file.
    const int allocated = avformat_alloc_output_context2(&muxer, nullptr, "mp4", partialPath.constData());
    // Taken over before the result is checked, so that the early returns below release it too.
    state.muxer.reset(muxer);
    if (allocated < 0 || muxer == nullptr) {
        *error = tr("Could not create the FFmpeg output context: %1")
                     .arg(ffmpegErrorText(allocated < 0 ? allocated : AVERROR(ENOMEM)));
        return false;
    }

    state.stream = avformat_new_stream(muxer, nullptr);
    state.encoder.reset(avcodec_alloc_context3(codec));
    state.packet.reset(av_packet_alloc());
    state.frame.reset(av_frame_alloc());
    if (state.stream == nullptr || !state.encoder || !state.packet || !state.frame) {
        *error = tr("Could not allocate FFmpeg encoder buffers.");
        return false;
    }

    const double frameRate = source.playbackFrameRate();
    H264EncoderSettings derived;
    if (!H264EncoderSettings::fromSource(m_frameSize, frameRate, settings.qualityPercent, &derived)) {
        *error = tr("Could not represent the output frame rate.");
        return false;
    }
    state.frameRate = AVRational{derived.frameRateNumerator, derived.frameRateDenominator};

    AVCodecContext* encoder = state.encoder.get();
    encoder->codec_id = codec->id;
    encoder->codec_type = AVMEDIA_TYPE_VIDEO;
    encoder->width = m_frameSize.width();
    encoder->height = m_frameSize.height();
    encoder->framerate = state.frameRate;
    // At 30000/1001 frames per second one tick is 1001/30000 s, so a pts step of 1 is exactly one
    // frame.
    encoder->time_base = av_inv_q(state.frameRate);
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->gop_size = derived.gopSize;
    // Without B-frames, packets leave the encoder in presentation order.
    encoder->max_b_frames = 0;
    encoder->bit_rate = derived.bitRate;
    // MP4 keeps the H.264 parameter sets once in its header. The encoder has to know this before
    // it is opened.
    if ((muxer->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    {
        Dictionary options;
        // The encoders measure quality differently: h264_mf takes the percentage as it is, libx264
        // a CRF value, where lower means better.
        if (qstrcmp(codec->name, "h264_mf") == 0) {
            options.set("rate_control", "quality");
            options.set("quality", QByteArray::number(settings.qualityPercent).constData());
        } else {
            options.set("crf", QByteArray::number(derived.crf).constData());
        }
        // The encoder's information lines (libx264's banner and its statistics on every close)
        // drop below FFmpeg's default log level; its warnings and errors still show.
        encoder->log_level_offset = AV_LOG_VERBOSE - AV_LOG_INFO;
        const int opened = avcodec_open2(encoder, codec, options.address());
        if (opened < 0) {
            *error = tr("Could not start the FFmpeg video encoder: %1").arg(ffmpegErrorText(opened));
            return false;
        }
    }

    // Has to follow avcodec_open2(), which produces the parameter sets copied here.
    const int configured = avcodec_parameters_from_context(state.stream->codecpar, encoder);
    if (configured < 0) {
        *error = tr("Could not configure the output video stream: %1").arg(ffmpegErrorText(configured));
        return false;
    }
    // Only a request: the muxer may choose another time base when it writes the header, which is
    // why drainPackets() rescales.
    state.stream->time_base = encoder->time_base;
    state.stream->avg_frame_rate = state.frameRate;

    AVFrame* frame = state.frame.get();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = m_frameSize.width();
    frame->height = m_frameSize.height();
    const int buffered = allocateScalableFrame(frame);
    if (buffered < 0) {
        *error = tr("Could not allocate the output video frame: %1").arg(ffmpegErrorText(buffered));
        return false;
    }

    // Source and target have the same size; only the pixel format changes.
    state.scaler.reset(sws_getContext(m_frameSize.width(), m_frameSize.height(), AV_PIX_FMT_RGBA,
                                      m_frameSize.width(), m_frameSize.height(), AV_PIX_FMT_YUV420P,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!state.scaler) {
        *error = tr("Could not initialize video color conversion.");
        return false;
    }

    if ((muxer->oformat->flags & AVFMT_NOFILE) == 0) {
        state.io.descriptor = m_file.descriptor();
        state.output = descriptorContext(&state.io, true);
        if (state.output == nullptr) {
            *error = tr("Could not open the output video file: %1").arg(ffmpegErrorText(AVERROR(ENOMEM)));
            return false;
        }
        muxer->pb = state.output;
        // Marks the I/O context as the caller's, so FFmpeg does not close it.
        muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
        // Lets openSecondPass() find the descriptor. The callbacks must be in place before the
        // trailer is written, since that is when the muxer opens its second pass.
        muxer->opaque = &state.io;
        muxer->io_open = openSecondPass;
        muxer->io_close = closeSecondPass;
        state.outputOpened = true;
    }

    // The index goes to the front so that players can start before the whole file is read;
    // the muxer moves it there when the trailer is written.
    Dictionary muxerOptions;
    muxerOptions.set("movflags", "+faststart");
    const int written = avformat_write_header(muxer, muxerOptions.address());
    if (written < 0) {
        *error = tr("Could not write the output video header: %1").arg(ffmpegErrorText(written));
        return false;
    }
    state.headerWritten = true;
    return true;
}

// One frame goes in, and no packet, one or several may come out. A cancellation noticed on entry
// aborts the output; the other failures only report and leave the sink open with its partial file
// in place.
bool LibavVideoSink::writeFrame(const VideoFrame& frame, QString* error)
{
    if (m_latch.query())
        return failAndAbort(tr("Video encoding was cancelled."), error);

    if (!m_open || !m_encoder || !frame.isValid()) {
        setMessage(error, tr("The video sink is not open or the frame is invalid."));
        return false;
    }
    // The scaler and the output frame were set up for exactly this size.
    if (frame.image.size() != m_frameSize) {
        setMessage(error, tr("The exported frame size differs from the source frame size."));
        return false;
    }

    EncoderState& state = *m_encoder;
    if (!stageRgbaForScale(frame.image, &state.staging)) {
        setMessage(error, tr("Could not convert the frame for export."));
        return false;
    }
    const QImage& rgba = state.staging;

    AVFrame* output = state.frame.get();
    // The encoder may still reference the buffers of the previous frame; new ones replace them
    // then, so one frame is reused for the whole video.
    const int writable = makeScalableFrameWritable(output);
    if (writable < 0) {
        setMessage(error, tr("Could not prepare the output frame: %1").arg(ffmpegErrorText(writable)));
        return false;
    }

    // RGBA is packed into a single plane. The stride comes from the image because its rows may be
    // padded beyond 4 bytes per pixel.
    const uint8_t* sourceRows[1] = {rgba.constBits()};
    const int sourceStrides[1] = {static_cast<int>(rgba.bytesPerLine())};
    const int rows = sws_scale(state.scaler.get(), sourceRows, sourceStrides, 0, rgba.height(),
                               output->data, output->linesize);
    if (rows != m_frameSize.height()) {
        setMessage(error, tr("FFmpeg did not convert the complete output frame."));
        return false;
    }

    // Evenly spaced at the output rate whatever the frames' own times say.
    output->pts = state.nextPts++;
    setFrameDuration(output, 1);
    // The encoder has room for this frame because the previous call drained it until it asked for
    // more input.
    const int sent = avcodec_send_frame(state.encoder.get(), output);
    if (sent < 0) {
        setMessage(error,
                   tr("Could not submit the output frame for encoding: %1").arg(ffmpegErrorText(sent)));
        return false;
    }

    return drainPackets(false, error);
}

// While frames are being written, EAGAIN is the normal end: the encoder wants more input. After a
// flush it has to deliver packets until AVERROR_EOF, so EAGAIN is then an error. Failures only set
// the message; finish() does the aborting itself.
bool LibavVideoSink::drainPackets(bool flushing, QString* error)
{
    EncoderState& state = *m_encoder;
    for (;;) {
        // Asked before each packet, so a long flush can be cancelled too.
        if (m_latch.query()) {
            setMessage(error, tr("Video encoding was cancelled."));
            return false;
        }

        const int received = avcodec_receive_packet(state.encoder.get(), state.packet.get());
        if (received == AVERROR_EOF)
            return true;
        if (received == AVERROR(EAGAIN)) {
            if (!flushing)
                return true;
            setMessage(error, tr("The video encoder did not finish after flushing."));
            return false;
        }
        if (received < 0) {
            setMessage(error,
                       tr("Could not receive an encoded video packet: %1").arg(ffmpegErrorText(received)));
            return false;
        }

        AVPacket* packet = state.packet.get();
        // With an encoder tick of 1/30 s and a stream tick of 1/15360 s, pts 90 becomes 46080,
        // still 3 seconds.
        av_packet_rescale_ts(packet, state.encoder->time_base, state.stream->time_base);
        packet->stream_index = state.stream->index;
        // Takes over the packet's data and leaves it blank, on success and on failure.
        const int written = av_interleaved_write_frame(state.muxer.get(), packet);
        av_packet_unref(packet);
        if (written < 0) {
            setMessage(error,
                       tr("Could not write an encoded video packet: %1").arg(ffmpegErrorText(written)));
            return false;
        }
    }
}

// Once past the check for an open sink, the output ends here whatever the result, and another one
// needs a new open.
bool LibavVideoSink::finish(QString* error)
{
    if (!m_open || !m_encoder) {
        setMessage(error, tr("The video sink is not open."));
        return false;
    }
    if (m_latch.query())
        return failAndAbort(tr("Finalizing the video was cancelled."), error);

    EncoderState& state = *m_encoder;
    // A null frame tells the encoder that no more input follows, so it releases the frames it
    // still holds.
    const int flushed = avcodec_send_frame(state.encoder.get(), nullptr);
    // AVERROR_EOF means the encoder was already flushed, which leaves nothing to do.
    if (flushed < 0 && flushed != AVERROR_EOF)
        return failAndAbort(tr("Could not flush the video encoder: %1").arg(ffmpegErrorText(flushed)),
                            error);

    QString message;
    if (!drainPackets(true, &message))
        return failAndAbort(message, error);

    // The last point at which a cancellation is noticed; from the trailer onwards the output is
    // carried through.
    if (m_latch.query())
        return failAndAbort(tr("Finalizing the video was cancelled."), error);

    // Also moves the index to the front, reading through openSecondPass(), so the encoder state
    // and the held file must both still exist.
    const int finalized = av_write_trailer(state.muxer.get());
    if (finalized < 0)
        return failAndAbort(tr("Could not finalize the output video: %1").arg(ffmpegErrorText(finalized)),
                            error);

    // Closes the file.
    m_encoder.reset();
    m_open = false;

    if (m_file.size() <= 0) {
        message = tr("FFmpeg did not create a non-empty video file.");
        // Runs before m_reserved is cleared, because it reads that flag to decide whether a file
        // left under another name is reported.
        removePartialFile();
        m_reserved = false;
        setMessage(error, appendCleanupWarning(message, m_cleanupWarning));
        return false;
    }

    if (m_reserved) {
        // Publishing the staging file is the caller's step.
        m_file.close();
        // With the path forgotten, a later abort() or the destructor cannot delete the finished
        // file.
        m_partialPath.clear();
        m_finalPath.clear();
        m_reserved = false;
        setMessage(error, QString());
        return true;
    }

    return publish(error);
}

bool LibavVideoSink::publish(QString* error)
{
    const QString appeared =
        tr("The output file appeared during processing; the existing file was not overwritten.");
    // Spares a pointless attempt when the name is already taken; the switch below handles a target
    // that appears later.
    if (fileOrLinkExists(m_finalPath)) {
        // Comes before the message is built, because a failed removal fills the m_cleanupWarning
        // appended to it.
        removePartialFile();
        setMessage(error, appendCleanupWarning(appeared, m_cleanupWarning));
        return false;
    }

    QString errorText;
    switch (publishHeldFile(m_file, m_partialPath, m_finalPath, &errorText)) {
    case NoReplaceRename::Moved:
    case NoReplaceRename::Linked:
        m_file.close();
        m_partialPath.clear();
        m_finalPath.clear();
        setMessage(error, QString());
        return true;
    case NoReplaceRename::TargetExists:
        // The target appeared between the check above and the rename.
        removePartialFile();
        setMessage(error, appendCleanupWarning(appeared, m_cleanupWarning));
        return false;
    case NoReplaceRename::Failed:
        break;
    }

    const QString message = tr("Could not safely assign the final video file name: %1").arg(errorText);
    removePartialFile();
    setMessage(error, appendCleanupWarning(message, m_cleanupWarning));
    return false;
}

// May be called in any state, also repeatedly. The encoder goes first because its I/O context uses
// the held descriptor, and the file is closed last because removePartialFile() compares it with
// the name on disk.
void LibavVideoSink::abort()
{
    m_cleanupWarning.clear();
    m_encoder.reset();
    removePartialFile();
    m_file.close();
    m_finalPath.clear();
    m_frameSize = QSize();
    m_open = false;
    m_reserved = false;
}

// Returns false only when a removal was tried and failed. True also covers having nothing to
// remove and a name that now belongs to another file.
bool LibavVideoSink::removePartialFile()
{
    if (m_partialPath.isEmpty() || !fileOrLinkExists(m_partialPath)) {
        m_partialPath.clear();
        return true;
    }
    if (m_file.isOpen() && !m_file.namedBy(m_partialPath)) {
        // Someone replaced the name; what is there now is theirs, not a file of this sink. A
        // reserved file is the caller's to report.
        if (!m_reserved && isStillLinked(m_file.descriptor()))
            addCleanupWarning(remainingWarning(m_partialPath));
        m_partialPath.clear();
        return true;
    }

    QString errorText;
    if (m_removeFile(m_partialPath, &errorText)) {
        m_partialPath.clear();
        return true;
    }

    // m_partialPath is kept here, so the next abort(), and with it the next open, tries again.
    addCleanupWarning(tr("A temporary file may remain at %1: %2").arg(m_partialPath, errorText));
    return false;
}

// Appends after a space, so an earlier warning is not lost.
void LibavVideoSink::addCleanupWarning(const QString& warning)
{
    m_cleanupWarning = m_cleanupWarning.isEmpty() ? warning : m_cleanupWarning + QLatin1Char(' ') + warning;
}

QString LibavVideoSink::remainingWarning(const QString& path)
{
    return tr("A temporary file may remain at %1: %2").arg(path, movedAwayText());
}

// Returns false in every case, so callers can clean up, report and leave in one statement.
bool LibavVideoSink::failAndAbort(const QString& message, QString* error)
{
    abort();
    setMessage(error, message);
    return false;
}

} // namespace vexo::media::libav
