#pragma once

#include "frequency_candidate.h"
#include "site_spectrum.h"
#include "spectrum_analysis_request.h"
#include "spectrum_site.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QtGlobal>

#include <vector>

namespace vexo::project_data {

// Everything one spectral analysis produced. A plain value: copies are independent apart
// from the implicitly shared Qt members.
//
// In a successful result siteSpectra has validSites rows, sites has selectedSites rows,
// every spectrum has fftSize / 2 bins and candidates are sorted by relativePower, largest
// first.
struct SpectrumResult {
    SpectrumAnalysisRequest request;
    bool succeeded = false;
    bool cancelled = false;
    bool unresolvedPeaks = false;
    QString errorMessage;
    std::vector<double> spectrum; // summed over sites, normalised to its largest bin
    std::vector<FrequencyCandidate> candidates;
    std::vector<SiteSpectrum> siteSpectra;
    std::vector<SpectrumSite> sites; // rows top to bottom, columns left to right
    QImage firstFrame;               // fits 1920 x 1920
    double binWidthHz = 0.0;
    double windowResolutionHz = 0.0;
    double peakPowerPerSite = 0.0;
    int sampleCount = 0;
    int fftSize = 0;
    int selectedSites = 0;
    int validSites = 0;
    QSize analysisSize;
    qint64 elapsedMs = 0;
};

} // namespace vexo::project_data
