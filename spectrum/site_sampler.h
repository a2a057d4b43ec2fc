#pragma once

#include "site_spectrum.h"
#include "spectrum_site.h"

#include "zavara/image_plane.h"
#include "zavara/spatial_pyramid.h"
#include "zavara/worker_pool.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <vector>

namespace vexo::SpectrumAnalysis {

// Turns the frames of one fragment into X/Y phase signals at one sample point per grid
// cell. The first frame picks, in every cell, the pixel with the strongest local structure;
// every later frame adds the Riesz phase step at that pixel against the previous frame.
// Samples that cannot be trusted are stored as NaN gaps, after which the running phase
// restarts from 0. One sampler serves one analysis run, on one thread; the image kernels
// run on the given pool, which must outlive the sampler.
class SiteSampler {
public:
    SiteSampler(const QRectF& roi, int sampleCount, QSize grid, zavara_core::WorkerPool& pool);

    // Takes the next frame of the fragment; false when it cannot be sampled (limits exceeded,
    // region too small after reduction, another size than the first frame, or more frames
    // than the sample count allows).
    bool addFrame(const QImage& frame);

    qint64 siteCount() const { return qint64(m_sites.size()); }
    QSize analysisSize() const { return m_analysisSize; }

    // Fills siteSpectra with one entry (sample point, cell, no spectrum yet) per accepted
    // site and sites with one entry per cell, moving the whole signals into it; returns the
    // longest continuous X and Y runs of the accepted sites, X before Y, in site order.
    // Called once after the last frame.
    std::vector<std::vector<float>> extractSegments(
        std::vector<project_data::SiteSpectrum>& siteSpectra,
        std::vector<project_data::SpectrumSite>& sites);

    // The region of the frame (its aligned pixel rectangle, in *region) fitted into 512 x 512
    // with smooth filtering; the first step of every frame.
    static QImage reduceFrame(const QImage& frame, const QRectF& roi, QRect* region);

    // The longest continuous run of a site must reach this many samples.
    static int acceptanceLength(int sampleCount);

private:
    struct Site {
        QPoint pixel;
        double sampleX = 0.0;
        double sampleY = 0.0;
        QRectF cell;
        float previousI = 0.0f;
        float previousR1 = 0.0f;
        float previousR2 = 0.0f;
        float totalX = 0.0f;
        float totalY = 0.0f;
        bool textured = false;
        int lowContrastSamples = 0;
        int phaseJumpSamples = 0;
        int nonFiniteSamples = 0;
        std::vector<float> xSignal;
        std::vector<float> ySignal;
    };

    bool withinLimits() const;
    void createSites(const QRect& region, const QSize& frameSize);
    void sampleSites();

    QRectF m_roi;
    int m_sampleCount = 0;
    QSize m_grid;
    bool m_initialised = false;
    int m_samplesTaken = 0;
    QSize m_analysisSize;
    zavara_core::WorkerPool& m_pool;
    zavara_core::SpatialPyramid m_pyramid;
    zavara_core::ImagePlane m_luminance;
    zavara_core::PlaneList m_bands;
    zavara_core::ImagePlane m_lowPass;
    zavara_core::ImagePlane m_r1;
    zavara_core::ImagePlane m_r2;
    std::vector<Site> m_sites;
};

// The run figures of one site's signals: a sample is lost when its X or Y value is not
// finite; the longest run of kept samples wins, the first of equally long runs.
struct SignalRuns {
    int validSamples = 0;
    int gapCount = 0;      // runs of lost samples
    int segmentStart = 0;  // 0 when there is no kept sample
    int segmentLength = 0;
};
SignalRuns measureRuns(const std::vector<float>& x, const std::vector<float>& y);

// Removes the least-squares line from every maximal run of finite samples; non-finite
// samples stay as they are.
std::vector<float> detrendSegments(const std::vector<float>& signal);

// One column of the trace plot.
struct TraceColumn {
    double timeSeconds = 0.0;
    double timeEndSeconds = 0.0;
    double xMin = 0.0;
    double xMax = 0.0;
    double yMin = 0.0;
    double yMax = 0.0;
    bool valid = false;  // at least one finite sample pair
    bool hasGap = false; // at least one lost sample
};

// Min/max reduction of the X and Y signals of a site over [startSeconds, endSeconds] into
// about the given number of columns (clamped to 32..2048); sample k stands at the time
// (k + 1) / sampleRate. Empty when the inputs or the window are unusable.
std::vector<TraceColumn> traceWindow(const std::vector<float>& x, const std::vector<float>& y,
                                     double sampleRate, double startSeconds, double endSeconds,
                                     int columns, bool* oneSamplePerColumn);

} // namespace vexo::SpectrumAnalysis
