/*
 * Turns an analysis snapshot and a source frame into an ordered list of report blocks: headings,
 * paragraphs, figures, one table and notes. The sections are appended in reading order, so the
 * order of the calls in build() is the order of the pages. Map sections pass through a helper that
 * adds a close-up when the analysis region is only part of the frame. As the last step each figure
 * is split off onto a page of its own, so the sections only say whether the picture goes before or
 * after the text. Missing data shortens the report, either by leaving a section out or by putting
 * a sentence in place of the figure.
 */
#include "report_builder.h"

#include "map_figure.h"
#include "number_format.h"
#include "spectrum_chart.h"

#include "spectrum/band_power.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vexo::reporting::AnalysisReport {

namespace {

QString num(double value, int decimals)
{
    return formatNumber(value, decimals);
}

// Returning text lets several values go into one arg() call, which replaces all markers in a
// single pass.
QString count(qint64 value)
{
    return QString::number(value);
}

// The source picture with the analysis region outlined: a black line under a cyan one, so
// the outline shows on light and dark pictures alike.
QImage outlinedFrame(const QImage& frame, const QRectF& roi)
{
    // Works on a converted image, so the caller's frame keeps its pixels. A null frame comes back
    // null, as there is nothing to paint on.
    QImage image = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    const double w = image.width();
    const double h = image.height();
    // The region is stored as fractions of the frame: x = 0.25 on a 1920 pixel wide picture starts
    // at 480.
    const QRectF rect(roi.x() * w, roi.y() * h, roi.width() * w, roi.height() * h);
    // Line width follows the shorter side, so the outline stays visible once the picture is scaled
    // to the page: 1080 / 220 gives about 4.9 pixels, and small pictures get at least 2.
    const double line = std::max(std::min(w, h) / 220.0, 2.0);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The wider black line goes first; the cyan one then covers its middle and leaves a one pixel
    // black rim on each side.
    painter.setPen(QPen(QColor(0, 0, 0), line + 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRect(rect);
    painter.setPen(QPen(QColor(0, 225, 255), line, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRect(rect);
    // Painting must be finished before the image is handed back.
    painter.end();
    return image;
}

class ReportBuilder {
public:
    // Keeps references to the snapshot and the frame, so both must outlive the builder.
    ReportBuilder(const AnalysisExportSnapshot& snapshot, const QImage& sourceFrame)
        : m_snapshot(snapshot), m_result(snapshot.result), m_request(snapshot.result.request),
          m_video(snapshot.result.request.videoInfo), m_sourceFrame(sourceFrame),
          m_fps(snapshot.result.request.videoInfo.captureFrameRate),
          m_bins(static_cast<qint64>(snapshot.result.spectrum.size()))
    {
        const QRectF& roi = m_request.roi;
        // The region counts as the whole frame when it equals 0, 0, 1, 1 within 1e-8, which
        // absorbs rounding. The flag decides on the outline, the source close-up and the extra
        // close-up page of each map.
        m_roiOutlined = !(std::abs(roi.x()) <= 1e-8 && std::abs(roi.y()) <= 1e-8
                          && std::abs(roi.width() - 1.0) <= 1e-8 && std::abs(roi.height() - 1.0) <= 1e-8);
        // Keeps the name without its directories, so the report does not show where the video was
        // stored.
        m_fileName = QFileInfo(m_video.filePath).fileName();
    }

    // Meant for one call per builder, since the collected blocks are moved out at the end.
    ReportDocument build()
    {
        ReportDocument document;
        document.title = QCoreApplication::translate("AnalysisReport", "Vidizi spectrum analysis report");
        document.version = m_snapshot.version;
        document.created = m_snapshot.createdAt.toString(Qt::ISODate);
        document.logo = m_snapshot.logo;
        // Follows the video's shape so that its figures fill the page: 1920 x 1080 gives
        // landscape, while a square or upright video gives portrait.
        document.landscape = m_video.frameSize.width() > m_video.frameSize.height();
        // Must be set before appendSettings, which prints it.
        m_created = document.created;

        appendTitle(document.title);
        appendSourceCloseUp();
        appendSettings();
        appendSpectrum();
        for (const project_data::FrequencyCandidate& candidate : m_result.candidates)
            appendCandidate(candidate);
        appendSelectedBand();
        appendPhase();
        appendLimitations();

        // Runs after all sections are complete, because it takes the images out of their blocks.
        document.blocks = splitFigurePages(std::move(m_blocks));
        return document;
    }

private:
    void appendTitle(const QString& title)
    {
        ReportBlock block;
        block.heading = title;
        block.imageFirst = true;
        block.image = m_sourceFrame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // A missing source frame leaves the image null, and the section then becomes a text page.
        if (m_roiOutlined && !block.image.isNull())
            block.image = outlinedFrame(m_sourceFrame, m_request.roi);
        block.paragraphs << QCoreApplication::translate("AnalysisReport", "Source video: %1").arg(m_fileName)
                         << QCoreApplication::translate("AnalysisReport", "Source frame 1. This is the beginning of the video, independently of the analyzed "
                               "fragment.")
                         << (m_roiOutlined ? QCoreApplication::translate("AnalysisReport", "The outline marks the analysis region used for this calculation.")
                                           : QCoreApplication::translate("AnalysisReport", "The entire frame was analyzed; no separate analysis region is "
                                                "outlined."));
        m_blocks.push_back(std::move(block));
    }

    // Adds nothing when the whole frame was analyzed or there is no source frame, as the close-up
    // would then repeat the title picture or be empty.
    void appendSourceCloseUp()
    {
        if (!m_roiOutlined || m_sourceFrame.isNull())
            return;
        ReportBlock block;
        block.heading = QCoreApplication::translate("AnalysisReport", "Source frame 1: analysis region close-up");
        block.imageFirst = true;
        const double w = m_sourceFrame.width();
        const double h = m_sourceFrame.height();
        const QRectF& roi = m_request.roi;
        // Rounds outward so that partly covered pixels are kept: a span from 10.4 to 20.2 becomes
        // 10 to 21. Cutting it to the frame's rectangle keeps the copy from adding pixels outside
        // the picture.
        const QRect crop = QRectF(roi.x() * w, roi.y() * h, roi.width() * w, roi.height() * h)
                               .toAlignedRect()
                               .intersected(m_sourceFrame.rect());
        // A region without pixels inside the frame leaves the block with its text only.
        if (!crop.isEmpty())
            block.image = m_sourceFrame.copy(crop);
        block.paragraphs << QCoreApplication::translate("AnalysisReport", "Enlarged analysis region from the same frame. Enlargement does not add image detail "
                               "or analysis points.");
        m_blocks.push_back(std::move(block));
    }

    void appendSettings()
    {
        const QRectF& roi = m_request.roi;
        // The grid in effect is printed next to the requested one, because the two can differ.
        const QSize grid = m_request.effectiveGrid();
        ReportBlock block;
        block.heading = QCoreApplication::translate("AnalysisReport", "Analysis settings");
        // Frames are stored from 0 with an exclusive end, so the printed start gets one added
        // while the end already equals the last frame's number. Frames 0 to 300 at 30 fps read
        // 1–300 and last 10 s. A frame rate of zero makes the duration non-finite, which prints as
        // a dash.
        block.paragraphs
            << QCoreApplication::translate("AnalysisReport", "This report records the selected video analysis and its settings. It does not diagnose equipment "
                  "condition.")
            << QCoreApplication::translate("AnalysisReport", "Source video: %1").arg(m_fileName) << QCoreApplication::translate("AnalysisReport", "Report created: %1").arg(m_created)
            << QCoreApplication::translate("AnalysisReport", "Source size: %1 × %2 pixels; capture frame rate: %3 fps.")
                   .arg(count(m_video.frameSize.width()), count(m_video.frameSize.height()), num(m_fps, 4))
            << QCoreApplication::translate("AnalysisReport", "Analyzed source frames: %1–%2 (numbered from 1); recording duration: %3 s.")
                   .arg(count(m_request.startFrame + 1), count(m_request.endFrameExclusive),
                        num(double(m_request.endFrameExclusive - m_request.startFrame) / m_fps, 4))
            << QCoreApplication::translate("AnalysisReport", "Analysis region in normalized coordinates: x=%1, y=%2, width=%3, height=%4.")
                   .arg(num(roi.x(), 4), num(roi.y(), 4), num(roi.width(), 4), num(roi.height(), 4))
            << QCoreApplication::translate("AnalysisReport", "Grid: %1 × %2; requested: %3 × %4; accepted points: %5 of %6.")
                   .arg(count(grid.width()), count(grid.height()), count(m_request.requestedGrid.width()),
                        count(m_request.requestedGrid.height()), count(m_result.validSites),
                        count(m_result.selectedSites))
            << QCoreApplication::translate("AnalysisReport", "FFT bin spacing: %1 Hz; conservative window resolution: %2 Hz.")
                   .arg(num(m_result.binWidthHz, 8), num(m_result.windowResolutionHz, 8))
            << QCoreApplication::translate("AnalysisReport", "The report covers the full spectrum and all %1 detected frequency candidates (up to 20). Each "
                  "candidate has its own band, enlarged spectrum and band power map; band limits are listed in the "
                  "corresponding sections. The interface selection does not limit the report. A relative phase map "
                  "is included only when an up-to-date phase calculation is available.")
                   .arg(count(qint64(m_result.candidates.size())))
            << QCoreApplication::translate("AnalysisReport", "Algorithm: phase-spectrum-3; relative-phase-1. Analysis identity: %1.")
                   .arg(QString::fromLatin1(m_request.identity));
        m_blocks.push_back(std::move(block));
    }

    void appendSpectrum()
    {
        // The last bin sits at (bins - 1) x bin width: 513 bins spaced 0.1 Hz end at 51.2 Hz. With
        // fewer than two bins the axis falls back to 1 Hz, so that the range does not collapse to
        // nothing.
        const double fullRange = m_bins >= 2 ? double(m_bins - 1) * m_result.binWidthHz : 1.0;
        ReportBlock block;
        block.heading = QCoreApplication::translate("AnalysisReport", "Spectrum and frequency candidates");
        // The full spectrum is shown with the band selected in the snapshot; the candidates' own
        // bands appear in their own sections.
        block.image = renderSpectrumChart(m_snapshot, 0.0, fullRange, m_snapshot.lowerHz, m_snapshot.upperHz, false);
        block.paragraphs << QCoreApplication::translate("AnalysisReport", "Power is normalized within this analysis. The shaded region marks the selected band. "
                               "Listed peaks are candidates, not independently confirmed machine frequencies.");
        // Without candidates the table below still appears, with its header row alone.
        if (m_result.candidates.empty())
            block.paragraphs << QCoreApplication::translate("AnalysisReport", "No frequency candidates passed the detection thresholds.");
        // The header has to be the first row: the renderer styles it, repeats it after a page
        // break and takes the column count from it. The candidate rows below must keep the same
        // five columns in the same order.
        block.rows.push_back({QCoreApplication::translate("AnalysisReport", "Frequency Hz"), QCoreApplication::translate("AnalysisReport", "Relative peak power"), QCoreApplication::translate("AnalysisReport", "Band power, %"), QCoreApplication::translate("AnalysisReport", "Contrast dB"),
                              QCoreApplication::translate("AnalysisReport", "Spatial support")});
        for (const project_data::FrequencyCandidate& candidate : m_result.candidates) {
            // Comes from the same function as bandPowerSentence, so the table and the candidate's
            // own pages show the same share. It is a fraction: 0.1234 prints as 12.34.
            const double share = SpectrumAnalysis::relativeBandPower(m_result, candidate.lowerHz, candidate.upperHz);
            block.rows.push_back({num(candidate.frequencyHz, 5), num(candidate.relativePower, 4),
                                  num(share * 100.0, 4), num(candidate.contrastDb, 2),
                                  num(candidate.spatialSupport, 3)});
        }
        // Notes are placed under the table. The factors named in them are fixed text and not read
        // from the snapshot, so a change in how the values are computed has to be carried over
        // here by hand.
        block.notes
            << QCoreApplication::translate("AnalysisReport", "Contrast, dB: how strongly the peak stands above the nearby spectral background. It is calculated "
                  "as 10 × log10(peak power / background power); the background is the median of neighboring "
                  "spectral bins, excluding the peak and its nearest neighbors. A contrast of 10 dB means 10 times "
                  "the background power; 20 dB means 100 times. This is not sound level or physical displacement.")
            << QCoreApplication::translate("AnalysisReport", "Spatial support: the fraction of accepted analysis points where power at this frequency is at "
                  "least four times the local spectral background and exceeds the minimum signal threshold. The "
                  "value ranges from 0 to 1: 0.75 means 75% of accepted points. Rejected points are excluded from "
                  "the denominator. This is neither the fraction of image area nor a probability that the frequency "
                  "is correct; low support may indicate localized vibration.")
            << QCoreApplication::translate("AnalysisReport", "Relative band power is the sum of aggregate spectral power at bin centers inside the band divided "
                  "by the sum over all positive-frequency bins. It differs from peak height and from per-cell map "
                  "colors. The same denominator is used for all bands in this analysis; overlapping bands share "
                  "power and their percentages must not be added. The map display threshold does not affect this "
                  "value.");
        m_blocks.push_back(std::move(block));
    }

    // Shared by the candidate maps and the selected band's map, so that both explain their cells
    // in the same words.
    QString mapPointParagraph() const
    {
        return QCoreApplication::translate("AnalysisReport", "Each cell represents one image point. Power uses each point's longest accepted continuous "
                  "interval, which may differ between cells. Values are normalized to the strongest accepted point "
                  "in this band; transparent cells have no usable estimate or fall below the display threshold; "
                  "they do not mean zero motion.");
    }

    // Adds an enlarged spectrum and then a band power map for one candidate. Each early return
    // leaves out both, while the candidate keeps its row in the spectrum table.
    void appendCandidate(const project_data::FrequencyCandidate& candidate)
    {
        const double binWidth = m_result.binWidthHz;
        // Zero when there are fewer than two bins, which makes the check below skip the candidate.
        const double maximum = m_bins >= 2 ? double(m_bins - 1) * binWidth : 0.0;
        const double f = candidate.frequencyHz;
        // Written as a negation so that a NaN bin width is rejected too.
        if (!(maximum > 0.0) || !std::isfinite(f))
            return;
        const double lower = candidate.lowerHz;
        const double upper = candidate.upperHz;
        // The widest of the three wins, so the window shows some surroundings even for a very
        // narrow band. With bins of 0.1 Hz, a resolution of 0.3 Hz and a band of 9.5 to 10.5 Hz
        // the terms are 0.4, 0.6 and 1.0, and a peak at 10 Hz is shown from 8.5 to 11.5 Hz.
        const double margin = std::max({4.0 * binWidth, 2.0 * m_result.windowResolutionHz, upper - lower});
        // The peak is included in the minimum, so it stays in view even if it lies outside its
        // band.
        double lo = std::min(f, lower) - margin;
        if (!(lo > 0.0))
            lo = 0.0;
        // The window is cut at the last bin's frequency. A candidate well above that limit ends up
        // with lo not below hi and gets no pages: a peak at 60 Hz with a 1 Hz margin has lo = 59
        // against a limit of 51.2.
        double hi = std::max(f, upper) + margin;
        if (maximum <= hi)
            hi = maximum;
        // Not lo < hi also catches NaN band edges.
        if (!(lo < hi))
            return;

        const QString resolution = QCoreApplication::translate("AnalysisReport", "FFT bin spacing: %1 Hz; conservative window resolution: %2 Hz. Enlargement "
                                      "does not improve frequency resolution; nearby peaks may remain unresolved.")
                                       .arg(num(binWidth, 8), num(m_result.windowResolutionHz, 8));
        ReportBlock peak;
        peak.heading = QCoreApplication::translate("AnalysisReport", "Peak at %1 Hz").arg(num(f, 5));
        // The window lo to hi is what the chart displays; lower to upper is the band shaded within
        // it.
        peak.image = renderSpectrumChart(m_snapshot, lo, hi, lower, upper, true);
        peak.paragraphs << QCoreApplication::translate("AnalysisReport", "Displayed range: %1–%2 Hz. Shaded candidate band: %3–%4 Hz.")
                               .arg(num(lo, 5), num(hi, 5), num(lower, 5), num(upper, 5))
                        << bandPowerSentence(m_snapshot, lower, upper)
                        << QCoreApplication::translate("AnalysisReport", "Relative power: %1; contrast: %2 dB; spatial support: %3.")
                               .arg(num(candidate.relativePower, 4), num(candidate.contrastDb, 2),
                                    num(candidate.spatialSupport, 3))
                        << QCoreApplication::translate("AnalysisReport", "The vertical scale fits the displayed range. Power retains the normalization of the "
                              "full spectrum; compare axis values when comparing peaks. All detected candidates "
                              "within this range are labeled.")
                        << resolution;
        // Pushed before the map is built, so the spectrum comes first in the report.
        m_blocks.push_back(std::move(peak));

        ReportBlock map;
        map.heading = QCoreApplication::translate("AnalysisReport", "Band power map for peak at %1 Hz").arg(num(f, 5));
        // The first flag chooses between phase and power, the last one between close-up and
        // overview. The band is the candidate's own, not the one stored in the snapshot.
        map.image = renderMapFigure(m_snapshot, false, lower, upper, false);
        map.paragraphs << QCoreApplication::translate("AnalysisReport", "Band: %1–%2 Hz. Background: first analyzed source frame %3.")
                              .arg(num(lower, 5), num(upper, 5), count(m_request.startFrame + 1))
                       << bandPowerSentence(m_snapshot, lower, upper)
                       << QCoreApplication::translate("AnalysisReport", "This map uses the detected candidate's band, independently of the band selected in the "
                             "interface. Colors are normalized separately for each band and cannot be used to compare "
                             "absolute power between maps. Values below 0.0001 are hidden.")
                       << mapPointParagraph();
        // Must get the same band as the overview above, since the close-up is rendered from these
        // values.
        appendMapPages(std::move(map), false, lower, upper);
    }

    // This section is present in every report: without a power map it keeps its heading and says
    // that the map is unavailable.
    void appendSelectedBand()
    {
        const double lower = m_snapshot.lowerHz;
        const double upper = m_snapshot.upperHz;
        ReportBlock block;
        block.heading = QCoreApplication::translate("AnalysisReport", "Additional map: band selected in the interface");
        if (m_snapshot.hasPowerMap) {
            block.image = renderMapFigure(m_snapshot, false, lower, upper, false);
            block.paragraphs << QCoreApplication::translate("AnalysisReport", "This additional map records the band selected in the interface at export time. "
                                   "Maps of all detected candidates are provided separately.")
                             << QCoreApplication::translate("AnalysisReport", "Band: %1–%2 Hz. Background: first analyzed source frame %3.")
                                    .arg(num(lower, 4), num(upper, 4), count(m_request.startFrame + 1))
                             << bandPowerSentence(m_snapshot, lower, upper) << mapPointParagraph();
        } else {
            block.paragraphs << QCoreApplication::translate("AnalysisReport", "No valid frequency band was selected. The band power map is unavailable.");
        }
        // Without a figure the block passes through unchanged, so no close-up is made and the band
        // limits are not used.
        appendMapPages(std::move(block), false, lower, upper);
    }

    // The section is left out entirely when the snapshot has no phase result.
    void appendPhase()
    {
        if (!m_snapshot.hasPhase)
            return;
        const std::vector<project_data::RelativePhaseSample>& samples = m_snapshot.phaseSamples;
        // Counts the valid samples only; the paragraph sets this number against the size of the
        // whole list.
        const qint64 accepted = std::count_if(samples.begin(), samples.end(),
                                              [](const project_data::RelativePhaseSample& s) { return s.valid; });
        ReportBlock block;
        block.heading = QCoreApplication::translate("AnalysisReport", "Relative phase map");
        block.image = renderMapFigure(m_snapshot, true, m_snapshot.lowerHz, m_snapshot.upperHz, false);
        // Sites are indexed from 0 and printed from 1, so index 0 reads as point 1. Axis 0 prints
        // as X and other values as Y. The acceptance limits in the last paragraph are fixed text,
        // not values taken from the snapshot.
        block.paragraphs << QCoreApplication::translate("AnalysisReport", "Frequency: %1 Hz; component: %2; reference point: %3; accepted phase estimates: %4 "
                               "of %5.")
                                .arg(num(m_snapshot.phaseFrequencyHz, 5),
                                     m_snapshot.phaseAxis == 0 ? QStringLiteral("X") : QStringLiteral("Y"),
                                     count(qint64(m_snapshot.phaseReferenceSite) + 1), count(accepted),
                                     count(qint64(samples.size())))
                         << QCoreApplication::translate("AnalysisReport", "The reference is 0°. Positive phase means a lead relative to the reference in "
                               "cos(ωt + φ). Each pair uses the intersection of its accepted intervals; pair "
                               "intervals may differ.")
                         << QCoreApplication::translate("AnalysisReport", "Acceptance requires at least 128 samples, four periods in each half, explained "
                               "detrended energy of at least 0.30, and relative phase drift between halves no "
                               "greater than 30°. These are heuristic thresholds, not confidence probabilities.");
        const int reference = m_snapshot.phaseReferenceSite;
        // The sign is tested before the cast, because a negative index would turn into a huge
        // unsigned one. A reference outside the list only drops the paragraph about its interval.
        if (reference >= 0 && size_t(reference) < samples.size()) {
            const project_data::RelativePhaseSample& s = samples[size_t(reference)];
            // Sample positions become seconds by dividing by the capture frame rate, with one
            // added to the start first: a start of 59 at 30 fps reads 2 s, and a length of 150
            // reads 5 s.
            block.paragraphs << QCoreApplication::translate("AnalysisReport", "Reference interval starts at %1 s within the fragment and lasts %2 s; minimum "
                                   "explained energy fraction: %3.")
                                    .arg(num((s.intervalStart + 1.0) / m_fps, 4), num(s.intervalLength / m_fps, 4),
                                         num(s.quality, 4));
        }
        appendMapPages(std::move(block), true, m_snapshot.lowerHz, m_snapshot.upperHz);
    }

    // Fixed text that does not depend on the results. The display threshold of 0.0001 is also
    // quoted in the candidate map sections, so both places have to change together.
    void appendLimitations()
    {
        ReportBlock block;
        block.heading = QCoreApplication::translate("AnalysisReport", "Interpretation and limitations");
        block.paragraphs
            << QCoreApplication::translate("AnalysisReport", "Frequency values depend on the supplied physical capture frame rate. Playback frame rate may "
                  "differ, especially for slow-motion recordings.")
            << QCoreApplication::translate("AnalysisReport", "Camera movement, lighting changes, aliasing and insufficient texture can affect the spectrum. "
                  "Relative phase-signal power is not calibrated physical displacement.")
            << QCoreApplication::translate("AnalysisReport", "X and Y are image phase-signal components affected by local image structure. Equal or opposite "
                  "signal phases do not prove equal or opposite physical displacement phases. Nearby frequencies "
                  "may remain unresolved.")
            << QCoreApplication::translate("AnalysisReport", "Band power below 0.0001 is hidden on both color scales. This display threshold is relative to the "
                  "strongest accepted point in the selected band, not a physical vibration threshold. Comparisons "
                  "between independently normalized maps are qualitative.")
            << QCoreApplication::translate("AnalysisReport", "CSV and JSON exports provide numerical spectra, cell values, validity flags and analysis settings "
                  "for further review. No conclusion about equipment condition is generated automatically.");
        m_blocks.push_back(std::move(block));
    }

    // A map overview followed by its close-up of the analysis region, when the region is a
    // part of the frame and the overview has a figure.
    void appendMapPages(ReportBlock block, bool phase, double lowerHz, double upperHz)
    {
        // With the whole frame analyzed a close-up would equal the overview, and without a figure
        // there is nothing to enlarge.
        if (!m_roiOutlined || block.image.isNull()) {
            m_blocks.push_back(std::move(block));
            return;
        }
        ReportBlock closeUp;
        closeUp.heading = QCoreApplication::translate("AnalysisReport", "%1 — analysis region close-up").arg(block.heading);
        // Copied before the overview sentence is added further down, so that sentence does not end
        // up on the close-up page.
        closeUp.paragraphs = block.paragraphs;
        closeUp.paragraphs << QCoreApplication::translate("AnalysisReport", "Enlarged analysis region from the same frame. Colors, normalization and analysis "
                                 "points are identical to the overview.");
        // Same map kind and band as the overview; only the close-up flag differs.
        closeUp.image = renderMapFigure(m_snapshot, phase, lowerHz, upperHz, true);
        block.paragraphs << QCoreApplication::translate("AnalysisReport", "Overview: the outline marks the analysis region. A close-up is provided on a separate "
                               "page.");
        // The block is moved away only now, since its heading and paragraphs were needed for the
        // close-up.
        m_blocks.push_back(std::move(block));
        m_blocks.push_back(std::move(closeUp));
    }

    // Every figure gets a page of its own, before its text when the block shows the figure
    // first; a block left without text disappears. Images are shared, not copied.
    static std::vector<ReportBlock> splitFigurePages(std::vector<ReportBlock> blocks)
    {
        std::vector<ReportBlock> pages;
        // A block yields at most two pages, so the list does not have to grow.
        pages.reserve(blocks.size() * 2);
        for (ReportBlock& block : blocks) {
            // Text-only blocks pass through unchanged and keep their place in the order.
            if (block.image.isNull()) {
                pages.push_back(std::move(block));
                continue;
            }
            ReportBlock figure;
            // The heading is copied, not moved, because the text page shows it as well.
            figure.heading = block.heading;
            figure.image = std::move(block.image);
            // Tells the renderer to give the image all the space left on the page.
            figure.fillPage = true;
            // The text page must have a null image, or the renderer would draw the figure there a
            // second time.
            block.image = QImage();
            // Rows and notes count as text too, so a block with only a table keeps its page.
            const bool hasText = !block.paragraphs.isEmpty() || !block.rows.empty() || !block.notes.isEmpty();
            if (block.imageFirst) {
                pages.push_back(std::move(figure));
                if (hasText)
                    pages.push_back(std::move(block));
            } else {
                if (hasText)
                    pages.push_back(std::move(block));
                pages.push_back(std::move(figure));
            }
        }
        return pages;
    }

    // This reference and the result, request and video ones below all point into the caller's
    // snapshot; the builder owns just the values and blocks it derives.
    const AnalysisExportSnapshot& m_snapshot;
    const project_data::SpectrumResult& m_result;
    const project_data::SpectrumAnalysisRequest& m_request;
    const VideoInfo& m_video;
    const QImage& m_sourceFrame;
    const double m_fps;
    // Signed, so that subtracting one from an empty spectrum's size cannot wrap around.
    const qint64 m_bins;
    bool m_roiOutlined = false;
    QString m_fileName;
    QString m_created;
    // Filled in page order by the append methods and emptied by build().
    std::vector<ReportBlock> m_blocks;
};

} // namespace

// Gives one wording for the share of a band wherever it is quoted. A share of 0.25 reads 25%, and
// a share that is not finite becomes a plain "unavailable" sentence instead of a dash followed by
// a percent sign.
QString bandPowerSentence(const AnalysisExportSnapshot& snapshot, double lowerHz, double upperHz)
{
    const double share = SpectrumAnalysis::relativeBandPower(snapshot.result, lowerHz, upperHz);
    if (!std::isfinite(share))
        return QCoreApplication::translate("AnalysisReport", "Relative band power: unavailable.");
    return QCoreApplication::translate("AnalysisReport", "Relative band power: %1% of total spectral power (excluding zero frequency).")
        .arg(formatNumber(share * 100.0, 4));
}

// The builder lives only for this call, so the snapshot and the frame need to stay valid no longer
// than that.
ReportDocument buildReportDocument(const AnalysisExportSnapshot& snapshot, const QImage& sourceFrame)
{
    return ReportBuilder(snapshot, sourceFrame).build();
}

} // namespace vexo::reporting::AnalysisReport
