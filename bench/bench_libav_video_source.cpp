// Sequential decode throughput of the file video source against bare libav loops on the same
// 1920 x 1080 H.264 clip: decode only, and decode plus the RGBA conversion the source does.
// The source should stay within about 1.1x of the second loop. Reports, asserts nothing.
//
//   bench_libav_video_source [frames] [repetitions]

#include "media/internal/libav_ffmpeg.h"
#include "media/internal/scale_buffers.h"
#include "media/libav_video_source_factory.h"
#include "bench/support/drifting_texture.h"
#include "bench/support/plain_decode.h"
#include "tests/support/synthetic_video_writer.h"
#include "media/video_source.h"

#include <QElapsedTimer>
#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vexo;

namespace {

// The texture is captured by value because the returned painter outlives this function; a
// reference would dangle. The copy is cheap, as QImage shares its pixels until one side writes.
test_support::FramePainter driftingTexturePainter(int width, int height)
{
    const QImage texture = bench::driftingTexture(width, height);
    return [texture, width, height](QImage& image, int frameIndex) {
        image = bench::driftingTextureFrame(texture, frameIndex, width, height);
    };
}

// There is no success flag: a bare loop that could not decode returns zeros in both fields.
struct Timing {
    double seconds = 0.0;
    qint64 frames = 0;
};

// The bare loop: demux, decode and, when convert is set, sws_scale into one reused RGBA buffer.
Timing bareLoop(const QString& path, int threads, bool convert)
{
    media::libav::SwsContextPtr scaler;
    QImage rgba;
    const auto toRgba = [&](const AVFrame* frame) {
        // sws_getCachedContext either returns the context it was given or frees it and makes a new
        // one. Ownership must therefore leave the smart pointer first through release(); otherwise
        // the old context could be freed twice.
        scaler.reset(sws_getCachedContext(scaler.release(), frame->width, frame->height,
                                          AVPixelFormat(frame->format), frame->width, frame->height,
                                          AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
        // Allocates at the first frame and again if the size changes, so a clip of constant size
        // pays for one buffer.
        if (rgba.size() != QSize(frame->width, frame->height))
            rgba = media::libav::scalableRgbaImage(frame->width, frame->height);
        if (!scaler || rgba.isNull())
            return;
        // RGBA is packed into a single plane, so the other three pointers and strides stay empty.
        uint8_t* planes[4] = {rgba.bits(), nullptr, nullptr, nullptr};
        const int strides[4] = {int(rgba.bytesPerLine()), 0, 0, 0};
        sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
    };

    Timing timing;
    QElapsedTimer timer;
    timer.start();
    // The whole call is timed, including opening the file and setting up the decoder, to match
    // sourceLoop, which also opens its source inside the timing.
    const qint64 frames = bench::plainDecode(
        path,
        [threads](AVCodecContext* codec) {
            // A count of 0 leaves thread_count as it is, so the row for 0 measures the setting the
            // codec context already has.
            if (threads > 0)
                codec->thread_count = threads;
        },
        convert ? std::function<void(const AVFrame*)>(toRgba) : nullptr);
    if (frames < 0)
        return timing;
    timing.seconds = timer.nsecsElapsed() / 1e9;
    timing.frames = frames;
    return timing;
}

// Opens from the info gathered once in main, so the analysis of the clip does not count in the
// measured time. Creating and opening the source does.
Timing sourceLoop(const QString& path, const VideoInfo& info, int threads)
{
    Timing timing;
    QElapsedTimer timer;
    timer.start();
    auto source = media::libav::createVideoSource({}, threads);
    QString error;
    if (!source->openPrepared(info, &error)) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(error));
        return timing;
    }
    media::VideoFrame frame;
    // Any status other than Frame ends the loop, a read error as well as the end of the clip. A
    // run cut short shows up in main, where the frame counts of the three loops are compared.
    while (source->readFrame(&frame, &error) == media::ReadStatus::Frame)
        ++timing.frames;
    timing.seconds = timer.nsecsElapsed() / 1e9;
    Q_UNUSED(path);
    return timing;
}

template <typename Run>
Timing best(int repetitions, Run run)
{
    Timing result;
    for (int i = 0; i < repetitions; ++i) {
        const Timing t = run();
        // The first run is taken unconditionally, because a default Timing has 0 seconds and no
        // real run could beat it.
        if (i == 0 || t.seconds < result.seconds)
            result = t;
    }
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // At least 10 frames are written, also when the argument is smaller or not a number, for which
    // atoi returns 0.
    const int frames = argc > 1 ? std::max(10, atoi(argv[1])) : 120;
    const int repetitions = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench_1080p.mp4"));
    test_support::SyntheticVideoSettings settings;
    settings.width = 1920;
    settings.height = 1080;
    settings.frameCount = frames;
    // With keyframes at most 30 frames apart and up to two B-frames in a row, the decoder has to
    // reorder pictures, so the loops also cover output that lags behind the input.
    settings.gopSize = 30;
    settings.maxBFrames = 2;
    settings.quantizer = 23;
    settings.x264Preset = QStringLiteral("veryfast");
    settings.painter = driftingTexturePainter(1920, 1080);
    QString error;
    test_support::SyntheticVideoOutput output;
    std::printf("Writing %d frames of 1920x1080 H.264 ...\n", frames);
    if (!test_support::writeSyntheticVideo(path, settings, &output, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    // This source is opened to obtain the VideoInfo that sourceLoop reuses. It is destroyed before
    // the measurements so that its decoder no longer occupies memory or threads.
    auto analyser = media::libav::createVideoSource({}, 0);
    if (!analyser->open(path, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const VideoInfo info = analyser->videoInfo();
    analyser.reset();

    std::printf("\n%d frames, %lld bytes, best of %d runs\n\n", frames,
                static_cast<long long>(output.fileSize), repetitions);
    std::printf("%-8s %14s %14s %14s %12s %12s\n", "threads", "decode fps", "+RGBA fps",
                "source fps", "src/+RGBA", "src/decode");
    // 0: FFmpeg's own default thread count (what the processing pipeline asks for).
    for (int threads : {0, 1, 2, 4}) {
        // The loops read the same file with the same thread count, and the fastest run stands for
        // each of them, which keeps disturbances from other processes out of the ratios.
        const Timing decode = best(repetitions, [&] { return bareLoop(path, threads, false); });
        const Timing converted = best(repetitions, [&] { return bareLoop(path, threads, true); });
        const Timing source = best(repetitions, [&] { return sourceLoop(path, info, threads); });
        auto fps = [](const Timing& t) { return t.seconds > 0 ? t.frames / t.seconds : 0.0; };
        // The ratios compare times, not rates: 2.2 s for the source against 2.0 s for the
        // converting loop prints 1.100x. A time of 0 gives 0 instead of a division by zero.
        std::printf("%-8d %14.1f %14.1f %14.1f %11.3fx %11.3fx\n", threads, fps(decode),
                    fps(converted), fps(source),
                    converted.seconds > 0 ? source.seconds / converted.seconds : 0.0,
                    decode.seconds > 0 ? source.seconds / decode.seconds : 0.0);
        // The ratios divide total seconds, so they mean something only if all three loops went
        // through the same number of frames.
        if (source.frames != decode.frames || converted.frames != decode.frames)
            std::printf("         frame counts differ: decode %lld, +RGBA %lld, source %lld\n",
                        static_cast<long long>(decode.frames),
                        static_cast<long long>(converted.frames),
                        static_cast<long long>(source.frames));
    }
    return 0;
}
