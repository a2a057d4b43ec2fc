// Encode throughput of the H.264 MP4 sink at 1920 x 1080 against bare libx264 loops with the
// sink's own settings (CRF for quality 75, GOP, no B-frames, bit rate): encode only from ready
// YUV frames, and encode plus the RGBA-to-YUV conversion the sink does. The sink adds muxing and
// the faststart pass on top and should stay close to the second loop. Reports, asserts nothing.
//
//   bench_libav_video_sink [frames] [repetitions]

#include "media/h264_encoder_settings.h"
#include "media/internal/libav_ffmpeg.h"
#include "media/internal/scale_buffers.h"
#include "media/libav_video_sink.h"
#include "bench/support/drifting_texture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vexo;

namespace {

// Both sides are even, as YUV420P needs: it keeps one chroma sample per 2 x 2 pixels, so these
// frames get chroma planes of 960 x 540.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kFrameRate = 30.0;
constexpr int kQuality = 75;

// All frames are painted before any timer starts and are shared read-only by the three loops, so
// painting costs none of them anything.
std::vector<QImage> makeFrames(int count)
{
    const QImage texture = bench::driftingTexture(kWidth, kHeight);
    std::vector<QImage> frames;
    frames.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        frames.push_back(bench::driftingTextureFrame(texture, i, kWidth, kHeight));
    return frames;
}

// A run that stops early keeps ok at false and seconds at 0, and best() skips it, so a failure
// can't pass for a very fast run.
struct Timing {
    double seconds = 0.0;
    int frames = 0;
    bool ok = false;
};

// Bare libx264 with the sink's settings and no muxer. With convert, every frame goes through the
// same bilinear RGBA-to-YUV scaler first; without, ready YUV frames are only copied in.
Timing bareEncoderLoop(const std::vector<QImage>& images, bool convert)
{
    using namespace media::libav;
    Timing timing;

    H264EncoderSettings derived;
    H264EncoderSettings::fromSource(QSize(kWidth, kHeight), kFrameRate, kQuality, &derived);
    // Looking the encoder up by name matters because a lookup by codec id could return another
    // H.264 encoder that has no crf option. The result is null when FFmpeg was built without
    // libx264.
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr)
        return timing;
    CodecContextPtr encoder(avcodec_alloc_context3(codec));
    // The fields from here to the flags must be set before avcodec_open2, which reads them to
    // configure the encoder.
    encoder->width = kWidth;
    encoder->height = kHeight;
    encoder->framerate = AVRational{derived.frameRateNumerator, derived.frameRateDenominator};
    // The time base is the inverse of the frame rate: 30/1 becomes 1/30 s. One pts step is then
    // one frame, which is why the loop below can use the plain frame index as pts.
    encoder->time_base = av_inv_q(encoder->framerate);
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->gop_size = derived.gopSize;
    encoder->max_b_frames = 0;
    encoder->bit_rate = derived.bitRate;
    // Puts the parameter sets into the codec's extradata instead of repeating them at keyframes.
    // MP4 output needs it that way, so the bare encoder works in the same mode although nothing is
    // muxed here.
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // crf is a private option of libx264 with no field in AVCodecContext, so it has to travel
    // through the dictionary. When it is set, libx264 uses constant-quality rate control in place
    // of the average bit rate.
    Dictionary options;
    options.set("crf", QByteArray::number(derived.crf).constData());
    if (avcodec_open2(encoder.get(), codec, options.address()) < 0)
        return timing;

    // Input and output sizes are equal, so this context does no resizing of the picture; its work
    // is the colour conversion and the halving of the chroma planes.
    SwsContextPtr scaler(sws_getContext(kWidth, kHeight, AV_PIX_FMT_RGBA, kWidth, kHeight, AV_PIX_FMT_YUV420P,
                                        SWS_BILINEAR, nullptr, nullptr, nullptr));
    FramePtr frame(av_frame_alloc());
    // Format and size have to be in place before the buffer is allocated, since they determine the
    // size of the planes.
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kWidth;
    frame->height = kHeight;
    media::libav::allocateScalableFrame(frame.get());
    PacketPtr packet(av_packet_alloc());

    // swscale may read past the end of a plain QImage: the pictures go into padded buffers,
    // outside the timing.
    std::vector<QImage> padded(images.size());
    // At 4 bytes per pixel a picture takes 1920 x 1080 x 4 = about 8.3 MB, so 90 padded ones need
    // roughly 750 MB.
    for (std::size_t i = 0; i < images.size(); ++i)
        media::libav::stageRgbaForScale(images[i], &padded[i]);

    // Ready-made YUV pictures for the encode-only loop, converted outside the timing.
    std::vector<FramePtr> ready;
    // Filled in image order with one entry per image, so ready[i] below belongs to images[i]. With
    // convert set it stays empty and must not be indexed.
    if (!convert) {
        for (const QImage& image : padded) {
            FramePtr yuv(av_frame_alloc());
            yuv->format = AV_PIX_FMT_YUV420P;
            yuv->width = kWidth;
            yuv->height = kHeight;
            media::libav::allocateScalableFrame(yuv.get());
            const uint8_t* rows[1] = {image.constBits()};
            const int strides[1] = {int(image.bytesPerLine())};
            sws_scale(scaler.get(), rows, strides, 0, kHeight, yuv->data, yuv->linesize);
            ready.push_back(std::move(yuv));
        }
    }

    // Takes packets until the encoder reports that it needs more input or, after the flush, that
    // it has reached the end. It runs after each sent frame because avcodec_send_frame refuses
    // input while finished packets are waiting. The packets are dropped, so no output cost enters
    // the timing.
    auto drain = [&] {
        while (avcodec_receive_packet(encoder.get(), packet.get()) >= 0)
            av_packet_unref(packet.get());
    };

    QElapsedTimer timer;
    timer.start();
    for (std::size_t i = 0; i < images.size(); ++i) {
        // The encoder may still hold a reference to the buffer sent last time, for example in its
        // lookahead. Writing into it without this step could change a picture that is not encoded
        // yet.
        media::libav::makeScalableFrameWritable(frame.get());
        if (convert) {
            const uint8_t* rows[1] = {padded[i].constBits()};
            const int strides[1] = {int(padded[i].bytesPerLine())};
            sws_scale(scaler.get(), rows, strides, 0, kHeight, frame->data, frame->linesize);
        } else {
            av_frame_copy(frame.get(), ready[i].get());
        }
        frame->pts = int64_t(i);
        if (avcodec_send_frame(encoder.get(), frame.get()) < 0)
            return timing;
        drain();
    }
    // A null frame starts the flush. libx264 holds frames back for its lookahead, so without this
    // step the last ones would be missing from the measured work.
    avcodec_send_frame(encoder.get(), nullptr);
    drain();
    timing.seconds = timer.nsecsElapsed() / 1e9;
    timing.frames = int(images.size());
    timing.ok = true;
    return timing;
}

// The timer starts before the sink is opened, so encoder setup and file creation count here, while
// the bare loop starts its timer after avcodec_open2. The run number gives each repetition its own
// output file.
Timing sinkLoop(const std::vector<QImage>& images, const QString& folder, int run)
{
    Timing timing;
    VideoInfo source;
    source.frameSize = QSize(kWidth, kHeight);
    source.nominalFrameRate = kFrameRate;
    project_data::VideoExportSettings settings;
    settings.qualityPercent = kQuality;

    QElapsedTimer timer;
    timer.start();
    media::libav::LibavVideoSink sink;
    QString error;
    if (!sink.open(QStringLiteral("%1/run-%2.mp4").arg(folder).arg(run), source, settings, &error)) {
        std::fprintf(stderr, "sink open failed: %s\n", qPrintable(error));
        return timing;
    }
    for (std::size_t i = 0; i < images.size(); ++i) {
        media::VideoFrame frame;
        frame.image = images[i];
        // 33'333 is 1/30 s in microseconds, rounded down. The error adds up slowly: frame 30 gets
        // 999,990 instead of 1,000,000.
        frame.timestampUs = qint64(i) * 33'333;
        frame.frameIndex = qint64(i);
        if (!sink.writeFrame(frame, &error)) {
            std::fprintf(stderr, "sink write failed: %s\n", qPrintable(error));
            return timing;
        }
    }
    // Has to come before the time is read, because frames still held by the encoder and the
    // closing work on the file belong to the export.
    if (!sink.finish(&error)) {
        std::fprintf(stderr, "sink finish failed: %s\n", qPrintable(error));
        return timing;
    }
    timing.seconds = timer.nsecsElapsed() / 1e9;
    timing.frames = int(images.size());
    timing.ok = true;
    return timing;
}

// Returns the shortest successful time, with 0 standing for "none yet". Runs of failed, 2.0 and
// 1.8 s give 1.8; if all failed the result stays 0, which the table prints as "failed".
double best(const std::vector<Timing>& runs)
{
    double seconds = 0.0;
    for (const Timing& run : runs) {
        if (run.ok && (seconds == 0.0 || run.seconds < seconds))
            seconds = run.seconds;
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // atoi returns 0 for text that is not a number, and the lower bound turns that, like a
    // negative count, into 1.
    const int frames = argc > 1 ? std::max(1, atoi(argv[1])) : 90;
    const int repetitions = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    av_log_set_level(AV_LOG_ERROR);

    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::vector<QImage> images = makeFrames(frames);

    std::vector<Timing> encodeOnly;
    std::vector<Timing> convertAndEncode;
    std::vector<Timing> sink;
    for (int run = 0; run < repetitions; ++run) {
        // The three loops take turns within a repetition, so a slow change in the machine, such as
        // heating up, affects them about equally.
        encodeOnly.push_back(bareEncoderLoop(images, false));
        convertAndEncode.push_back(bareEncoderLoop(images, true));
        sink.push_back(sinkLoop(images, folder.path(), run));
    }

    const double reference = best(convertAndEncode);
    std::printf("H.264 export, %d x %d, %d frames at %.0f fps, quality %d (crf %d), best of %d\n",
                kWidth, kHeight, frames, kFrameRate, kQuality, media::libav::H264EncoderSettings::libx264Crf(kQuality),
                repetitions);
    std::printf("%-34s %10s %10s %12s\n", "loop", "seconds", "fps", "vs convert");
    // The last column divides times, so above 1 means slower than the convert loop. With 90
    // frames, 1.5 s and a reference of 1.2 s, the row shows 60.0 fps and 1.25x. If the reference
    // loop failed, the ratio prints as 0.00x.
    const auto row = [&](const char* name, double seconds) {
        if (seconds <= 0.0) {
            std::printf("%-34s %10s\n", name, "failed");
            return;
        }
        std::printf("%-34s %10.3f %10.1f %11.2fx\n", name, seconds, frames / seconds,
                    reference > 0.0 ? seconds / reference : 0.0);
    };
    row("libx264 alone (YUV in)", best(encodeOnly));
    row("libx264 + RGBA->YUV conversion", reference);
    row("LibavVideoSink (mux, faststart)", best(sink));
    return 0;
}
