/*
 * Decides whether a fragment, region, frequency band and thread count can be used for a run, and
 * derives the figures that follow from them. The checks answer with a bool, an empty optional or 0
 * instead of throwing, and the calculations build on the checks: the shortest fragment is worked
 * out only for a band that passes validation. That length comes from designing the band-pass
 * filter and measuring how slowly its poles decay. Widening a band calls the same calculation
 * repeatedly on trial objects, and writes to its own fields only once a fitting band is found.
 */
#include "processing_parameters.h"

#include "temporal_bandpass_filter.h"

#include <QThread>

#include <algorithm>
#include <cmath>

namespace vexo::project_data {

namespace {

// 2^63: the first double that no longer fits a qint64.
constexpr double kFrameCountCeiling = 9.223372036854776e18;

bool finite(double value)
{
    return std::isfinite(value);
}

// Frames until the impulse response of the poles of z^2 + a1 z + a2 decays to 1 percent.
double settlingFrames(double a1, double a2)
{
    // Real poles can differ in size, and the larger one decays slowest, so it sets the time.
    // Complex poles are conjugates whose product is a2, so both have magnitude sqrt(a2).
    const double discriminant = a1 * a1 - 4.0 * a2;
    double radius = 0.0;
    if (discriminant >= 0.0) {
        const double root = std::sqrt(discriminant);
        radius = std::max(std::abs((-a1 - root) / 2.0), std::abs((root - a1) / 2.0));
    } else if (a2 > 0.0) {
        radius = std::sqrt(a2);
    }
    // Solves radius^n = 0.01 for n: a radius of 0.9 gives 43.7, rounded up to 44 frames. A radius
    // of 0, or of 1 and above, has no such positive n and yields 0.
    if (radius > 0.0 && radius < 1.0)
        return std::ceil(std::log(0.01) / std::log(radius));
    return 0.0;
}

} // namespace

double ProcessingParameters::minimumAmplificationFactor() { return 1.0; }
double ProcessingParameters::maximumAmplificationFactor() { return 50.0; }
double ProcessingParameters::minimumRotationSpeedRpm() { return 500.0; }
double ProcessingParameters::maximumRotationSpeedRpm() { return 7000.0; }
double ProcessingParameters::nyquistWarningRatio() { return 0.8; }
int ProcessingParameters::workerThreadCountLimit() { return 256; }

bool ProcessingParameters::frequencyBandValid(double fs) const
{
    // The comparisons are strict, so a band touching 0 Hz or half the frame rate is rejected.
    return finite(fs) && finite(lowerFrequencyHz) && finite(upperFrequencyHz) && fs > 0.0
        && lowerFrequencyHz > 0.0 && lowerFrequencyHz < upperFrequencyHz
        && upperFrequencyHz < fs * 0.5;
}

bool ProcessingParameters::nearNyquist(double fs) const
{
    // At 100 frames per second this is true for an upper edge from 40 Hz up to, but not including,
    // 50 Hz.
    return frequencyBandValid(fs) && upperFrequencyHz >= fs * nyquistWarningRatio() * 0.5;
}

bool ProcessingParameters::amplificationValid() const
{
    return finite(amplificationFactor) && amplificationFactor >= minimumAmplificationFactor()
        && amplificationFactor <= maximumAmplificationFactor();
}

bool ProcessingParameters::rotationSpeedValid() const
{
    if (!finite(rotationSpeedRpm))
        return false;
    return rotationSpeedRpm == 0.0
        || (rotationSpeedRpm >= minimumRotationSpeedRpm()
            && rotationSpeedRpm <= maximumRotationSpeedRpm());
}

bool ProcessingParameters::workerThreadCountValid() const
{
    return workerThreadCount >= 0 && workerThreadCount <= workerThreadCountLimit();
}

bool ProcessingParameters::normalizedRectValid(const QRectF& rect)
{
    if (!finite(rect.x()) || !finite(rect.y()) || !finite(rect.width())
        || !finite(rect.height()))
        return false;
    // QRectF::right() is x + width, so a rectangle ending exactly at 1.0 is accepted.
    return rect.width() > 0.0 && rect.height() > 0.0 && rect.left() >= 0.0 && rect.top() >= 0.0
        && rect.right() <= 1.0 && rect.bottom() <= 1.0;
}

bool ProcessingParameters::regionsValid() const
{
    if (!normalizedRectValid(regionOfInterest))
        return false;
    return !stabilizationReferenceRegion || normalizedRectValid(*stabilizationReferenceRegion);
}

bool ProcessingParameters::regionValidForFrame(const QSize& frameSize) const
{
    if (frameSize.isEmpty() || !normalizedRectValid(regionOfInterest))
        return false;
    // The slack keeps a rectangle of exactly the minimum size from failing through rounding in the
    // division that produced the minimum.
    return regionOfInterest.width() >= minimumRegionWidth(frameSize) - 1e-9
        && regionOfInterest.height() >= minimumRegionHeight(frameSize) - 1e-9;
}

bool ProcessingParameters::hasFrameRange() const
{
    // One set field is enough to select the frame form, while frameRangeValid needs both, so a
    // half-filled range is rejected, not read as times.
    return startFrame >= 0 || endFrameExclusive >= 0;
}

bool ProcessingParameters::frameRangeValid(qint64 frameCount) const
{
    // The sign and order tests come before the subtraction, which therefore cannot overflow.
    return frameCount >= 2 && startFrame >= 0 && startFrame < endFrameExclusive
        && endFrameExclusive - startFrame >= 2 && endFrameExclusive <= frameCount;
}

std::optional<qint64> ProcessingParameters::resolvedEndTimeUs(qint64 durationUs) const
{
    if (startTimeUs < 0 || durationUs <= 0 || startTimeUs >= durationUs)
        return std::nullopt;
    const qint64 end = endTimeUs < 0 ? durationUs : endTimeUs;
    if (startTimeUs < end && end <= durationUs)
        return end;
    return std::nullopt;
}

double ProcessingParameters::regionMarginPixels(const QSize& frameSize)
{
    if (frameSize.isEmpty())
        return 0.0;
    const double shorterSide = std::min(frameSize.width(), frameSize.height());
    // One percent of the shorter side, within 2 to 24 pixels: 1920 x 1080 gives 10.8, a side of
    // 100 gives 2.
    return std::clamp(0.01 * shorterSide, 2.0, 24.0);
}

double ProcessingParameters::minimumRegionWidth(const QSize& frameSize)
{
    if (frameSize.isEmpty())
        return 0.0;
    // Room for a margin on both sides plus one pixel: 22.6 / 1920, about 0.0118, for a 1920 x 1080
    // frame. On a tiny frame the quotient can exceed 1, so it is capped at the full width.
    return std::min(1.0, (2.0 * regionMarginPixels(frameSize) + 1.0) / frameSize.width());
}

double ProcessingParameters::minimumRegionHeight(const QSize& frameSize)
{
    if (frameSize.isEmpty())
        return 0.0;
    return std::min(1.0, (2.0 * regionMarginPixels(frameSize) + 1.0) / frameSize.height());
}

double ProcessingParameters::harmonicFrequencyHz(int order) const
{
    if (order <= 0)
        return 0.0;
    return order * rotationFrequencyHz();
}

double ProcessingParameters::rotationFrequencyHz() const
{
    return rotationSpeedRpm > 0.0 ? rotationSpeedRpm / 60.0 : 0.0;
}

qint64 ProcessingParameters::minimumFrameCount(double fs) const
{
    if (!frequencyBandValid(fs))
        return 0;
    // The settling time is that of the very filter the processor will run for this band.
    zavara_core::TemporalBandpassFilter filter;
    if (!filter.configure(fs, lowerFrequencyHz, upperFrequencyHz, nullptr))
        return 0;
    const zavara_core::BandpassCoefficients& design = filter.coefficients();
    // Five periods of the lowest frequency plus the settling time, but never less than two seconds
    // of frames. At 100 frames per second a 5 Hz lower edge needs 100 frames plus settling, and
    // the result is at least 200.
    const double periods =
        std::ceil(5.0 * fs / lowerFrequencyHz) + settlingFrames(design.a1, design.a2);
    const double frames = std::max(periods, std::ceil(2.0 * fs));
    // The ceiling itself does not fit a qint64 either, so it is refused too.
    if (!finite(frames) || frames <= 0.0 || frames >= kFrameCountCeiling)
        return 0;
    return static_cast<qint64>(frames);
}

bool ProcessingParameters::widenBandToFitFragment(double fs, qint64 frameCount)
{
    if (!frequencyBandValid(fs) || frameCount <= 0)
        return false;
    const qint64 required = minimumFrameCount(fs);
    if (required > 0 && frameCount >= required)
        return true;
    // The two-second minimum does not depend on the band, so no widening can help a shorter
    // fragment.
    if (std::ceil(2.0 * fs) > static_cast<double>(frameCount))
        return false;

    const double centre = (lowerFrequencyHz + upperFrequencyHz) / 2.0;
    const double startHalfWidth = (upperFrequencyHz - lowerFrequencyHz) / 2.0;
    const double epsilon = std::max(fs * 1e-9, 1e-9);
    // The band may grow to four times its width while staying clear of 0 Hz and half the frame
    // rate. For 10 to 12 Hz at 100 frames per second the half-width can rise from 1 to 4, giving 7
    // to 15 Hz.
    const double maxHalfWidth =
        std::min({4.0 * startHalfWidth, centre - epsilon, fs / 2.0 - centre - epsilon});
    if (startHalfWidth >= maxHalfWidth)
        return false;

    // Only the two frequencies matter to minimumFrameCount, so the trial leaves its other fields
    // at their defaults. A count of 0 means no usable filter and must not pass as a short
    // requirement.
    const auto fits = [&](double halfWidth) {
        ProcessingParameters trial;
        trial.lowerFrequencyHz = centre - halfWidth;
        trial.upperFrequencyHz = centre + halfWidth;
        const qint64 count = trial.minimumFrameCount(fs);
        return count >= 1 && count <= frameCount;
    };

    constexpr int kSearchSteps = 256;
    double failing = startHalfWidth;
    double fitting = 0.0;
    bool found = false;
    // Scans outwards in equal steps and stops at the first width that fits, leaving failing one
    // step below it as the bracket for the bisection.
    for (int i = 1; i <= kSearchSteps; ++i) {
        const double halfWidth = startHalfWidth + i * (maxHalfWidth - startHalfWidth) / kSearchSteps;
        if (fits(halfWidth)) {
            fitting = halfWidth;
            found = true;
            break;
        }
        failing = halfWidth;
    }
    if (!found)
        return false;

    // Each round halves the bracket while failing stays a rejected width and fitting an accepted
    // one, so fitting closes in on the narrow end.
    for (int round = 0; round < 48; ++round) {
        const double middle = (failing + fitting) / 2.0;
        if (fits(middle))
            fitting = middle;
        else
            failing = middle;
    }
    if (!fits(fitting))
        return false;
    lowerFrequencyHz = centre - fitting;
    upperFrequencyHz = centre + fitting;
    return true;
}

int ProcessingParameters::logicalProcessorCount()
{
    return std::max(1, QThread::idealThreadCount());
}

int ProcessingParameters::clampedLogicalProcessorCount()
{
    return std::clamp(QThread::idealThreadCount(), 1, workerThreadCountLimit());
}

int ProcessingParameters::effectiveWorkerThreadCount() const
{
    const int available = clampedLogicalProcessorCount();
    // A request above the available count is reduced to it: 16 on an 8-thread machine gives 8.
    return workerThreadCount > 0 ? std::min(workerThreadCount, available) : available;
}

} // namespace vexo::project_data
