#pragma once

#include "spectrum_result.h"
#include "spectrum_site.h"

#include "media/processing_callbacks.h"
#include "zavara/worker_pool.h"

#include <functional>
#include <vector>

namespace vexo::SpectrumAnalysis {

using SpectrumProgress = std::function<void(double progress)>;

// Periodograms of the continuous segments, the summed spectrum and its ranked candidates.
// segments holds two signals per site, X then Y, aligned with result->siteSpectra (which
// already holds each site's sample point and cell). On success fills the spectrum, the site
// spectra, the candidates, unresolvedPeaks, the bin width, window resolution, peak power per
// site, sample count and transform size. A refused input or a cancellation returns false and
// leaves the result as it was. Without a pool the work runs on the calling thread; progress
// runs from 0 to 1. Runs on the caller's thread; only the per-site work goes to the pool.
bool computeSpectrum(const std::vector<std::vector<float>>& segments, double sampleRate,
                     project_data::SpectrumResult* result,
                     const project_data::CancellationCallback& cancel,
                     zavara_core::WorkerPool* pool, const SpectrumProgress& progress);

// fftSize / 2 power bins of the detrended, Hann-windowed samples offset .. offset + count - 1,
// zero-padded to fftSize (a power of two, at least count); empty when cancelled.
std::vector<double> periodogram(const std::vector<float>& signal, int offset, int count,
                                int fftSize, const project_data::CancellationCallback& cancel);

// Median of the bins within 12 of bin, leaving out the bin and two on either side; at least
// 1e-30.
double localNoiseFloor(const std::vector<double>& spectrum, int bin);

// The spectrum of one site's accepted segment, into a result that is first reset.
bool computeLocalSpectrum(const project_data::SpectrumSite& site, double sampleRate,
                          project_data::SpectrumResult* result);

} // namespace vexo::SpectrumAnalysis
