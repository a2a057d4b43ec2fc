// Random seeks of the file video source over undamaged 1920 x 1080 H.264 clips in the containers
// users open (MP4, Matroska, MPEG-TS, AVI): the time of one seek plus the read of the frame it
// lands on, and of the read after it, per container and decoder thread limit. Reports, asserts
// nothing; compare runs of the same build settings on an idle machine.
//
//   bench_video_source_seeks [frames=150] [seeks=40] [runs=3] [containers=mp4,matroska,mpegts,avi]
//                            [clip folder]
//
// With a clip folder the clips are written there once and reused by later runs (delete the folder
// after changing the frame count), so that runs can be repeated and compared quickly.

#include "bench/support/drifting_texture.h"
#include "media/internal/libav_ffmpeg.h"
#include "media/libav_video_source_factory.h"
#include "media/video_source.h"
#include "tests/support/synthetic_video_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vexo;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Clip {
    const char* label;
    const char* container;
    const char* suffix;
    int maxBFrames; // the AVI muxer stores no times: B-frames would leave it without usable ones
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

struct SeekTiming {
    double seekAndReadMs = 0.0; // median over the seeks of one run
    double nextReadMs = 0.0;
    int failures = 0;
};

SeekTiming seekRun(const VideoInfo& info, int threads, const std::vector<qint64>& targets)
{
    SeekTiming timing;
    auto source = media::libav::createVideoSource({}, threads);
    QString error;
    if (!source->openPrepared(info, &error)) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(error));
        timing.failures = int(targets.size());
        return timing;
    }
    std::vector<double> seekMs;
    std::vector<double> nextMs;
    media::VideoFrame frame;
    QElapsedTimer timer;
    for (const qint64 target : targets) {
        timer.start();
        const bool sought = source->seekToFrame(target, &error)
            && source->readFrame(&frame, &error) == media::ReadStatus::Frame && frame.frameIndex == target;
        seekMs.push_back(timer.nsecsElapsed() / 1e6);
        if (!sought) {
            ++timing.failures;
            continue;
        }
        timer.start();
        if (target + 1 < info.frameCount && source->readFrame(&frame, &error) == media::ReadStatus::Frame)
            nextMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    timing.seekAndReadMs = median(seekMs);
    timing.nextReadMs = median(nextMs);
    return timing;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int frames = argc > 1 ? std::max(30, atoi(argv[1])) : 150;
    const int seeks = argc > 2 ? std::max(1, atoi(argv[2])) : 40;
    const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 3;
    const QStringList wanted = argc > 4 ? QString::fromLocal8Bit(argv[4]).split(QLatin1Char(','))
                                        : QStringList{QStringLiteral("mp4"), QStringLiteral("matroska"),
                                                      QStringLiteral("mpegts"), QStringLiteral("avi")};

    QTemporaryDir temporary;
    const QString folder = argc > 5 ? QString::fromLocal8Bit(argv[5]) : temporary.path();
    if (!QDir().mkpath(folder))
        return 1;
    const QDir dir(folder);
    const QImage texture = bench::driftingTexture(kWidth, kHeight);
    const Clip clips[] = {
        {"mp4", "mp4", "mp4", 2},
        {"matroska", "matroska", "mkv", 2},
        {"mpegts", "mpegts", "ts", 2},
        {"avi", "avi", "avi", 0},
    };

    std::vector<qint64> targets;
    QRandomGenerator random(65);
    for (int i = 0; i < seeks; ++i)
        targets.push_back(random.bounded(frames));

    std::printf("%d frames of %dx%d H.264 (GOP 30) per clip, %d random seeks, median of each run, best of %d runs\n\n",
                frames, kWidth, kHeight, seeks, runs);
    std::printf("%-10s %8s %16s %14s %9s\n", "container", "threads", "seek+read ms", "next read ms", "failures");
    for (const Clip& clip : clips) {
        if (!wanted.contains(QLatin1String(clip.label)))
            continue;
        const QString path = dir.filePath(QStringLiteral("seek-1080p.%1").arg(QLatin1String(clip.suffix)));
        test_support::SyntheticVideoSettings settings;
        settings.container = QString::fromLatin1(clip.container);
        settings.width = kWidth;
        settings.height = kHeight;
        settings.frameCount = frames;
        settings.gopSize = 30;
        settings.maxBFrames = clip.maxBFrames;
        settings.quantizer = 23;
        settings.x264Preset = QStringLiteral("veryfast");
        settings.painter = [&texture](QImage& image, int index) {
            image = bench::driftingTextureFrame(texture, index, kWidth, kHeight);
        };
        QString error;
        if (!QFileInfo::exists(path) && !test_support::writeSyntheticVideo(path, settings, nullptr, &error)) {
            std::fprintf(stderr, "%s: %s\n", clip.label, qPrintable(error));
            return 1;
        }
        auto analyser = media::libav::createVideoSource({}, 0);
        if (!analyser->open(path, &error)) {
            std::fprintf(stderr, "%s: %s\n", clip.label, qPrintable(error));
            return 1;
        }
        const VideoInfo info = analyser->videoInfo();
        analyser.reset();
        // Decoding from a key frame reached by a seek makes the H.264 decoder warn about the
        // B-frames before it; the table is what counts.
        av_log_set_level(AV_LOG_FATAL);

        // 1: playback; 2: the spectrum job and the report writer.
        for (const int threads : {1, 2}) {
            SeekTiming best;
            for (int run = 0; run < runs; ++run) {
                const SeekTiming timing = seekRun(info, threads, targets);
                if (run == 0 || timing.seekAndReadMs < best.seekAndReadMs)
                    best = timing;
            }
            std::printf("%-10s %8d %16.2f %14.2f %9d\n", clip.label, threads, best.seekAndReadMs, best.nextReadMs,
                        best.failures);
        }
    }
    return 0;
}
