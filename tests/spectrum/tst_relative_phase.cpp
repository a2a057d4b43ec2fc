/*
 * Checks a sinusoid fit and the phase of sites against a reference site, using generated signals
 * whose right answer is known beforehand. cosineSite builds a site with a chosen phase, accepted
 * segment and phase step; the tests put such sites in a list, name one as the reference and
 * compare the phase, reason code and interval that come back. The first tests call fitSinusoid
 * alone, the later ones go through relativePhase. Noise comes from generators with fixed seeds, so
 * each run sees the same samples, and no test leaves state for another.
 */
#include "spectrum/relative_phase.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <limits>

using namespace vexo;
using namespace vexo::SpectrumAnalysis;
using vexo::project_data::RelativePhaseSample;
using vexo::project_data::SpectrumSite;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kRate = 100.0;
constexpr double kFrequency = 5.0; // 20 samples per period
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A site whose signals are cos(w j + phase) (plus drift) on the axis, 0.1 x that on the other,
// over length samples, with an accepted segment [start, start + segment).
SpectrumSite cosineSite(double phase, int length = 600, int start = 0, int segment = -1,
                        int axis = 0, double secondHalfShift = 0.0)
{
    SpectrumSite site;
    site.accepted = true;
    site.segmentStart = start;
    // A negative segment means everything from start to the end: length 600 and start 500 give
    // [500, 600). The signals are still filled over the whole length, so only the two segment
    // fields limit what counts as accepted.
    site.segmentLength = segment < 0 ? length - start : segment;
    site.xSignal.resize(std::size_t(length));
    site.ySignal.resize(std::size_t(length));
    const double w = 2.0 * kPi * kFrequency / kRate;
    for (int j = 0; j < length; ++j) {
        // The extra phase begins at the middle of the accepted segment, not of the signal: with
        // start 0 and 600 samples it applies from j = 300.
        const double shift = j >= start + site.segmentLength / 2 ? secondHalfShift : 0.0;
        const double v = 2.0 * std::cos(w * j + phase + shift) + 0.001 * j;
        (axis == 0 ? site.xSignal : site.ySignal)[std::size_t(j)] = float(v);
        (axis == 0 ? site.ySignal : site.xSignal)[std::size_t(j)] = float(0.1 * v);
    }
    site.cell = QRectF(0.1, 0.2, 0.1, 0.1);
    site.sampleX = 0.15;
    site.sampleY = 0.25;
    return site;
}

// Brings an angle in degrees into (-180, 180], so that angles a full turn apart compare as equal:
// a result of -190 against an expected 170 gives -360, which one step turns into 0. A NaN passes
// both loops unchanged and then fails the caller's comparison.
double wrapDegrees(double d)
{
    while (d > 180.0)
        d -= 360.0;
    while (d <= -180.0)
        d += 360.0;
    return d;
}

} // namespace

class TestRelativePhase : public QObject {
    Q_OBJECT

private slots:
    void fitOfCosineWithDrift()
    {
        const double w = 0.3;
        std::vector<float> x(400);
        for (int j = 0; j < 400; ++j)
            x[std::size_t(j)] = float(3.0 * std::cos(w * j + 0.5) + 5.0 + 0.02 * j);
        const SinusoidFit fit = fitSinusoid(x, 0, 400, w);
        QVERIFY(fit.ok);
        // 3 cos(w j + 0.5) is 3 cos(0.5) cos(w j) - 3 sin(0.5) sin(w j), so re + i im stands for 3
        // exp(0.5 i) and im has the opposite sign of the sine coefficient. The offset 5 and the
        // slope 0.02 must not leak into either.
        QVERIFY(std::abs(fit.re - 3.0 * std::cos(0.5)) < 1e-3);
        QVERIFY(std::abs(fit.im - 3.0 * std::sin(0.5)) < 1e-3);
        QVERIFY(fit.quality > 0.9999);
        // The phase origin is the first sample of the interval.
        const SinusoidFit later = fitSinusoid(x, 10, 300, w);
        QVERIFY(later.ok);
        // By sample 10 the phase has grown to 0.5 + 10 x 0.3 = 3.5 rad. atan2 stays within pi of
        // zero, so the expected value is reduced too: 3.5 - 2 pi = -2.783.
        QVERIFY(std::abs(std::atan2(later.im, later.re) - std::remainder(0.5 + 10 * w, 2 * kPi)) < 1e-3);
    }

    void failingFits_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addRow("constant") << 0;
        QTest::addRow("straight line") << 1;
        QTest::addRow("NaN sample") << 2;
        QTest::addRow("noise only") << 3;
        QTest::addRow("outside the signal") << 4;
    }

    void failingFits()
    {
        QFETCH(int, kind);
        std::vector<float> x(400, 2.0f);
        int n = 400;
        QRandomGenerator random(3);
        if (kind == 1)
            for (int j = 0; j < 400; ++j) x[std::size_t(j)] = 0.5f * j;
        // The cosine has exactly the frequency being fitted, so the single NaN in the middle is
        // the only thing that can make this fit fail.
        if (kind == 2) {
            for (int j = 0; j < 400; ++j) x[std::size_t(j)] = float(std::cos(0.3 * j));
            x[200] = kNaN;
        }
        if (kind == 3)
            for (float& v : x) v = float(random.generateDouble() - 0.5);
        // Asks for 401 samples of a vector that holds 400.
        if (kind == 4)
            n = 401;
        const SinusoidFit fit = fitSinusoid(x, 0, n, 0.3);
        QVERIFY(!fit.ok);
        // A failed fit must return zeros, not leftovers of the calculation that could pass for a
        // phase.
        QCOMPARE(fit.re, 0.0);
        QCOMPARE(fit.im, 0.0);
        QCOMPARE(fit.quality, 0.0);
    }

    void phaseAgainstReference_data()
    {
        QTest::addColumn<double>("phase");
        QTest::addColumn<int>("axis");
        QTest::addRow("+0.5 rad on X") << 0.5 << 0;
        QTest::addRow("-2 rad on X") << -2.0 << 0;
        // 170 degrees lies near the jump from 180 to -180, which is why the comparison goes
        // through wrapDegrees.
        QTest::addRow("+170 degrees on Y") << 170.0 * kPi / 180.0 << 1;
        QTest::addRow("same phase") << 0.0 << 0;
    }

    void phaseAgainstReference()
    {
        QFETCH(double, phase);
        QFETCH(int, axis);
        // The reference has phase 0.3 itself, so a result that left it out would be off by about
        // 17 degrees, far more than the 0.1 degrees allowed.
        const std::vector<SpectrumSite> sites{cosineSite(0.3, 600, 0, -1, axis),
                                              cosineSite(0.3 + phase, 600, 0, -1, axis)};
        const auto samples = relativePhase(sites, 0, axis, kRate, kFrequency, {});
        QCOMPARE(samples.size(), std::size_t(2));
        QVERIFY(samples[1].valid);
        QCOMPARE(samples[1].reason, int(RelativePhaseSample::Usable));
        // The sign is site minus reference: 0.5 rad must give +28.65 degrees and -2 rad must give
        // -114.59.
        QVERIFY2(std::abs(wrapDegrees(samples[1].phaseDegrees - phase * 180.0 / kPi)) < 0.1,
                 qPrintable(QString::number(samples[1].phaseDegrees)));
        QVERIFY(samples[1].quality > 0.99);
        QCOMPARE(samples[1].intervalStart, 0);
        QCOMPARE(samples[1].intervalLength, 600);
        // The reference against itself.
        QVERIFY(samples[0].valid);
        QVERIFY(std::abs(samples[0].phaseDegrees) < 1e-9);
        QCOMPARE(samples[1].cell, QRectF(0.1, 0.2, 0.1, 0.1));
        QCOMPARE(samples[1].sampleX, 0.15);
    }

    void reasons()
    {
        // Reference 0: 600 samples. 1: no accepted signal. 2: segment [500, 600) overlaps only
        // 100 samples. 3: noise (weak fit). 4: phase moves by 50 degrees halfway. 5: segments
        // that do not overlap at all (reference [0, 300), site [300, 600)).
        std::vector<SpectrumSite> sites;
        sites.push_back(cosineSite(0.0));
        SpectrumSite missing;
        missing.cell = QRectF(0.5, 0.5, 0.1, 0.1);
        sites.push_back(missing);
        // The overlap is min(600, 600) - max(0, 500) = 100 samples. At 20 samples per period that
        // is 2.5 periods in each half.
        sites.push_back(cosineSite(1.0, 600, 500));
        SpectrumSite noise = cosineSite(0.0);
        QRandomGenerator random(5);
        // Only X becomes noise; Y keeps its scaled cosine. The calls below ask for axis 0, so X is
        // the signal that counts.
        for (std::size_t j = 0; j < noise.xSignal.size(); ++j)
            noise.xSignal[j] = float(random.generateDouble() - 0.5);
        sites.push_back(noise);
        sites.push_back(cosineSite(0.2, 600, 0, -1, 0, 50.0 * kPi / 180.0));
        sites.push_back(cosineSite(0.0, 600, 300));

        auto samples = relativePhase(sites, 0, 0, kRate, kFrequency, {});
        QCOMPARE(samples.size(), std::size_t(6));
        QCOMPARE(samples[0].reason, int(RelativePhaseSample::Usable));
        QCOMPARE(samples[1].reason, int(RelativePhaseSample::Unavailable));
        // A site without a signal still gets an entry carrying its cell, so results keep the order
        // and the length of the input list.
        QCOMPARE(samples[1].cell, QRectF(0.5, 0.5, 0.1, 0.1));
        QCOMPARE(samples[2].reason, int(RelativePhaseSample::ShortOverlap));
        QCOMPARE(samples[2].intervalLength, 100);
        QCOMPARE(samples[3].reason, int(RelativePhaseSample::WeakFit));
        QVERIFY(!samples[3].valid);
        QVERIFY(samples[3].quality < 0.3);
        QCOMPARE(samples[4].reason, int(RelativePhaseSample::UnstablePhase));
        QVERIFY(!samples[4].valid);

        // Reference [0, 300) against a site [300, 600): no overlap.
        sites[0] = cosineSite(0.0, 600, 0, 300);
        samples = relativePhase(sites, 0, 0, kRate, kFrequency, {});
        QCOMPARE(samples[5].reason, int(RelativePhaseSample::ShortOverlap));
        // Segments that only touch give min(300, 600) - max(0, 300) = 0. Segments further apart
        // would make the same difference negative, hence the check for zero or less.
        QVERIFY(samples[5].intervalLength <= 0);

        // Halves 10 degrees apart still pass.
        sites[4] = cosineSite(0.2, 600, 0, -1, 0, 10.0 * kPi / 180.0);
        samples = relativePhase(sites, 4, 0, kRate, kFrequency, {});
        QCOMPARE(samples[4].reason, int(RelativePhaseSample::Usable));
    }

    // Rows in which the parameters or the reference spoil the whole call, so each site must carry
    // the same reason. referenceLength has three uses: a positive value shortens the reference's
    // segment, 0 takes its signal away and -1 makes its X signal constant.
    void wholeListReasons_data()
    {
        QTest::addColumn<int>("referenceLength");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("frequency");
        QTest::addColumn<int>("referenceIndex");
        QTest::addColumn<int>("axis");
        QTest::addColumn<int>("reason");
        QTest::addRow("reference of 127 samples") << 127 << kRate << kFrequency << 0 << 0
                                                  << int(RelativePhaseSample::ShortOverlap);
        // (400 / 2) x 2 / 240 = 1.67 periods per half.
        QTest::addRow("under 4 periods per half") << 400 << 240.0 << 2.0 << 0 << 0
                                                  << int(RelativePhaseSample::ShortOverlap);
        // At 100 samples per second the Nyquist frequency is 50, and a frequency equal to it is
        // already refused.
        QTest::addRow("frequency at Nyquist") << 600 << kRate << 50.0 << 0 << 0
                                              << int(RelativePhaseSample::Unavailable);
        QTest::addRow("frequency above Nyquist") << 600 << kRate << 60.0 << 0 << 0
                                                 << int(RelativePhaseSample::Unavailable);
        // Three sites have indexes 0 to 2, so 3 is the first one past the end.
        QTest::addRow("reference index outside") << 600 << kRate << kFrequency << 3 << 0
                                                 << int(RelativePhaseSample::Unavailable);
        QTest::addRow("axis 2") << 600 << kRate << kFrequency << 0 << 2
                                << int(RelativePhaseSample::Unavailable);
        QTest::addRow("rate NaN") << 600 << std::numeric_limits<double>::quiet_NaN()
                                  << kFrequency << 0 << 0 << int(RelativePhaseSample::Unavailable);
        QTest::addRow("reference without signal") << 0 << kRate << kFrequency << 0 << 0
                                                  << int(RelativePhaseSample::Unavailable);
        QTest::addRow("reference fit fails") << -1 << kRate << kFrequency << 0 << 0
                                             << int(RelativePhaseSample::WeakFit);
    }

    void wholeListReasons()
    {
        QFETCH(int, referenceLength);
        QFETCH(double, rate);
        QFETCH(double, frequency);
        QFETCH(int, referenceIndex);
        QFETCH(int, axis);
        QFETCH(int, reason);
        SpectrumSite reference = cosineSite(0.0, 600);
        if (referenceLength == 0) {
            reference = SpectrumSite();
        } else if (referenceLength < 0) {
            std::fill(reference.xSignal.begin(), reference.xSignal.end(), 1.0f);
        } else {
            reference.segmentLength = referenceLength;
        }
        // On its own this site would be Unavailable. Here it must take the reason of the whole
        // list, such as WeakFit when the reference cannot be fitted.
        SpectrumSite missing;
        const std::vector<SpectrumSite> sites{reference, cosineSite(1.0, 600), missing};
        const auto samples = relativePhase(sites, referenceIndex, axis, rate, frequency, {});
        QCOMPARE(samples.size(), std::size_t(3));
        for (const RelativePhaseSample& s : samples) {
            QCOMPARE(s.reason, reason);
            QVERIFY(!s.valid);
        }
    }

    void tooManySitesOrCancelGiveNothing()
    {
        std::vector<SpectrumSite> sites(2049);
        sites[0] = cosineSite(0.0);
        QVERIFY(relativePhase(sites, 0, 0, kRate, kFrequency, {}).empty());
        // 2048 is the longest list accepted. All sites but the first have no signal, yet each one
        // counts towards the size of the result.
        sites.resize(2048);
        QCOMPARE(relativePhase(sites, 0, 0, kRate, kFrequency, {}).size(), std::size_t(2048));

        const std::vector<SpectrumSite> few{cosineSite(0.0), cosineSite(0.5), cosineSite(1.0)};
        int asked = 0;
        // Three reference fits, then before sites 0 and 1; cancelled before the last site.
        const auto samples = relativePhase(few, 0, 0, kRate, kFrequency, [&] { return ++asked > 5; });
        QVERIFY(samples.empty());
        // The callback first returns true on its sixth call and would keep doing so; a count of
        // exactly 6 shows that nothing is asked after the first true.
        QCOMPARE(asked, 6);
        asked = 0;
        // True on the first call only. Later calls would return false, so the result is empty only
        // if a single true is final.
        QVERIFY(relativePhase(few, 0, 0, kRate, kFrequency, [&] { return ++asked == 1; }).empty());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestRelativePhase)
#include "tst_relative_phase.moc"
