/*
 * Checks a band-pass filter that takes a list of planes per frame and keeps a history for their
 * pixels between frames. Cases that need a working filter take one from configuredFilter, feed it
 * frames through apply and look at the output, the error text and the state flags. Order matters,
 * because an accepted frame changes the history from which the next output is computed. Twin
 * filters fed the same frames therefore reveal whether anything else touched that history. Runs
 * are compared with each other bit for bit, while gains and coefficients are held to tolerances.
 */
#include "zavara/temporal_bandpass_filter.h"

#include "plane_fixtures.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace vexo::zavara_core;
using namespace vexo::zavara_core::testing;

// Needed for PlaneList to travel as a test data column, from addColumn to QFETCH, in the size
// change case.
Q_DECLARE_METATYPE(PlaneList)

namespace {

// These texts are compared whole, so a change of wording in the filter has to be repeated here.
const QString kInvalid = QStringLiteral("The temporal band-pass filter parameters are invalid.");
const QString kNotConfigured = QStringLiteral("The temporal filter has not been configured.");
const QString kMissing = QStringLiteral("Phase components and an output container are required.");
const QString kEmptyLevel = QStringLiteral("The phase pyramid contains an empty level.");
const QString kSizeChanged = QStringLiteral("The phase pyramid size changed during processing.");

// The expected numbers in coefficients() and gain_data() belong to the defaults 240, 9 and 14. A
// failed configuration ends the whole program through qFatal, because QVERIFY can't leave a
// function that returns a value.
TemporalBandpassFilter configuredFilter(double fs = 240.0, double lower = 9.0, double upper = 14.0)
{
    TemporalBandpassFilter filter;
    QString error;
    if (!filter.configure(fs, lower, upper, &error))
        qFatal("configuration failed: %s", qPrintable(error));
    return filter;
}

// Amplitude of the steady-state response to a unit sine of frequency f: projection of the
// output on sine and cosine over whole seconds after the filter has settled.
double steadyGain(double fs, double lower, double upper, double f)
{
    TemporalBandpassFilter filter = configuredFilter(fs, lower, upper);
    const double w = 2.0 * M_PI * f / fs;
    // At 240 frames per second this lets 4800 frames pass before 2400 are measured, so the
    // start-up transient has died away and doesn't enter the sums.
    const int settle = int(20 * fs);
    const int measured = int(10 * fs);
    double a = 0;
    double b = 0;
    PlaneList input(1, ImagePlane(1, 1));
    PlaneList output;
    for (int n = 0; n < settle + measured; ++n) {
        input[0].at(0) = float(std::sin(w * n));
        filter.apply(input, &output, poolOf(1), nullptr);
        if (n >= settle) {
            a += output[0].valueAt(0) * std::sin(w * n);
            b += output[0].valueAt(0) * std::cos(w * n);
        }
    }
    // Taking the hypotenuse of both projections makes the result independent of the phase shift. A
    // unit sine that passes unchanged sums to about measured / 2, here 1200, and 1200 * 2 / 2400
    // gives 1.
    return std::hypot(a, b) * 2.0 / measured;
}

} // namespace

class TestTemporalBandpassFilter : public QObject {
    Q_OBJECT

private slots:
    void newFilterIsNotConfigured()
    {
        TemporalBandpassFilter filter;
        QVERIFY(!filter.isConfigured());
        QCOMPARE(filter.coefficients().b0, 0.0);
        QCOMPARE(filter.coefficients().a2, 0.0);
        PlaneList output;
        QString error;
        // The planes and the output are valid here, so the missing configuration is the one reason
        // left to refuse.
        QVERIFY(!filter.apply(PlaneList(1, ImagePlane(2, 2)), &output, poolOf(1), &error));
        QCOMPARE(error, kNotConfigured);
    }

    void coefficients()
    {
        const TemporalBandpassFilter filter = configuredFilter();
        const BandpassCoefficients& c = filter.coefficients();
        // With b1 = 0 and b2 = -b0 the numerator is b0 * (1 - z^-2), which is zero at 0 Hz and at
        // Nyquist. The other values follow from the edges as tangents, wl = tan(pi * 9 / 240) and
        // wh = tan(pi * 14 / 240): b0 = (wh - wl) / (1 + (wh - wl) + wl * wh) = 0.06698 / 1.08892
        // = 0.0615.
        QCOMPARE(c.b1, 0.0);
        QCOMPARE(c.b2, -c.b0);
        QVERIFY(qAbs(c.b0 - 0.06151176850362158) < 1e-15);
        QVERIFY(qAbs(c.a1 - -1.796396179549083) < 1e-15);
        QVERIFY(qAbs(c.a2 - 0.8769764629927569) < 1e-15);
    }

    void invalidParameters_data()
    {
        QTest::addColumn<double>("fs");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // The limits themselves are excluded: 120 is exactly half of 240, and a lower edge of 0 or
        // one equal to the upper edge is refused too. NaN has a row of its own because every
        // ordered comparison with it is false, so a check phrased the wrong way round would let it
        // in.
        QTest::addRow("upper at Nyquist") << 240.0 << 9.0 << 120.0;
        QTest::addRow("lower equal to upper") << 240.0 << 14.0 << 14.0;
        QTest::addRow("lower above upper") << 240.0 << 15.0 << 14.0;
        QTest::addRow("lower 0") << 240.0 << 0.0 << 14.0;
        QTest::addRow("NaN rate") << nan << 9.0 << 14.0;
        QTest::addRow("zero rate") << 0.0 << 9.0 << 14.0;
        QTest::addRow("infinite upper") << 240.0 << 9.0 << inf;
    }

    void invalidParameters()
    {
        QFETCH(double, fs);
        QFETCH(double, lower);
        QFETCH(double, upper);
        // Starting from a configured filter shows that a refused configuration also drops the
        // earlier one, instead of leaving the old coefficients in use.
        TemporalBandpassFilter filter = configuredFilter();
        QString error;
        QVERIFY(!filter.configure(fs, lower, upper, &error));
        QCOMPARE(error, kInvalid);
        QVERIFY(!filter.isConfigured());
        QVERIFY(!filter.configure(fs, lower, upper, nullptr));
    }

    void gain_data()
    {
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("expected");
        const double wl = std::tan(M_PI * 9.0 / 240.0);
        const double wh = std::tan(M_PI * 14.0 / 240.0);
        // The peak lies at the geometric mean of the two tangents, not midway between the edges:
        // sqrt(0.11836 * 0.18534) = 0.1481, which maps back to 11.23 Hz rather than 11.5.
        const double centre = 240.0 / M_PI * std::atan(std::sqrt(wl * wh));
        QVERIFY(qAbs(centre - 11.23) < 0.005);
        QTest::addRow("unit at the centre frequency") << centre << 1.0;
        QTest::addRow("half power at the lower edge") << 9.0 << M_SQRT1_2;
        QTest::addRow("half power at the upper edge") << 14.0 << M_SQRT1_2;
        // Outside the band the gain is small but not zero, about 0.04 at 1 Hz and 0.02 at 100 Hz.
        // That is why gain() allows 0.1 for an expected 0 and 2e-3 otherwise.
        QTest::addRow("far below the band") << 1.0 << 0.0;
        QTest::addRow("far above the band") << 100.0 << 0.0;
    }

    void gain()
    {
        QFETCH(double, frequency);
        QFETCH(double, expected);
        const double gain = steadyGain(240.0, 9.0, 14.0, frequency);
        QVERIFY2(qAbs(gain - expected) < (expected > 0 ? 2e-3 : 0.1),
                 qPrintable(QString::number(gain)));
    }

    void firstFramesAndDecay()
    {
        TemporalBandpassFilter filter = configuredFilter();
        const float b0 = float(filter.coefficients().b0);
        const float a1 = float(filter.coefficients().a1);
        PlaneList input(1, ImagePlane(3, 2, 5.0f));
        PlaneList output;
        QVERIFY(filter.apply(input, &output, poolOf(1), nullptr));
        QCOMPARE(int(output.size()), 1);
        // With empty delays the first output is b0 * x alone, about 0.0615 * 5 = 0.308.
        QCOMPARE(output[0].valueAt(4), b0 * 5.0f);
        QVERIFY(filter.apply(input, &output, poolOf(1), nullptr));
        // The second output adds the feedback of the first, and b1 contributes nothing: b0 * x -
        // a1 * (b0 * x) = b0 * x * (1 - a1), about 0.308 * 2.796 = 0.860.
        QVERIFY(qAbs(output[0].valueAt(4) - b0 * 5.0f * (1.0f - a1)) < 1e-6f);
        // Zero gain at 0 Hz: a constant input dies away.
        for (int n = 0; n < 2000; ++n)
            filter.apply(input, &output, poolOf(1), nullptr);
        QVERIFY(qAbs(output[0].valueAt(4)) < 1e-4f);
    }

    void applyRefusals()
    {
        TemporalBandpassFilter filter = configuredFilter();
        PlaneList output;
        QString error;
        QVERIFY(!filter.apply(PlaneList(1, ImagePlane(2, 2)), nullptr, poolOf(1), &error));
        QCOMPARE(error, kMissing);
        QVERIFY(!filter.apply(PlaneList(), &output, poolOf(1), &error));
        QCOMPARE(error, kMissing);
        PlaneList withEmpty{ImagePlane(4, 4), ImagePlane()};
        QVERIFY(!filter.apply(withEmpty, &output, poolOf(1), &error));
        QCOMPARE(error, kEmptyLevel);
        // None of the refused calls may have set up delays, or the sizes of a rejected pyramid
        // would bind the next frame.
        QVERIFY(!filter.isStateInitialized());
    }

    void sizeChangeLeavesStateUntouched_data()
    {
        QTest::addColumn<PlaneList>("changed");
        // Both rows agree with the accepted frame in their first level, so the mismatch shows up
        // only further down the list, where a check made level by level could already have changed
        // level 0.
        QTest::addRow("another level count")
            << PlaneList{ImagePlane(8, 6, 1.0f), ImagePlane(4, 3, 1.0f), ImagePlane(2, 2, 1.0f)};
        QTest::addRow("a level of another size")
            << PlaneList{ImagePlane(8, 6, 1.0f), ImagePlane(4, 4, 1.0f)};
    }

    void sizeChangeLeavesStateUntouched()
    {
        QFETCH(PlaneList, changed);
        const PlaneList frame{randomPlane(8, 6, 1), randomPlane(4, 3, 2)};
        TemporalBandpassFilter filter = configuredFilter();
        // The twin gets the same accepted frames but not the refused one, so any difference in the
        // last outputs comes from the refusal.
        TemporalBandpassFilter twin = configuredFilter();
        PlaneList output;
        PlaneList twinOutput;
        QVERIFY(filter.apply(frame, &output, poolOf(1), nullptr));
        QVERIFY(twin.apply(frame, &twinOutput, poolOf(1), nullptr));

        const PlaneList before = output;
        QString error;
        QVERIFY(!filter.apply(changed, &output, poolOf(1), &error));
        QCOMPARE(error, kSizeChanged);
        QVERIFY(bitIdentical(output[0], before[0]));

        // The refused frame left no trace in the history.
        QVERIFY(filter.apply(frame, &output, poolOf(1), nullptr));
        QVERIFY(twin.apply(frame, &twinOutput, poolOf(1), nullptr));
        QVERIFY(bitIdentical(output[0], twinOutput[0]));
        QVERIFY(bitIdentical(output[1], twinOutput[1]));
    }

    void resetStartsFromZeroDelays()
    {
        TemporalBandpassFilter filter = configuredFilter();
        const PlaneList frame{randomPlane(5, 4, 3)};
        PlaneList first;
        PlaneList output;
        QVERIFY(filter.apply(frame, &first, poolOf(1), nullptr));
        // This second frame gives the filter a history that differs from zero. Without it the
        // comparison after reset() would prove little.
        QVERIFY(filter.apply(frame, &output, poolOf(1), nullptr));
        filter.reset();
        QVERIFY(filter.isConfigured());
        QVERIFY(!filter.isStateInitialized());
        QVERIFY(filter.apply(frame, &output, poolOf(1), nullptr));
        QVERIFY(bitIdentical(output[0], first[0]));

        // After a reset a new size is accepted.
        QVERIFY(filter.apply(PlaneList{ImagePlane(2, 2, 1.0f)}, &output, poolOf(1), nullptr)
                == false);
        filter.reset();
        QVERIFY(filter.apply(PlaneList{ImagePlane(2, 2, 1.0f)}, &output, poolOf(1), nullptr));

        // A new configuration forgets the history too.
        QVERIFY(filter.configure(240.0, 9.0, 14.0, nullptr));
        QVERIFY(!filter.isStateInitialized());
    }

    void inPlaceEqualsSeparateOutput()
    {
        TemporalBandpassFilter separate = configuredFilter();
        TemporalBandpassFilter inPlace = configuredFilter();
        PlaneList output;
        for (quint32 n = 0; n < 4; ++n) {
            PlaneList frame{randomPlane(9, 7, n), randomPlane(5, 4, n + 100)};
            // The separate filter has to run first, because the in-place call overwrites frame
            // with its own output.
            QVERIFY(separate.apply(frame, &output, poolOf(1), nullptr));
            QVERIFY(inPlace.apply(frame, &frame, poolOf(1), nullptr));
            QVERIFY(bitIdentical(frame[0], output[0]));
            QVERIFY(bitIdentical(frame[1], output[1]));
        }
    }

    void independentOfWorkerCount()
    {
        TemporalBandpassFilter one = configuredFilter();
        TemporalBandpassFilter eight = configuredFilter();
        PlaneList outputOne;
        PlaneList outputEight;
        for (quint32 n = 0; n < 3; ++n) {
            // The odd sizes don't divide evenly among eight workers, so uneven shares are covered,
            // and three frames carry the delays across calls as well.
            const PlaneList frame{randomPlane(641, 479, n), randomPlane(321, 240, n + 10)};
            QVERIFY(one.apply(frame, &outputOne, poolOf(1), nullptr));
            QVERIFY(eight.apply(frame, &outputEight, poolOf(8), nullptr));
            QVERIFY(bitIdentical(outputOne[0], outputEight[0]));
            QVERIFY(bitIdentical(outputOne[1], outputEight[1]));
        }
    }
};

QTEST_GUILESS_MAIN(TestTemporalBandpassFilter)
#include "tst_temporal_bandpass_filter.moc"
