// The report document: section order, the formatted sentences and table, candidate ranges,
// the region outline and close-ups, and the variants without candidates, map or phase.

#include "analysis_fixture.h"

#include "reporting/number_format.h"
#include "reporting/report_builder.h"

#include "spectrum/band_power.h"

#include <QElapsedTimer>
#include <QTest>

#include <limits>

using namespace vexo;
using namespace vexo::reporting;
using namespace vexo::reporting::test;

namespace {

// Serves both as the document title and as the heading of the first blocks, so the lookups below
// can find the title figure and the title text by the same string.
const QString kTitle = QStringLiteral("Vidizi spectrum analysis report");

// Lists the block headings in document order. A block that carries an image gets the suffix "
// [figure]", so a text block and a picture block sharing one heading stay distinguishable in the
// order checks.
QStringList headings(const ReportDocument& document)
{
    QStringList list;
    for (const ReportBlock& block : document.blocks)
        list << block.heading + (block.image.isNull() ? QString() : QStringLiteral(" [figure]"));
    return list;
}

// Returns the first block with this heading: a text block by default, a block with an image when
// figure is true. The result is null when nothing matches and otherwise points into
// document.blocks, so the document must outlive it.
const ReportBlock* blockWithHeading(const ReportDocument& document, const QString& heading, bool figure = false)
{
    for (const ReportBlock& block : document.blocks) {
        // isNull() is true for a text block, so comparing it with != against figure picks text for
        // false and a picture for true.
        if (block.heading == heading && block.image.isNull() != figure)
            return &block;
    }
    return nullptr;
}

// A uniform colour makes every later change of a pixel attributable to drawing by the builder.
QImage sourceFrame(const QSize& size, const QColor& color)
{
    QImage image(size, QImage::Format_RGBA8888);
    image.fill(color);
    return image;
}

} // namespace

// Each test alters a few fields of a prepared snapshot, builds a complete document from it and
// compares headings, sentences, table rows or picture pixels with literal expectations. No file is
// written. A change in the report's wording or order therefore has to be repeated here.
class TestReportBuilder : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row, so a test may change
    // m_snapshot and m_frame freely without affecting the next one.
    void init()
    {
        m_snapshot = AnalysisFixture().snapshot();
        // The fixture holds a second candidate at 4.5 Hz. Keeping just the 12 Hz one limits the
        // expected heading lists to a single peak section; candidateTableAndSections takes a new
        // fixture to get both.
        m_snapshot.result.candidates.resize(1);
        m_frame = sourceFrame(QSize(1920, 1080), QColor(90, 90, 90));
    }

    void documentFields()
    {
        const ReportDocument document = AnalysisReport::buildReportDocument(m_snapshot, m_frame);
        QCOMPARE(document.title, kTitle);
        QCOMPARE(document.version, QStringLiteral("0.3.37 build 74"));
        QCOMPARE(document.created, QStringLiteral("2026-12-26T10:15:30"));
        QCOMPARE(document.logo, m_snapshot.logo);
        QVERIFY(document.landscape);
        // Only the frame size in the video info changes while m_frame stays 1920 x 1080, so the
        // orientation is shown to follow the video info and not the picture passed in.
        m_snapshot.result.request.videoInfo.frameSize = QSize(1080, 1920);
        QVERIFY(!AnalysisReport::buildReportDocument(m_snapshot, m_frame).landscape);
        // A square frame counts as portrait: landscape needs a width greater than the height.
        m_snapshot.result.request.videoInfo.frameSize = QSize(1000, 1000);
        QVERIFY(!AnalysisReport::buildReportDocument(m_snapshot, m_frame).landscape);
    }

    void headingOrderForTheWholeFrame()
    {
        const ReportDocument document = AnalysisReport::buildReportDocument(m_snapshot, m_frame);
        // The title figure comes before the title text, whereas in the later sections the text
        // comes before its figure. With the whole frame analyzed there are no close-up blocks.
        QCOMPARE(headings(document),
                 (QStringList{kTitle + " [figure]", kTitle, "Analysis settings", "Spectrum and frequency candidates",
                              "Spectrum and frequency candidates [figure]", "Peak at 12 Hz", "Peak at 12 Hz [figure]",
                              "Band power map for peak at 12 Hz", "Band power map for peak at 12 Hz [figure]",
                              "Additional map: band selected in the interface",
                              "Additional map: band selected in the interface [figure]", "Relative phase map",
                              "Relative phase map [figure]", "Interpretation and limitations"}));
        // Figures are pages of their own; text blocks have no figure.
        for (const ReportBlock& block : document.blocks) {
            // A figure block must carry nothing but its heading and image. Text placed in it would
            // have to share the page that the picture is meant to fill.
            if (!block.image.isNull()) {
                QVERIFY(block.fillPage);
                QVERIFY(!block.imageFirst);
                QVERIFY(block.paragraphs.isEmpty() && block.rows.empty() && block.notes.isEmpty());
            } else {
                QVERIFY(!block.fillPage);
            }
        }
        const ReportBlock* title = blockWithHeading(document, kTitle);
        QCOMPARE(title->paragraphs,
                 (QStringList{"Source video: pump-bearing.mp4",
                              "Source frame 1. This is the beginning of the video, independently of the analyzed "
                              "fragment.",
                              "The entire frame was analyzed; no separate analysis region is outlined."}));
        // The sentence starting with "Overview:" refers the reader to a close-up page, so it must
        // be absent when the whole frame is analyzed and no such page exists.
        for (const ReportBlock& block : document.blocks) {
            for (const QString& paragraph : block.paragraphs)
                QVERIFY(!paragraph.startsWith(QLatin1String("Overview:")));
        }
        // The title picture is the source frame itself, without an outline.
        QCOMPARE(blockWithHeading(document, kTitle, true)->image.pixelColor(960, 540), QColor(90, 90, 90));
        // An outline around the full frame would run along the picture border, so the corner pixel
        // would show it even if the centre stayed grey.
        QCOMPARE(blockWithHeading(document, kTitle, true)->image.pixelColor(0, 0), QColor(90, 90, 90));
    }

    void regionCloseUps()
    {
        // The region is given in fractions of the frame. On the 1000 x 800 picture it covers x 250
        // to 750 and y 200 to 600, which gives the 500 x 400 close-up expected below.
        m_snapshot.result.request.roi = QRectF(0.25, 0.25, 0.5, 0.5);
        m_frame = sourceFrame(QSize(1000, 800), QColor(90, 90, 90));
        const ReportDocument document = AnalysisReport::buildReportDocument(m_snapshot, m_frame);
        const QString peakMap = QStringLiteral("Band power map for peak at 12 Hz");
        const QString selected = QStringLiteral("Additional map: band selected in the interface");
        const QString phase = QStringLiteral("Relative phase map");
        const QString closeUp = QStringLiteral(" — analysis region close-up");
        // With a partial region, the source frame and each map gain a close-up pair. For the
        // source frame the figure precedes its text, while for the maps the text precedes the
        // figure. The spectrum and peak charts get no close-up.
        QCOMPARE(headings(document),
                 (QStringList{kTitle + " [figure]", kTitle, "Source frame 1: analysis region close-up [figure]",
                              "Source frame 1: analysis region close-up", "Analysis settings",
                              "Spectrum and frequency candidates", "Spectrum and frequency candidates [figure]",
                              "Peak at 12 Hz", "Peak at 12 Hz [figure]", peakMap, peakMap + " [figure]",
                              peakMap + closeUp, peakMap + closeUp + " [figure]", selected, selected + " [figure]",
                              selected + closeUp, selected + closeUp + " [figure]", phase, phase + " [figure]",
                              phase + closeUp, phase + closeUp + " [figure]", "Interpretation and limitations"}));
        QCOMPARE(blockWithHeading(document, kTitle)->paragraphs.last(),
                 QStringLiteral("The outline marks the analysis region used for this calculation."));
        // The close-up of the source frame keeps the cropped pixels one to one: half of 1000 by
        // half of 800.
        QCOMPARE(blockWithHeading(document, "Source frame 1: analysis region close-up", true)->image.size(),
                 QSize(500, 400));
        QCOMPARE(blockWithHeading(document, "Source frame 1: analysis region close-up")->paragraphs,
                 QStringList{"Enlarged analysis region from the same frame. Enlargement does not add image detail or "
                             "analysis points."});

        const ReportBlock* overview = blockWithHeading(document, peakMap);
        const ReportBlock* zoomed = blockWithHeading(document, peakMap + closeUp);
        QCOMPARE(overview->paragraphs.last(),
                 QStringLiteral("Overview: the outline marks the analysis region. A close-up is provided on a separate "
                                "page."));
        // The map page and its close-up share their first four paragraphs, and only the closing
        // one differs. A sentence added to one of the two pages alone would break this.
        QCOMPARE(zoomed->paragraphs.mid(0, 4), overview->paragraphs.mid(0, 4));
        QCOMPARE(zoomed->paragraphs.last(),
                 QStringLiteral("Enlarged analysis region from the same frame. Colors, normalization and analysis "
                                "points are identical to the overview."));
        // Maps are drawn over the first analysed frame (1920 x 1080): its 960 x 540 region
        // pixels enlarge to 1600 x 900, the overview is 1600 x 900 as well.
        QCOMPARE(blockWithHeading(document, peakMap + closeUp, true)->image.size(), QSize(1600, 1050));
        // Both pictures are 150 px taller than the 1600 x 900 map image inside them, so overview
        // and close-up end up equally large.
        QCOMPARE(blockWithHeading(document, peakMap, true)->image.size(), QSize(1600, 1050));
    }

    // The outline widths depend on the picture: L = max(min(W, H) / 220, 2), black L + 2 under
    // cyan L, measured as ink across the region's left edge.
    void regionOutlineGeometry()
    {
        // On a picture 1000 px wide the region's left edge lies at x = 250. The 800 px height is
        // the smaller side, so L = 800 / 220, about 3.64 px, and the black line under it is about
        // 5.64 px wide.
        m_snapshot.result.request.roi = QRectF(0.25, 0.25, 0.5, 0.5);
        const double line = 800.0 / 220.0;
        // Builds the report over a plain background and adds up the fraction of each pixel that
        // coverage reports as painted. Partly covered pixels at the line's borders count by their
        // share, so the sum is the line width in pixels even when it is not a whole number.
        const auto inkAcross = [&](const QColor& background, auto coverage) {
            const ReportDocument document =
                AnalysisReport::buildReportDocument(m_snapshot, sourceFrame(QSize(1000, 800), background));
            const QImage image = blockWithHeading(document, kTitle, true)->image;
            double ink = 0.0;
            // The 30 columns around x = 250 leave room for the whole line on both sides, and row
            // 400 is the middle of the region, far from the horizontal edges and corners.
            for (int x = 235; x < 265; ++x)
                ink += coverage(image.pixelColor(x, 400));
            return ink;
        };
        // On black, neither the background nor the black underlay adds green, so only the cyan
        // line is measured. A fully covered pixel has green 225 and counts as 1.
        const double cyan = inkAcross(Qt::black, [](const QColor& c) { return c.green() / 225.0; });
        // On white, both the black underlay and the cyan line take away red, so the missing red
        // measures the full width of the two together, L + 2.
        const double whole = inkAcross(Qt::white, [](const QColor& c) { return 1.0 - c.red() / 255.0; });
        QVERIFY2(qAbs(cyan - line) < 0.05, qPrintable(QString::number(cyan)));
        QVERIFY2(qAbs(whole - (line + 2.0)) < 0.05, qPrintable(QString::number(whole)));

        // A small picture keeps the 2 px minimum.
        const ReportDocument small = AnalysisReport::buildReportDocument(m_snapshot, sourceFrame(QSize(200, 150), Qt::black));
        // Here 150 / 220 is about 0.68, below the minimum, so the cyan line must be 2 px wide.
        const QImage image = blockWithHeading(small, kTitle, true)->image;
        double ink = 0.0;
        // The left edge is now at 0.25 x 200 = 50, and row 75 is the middle of the picture.
        for (int x = 40; x < 60; ++x)
            ink += image.pixelColor(x, 75).green() / 225.0;
        QVERIFY2(qAbs(ink - 2.0) < 0.05, qPrintable(QString::number(ink)));
    }

    void settingsSentences()
    {
        // Both values have to come out with eight significant digits: the bin spacing fits exactly
        // as 0.029296875, while the resolution is cut to 0.24048096.
        m_snapshot.result.binWidthHz = 0.029296875;
        m_snapshot.result.windowResolutionHz = 0.240480961923847;
        const ReportDocument document = AnalysisReport::buildReportDocument(m_snapshot, m_frame);
        // The frame range is inclusive and counted from 1, so 13 to 1012 is 1000 frames, and 1000
        // / 240 fps gives the 4.1667 s. The order matters as well, since withoutCandidates reads
        // the coverage sentence by its index 8.
        QCOMPARE(blockWithHeading(document, "Analysis settings")->paragraphs,
                 (QStringList{
                     "This report records the selected video analysis and its settings. It does not diagnose "
                     "equipment condition.",
                     "Source video: pump-bearing.mp4", "Report created: 2026-12-26T10:15:30",
                     "Source size: 1920 × 1080 pixels; capture frame rate: 240 fps.",
                     "Analyzed source frames: 13–1012 (numbered from 1); recording duration: 4.1667 s.",
                     "Analysis region in normalized coordinates: x=0, y=0, width=1, height=1.",
                     "Grid: 32 × 16; requested: 32 × 16; accepted points: 8 of 8.",
                     "FFT bin spacing: 0.029296875 Hz; conservative window resolution: 0.24048096 Hz.",
                     "The report covers the full spectrum and all 1 detected frequency candidates (up to 20). Each "
                     "candidate has its own band, enlarged spectrum and band power map; band limits are listed in the "
                     "corresponding sections. The interface selection does not limit the report. A relative phase "
                     "map is included only when an up-to-date phase calculation is available.",
                     "Algorithm: phase-spectrum-3; relative-phase-1. Analysis identity: "
                     "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08."}));
    }

    void candidateTableAndSections()
    {
        // A new fixture keeps both candidates, because init has already reduced m_snapshot to one.
        AnalysisExportSnapshot snapshot = AnalysisFixture().snapshot();
        project_data::FrequencyCandidate broken = snapshot.result.candidates[0];
        // A candidate without a usable frequency stays in the table, with a dash in place of the
        // number, but gets no peak section of its own.
        broken.frequencyHz = std::numeric_limits<double>::quiet_NaN();
        broken.lowerHz = 0.0; // no valid band: the band share is NaN
        snapshot.result.candidates.push_back(broken);
        const ReportDocument document = AnalysisReport::buildReportDocument(snapshot, m_frame);
        const ReportBlock* spectrum = blockWithHeading(document, "Spectrum and frequency candidates");
        QCOMPARE(spectrum->paragraphs.size(), 1);
        // One header row and three candidate rows, the broken one included.
        QCOMPARE(spectrum->rows.size(), size_t(4));
        QCOMPARE(spectrum->rows[0], (QStringList{"Frequency Hz", "Relative peak power", "Band power, %", "Contrast dB",
                                                 "Spatial support"}));
        // The expected share comes from the same function the program uses, so these rows check
        // the band limits, the percent conversion and the four-digit formatting, not the power
        // calculation itself.
        const double share = SpectrumAnalysis::relativeBandPower(snapshot.result, 11.0, 13.0) * 100.0;
        QCOMPARE(spectrum->rows[1], (QStringList{"12", "1", AnalysisReport::formatNumber(share, 4), "21.5", "0.75"}));
        QCOMPARE(spectrum->rows[2], (QStringList{"4.5", "0.0125", AnalysisReport::formatNumber(
                                                     SpectrumAnalysis::relativeBandPower(snapshot.result, 4.0, 5.0) * 100.0, 4),
                                                 "6.25", "0.125"}));
        // The copied power, contrast and support values are still printed; only the frequency and
        // the band share turn into dashes.
        QCOMPARE(spectrum->rows[3], (QStringList{"—", "1", "—", "21.5", "0.75"}));
        QCOMPARE(spectrum->notes.size(), 3);
        QVERIFY(spectrum->notes[0].startsWith(QLatin1String("Contrast, dB:")));
        QVERIFY(spectrum->notes[2].startsWith(QLatin1String("Relative band power is the sum")));
        // Two sections (4 blocks each with figure pages); the NaN candidate has none.
        QVERIFY(blockWithHeading(document, "Peak at 12 Hz"));
        QVERIFY(blockWithHeading(document, "Peak at 4.5 Hz"));
        // Two candidates give a text and a figure block each. The filter is case-sensitive, so the
        // map headings, which say "peak at" in lower case, are not counted.
        QCOMPARE(headings(document).filter(QStringLiteral("Peak at")).size(), 4);

        // The margin is added outside the band limits, not around the peak frequency: 11 - 2 = 9
        // and 13 + 2 = 15.
        const ReportBlock* peak = blockWithHeading(document, "Peak at 12 Hz");
        // margin = max(4 x 0.5, 2 x 0.24, 2) = 2: 9..15 Hz.
        QCOMPARE(peak->paragraphs,
                 (QStringList{"Displayed range: 9–15 Hz. Shaded candidate band: 11–13 Hz.",
                              AnalysisReport::bandPowerSentence(snapshot, 11.0, 13.0),
                              "Relative power: 1; contrast: 21.5 dB; spatial support: 0.75.",
                              "The vertical scale fits the displayed range. Power retains the normalization of the full "
                              "spectrum; compare axis values when comparing peaks. All detected candidates within this "
                              "range are labeled.",
                              "FFT bin spacing: 0.5 Hz; conservative window resolution: 0.24 Hz. Enlargement does not "
                              "improve frequency resolution; nearby peaks may remain unresolved."}));
        QCOMPARE(AnalysisReport::bandPowerSentence(snapshot, 11.0, 13.0),
                 QStringLiteral("Relative band power: %1% of total spectral power (excluding zero frequency).")
                     .arg(AnalysisReport::formatNumber(share, 4)));
        const ReportBlock* map = blockWithHeading(document, "Band power map for peak at 12 Hz");
        QCOMPARE(map->paragraphs[0], QStringLiteral("Band: 11–13 Hz. Background: first analyzed source frame 13."));
        // A band starting at 0 Hz has no valid share, so the sentence must say so and not print a
        // number. This is the text counterpart of the dash in the table.
        QCOMPARE(AnalysisReport::bandPowerSentence(snapshot, 0.0, 13.0), QStringLiteral("Relative band power: unavailable."));
    }

    // Each row places one band so that the displayed range runs into a limit of the spectrum. For
    // 0.5 to 1.5 Hz the margin is 4 x 0.5 = 2, so the lower end would be -1.5 and is held at 0,
    // and the upper end is 3.5.
    void candidateRanges_data()
    {
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addColumn<QString>("range");
        // 32 bins of 0.5 Hz: the spectrum ends at 15.5 Hz.
        QTest::addRow("near 0 Hz starts at 0") << 1.0 << 0.5 << 1.5 << QStringLiteral("Displayed range: 0–3.5 Hz.");
        // The lower end is 14.5 - 2 = 12.5. The upper end would be 17.5 and stops at the last bin.
        QTest::addRow("near the top ends at the last bin") << 15.0 << 14.5 << 15.5
                                                           << QStringLiteral("Displayed range: 12.5–15.5 Hz.");
        // With the band width 11 - 5 = 6 as margin, the range would be -1 to 17, so both ends are
        // clamped and the whole spectrum is shown.
        QTest::addRow("wide band sets the margin") << 8.0 << 5.0 << 11.0 << QStringLiteral("Displayed range: 0–15.5 Hz.");
    }

    void candidateRanges()
    {
        QFETCH(double, frequency);
        QFETCH(double, lower);
        QFETCH(double, upper);
        QFETCH(QString, range);
        m_snapshot.result.candidates[0].frequencyHz = frequency;
        m_snapshot.result.candidates[0].lowerHz = lower;
        m_snapshot.result.candidates[0].upperHz = upper;
        const ReportDocument document = AnalysisReport::buildReportDocument(m_snapshot, m_frame);
        // The heading contains the frequency formatted with five digits, so the lookup has to
        // format it in the same way to find the block.
        const ReportBlock* peak =
            blockWithHeading(document, QStringLiteral("Peak at %1 Hz").arg(AnalysisReport::formatNumber(frequency, 5)));
        QVERIFY(peak);
        // Only the beginning is compared because the paragraph goes on with the shaded band, which
        // differs in each row.
        QVERIFY2(peak->paragraphs[0].startsWith(range), qPrintable(peak->paragraphs[0]));
    }

    void withoutCandidates()
    {
        m_snapshot.result.candidates.clear();
        const ReportDocument document = AnalysisReport::buildReportDocument(m_snapshot, m_frame);
        const ReportBlock* spectrum = blockWithHeading(document, "Spectrum and frequency candidates");
        QCOMPARE(spectrum->paragraphs.last(), QStringLiteral("No frequency candidates passed the detection thresholds."));
        // The table keeps its header row even when there are no candidates to list.
        QCOMPARE(spectrum->rows.size(), size_t(1));
        QCOMPARE(headings(document).filter(QStringLiteral("Peak at")), QStringList());
        // Index 8 is the coverage sentence in the order fixed by settingsSentences.
        QVERIFY(blockWithHeading(document, "Analysis settings")->paragraphs[8].contains(QLatin1String("all 0 detected")));
    }

    void shortSpectrumHasNoSections()
    {
        // One bin leaves no range to draw around the 12 Hz candidate, which is still in the
        // snapshot. The peak section must disappear, while the full spectrum figure is still made
        // at its usual width.
        m_snapshot.result.spectrum = {0.0};
        const ReportDocument document = AnalysisReport::buildReportDocument(m_snapshot, m_frame);
        QCOMPARE(headings(document).filter(QStringLiteral("Peak at")), QStringList());
        QCOMPARE(blockWithHeading(document, "Spectrum and frequency candidates", true)->image.width(), 1600);
    }

    // The two missing parts are handled differently: the selected band keeps a text block that
    // explains the gap, whereas the phase section vanishes completely.
    void withoutPowerMapOrPhase()
    {
        m_snapshot.hasPowerMap = false;
        m_snapshot.hasPhase = false;
        // The partial region would normally add close-ups, so the single expected heading also
        // proves that none is made for a map that does not exist.
        m_snapshot.result.request.roi = QRectF(0.25, 0.25, 0.5, 0.5);
        const ReportDocument document = AnalysisReport::buildReportDocument(m_snapshot, m_frame);
        const QStringList list = headings(document);
        QCOMPARE(list.filter(QStringLiteral("Additional map")), QStringList{"Additional map: band selected in the interface"});
        QCOMPARE(blockWithHeading(document, "Additional map: band selected in the interface")->paragraphs,
                 QStringList{"No valid frequency band was selected. The band power map is unavailable."});
        QCOMPARE(list.filter(QStringLiteral("phase")), QStringList());
        QCOMPARE(list.last(), QStringLiteral("Interpretation and limitations"));
    }

    void selectedBandAndPhaseSentences()
    {
        // The extra decimals check the rounding to 10.1235 in the sentence; the upper limit of 14
        // comes from the fixture.
        m_snapshot.lowerHz = 10.123456;
        m_snapshot.phaseAxis = 1;
        // Clearing one of the eight samples lowers the accepted count to 7 of 8 without touching
        // the reference sample.
        m_snapshot.phaseSamples[5].valid = false;
        const ReportDocument document = AnalysisReport::buildReportDocument(m_snapshot, m_frame);
        const ReportBlock* selected = blockWithHeading(document, "Additional map: band selected in the interface");
        QCOMPARE(selected->paragraphs.size(), 4);
        QCOMPARE(selected->paragraphs[1], QStringLiteral("Band: 10.1235–14 Hz. Background: first analyzed source frame 13."));
        const ReportBlock* phase = blockWithHeading(document, "Relative phase map");
        QCOMPARE(phase->paragraphs.size(), 4);
        // Axis 1 is printed as Y, and the reference site is counted from 1 in the text, so sample
        // index 2 appears as point 3.
        QCOMPARE(phase->paragraphs[0], QStringLiteral("Frequency: 12 Hz; component: Y; reference point: 3; accepted phase "
                                                      "estimates: 7 of 8."));
        // Reference sample 2: interval start 20 -> 21 / 240 s, 240 samples -> 1 s, quality 0.6.
        QCOMPARE(phase->paragraphs[3], QStringLiteral("Reference interval starts at 0.0875 s within the fragment and lasts "
                                                      "1 s; minimum explained energy fraction: 0.6."));
        // Valid sites are 0 to 7 for the eight samples. An index of -1, or 8 just past the end,
        // must drop the sentence on the reference interval, leaving three paragraphs, and must not
        // read outside the list.
        m_snapshot.phaseReferenceSite = -1;
        QCOMPARE(blockWithHeading(AnalysisReport::buildReportDocument(m_snapshot, m_frame), "Relative phase map")
                     ->paragraphs.size(),
                 3);
        m_snapshot.phaseReferenceSite = 8;
        QCOMPARE(blockWithHeading(AnalysisReport::buildReportDocument(m_snapshot, m_frame), "Relative phase map")
                     ->paragraphs.size(),
                 3);
    }

    // Without a decoded source frame the title figure and the source close-up pair are left out,
    // so the title text becomes the first block. The maps keep their close-ups because their
    // background does not come from this image.
    void nullSourceFrameRemovesOnlyTheSourceFigures()
    {
        m_snapshot.result.request.roi = QRectF(0.25, 0.25, 0.5, 0.5);
        const ReportDocument document = AnalysisReport::buildReportDocument(m_snapshot, QImage());
        const QStringList list = headings(document);
        QCOMPARE(list.first(), kTitle);
        QVERIFY(!list.contains(kTitle + " [figure]"));
        // Joining all headings lets one search rule out both the text and the figure block of the
        // close-up.
        QVERIFY(!list.join('|').contains(QLatin1String("Source frame 1: analysis region")));
        QVERIFY(list.contains(QStringLiteral("Band power map for peak at 12 Hz — analysis region close-up [figure]")));
    }

    // Twenty candidates: every chart and map rendered once. Reported, not asserted.
    void buildTimeWithTheMostCandidates()
    {
        AnalysisExportSnapshot snapshot = AnalysisFixture().snapshot();
        snapshot.result.request.roi = QRectF(0.1, 0.1, 0.6, 0.6);
        snapshot.result.candidates.clear();
        for (int i = 0; i < 20; ++i) {
            project_data::FrequencyCandidate candidate;
            // The frequencies run from 0.75 to 14.05 Hz. With 0.25 Hz on either side, the bands
            // stay above 0 and below the last bin at 15.5 Hz, so none of the twenty is left
            // without a section.
            candidate.frequencyHz = 0.75 + 0.7 * i;
            candidate.lowerHz = candidate.frequencyHz - 0.25;
            candidate.upperHz = candidate.frequencyHz + 0.25;
            candidate.relativePower = 1.0 / (i + 1);
            snapshot.result.candidates.push_back(candidate);
        }
        QElapsedTimer timer;
        // Started after the candidates are prepared, so the time covers building the document
        // alone.
        timer.start();
        const ReportDocument document = AnalysisReport::buildReportDocument(snapshot, m_frame);
        qInfo("report of 20 candidates with close-ups: %d blocks built in %lld ms", int(document.blocks.size()),
              timer.elapsed());
        // Twenty candidates with a text and a figure block each; the map headings are again
        // excluded by their lower case.
        QCOMPARE(headings(document).filter(QStringLiteral("Peak at")).size(), 40);
    }

private:
    // Set afresh by init; tests edit it before building and some rebuild after further edits.
    AnalysisExportSnapshot m_snapshot;
    QImage m_frame;
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it; otherwise its meta-object would be undefined at link time.
QTEST_MAIN(TestReportBuilder)
#include "tst_report_builder.moc"
