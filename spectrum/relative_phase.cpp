/*
 * Measures how far the oscillation at one frequency in each site runs ahead of or behind the same
 * oscillation in a reference site. relativePhase checks the request, makes sure the reference can
 * be fitted on its own, then visits the sites in order and calls fitSinusoid for the site and the
 * reference over identical sample ranges. The fit over the whole overlap gives the reported phase,
 * and the fits over its two halves decide whether that phase is steady. Nothing is kept between
 * calls.
 */
#include "relative_phase.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>

namespace vexo::SpectrumAnalysis {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// In radians; limits how much the relative phase may change from the first half of an overlap to
// the second.
constexpr double kPhaseTolerance = 0.5235987755982988; // 30 degrees
constexpr int kMaximumSites = 2048;
constexpr int kMinimumInterval = 128;

using Complex = std::complex<double>;

// An empty callback means the run cannot be cancelled.
bool isCancelled(const std::function<bool()>& cancel)
{
    return cancel && cancel();
}

// Half of the interval must hold four periods, because the halves are fitted on their own. At 100
// samples per second and 2 Hz, 400 samples pass with 200 * 2 / 100 = 4 periods, while 398 fail
// with 3.98. A negative length from segments that do not overlap fails the first test.
bool tooShort(int length, double frequencyHz, double sampleRate)
{
    return length < kMinimumInterval || (length / 2) * frequencyHz / sampleRate < 4.0;
}

// Any axis other than 0 reads Y, so relativePhase rejects values besides 0 and 1 before calling
// this.
const std::vector<float>& axisSignal(const project_data::SpectrumSite& site, int axis)
{
    return axis == 0 ? site.xSignal : site.ySignal;
}

} // namespace

// Sums the 4 x 4 normal equations with the right-hand side as a fifth column and solves them in
// place. Quality is measured against the energy left after removing a straight line, so drift
// alone earns no credit. A non-finite sample anywhere in the range fails the fit.
SinusoidFit fitSinusoid(const std::vector<float>& signal, int first, int n, double w)
{
    const SinusoidFit failed;
    // Four unknowns need at least four samples; the sum is widened to 64 bits so that it cannot
    // overflow.
    if (first < 0 || n < 4 || qint64(first) + n > qint64(signal.size()))
        return failed;
    const double centre = (n - 1) * 0.5;
    double m[4][5] = {};
    double sumX = 0.0;
    double sumXT = 0.0;
    double sumTT = 0.0;
    for (int j = 0; j < n; ++j) {
        const double x = signal[std::size_t(first + j)];
        if (!std::isfinite(x))
            return failed;
        // Centred time stays between -0.5 and 0.5 and sums to zero, so the mean and the slope
        // below can be computed independently of each other.
        const double t = (j - centre) / n;
        const double d[4] = {1.0, t, std::cos(w * j), std::sin(w * j)};
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c)
                m[r][c] += d[r] * d[c];
            m[r][4] += d[r] * x;
        }
        sumX += x;
        sumXT += x * t;
        sumTT += t * t;
    }
    const double mean = sumX / n;
    const double slope = sumTT > 0.0 ? sumXT / sumTT : 0.0;
    double energy = 0.0;
    for (int j = 0; j < n; ++j) {
        const double t = (j - centre) / n;
        const double e = signal[std::size_t(first + j)] - mean - slope * t;
        energy += e * e;
    }
    // A signal that is just a line has nothing to explain, and the quality divides by this energy.
    if (energy <= n * 1e-12)
        return failed;

    // Gauss-Jordan with partial pivoting; the first of equal pivots wins.
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r) {
            if (std::abs(m[r][col]) > std::abs(m[pivot][col]))
                pivot = r;
        }
        // The columns become dependent at the ends of the frequency range: near w = 0 the cosine
        // equals the constant, near w = pi the sine vanishes.
        if (std::abs(m[pivot][col]) < n * 1e-10)
            return failed;
        if (pivot != col)
            std::swap(m[pivot], m[col]);
        const double p = m[col][col];
        for (int c = 0; c < 5; ++c)
            m[col][c] /= p;
        // Clearing the rows above the pivot as well as below leaves the solution in the fifth
        // column without back substitution.
        for (int r = 0; r < 4; ++r) {
            if (r == col)
                continue;
            const double f = m[r][col];
            for (int c = 0; c < 5; ++c)
                m[r][c] -= f * m[col][c];
        }
    }
    const double c0 = m[0][4];
    const double c1 = m[1][4];
    const double a = m[2][4];
    const double b = m[3][4];
    double residual = 0.0;
    for (int j = 0; j < n; ++j) {
        const double t = (j - centre) / n;
        const double e = signal[std::size_t(first + j)]
            - (a * std::cos(w * j) + c1 * t + c0 + b * std::sin(w * j));
        residual += e * e;
    }
    SinusoidFit fit;
    // a cos(w j) + b sin(w j) equals A cos(w j + phi) with A cos(phi) = a and A sin(phi) = -b. A
    // pure sine, a = 0 and b = 1, gives Z = -i, a phase of -90 degrees.
    fit.re = a;
    fit.im = -b;
    fit.quality = std::clamp(1.0 - residual / energy, 0.0, 1.0);
    fit.ok = std::isfinite(fit.quality) && std::hypot(a, b) >= 1e-6 && fit.quality >= 0.3;
    if (!fit.ok) {
        // A failed fit reports nothing.
        return failed;
    }
    return fit;
}

std::vector<project_data::RelativePhaseSample> relativePhase(
    const std::vector<project_data::SpectrumSite>& sites, int referenceIndex, int axis,
    double sampleRate, double frequencyHz, const std::function<bool()>& cancel)
{
    using Sample = project_data::RelativePhaseSample;
    std::vector<Sample> samples;
    if (sites.size() > std::size_t(kMaximumSites))
        return samples;
    samples.reserve(sites.size());
    for (const project_data::SpectrumSite& site : sites) {
        Sample sample;
        sample.cell = site.cell;
        sample.sampleX = site.sampleX;
        sample.sampleY = site.sampleY;
        samples.push_back(sample);
    }
    // The samples already carry position and the reason Unavailable, so a rejected request still
    // returns them.
    if (referenceIndex < 0 || referenceIndex >= int(sites.size()) || (axis != 0 && axis != 1)
        || !std::isfinite(sampleRate) || sampleRate <= 0.0 || !std::isfinite(frequencyHz)
        || frequencyHz <= 0.0 || frequencyHz >= sampleRate * 0.5)
        return samples;
    const project_data::SpectrumSite& reference = sites[std::size_t(referenceIndex)];
    if (!reference.hasAcceptedSegment())
        return samples;

    const double w = kTwoPi * frequencyHz / sampleRate;
    const std::vector<float>& referenceSignal = axisSignal(reference, axis);
    const int S = reference.segmentStart;
    const int L = reference.segmentLength;
    if (tooShort(L, frequencyHz, sampleRate)) {
        for (Sample& sample : samples)
            sample.reason = Sample::ShortOverlap;
        return samples;
    }
    // The second half takes the odd sample: L = 401 splits into 200 and 201. A weak fit in any of
    // the three intervals marks the whole output, since no site could be compared.
    const std::pair<int, int> referenceIntervals[3] = {{S, L}, {S, L / 2}, {S + L / 2, L - L / 2}};
    for (const auto& [start, length] : referenceIntervals) {
        if (isCancelled(cancel))
            return {};
        if (!fitSinusoid(referenceSignal, start, length, w).ok) {
            for (Sample& sample : samples)
                sample.reason = Sample::WeakFit;
            return samples;
        }
    }

    for (std::size_t i = 0; i < sites.size(); ++i) {
        if (isCancelled(cancel))
            return {};
        const project_data::SpectrumSite& site = sites[i];
        if (!site.hasAcceptedSegment())
            continue;
        Sample& sample = samples[i];
        // The overlap of the two segments: a site covering 100 to 499 and a reference covering 250
        // to 749 give C = 250 and N = 250.
        const int C = std::max(site.segmentStart, S);
        const int end = std::min(site.segmentStart + site.segmentLength, S + L);
        const int N = end - C;
        sample.intervalStart = C;
        sample.intervalLength = N;
        if (tooShort(N, frequencyHz, sampleRate)) {
            sample.reason = Sample::ShortOverlap;
            continue;
        }
        const std::vector<float>& signal = axisSignal(site, axis);
        const std::pair<int, int> intervals[3] = {{C, N}, {C, N / 2}, {C + N / 2, N - N / 2}};
        double quality = 1.0;
        bool allOk = true;
        Complex z[3];
        for (int k = 0; k < 3; ++k) {
            // Both fits start at the same sample and so share a phase origin. The reference is
            // fitted again because the overlap may be shorter than its own segment.
            const SinusoidFit own = fitSinusoid(signal, intervals[k].first, intervals[k].second, w);
            const SinusoidFit ref =
                fitSinusoid(referenceSignal, intervals[k].first, intervals[k].second, w);
            quality = std::min({quality, own.quality, ref.quality});
            allOk = allOk && own.ok && ref.ok;
            // Multiplying by the conjugate subtracts the reference phase: 50 degrees against 20
            // leaves 30.
            z[k] = Complex(own.re, own.im) * std::conj(Complex(ref.re, ref.im));
        }
        sample.quality = quality;
        // Failed fits carry a zero amplitude, so they are sorted out before phases are compared.
        // The angle of z[1] conj(z[2]) wraps around: halves at 170 and -170 degrees differ by 20,
        // not 340, and pass.
        if (!allOk) {
            sample.reason = Sample::WeakFit;
        } else if (std::abs(std::arg(z[1] * std::conj(z[2]))) > kPhaseTolerance) {
            sample.reason = Sample::UnstablePhase;
        } else {
            sample.phaseDegrees = std::atan2(z[0].imag(), z[0].real()) * 180.0 / kPi;
            // atan2 can return -pi for a negative zero; folding it keeps one value for the half
            // turn.
            if (sample.phaseDegrees <= -180.0)
                sample.phaseDegrees = 180.0;
            sample.valid = true;
            sample.reason = Sample::Usable;
        }
    }
    return samples;
}

} // namespace vexo::SpectrumAnalysis
