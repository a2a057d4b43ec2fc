/*
 * Measures the power in a frequency band, as a share of one spectrum or per site relative to the
 * strongest site. Both functions turn the band edges into an inclusive bin range with ceil and
 * floor, so only bins whose frequency lies within the band count, and both leave out bin 0.
 */
#include "band_power.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexo::SpectrumAnalysis {

namespace {

bool bandUsable(double binWidthHz, double lowerHz, double upperHz)
{
    return std::isfinite(binWidthHz) && binWidthHz > 0.0 && std::isfinite(lowerHz)
        && std::isfinite(upperHz) && lowerHz > 0.0 && lowerHz < upperHz;
}

// Bin index of a frequency, clamped in double to [low, high] before the conversion: a huge
// finite frequency over a tiny bin width does not fit an integer.
qint64 clampedBin(double bin, qint64 low, qint64 high)
{
    return qint64(std::clamp(bin, double(low), double(high)));
}

} // namespace

double relativeBandPower(const project_data::SpectrumResult& result, double lowerHz,
                         double upperHz)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    if (!bandUsable(result.binWidthHz, lowerHz, upperHz))
        return kNaN;
    const qint64 bins = qint64(result.spectrum.size());
    // Outside [1, bins] the band sum does not change, so the clamp keeps the result.
    const qint64 first = clampedBin(std::ceil(lowerHz / result.binWidthHz), 1, bins + 1);
    // With bins 0.5 Hz apart, a band of 1.2 to 3.1 Hz gives bins 3 to 6. A band of 1.1 to 1.4 Hz
    // gives first 3 and last 2, so nothing is added and the share is 0.
    const qint64 last = clampedBin(std::floor(upperHz / result.binWidthHz), 0, bins);
    double total = 0.0;
    double band = 0.0;
    for (qint64 k = 1; k < bins; ++k) {
        const double value = result.spectrum[std::size_t(k)];
        // A bad bin outside the band also voids the result, because it belongs to the total.
        if (!std::isfinite(value) || value < 0.0)
            return kNaN;
        total += value;
        if (k >= first && k <= last)
            band += value;
    }
    if (std::isfinite(total) && total > 0.0)
        return band / total;
    return kNaN;
}

std::vector<project_data::SiteBandPower> bandPowerBySite(
    const std::vector<project_data::SiteSpectrum>& siteSpectra, double binWidthHz,
    double lowerHz, double upperHz)
{
    std::vector<project_data::SiteBandPower> rows;
    if (!bandUsable(binWidthHz, lowerHz, upperHz))
        return rows;
    rows.reserve(siteSpectra.size());
    double strongest = 0.0;
    for (const project_data::SiteSpectrum& site : siteSpectra) {
        const qint64 bins = qint64(site.spectrum.size());
        // Skipped sites get no row, so row indexes need not match site indexes. Two bins also keep
        // the clamp bounds below in order.
        if (bins < 2)
            continue;
        project_data::SiteBandPower row;
        row.sampleX = site.sampleX;
        row.sampleY = site.sampleY;
        row.cell = site.cell;
        const qint64 first = clampedBin(std::ceil(lowerHz / binWidthHz), 1, bins);
        const qint64 last = clampedBin(std::floor(upperHz / binWidthHz), 0, bins - 1);
        // A band that falls between two bins leaves the row without a peak or power, but it is
        // still appended.
        if (first <= last) {
            double sum = 0.0;
            qint64 peak = first;
            for (qint64 k = first; k <= last; ++k) {
                const double value = site.spectrum[std::size_t(k)];
                sum += value;
                // The strict comparison keeps the lowest frequency among equal peaks.
                if (value > site.spectrum[std::size_t(peak)])
                    peak = k;
            }
            row.peakFrequencyHz = double(peak) * binWidthHz;
            // The band must average at least four times the noise floor per bin: 4 bins with a
            // floor of 0.01 need a sum of 0.16. A row that fails keeps its peak frequency.
            if (std::isfinite(sum) && sum > 1e-12
                && sum >= double(last - first + 1) * site.noiseFloor * 4.0) {
                row.valid = true;
                row.power = sum;
                strongest = std::max(strongest, sum);
            }
        }
        rows.push_back(row);
    }
    // The strongest sum is known only after all sites, hence the second pass; that site ends at 1.
    if (strongest > 0.0) {
        for (project_data::SiteBandPower& row : rows) {
            if (row.valid)
                row.power /= strongest;
        }
    }
    return rows;
}

} // namespace vexo::SpectrumAnalysis
