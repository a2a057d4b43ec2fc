// The spectrum chart: its layout as numbers (sizes, scale, ticks, labels) and the pixels
// where they are the behaviour (band shading, dots, the dense envelope).

#include "reporting/number_format.h"
#include "reporting/report_font.h"
#include "reporting/spectrum_chart.h"

#include <QFontMetricsF>
#include <QTest>

#include <cmath>
#include <limits>

using namespace vexo;
using namespace vexo::reporting;
using AnalysisReport::SpectrumChartLayout;

namespace {

// Checks the spectrum chart on synthetic snapshots: a flat spectrum is built, single bins or
// candidate frequencies are set, and the layout function and the renderer are called with the same
// display range. The layout gives sizes, margins, scale, ticks and labels as numbers, and the
// pixel tests turn them into image positions to probe. The tests share no state, only fixed
// geometry: an image width of 1600, a plot from y 55 to y 565 with its right edge at x 1535, and
// 54 px more height per row of labels.
AnalysisExportSnapshot chartSnapshot(int bins, double binWidth, double value = 0.0)
{
    AnalysisExportSnapshot snapshot;
    snapshot.result.succeeded = true;
    snapshot.result.binWidthHz = binWidth;
    snapshot.result.spectrum.assign(size_t(bins), value);
    return snapshot;
}

// Appends in the given order without sorting or filtering, so a test can pass unsorted,
// out-of-range or non-finite frequencies and see how the layout deals with them.
void addCandidates(AnalysisExportSnapshot* snapshot, const QList<double>& frequencies)
{
    for (const double f : frequencies) {
        project_data::FrequencyCandidate candidate;
        candidate.frequencyHz = f;
        candidate.lowerHz = f - 0.5;
        candidate.upperHz = f + 0.5;
        snapshot->result.candidates.push_back(candidate);
    }
}

// Repeats the layout's own width rule, the text advance in the 30 px report font plus 16 px of
// padding. Both sides measure with the same font, so the comparison holds whatever font the
// machine supplies.
double labelWidth(const QString& text)
{
    return QFontMetricsF(AnalysisReport::reportFont(30)).horizontalAdvance(text) + 16.0;
}

// Only the colour channels count; alpha is ignored.
bool isWhite(QRgb pixel)
{
    return qRed(pixel) == 255 && qGreen(pixel) == 255 && qBlue(pixel) == 255;
}

// Counts over the half-open range x0 to x1 - 1. Row and columns must lie inside the image, because
// QImage::pixel has no valid result outside it.
int nonWhiteInRow(const QImage& image, int y, int x0, int x1)
{
    int count = 0;
    for (int x = x0; x < x1; ++x)
        count += isWhite(image.pixel(x, y)) ? 0 : 1;
    return count;
}

} // namespace

class TestSpectrumChart : public QObject {
    Q_OBJECT

private slots:
    void withoutLabels()
    {
        AnalysisExportSnapshot snapshot = chartSnapshot(201, 0.5, 0.2);
        // The candidate at 80 Hz lies inside the spectrum, which ends at 200 * 0.5 = 100 Hz, but
        // outside the displayed 0 to 50 Hz. The empty label list therefore shows that the display
        // range decides, not the spectrum's extent.
        addCandidates(&snapshot, {80.0}); // outside the display range
        const SpectrumChartLayout layout = AnalysisReport::layoutSpectrumChart(snapshot, 0.0, 50.0, false);
        QVERIFY(layout.labels.isEmpty());
        QCOMPARE(layout.height, 680);
        QCOMPARE(layout.axisTitleTop, 630.0);
        const QImage image = AnalysisReport::renderSpectrumChart(snapshot, 0.0, 50.0, 10.0, 14.0, false);
        QCOMPARE(image.size(), QSize(1600, 680));
        QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
    }

    void labelRows()
    {
        // Bin width 0.001 Hz gives 4 label decimals, so each label is wide; 16 spread-out
        // candidates cannot share one row.
        AnalysisExportSnapshot snapshot = chartSnapshot(100001, 0.001, 0.1);
        // The frequencies run from 3.1234 to 93.1234 Hz in steps of 6, all within the displayed 0
        // to 100 Hz, so none is dropped and label i belongs to frequency i.
        QList<double> frequencies;
        for (int i = 0; i < 16; ++i)
            frequencies << 3.1234 + i * 6.0;
        addCandidates(&snapshot, frequencies);
        const SpectrumChartLayout layout = AnalysisReport::layoutSpectrumChart(snapshot, 0.0, 100.0, false);
        QCOMPARE(layout.labelDecimals, 4);
        QCOMPARE(layout.labels.size(), 16);
        QCOMPARE(layout.labelRows, 2);
        // Two label rows add 2 * 54 px to the 680 px of a chart without labels. The axis title
        // moves down by the same amount and stays 50 px above the bottom edge.
        QCOMPARE(layout.height, 788);
        QCOMPARE(layout.axisTitleTop, 738.0);

        // Row 0 holds what fits the plot width with 22 px gaps; the next label would not.
        double used = 0.0;
        // Stays -1 until a label outside row 0 is met.
        int firstOfSecondRow = -1;
        for (int i = 0; i < layout.labels.size(); ++i) {
            const AnalysisReport::SpectrumChartLabel& label = layout.labels[i];
            QCOMPARE(label.text, AnalysisReport::formatNumber(frequencies[i], 4));
            QCOMPARE(label.width, labelWidth(label.text));
            // Adds up what row 0 needs: every label's width, plus a 22 px gap before each label
            // but the first.
            if (label.row == 0)
                used += label.width + (i > 0 ? 22.0 : 0.0);
            else if (firstOfSecondRow < 0)
                firstOfSecondRow = i;
        }
        // Must come before the uses below, which index the list with this value; -1 would be out
        // of bounds. A failed QVERIFY leaves the test function at once.
        QVERIFY(firstOfSecondRow > 0);
        QVERIFY(used <= layout.plotWidth());
        QVERIFY(used + 22.0 + layout.labels[firstOfSecondRow].width > layout.plotWidth());

        // Labels of a row do not overlap after the two passes and stay inside the plot span.
        for (int i = 1; i < layout.labels.size(); ++i) {
            // Labels are in ascending frequency order, so comparing neighbours of the same row
            // covers every pair. The 1e-9 absorbs rounding in the summed positions.
            if (layout.labels[i].row == layout.labels[i - 1].row)
                QVERIFY(layout.labels[i].left >= layout.labels[i - 1].left + layout.labels[i - 1].width + 22.0 - 1e-9);
        }
        for (const AnalysisReport::SpectrumChartLabel& label : layout.labels) {
            QVERIFY(label.left >= layout.leftMargin - 1e-9);
            QVERIFY(label.left + label.width <= 1535.0 + 1e-9);
        }
        const QImage image = AnalysisReport::renderSpectrumChart(snapshot, 0.0, 100.0, 0.0, 0.0, false);
        QCOMPARE(image.size(), QSize(1600, 788));
        // A second-row label box is white with label-coloured text at y 682..722.
        const AnalysisReport::SpectrumChartLabel& second = layout.labels[firstOfSecondRow];
        // Ink means blue exceeds red by more than 40. White, black and grey have equal channels
        // and cannot count, so only coloured text can set the flag. The scan stays 2 px inside the
        // box on each side.
        bool labelInk = false;
        for (int x = int(second.left) + 2; x < int(second.left + second.width) - 2; ++x) {
            for (int y = 684; y < 720; ++y) {
                const QColor c = image.pixelColor(x, y);
                labelInk = labelInk || (c.blue() > c.red() + 40);
            }
        }
        QVERIFY(labelInk);
    }

    // Both range edges are inclusive. The expected texts also fix the order and the number format:
    // ascending, without trailing zeros.
    void labelSelection_data()
    {
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addColumn<QList<double>>("candidates");
        QTest::addColumn<QStringList>("labels");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::addRow("at the lower edge") << 10.0 << 20.0 << QList<double>{10.0} << QStringList{QStringLiteral("10")};
        // With two label decimals this frequency would print as 20, the same as the edge itself.
        // The selection must therefore compare the unrounded value.
        QTest::addRow("just above the upper edge") << 10.0 << 20.0 << QList<double>{20.000001} << QStringList{};
        QTest::addRow("at the upper edge") << 10.0 << 20.0 << QList<double>{20.0} << QStringList{QStringLiteral("20")};
        QTest::addRow("sorted ascending") << 0.0 << 50.0 << QList<double>{30.0, 12.5, 40.25}
                                          << QStringList{QStringLiteral("12.5"), QStringLiteral("30"),
                                                         QStringLiteral("40.25")};
        // NaN compares false with everything, which breaks the ordering a sort relies on. The NaNs
        // stand between ordinary values here so that sorting before filtering could leave the rest
        // out of order.
        QTest::addRow("non-finite frequencies dropped before sorting")
            << 0.0 << 50.0 << QList<double>{nan, 30.0, inf, nan, 5.0, -inf, 17.0, nan}
            << QStringList{QStringLiteral("5"), QStringLiteral("17"), QStringLiteral("30")};
        // Both candidates lie inside -5 to 0, yet no label is expected, because a range whose
        // upper edge is not above zero shows nothing.
        QTest::addRow("upper edge not positive") << -5.0 << 0.0 << QList<double>{-1.0, 0.0} << QStringList{};
    }

    void labelSelection()
    {
        QFETCH(double, lower);
        QFETCH(double, upper);
        QFETCH(QList<double>, candidates);
        QFETCH(QStringList, labels);
        // The last bin is at 200 * 0.25 = 50 Hz, the upper end of the widest range in the rows.
        AnalysisExportSnapshot snapshot = chartSnapshot(201, 0.25, 0.3);
        addCandidates(&snapshot, candidates);
        const SpectrumChartLayout layout = AnalysisReport::layoutSpectrumChart(snapshot, lower, upper, false);
        QStringList texts;
        for (const AnalysisReport::SpectrumChartLabel& label : layout.labels)
            texts << label.text;
        QCOMPARE(texts, labels);
        // The few short labels of a row fit one label row, hence 680 + 54 = 734.
        QCOMPARE(layout.height, labels.isEmpty() ? 680 : 734);
        // Renders the same unusual inputs, among them non-finite candidates and the range -5 to 0,
        // and still expects an image.
        QVERIFY(!AnalysisReport::renderSpectrumChart(snapshot, lower, upper, 1.0, 2.0, false).isNull());
    }

    // The expected counts follow the bin width's decimal magnitude plus one: 0.001 Hz gives 4 in
    // the test above, 0.1 and 0.25 give 2, and 1 and 2 give 1. At 1e-20 this would be 21, so the
    // limit of 12 applies, and the text is still 12.3456 because trailing zeros are dropped.
    void labelDecimals_data()
    {
        QTest::addColumn<double>("binWidth");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("label");
        QTest::addRow("0.1 Hz bins") << 0.1 << 2 << QStringLiteral("12.35");
        QTest::addRow("0.25 Hz bins") << 0.25 << 2 << QStringLiteral("12.35");
        QTest::addRow("1 Hz bins") << 1.0 << 1 << QStringLiteral("12.3");
        QTest::addRow("2 Hz bins") << 2.0 << 1 << QStringLiteral("12.3");
        QTest::addRow("tiny bins capped") << 1e-20 << 12 << QStringLiteral("12.3456");
    }

    void labelDecimals()
    {
        QFETCH(double, binWidth);
        QFETCH(int, decimals);
        QFETCH(QString, label);
        // Eleven bins end far below 12.3456 Hz in most rows, for example at 1 Hz with 0.1 Hz bins.
        // The label must appear all the same, since only the displayed 0 to 20 Hz matters.
        AnalysisExportSnapshot snapshot = chartSnapshot(11, binWidth, 0.5);
        addCandidates(&snapshot, {12.3456});
        const SpectrumChartLayout layout = AnalysisReport::layoutSpectrumChart(snapshot, 0.0, 20.0, false);
        QCOMPARE(layout.labelDecimals, decimals);
        QCOMPARE(layout.labels.size(), 1);
        QCOMPARE(layout.labels[0].text, label);
    }

    // Enlarging sets the scale to the largest bin in range plus 10 percent: 0.2 becomes 0.22, with
    // ticks at quarters of that, 0.055 apart. Without any power the scale stays 1, since a scale
    // of zero could not be divided by.
    void powerScale_data()
    {
        QTest::addColumn<bool>("enlarged");
        QTest::addColumn<double>("peak");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QStringList>("ticks");
        QTest::addRow("full scale") << false << 0.2 << 1.0
                                    << QStringList{QStringLiteral("0"), QStringLiteral("0.25"), QStringLiteral("0.5"),
                                                   QStringLiteral("0.75"), QStringLiteral("1")};
        QTest::addRow("enlarged to the largest bin in range")
            << true << 0.2 << 0.22
            << QStringList{QStringLiteral("0"), QStringLiteral("0.055"), QStringLiteral("0.11"),
                           QStringLiteral("0.165"), QStringLiteral("0.22")};
        QTest::addRow("enlarged without power") << true << 0.0 << 1.0
                                                << QStringList{QStringLiteral("0"), QStringLiteral("0.25"),
                                                               QStringLiteral("0.5"), QStringLiteral("0.75"),
                                                               QStringLiteral("1")};
    }

    void powerScale()
    {
        QFETCH(bool, enlarged);
        QFETCH(double, peak);
        QFETCH(double, scale);
        QFETCH(QStringList, ticks);
        AnalysisExportSnapshot snapshot = chartSnapshot(401, 0.25, 0.0);
        snapshot.result.spectrum[50] = peak;  // 12.5 Hz, inside the range
        // If this bin were counted, the enlarged scale would be 1.1 instead of 0.22. The displayed
        // 10 to 20 Hz cover bins 10 / 0.25 = 40 to 20 / 0.25 = 80, so bin 200 must be ignored.
        snapshot.result.spectrum[200] = 1.0;  // 50 Hz, outside it
        const SpectrumChartLayout layout = AnalysisReport::layoutSpectrumChart(snapshot, 10.0, 20.0, enlarged);
        QCOMPARE(layout.firstBin, 40);
        QCOMPARE(layout.lastBin, 80);
        QVERIFY(qAbs(layout.scale - scale) < 1e-12);
        QCOMPARE(layout.powerTicks, ticks);
        const QFontMetricsF metrics(AnalysisReport::reportFont(28));
        double widest = 0.0;
        for (const QString& tick : ticks)
            widest = std::max(widest, metrics.horizontalAdvance(tick));
        // The margin grows only when the widest tick text exceeds 80 px; below that the minimum of
        // 105 holds. Its value shifts every x position in the plot.
        QCOMPARE(layout.leftMargin, std::max(105.0, widest + 25.0));
    }

    // The ordinary range splits into five equal intervals, 120 / 5 = 24 Hz each.
    void frequencyTicks()
    {
        const AnalysisExportSnapshot snapshot = chartSnapshot(1001, 0.125, 0.1);
        const SpectrumChartLayout full = AnalysisReport::layoutSpectrumChart(snapshot, 0.0, 120.0, false);
        QCOMPARE(AnalysisReport::spectrumChartFrequencyTicks(full),
                 (QStringList{QStringLiteral("0"), QStringLiteral("24"), QStringLiteral("48"), QStringLiteral("72"),
                              QStringLiteral("96"), QStringLiteral("120")}));
        // Five intervals of long texts do not fit a plot of about 1430 px: fewer are used,
        // each interval at least as wide as its widest text plus 24.
        AnalysisExportSnapshot fine = chartSnapshot(10, 1e-9, 0.1);
        // The narrow range at a large offset, together with the tiny bin width, makes the tick
        // texts long, which forces the interval count below five.
        const SpectrumChartLayout narrow = AnalysisReport::layoutSpectrumChart(fine, 123456789.123456, 123456790.987654, false);
        const QStringList ticks = AnalysisReport::spectrumChartFrequencyTicks(narrow);
        QVERIFY(ticks.size() < 6);
        const int n = int(ticks.size()) - 1;
        // A single interval is the least the axis can have, so the width rule is checked only when
        // there are more.
        if (n > 1) {
            int widest = 0;
            for (const QString& tick : ticks)
                widest = std::max(widest, QFontMetrics(AnalysisReport::reportFont(28)).horizontalAdvance(tick));
            QVERIFY(narrow.plotWidth() / n >= widest + 24);
        }
    }

    // An insideHz of -1 means the row has no shaded spot to probe, and only the white check runs.
    void bandShading_data()
    {
        QTest::addColumn<double>("bandLower");
        QTest::addColumn<double>("bandUpper");
        QTest::addColumn<double>("insideHz");
        QTest::addColumn<double>("outsideHz");
        QTest::addRow("band inside the range") << 20.0 << 40.0 << 30.0 << 60.0;
        QTest::addRow("band beyond the range is cut at the plot edge") << 80.0 << 150.0 << 99.0 << 70.0;
        QTest::addRow("empty band draws nothing") << 40.0 << 40.0 << -1.0 << 40.0;
        QTest::addRow("reversed band draws nothing") << 60.0 << 20.0 << -1.0 << 40.0;
    }

    void bandShading()
    {
        QFETCH(double, bandLower);
        QFETCH(double, bandUpper);
        QFETCH(double, insideHz);
        QFETCH(double, outsideHz);
        const AnalysisExportSnapshot snapshot = chartSnapshot(401, 0.25, 0.0);
        const SpectrumChartLayout layout = AnalysisReport::layoutSpectrumChart(snapshot, 0.0, 100.0, false);
        const QImage image = AnalysisReport::renderSpectrumChart(snapshot, 0.0, 100.0, bandLower, bandUpper, false);
        // Maps a frequency to a pixel column for the displayed 0 to 100 Hz. The divisor must
        // change together with that range.
        const auto xOf = [&](double hz) { return int(layout.leftMargin + layout.plotWidth() * hz / 100.0); };
        const int y = 250; // between grid lines, above the flat curve
        // White under (30, 110, 210) at alpha 28.
        const auto shaded = [](int channel) { return 255.0 + (channel - 255.0) * 28.0 / 255.0; };
        // The blend over white gives about 230.3 red, 239.1 green and 250.1 blue, for example 255
        // - 225 * 28 / 255 for red. The margin of 1.5 allows for rounding to whole channel values.
        if (insideHz >= 0) {
            const QColor inside = image.pixelColor(xOf(insideHz), y);
            QVERIFY2(qAbs(inside.red() - shaded(30)) <= 1.5 && qAbs(inside.green() - shaded(110)) <= 1.5
                         && qAbs(inside.blue() - shaded(210)) <= 1.5,
                     qPrintable(inside.name()));
        }
        QCOMPARE(image.pixelColor(xOf(outsideHz), y), QColor(Qt::white));
        // Nothing is shaded right of the plot.
        QCOMPARE(image.pixelColor(1560, y), QColor(Qt::white));
    }

    // The limit of 100 bins is inclusive, and the full-scale chart has no dots even with few bins.
    void dotsOnlyForFewEnlargedBins_data()
    {
        QTest::addColumn<int>("binsInRange");
        QTest::addColumn<bool>("enlarged");
        QTest::addColumn<bool>("dots");
        QTest::addRow("40 bins enlarged") << 40 << true << true;
        QTest::addRow("100 bins enlarged") << 100 << true << true;
        QTest::addRow("101 bins enlarged") << 101 << true << false;
        QTest::addRow("40 bins full scale") << 40 << false << false;
    }

    void dotsOnlyForFewEnlargedBins()
    {
        QFETCH(int, binsInRange);
        QFETCH(bool, enlarged);
        QFETCH(bool, dots);
        // Bins 0..binsInRange-1 at 1 Hz, the whole range displayed; flat at 0.5.
        const AnalysisExportSnapshot snapshot = chartSnapshot(binsInRange, 1.0, 0.5);
        const SpectrumChartLayout layout =
            AnalysisReport::layoutSpectrumChart(snapshot, 0.0, binsInRange - 1.0, enlarged);
        QCOMPARE(layout.binCount(), binsInRange);
        const QImage image = AnalysisReport::renderSpectrumChart(snapshot, 0.0, binsInRange - 1.0, 0.0, 0.0, enlarged);
        // Inverts the power axis: zero is at y 565 and full scale 510 px higher. Enlarged, the
        // scale is 0.55 and the curve lies near y 101.4; at full scale it lies at y 310.
        const double curveY = 565.0 - 510.0 * 0.5 / layout.scale;
        // A pixel row about 2 px above the 2 px line: only dots of radius 3 reach it.
        const int row = int(std::floor(curveY)) - 2;
        // Starts 5 px right of the left edge and stops 5 px before x 1535, so that ink at the
        // plot's borders is not taken for dots.
        const int ink = nonWhiteInRow(image, row, int(layout.leftMargin) + 5, 1530);
        QCOMPARE(ink > 0, dots);
    }

    // About 8193 bins share some 1430 columns, more than five bins per column. Drawing one sampled
    // bin per column could miss the spike, so each column has to show the extremes of its bins.
    void denseSpectrumIsAnEnvelope()
    {
        AnalysisExportSnapshot snapshot = chartSnapshot(8193, 0.0146484375, 0.05);
        snapshot.result.spectrum[4000] = 1.0; // one narrow spike among 8193 bins
        const double upper = 8192 * 0.0146484375;
        const SpectrumChartLayout layout = AnalysisReport::layoutSpectrumChart(snapshot, 0.0, upper, false);
        // Confirms that there are more bins than columns; otherwise the dense case would not be
        // tested.
        QVERIFY(layout.binCount() > int(layout.plotWidth()));
        const QImage image = AnalysisReport::renderSpectrumChart(snapshot, 0.0, upper, 0.0, 0.0, false);
        const int spikeX = int(layout.leftMargin + layout.plotWidth() * 4000.0 / 8192.0);
        bool reachesTop = false;
        // The spike peaks at y 55, and y 70 still stands for a power of about 0.97, which the flat
        // 0.05 level near y 540 cannot reach. Two columns on each side allow for rounding of the
        // spike's position.
        for (int x = spikeX - 2; x <= spikeX + 2; ++x) {
            const QColor c = image.pixelColor(x, 70);
            reachesTop = reachesTop || (c.blue() > 120 && c.red() < 120);
        }
        QVERIFY(reachesTop);
        // Away from the spike the curve stays low.
        const QColor quiet = image.pixelColor(int(layout.leftMargin) + 200, 70);
        QCOMPARE(quiet, QColor(Qt::white));
    }

    // The export takes no range, so the image height serves as evidence of it: 734 means a label
    // row exists, 680 means none.
    void exportImageUsesTheWholeSpectrum()
    {
        // Fewer than 2 bins: the display range is 0..1 Hz, so a candidate at 0.5 Hz is labelled.
        AnalysisExportSnapshot single = chartSnapshot(1, 0.5, 1.0);
        addCandidates(&single, {0.5});
        QCOMPARE(AnalysisReport::spectrumExportImage(single).size(), QSize(1600, 734));
        AnalysisExportSnapshot many = chartSnapshot(101, 0.5, 0.2);
        addCandidates(&many, {49.0, 50.5});
        // 50.5 Hz lies above the last bin (50 Hz): one label.
        QCOMPARE(AnalysisReport::spectrumExportImage(many).size(), QSize(1600, 734));
        // The height is the same for one label or two in one row, so the count is checked through
        // the layout with the range 0 to 50 Hz.
        QCOMPARE(AnalysisReport::layoutSpectrumChart(many, 0.0, 50.0, false).labels.size(), 1);
        // No bins and a bin width of zero must still give a chart of the normal size without
        // labels.
        const AnalysisExportSnapshot empty = chartSnapshot(0, 0.0);
        QCOMPARE(AnalysisReport::spectrumExportImage(empty).size(), QSize(1600, 680));
    }
};

// Creates the application object before the tests run; measuring and painting text with Qt fonts
// depends on it.
QTEST_MAIN(TestSpectrumChart)
#include "tst_spectrum_chart.moc"
