// Sequential decode throughput of the file video source against bare libav loops on the same
// 1920 x 1080 H.264 clip: decode only, and decode plus the RGBA conversion the source does.
// The source should stay within about 1.1x of the second loop. Reports, asserts nothing.
//
//   bench_libav_video_source [frames] [repetitions]

#include "libav_ffmpeg.h"
#include "libav_video_source_factory.h"
#include "synthetic_video_writer.h"
#include "video_source.h"

#include <QElapsedTimer>
#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vexo;

namespace {

// Camera-like content: smooth texture from upsampled noise, drifting a few pixels per frame,
// so the encoder has real motion and detail to code.
test_support::FramePainter driftingTexture(int width, int height)
{
    QImage noise(width / 8 + 16, height / 8 + 16, QImage::Format_RGBA8888);
    quint32 state = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            const int v = int(state >> 24);
            noise.setPixel(x, y, qRgb(v, (v * 3) & 0xff, 255 - v));
        }
    }
    const QImage texture = noise.scaled(noise.width() * 8, noise.height() * 8, Qt::IgnoreAspectRatio,
                                        Qt::SmoothTransformation);
    return [texture, width, height](QImage& image, int frameIndex) {
        image = texture.copy((frameIndex * 3) % 120, (frameIndex * 2) % 120, width, height);
    };
}

struct Timing {
    double seconds = 0.0;
    qint64 frames = 0;
};

// The bare loop: demux, decode and, when convert is set, sws_scale into one reused RGBA buffer.
Timing bareLoop(const QString& path, int threads, bool convert)
{
    Timing timing;
    QElapsedTimer timer;
    timer.start();
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return timing;
    media::libav::FormatContextPtr format(raw);
    avformat_find_stream_info(format.get(), nullptr);
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0)
        return timing;
    media::libav::CodecContextPtr codec(avcodec_alloc_context3(decoder));
    avcodec_parameters_to_context(codec.get(), format->streams[stream]->codecpar);
    if (threads > 0)
        codec->thread_count = threads;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return timing;
    media::libav::PacketPtr packet(av_packet_alloc());
    media::libav::FramePtr frame(av_frame_alloc());
    media::libav::SwsContextPtr scaler;
    std::vector<uint8_t> rgba;

    auto drain = [&] {
        while (avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
            if (convert) {
                scaler.reset(sws_getCachedContext(scaler.release(), frame->width, frame->height,
                                                  AVPixelFormat(frame->format), frame->width,
                                                  frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR,
                                                  nullptr, nullptr, nullptr));
                rgba.resize(std::size_t(frame->width) * frame->height * 4);
                uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
                const int strides[4] = {frame->width * 4, 0, 0, 0};
                sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes,
                          strides);
            }
            ++timing.frames;
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(codec.get(), packet.get()) >= 0)
            drain();
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(codec.get(), nullptr);
    drain();
    timing.seconds = timer.nsecsElapsed() / 1e9;
    return timing;
}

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
        if (i == 0 || t.seconds < result.seconds)
            result = t;
    }
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(10, atoi(argv[1])) : 120;
    const int repetitions = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench_1080p.mp4"));
    test_support::SyntheticVideoSettings settings;
    settings.width = 1920;
    settings.height = 1080;
    settings.frameCount = frames;
    settings.gopSize = 30;
    settings.maxBFrames = 2;
    settings.quantizer = 23;
    settings.x264Preset = QStringLiteral("veryfast");
    settings.painter = driftingTexture(1920, 1080);
    QString error;
    test_support::SyntheticVideoOutput output;
    std::printf("Writing %d frames of 1920x1080 H.264 ...\n", frames);
    if (!test_support::writeSyntheticVideo(path, settings, &output, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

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
        const Timing decode = best(repetitions, [&] { return bareLoop(path, threads, false); });
        const Timing converted = best(repetitions, [&] { return bareLoop(path, threads, true); });
        const Timing source = best(repetitions, [&] { return sourceLoop(path, info, threads); });
        auto fps = [](const Timing& t) { return t.seconds > 0 ? t.frames / t.seconds : 0.0; };
        std::printf("%-8d %14.1f %14.1f %14.1f %11.3fx %11.3fx\n", threads, fps(decode),
                    fps(converted), fps(source),
                    converted.seconds > 0 ? source.seconds / converted.seconds : 0.0,
                    decode.seconds > 0 ? source.seconds / decode.seconds : 0.0);
        if (source.frames != decode.frames || converted.frames != decode.frames)
            std::printf("         frame counts differ: decode %lld, +RGBA %lld, source %lld\n",
                        static_cast<long long>(decode.frames),
                        static_cast<long long>(converted.frames),
                        static_cast<long long>(source.frames));
    }
    return 0;
}
