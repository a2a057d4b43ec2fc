/*
 * Runs a second-order band-pass over time on each pixel of a list of planes. configure turns the
 * band edges into coefficients and drops the old history; the next successful apply allocates two
 * zeroed state planes per level, and later calls advance them by one frame each. Frames must
 * therefore arrive in order and with unchanged level sizes until reset or configure clears the
 * state. The pixel loops can be split among threads because a pixel reads and writes only its own
 * state entries.
 */
#include "temporal_bandpass_filter.h"

#include "media/error_output.h"
#include "plane_rows.h"

#include <cmath>

namespace vexo::zavara_core {

namespace {

using media::fail;

constexpr double kPi = 3.141592653589793;

// Single-precision copy of the coefficients, so that the pixel loops stay in float arithmetic.
struct FloatCoefficients {
    float b0;
    float b1;
    float b2;
    float a1;
    float a2;
};

// Transposed direct form II: y = b0 x + s1; s1 = b1 x + s2 - a1 y; s2 = b2 x - a2 y.
VEXO_KERNEL_INLINE float filterStep(float x, float& s1, float& s2, const FloatCoefficients& c)
{
    // The order matters: y needs the old s1, and the new s1 needs the old s2, so s2 is overwritten
    // last.
    const float y = c.b0 * x + s1;
    s1 = c.b1 * x + s2 - c.a1 * y;
    s2 = c.b2 * x - c.a2 * y;
    return y;
}

// Filtering in place has its own loop because __restrict promises that the pointers do not
// overlap; passing one plane as both in and out of filterSpan would break that promise.
VEXO_VECTOR_CLONES
void filterSpanInPlace(int begin, int end, float* __restrict values, float* __restrict s1,
                       float* __restrict s2, const FloatCoefficients& c)
{
    for (int i = begin; i < end; ++i)
        values[i] = filterStep(values[i], s1[i], s2[i], c);
}

VEXO_VECTOR_CLONES
void filterSpan(int begin, int end, const float* __restrict in, float* __restrict out,
                float* __restrict s1, float* __restrict s2, const FloatCoefficients& c)
{
    for (int i = begin; i < end; ++i)
        out[i] = filterStep(in[i], s1[i], s2[i], c);
}

// Treats the plane as one flat run of values, so the output and both state planes must have the
// input's pixel count.
void filterLevel(const ImagePlane& input, ImagePlane* output, ImagePlane* first, ImagePlane* second,
                 const FloatCoefficients& c, WorkerPool& pool)
{
    const float* in = input.data();
    float* out = output->data();
    float* s1 = first->data();
    float* s2 = second->data();
    parallelFor(pool, int(input.pixelCount()), 12, [=](int begin, int end) {
        if (in == out)
            filterSpanInPlace(begin, end, out, s1, s2, c);
        else
            filterSpan(begin, end, in, out, s1, s2, c);
    });
}

} // namespace

bool TemporalBandpassFilter::configure(double fs, double lowerHz, double upperHz,
                                       QString* errorMessage)
{
    m_configured = false;
    // The upper edge must stay strictly below fs / 2, where the tangent below has its pole: at 30
    // frames per second, 15 Hz is refused.
    if (!std::isfinite(fs) || !std::isfinite(lowerHz) || !std::isfinite(upperHz) || fs <= 0.0
        || lowerHz <= 0.0 || lowerHz >= upperHz || upperHz >= fs * 0.5) {
        return fail(errorMessage, tr("The temporal band-pass filter parameters are invalid."));
    }
    // Example: fs = 8 with edges 1 and 3 Hz gives wl = 0.414, wh = 2.414, bandwidth 2, product 1
    // and norm 4, hence b0 = 0.5, b2 = -0.5, a1 = a2 = 0.
    const double wl = std::tan(kPi * lowerHz / fs);
    const double wh = std::tan(kPi * upperHz / fs);
    const double bandwidth = wh - wl;
    const double product = wh * wl;
    const double norm = 1.0 + bandwidth + product;
    BandpassCoefficients c;
    c.b0 = bandwidth / norm;
    c.b1 = 0.0;
    // b0 + b1 + b2 is 0, so a constant input fades to zero output.
    c.b2 = -c.b0;
    c.a1 = 2.0 * (product - 1.0) / norm;
    c.a2 = (1.0 - bandwidth + product) / norm;
    if (!std::isfinite(c.b0) || !std::isfinite(c.b1) || !std::isfinite(c.b2) || !std::isfinite(c.a1)
        || !std::isfinite(c.a2)) {
        return fail(errorMessage, tr("Could not calculate the band-pass filter coefficients."));
    }
    m_coefficients = c;
    m_configured = true;
    m_stateInitialized = false;
    m_firstState.clear();
    m_secondState.clear();
    return true;
}

bool TemporalBandpassFilter::apply(const PlaneList& input, PlaneList* output, WorkerPool& pool,
                                   QString* errorMessage)
{
    if (!m_configured) {
        return fail(errorMessage, tr("The temporal filter has not been configured."));
    }
    if (!output || input.empty()) {
        return fail(errorMessage, tr("Phase components and an output container are required."));
    }
    // All checks come before the first write, so a refused frame leaves history and output as they
    // were.
    for (const ImagePlane& level : input) {
        if (level.isEmpty()) {
            return fail(errorMessage, tr("The phase pyramid contains an empty level."));
        }
    }
    if (m_stateInitialized) {
        bool matches = input.size() == m_firstState.size() && input.size() == m_secondState.size();
        for (std::size_t i = 0; matches && i < input.size(); ++i) {
            const ImagePlane& level = input[i];
            matches = level.width() == m_firstState[i].width()
                      && level.height() == m_firstState[i].height()
                      && level.width() == m_secondState[i].width()
                      && level.height() == m_secondState[i].height();
        }
        if (!matches) {
            return fail(errorMessage, tr("The phase pyramid size changed during processing."));
        }
    }

    if (!m_stateInitialized) {
        // Built in locals and moved in when both are complete, so a failed allocation does not
        // leave half a state behind.
        PlaneList first;
        PlaneList second;
        first.reserve(input.size());
        second.reserve(input.size());
        for (const ImagePlane& level : input) {
            first.emplace_back(level.width(), level.height(), 0.0f);
            second.emplace_back(level.width(), level.height(), 0.0f);
        }
        m_firstState = std::move(first);
        m_secondState = std::move(second);
        m_stateInitialized = true;
    }

    const FloatCoefficients c{float(m_coefficients.b0), float(m_coefficients.b1),
                              float(m_coefficients.b2), float(m_coefficients.a1),
                              float(m_coefficients.a2)};
    // Sized before filtering; when output is &input this changes nothing.
    output->resize(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        ImagePlane& target = (*output)[i];
        target.resizeForOverwrite(input[i].width(), input[i].height());
        filterLevel(input[i], &target, &m_firstState[i], &m_secondState[i], c, pool);
    }
    return true;
}

void TemporalBandpassFilter::reset()
{
    m_stateInitialized = false;
    m_firstState.clear();
    m_secondState.clear();
}

} // namespace vexo::zavara_core
