#pragma once

#include "relative_phase_sample.h"
#include "spectrum_site.h"

#include <functional>
#include <vector>

namespace vexo::SpectrumAnalysis {

// The outcome of one sinusoid fit: the complex amplitude Z = re + i im of the oscillation
// (A e^(i phi) for A cos(w j + phi)), the explained share of the detrended energy, and
// whether the fit is usable.
struct SinusoidFit {
    double re = 0.0;
    double im = 0.0;
    double quality = 0.0;
    bool ok = false;
};

// Least-squares fit of c0 + c1 t + a cos(w j) + b sin(w j) to signal[first .. first + n - 1],
// the phase origin at j = 0.
SinusoidFit fitSinusoid(const std::vector<float>& signal, int first, int n, double w);

// The phase of every site against the reference site at frequency frequencyHz, on the X (axis
// 0) or Y (axis 1) signals; one sample per site, the reason telling why a phase is missing.
// Empty for more than 2048 sites or when cancel returns true (asked before every site and
// before each reference fit). A pure function of its inputs; runs on any thread.
std::vector<project_data::RelativePhaseSample> relativePhase(
    const std::vector<project_data::SpectrumSite>& sites, int referenceIndex, int axis,
    double sampleRate, double frequencyHz, const std::function<bool()>& cancel);

} // namespace vexo::SpectrumAnalysis
