// Analysis time of a 1280x720 240 fps H.264 clip beside a plain libav decode of the same file
// with the same decoder threading. The analysis should cost what decoding costs (goal: within
// 1.2x). Prints a table; asserts nothing.
//
//   bench_video_analyzer [frames=480] [runs=3]

#include "tests/support/frame_index_code.h"
#include "media/internal/libav_ffmpeg.h"
#include "media/libav_video_analyzer.h"
#include "bench/support/drifting_texture.h"
#include "bench/support/plain_decode.h"
#include "tests/support/synthetic_video_writer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vexo;
using namespace vexo::media::libav;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Takes its own copy because nth_element reorders it. For an even count the result is the upper of
// the two middle values: with 4 runs it is index 2, the third smallest. The list must not be
// empty, which main ensures by clamping runs to at least 1.
double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // atoi turns text that is no number into 0, so such an argument ends up as the minimum (2
    // frames, 1 run) and not as the default.
    const int frames = argc > 1 ? std::max(2, atoi(argv[1])) : 480;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString path = dir.filePath(QStringLiteral("bench-720p240.mp4"));
    const QImage texture = bench::driftingTexture(kWidth, kHeight);
    test_support::SyntheticVideoSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.frameRate = {240, 1};
    settings.frameCount = frames;
    settings.maxBFrames = 2;
    settings.gopSize = 240;
    settings.quantizer = 23;
    settings.x264Preset = QStringLiteral("veryfast");
    // Holds the texture by reference, so the texture has to outlive the write below. The frame
    // index is painted last because the assignment before it replaces the whole image.
    settings.painter = [&texture](QImage& image, int index) {
        image = bench::driftingTextureFrame(texture, index, kWidth, kHeight);
        test_support::paintFrameIndex(image, index);
    };
    QElapsedTimer writing;
    writing.start();
    QString error;
    if (!test_support::writeSyntheticVideo(path, settings, nullptr, &error)) {
        std::fprintf(stderr, "cannot write the clip: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("clip: %dx%d, 240 fps, %d frames, H.264 (written in %lld ms)\n", kWidth, kHeight, frames,
                static_cast<long long>(writing.elapsed()));

    std::vector<double> analysis, decode;
    qint64 analysedFrames = 0, decodedFrames = 0;
    // Decode and analysis alternate within each run, so a slow spell of the machine tends to reach
    // both lists and not just one.
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        // The analyzer's own decoder threading.
        decodedFrames = bench::plainDecode(path, [](AVCodecContext* codec) {
            // A machine with 16 threads gets 8, one with 4 keeps 4. If this drifts from the
            // analyzer's setting, the ratio compares threading as well as work.
            codec->thread_count = std::clamp(QThread::idealThreadCount(), 1, 8);
            codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        });
        decode.push_back(double(timer.nsecsElapsed()) / 1e6);

        LibavVideoAnalyzer analyzer({});
        VideoInfo info;
        // Restarted once the analyzer exists, so its construction is not timed.
        timer.restart();
        if (!analyzer.analyze(path, &info, &error, {}, [](double) {})) {
            std::fprintf(stderr, "analysis failed: %s\n", qPrintable(error));
            return 1;
        }
        analysis.push_back(double(timer.nsecsElapsed()) / 1e6);
        analysedFrames = info.frameCount;
    }

    // The final ratio divides these two medians; it is not a median of per-run ratios.
    const double analysisMs = median(analysis);
    const double decodeMs = median(decode);
    std::printf("\n%-22s %10s %8s %12s\n", "pass (median of runs)", "ms", "frames", "frames/s");
    std::printf("%-22s %10.1f %8lld %12.0f\n", "plain libav decode", decodeMs, static_cast<long long>(decodedFrames),
                decodedFrames * 1000.0 / decodeMs);
    std::printf("%-22s %10.1f %8lld %12.0f\n", "LibavVideoAnalyzer", analysisMs,
                static_cast<long long>(analysedFrames), analysedFrames * 1000.0 / analysisMs);
    std::printf("\nanalysis / decode: %.3f (goal: at most 1.2)\n", analysisMs / decodeMs);
    return 0;
}
