#pragma once

#include "site_band_power.h"
#include "site_spectrum.h"
#include "spectrum_result.h"

#include <vector>

namespace vexo::SpectrumAnalysis {

// Share of the summed spectrum (bins 1 and up) that lies in [lowerHz, upperHz]; NaN for an
// unusable band or bin width, a non-finite or negative bin, or a spectrum without power.
double relativeBandPower(const project_data::SpectrumResult& result, double lowerHz,
                         double upperHz);

// Band power of every site spectrum with at least 2 bins, relative to the strongest valid
// site; empty for an unusable band or bin width.
std::vector<project_data::SiteBandPower> bandPowerBySite(
    const std::vector<project_data::SiteSpectrum>& siteSpectra, double binWidthHz,
    double lowerHz, double upperHz);

} // namespace vexo::SpectrumAnalysis
