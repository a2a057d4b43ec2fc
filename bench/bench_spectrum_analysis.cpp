// Where the time of one spectrum analysis goes: 1000 frames of generated 1920 x 1080 H.264
// with the 32 x 16 grid. The analysis loop is sequential on the job thread, so the run is
// repeated stage by stage: decoding, cropping and scaling to the analysis size, the site
// sampler on the reduced frames, and the spectrum stage; then the whole job as the program
// runs it.
//
//   bench_spectrum_analysis [worker threads, default 8]

#include "media/libav_video_analyzer.h"
#include "media/libav_video_source_factory.h"
#include "spectrum/site_sampler.h"
#include "spectrum/site_spectra.h"
#include "spectrum/spectrum_analysis_job.h"
#include "tests/support/synthetic_video_writer.h"
#include "zavara/worker_pool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

using namespace vexo;

namespace {

constexpr int kFrames = 1000;

// A textured picture wider than the frame, shifted by a few pixels per frame: cheap to paint.
QImage makeTexture(int width, int height)
{
    // The 16 extra columns are room for the shift: the painter moves by at most 4 pixels, so it
    // reads up to column 1923 of 1936.
    QImage texture(width + 16, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        uchar* row = texture.scanLine(y);
        for (int x = 0; x < width + 16; ++x) {
            // The waves add at most 70 to the middle value, so the result stays between 58 and 198
            // and fits into a byte without wrapping.
            const double v = 128.0 + 40.0 * std::sin(x * 0.5) + 30.0 * std::sin(y * 0.37 + x * 0.11);
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = uchar(std::lround(v));
            row[4 * x + 3] = 255;
        }
    }
    return texture;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int threads = argc > 1 ? std::max(1, atoi(argv[1])) : 8;
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.mp4");
    const QImage texture = makeTexture(1920, 1080);
    test_support::SyntheticVideoSettings settings;
    settings.width = 1920;
    settings.height = 1080;
    settings.frameRate = {240, 1};
    settings.frameCount = kFrames;
    settings.painter = [&texture](QImage& image, int i) {
        // The shift swings between 0 and 4 whole pixels and must not go negative, or the copy
        // would start before the row. At 0.4 radians per frame and 240 frames per second, the
        // motion is about 15.3 Hz.
        const int shift = int(std::lround(2.0 + 2.0 * std::sin(i * 0.4)));
        // Offsets are in bytes, 4 per pixel: a shift of 3 starts at byte 12 of the texture row and
        // copies one full image row from there.
        for (int y = 0; y < image.height(); ++y)
            std::copy(texture.constScanLine(y) + 4 * shift,
                      texture.constScanLine(y) + 4 * (shift + image.width()), image.scanLine(y));
    };
    QString error;
    std::printf("writing %d frames of 1920x1080 H.264...\n", kFrames);
    if (!test_support::writeSyntheticVideo(path, settings, nullptr, &error)) {
        std::printf("cannot write the clip: %s\n", qPrintable(error));
        return 1;
    }
    // The info found here is used by both measurements: the stage loop opens its source with it,
    // and the whole job gets it inside the request.
    VideoInfo info;
    LibavVideoAnalyzer analyzer({});
    if (!analyzer.analyze(path, &info, &error, {}, {})) {
        std::printf("cannot analyse the clip: %s\n", qPrintable(error));
        return 1;
    }

    project_data::SpectrumAnalysisRequest request;
    request.videoInfo = info;
    request.endFrameExclusive = kFrames;
    request.requestedGrid = QSize(32, 16);
    request.workerThreadCount = threads;

    // Stage by stage.
    zavara_core::WorkerPool pool;
    pool.setThreadCount(threads);
    // The decoder has a fixed count of 2 threads. The command line argument changes the worker
    // pool and the request, so the decode row should hardly react to it.
    auto source = media::libav::createVideoSource({}, 2);
    if (!source->openPrepared(info, &error) || !source->seekToFrame(0, &error)) {
        std::printf("cannot open the clip: %s\n", qPrintable(error));
        return 1;
    }
    const QSize reducedSize = request.reducedAnalysisSize();
    SpectrumAnalysis::SiteSampler sampler(QRectF(0, 0, 1, 1), kFrames - 1, request.effectiveGrid(), pool);
    double decodeMs = 0.0, scaleMs = 0.0, samplerMs = 0.0;
    QElapsedTimer timer;
    for (int i = 0; i < kFrames; ++i) {
        media::VideoFrame frame;
        // One timer is restarted for each stage, and the times are summed over all frames.
        // Starting it again before the next stage keeps the bookkeeping in between out of the
        // sums.
        timer.start();
        if (source->readFrame(&frame, &error) != media::ReadStatus::Frame) {
            std::printf("decoding failed at %d: %s\n", i, qPrintable(error));
            return 1;
        }
        decodeMs += double(timer.nsecsElapsed()) / 1e6;
        timer.start();
        QRect region;
        const QImage reduced = SpectrumAnalysis::SiteSampler::reduceFrame(frame.image, QRectF(0, 0, 1, 1), &region);
        scaleMs += double(timer.nsecsElapsed()) / 1e6;
        timer.start();
        sampler.addFrame(reduced);
        samplerMs += double(timer.nsecsElapsed()) / 1e6;
    }
    // Releases the decoder before the whole job is timed, so it holds no resources during that
    // run.
    source->close();
    project_data::SpectrumResult result;
    result.request = request;
    timer.start();
    // Extracting the segments counts as part of the spectrum stage. If there are none, the &&
    // skips the computation and the row reports "no spectrum".
    const auto segments = sampler.extractSegments(result.siteSpectra, result.sites);
    const bool ok = !segments.empty()
        && SpectrumAnalysis::computeSpectrum(segments, info.captureFrameRate, &result, {}, &pool, {});
    const double spectrumMs = double(timer.nsecsElapsed()) / 1e6;

    timer.start();
    // Starts again from the request alone and uses nothing from the stage run, so its time can be
    // set against the sum of the four stages; the difference is what the job adds around them or
    // saves by working differently.
    const project_data::SpectrumResult whole = SpectrumAnalysis::runAnalysis(request, {}, {});
    const double wholeMs = double(timer.nsecsElapsed()) / 1e6;

    std::printf("\n%d frames 1920x1080 H.264 -> %dx%d, grid 32x16, %d worker threads\n", kFrames,
                reducedSize.width(), reducedSize.height(), threads);
    std::printf("%-26s %10s %10s\n", "stage", "ms", "ms/frame");
    // Per-frame values divide by the 1000 frames, so 5000 ms shows as 5.00 ms per frame.
    std::printf("%-26s %10.0f %10.2f\n", "decode (RGBA)", decodeMs, decodeMs / kFrames);
    std::printf("%-26s %10.0f %10.2f\n", "crop and scale", scaleMs, scaleMs / kFrames);
    std::printf("%-26s %10.0f %10.2f\n", "site sampler", samplerMs, samplerMs / kFrames);
    // There are two segments per site, hence the halving: 1024 segments mean 512 sites, a full 32
    // x 16 grid. The per-frame column stays blank because this stage runs once for the clip.
    std::printf("%-26s %10.0f %10s  (%d sites, %s)\n", "spectrum stage", spectrumMs, "",
                int(segments.size() / 2), ok ? "ok" : "no spectrum");
    // Prints the job's own elapsed time next to the one measured around the call. If the job
    // failed, its error message takes the place of "succeeded", and the program still returns 0.
    std::printf("%-26s %10.0f %10.2f  (%s, elapsed %lld ms)\n", "whole job", wholeMs, wholeMs / kFrames,
                whole.succeeded ? "succeeded" : qPrintable(whole.errorMessage), qlonglong(whole.elapsedMs));
    return 0;
}
