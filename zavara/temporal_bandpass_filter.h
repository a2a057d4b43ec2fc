#pragma once

#include "image_plane.h"
#include "worker_pool.h"

#include <QCoreApplication>
#include <QString>

namespace vexo::zavara_core {

// Coefficients of y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
struct BandpassCoefficients {
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

// A second-order IIR band-pass run independently for every pixel of every pyramid level
// over the sequence of frames (bilinear transform of B s / (s^2 + B s + P) with prewarped
// edges: unit gain at fs / pi * atan(sqrt(wl * wh)), 1 / sqrt(2) at the band edges). The
// delay state lives in two float planes per level, created by the first filtered frame.
// Called from one thread; the pixel loop runs on the given pool.
class TemporalBandpassFilter {
    Q_DECLARE_TR_FUNCTIONS(TemporalBandpassFilter)

public:
    TemporalBandpassFilter() = default;

    // fs in frames per second, the band edges in Hz; requires 0 < lower < upper < fs / 2.
    // Success clears the signal history; failure leaves the filter not configured.
    bool configure(double fs, double lowerHz, double upperHz, QString* errorMessage);

    // Filters one frame: output receives one plane per input level. output may be &input
    // (filtered in place); its planes' allocations are reused. On failure nothing changes.
    bool apply(const PlaneList& input, PlaneList* output, WorkerPool& pool, QString* errorMessage);

    // Forgets the signal history; the coefficients stay.
    void reset();

    bool isConfigured() const { return m_configured; }
    bool isStateInitialized() const { return m_stateInitialized; }
    const BandpassCoefficients& coefficients() const { return m_coefficients; }

private:
    BandpassCoefficients m_coefficients;
    bool m_configured = false;
    bool m_stateInitialized = false;
    PlaneList m_firstState;
    PlaneList m_secondState;
};

} // namespace vexo::zavara_core
