/*
 * Follows small motion at fixed pixels through a sequence of frames and stores it as running phase
 * sums with gaps. addFrame crops and shrinks a frame, computes its luminance, first pyramid band
 * and Riesz pair, and then hands over to createSites for the first accepted frame or to
 * sampleSites for later ones. Both read the shared planes m_bands, m_r1 and m_r2, which must
 * therefore belong to the current frame. extractSegments ends the run by moving the signals out
 * and cutting the longest usable stretch with measureRuns. detrendSegments and traceWindow are
 * stateless and work on finished signals.
 */
#include "site_sampler.h"

#include "spectrum_analysis_request.h"

#include "zavara/local_phase.h"
#include "zavara/pixel_kernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexo::SpectrumAnalysis {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Pi / 2; a phase step longer than this between two frames counts as a jump, not as motion.
constexpr float kPhaseJumpLimit = 1.5707963f;
// A pixel must exceed this energy to make its cell textured.
constexpr float kEnergyThreshold = 1.0f;
// A sample with exactly this amplitude is still kept.
constexpr float kAmplitudeThreshold = 1.0f;

} // namespace

// The limits are not checked here; addFrame refuses frames when they are exceeded.
SiteSampler::SiteSampler(const QRectF& roi, int sampleCount, QSize grid,
                         zavara_core::WorkerPool& pool)
    : m_roi(roi)
    , m_sampleCount(sampleCount)
    , m_grid(grid)
    , m_pool(pool)
    , m_pyramid(1, pool)
{
}

int SiteSampler::acceptanceLength(int sampleCount)
{
    // A quarter of the samples, rounded up, but no fewer than 64: 300 gives 75, 301 gives 76 and
    // 100 gives 64.
    return std::max(64, (sampleCount + 3) / 4);
}

bool SiteSampler::withinLimits() const
{
    if (m_sampleCount < 64 || m_sampleCount > 65536)
        return false;
    if (m_grid.width() <= 0 || m_grid.height() <= 0 || m_grid.width() > 64
        || m_grid.height() > 32)
        return false;
    // The factors may pass one by one and still be too much together: 64 * 32 * 65536 is 134217728
    // samples for one axis, so the product has its own budget.
    return qint64(m_grid.width()) * m_grid.height() * m_sampleCount
        <= project_data::SpectrumAnalysisRequest::kSignalSampleBudget;
}

// The region is given in fractions of the frame and grows outwards to whole pixels: x = 0.25 and
// width 0.5 on 1001 pixels span 250.25 to 750.75 and become 250 to 751, 501 pixels. A region
// wholly outside the frame yields a null image.
QImage SiteSampler::reduceFrame(const QImage& frame, const QRectF& roi, QRect* region)
{
    const double fw = frame.width();
    const double fh = frame.height();
    *region = QRectF(roi.x() * fw, roi.y() * fh, roi.width() * fw, roi.height() * fh)
                  .toAlignedRect()
                  .intersected(frame.rect());
    if (region->isEmpty())
        return QImage();
    // The whole frame needs no copy of its own: scaling makes a new image anyway.
    QImage reduced = *region == frame.rect() ? frame : frame.copy(*region);
    // Only larger images are scaled, since fitting a small one into 512 x 512 would enlarge it. A
    // 1920 x 1080 region becomes 512 x 288.
    if (reduced.width() > 512 || reduced.height() > 512) {
        // Qt's smooth scaling works on premultiplied pixels; converting first takes its fast
        // path (video frames are opaque, so the pixel values do not change).
        if (reduced.hasAlphaChannel() && reduced.format() != QImage::Format_ARGB32_Premultiplied)
            reduced = reduced.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        reduced = reduced.scaled(512, 512, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return reduced;
}

// A refused frame adds no sample and leaves the sites' previous values alone, so the next accepted
// frame is measured against the last accepted one.
bool SiteSampler::addFrame(const QImage& frame)
{
    if (!withinLimits() || frame.isNull())
        return false;
    // The signals were reserved for the sample count; one more frame has no room.
    if (m_initialised && m_samplesTaken >= m_sampleCount)
        return false;

    QRect region;
    const QImage reduced = reduceFrame(frame, m_roi, &region);
    if (reduced.isNull() || reduced.width() < 16 || reduced.height() < 16)
        return false;
    // A border of 6 pixels is left out on each side, and a cell needs 4 pixels in both directions
    // on average. A reduced width of 76 allows (76 - 12) / 4 = 16 columns.
    if ((reduced.width() - 12) / 4 < m_grid.width() || (reduced.height() - 12) / 4 < m_grid.height())
        return false;
    // The pixels chosen in the first frame stand for the same places only while the reduced size
    // stays the same.
    if (m_initialised && reduced.size() != m_analysisSize)
        return false;
    m_analysisSize = reduced.size();

    zavara_core::computeLuminance(reduced, &m_luminance, m_pool);
    m_pyramid.decompose(m_luminance, &m_bands, &m_lowPass);
    if (m_bands.empty())
        return false;
    m_pyramid.rieszTransform(m_bands.front(), &m_r1, &m_r2);

    // The first frame only supplies the values to compare with, so m_samplesTaken stays 0 and a
    // fragment of 301 accepted frames gives 300 samples.
    if (!m_initialised) {
        createSites(region, frame.size());
        m_initialised = true;
        return true;
    }
    sampleSites();
    ++m_samplesTaken;
    return true;
}

// Picks the pixel with the largest b * b + r1 * r1 + r2 * r2 in each cell and records its position
// and cell as fractions of the full frame, independent of the reduction.
void SiteSampler::createSites(const QRect& region, const QSize& frameSize)
{
    const zavara_core::ImagePlane& band = m_bands.front();
    const int W = m_analysisSize.width();
    const int H = m_analysisSize.height();
    const int columns = m_grid.width();
    const int rows = m_grid.height();
    // Maps analysis pixels to frame fractions. A region of 960 pixels at x = 480 in a 1920 pixel
    // frame, reduced to 512, has scaleX = 1 / 1024 and offsetX = 0.25, so analysis x = 256 lands
    // at 0.5.
    const double scaleX = double(region.width()) / (double(W) * frameSize.width());
    const double scaleY = double(region.height()) / (double(H) * frameSize.height());
    const double offsetX = double(region.x()) / frameSize.width();
    const double offsetY = double(region.y()) / frameSize.height();

    m_sites.clear();
    m_sites.reserve(std::size_t(columns) * rows);
    for (int i = 0; i < rows; ++i) {
        // Both bounds use the same formula, so neighbouring cells meet without gap or overlap even
        // when the division leaves a remainder: H = 112 with 3 rows gives the bounds 6, 39, 72 and
        // 106.
        const int y0 = 6 + (H - 12) * i / rows;
        const int y1 = 6 + (H - 12) * (i + 1) / rows;
        for (int j = 0; j < columns; ++j) {
            const int x0 = 6 + (W - 12) * j / columns;
            const int x1 = 6 + (W - 12) * (j + 1) / columns;
            Site site;
            // Starting at the threshold makes the search double as the texture test. The strict
            // comparison keeps the first of equal pixels in row order.
            float best = kEnergyThreshold;
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    const float b = band.valueAt(x, y);
                    const float r1 = m_r1.valueAt(x, y);
                    const float r2 = m_r2.valueAt(x, y);
                    const float energy = b * b + r1 * r1 + r2 * r2;
                    if (energy > best) {
                        best = energy;
                        site.pixel = QPoint(x, y);
                        site.textured = true;
                    }
                }
            }
            // An untextured cell still needs a position, so it takes a pixel near its middle.
            // sampleSites skips it and its signals stay empty.
            if (!site.textured) {
                site.pixel = QPoint((W - 12) * (2 * j + 1) / (2 * columns) + 6,
                                    (H - 12) * (2 * i + 1) / (2 * rows) + 6);
            }
            // Half a pixel is added to point at the pixel's centre rather than its corner.
            site.sampleX = (site.pixel.x() + 0.5) * scaleX + offsetX;
            site.sampleY = (site.pixel.y() + 0.5) * scaleY + offsetY;
            site.cell = QRectF(x0 * scaleX + offsetX, y0 * scaleY + offsetY,
                               (x1 - x0) * scaleX, (y1 - y0) * scaleY);
            // The starting values for the first phase step in sampleSites.
            site.previousI = band.valueAt(site.pixel.x(), site.pixel.y());
            site.previousR1 = m_r1.valueAt(site.pixel.x(), site.pixel.y());
            site.previousR2 = m_r2.valueAt(site.pixel.x(), site.pixel.y());
            site.xSignal.reserve(std::size_t(m_sampleCount));
            site.ySignal.reserve(std::size_t(m_sampleCount));
            m_sites.push_back(std::move(site));
        }
    }
}

// Appends exactly one value to both signals of each textured site, lost or not, so a sample index
// means the same pair of frames at all textured sites.
void SiteSampler::sampleSites()
{
    const zavara_core::ImagePlane& band = m_bands.front();
    for (Site& site : m_sites) {
        if (!site.textured)
            continue;
        const float i = band.valueAt(site.pixel.x(), site.pixel.y());
        const float r1 = m_r1.valueAt(site.pixel.x(), site.pixel.y());
        const float r2 = m_r2.valueAt(site.pixel.x(), site.pixel.y());
        float stepX = 0.0f;
        float stepY = 0.0f;
        float amplitude = 0.0f;
        zavara_core::quaternionPhaseDifference(i, r1, r2, site.previousI, site.previousR1,
                                               site.previousR2, stepX, stepY, amplitude);
        bool kept = false;
        // Non-finite values are tested first because comparisons with NaN are false and would let
        // a NaN amplitude fall through to the phase jumps. A weak sample with a large step counts
        // as low contrast.
        if (!std::isfinite(amplitude) || !std::isfinite(stepX) || !std::isfinite(stepY)) {
            ++site.nonFiniteSamples;
        } else if (amplitude >= kAmplitudeThreshold && std::hypot(stepX, stepY) <= kPhaseJumpLimit) {
            // The signal is the running sum of the steps: 0.1, 0.2, a lost sample and 0.3 are
            // stored as 0.1, 0.3, NaN and 0.3.
            site.totalX += stepX;
            site.totalY += stepY;
            site.xSignal.push_back(site.totalX);
            site.ySignal.push_back(site.totalY);
            kept = true;
        } else if (amplitude < kAmplitudeThreshold) {
            ++site.lowContrastSamples;
        } else {
            ++site.phaseJumpSamples;
        }
        // Both axes get the gap together, and the sum restarts because the motion during the lost
        // step is unknown.
        if (!kept) {
            site.xSignal.push_back(kNaN);
            site.ySignal.push_back(kNaN);
            site.totalX = 0.0f;
            site.totalY = 0.0f;
        }
        // Updated after lost samples too, so the next step again spans one accepted frame instead
        // of reaching back across the gap.
        site.previousI = i;
        site.previousR1 = r1;
        site.previousR2 = r2;
    }
}

// Entry i of siteSpectra belongs to the returned segments 2 i and 2 i + 1, the pairing
// computeSpectrum expects. Sites that are not accepted appear in sites only, so the indices of the
// two lists can differ.
std::vector<std::vector<float>> SiteSampler::extractSegments(
    std::vector<project_data::SiteSpectrum>& siteSpectra,
    std::vector<project_data::SpectrumSite>& sites)
{
    siteSpectra.clear();
    sites.clear();
    sites.reserve(m_sites.size());
    std::vector<std::vector<float>> segments;
    const int required = acceptanceLength(m_sampleCount);
    for (Site& state : m_sites) {
        project_data::SpectrumSite site;
        site.sampleX = state.sampleX;
        site.sampleY = state.sampleY;
        site.cell = state.cell;
        site.textured = state.textured;
        site.lowContrastSamples = state.lowContrastSamples;
        site.phaseJumpSamples = state.phaseJumpSamples;
        site.nonFiniteSamples = state.nonFiniteSamples;

        const SignalRuns runs = measureRuns(state.xSignal, state.ySignal);
        site.validSamples = runs.validSamples;
        site.gapCount = runs.gapCount;
        site.segmentStart = runs.segmentStart;
        site.segmentLength = runs.segmentLength;
        site.accepted = state.textured && site.segmentLength >= required;
        if (site.accepted) {
            project_data::SiteSpectrum spectrum;
            spectrum.sampleX = site.sampleX;
            spectrum.sampleY = site.sampleY;
            spectrum.cell = site.cell;
            siteSpectra.push_back(std::move(spectrum));
            const auto from = std::size_t(site.segmentStart);
            const auto to = from + std::size_t(site.segmentLength);
            segments.emplace_back(state.xSignal.begin() + from, state.xSignal.begin() + to);
            segments.emplace_back(state.ySignal.begin() + from, state.ySignal.begin() + to);
        }
        // The move has to follow the copying of the segments above. It leaves the sampler without
        // signals, so a second call would accept no site.
        site.xSignal = std::move(state.xSignal);
        site.ySignal = std::move(state.ySignal);
        state.xSignal = {};
        state.ySignal = {};
        sites.push_back(std::move(site));
    }
    return segments;
}

// Three kept samples, two lost and five kept give validSamples 8, gapCount 1, segmentStart 5 and
// segmentLength 5. Lost samples at the very beginning or end also count as a gap.
SignalRuns measureRuns(const std::vector<float>& x, const std::vector<float>& y)
{
    SignalRuns runs;
    const int n = int(std::min(x.size(), y.size()));
    int run = 0;
    bool inGap = false;
    for (int k = 0; k < n; ++k) {
        if (std::isfinite(x[k]) && std::isfinite(y[k])) {
            ++runs.validSamples;
            ++run;
            inGap = false;
            // The strict comparison lets a later run win only when it is longer; the start stays
            // constant while the same run grows.
            if (run > runs.segmentLength) {
                runs.segmentLength = run;
                runs.segmentStart = k - run + 1;
            }
        } else {
            if (!inGap)
                ++runs.gapCount;
            inGap = true;
            run = 0;
        }
    }
    return runs;
}

// Every run gets a line of its own because the running phase restarts after a gap, and one line
// through the whole signal would be tilted by those restarts.
std::vector<float> detrendSegments(const std::vector<float>& signal)
{
    std::vector<float> result = signal;
    const std::size_t size = signal.size();
    std::size_t k = 0;
    while (k < size) {
        if (!std::isfinite(signal[k])) {
            ++k;
            continue;
        }
        std::size_t end = k;
        while (end < size && std::isfinite(signal[end]))
            ++end;
        const std::size_t n = end - k;
        double sum = 0.0;
        for (std::size_t j = 0; j < n; ++j)
            sum += signal[k + j];
        const double mean = sum / double(n);
        // With time centred on the run, mean and slope separate. The run 1, 2, 4 has mean 7/3 and
        // slope 3 / 2 = 1.5, which leaves about 0.17, -0.33 and 0.17.
        const double centre = (double(n) - 1.0) / 2.0;
        double numerator = 0.0;
        double denominator = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            const double t = double(j) - centre;
            numerator += signal[k + j] * t;
            denominator += t * t;
        }
        // A run of one sample has no slope and becomes 0.
        const double slope = denominator != 0.0 ? numerator / denominator : 0.0;
        for (std::size_t j = 0; j < n; ++j)
            result[k + j] = float(signal[k + j] - mean - (double(j) - centre) * slope);
        k = end;
    }
    return result;
}

std::vector<TraceColumn> traceWindow(const std::vector<float>& x, const std::vector<float>& y,
                                     double sampleRate, double startSeconds, double endSeconds,
                                     int columns, bool* oneSamplePerColumn)
{
    if (oneSamplePerColumn)
        *oneSamplePerColumn = false;
    std::vector<TraceColumn> result;
    if (x.empty() || y.empty() || x.size() != y.size() || x.size() > 65536
        || !std::isfinite(sampleRate) || sampleRate <= 0.0 || !std::isfinite(startSeconds)
        || !std::isfinite(endSeconds) || startSeconds >= endSeconds)
        return result;
    const qint64 n = qint64(x.size());
    // The last sample stands at n / sampleRate and its column reaches one sample period further.
    const double span = double(n + 1) / sampleRate;
    const double start = std::clamp(startSeconds, 0.0, span);
    const double end = std::clamp(endSeconds, 0.0, span);
    if (start >= end)
        return result;
    // Clamped in double before converting: the products are bounded by the span above.
    const qint64 first = std::clamp(qint64(std::ceil(start * sampleRate - 1.0 - 1e-9)), qint64(0), n);
    // One past the last sample in the window; samples on either edge belong to it, and the 1e-9
    // keeps rounding from dropping them. At 100 samples per second, 0.1 to 0.2 seconds gives first
    // = 9 and last = 20, 11 samples.
    const qint64 last = std::clamp(qint64(std::floor(end * sampleRate - 1.0 + 1e-9)) + 1, qint64(0), n);
    if (first >= last)
        return result;
    const qint64 count = std::clamp(columns, 32, 2048);
    // Rounded up so that the column count stays within the limit: 1000 samples for 300 columns
    // give step 4 and 250 columns.
    const qint64 step = std::max<qint64>(1, (last - first + count - 1) / count);
    if (oneSamplePerColumn)
        *oneSamplePerColumn = step == 1;
    result.reserve(std::size_t((last - first + step - 1) / step));
    for (qint64 k = first; k < last; k += step) {
        const qint64 stop = std::min(k + step, last);
        TraceColumn column;
        column.timeSeconds = double(k + 1) / sampleRate;
        // The end is the time of the next column's first sample, so columns join without a space.
        // With step 4 at 100 samples per second the first one runs from 0.01 to 0.05.
        column.timeEndSeconds = double(stop + 1) / sampleRate;
        for (qint64 j = k; j < stop; ++j) {
            const float xv = x[std::size_t(j)];
            const float yv = y[std::size_t(j)];
            // One bad axis loses the pair, the same rule as in measureRuns. A column can be valid
            // and have a gap at once.
            if (!std::isfinite(xv) || !std::isfinite(yv)) {
                column.hasGap = true;
                continue;
            }
            // The first pair sets the extremes; comparing with the initial zeros would pull 0 into
            // the range.
            if (!column.valid) {
                column.xMin = column.xMax = xv;
                column.yMin = column.yMax = yv;
                column.valid = true;
            } else {
                column.xMin = std::min(column.xMin, double(xv));
                column.xMax = std::max(column.xMax, double(xv));
                column.yMin = std::min(column.yMin, double(yv));
                column.yMax = std::max(column.yMax, double(yv));
            }
        }
        result.push_back(column);
    }
    return result;
}

} // namespace vexo::SpectrumAnalysis
