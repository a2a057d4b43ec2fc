/*
 * Measures how the phase of a band and its two companion planes r1 and r2 changes from one set of
 * planes to the next, smooths that phase, and turns a band by a multiple of it. The accumulate
 * functions produce cosine, sine and amplitude planes in the form denoisePhase() takes, and its
 * results have the form shiftPhase() takes. The public functions check pointers and sizes, then
 * split the work with parallelFor(); the per-pixel steps are shared inline functions. Accumulation
 * adds to its phase planes, so the caller decides when they start from zero.
 */
#include "local_phase.h"

#include "plane_rows.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace vexo::zavara_core {

// Symmetric, and the nine weights add up to 1 within rounding, so blurring a constant plane leaves
// it as it is. The ratio formed in denoiseRows() would not depend on the sum, but its amplitude
// threshold does.
const float kPhaseDenoiseTaps[kPhaseDenoiseTapCount] = {
    0.027630551f, 0.06628225f, 0.12383154f, 0.18017381f,  0.20416369f,
    0.18017381f,  0.12383154f, 0.06628225f, 0.027630551f,
};

namespace {

// ---- Elementary functions ---------------------------------------------------------------
//
// atan2, hypot, sin and cos of float arguments, evaluated in double with polynomials
// (near-minimax fits, relative error below 1e-15 on their ranges) and rounded once to float.
// They agree with a correctly rounded result except in rare halfway cases, carry no
// branches, and so vectorise: the plane loops and the scalar function give the same bits.

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kQuarterPi = 0.7853981633974483;
// Equal to sqrt(2) - 1, the point where folding leaves the size of the ratio unchanged: (0.4142 -
// 1) / (0.4142 + 1) is -0.4142. Both cases therefore stay within the range of one polynomial.
constexpr double kTanEighthPi = 0.41421356237309503;

// (atan(t) - t) / t^3 as a polynomial in t^2 for |t| <= tan(pi / 8).
VEXO_KERNEL_INLINE double atanTail(double s)
{
    // Evaluated by Horner's rule from the highest power down, so the last constants lie close to
    // 1/5 and -1/3 of the arctangent series. The caller adds t itself, which keeps the relative
    // error small for tiny ratios.
    double p = 0.0227505269933616720839;
    p = p * s - 0.0448333462227288607997;
    p = p * s + 0.0573633216590764250884;
    p = p * s - 0.0664961369529166934457;
    p = p * s + 0.0769105515839314925804;
    p = p * s - 0.0909085255717604935672;
    p = p * s + 0.111111096365343614425;
    p = p * s - 0.142857142660966179172;
    p = p * s + 0.199999999998984081297;
    p = p * s - 0.333333333333332462497;
    return p;
}

// atan2(y, x) for y >= 0 (the only case the phase needs: y is a magnitude); 0..pi.
VEXO_KERNEL_INLINE float atan2OfMagnitude(float y, float x)
{
    // Example with y = 2 and x = -1: the case is steep, so low / high is 1 / 2, which is above
    // 0.414 and is folded to (1 - 2) / (1 + 2) = -1/3. Its arctangent -0.3217 plus pi / 4 gives
    // 0.4636, mirroring at pi / 2 gives 1.1071, and the negative x turns that into pi - 1.1071 =
    // 2.0344.
    const double ay = y;
    const double ax = std::fabs(double(x));
    const bool steep = ay > ax;
    const double high = steep ? ay : ax;
    const double low = steep ? ax : ay;
    // atan(t) = pi / 4 + atan((t - 1) / (t + 1)) brings t = low / high into
    // [-tan(pi/8), tan(pi/8)]; the folded ratio is formed directly as (low - high) /
    // (low + high), so one division serves both cases. Every candidate is computed and one
    // is selected, so the loops need no branches.
    const bool folded = low > kTanEighthPi * high;
    const double numerator = folded ? low - high : low;
    const double denominator = folded ? low + high : high;
    // The denominator is 0 when both arguments are 0. Dividing by 1 instead gives t = 0 and an
    // angle of 0, without a branch.
    const double t = numerator / (denominator > 0.0 ? denominator : 1.0);
    const double s = t * t;
    const double reduced = t + t * s * atanTail(s);
    const double unfolded = kQuarterPi + reduced;
    const double octant = folded ? unfolded : reduced;
    const double mirrored = kHalfPi - octant;
    const double quadrant = steep ? mirrored : octant;
    const double opposite = kPi - quadrant;
    return float(x < 0.0f ? opposite : quadrant);
}

// hypot of floats: the double sum of squares cannot overflow or lose precision, so one
// correctly rounded square root gives the exact result rounded once.
VEXO_KERNEL_INLINE float hypotOf(float a, float b)
{
    const double da = a;
    const double db = b;
    return float(std::sqrt(da * da + db * db));
}

// sin and cos for theta in [0, pi / 2] (the clamped phase shift).
VEXO_KERNEL_INLINE float sinOfShift(float theta)
{
    // The argument is not reduced, so the fit holds for the stated range alone. shiftedValue()
    // limits theta to kMaximumPhaseShift before it calls this function.
    const double t = theta;
    const double s = t * t;
    double p = -7.40803134367048829922e-13;
    p = p * s + 1.6050970646122486338e-10;
    p = p * s - 2.50519728812100603266e-8;
    p = p * s + 0.00000275573180552212044171;
    p = p * s - 0.000198412698364666359488;
    p = p * s + 0.00833333333332592825364;
    p = p * s - 0.16666666666666648022;
    return float(t + t * s * p);
}

VEXO_KERNEL_INLINE float cosOfShift(float theta)
{
    // The constant term is exactly 1, so a shift of 0 multiplies the band by 1 and leaves it
    // unchanged.
    const double t = theta;
    const double s = t * t;
    double p = 4.6276610380051694958e-14;
    p = p * s - 1.14646886869010124475e-11;
    p = p * s + 2.08766308298722004249e-9;
    p = p * s - 2.75573177667413191213e-7;
    p = p * s + 0.0000248015872924416637976;
    p = p * s - 0.00138888888888606928573;
    p = p * s + 0.0416666666666663354295;
    p = p * s - 0.499999999999999993615;
    return float(1.0 + s * p);
}

// ---- Per-pixel steps --------------------------------------------------------------------

VEXO_KERNEL_INLINE void phaseStep(float i, float r1, float r2, float previousI, float previousR1,
                                  float previousR2, float& phaseCosine, float& phaseSine,
                                  float& amplitude)
{
    // These are the real part and two imaginary parts of the current triple (i, r1, r2), taken as
    // a quaternion, times the conjugate of the previous one. The third imaginary part, r2 *
    // previousR1 - r1 * previousR2, is left out; it is zero when the current and previous (r1, r2)
    // are parallel.
    float q0 = i * previousI + r1 * previousR1;
    q0 = q0 + r2 * previousR2;
    const float q1 = r1 * previousI - i * previousR1;
    const float q2 = r2 * previousI - i * previousR2;
    const float n = hypotOf(q1, q2);
    const float phase = atan2OfMagnitude(n, q0);
    // Without a usable imaginary part there is no direction to split the phase along, so both
    // outputs become 0. That is also the result for two equal triples. The divisor of 1 avoids a
    // division by zero in the value that is then dropped.
    const bool oriented = n > 1e-6f;
    const float divisor = oriented ? n : 1.0f;
    const float cosine = phase * q1 / divisor;
    const float sine = phase * q2 / divisor;
    phaseCosine = oriented ? cosine : 0.0f;
    phaseSine = oriented ? sine : 0.0f;
    // The q values are products of two samples, so their squares are of fourth order and the
    // fourth root returns to the scale of the input. For equal triples (3, 4, 0), q0 is 25, the
    // sum of squares 625 and the amplitude 5, the length of the triple.
    float magnitude = q1 * q1 + q0 * q0;
    magnitude = magnitude + q2 * q2;
    magnitude = magnitude > 0.0f ? magnitude : 0.0f;
    amplitude = std::sqrt(std::sqrt(magnitude));
}

// Turns one band value by the vector alpha * (p1, p2), whose length is the angle and whose
// direction says how r1 and r2 share in it: cos(theta) * band minus sin(theta) times the part of
// (r1, r2) along that direction. With alpha 2, p1 0.25, p2 0, band 1 and r1 1, the angle is 0.5;
// if that is within the limit, the result is 0.878 - 0.479 = 0.398.
VEXO_KERNEL_INLINE float shiftedValue(float band, float p1, float p2, float r1, float r2,
                                      float alpha)
{
    float s1 = alpha * p1;
    float s2 = alpha * p2;
    const float d = hypotOf(s1, s2);
    // A vector that is too long is cut to kMaximumPhaseShift and keeps its direction. The scale is
    // computed in either case and then selected, with a divisor of 1 where it is not used.
    const bool limited = d > kMaximumPhaseShift;
    const float scale = kMaximumPhaseShift / (limited ? d : 1.0f);
    const float limited1 = s1 * scale;
    const float limited2 = s2 * scale;
    s1 = limited ? limited1 : s1;
    s2 = limited ? limited2 : s2;
    const float theta = limited ? kMaximumPhaseShift : d;
    // The vector (s1, s2) has length theta, so sin(theta) / theta gives it length sin(theta).
    // Towards 0 that ratio goes to 1, which is used directly to avoid 0 / 0.
    const bool turning = theta > 1e-6f;
    const float ratio = sinOfShift(theta) / (turning ? theta : 1.0f);
    const float k = turning ? ratio : 1.0f;
    return cosOfShift(theta) * band - (r1 * s1 + r2 * s2) * k;
}

bool sameSize(const ImagePlane& a, const ImagePlane& b)
{
    return a.width() == b.width() && a.height() == b.height();
}

// ---- Denoising --------------------------------------------------------------------------

// blur(cos * A), blur(sin * A) and blur(A) computed row by row: each chunk keeps the
// horizontal sums of the nine source rows its current output row reads, so the products and
// the blurred planes never exist as whole planes.
//
// The outputs may be input planes. Input row r is read only to form the sums of row r, which
// happens before output row r is written (at output row r - 4 at the latest), so a chunk can
// work in place; but a chunk also reads the four rows beyond each of its ends, which its
// neighbours write. Chunks therefore keep their first and last four output rows aside
// (deferred planes) and the caller copies them in once every chunk has finished.
struct DenoiseJob {
    // The pointers are borrowed: denoise() builds the job on its stack, and the planes have to
    // stay alive until its parallelFor() returns.
    const ImagePlane* phaseCosine;
    const ImagePlane* phaseSine;
    const ImagePlane* amplitude;
    ImagePlane* outCosine;
    ImagePlane* outSine;
    ImagePlane* deferredCosine; // null when the outputs are not inputs
    ImagePlane* deferredSine;
    // Whole bytes instead of packed bits, so chunks can set flags of neighbouring rows from
    // different threads without touching the same memory location.
    unsigned char* deferredRows; // one flag per row, set by the chunk that kept it aside
};

// The nine taps reach four rows or columns to each side, so this is also the number of rows that a
// chunk keeps aside at each end.
constexpr int kDenoiseReach = kPhaseDenoiseTapCount / 2;

// Writes the output rows from begin up to, but not including, end. Dividing the blurred products
// by the blurred amplitude makes the result a weighted mean in which weak pixels count little:
// cosine values 1 and 0 with amplitudes 3 and 1 and equal taps give 3 / 4 instead of 1 / 2.
VEXO_VECTOR_CLONES
void denoiseRows(const DenoiseJob& job, int begin, int end)
{
    constexpr int taps = kPhaseDenoiseTapCount;
    constexpr int radius = taps / 2;
    const int width = job.phaseCosine->width();
    const int height = job.phaseCosine->height();
    // A cached row holds three sums of width samples in a fixed order: cosine product, sine
    // product, amplitude. There are as many cached rows as taps, because the pointers collected
    // for one output row are used together in the column blurs.
    planerows::RowCache& cache = planerows::rowCache(taps, 3 * width);
    // Split below into five pieces of one row each: two for the products and three for the blurred
    // rows.
    std::vector<float>& scratch = planerows::floatScratch(std::size_t(5) * width);
    float* __restrict productCosine = scratch.data();
    float* __restrict productSine = productCosine + width;
    float* blurredCosine = productSine + width;
    float* blurredSine = blurredCosine + width;
    float* blurredAmplitude = blurredSine + width;
    const float* cosineRows[taps];
    const float* sineRows[taps];
    const float* amplitudeRows[taps];
    for (int y = begin; y < end; ++y) {
        for (int j = 0; j < taps; ++j) {
            // Near the top and bottom the window leaves the plane, and row() does not check its
            // argument, so the index has to be brought back into range first.
            const int source = planerows::reflectHalfSample(y + j - radius, height);
            bool stale;
            float* sums = cache.lookup(source, &stale);
            // Sums that are still cached must not be formed again: when working in place, their
            // source row may already hold output. It also means that moving down one row inside
            // the plane needs few new sums.
            if (stale) {
                const float* __restrict c = job.phaseCosine->row(source);
                const float* __restrict s = job.phaseSine->row(source);
                const float* __restrict a = job.amplitude->row(source);
                for (int x = 0; x < width; ++x) {
                    productCosine[x] = c[x] * a[x];
                    productSine[x] = s[x] * a[x];
                }
                planerows::blurRowFixed<taps>(productCosine, width, kPhaseDenoiseTaps, sums);
                planerows::blurRowFixed<taps>(productSine, width, kPhaseDenoiseTaps, sums + width);
                planerows::blurRowFixed<taps>(a, width, kPhaseDenoiseTaps, sums + 2 * width);
            }
            cosineRows[j] = sums;
            sineRows[j] = sums + width;
            amplitudeRows[j] = sums + 2 * width;
        }
        planerows::blurColumnsFixed<taps>(cosineRows, kPhaseDenoiseTaps, width, blurredCosine);
        planerows::blurColumnsFixed<taps>(sineRows, kPhaseDenoiseTaps, width, blurredSine);
        planerows::blurColumnsFixed<taps>(amplitudeRows, kPhaseDenoiseTaps, width,
                                          blurredAmplitude);
        const float* __restrict bc = blurredCosine;
        const float* __restrict bs = blurredSine;
        const float* __restrict ba = blurredAmplitude;
        // A chunk that covers the whole plane has no neighbours and writes all its rows directly.
        const bool wholePlane = begin == 0 && end == height;
        // With chunks 0 to 50 and 50 to 100, output row 50 reads down to row 46 and output row 49
        // reads up to row 53. So the first chunk keeps rows 46 to 49 aside and the second rows 50
        // to 53, and neither changes what the other still has to read.
        const bool deferred = job.deferredCosine && !wholePlane
                              && (y < begin + kDenoiseReach || y >= end - kDenoiseReach);
        if (deferred)
            job.deferredRows[y] = 1;
        float* __restrict targetCosine =
            deferred ? job.deferredCosine->row(y) : job.outCosine->row(y);
        float* __restrict targetSine = deferred ? job.deferredSine->row(y) : job.outSine->row(y);
        for (int x = 0; x < width; ++x) {
            const float a = ba[x];
            // Where the surroundings have almost no amplitude the quotient would be mostly noise,
            // so the phase is set to 0 there.
            const bool weighted = a > 0.0001f;
            const float divisor = weighted ? a : 1.0f;
            const float cosine = bc[x] / divisor;
            const float sine = bs[x] / divisor;
            targetCosine[x] = weighted ? cosine : 0.0f;
            targetSine[x] = weighted ? sine : 0.0f;
        }
    }
}

// Sizes the outputs, runs denoiseRows() over the rows and then copies back what the chunks kept
// aside. Deferred planes are passed when an output is also an input, and both are null otherwise.
void denoise(const ImagePlane& phaseCosine, const ImagePlane& phaseSine,
             const ImagePlane& amplitude, WorkerPool& pool, ImagePlane* outCosine,
             ImagePlane* outSine, ImagePlane* deferredCosine, ImagePlane* deferredSine)
{
    const int width = phaseCosine.width();
    const int height = phaseCosine.height();
    // In place this keeps the samples, since an unchanged size leaves the contents alone;
    // denoisePhase() has checked that the input sizes agree.
    outCosine->resizeForOverwrite(width, height);
    outSine->resizeForOverwrite(width, height);
    // Kept between calls on the calling thread. The chunks must reach it through the pointer in
    // the job, because naming it on a worker thread would give that thread's own vector.
    thread_local std::vector<unsigned char> deferredRows;
    if (deferredCosine) {
        // Only the rows kept aside are ever written, so most of these pages stay untouched.
        deferredCosine->resizeForOverwrite(width, height);
        deferredSine->resizeForOverwrite(width, height);
        // Clears the flags of the previous call; a leftover one would copy an unwritten row into
        // the output.
        deferredRows.assign(std::size_t(height), 0);
    }
    const DenoiseJob job{.phaseCosine = &phaseCosine,
                         .phaseSine = &phaseSine,
                         .amplitude = &amplitude,
                         .outCosine = outCosine,
                         .outSine = outSine,
                         .deferredCosine = deferredCosine,
                         .deferredSine = deferredSine,
                         .deferredRows = deferredRows.data()};
    // The cost of a row is three planes times two passes times nine taps, 54 units per pixel, so a
    // row of 1920 pixels counts as 103680.
    parallelFor(pool, height, 3 * 2 * kPhaseDenoiseTapCount * qint64(width),
                [&](int begin, int end) { denoiseRows(job, begin, end); });
    if (!deferredCosine)
        return;
    for (int y = 0; y < height; ++y) {
        if (!deferredRows[std::size_t(y)])
            continue;
        std::copy_n(deferredCosine->row(y), width, outCosine->row(y));
        std::copy_n(deferredSine->row(y), width, outSine->row(y));
    }
}

// One span of a level's pixels. The previous planes are read and, with Advance,
// overwritten with the current values; the pointer type follows, so the read-only form
// cannot write them. All planes are distinct.
template <bool Advance>
using PreviousPointer = std::conditional_t<Advance, float*, const float*>;

template <bool Advance>
VEXO_KERNEL_INLINE void
accumulateSpan(int begin, int end, const float* __restrict i, const float* __restrict first,
               const float* __restrict second, PreviousPointer<Advance> __restrict pI,
               PreviousPointer<Advance> __restrict pFirst,
               PreviousPointer<Advance> __restrict pSecond, float* __restrict c,
               float* __restrict s, float* __restrict a)
{
    for (int k = begin; k < end; ++k) {
        float stepCosine;
        float stepSine;
        float stepAmplitude;
        phaseStep(i[k], first[k], second[k], pI[k], pFirst[k], pSecond[k], stepCosine, stepSine,
                  stepAmplitude);
        // The phase steps are added to what the planes already hold, while the amplitude is
        // replaced and describes the latest step alone.
        c[k] = c[k] + stepCosine;
        s[k] = s[k] + stepSine;
        a[k] = stepAmplitude;
        if constexpr (Advance) {
            // Stored after phaseStep() has read the old values at k, so the next call measures
            // from the current triple.
            pI[k] = i[k];
            pFirst[k] = first[k];
            pSecond[k] = second[k];
        }
    }
}

VEXO_VECTOR_CLONES
void accumulateSpanKeeping(int begin, int end, const float* i, const float* first,
                           const float* second, const float* pI, const float* pFirst,
                           const float* pSecond, float* c, float* s, float* a)
{
    accumulateSpan<false>(begin, end, i, first, second, pI, pFirst, pSecond, c, s, a);
}

VEXO_VECTOR_CLONES
void accumulateSpanAdvancing(int begin, int end, const float* i, const float* first,
                             const float* second, float* pI, float* pFirst, float* pSecond,
                             float* c, float* s, float* a)
{
    accumulateSpan<true>(begin, end, i, first, second, pI, pFirst, pSecond, c, s, a);
}

// Shared by the keeping and the advancing form once the sizes have been checked. The previous
// planes come as plain pointers, so that their constness can follow Advance.
template <bool Advance>
bool accumulateLevel(const ImagePlane& band, const ImagePlane& r1, const ImagePlane& r2,
                     PreviousPointer<Advance> previousBand, PreviousPointer<Advance> previousR1,
                     PreviousPointer<Advance> previousR2, ImagePlane* accumulatedCosine,
                     ImagePlane* accumulatedSine, ImagePlane* amplitude, WorkerPool& pool)
{
    // Done before the test for an empty band, so an empty level leaves an empty amplitude plane as
    // well.
    amplitude->resizeForOverwrite(band.width(), band.height());
    if (band.isEmpty())
        return true;
    const float* pi = band.data();
    const float* pr1 = r1.data();
    const float* pr2 = r2.data();
    float* cosine = accumulatedCosine->data();
    float* sine = accumulatedSine->data();
    float* amplitudes = amplitude->data();
    // A pixel depends on its own index alone, so the split runs over flat indices and may cut
    // through a row. The index is an int, so a level has to stay below 2^31 pixels.
    parallelFor(pool, int(band.pixelCount()), 32, [=](int begin, int end) {
        if constexpr (Advance) {
            accumulateSpanAdvancing(begin, end, pi, pr1, pr2, previousBand, previousR1, previousR2,
                                    cosine, sine, amplitudes);
        } else {
            accumulateSpanKeeping(begin, end, pi, pr1, pr2, previousBand, previousR1, previousR2,
                                  cosine, sine, amplitudes);
        }
    });
    return true;
}

// The null tests come first because the size tests dereference the pointers. The size of the
// amplitude plane is not compared, since accumulateLevel() sets it.
bool accumulationInputsMatch(const ImagePlane& band, const ImagePlane& r1, const ImagePlane& r2,
                             const ImagePlane& previousBand, const ImagePlane& previousR1,
                             const ImagePlane& previousR2, const ImagePlane* accumulatedCosine,
                             const ImagePlane* accumulatedSine, const ImagePlane* amplitude)
{
    return accumulatedCosine && accumulatedSine && amplitude && sameSize(band, r1)
           && sameSize(band, r2) && sameSize(band, previousBand) && sameSize(band, previousR1)
           && sameSize(band, previousR2) && sameSize(band, *accumulatedCosine)
           && sameSize(band, *accumulatedSine);
}

// Separate from shiftSpan() because __restrict promises that a written plane is not reached
// through another pointer. With input and output the same, that promise holds only if there is a
// single band pointer.
VEXO_VECTOR_CLONES
void shiftSpanInPlace(int begin, int end, float* __restrict band, const float* __restrict c,
                      const float* __restrict s, const float* __restrict first,
                      const float* __restrict second, float alpha)
{
    for (int k = begin; k < end; ++k)
        band[k] = shiftedValue(band[k], c[k], s[k], first[k], second[k], alpha);
}

VEXO_VECTOR_CLONES
void shiftSpan(int begin, int end, const float* __restrict band, const float* __restrict c,
               const float* __restrict s, const float* __restrict first,
               const float* __restrict second, float alpha, float* __restrict out)
{
    for (int k = begin; k < end; ++k)
        out[k] = shiftedValue(band[k], c[k], s[k], first[k], second[k], alpha);
}

// Runs over flat pixel indices. The r planes and phase planes are read while the output is
// written, so the output may share storage with the band but not with them.
void shiftLevel(const float* bandIn, float* bandOut, const ImagePlane& phaseCosine,
                const ImagePlane& phaseSine, const ImagePlane& r1, const ImagePlane& r2,
                float alpha, int count, WorkerPool& pool)
{
    const float* pc = phaseCosine.data();
    const float* ps = phaseSine.data();
    const float* pr1 = r1.data();
    const float* pr2 = r2.data();
    parallelFor(pool, count, 24, [=](int begin, int end) {
        if (bandIn == bandOut)
            shiftSpanInPlace(begin, end, bandOut, pc, ps, pr1, pr2, alpha);
        else
            shiftSpan(begin, end, bandIn, pc, ps, pr1, pr2, alpha, bandOut);
    });
}

bool shiftInputsMatch(const ImagePlane& band, const ImagePlane& phaseCosine,
                      const ImagePlane& phaseSine, const ImagePlane& r1, const ImagePlane& r2)
{
    return sameSize(band, phaseCosine) && sameSize(band, phaseSine) && sameSize(band, r1)
           && sameSize(band, r2);
}

} // namespace

// Runs the step of the plane loops on a single pixel. Going from (1, 0, 0) to (0, 1, 0) gives q0 =
// 0 and q1 = 1, so the phase is pi / 2, phaseCosine is pi / 2, phaseSine is 0 and the amplitude is
// 1.
void quaternionPhaseDifference(float i, float r1, float r2, float previousI, float previousR1,
                               float previousR2, float& phaseCosine, float& phaseSine,
                               float& amplitude)
{
    phaseStep(i, r1, r2, previousI, previousR1, previousR2, phaseCosine, phaseSine, amplitude);
}

// Leaves the previous planes as they are, so several calls can measure against the same reference.
// On a null output or a size mismatch it returns false before any plane is changed.
bool accumulatePhaseLevel(const ImagePlane& band, const ImagePlane& r1, const ImagePlane& r2,
                          const ImagePlane& previousBand, const ImagePlane& previousR1,
                          const ImagePlane& previousR2, ImagePlane* accumulatedCosine,
                          ImagePlane* accumulatedSine, ImagePlane* amplitude, WorkerPool& pool)
{
    if (!accumulationInputsMatch(band, r1, r2, previousBand, previousR1, previousR2,
                                 accumulatedCosine, accumulatedSine, amplitude)) {
        return false;
    }
    return accumulateLevel<false>(band, r1, r2, previousBand.data(), previousR1.data(),
                                  previousR2.data(), accumulatedCosine, accumulatedSine, amplitude,
                                  pool);
}

// Also moves the reference forward: after the call the previous planes equal the current ones, so
// the next call adds just the change since then. A refused call changes neither the reference nor
// the sums.
bool accumulatePhaseLevelAndAdvance(const ImagePlane& band, const ImagePlane& r1,
                                    const ImagePlane& r2, ImagePlane* previousBand,
                                    ImagePlane* previousR1, ImagePlane* previousR2,
                                    ImagePlane* accumulatedCosine, ImagePlane* accumulatedSine,
                                    ImagePlane* amplitude, WorkerPool& pool)
{
    // Has to be tested before the pointers are dereferenced for the size check.
    if (!previousBand || !previousR1 || !previousR2
        || !accumulationInputsMatch(band, r1, r2, *previousBand, *previousR1, *previousR2,
                                    accumulatedCosine, accumulatedSine, amplitude)) {
        return false;
    }
    return accumulateLevel<true>(band, r1, r2, previousBand->data(), previousR1->data(),
                                 previousR2->data(), accumulatedCosine, accumulatedSine, amplitude,
                                 pool);
}

void denoisePhase(const ImagePlane& phaseCosine, const ImagePlane& phaseSine,
                  const ImagePlane& amplitude, WorkerPool& pool, ImagePlane* outCosine,
                  ImagePlane* outSine, KernelWorkspace* workspace)
{
    if (!outCosine || !outSine)
        return;
    // Unusable input gives empty outputs rather than old contents. If an output is also an input,
    // that input is emptied too.
    if (phaseCosine.isEmpty() || !sameSize(amplitude, phaseCosine)
        || !sameSize(amplitude, phaseSine)) {
        outCosine->resizeForOverwrite(0, 0);
        outSine->resizeForOverwrite(0, 0);
        return;
    }
    // Compares addresses of the plane objects, which is enough because a plane owns its samples
    // and does not share them.
    auto isInput = [&](const ImagePlane* plane) {
        return plane == &phaseCosine || plane == &phaseSine || plane == &amplitude;
    };
    if (!isInput(outCosine) && !isInput(outSine)) {
        denoise(phaseCosine, phaseSine, amplitude, pool, outCosine, outSine, nullptr, nullptr);
        return;
    }
    // Default planes hold no memory, so they cost next to nothing when a workspace is given.
    // Without one, they are allocated and freed again in this call.
    ImagePlane localCosine;
    ImagePlane localSine;
    denoise(phaseCosine, phaseSine, amplitude, pool, outCosine, outSine,
            workspace ? &workspace->slot(0) : &localCosine,
            workspace ? &workspace->slot(1) : &localSine);
}

// Changes the band in place. An empty band that matches the other planes counts as success, while
// a null pointer or a different size returns false and leaves the band untouched.
bool shiftPhase(ImagePlane* band, const ImagePlane& phaseCosine, const ImagePlane& phaseSine,
                const ImagePlane& r1, const ImagePlane& r2, float alpha, WorkerPool& pool)
{
    if (!band || !shiftInputsMatch(*band, phaseCosine, phaseSine, r1, r2))
        return false;
    if (band->isEmpty())
        return true;
    shiftLevel(band->data(), band->data(), phaseCosine, phaseSine, r1, r2, alpha,
               int(band->pixelCount()), pool);
    return true;
}

bool shiftPhase(const ImagePlane& band, const ImagePlane& phaseCosine, const ImagePlane& phaseSine,
                const ImagePlane& r1, const ImagePlane& r2, float alpha, ImagePlane* out,
                WorkerPool& pool)
{
    if (!out || !shiftInputsMatch(band, phaseCosine, phaseSine, r1, r2))
        return false;
    // The output may be the band itself, which is then handled by the in-place form.
    if (out == &band)
        return shiftPhase(out, phaseCosine, phaseSine, r1, r2, alpha, pool);
    // Comes after the size check, so a refused call leaves the output as it was.
    out->resizeForOverwrite(band.width(), band.height());
    if (band.isEmpty())
        return true;
    shiftLevel(band.data(), out->data(), phaseCosine, phaseSine, r1, r2, alpha,
               int(band.pixelCount()), pool);
    return true;
}

} // namespace vexo::zavara_core
