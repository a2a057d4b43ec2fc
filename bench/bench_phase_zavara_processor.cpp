// Frames per second of the phase motion processor on 1080p frames, for the whole frame and
// for a small region of interest, with 1 and with 8 workers, and where the time goes.
//
//   bench_phase_zavara_processor [full-frame frames] [region frames]

#include "tests/support/moving_texture.h"
#include "zavara/phase_zavara_processor.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace vexo;
using namespace vexo::zavara_core;

namespace {

// The two constants belong together: 240 frames per second over 8 distinct frames is 30 Hz,
// exactly one period. Changing either one moves the vibration, which must stay inside the 25 to 35
// Hz band set in run().
constexpr double kRate = 240.0;
constexpr int kDistinctFrames = 8;

// One period of a 30 Hz vibration at 240 frames per second, painted once and then repeated
// with increasing timestamps, so painting costs nothing during the measurement.
QList<QImage> vibratingFrames(QSize size)
{
    test_support::MovingTexture texture;
    texture.wavelengthPx = 9.0;
    texture.carryIndex = false;
    // Deriving the frequency from the frame count makes the sequence close on itself: frame 8
    // would look like frame 0, so repeating the list causes no jump in the motion.
    texture.displacement = test_support::sinusoidalDisplacement(0.1, kRate / kDistinctFrames, kRate);
    const test_support::FramePainter painter = test_support::movingTexturePainter(texture);
    QList<QImage> frames;
    for (int i = 0; i < kDistinctFrames; ++i) {
        QImage image(size, QImage::Format_RGBA8888);
        painter(image, i);
        frames.append(image);
    }
    return frames;
}

// The region is given in fractions of the frame, with (0, 0, 1, 1) as the whole picture. The frame
// count covers the measured frames and leaves out the warm-up.
struct Case {
    const char* name;
    QRectF region;
    int workers;
    int frames;
};

// Builds and configures a new processor for each case, so filter state and buffers from one case
// can't influence the next. Returns false after printing the error.
bool run(const Case& benchCase, const QList<QImage>& frames)
{
    VideoInfo info;
    info.frameSize = frames.first().size();
    info.captureFrameRate = kRate;
    project_data::ProcessingParameters parameters;
    parameters.lowerFrequencyHz = 25.0;
    parameters.upperFrequencyHz = 35.0;
    parameters.amplificationFactor = 20.0;
    parameters.workerThreadCount = benchCase.workers;
    parameters.regionOfInterest = benchCase.region;

    PhaseZavaraProcessor processor;
    QString error;
    if (!processor.configure(info, parameters, &error)) {
        std::fprintf(stderr, "%s: %s\n", benchCase.name, qPrintable(error));
        return false;
    }
    QList<media::VideoFrame> output;
    // The picture index wraps around while the timestamp and frame index keep rising: index 10
    // shows picture 2 at 10 x 1000000 / 240 = 41666 us. Multiplying before dividing matters,
    // because 1000000 / 240 is cut to 4166 and would give 41660.
    const auto process = [&](int index) {
        const media::VideoFrame frame{frames.at(index % frames.size()), qint64(index) * 1000000 / 240, index};
        return processor.processFrame(frame, &output, &error);
    };
    // The first frames allocate the working planes and start the pool's threads.
    const int warmUp = 3;
    for (int i = 0; i < warmUp; ++i) {
        if (!process(i)) {
            std::fprintf(stderr, "%s: %s\n", benchCase.name, qPrintable(error));
            return false;
        }
    }
    // The stage times are running totals, so this must be a copy taken after the warm-up.
    // Subtracting it later leaves the time of the measured frames.
    const ZavaraCoreStatistics before = processor.statistics();
    QElapsedTimer timer;
    timer.start();
    // Goes on from the index where the warm-up stopped, so the processor sees one unbroken
    // sequence of timestamps.
    for (int i = warmUp; i < warmUp + benchCase.frames; ++i) {
        if (!process(i)) {
            std::fprintf(stderr, "%s: %s\n", benchCase.name, qPrintable(error));
            return false;
        }
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    const ZavaraCoreStatistics& after = processor.statistics();
    const double frameCount = benchCase.frames;
    // Turns a difference of totals in microseconds into milliseconds per frame: 120000 us over 60
    // frames gives 2.00.
    const auto ms = [frameCount](qint64 afterUs, qint64 beforeUs) { return (afterUs - beforeUs) / 1000.0 / frameCount; };
    // The order and widths of these columns must match the header printed in main. The size shown
    // is the window the processor worked on, taken from its statistics, not the input size.
    std::printf("%-22s %3d %4dx%-4d %8.1f %7.2f | %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f\n",
                benchCase.name, benchCase.workers, after.zavaraProcessingFrameWidth, after.zavaraProcessingFrameHeight,
                frameCount / seconds, 1000.0 * seconds / frameCount, ms(after.luminanceUs, before.luminanceUs),
                ms(after.pyramidDecompositionUs, before.pyramidDecompositionUs),
                ms(after.quadratureUs, before.quadratureUs), ms(after.phaseAccumulationUs, before.phaseAccumulationUs),
                ms(after.temporalFilterUs, before.temporalFilterUs), ms(after.phaseDenoisingUs, before.phaseDenoisingUs),
                ms(after.phaseShiftUs, before.phaseShiftUs), ms(after.reconstructionUs, before.reconstructionUs),
                ms(after.compositionUs, before.compositionUs));
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const int fullFrames = arguments.size() > 1 ? arguments.at(1).toInt() : 60;
    const int regionFrames = arguments.size() > 2 ? arguments.at(2).toInt() : 600;

    const QList<QImage> frames = vibratingFrames(QSize(1920, 1080));
    const QRectF whole(0, 0, 1, 1);
    // A centred tenth of each side, which is 192 x 108 pixels of the 1920 x 1080 frame.
    const QRectF region(0.45, 0.45, 0.1, 0.1);
    // Cases with one worker run a quarter of the frames to keep the total time down: 60 becomes
    // 15. As the results are per frame, the rows stay comparable, and qMax keeps at least one
    // frame.
    const Case cases[] = {
        {"1080p full frame", whole, 1, qMax(1, fullFrames / 4)},
        {"1080p full frame", whole, 8, fullFrames},
        {"1080p region example", region, 1, qMax(1, regionFrames / 4)},
        {"1080p region example", region, 8, regionFrames},
    };

    std::printf("%-22s %3s %9s %8s %7s | per-stage ms/frame: %s\n", "case", "thr", "window", "fps", "ms/fr",
                "lum    pyr    quad   accum  filter denois shift  recon  compose");
    bool ok = true;
    // run() stands on the left of && so that it is called even after an earlier failure. The other
    // way round, one failed case would skip the rest.
    for (const Case& benchCase : cases)
        ok = run(benchCase, frames) && ok;
    return ok ? 0 : 1;
}
