// Band-power and phase map figures: geometry as numbers, colour scales, and the pixels that
// carry meaning (tint, marks, outline, legend ends); the three PNG exports checked by pngcheck.

#include "analysis_fixture.h"
#include "document_tools.h"

#include "reporting/analysis_export_format.h"
#include "reporting/analysis_export_writer.h"
#include "reporting/map_figure.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace vexo;
using namespace vexo::reporting;
using namespace vexo::reporting::test;
using AnalysisReport::MapFigureGeometry;

namespace {

// Checks the band-power and phase map figures that AnalysisReport draws from a snapshot. Most
// tests take a snapshot from frameSnapshot, a flat grey frame with fixture data around it, change
// the fields under test, render, and read single pixels at places worked out from the figure
// geometry. Because the frame is flat, a tinted pixel can be predicted through overFrame and an
// untouched one comes back as the frame grey. Colour scale and legend text tests call their
// functions directly. The export tests write into a temporary folder and look at what ends up
// there.
const QColor kFrameGrey(90, 90, 90);

// The region is given in fractions of the frame, so the default covers all of it. Only the frame
// and the region are replaced; cells, spectra and phase samples stay as the fixture made them, and
// each caller gets its own snapshot to change.
AnalysisExportSnapshot frameSnapshot(const QSize& frame, const QRectF& roi = QRectF(0, 0, 1, 1))
{
    AnalysisExportSnapshot snapshot = AnalysisFixture().snapshot();
    snapshot.result.firstFrame = QImage(frame, QImage::Format_ARGB32_Premultiplied);
    snapshot.result.firstFrame.fill(kFrameGrey);
    snapshot.result.request.roi = roi;
    return snapshot;
}

// The colour a cell tint leaves over the grey frame.
QColor overFrame(const QColor& tint)
{
    // A tint is expected at 65 percent over the frame. For a red of 33 that is 21.45 + 31.5,
    // rounded to 53. The 90 passed below is the grey of kFrameGrey, so the two must change
    // together.
    const auto mix = [](int c, int under) { return qRound(0.65 * c + 0.35 * under); };
    return QColor(mix(tint.red(), 90), mix(tint.green(), 90), mix(tint.blue(), 90));
}

// Each colour channel may differ by the tolerance; alpha is not compared. The default of 2 absorbs
// rounding in the blend, 0 demands the exact colour, and the wide values of 30 to 40 are for thin
// strokes and small marks whose pixels may be partly covered.
bool near(const QColor& a, const QColor& b, int tolerance = 2)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

// Failure text for QVERIFY2, since near only yields true or false and would not show which channel
// was off.
QString describe(const QColor& a, const QColor& b)
{
    return QStringLiteral("(%1,%2,%3) vs (%4,%5,%6)")
        .arg(a.red()).arg(a.green()).arg(a.blue()).arg(b.red()).arg(b.green()).arg(b.blue());
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the row table for the
// slot with the same stem, so its column names and types must match the QFETCH lines there.
class TestMapFigure : public QObject {
    Q_OBJECT

private slots:
    // The expected numbers follow one set of rules. The picture is scaled up or down to the
    // largest size inside 1600 x 1050, the canvas is at least 1000 wide and is 150 taller than the
    // picture, the picture is centred, and the legend is 140 shorter than the canvas width.
    void geometry_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QRectF>("roi");
        QTest::addColumn<bool>("closeUp");
        QTest::addColumn<QSize>("map");
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<double>("mapLeft");
        QTest::addColumn<int>("legend");
        const QRectF full(0, 0, 1, 1);
        QTest::addRow("landscape 1920 x 1080") << QSize(1920, 1080) << full << false << QSize(1600, 900)
                                               << QSize(1600, 1050) << 0.0 << 1460;
        // Height is the limit here: 1080 * 1050 / 1920 = 590.6, rounded to 591. The canvas stays
        // at its minimum of 1000, so the left margin is (1000 - 591) / 2 = 204.5; the half pixel
        // is kept, not rounded.
        QTest::addRow("portrait 1080 x 1920") << QSize(1080, 1920) << full << false << QSize(591, 1050)
                                              << QSize(1000, 1200) << 204.5 << 860;
        QTest::addRow("4:3 640 x 480 enlarged") << QSize(640, 480) << full << false << QSize(1400, 1050)
                                                << QSize(1400, 1200) << 0.0 << 1260;
        QTest::addRow("small 96 x 54 enlarged") << QSize(96, 54) << full << false << QSize(1600, 900)
                                                << QSize(1600, 1050) << 0.0 << 1460;
        // The picture width equals the minimum canvas width, so the margin is exactly zero and the
        // legend is 1000 - 140 = 860.
        QTest::addRow("exactly 1000 wide") << QSize(1000, 1050) << full << false << QSize(1000, 1050)
                                           << QSize(1000, 1200) << 0.0 << 860;
        QTest::addRow("phone 360 x 640") << QSize(360, 640) << full << false << QSize(591, 1050)
                                         << QSize(1000, 1200) << 204.5 << 860;
        QTest::addRow("close-up of the centre") << QSize(1920, 1080) << QRectF(0.25, 0.25, 0.5, 0.5) << true
                                                << QSize(1600, 900) << QSize(1600, 1050) << 0.0 << 1460;
        // The region runs from 0.8 to 1.2 and is cut at 1.0, leaving 384 x 540 source pixels.
        // Scaled to a height of 1050 the width is 384 * 1050 / 540 = 746.7, so 747, with a margin
        // of (1000 - 747) / 2 = 126.5.
        QTest::addRow("close-up cut at the frame edge") << QSize(1920, 1080) << QRectF(0.8, 0.1, 0.4, 0.5) << true
                                                        << QSize(747, 1050) << QSize(1000, 1200) << 126.5 << 860;
        // Same region as the row above, but without the close-up the size must come from the whole
        // frame.
        QTest::addRow("region ignored without close-up") << QSize(1920, 1080) << QRectF(0.8, 0.1, 0.4, 0.5) << false
                                                          << QSize(1600, 900) << QSize(1600, 1050) << 0.0 << 1460;
    }

    void geometry()
    {
        QFETCH(QSize, frame);
        QFETCH(QRectF, roi);
        QFETCH(bool, closeUp);
        QFETCH(QSize, map);
        QFETCH(QSize, canvas);
        QFETCH(double, mapLeft);
        QFETCH(int, legend);
        const AnalysisExportSnapshot snapshot = frameSnapshot(frame, roi);
        const MapFigureGeometry geometry = AnalysisReport::mapFigureGeometry(snapshot, closeUp);
        QCOMPARE(geometry.mapSize, map);
        QCOMPARE(geometry.canvasSize, canvas);
        QCOMPARE(geometry.mapLeft, mapLeft);
        QCOMPARE(geometry.legendLength, legend);
        // The geometry is computed separately from the drawing, so the rendered image is held
        // against the same canvas size. Both calls must get the same closeUp value, or they
        // describe different figures.
        const QImage figure = AnalysisReport::renderMapFigure(snapshot, false, 10.0, 14.0, closeUp);
        QCOMPARE(figure.size(), canvas);
        QCOMPARE(figure.format(), QImage::Format_ARGB32_Premultiplied);
        // White beside the picture, the picture itself over the frame.
        if (mapLeft >= 1.0)
            QCOMPARE(figure.pixelColor(int(mapLeft) - 1, map.height() / 2), QColor(Qt::white));
        // Two pixels under the picture is still above the legend bar, which starts 48 pixels below
        // it, so the background must show.
        QCOMPARE(figure.pixelColor(canvas.width() / 2, map.height() + 2), QColor(Qt::white));
    }

    // The region is 960 x 540 source pixels and is enlarged by 5/3 to 1600 x 900. Its red quarter
    // must therefore land on 0..800 x 0..450 of the figure, which proves both the offset and the
    // scale of the crop.
    void closeUpEnlargesTheRegion()
    {
        AnalysisExportSnapshot snapshot = frameSnapshot(QSize(1920, 1080), QRectF(0.25, 0.25, 0.5, 0.5));
        // Without spectra no cell is tinted, so the colours of the frame can be compared directly.
        snapshot.result.siteSpectra.clear();
        QPainter painter(&snapshot.result.firstFrame);
        painter.fillRect(QRect(480, 270, 480, 270), Qt::red);      // top-left quarter of the region
        // The painter has to finish before the image is handed to the renderer.
        painter.end();
        const QImage figure = AnalysisReport::renderMapFigure(snapshot, false, 10.0, 14.0, true);
        // The centres of the red quarter and of the opposite, still grey quarter: far from the
        // outline and from any blending at the colour edge.
        QVERIFY(near(figure.pixelColor(400, 225), Qt::red));
        QVERIFY(near(figure.pixelColor(1200, 675), kFrameGrey));
        // The outline coincides with the picture border: half of it shows.
        QVERIFY(near(figure.pixelColor(800, 0), QColor(20, 130, 210), 40));
    }

    // Cases where there is nothing to draw: no picture at all, or a close-up whose region has no
    // area inside the frame. The last row starts at 1.2, beyond the right edge, so cutting it at
    // the frame leaves nothing.
    void nullFigures_data()
    {
        QTest::addColumn<bool>("frame");
        QTest::addColumn<QRectF>("roi");
        QTest::addColumn<bool>("closeUp");
        QTest::addRow("no first frame") << false << QRectF(0, 0, 1, 1) << false;
        QTest::addRow("zero-width region close-up") << true << QRectF(0.3, 0.2, 0.0, 0.5) << true;
        QTest::addRow("region outside the frame close-up") << true << QRectF(1.2, 0.2, 0.3, 0.5) << true;
    }

    void nullFigures()
    {
        QFETCH(bool, frame);
        QFETCH(QRectF, roi);
        QFETCH(bool, closeUp);
        AnalysisExportSnapshot snapshot = frameSnapshot(QSize(640, 360), roi);
        if (!frame)
            snapshot.result.firstFrame = QImage();
        // Both kinds of figure must refuse the same input with a null image, which callers can
        // test for, instead of an empty canvas.
        QVERIFY(AnalysisReport::renderMapFigure(snapshot, false, 10.0, 14.0, closeUp).isNull());
        QVERIFY(AnalysisReport::renderMapFigure(snapshot, true, 10.0, 14.0, closeUp).isNull());
    }

    // The rows fix five colour stops at 0, 0.25, 0.5, 0.75 and 1. The logarithmic scale spreads
    // the four decades from 0.0001 to 1 over them, so 0.01 lies two decades up, at 0.5, and gets
    // the middle stop.
    void bandPowerColor_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("logarithmic");
        QTest::addColumn<QColor>("color");
        QTest::addRow("log floor") << 0.0001 << true << QColor(68, 1, 84);
        QTest::addRow("log below the floor") << 0.00001 << true << QColor(68, 1, 84);
        QTest::addRow("log centre") << 0.01 << true << QColor(33, 145, 140);
        QTest::addRow("log top") << 1.0 << true << QColor(253, 231, 37);
        // Values outside the scale take the colour of the nearer end, on both scales.
        QTest::addRow("log above the top") << 7.0 << true << QColor(253, 231, 37);
        QTest::addRow("linear zero") << 0.0 << false << QColor(68, 1, 84);
        QTest::addRow("linear quarter") << 0.25 << false << QColor(59, 82, 139);
        QTest::addRow("linear three quarters") << 0.75 << false << QColor(94, 201, 98);
        QTest::addRow("linear top") << 1.0 << false << QColor(253, 231, 37);
        QTest::addRow("linear negative") << -0.5 << false << QColor(68, 1, 84);
        // Halfway between the first two stops the channels are averaged: (68 + 59) / 2 = 63.5, (1
        // + 82) / 2 = 41.5 and (84 + 139) / 2 = 111.5. The tolerance of 1 leaves the direction of
        // rounding open.
        QTest::addRow("linear between stops") << 0.125 << false << QColor(qRound(63.5), qRound(41.5), qRound(111.5));
    }

    void bandPowerColor()
    {
        QFETCH(double, value);
        QFETCH(bool, logarithmic);
        QFETCH(QColor, color);
        const QColor actual = AnalysisReport::bandPowerColor(value, logarithmic);
        QVERIFY2(near(actual, color, 1), qPrintable(describe(actual, color)));
        // The scale colour itself is opaque; the 65 percent strength seen on a cell belongs to the
        // drawing of the map.
        QCOMPARE(actual.alpha(), 255);
    }

    void legendTexts_data()
    {
        QTest::addColumn<bool>("phase");
        QTest::addColumn<bool>("logarithmic");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("ticks");
        QTest::addRow("phase") << true << true << QStringLiteral("Relative phase, degrees")
                               << QStringList{"-180°", "-90°", "0°", "90°", "180°"};
        QTest::addRow("band power, logarithmic") << false << true
                                                 << QStringLiteral("Relative band power · logarithmic colors")
                                                 << QStringList{"0.0001", "0.001", "0.01", "0.1", "1"};
        // The linear legend starts at 0.0001 and not at 0, because cells below that floor are not
        // tinted on either scale.
        QTest::addRow("band power, linear") << false << false << QStringLiteral("Relative band power · linear colors")
                                            << QStringList{"0.0001", "0.25", "0.5", "0.75", "1"};
    }

    void legendTexts()
    {
        QFETCH(bool, phase);
        QFETCH(bool, logarithmic);
        QFETCH(QString, title);
        QFETCH(QStringList, ticks);
        QCOMPARE(AnalysisReport::mapLegendTitle(phase, logarithmic), title);
        QCOMPARE(AnalysisReport::mapLegendTicks(phase, logarithmic), ticks);
    }

    // Cells are tinted by their band power relative to the strongest site; below 0.0001 and
    // invalid rows leave the frame as it is.
    void bandPowerCells_data()
    {
        QTest::addColumn<bool>("logarithmic");
        QTest::addColumn<double>("power");
        QTest::addColumn<bool>("tinted");
        QTest::addColumn<QColor>("tint");
        QTest::addRow("0.01 on the log scale") << true << 0.01 << true << QColor(33, 145, 140);
        // 0.01 falls between two stops of the linear scale, so the expected tint is taken from
        // bandPowerColor, which has its own test. This row shows that the snapshot's scale setting
        // reaches the cells.
        QTest::addRow("0.01 on the linear scale") << false << 0.01 << true
                                                  << AnalysisReport::bandPowerColor(0.01, false);
        // Just under the floor of 0.0001. bandPowerColor would still return the lowest colour for
        // it, so leaving the cell untinted has to be decided by the map drawing.
        QTest::addRow("below the display floor") << true << 0.00009 << false << QColor();
        // With a power of 1 every site ties with site 0, and a tie must still give the top colour.
        QTest::addRow("strongest site") << true << 1.0 << true << QColor(253, 231, 37);
    }

    void bandPowerCells()
    {
        QFETCH(bool, logarithmic);
        QFETCH(double, power);
        QFETCH(bool, tinted);
        QFETCH(QColor, tint);
        AnalysisExportSnapshot snapshot = frameSnapshot(QSize(1920, 1080));
        snapshot.logarithmicColors = logarithmic;
        std::vector<project_data::SiteSpectrum>& spectra = snapshot.result.siteSpectra;
        // Site 0 gets power 1 and all others the row's power, so the relative value of cell 5
        // equals the number in the row. Spectra and cells are matched by index, so there must be
        // at least as many cells as spectra.
        for (size_t i = 0; i < spectra.size(); ++i)
            spectra[i] = AnalysisFixture::siteSpectrum(snapshot.cells[i].cell, i == 0 ? 1.0 : power, 1e-14);
        const QImage figure = AnalysisReport::renderMapFigure(snapshot, false, 10.0, 14.0, false);
        const MapFigureGeometry geometry = AnalysisReport::mapFigureGeometry(snapshot, false);
        // Cell 5 (row 1, column 1), away from its sample dot.
        const QRectF cell = AnalysisReport::mapRectToFigure(geometry, snapshot.cells[5].cell);
        // Twenty pixels in from the cell's top left corner keeps the probe clear of the cell edges
        // as well.
        const QColor pixel = figure.pixelColor(int(cell.left() + 20), int(cell.top() + 20));
        const QColor expected = tinted ? overFrame(tint) : kFrameGrey;
        QVERIFY2(near(pixel, expected), qPrintable(describe(pixel, expected)));
        // Its sample mark: a white dot with a black edge, only on a tinted cell.
        const QPointF dot = AnalysisReport::mapPointToFigure(geometry, QPointF(snapshot.cells[5].sampleX,
                                                                                  snapshot.cells[5].sampleY));
        // Compares two truth values, so the row also fails if a mark appears on an untinted cell.
        // The grey of 90 is far outside the tolerance of 30 around white.
        QCOMPARE(near(figure.pixelColor(dot.toPoint()), Qt::white, 30), tinted);
        // Cell 0 is the strongest: always the top of the scale.
        const QRectF strongest = AnalysisReport::mapRectToFigure(geometry, snapshot.cells[0].cell);
        QVERIFY(near(figure.pixelColor(int(strongest.left() + 20), int(strongest.top() + 20)),
                     overFrame(AnalysisReport::bandPowerColor(1.0, logarithmic))));
    }

    // A band starting at 0 Hz is refused for tinting, yet the figure is still drawn. This differs
    // from a missing frame, which gives a null image.
    void invalidBandLeavesTheFrameUntinted()
    {
        AnalysisExportSnapshot snapshot = frameSnapshot(QSize(1920, 1080));
        const QImage figure = AnalysisReport::renderMapFigure(snapshot, false, 0.0, 14.0, false);
        QVERIFY(!figure.isNull());
        QVERIFY(near(figure.pixelColor(100, 100), kFrameGrey));
    }

    // Covers the phase hues and the marks of the sample points. Changes are made through the
    // samples reference, so they must be in place before each render; the figure is a finished
    // image and does not follow later edits.
    void phaseCells()
    {
        AnalysisExportSnapshot snapshot = frameSnapshot(QSize(1920, 1080));
        std::vector<project_data::RelativePhaseSample>& samples = snapshot.phaseSamples;
        // One full turn of hue covers -180 to 180 degrees, so both ends share hue 0 and 0 degrees
        // lies opposite at 0.5. Samples 0 and 1 must look the same, as they mean the same phase.
        samples[0].phaseDegrees = 180.0;
        samples[1].phaseDegrees = -180.0;
        samples[2].phaseDegrees = 0.0;
        samples[3].valid = false;            // neither tinted nor marked
        samples[3].phaseDegrees = 90.0;
        samples[6].valid = false;            // the reference, invalid: no ring
        // The reference is chosen by site index and points at the sample just made invalid.
        snapshot.phaseReferenceSite = 6;
        const QImage figure = AnalysisReport::renderMapFigure(snapshot, true, 10.0, 14.0, false);
        const MapFigureGeometry geometry = AnalysisReport::mapFigureGeometry(snapshot, false);
        const auto cellPixel = [&](int i) {
            const QRectF cell = AnalysisReport::mapRectToFigure(geometry, samples[size_t(i)].cell);
            return figure.pixelColor(int(cell.left() + 20), int(cell.top() + 20));
        };
        // The dx shift moves the probe sideways from the sample point: 0 reads the dot, 8 reads
        // the place where a reference ring would run.
        const auto samplePixel = [&](int i, double dx) {
            const QPointF p = AnalysisReport::mapPointToFigure(
                geometry, QPointF(samples[size_t(i)].sampleX, samples[size_t(i)].sampleY));
            return figure.pixelColor(int(std::floor(p.x() + dx)), int(std::floor(p.y())));
        };
        QCOMPARE(cellPixel(0), cellPixel(1));
        QVERIFY2(near(cellPixel(0), overFrame(QColor::fromHsvF(0.0f, 0.8f, 0.95f))), qPrintable(cellPixel(0).name()));
        QVERIFY(near(cellPixel(2), overFrame(QColor::fromHsvF(0.5f, 0.8f, 0.95f))));
        // A tolerance of 0, since a cell that is not drawn must leave the frame exactly as it was.
        QVERIFY(near(cellPixel(3), kFrameGrey, 0));
        QVERIFY(near(samplePixel(3, 0), kFrameGrey, 0));
        QVERIFY(near(samplePixel(6, 8), kFrameGrey, 0));

        // A valid reference gets the white ring of radius 8 and no dot in its centre.
        snapshot.phaseReferenceSite = 2;
        // Only the reference site changed, which does not move anything, so the geometry from
        // above still holds for this second figure.
        const QImage withRing = AnalysisReport::renderMapFigure(snapshot, true, 10.0, 14.0, false);
        const QPointF centre = AnalysisReport::mapPointToFigure(geometry, QPointF(samples[2].sampleX, samples[2].sampleY));
        QVERIFY(near(withRing.pixelColor(int(centre.x() + 8), int(centre.y())), Qt::white, 40));
        // The ring replaces the dot, so the tint of 0 degrees must show through in the middle.
        QVERIFY(near(withRing.pixelColor(int(centre.x()), int(centre.y())), overFrame(QColor::fromHsvF(0.5f, 0.8f, 0.95f))));
    }

    void outlineAndLegend_data()
    {
        QTest::addColumn<bool>("phase");
        QTest::addColumn<bool>("logarithmic");
        QTest::addColumn<QColor>("first");
        QTest::addColumn<QColor>("middle");
        QTest::addColumn<QColor>("last");
        const QColor hue0 = QColor::fromHsvF(0.0f, 0.8f, 0.95f);
        // Hue is circular, so the bar begins and ends with the same colour. Its middle is 0
        // degrees at hue 0.5.
        QTest::addRow("phase wraps to hue 0") << true << true << hue0 << QColor::fromHsvF(0.5f, 0.8f, 0.95f) << hue0;
        QTest::addRow("logarithmic band power") << false << true << QColor(68, 1, 84) << QColor(33, 145, 140)
                                                << QColor(253, 231, 37);
        // Same colours as the logarithmic row: the bar shows the scale by position, and the two
        // scales differ only in the values written at the ticks.
        QTest::addRow("linear band power") << false << false << QColor(68, 1, 84) << QColor(33, 145, 140)
                                           << QColor(253, 231, 37);
    }

    // The region here is only outlined, not enlarged. Its left edge is at 0.1 * 1600 = 160 and its
    // top at 0.2 * 900 = 180.
    void outlineAndLegend()
    {
        QFETCH(bool, phase);
        QFETCH(bool, logarithmic);
        QFETCH(QColor, first);
        QFETCH(QColor, middle);
        QFETCH(QColor, last);
        AnalysisExportSnapshot snapshot = frameSnapshot(QSize(1920, 1080), QRectF(0.1, 0.2, 0.5, 0.5));
        snapshot.logarithmicColors = logarithmic;
        // With no samples and no spectra the inside of the region stays plain grey, so the outline
        // and the fill can be told apart.
        snapshot.phaseSamples.clear();
        snapshot.result.siteSpectra.clear();
        const QImage figure = AnalysisReport::renderMapFigure(snapshot, phase, 10.0, 14.0, false);
        // Outline: (0.1 .. 0.6) x (0.2 .. 0.7) of a 1600 x 900 picture.
        QVERIFY(near(figure.pixelColor(160, 400), QColor(20, 130, 210), 30));
        QVERIFY(near(figure.pixelColor(500, 180), QColor(20, 130, 210), 30));
        // Well inside the outline, where the frame must be unchanged: the region is framed, not
        // filled.
        QVERIFY(near(figure.pixelColor(500, 400), kFrameGrey, 0));
        // Legend bar: 1460 columns from x 70, y 948..967.
        const int y = 900 + 58;
        // The bar's end columns, 70 and 1529, carry the exact ends of the scale. Column 800 is
        // position 730 of 1459, a hair past the middle, hence the wider tolerance there.
        QVERIFY(near(figure.pixelColor(70, y), first, 1));
        QVERIFY(near(figure.pixelColor(70 + 1459, y), last, 1));
        QVERIFY(near(figure.pixelColor(70 + 730, y), middle, 3));
        // One column outside each end, and below one row above the bar, must be white. This pins
        // the size of the bar, not just its colours.
        QCOMPARE(figure.pixelColor(69, y), QColor(Qt::white));
        QCOMPARE(figure.pixelColor(70 + 1460, y), QColor(Qt::white));
        QCOMPARE(figure.pixelColor(800, 900 + 47), QColor(Qt::white));
    }

    // Each export depends on its own flag. Dropping the power map must not take the phase map with
    // it, so the phase export is checked again in between.
    void exportImages()
    {
        AnalysisExportSnapshot snapshot = frameSnapshot(QSize(1920, 1080));
        QVERIFY(!AnalysisReport::mapExportImage(snapshot, false).isNull());
        QVERIFY(!AnalysisReport::mapExportImage(snapshot, true).isNull());
        snapshot.hasPowerMap = false;
        QVERIFY(AnalysisReport::mapExportImage(snapshot, false).isNull());
        QVERIFY(!AnalysisReport::mapExportImage(snapshot, true).isNull());
        snapshot.hasPhase = false;
        QVERIFY(AnalysisReport::mapExportImage(snapshot, true).isNull());
    }

    // The three PNG exports pass an independent PNG checker and decode at the given sizes.
    void pngExports_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("size");
        QTest::addRow("spectrum") << int(SpectrumPng) << QSize(1920, 1080) << QSize(1600, 734);
        QTest::addRow("power map, landscape") << int(PowerMapPng) << QSize(1920, 1080) << QSize(1600, 1050);
        QTest::addRow("phase map, portrait") << int(PhaseMapPng) << QSize(1080, 1920) << QSize(1000, 1200);
        // A 2704 x 1520 video reduced to 1920 wide is 1079 high. The picture is then 1600 * 1079 /
        // 1920 = 899.2, so 899, and the canvas 899 + 150 = 1049: an odd height must survive
        // rounding.
        QTest::addRow("power map, 2704 x 1520 source") << int(PowerMapPng) << QSize(1920, 1079) << QSize(1600, 1049);
    }

    void pngExports()
    {
        QFETCH(int, format);
        QFETCH(QSize, frame);
        QFETCH(QSize, size);
        const AnalysisExportSnapshot snapshot = frameSnapshot(frame);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("figure.png"));
        // An empty text means success; otherwise it is the message for the user.
        QCOMPARE(AnalysisReport::writeAnalysisExport(path, format, snapshot), QString());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Qt decodes the file first, so the size is checked even on a machine without pngcheck,
        // where the test then ends as skipped.
        const QImage decoded = QImage::fromData(file.readAll(), "PNG");
        QCOMPARE(decoded.size(), size);

        const QString pngcheck = tool("pngcheck");
        if (pngcheck.isEmpty())
            QSKIP("pngcheck is installed by scripts/setup");
        QByteArray output;
        QVERIFY2(runTool(pngcheck, {path}, &output), output.constData());
        // Looks for the size in the form (1600x1050, within the checker's output, so the header is
        // confirmed by a second reader.
        QVERIFY2(output.contains(QStringLiteral("(%1x%2,").arg(size.width()).arg(size.height()).toLatin1()),
                 output.constData());
    }

    // Two ways to have no figure, a cleared flag and a missing frame, must both end in the same
    // message and leave no file.
    void powerMapExportWithoutAMapFails()
    {
        AnalysisExportSnapshot snapshot = frameSnapshot(QSize(640, 360));
        snapshot.hasPowerMap = false;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("power.png"));
        QCOMPARE(AnalysisReport::writeAnalysisExport(path, PowerMapPng, snapshot),
                 QStringLiteral("The export could not be written. No completed file was saved."));
        QVERIFY(!QFile::exists(path));
        snapshot.hasPowerMap = true;
        snapshot.result.firstFrame = QImage();
        QCOMPARE(AnalysisReport::writeAnalysisExport(path, PowerMapPng, snapshot),
                 QStringLiteral("The export could not be written. No completed file was saved."));
        // Checks the whole folder and not only the target name, so a leftover temporary file would
        // be noticed too.
        QVERIFY(QDir(dir.path()).isEmpty());
    }
};

// Sets up a GUI application object, which drawing text into the figures needs.
QTEST_MAIN(TestMapFigure)
#include "tst_map_figure.moc"
