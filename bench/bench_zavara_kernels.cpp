// Throughput of the motion kernels on a 1920 x 1080 plane, each alone and as the per-frame
// chain of a 4-level pyramid (decompose, Riesz, phase difference, temporal filter, denoise,
// phase shift, reconstruct), with 1 worker and with 8.
//
//   bench_zavara_kernels [seconds per measurement, default 0.5]

#include "zavara/local_phase.h"
#include "zavara/pixel_kernels.h"
#include "tests/zavara/plane_fixtures.h"
#include "zavara/spatial_pyramid.h"
#include "zavara/temporal_bandpass_filter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>
#include <functional>

using namespace vexo::zavara_core;
using vexo::zavara_core::testing::randomPlane;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kLevels = 4;

// Minimum measuring time, read by bestMicroseconds and, times four, by chainTable. main sets it
// before either table runs.
double g_secondsPerMeasurement = 0.5;

// The fixed seed gives the same picture on each call. On a little-endian machine the top byte of
// each 32-bit pixel is the alpha of RGBA8888, so the mask makes every pixel opaque.
QImage randomImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    return image;
}

// Best time of one call in microseconds, after one warm-up call.
double bestMicroseconds(const std::function<void()>& call)
{
    call();
    QElapsedTimer total;
    total.start();
    double best = 1e300;
    int runs = 0;
    // Both conditions must be met before the loop ends: at 0.5 s, a call of 0.3 s still runs three
    // times (0.9 s), while a call of 1 ms repeats for about 500 runs.
    while (runs < 3 || total.nsecsElapsed() < qint64(g_secondsPerMeasurement * 1e9)) {
        QElapsedTimer timer;
        timer.start();
        call();
        best = std::min(best, double(timer.nsecsElapsed()) / 1000.0);
        ++runs;
    }
    return best;
}

// The pool is an argument of the call, so that one case can be timed with both pools while its
// planes stay the same.
struct KernelCase {
    const char* name;
    std::function<void(WorkerPool&)> call;
};

// Pixels per microsecond are Mpixel/s, so no further scaling is needed: 2073600 pixels in 1000 us
// print as 1.00 ms and 2073.6. A speedup above 1 means that eight workers were faster.
void printRow(const char* name, double pixels, double oneUs, double eightUs)
{
    std::printf("%-34s %9.2f %9.1f %9.2f %9.1f %7.2fx\n", name, oneUs / 1000.0, pixels / oneUs,
                eightUs / 1000.0, pixels / eightUs, oneUs / eightUs);
}

void printHeader(const char* title, const char* unit)
{
    std::printf("\n%s\n", title);
    std::printf("%-34s %9s %9s %9s %9s %8s\n", "", "1 worker", "", "8 workers", "", "");
    std::printf("%-34s %9s %9s %9s %9s %8s\n", "operation", "ms", unit, "ms", unit, "speedup");
}

// The per-frame state of the chain, allocated once like the processor's.
struct Chain {
    explicit Chain(WorkerPool& pool) : pool(pool), pyramid(kLevels, pool)
    {
        // Both filters get the same settings, so the cosine and the sine planes are filtered
        // alike.
        cosineFilter.configure(240.0, 9.0, 14.0, nullptr);
        sineFilter.configure(240.0, 9.0, 14.0, nullptr);
    }

    // Only a reference: the pool has to outlive the chain.
    WorkerPool& pool;
    SpatialPyramid pyramid;
    TemporalBandpassFilter cosineFilter;
    TemporalBandpassFilter sineFilter;
    PlaneList bands;
    ImagePlane lowPass;
    PlaneList r1;
    PlaneList r2;
    PlaneList previousBands;
    PlaneList previousR1;
    PlaneList previousR2;
    PlaneList cosine;
    PlaneList sine;
    PlaneList amplitude;
    PlaneList filteredCosine;
    PlaneList filteredSine;
    KernelWorkspace workspaces[kLevels];
    ImagePlane rebuilt;
    bool primed = false;

    // Running sums over the steps, not values of one frame. chainTable clears them after its
    // warm-up step and divides by the number of frames.
    double stageUs[7] = {};

    void step(const ImagePlane& luminance)
    {
        QElapsedTimer timer;
        // Closes one stage and starts the clock of the next, so whatever stands between two laps
        // is charged to the later one. The resizing of r1 and r2, for example, counts as Riesz
        // time.
        auto lap = [&](int stage) {
            stageUs[stage] += double(timer.nsecsElapsed()) / 1000.0;
            timer.restart();
        };
        timer.start();
        pyramid.decompose(luminance, &bands, &lowPass);
        lap(0);
        r1.resize(kLevels);
        r2.resize(kLevels);
        for (int level = 0; level < kLevels; ++level)
            pyramid.rieszTransform(bands[level], &r1[level], &r2[level]);
        lap(1);
        // The first frame has no predecessor, so it serves as its own. cosine and sine get one
        // plane per level in that level's size; later steps keep these planes, which lets the sums
        // carry on from frame to frame.
        if (!primed) {
            previousBands = bands;
            previousR1 = r1;
            previousR2 = r2;
            cosine.clear();
            sine.clear();
            for (const ImagePlane& band : bands) {
                cosine.emplace_back(band.width(), band.height());
                sine.emplace_back(band.width(), band.height());
            }
            amplitude.resize(kLevels);
            primed = true;
        }
        // After the first frame nothing else in step() updates the previous planes, so this call
        // has to move them on. It must also come before shiftPhase, which changes the bands in
        // place; otherwise the next frame would be compared with shifted bands.
        for (int level = 0; level < kLevels; ++level) {
            accumulatePhaseLevelAndAdvance(
                bands[level], r1[level], r2[level], &previousBands[level], &previousR1[level],
                &previousR2[level], &cosine[level], &sine[level], &amplitude[level], pool);
        }
        lap(2);
        cosineFilter.apply(cosine, &filteredCosine, pool, nullptr);
        sineFilter.apply(sine, &filteredSine, pool, nullptr);
        lap(3);
        // Input and output are the same planes, so the filtered phase is overwritten by its
        // denoised form. The levels differ in size, and each has a workspace of its own.
        for (int level = 0; level < kLevels; ++level) {
            denoisePhase(filteredCosine[level], filteredSine[level], amplitude[level], pool,
                         &filteredCosine[level], &filteredSine[level], &workspaces[level]);
        }
        lap(4);
        for (int level = 0; level < kLevels; ++level) {
            shiftPhase(&bands[level], filteredCosine[level], filteredSine[level], r1[level],
                       r2[level], 19.0f, pool);
        }
        lap(5);
        // Needs the shifted bands together with the low-pass plane that decompose() produced in
        // this same step.
        pyramid.reconstruct(&rebuilt, bands, lowPass);
        lap(6);
    }
};

void chainTable()
{
    static const char* const stageNames[7] = {
        "pyramid decomposition", "Riesz transform", "phase difference and sum",
        "temporal filter (2)",   "phase denoising", "phase shift",
        "reconstruction"};
    // Adds up the pixels of the levels, halving each side and rounding up: 1920x1080, 960x540,
    // 480x270 and 240x135 give 2754000. The rates of the chain table refer to this sum, not to the
    // 2073600 pixels of the frame.
    double levelPixels = 0;
    {
        int w = kWidth;
        int h = kHeight;
        for (int level = 0; level < kLevels; ++level) {
            levelPixels += double(w) * h;
            w = (w + 1) / 2;
            h = (h + 1) / 2;
        }
    }
    const ImagePlane luminance = randomPlane(kWidth, kHeight, 3, 0.0f, 255.0f);
    const QImage image = randomImage(kWidth, kHeight);

    double perFrameUs[2] = {};
    double stageUs[2][7] = {};
    double framePartsUs[2][2] = {};
    for (int run = 0; run < 2; ++run) {
        WorkerPool pool;
        pool.setThreadCount(run == 0 ? 1 : 8);
        Chain chain(pool);
        // Warm-up step: it takes the first-frame branch and sizes the planes. Its stage times are
        // cleared below so that the averages cover steady running only.
        chain.step(luminance);
        for (double& stage : chain.stageUs)
            stage = 0;
        QElapsedTimer total;
        total.start();
        int frames = 0;
        // At least 5 frames and at least four times the measuring time, 2 s by default. Each step
        // gets the same luminance, so the input does not vary between frames.
        while (frames < 5 || total.nsecsElapsed() < qint64(4 * g_secondsPerMeasurement * 1e9)) {
            chain.step(luminance);
            ++frames;
        }
        // A mean over the frames, unlike the best time that bestMicroseconds returns for the two
        // parts below.
        perFrameUs[run] = double(total.nsecsElapsed()) / 1000.0 / frames;
        for (int stage = 0; stage < 7; ++stage)
            stageUs[run][stage] = chain.stageUs[stage] / frames;

        ImagePlane plane;
        framePartsUs[run][0] = bestMicroseconds([&] { computeLuminance(image, &plane, pool); });
        // Reads chain.rebuilt, so it has to run after the steps above have filled it.
        framePartsUs[run][1] = bestMicroseconds([&] {
            composeRegion(image, luminance, chain.rebuilt, QRectF(0, 0, 1, 1), QRectF(0, 0, 1, 1),
                          0.0f, 10.8, pool);
        });
    }

    printHeader("Per-frame chain on a 1920 x 1080 luminance, 4 levels "
                "(rates in level-Mpixel/s; level pixels per frame summed over the levels)",
                "Mpx/s");
    for (int stage = 0; stage < 7; ++stage)
        printRow(stageNames[stage], levelPixels, stageUs[0][stage], stageUs[1][stage]);
    printRow("whole chain", levelPixels, perFrameUs[0], perFrameUs[1]);
    // Adds the mean time of the chain to the best times of luminance and composition, which are
    // measured separately. The frame rate printed below is therefore a sum of parts, not a timed
    // whole frame.
    const double frameOne = perFrameUs[0] + framePartsUs[0][0] + framePartsUs[0][1];
    const double frameEight = perFrameUs[1] + framePartsUs[1][0] + framePartsUs[1][1];
    std::printf("\nchain + luminance + composition: %.1f frames/s with 1 worker, %.1f frames/s "
                "with 8 workers\n",
                1e6 / frameOne, 1e6 / frameEight);
}

void kernelTable()
{
    const ImagePlane plane = randomPlane(kWidth, kHeight, 1, 0.0f, 255.0f);
    const ImagePlane other = randomPlane(kWidth, kHeight, 2, 0.0f, 255.0f);
    // Exactly half of each side (960x540), the input that the upsampling cases bring back to full
    // size.
    const ImagePlane half = randomPlane(kWidth / 2, kHeight / 2, 3, 0.0f, 255.0f);
    const ImagePlane small = randomPlane(kWidth, kHeight, 4, -0.1f, 0.1f);
    const ImagePlane amplitudes = randomPlane(kWidth, kHeight, 5, 0.0f, 30.0f);
    const QImage image = randomImage(kWidth, kHeight);

    // Shared by the cases, which need outputs of different sizes. The untimed first call in
    // bestMicroseconds absorbs the cost of adapting them to the next case.
    ImagePlane out;
    ImagePlane out2;
    ImagePlane out3;
    ImagePlane cosine(kWidth, kHeight);
    ImagePlane sine(kWidth, kHeight);
    KernelWorkspace workspace;
    TemporalBandpassFilter filter;
    filter.configure(240.0, 9.0, 14.0, nullptr);
    PlaneList filterInput{plane};
    PlaneList filterOutput;

    // The lambdas capture the planes above by reference, so the table is valid only inside this
    // function. The rieszTransform case builds a SpatialPyramid on each call, and its time
    // includes that.
    const KernelCase cases[] = {
        {"computeLuminance (RGBA8888)", [&](WorkerPool& p) { computeLuminance(image, &out, p); }},
        {"binomialBlur (5 taps, 2 passes)",
         [&](WorkerPool& p) {
             separableBlur(plane, kBinomialTaps, kBinomialTapCount, &out, p, &workspace);
         }},
        {"blurAndDecimate", [&](WorkerPool& p) { blurAndDecimate(plane, &out, p); }},
        {"decimateByTwo", [&](WorkerPool& p) { decimateByTwo(plane, &out, p); }},
        {"resampleBilinear (x2 up)",
         [&](WorkerPool& p) { resampleBilinear(half, kWidth, kHeight, &out, p); }},
        {"subtractUpsampled (band)",
         [&](WorkerPool& p) { subtractUpsampled(plane, half, &out, p); }},
        {"addUpsampled (collapse)", [&](WorkerPool& p) { addUpsampled(half, plane, &out, p); }},
        {"addPlanes", [&](WorkerPool& p) { addPlanes(plane, other, &out, p); }},
        {"rieszTransform",
         [&](WorkerPool& p) { SpatialPyramid(1, p).rieszTransform(plane, &out, &out2); }},
        {"accumulatePhaseLevel",
         [&](WorkerPool& p) {
             accumulatePhaseLevel(plane, other, small, other, plane, small, &cosine, &sine, &out3,
                                  p);
         }},
        {"TemporalBandpassFilter::apply",
         [&](WorkerPool& p) { filter.apply(filterInput, &filterOutput, p, nullptr); }},
        {"denoisePhase",
         [&](WorkerPool& p) {
             denoisePhase(small, small, amplitudes, p, &out, &out2, &workspace);
         }},
        {"shiftPhase",
         [&](WorkerPool& p) { shiftPhase(plane, small, small, other, other, 19.0f, &out, p); }},
        {"composeRegion (whole frame)",
         [&](WorkerPool& p) {
             composeRegion(image, plane, other, QRectF(0.2, 0.2, 0.5, 0.5),
                           QRectF(0.15, 0.15, 0.6, 0.6), 0.4f, 10.8, p);
         }},
    };

    // No thread count is set here, so the "1 worker" column rests on the pool's default.
    WorkerPool one;
    WorkerPool eight;
    eight.setThreadCount(8);
    printHeader("Kernels on a 1920 x 1080 plane (best of repeated calls; rates in Mpixel/s)",
                "Mpx/s");
    for (const KernelCase& kernel : cases) {
        const double oneUs = bestMicroseconds([&] { kernel.call(one); });
        const double eightUs = bestMicroseconds([&] { kernel.call(eight); });
        // The rate always uses the full 1920x1080 pixels, also for cases that read or write a
        // half-size plane.
        printRow(kernel.name, double(kWidth) * kHeight, oneUs, eightUs);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is no number converts to 0 and is raised to 0.05 s. At such short times the
    // minimum counts of 3 calls and 5 frames can decide how long a measurement lasts.
    if (argc > 1)
        g_secondsPerMeasurement = std::max(0.05, QByteArray(argv[1]).toDouble());
    kernelTable();
    chainTable();
    return 0;
}
