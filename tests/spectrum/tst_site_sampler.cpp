/*
 * Feeds a SiteSampler drawn frames whose motion is known and checks what it measures at each site
 * of a grid. Tests that read results add one frame more than the number of samples, since sample k
 * belongs to frame k + 1, and then call extract for sites, spectra and segments. Shifted gratings
 * give the expected phase, and grey frames give sites without contrast. measureRuns,
 * detrendSegments and traceWindow are checked on plain arrays, without a sampler. The samplers
 * share one worker pool, which init sets to four threads before each test.
 */
#include "spectrum/site_sampler.h"

#include "zavara/worker_pool.h"

#include <QImage>
#include <QTest>

#include <cmath>
#include <limits>

using namespace vexo;
using namespace vexo::SpectrumAnalysis;
using vexo::project_data::SiteSpectrum;
using vexo::project_data::SpectrumSite;

namespace {

constexpr double kPi = 3.141592653589793;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

QImage greyFrame(QSize size, int level = 128)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(level, level, level));
    return image;
}

// Vertical grating (bars along y) shifted by shiftPx towards +x: every pixel is the
// analytic grating sampled at its centre minus the shift.
QImage gratingFrame(QSize size, double periodPx, double shiftPx, double contrast = 60.0)
{
    QImage image(size, QImage::Format_RGB32);
    for (int x = 0; x < size.width(); ++x) {
        // With period 6 and no shift, pixel 1 has its centre at 1.5, a quarter period, and gets
        // 128 + 60 = 188; pixel 4 gets 68. Levels are rounded to whole numbers, so a very small
        // shift changes only some of the columns.
        const double v = 128.0 + contrast * std::sin(2.0 * kPi * (x + 0.5 - shiftPx) / periodPx);
        const int level = qBound(0, int(std::lround(v)), 255);
        for (int y = 0; y < size.height(); ++y)
            image.setPixel(x, y, qRgb(level, level, level));
    }
    return image;
}

// Holds everything one extraction yields: spectra and sites are filled through output parameters,
// segments is the return value.
struct Run {
    std::vector<SiteSpectrum> spectra;
    std::vector<SpectrumSite> sites;
    std::vector<std::vector<float>> segments;
};

Run extract(SiteSampler& sampler)
{
    Run run;
    run.segments = sampler.extractSegments(run.spectra, run.sites);
    return run;
}

} // namespace

class TestSiteSampler : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Qt Test calls init before each test function and each data row, so the thread count is
        // the same whichever test is run alone.
        m_pool.setThreadCount(4);
    }

    void greyFramesGiveUntexturedCentres()
    {
        // The region maps to pixels (40, 48, 200, 120) of a 400 x 240 frame: no reduction.
        const QSize frameSize(400, 240);
        SiteSampler sampler(QRectF(0.1, 0.2, 0.5, 0.5), 64, QSize(16, 8), m_pool);
        // 64 samples take 65 frames, because the first frame has no earlier one to be compared
        // with.
        for (int i = 0; i < 65; ++i)
            QVERIFY(sampler.addFrame(greyFrame(frameSize)));
        QCOMPARE(sampler.siteCount(), qint64(128));
        QCOMPARE(sampler.analysisSize(), QSize(200, 120));
        const Run run = extract(sampler);
        QVERIFY(run.segments.empty());
        QVERIFY(run.spectra.empty());
        // Sites without texture keep their place in the list, in row order. That is what makes
        // index 7 x 16 + 15 = 127 the cell in row 7, column 15.
        QCOMPARE(run.sites.size(), std::size_t(128));
        for (const SpectrumSite& site : run.sites) {
            QVERIFY(!site.textured);
            QVERIFY(!site.accepted);
            QVERIFY(site.xSignal.empty() && site.ySignal.empty());
            QCOMPARE(site.validSamples, 0);
            QCOMPARE(site.segmentLength, 0);
        }
        // Cell (row 0, column 0): centre x = 188 * 1 / 32 + 6 = 11, y = 108 / 16 + 6 = 12.
        QCOMPARE(run.sites[0].sampleX, (40.0 + 11.5) / 400.0);
        // 108 / 16 = 6.75 is cut to 6, so the centre is pixel row 6 + 6 = 12. The added 0.5 is the
        // middle of that pixel, and 48 takes it from the region to the whole frame.
        QCOMPARE(run.sites[0].sampleY, (48.0 + 12.5) / 240.0);
        // Cell (row 7, column 15): x from 6 + 188 * 15 / 16 = 182 to 194, y from 6 + 108 * 7 / 8
        // = 100 to 114; centre x = 188 * 31 / 32 + 6 = 188, y = 108 * 15 / 16 + 6 = 107.
        const SpectrumSite& last = run.sites[127];
        QCOMPARE(last.sampleX, (40.0 + 188.5) / 400.0);
        QCOMPARE(last.sampleY, (48.0 + 107.5) / 240.0);
        QCOMPARE(last.cell.x(), (40.0 + 182.0) / 400.0);
        QCOMPARE(last.cell.width(), 12.0 / 400.0);
        QCOMPARE(last.cell.y(), (48.0 + 100.0) / 240.0);
        // The top edge is 94.5 cut to 94, plus 6. The bottom edge 114 stays 6 pixels inside the
        // region's height of 120. Rows are 13.5 pixels high on average, so whole-pixel cells are
        // 13 or 14 high.
        QCOMPARE(last.cell.height(), 14.0 / 240.0);
    }

    void gratingShiftGivesProportionalXPhase_data()
    {
        QTest::addColumn<double>("period");
        QTest::addColumn<QSize>("frameSize");
        QTest::addColumn<double>("shiftScale"); // frame pixels per reduced pixel
        QTest::addRow("period 3") << 3.0 << QSize(201, 123) << 1.0;
        // At 1.25 frame pixels per reduced pixel, 360 x 640 becomes 288 x 512. The grating is
        // drawn with a period of 6.25 pixels so that 5 remain after the reduction.
        QTest::addRow("period 5") << 5.0 << QSize(360, 640) << 1.25;
        QTest::addRow("period 8") << 8.0 << QSize(333, 97) << 1.0;
    }

    void gratingShiftGivesProportionalXPhase()
    {
        QFETCH(double, period);
        QFETCH(QSize, frameSize);
        QFETCH(double, shiftScale);
        // The grating is drawn at the analysis size; a reduced frame gets it scaled up so that
        // the period holds at the reduced size.
        const int samples = 64;
        SiteSampler sampler(QRectF(0, 0, 1, 1), samples, QSize(16, 8), m_pool);
        std::vector<double> shifts;
        for (int i = 0; i <= samples; ++i) {
            // A swing of 16 frames on top of a slow drift. The largest step between frames is
            // about 0.06 pixels, or 0.125 rad at period 3, far below the pi / 2 at which a step
            // counts as a jump.
            const double shift = 0.15 * std::sin(2.0 * kPi * i / 16.0) + 0.001 * i;
            shifts.push_back(shift);
            QVERIFY(sampler.addFrame(
                gratingFrame(frameSize, period * shiftScale, shift * shiftScale)));
        }
        const Run run = extract(sampler);
        QCOMPARE(int(run.spectra.size()), 128);
        // The Riesz pair of a sampled grating is not an exact quadrature pair, so the phase per
        // pixel depends on where the sample point sits on the grating; within a site it is a
        // fixed multiple of the shift, of the grating's 2 pi / period order.
        const double nominal = 2.0 * kPi / period;
        for (const SpectrumSite& site : run.sites) {
            QVERIFY(site.textured);
            QVERIFY(site.accepted);
            QCOMPARE(site.gapCount, 0);
            QCOMPARE(int(site.xSignal.size()), samples);
            // xd / dd is the least-squares slope through the origin: the phase per pixel of
            // displacement that suits this site best. Each sample is then held against that one
            // slope.
            double xd = 0.0;
            double dd = 0.0;
            for (int k = 0; k < samples; ++k) {
                const double displacement = shifts[k + 1] - shifts[0];
                xd += site.xSignal[k] * displacement;
                dd += displacement * displacement;
            }
            const double gain = xd / dd;
            // Motion towards +x gives a negative X phase at every site.
            QVERIFY2(gain < -0.4 * nominal && gain > -1.2 * nominal, qPrintable(QString::number(gain / nominal)));
            for (int k = 0; k < samples; ++k) {
                const double displacement = shifts[k + 1] - shifts[0];
                // The swing brings the displacement close to zero again and again, where 10
                // percent of the expected value would leave no room; the fixed 0.02 rad covers
                // those samples.
                const double expected = gain * displacement;
                // The bars run along y, so nothing varies in that direction and the Y phase must
                // be exactly zero, not merely small.
                QCOMPARE(site.ySignal[k], 0.0f);
                QVERIFY2(std::abs(site.xSignal[k] - expected) < 0.1 * std::abs(expected) + 0.02,
                         qPrintable(QStringLiteral("sample %1: %2 against %3")
                                        .arg(k).arg(site.xSignal[k]).arg(expected)));
            }
        }
    }

    void thresholdsUseTheByteScale()
    {
        // A grating of 20 grey levels is textured (energy far above 1 on the 0..255 scale);
        // when it fades to grey the local amplitude drops below 1 and samples are lost.
        const QSize frameSize(120, 80);
        SiteSampler sampler(QRectF(0, 0, 1, 1), 64, QSize(16, 8), m_pool);
        for (int i = 0; i <= 64; ++i) {
            // Frames 0 to 39 carry the grating and frames 40 to 64 are grey. Sample k needs frame
            // k + 1, so samples 0 to 38 are valid and the 25 from 39 to 63 are lost.
            const QImage frame = i < 40 ? gratingFrame(frameSize, 6.0, 0.01 * i, 20.0)
                                        : greyFrame(frameSize);
            QVERIFY(sampler.addFrame(frame));
        }
        const Run run = extract(sampler);
        for (const SpectrumSite& site : run.sites) {
            QVERIFY(site.textured);
            QCOMPARE(site.lowContrastSamples, 25);
            // The loss of the pattern must be counted as low contrast only, not as a phase jump
            // too: 39 valid and 25 lost samples make up the 64.
            QCOMPARE(site.phaseJumpSamples, 0);
            QCOMPARE(site.validSamples, 39);
            QCOMPARE(site.gapCount, 1);
            QCOMPARE(site.segmentStart, 0);
            QCOMPARE(site.segmentLength, 39);
            QVERIFY(std::isnan(site.xSignal[39]));
            QVERIFY(std::isnan(site.ySignal[63]));
            QVERIFY(!site.accepted); // 39 < max(64, 16)
        }
        QVERIFY(run.segments.empty());
    }

    void phaseJumpIsCountedAndRestartsTheRun()
    {
        // A steady drift of 0.05 px per frame, and between frames 30 and 31 a jump of 2.5 px
        // (2.6 rad at period 6, above pi / 2).
        const QSize frameSize(120, 80);
        SiteSampler sampler(QRectF(0, 0, 1, 1), 80, QSize(16, 8), m_pool);
        for (int i = 0; i <= 80; ++i) {
            // The offset applies from frame 31 on and then stays, so only the step from frame 30
            // to 31 is large; each later step is 0.05 pixels again.
            const double shift = 0.05 * i + (i > 30 ? 2.5 : 0.0);
            QVERIFY(sampler.addFrame(gratingFrame(frameSize, 6.0, shift)));
        }
        const Run run = extract(sampler);
        // Expected phase per frame at the nominal 2 pi / period, about -0.052 rad. The limits
        // below are wide because the true gain of a site depends on where it sits on the grating.
        const double step = -2.0 * kPi * 0.05 / 6.0;
        for (const SpectrumSite& site : run.sites) {
            QCOMPARE(site.phaseJumpSamples, 1);
            QCOMPARE(site.lowContrastSamples, 0);
            QCOMPARE(site.gapCount, 1);
            // Sample k compares frame k + 1 with frame k: the jump is sample 30.
            QVERIFY(std::isnan(site.xSignal[30]));
            QVERIFY(std::isnan(site.ySignal[30]));
            // Sample 31 is the first of the new run: one step, not the sum since frame 0.
            QVERIFY2(std::abs(site.xSignal[31] - step) < 0.6 * std::abs(step),
                     qPrintable(QString::number(site.xSignal[31])));
            // Sample 29 has gathered the 30 steps from frame 0 to 30. Sample 79 has gathered only
            // the 49 from frame 31 to 80, since the sum starts again after the jump.
            QVERIFY(std::abs(site.xSignal[29] - 30 * step) < 0.5 * std::abs(30 * step));
            QVERIFY(std::abs(site.xSignal[79] - 49 * step) < 0.5 * std::abs(49 * step));
            // The runs are samples 0 to 29 and 31 to 79, of 30 and 49 samples, and the longer one
            // becomes the segment.
            QCOMPARE(site.segmentStart, 31);
            QCOMPARE(site.segmentLength, 49);
            QCOMPARE(site.validSamples, 79);
            QVERIFY(!site.accepted); // 49 < 64
        }
    }

    void longestRun_data()
    {
        QTest::addColumn<QList<float>>("x");
        QTest::addColumn<QList<float>>("y");
        QTest::addColumn<int>("valid");
        QTest::addColumn<int>("gaps");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        const float inf = std::numeric_limits<float>::infinity();
        // A gap is a stretch of lost samples, not a single one: the NaN at the front is one gap
        // and the two neighbours in the middle are another. The longest run is 3, 4, 5 at index 5.
        QTest::addRow("two gaps") << QList<float>{kNaN, 1, 2, kNaN, kNaN, 3, 4, 5}
                                  << QList<float>{0, 0, 0, 0, 0, 0, 0, 0} << 5 << 2 << 5 << 3;
        QTest::addRow("first of equal runs") << QList<float>{1, 2, kNaN, 3, 4}
                                             << QList<float>{0, 0, 0, 0, 0} << 4 << 1 << 0 << 2;
        // A sample counts only if both axes have a value, so a NaN in Y splits the run in X as
        // well. Two runs of 2 remain and the earlier one is taken.
        QTest::addRow("lost in Y only") << QList<float>{1, 2, 3, 4, 5}
                                        << QList<float>{0, 0, kNaN, 0, 0} << 4 << 1 << 0 << 2;
        QTest::addRow("infinity is lost") << QList<float>{1, inf, 3, 4, 5}
                                          << QList<float>{0, 0, 0, 0, 0} << 4 << 1 << 2 << 3;
        // Without any valid sample the start and the length are both 0; the lost stretch still
        // counts as one gap.
        QTest::addRow("all lost") << QList<float>{kNaN, kNaN} << QList<float>{0, 0} << 0 << 1 << 0 << 0;
        QTest::addRow("empty") << QList<float>{} << QList<float>{} << 0 << 0 << 0 << 0;
        QTest::addRow("no gap") << QList<float>{1, 2, 3} << QList<float>{1, 2, 3} << 3 << 0 << 0 << 3;
    }

    void longestRun()
    {
        QFETCH(QList<float>, x);
        QFETCH(QList<float>, y);
        QFETCH(int, valid);
        QFETCH(int, gaps);
        QFETCH(int, start);
        QFETCH(int, length);
        const SignalRuns runs = measureRuns(std::vector<float>(x.begin(), x.end()),
                                            std::vector<float>(y.begin(), y.end()));
        QCOMPARE(runs.validSamples, valid);
        QCOMPARE(runs.gapCount, gaps);
        QCOMPARE(runs.segmentStart, start);
        QCOMPARE(runs.segmentLength, length);
    }

    void acceptanceLength()
    {
        // The length is a quarter of the samples rounded up, but at least 64: 1000 gives 250, 200
        // would give 50 and is raised to 64, and 257 gives 64.25, so 65.
        QCOMPARE(SiteSampler::acceptanceLength(1000), 250);
        QCOMPARE(SiteSampler::acceptanceLength(200), 64);
        QCOMPARE(SiteSampler::acceptanceLength(257), 65);
    }

    // Most rows come in pairs on either side of a limit. The other values in a row are chosen to
    // stay within their own limits, so that a refusal points to one rule.
    void refusals_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<QSize>("grid");
        QTest::addColumn<QSize>("frameSize");
        QTest::addColumn<bool>("accepted");
        QTest::addRow("64 samples") << 64 << QSize(16, 8) << QSize(120, 80) << true;
        QTest::addRow("63 samples") << 63 << QSize(16, 8) << QSize(120, 80) << false;
        // 65536 x 128 sites is 8388608 site samples, the same product as 4096 x 2048 in the budget
        // row below, so this row sits at two limits at once.
        QTest::addRow("65536 samples") << 65536 << QSize(16, 8) << QSize(120, 80) << true;
        // A single site keeps the product of sites and samples small, so that only the sample
        // limit can refuse this row.
        QTest::addRow("65537 samples") << 65537 << QSize(1, 1) << QSize(120, 80) << false;
        QTest::addRow("65 columns") << 64 << QSize(65, 8) << QSize(512, 80) << false;
        QTest::addRow("33 rows") << 64 << QSize(16, 33) << QSize(120, 512) << false;
        QTest::addRow("empty grid") << 64 << QSize(0, 8) << QSize(120, 80) << false;
        QTest::addRow("64x32 at the budget") << 4096 << QSize(64, 32) << QSize(512, 160) << true;
        QTest::addRow("64x32 above the budget") << 4097 << QSize(64, 32) << QSize(512, 160) << false;
        // With a margin of 6 on both sides, 139 - 12 = 127 pixels for 32 columns is just under 4
        // per cell. The height is enough: 68 pixels for 16 rows.
        QTest::addRow("too narrow for the grid") << 64 << QSize(32, 16) << QSize(139, 80) << false;
        // Exactly 4 pixels per cell both ways: 128 / 32 across and 64 / 16 down.
        QTest::addRow("wide enough for the grid") << 64 << QSize(32, 16) << QSize(140, 76) << true;
        QTest::addRow("below 16 px") << 64 << QSize(1, 1) << QSize(15, 80) << false;
    }

    void refusals()
    {
        QFETCH(int, samples);
        QFETCH(QSize, grid);
        QFETCH(QSize, frameSize);
        QFETCH(bool, accepted);
        SiteSampler sampler(QRectF(0, 0, 1, 1), samples, grid, m_pool);
        QCOMPARE(sampler.addFrame(gratingFrame(frameSize, 6.0, 0.0)), accepted);
        // Limits show up when the first frame is added, not in the constructor. After a refusal
        // the sampler must report no sites instead of the grid it was asked for.
        QCOMPARE(sampler.siteCount(), accepted ? qint64(grid.width()) * grid.height() : qint64(0));
    }

    void laterFrameOfAnotherSizeRefused()
    {
        SiteSampler sampler(QRectF(0, 0, 1, 1), 64, QSize(16, 8), m_pool);
        QVERIFY(sampler.addFrame(gratingFrame(QSize(120, 80), 6.0, 0.0)));
        QVERIFY(sampler.addFrame(gratingFrame(QSize(120, 80), 6.0, 0.1)));
        // 122 x 80 would be large enough as a first frame; it is refused because the first frame
        // has fixed the size. A null image is refused the same way.
        QVERIFY(!sampler.addFrame(gratingFrame(QSize(122, 80), 6.0, 0.2)));
        QVERIFY(!sampler.addFrame(QImage()));
    }

    void moreFramesThanSamplesRefused()
    {
        SiteSampler sampler(QRectF(0, 0, 1, 1), 64, QSize(16, 8), m_pool);
        for (int i = 0; i <= 64; ++i)
            QVERIFY(sampler.addFrame(gratingFrame(QSize(120, 80), 6.0, 0.01 * i)));
        // The 65 frames above fill all 64 samples, so a further frame has no sample to go to.
        QVERIFY(!sampler.addFrame(gratingFrame(QSize(120, 80), 6.0, 0.65)));
    }

    void detrendKeepsGaps()
    {
        // Each run between NaNs has its own slope: 1 for the first, 2 for the second. A single
        // line through the whole signal could not bring them all to zero. The lone 7 is a run of
        // one and also becomes 0.
        const std::vector<float> line{1, 2, 3, kNaN, 10, 12, 14, 16, kNaN, 7};
        const std::vector<float> out = detrendSegments(line);
        QCOMPARE(out.size(), line.size());
        for (std::size_t k = 0; k < out.size(); ++k) {
            if (std::isnan(line[k]))
                QVERIFY(std::isnan(out[k]));
            else
                QVERIFY2(std::abs(out[k]) < 1e-6f, qPrintable(QString::number(out[k])));
        }
        // A run that is not a line keeps its shape minus the line: [0, 3, 0] -> mean 1.
        const std::vector<float> bump = detrendSegments({0, 3, 0});
        // The slope of [0, 3, 0] is zero by symmetry, so only the mean of 1 is taken off, leaving
        // -1, 2, -1.
        QCOMPARE(bump[0], -1.0f);
        QCOMPARE(bump[1], 2.0f);
    }

    // Expected values follow from a whole number of samples per column, rounded up: 10000 into 300
    // columns gives 34 per column, hence 295 columns with 10000 - 294 x 34 = 4 samples in the
    // last. Windows that reach past the data are cut to it.
    void traceWindow_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("expectedColumns");
        QTest::addColumn<int>("lastColumnSamples");
        QTest::addColumn<bool>("onePerColumn");
        // 100 samples per second; sample k stands at (k + 1) / 100 s.
        QTest::addRow("10000 into 300") << 10000 << 0.0 << 1000.0 << 300 << 295 << 4 << false;
        QTest::addRow("100 into 300") << 100 << 0.0 << 1.01 << 300 << 100 << 1 << true;
        // A request for 10 columns is raised to 32: 10000 / 32 = 312.5 rounds up to 313, and the
        // last column holds the remaining 297 samples.
        QTest::addRow("columns clamped up to 32") << 10000 << 0.0 << 1000.0 << 10 << 32
                                                  << 10000 - 31 * 313 << false;
        // 10000 / 2048 rounds up to 5 samples per column, which fills 2000 columns exactly.
        QTest::addRow("columns clamped down to 2048") << 10000 << 0.0 << 1000.0 << 100000 << 2000
                                                      << 5 << false;
        // From 1.00 to 2.00 s with both ends counted there are 101 samples. Into 50 columns that
        // makes 3 per column: 33 full columns and one of 2.
        QTest::addRow("window inside") << 1000 << 1.0 << 2.0 << 50 << 34 << 2 << false;
        QTest::addRow("window after the end") << 100 << 5.0 << 6.0 << 50 << 0 << 0 << false;
        QTest::addRow("reversed window") << 100 << 0.5 << 0.2 << 50 << 0 << 0 << false;
    }

    void traceWindow()
    {
        QFETCH(int, samples);
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(int, columns);
        QFETCH(int, expectedColumns);
        QFETCH(int, lastColumnSamples);
        QFETCH(bool, onePerColumn);
        std::vector<float> x(samples), y(samples);
        for (int k = 0; k < samples; ++k) {
            // Each value is its own index, so the extremes of a column tell which samples went
            // into it. Y is the negative, so its minimum must mirror the maximum of X.
            x[k] = float(k);
            y[k] = float(-k);
        }
        // Starts as true because the rows with an empty result expect false, which shows that the
        // call sets the flag even when it returns no columns.
        bool one = true;
        const std::vector<TraceColumn> out =
            SpectrumAnalysis::traceWindow(x, y, 100.0, start, end, columns, &one);
        QCOMPARE(int(out.size()), expectedColumns);
        QCOMPARE(one, onePerColumn);
        if (out.empty())
            return;
        const TraceColumn& last = out.back();
        // A column ends one sample interval after its last sample, so its duration times the rate
        // is the number of samples in it.
        QCOMPARE(qRound((last.timeEndSeconds - last.timeSeconds) * 100.0), lastColumnSamples);
        // The window may end before the signal does, as in the row with 1000 samples, so this only
        // rules out an index beyond the last sample.
        QCOMPARE(last.xMax, double(samples - 1 > last.xMax ? last.xMax : samples - 1));
        QVERIFY(last.valid);
        QVERIFY(!last.hasGap);
        QCOMPARE(last.yMin, -last.xMax);
        QCOMPARE(last.xMin, last.xMax - (lastColumnSamples - 1));
        QCOMPARE(out.front().timeSeconds, (out.front().xMin + 1.0) / 100.0);
    }

    void traceWindowMarksGaps()
    {
        std::vector<float> x(200, 1.0f), y(200, 2.0f);
        // With 4 samples per column, 40 to 47 fill columns 10 and 11 exactly, while columns 9 and
        // 12 stay whole.
        for (int k = 40; k < 48; ++k)
            x[k] = kNaN;
        bool one = false;
        const std::vector<TraceColumn> out =
            SpectrumAnalysis::traceWindow(x, y, 100.0, 0.0, 10.0, 50, &one);
        QCOMPARE(out.size(), std::size_t(50)); // step 4
        QVERIFY(!one);
        QVERIFY(!out[9].hasGap);
        QVERIFY(out[10].hasGap && !out[10].valid);
        QVERIFY(out[11].hasGap && !out[11].valid);
        // A column without valid samples reports 0 instead of NaN, so a reader has to look at
        // valid before using the extremes.
        QCOMPARE(out[10].xMin, 0.0);
        QCOMPARE(out[12].yMax, 2.0);
        // Unusable inputs give nothing.
        QVERIFY(SpectrumAnalysis::traceWindow(x, std::vector<float>(199), 100.0, 0, 1, 50, &one).empty());
        QVERIFY(SpectrumAnalysis::traceWindow(x, y, 0.0, 0, 1, 50, &one).empty());
        QVERIFY(SpectrumAnalysis::traceWindow({}, {}, 100.0, 0, 1, 50, &one).empty());
    }

private:
    // Shared by the samplers of all tests. Those are local to their test functions, so they are
    // gone before the pool is destroyed.
    zavara_core::WorkerPool m_pool;
};

// A QCoreApplication is enough here, because QImage, unlike QPixmap, works without a GUI
// application.
QTEST_GUILESS_MAIN(TestSiteSampler)
#include "tst_site_sampler.moc"
