/*
 * Examines a video by decoding its video stream from start to end, then fills a VideoInfo with
 * size, rates, duration and frame times. Stream metadata is read first and supplies the time base
 * and the declared values; the read loop then feeds packets to the decoder, and each accepted
 * frame enters an AnalysisTimeGrid with its time and signature. The grid is applied once the
 * decoder and demuxer are released, and the timing checks come last. One cancellation latch serves
 * both the demuxer's interrupt callback and the loops.
 */
#include "libav_video_analyzer.h"

#include "analysis_time_grid.h"
#include "error_output.h"
#include "media/internal/libav_ffmpeg.h"
#include "media/internal/picture_digest.h"
#include "media/internal/scale_buffers.h"
#include "libav_runtime.h"
#include "stream_rotation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <optional>

namespace vexo {

using media::AnalysisTimeGrid;
using media::fail;
using media::libav::CodecContextPtr;
using media::libav::FormatContextPtr;
using media::libav::FramePtr;
using media::libav::PacketPtr;
using media::libav::SwsContextPtr;
using media::libav::ffmpegErrorText;
using media::libav::streamRotationDegrees;

namespace {

double rationalValue(AVRational value)
{
    // FFmpeg reports an unknown rate as 0/0 or 0/1. Both become 0.0, which the callers take as the
    // sign to try the next source; 30000/1001 gives about 29.97.
    if (value.num <= 0 || value.den <= 0)
        return 0.0;
    const double result = av_q2d(value);
    return std::isfinite(result) && result > 0.0 ? result : 0.0;
}

// What one metadata dictionary says about slowed playback: its first entry whose key ends with
// "full-frame-rate-playback-intent" (vendor prefixes allowed, any case) asks for it with "0" or
// "false"; nullopt when there is no such entry.
std::optional<bool> slowPlaybackIntent(const AVDictionary* metadata)
{
    static const QString suffix = QStringLiteral("full-frame-rate-playback-intent");
    const AVDictionaryEntry* entry = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
    // back continues after it, so this walks the whole dictionary.
    while ((entry = av_dict_get(metadata, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
        if (!QString::fromUtf8(entry->key).endsWith(suffix, Qt::CaseInsensitive))
            continue;
        const QString value = QString::fromUtf8(entry->value).trimmed();
        // A matching entry with another value, such as "1", yields false rather than nullopt. That
        // difference matters to the caller, which falls back to the container only on nullopt.
        return value == QLatin1String("0") || value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0;
    }
    return std::nullopt;
}

// The first decoded frame as an upright RGBA8888 image; null when any step of the conversion fails.
QImage firstFrameImage(const AVFrame* frame, int rotation)
{
    // Only one frame is converted per analysis, so the scaler is not kept for reuse and ends with
    // this call.
    SwsContextPtr scaler;
    media::libav::ScaleFailure failure = media::libav::ScaleFailure::None;
    QImage image = media::libav::scaleFrameToRgba(frame, SWS_BILINEAR, &scaler, &failure);
    if (image.isNull())
        return {};
    // The negative angle turns the picture counterclockwise for a positive rotation. The caller
    // has already refused angles that are not multiples of 90, so pixels only change places and
    // smoothing would add nothing.
    if (rotation != 0)
        image = image.transformed(QTransform().rotate(-rotation), Qt::FastTransformation);
    return image;
}

} // namespace

LibavVideoAnalyzer::LibavVideoAnalyzer(const project_data::CancellationCallback& cancel)
    : m_latch(cancel)
{
}

// Runs the whole analysis on the calling thread, and both callbacks are called from inside it;
// either may be empty. On failure *info is left as it was, because the results are collected in a
// local and copied only at the end.
bool LibavVideoAnalyzer::analyze(const QString& filePath, VideoInfo* info, QString* error,
                                 const FirstFrameCallback& firstFrame, const ProgressCallback& progress)
{
    m_latch.reset();
    QElapsedTimer stopwatch;
    stopwatch.start();

    if (filePath.isEmpty() || info == nullptr)
        return fail(error, tr("No input video file was specified."));
    // Has to come before the first libav structure is touched, since field offsets may differ
    // between major versions.
    if (!LibavRuntime::checkVersions(error))
        return false;
    const QString cancelled = tr("Video analysis was cancelled.");
    if (m_latch.query())
        return fail(error, cancelled);

    // The latch is a member of this analyzer, so it outlives the demuxer context that calls it.
    AVFormatContext* rawFormat = avformat_alloc_context();
    if (rawFormat == nullptr)
        return fail(error, tr("Could not allocate the FFmpeg input context."));
    // The context is allocated by hand so that the callback is in place before
    // avformat_open_input, which can already block while it reads.
    rawFormat->interrupt_callback = media::libav::interruptCallbackFor(&m_latch);
    // avformat_open_input frees the context itself when it fails.
    int result = avformat_open_input(&rawFormat, filePath.toUtf8().constData(), nullptr, nullptr);
    if (result < 0) {
        // An interrupted call also returns an error code, so the latch is asked first; otherwise a
        // cancellation would be reported as a file that cannot be opened.
        return fail(error, m_latch.query() ? cancelled
                                           : tr("Could not open the video through FFmpeg libraries: %1")
                                                 .arg(ffmpegErrorText(result)));
    }
    // Ownership starts only after a successful open, as the deleter would otherwise free the
    // context a second time.
    FormatContextPtr format(rawFormat);
    result = avformat_find_stream_info(format.get(), nullptr);
    if (result < 0) {
        return fail(error, m_latch.query() ? cancelled
                                           : tr("Could not read video stream information: %1")
                                                 .arg(ffmpegErrorText(result)));
    }

    const AVCodec* decoder = nullptr;
    // Asking for the decoder as well makes FFmpeg pass over video streams it has no decoder for.
    const int streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (streamIndex < 0 || decoder == nullptr)
        return fail(error, tr("No supported video stream was found in the input file."));
    const AVStream* stream = format->streams[streamIndex];
    const AVCodecParameters* parameters = stream->codecpar;

    VideoInfo analysed;
    analysed.filePath = filePath;
    analysed.containerName = format->iformat->name != nullptr ? QString::fromUtf8(format->iformat->name) : QString();
    analysed.codecName = QString::fromUtf8(avcodec_get_name(parameters->codec_id));

    const int rotation = streamRotationDegrees(stream);
    // Every reader of the file (playback, preview, spectrum) decodes only upright turns of a
    // right angle; a file they would all refuse is refused here, before the session says ready.
    if (rotation % 90 != 0)
        return fail(error, QCoreApplication::translate(
                               "LibavVideoSource",
                               "This video uses an unsupported non-right-angle display rotation."));
    // The stored size is that of the upright picture: 1920 x 1080 with a rotation of 90 becomes
    // 1080 x 1920. The size check in the decode loop uses the unturned stream values, because the
    // decoder does not apply the rotation.
    if (rotation == 90 || rotation == 270)
        analysed.frameSize = QSize(parameters->height, parameters->width);
    else
        analysed.frameSize = QSize(parameters->width, parameters->height);

    // Durations are kept in microseconds: 900000 ticks of 1/90000 second give 10000000. An unknown
    // duration is AV_NOPTS_VALUE, a negative number, so the test for at least 1 rejects it as well
    // as zero.
    if (stream->duration >= 1)
        analysed.durationUs = av_rescale_q(stream->duration, stream->time_base, AVRational{1, AV_TIME_BASE});
    else if (format->duration >= 1)
        analysed.durationUs = format->duration;
    if (stream->nb_frames >= 1)
        analysed.frameCount = stream->nb_frames;

    analysed.nominalFrameRate = rationalValue(stream->avg_frame_rate);
    if (!(analysed.nominalFrameRate > 0.0))
        analysed.nominalFrameRate = rationalValue(av_guess_frame_rate(format.get(), format->streams[streamIndex], nullptr));
    // Kept apart from the nominal rate because the capture rate detection at the end needs both,
    // even when the average rate was usable.
    const double realBaseFrameRate = rationalValue(stream->r_frame_rate);
    if (!(analysed.nominalFrameRate > 0.0))
        analysed.nominalFrameRate = realBaseFrameRate;

    // The stream's own entry decides; the container's counts only when the stream has none.
    analysed.slowZavaraPlaybackIntent =
        slowPlaybackIntent(stream->metadata).value_or(slowPlaybackIntent(format->metadata).value_or(false));

    CodecContextPtr codec(avcodec_alloc_context3(decoder));
    if (!codec)
        return fail(error, tr("Could not allocate the FFmpeg decoder context."));
    const QString startFailure = tr("Could not start time-grid analysis: %1");
    result = avcodec_parameters_to_context(codec.get(), parameters);
    if (result < 0)
        return fail(error, startFailure.arg(ffmpegErrorText(result)));
    // Uses one to eight threads; a machine reporting 16 gets 8.
    media::libav::setAnalysisThreading(codec.get(), std::clamp(QThread::idealThreadCount(), 1, 8));
    result = avcodec_open2(codec.get(), decoder, nullptr);
    if (result < 0)
        return fail(error, startFailure.arg(ffmpegErrorText(result)));
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return fail(error, startFailure.arg(tr("FFmpeg frame buffers are unavailable.")));

    // Read back after avcodec_open2, which may change the count, for example to 1 for a decoder
    // without threading support.
    analysed.decoderThreadLimit = codec->thread_count;
    analysed.metadataMs = stopwatch.elapsed();
    // Copied out here because stream belongs to the demuxer context, which is released before the
    // timing evaluation uses this value.
    const double timeBaseSeconds = av_q2d(stream->time_base);
    AnalysisTimeGrid grid(analysed.nominalFrameRate, timeBaseSeconds, analysed.frameCount, analysed.durationUs);
    QElapsedTimer progressPacing;
    progressPacing.start();

    // Errors of the decode pass are parked here instead of returned, so that every way out of the
    // loop reaches the same release of resources and cancellation can take precedence over them.
    QString pending;
    bool stopped = false;
    // Takes every frame the decoder has ready; false when the pass must end (cancellation or a
    // decoder error, which is left in pending).
    auto receiveFrames = [&]() -> bool {
        while (true) {
            const int received = avcodec_receive_frame(codec.get(), frame.get());
            // EAGAIN means the decoder wants another packet, and EOF that it is fully drained;
            // neither is an error.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0) {
                pending = tr("Could not decode the video time grid: %1").arg(ffmpegErrorText(received));
                return false;
            }
            // Everything later converts frames of the analysed size only; a stream that switches
            // size (or a damaged frame of another size) is refused here, naming the frame.
            if (parameters->width > 0 && parameters->height > 0
                && (frame->width != parameters->width || frame->height != parameters->height)) {
                // The frame number counts from zero, so a mismatch in the very first frame is
                // reported as frame 0.
                pending = tr("Frame %1 decodes at %2 x %3 pixels instead of the stream's %4 x %5; videos whose "
                             "frame size changes are not supported.")
                              .arg(grid.frameCount())
                              .arg(frame->width)
                              .arg(frame->height)
                              .arg(parameters->width)
                              .arg(parameters->height);
                av_frame_unref(frame.get());
                return false;
            }
            // Must run before addFrame, while the grid is still empty. A failed conversion only
            // skips the callback; the analysis goes on.
            if (grid.frameCount() == 0 && firstFrame && !m_latch.query()) {
                const QImage image = firstFrameImage(frame.get(), rotation);
                if (!image.isNull())
                    firstFrame(image);
            }
            const int64_t timestamp = frame->best_effort_timestamp;
            const media::libav::PacketOrigin origin = media::libav::framePacketOrigin(frame.get());
            // The marker for a missing time is turned into nullopt so that it cannot pass for a
            // real time. The digest reads the pixels, so this has to happen before the frame is
            // unreferenced.
            grid.addFrame(timestamp == AV_NOPTS_VALUE ? std::nullopt : std::optional<qint64>(timestamp),
                          FrameSignature{origin.position, origin.size, media::libav::pictureDigest(frame.get())});
            // Reports after the first frame and then at intervals of at least 100 ms; at 5 ms per
            // frame that is about every twentieth frame.
            if (progress && (grid.frameCount() == 1 || progressPacing.elapsed() >= 100)) {
                progress(grid.progress());
                progressPacing.restart();
            }
            av_frame_unref(frame.get());
            if (m_latch.query())
                return false;
        }
    };

    if (!m_latch.query()) {
        while (!stopped) {
            result = av_read_frame(format.get(), packet.get());
            if (result == AVERROR_EOF)
                break;
            if (result < 0) {
                pending = tr("Could not read the video time grid: %1").arg(ffmpegErrorText(result));
                break;
            }
            if (packet->stream_index != streamIndex) {
                av_packet_unref(packet.get());
                // Audio and other packets do not reach receiveFrames, so cancellation is polled
                // here too; a long run of them would otherwise delay it.
                stopped = m_latch.query();
                continue;
            }
            // receiveFrames has emptied the decoder after each earlier packet, so it has room for
            // this one. The decoder holds its own reference to the data, which lets the packet be
            // released before the result is examined.
            result = avcodec_send_packet(codec.get(), packet.get());
            av_packet_unref(packet.get());
            if (result < 0) {
                pending = tr("Could not submit a frame for time-grid analysis: %1").arg(ffmpegErrorText(result));
                break;
            }
            stopped = !receiveFrames() || m_latch.query();
        }
        if (pending.isEmpty() && !m_latch.isSet()) {
            // A null packet starts draining. Frame threads and reordering hold frames back, and
            // without this step the last ones would be missing from the grid.
            result = avcodec_send_packet(codec.get(), nullptr);
            if (result < 0 && result != AVERROR_EOF)
                pending = tr("Could not finish time-grid analysis: %1").arg(ffmpegErrorText(result));
            else
                receiveFrames();
        }
    }

    frame.reset();
    packet.reset();
    codec.reset();
    // stream and parameters point into this context and must not be used from here on.
    format.reset();
    // Checked before pending, because cancelling during a read also leaves a read error there.
    if (m_latch.query())
        return fail(error, cancelled);
    if (!pending.isEmpty())
        return fail(error, pending);
    if (grid.frameCount() == 0)
        return fail(error, tr("No frame could be decoded from the video stream of the input file."));

    grid.applyTo(&analysed);
    analysed.decodeMs = stopwatch.elapsed() - analysed.metadataMs;

    QElapsedTimer timing;
    timing.start();
    analysed.evaluateFrameTiming(timeBaseSeconds);
    analysed.timingMs = timing.elapsed();
    // Frames are placed and found by their stored times; without a usable list (raw H.264,
    // some MPEG-PS and AVI files) no frame can be addressed exactly.
    // A declared rate whose frame step is below one microsecond cannot be a constant rate: frame
    // times on the nominal clock would repeat. Such a file is one without usable frame times.
    if (!(1000000.0 / analysed.nominalFrameRate >= 1.0)) {
        // A rate of 2000000 gives a step of 0.5 and lands here. The flag and the emptied list then
        // feed the next test, which refuses variable-rate files without frame times but lets
        // constant-rate ones through.
        analysed.variableFrameRate = true;
        analysed.frameTimestamps.clear();
        analysed.uniformStartFrame = -1;
    }
    if (analysed.variableFrameRate && !analysed.hasFrameTimestamps())
        return fail(error, tr("The video stream has no usable frame times (missing or not increasing), so its "
                              "frames cannot be placed exactly. Copy the stream into an MP4 or Matroska "
                              "file and open that file."));

    analysed.detectedCaptureFrameRate = AnalysisTimeGrid::detectedCaptureFrameRate(
        analysed.variableFrameRate, analysed.slowZavaraPlaybackIntent, analysed.nominalFrameRate, realBaseFrameRate);
    analysed.captureFrameRate = analysed.detectedCaptureFrameRate;
    analysed.captureFrameRateManual = false;

    // Last resort when neither stream, container nor grid gave a duration: 300 frames at 30 per
    // second make 10000000 microseconds.
    if (analysed.durationUs < 1 && analysed.frameCount > 0 && analysed.nominalFrameRate > 0.0)
        analysed.durationUs = std::llround(double(analysed.frameCount) * 1000000.0 / analysed.nominalFrameRate);

    if (!analysed.hasValidFrameSize() || !analysed.hasTimingInformation())
        return fail(error, tr("The FFmpeg libraries could not determine the video size, duration, or frame rate."));
    analysed.totalMs = stopwatch.elapsed();
    *info = analysed;
    if (error != nullptr)
        error->clear();
    return true;
}

} // namespace vexo
