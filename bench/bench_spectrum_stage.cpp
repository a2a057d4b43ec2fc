// The spectrum stage (periodograms of every segment, sums, peak search, candidates) for the
// two extreme shapes the signal budget allows: 128 sites of 65536 samples and 2048 sites of
// 4096 samples, with 1 worker and with 8.
//
//   bench_spectrum_stage [repetitions, default 1]

#include "spectrum/site_spectra.h"

#include "zavara/worker_pool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cmath>
#include <cstdio>

using namespace vexo;

namespace {

// Builds two segments per site, so 128 sites give 256 vectors of 65536 floats. The seed is fixed,
// so calls with the same shape return the same samples and their runs stay comparable.
std::vector<std::vector<float>> makeSegments(int sites, int samples)
{
    QRandomGenerator random(17);
    std::vector<std::vector<float>> segments;
    segments.reserve(std::size_t(2 * sites));
    for (int s = 0; s < 2 * sites; ++s) {
        std::vector<float> v(static_cast<std::size_t>(samples));
        // Seven tones take turns, from 0.050 to 0.056 cycles per sample: s = 0 and s = 7 both get
        // 0.050, a period of 20 samples. The noise added below stays within 0.025, an eighth of
        // the tone's amplitude.
        const double w = 2.0 * 3.141592653589793 * (0.05 + 0.001 * (s % 7));
        for (int j = 0; j < samples; ++j)
            v[std::size_t(j)] = float(0.2 * std::sin(w * j) + 0.05 * (random.generateDouble() - 0.5));
        segments.push_back(std::move(v));
    }
    return segments;
}

double runOnce(const std::vector<std::vector<float>>& segments, int threads, int* candidates)
{
    zavara_core::WorkerPool pool;
    pool.setThreadCount(threads);
    project_data::SpectrumResult result;
    // One entry per pair of segments. This and the pool setup come before the timer starts, so
    // neither counts in the result.
    result.siteSpectra.resize(segments.size() / 2);
    QElapsedTimer timer;
    timer.start();
    const bool ok = SpectrumAnalysis::computeSpectrum(segments, 240.0, &result, {}, &pool, {});
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    *candidates = ok ? int(result.candidates.size()) : -1;
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 1;
    struct Shape {
        int sites;
        int samples;
    };
    // Both shapes hold the same number of samples, 2 x 128 x 65536 = 2 x 2048 x 4096 = 16777216,
    // so the rows differ only in how those samples are divided.
    const Shape shapes[] = {{128, 65536}, {2048, 4096}};
    std::printf("%-22s %12s %12s %9s %11s\n", "shape", "1 worker ms", "8 workers ms", "speedup",
                "candidates");
    for (const Shape& shape : shapes) {
        const auto segments = makeSegments(shape.sites, shape.samples);
        double best1 = 1e300;
        double best8 = 1e300;
        int candidates = 0;
        for (int r = 0; r < repetitions; ++r) {
            best1 = std::min(best1, runOnce(segments, 1, &candidates));
            best8 = std::min(best8, runOnce(segments, 8, &candidates));
        }
        char name[64];
        std::snprintf(name, sizeof name, "%d sites x %d", shape.sites, shape.samples);
        std::printf("%-22s %12.1f %12.1f %8.2fx %11d\n", name, best1, best8, best1 / best8, candidates);
    }
    return 0;
}
