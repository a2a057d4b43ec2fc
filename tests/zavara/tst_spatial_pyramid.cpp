/*
 * Checks the spatial pyramid, its Riesz transform and the phase kernels that accumulate, denoise
 * and shift. The expected values come from slower step-by-step code in this file, from the C
 * library or from small cases worked by hand; seeded random planes supply the bulk data. Results
 * that follow the same float operations must match bit for bit, while comparisons with the C
 * library or with exact arithmetic get a tolerance. Many cases run the code under test on eight
 * workers and the reference on one, so a fault at the border between two chunks of rows shows up
 * as a difference.
 */
#include "zavara/local_phase.h"
#include "zavara/pixel_kernels.h"
#include "zavara/spatial_pyramid.h"

#include "plane_fixtures.h"

#include <QTest>

#include <cmath>

using namespace vexo::zavara_core;
using namespace vexo::zavara_core::testing;

namespace {

// The decomposition step by step with the value-returning kernels.
void referenceDecompose(const ImagePlane& image, int levels, PlaneList* bands, ImagePlane* lowPass)
{
    // One worker keeps the reference free of chunk borders.
    WorkerPool& pool = poolOf(1);
    bands->clear();
    ImagePlane current = image;
    for (int level = 0; level < levels; ++level) {
        const ImagePlane low = decimateByTwo(binomialBlur(current, pool), pool);
        // The blurred half-size plane is brought back to the size of the current one, so the band
        // holds exactly what the smaller plane cannot represent. Adding the same upsampled plane
        // later restores the level.
        const ImagePlane up = resampleBilinear(low, current.width(), current.height(), pool);
        bands->push_back(subtractPlanes(current, up, pool));
        // The next level works on the reduced plane, so bands run from the finest at index 0 to
        // the coarsest, and what remains after the last level is the low pass. With no levels that
        // is the image itself.
        current = low;
    }
    *lowPass = current;
}

// Distance in units in the last place, for comparisons with the C library.
qint64 ulpDistance(float a, float b)
{
    // Maps the bits to integers that rise with the float value. Positive floats already do so;
    // negative ones are mirrored, which puts -0.0 at 0 beside +0.0 and the smallest negative value
    // at -1. Two neighbouring floats therefore differ by 1, across zero too. The keys are 64 bits
    // wide because the difference of two large keys with opposite signs does not fit into 32.
    auto key = [](float v) {
        qint32 bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits < 0 ? qint64(std::numeric_limits<qint32>::min()) - bits : qint64(bits);
    };
    return std::abs(key(a) - key(b));
}

// What the phase kernels take for one frame at one level: a band and the two planes that
// rieszTransform() derives from a band.
struct Triple {
    ImagePlane band;
    ImagePlane r1;
    ImagePlane r2;
};

// The planes are independent noise, not a real transform, which is enough for kernels that treat
// each pixel by itself. Three consecutive seeds are used up, so calls that need different data
// must keep their seeds at least 3 apart.
Triple randomTriple(int width, int height, quint32 seed)
{
    return {randomPlane(width, height, seed, -20.0f, 20.0f),
            randomPlane(width, height, seed + 1, -20.0f, 20.0f),
            randomPlane(width, height, seed + 2, -20.0f, 20.0f)};
}

} // namespace

class TestSpatialPyramid : public QObject {
    Q_OBJECT

private slots:
    void levelCounts_data()
    {
        // The rows follow one rule: count how often the shorter side is still at least 32 while it
        // is halved, rounding up. 62 goes to 31 and gives 1; 63 goes to 32 and gives 2; 125 goes
        // to 63, then 32, and gives 3. For 1080 this would go on past 4, so the first row also
        // fixes the upper limit of 4.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("levels");
        QTest::addRow("1920 x 1080") << QSize(1920, 1080) << 4;
        QTest::addRow("64 x 40") << QSize(64, 40) << 1;
        QTest::addRow("40 x 31") << QSize(40, 31) << 0;
        QTest::addRow("31 x 480") << QSize(31, 480) << 0;
        QTest::addRow("32 x 32") << QSize(32, 32) << 1;
        QTest::addRow("shorter side 62") << QSize(100, 62) << 1;
        QTest::addRow("shorter side 63") << QSize(63, 100) << 2;
        QTest::addRow("shorter side 124") << QSize(124, 124) << 2;
        QTest::addRow("shorter side 125") << QSize(125, 300) << 3;
        QTest::addRow("shorter side 248") << QSize(248, 300) << 3;
        QTest::addRow("shorter side 249") << QSize(300, 249) << 4;
        // A default QSize is -1 x -1, so this row covers negative sides.
        QTest::addRow("empty") << QSize() << 0;
    }

    void levelCounts()
    {
        QFETCH(QSize, size);
        QFETCH(int, levels);
        QCOMPARE(pyramidLevelCount(size), levels);
    }

    void levelCountAtLeastOne()
    {
        // pyramidLevelCount() may answer 0 for a small frame, but a pyramid built with 0 or a
        // negative count still has one level.
        QCOMPARE(SpatialPyramid(0, poolOf(1)).levelCount(), 1);
        QCOMPARE(SpatialPyramid(-2, poolOf(1)).levelCount(), 1);
        QCOMPARE(SpatialPyramid(3, poolOf(1)).levelCount(), 3);
    }

    void decomposition_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("levels");
        QTest::addRow("even 160 x 120, 3 levels") << 160 << 120 << 3;
        // Doubling a width gives an even number, so an odd level can be restored only by
        // resampling to the band's own size. These rows fail if a level is simply doubled.
        QTest::addRow("odd 161 x 121, 3 levels") << 161 << 121 << 3;
        QTest::addRow("odd 97 x 33, 1 level") << 97 << 33 << 1;
        QTest::addRow("odd 257 x 251, 4 levels") << 257 << 251 << 4;
    }

    void decomposition()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, levels);
        const ImagePlane image = randomPlane(width, height, 99);
        // Eight workers here against one in the reference: the comparison below checks the
        // arithmetic and the chunk borders together.
        SpatialPyramid pyramid(levels, poolOf(8));
        PlaneList bands;
        ImagePlane lowPass;
        pyramid.decompose(image, &bands, &lowPass);

        PlaneList expectedBands;
        ImagePlane expectedLowPass;
        referenceDecompose(image, levels, &expectedBands, &expectedLowPass);
        QCOMPARE(int(bands.size()), levels);
        for (int level = 0; level < levels; ++level)
            QVERIFY2(bitIdentical(bands[std::size_t(level)], expectedBands[std::size_t(level)]),
                     qPrintable(QStringLiteral("level %1").arg(level)));
        QVERIFY(bitIdentical(lowPass, expectedLowPass));
        QCOMPARE(bands[0].width(), width);
        QCOMPARE(bands[0].height(), height);

        // Without changes the bands collapse back to the image.
        ImagePlane rebuilt;
        pyramid.reconstruct(&rebuilt, bands, lowPass);
        QCOMPARE(rebuilt.width(), width);
        QCOMPARE(rebuilt.height(), height);
        // A band is a rounded difference, and adding it back rounds again, so the image returns
        // within a small tolerance and not bit for bit.
        QVERIFY(maximumDifference(rebuilt, image) < 1e-3f);

        // The step-by-step collapse gives the same bits.
        ImagePlane expected = expectedLowPass;
        // The collapse must start at the coarsest band, since each step needs the finished plane
        // of the level below it. The size of each band sets the size to resample to.
        for (int level = levels - 1; level >= 0; --level) {
            const ImagePlane& band = expectedBands[std::size_t(level)];
            expected = addPlanes(resampleBilinear(expected, band.width(), band.height(), poolOf(1)),
                                 band, poolOf(1));
        }
        QVERIFY(bitIdentical(rebuilt, expected));

        // Reused outputs give the same result.
        pyramid.decompose(image, &bands, &lowPass);
        QVERIFY(bitIdentical(bands[0], expectedBands[0]));
    }

    void reconstructionOfNothing()
    {
        SpatialPyramid pyramid(2, poolOf(1));
        ImagePlane image;
        const ImagePlane lowPass = planeFrom(2, 1, {1, 2});
        // With no bands the low pass is the result, even though the pyramid was built for two
        // levels.
        pyramid.reconstruct(&image, {}, lowPass);
        QVERIFY(bitIdentical(image, lowPass));
        PlaneList bands;
        // The image variable serves as the low-pass output here and still holds the 2 x 1 plane
        // from above, so the last check shows that it is really cleared. The list keeps its two
        // entries for an empty input, so callers may index it by level.
        pyramid.decompose(ImagePlane(), &bands, &image);
        QCOMPARE(int(bands.size()), 2);
        QVERIFY(bands[0].isEmpty());
        QVERIFY(image.isEmpty());
    }

    void rieszTransform()
    {
        // Rows 1, 2, 4, 8 (times the row number + 1): the edge samples reflect about
        // themselves, so the outermost differences vanish.
        ImagePlane band(4, 3);
        // The steps 1, 2 and 4 are all different, so a neighbour taken from the wrong column
        // changes the result.
        const float row[4] = {1, 2, 4, 8};
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                band.at(x, y) = row[x] * float(y + 1);
        SpatialPyramid pyramid(1, poolOf(1));
        ImagePlane r1;
        ImagePlane r2;
        pyramid.rieszTransform(band, &r1, &r2);
        for (int y = 0; y < 3; ++y) {
            const float scale = float(y + 1);
            QCOMPARE(r1.valueAt(0, y), 0.0f);
            // Half of the left neighbour minus the right one: 0.5 * (1 - 4) = -1.5 and, in the
            // next column, 0.5 * (2 - 8) = -3. The sign matters, because the phase kernels build
            // an orientation from it.
            QCOMPARE(r1.valueAt(1, y), -1.5f * scale);
            QCOMPARE(r1.valueAt(2, y), -3.0f * scale);
            QCOMPARE(r1.valueAt(3, y), 0.0f);
        }
        for (int x = 0; x < 4; ++x) {
            QCOMPARE(r2.valueAt(x, 0), 0.0f);
            // The same difference taken downwards, row above minus row below: for the last column
            // 0.5 * (8 - 24) = -8.
            QCOMPARE(r2.valueAt(x, 1), 0.5f * (row[x] - 3 * row[x]));
            QCOMPARE(r2.valueAt(x, 2), 0.0f);
        }

        // A single column or row has no neighbours: both components are 0.
        const ImagePlane column = planeFrom(1, 3, {5, 7, 9});
        pyramid.rieszTransform(column, &r1, &r2);
        QCOMPARE(r1.valueAt(1), 0.0f);
        // The width of 1 makes the first component vanish, but the middle sample does have
        // neighbours above and below, so the second one is 0.5 * (5 - 9) = -2.
        QCOMPARE(r2.valueAt(1), 0.5f * (5.0f - 9.0f));
        // Both outputs still hold the 1 x 3 result, so an empty band has to clear them.
        pyramid.rieszTransform(ImagePlane(), &r1, &r2);
        QVERIFY(r1.isEmpty());
        QVERIFY(r2.isEmpty());
    }

    void phaseOfKnownRotation()
    {
        // (cos a, sin a cos t, sin a sin t) against (1, 0, 0): phase a along orientation t.
        const float a = 0.3f;
        const float t = 0.7f;
        float c;
        float s;
        float amplitude;
        quaternionPhaseDifference(std::cos(a), std::sin(a) * std::cos(t), std::sin(a) * std::sin(t),
                                  1.0f, 0.0f, 0.0f, c, s, amplitude);
        QVERIFY(qAbs(c - a * std::cos(t)) < 1e-6f);
        QVERIFY(qAbs(s - a * std::sin(t)) < 1e-6f);
        QVERIFY(qAbs(amplitude - 1.0f) < 1e-6f);
    }

    void identicalTriplesGiveNoPhase()
    {
        float c;
        float s;
        float amplitude;
        // The product terms are q0 = 9 + 16 = 25, q1 = 4 * 3 - 3 * 4 = 0 and q2 = 0, so there is
        // no rotation. The amplitude of 5 is the length of (3, 4, 0).
        quaternionPhaseDifference(3, 4, 0, 3, 4, 0, c, s, amplitude);
        QCOMPARE(c, 0.0f);
        QCOMPARE(s, 0.0f);
        QCOMPARE(amplitude, 5.0f);
    }

    void undefinedOrientationGivesNoPhase()
    {
        // q1 = q2 = 0 with q0 < 0: the phase would be pi, but it has no direction.
        float c = 1;
        float s = 1;
        float amplitude;
        quaternionPhaseDifference(-1, 0, 0, 1, 0, 0, c, s, amplitude);
        QCOMPARE(c, 0.0f);
        QCOMPARE(s, 0.0f);
        QCOMPARE(amplitude, 1.0f);
        // Here q1 is 1e-7 and not 0. The phase must still be 0, so the kernel needs a small
        // threshold and not just a test for exactly zero; otherwise rounding noise would pick a
        // direction for a phase of nearly pi.
        quaternionPhaseDifference(-1, 1e-7f, 0, 1, 0, 0, c, s, amplitude);
        QCOMPARE(c, 0.0f);
    }

    void phaseAgreesWithTheCLibrary()
    {
        // A fixed seed repeats the same 200000 samples in each run, so a failure can be
        // reproduced.
        QRandomGenerator random(5);
        qint64 worst = 0;
        for (int i = 0; i < 200000; ++i) {
            float v[6];
            for (float& value : v)
                value = float(random.generateDouble() * 200.0 - 100.0);
            float c;
            float s;
            float amplitude;
            quaternionPhaseDifference(v[0], v[1], v[2], v[3], v[4], v[5], c, s, amplitude);
            // The sum is built in two steps, first two products and then the third. Float addition
            // depends on its order, and another grouping could move the last bits that are being
            // counted here.
            float q0 = v[0] * v[3] + v[1] * v[4];
            q0 = q0 + v[2] * v[5];
            const float q1 = v[1] * v[3] - v[0] * v[4];
            const float q2 = v[2] * v[3] - v[0] * v[5];
            const float n = std::hypot(q1, q2);
            // n is never negative, so the phase lies between 0 and pi; the sign of the motion is
            // carried by q1 and q2.
            const float phase = std::atan2(n, q0);
            worst = std::max(worst, ulpDistance(c, phase * q1 / n));
            worst = std::max(worst, ulpDistance(s, phase * q2 / n));
        }
        // One rounding of the phase can move the products by two more.
        QVERIFY2(worst <= 4, qPrintable(QString::number(worst)));
    }

    void accumulation()
    {
        const Triple current = randomTriple(37, 23, 1);
        const Triple previous = randomTriple(37, 23, 10);
        // The sums start with random values so that a kernel which overwrites them instead of
        // adding to them fails. The amplitude starts as an empty plane, since it is written afresh
        // and not summed.
        ImagePlane cosine = randomPlane(37, 23, 20, -1.0f, 1.0f);
        ImagePlane sine = randomPlane(37, 23, 21, -1.0f, 1.0f);
        const ImagePlane cosineBefore = cosine;
        const ImagePlane sineBefore = sine;
        ImagePlane amplitude;
        QVERIFY(accumulatePhaseLevel(current.band, current.r1, current.r2, previous.band,
                                     previous.r1, previous.r2, &cosine, &sine, &amplitude,
                                     poolOf(8)));
        for (qsizetype i = 0; i < cosine.pixelCount(); ++i) {
            float c;
            float s;
            float a;
            quaternionPhaseDifference(current.band.valueAt(i), current.r1.valueAt(i),
                                      current.r2.valueAt(i), previous.band.valueAt(i),
                                      previous.r1.valueAt(i), previous.r2.valueAt(i), c, s, a);
            // The scalar function is the reference for each pixel: old sum plus its two phase
            // parts. The copies made before the call supply the old sum.
            QCOMPARE(cosine.valueAt(i), cosineBefore.valueAt(i) + c);
            QCOMPARE(sine.valueAt(i), sineBefore.valueAt(i) + s);
            QCOMPARE(amplitude.valueAt(i), a);
        }

        // The advancing form gives the same sums and leaves the current values behind.
        Triple advanced = previous;
        ImagePlane cosineAgain = cosineBefore;
        ImagePlane sineAgain = sineBefore;
        ImagePlane amplitudeAgain;
        QVERIFY(accumulatePhaseLevelAndAdvance(current.band, current.r1, current.r2, &advanced.band,
                                               &advanced.r1, &advanced.r2, &cosineAgain, &sineAgain,
                                               &amplitudeAgain, poolOf(8)));
        QVERIFY(bitIdentical(cosineAgain, cosine));
        QVERIFY(bitIdentical(sineAgain, sine));
        QVERIFY(bitIdentical(amplitudeAgain, amplitude));
        QVERIFY(bitIdentical(advanced.band, current.band));
        QVERIFY(bitIdentical(advanced.r2, current.r2));

        // One column narrower than the band: a sum of the wrong size makes the call return false.
        ImagePlane wrong(36, 23);
        QVERIFY(!accumulatePhaseLevel(current.band, current.r1, current.r2, previous.band,
                                      previous.r1, previous.r2, &wrong, &sine, &amplitude,
                                      poolOf(1)));
    }

    void firstFrameLeavesTheBandUnchanged()
    {
        // The first frame is its own previous frame: no phase, and no shift.
        const Triple current = randomTriple(64, 40, 3);
        ImagePlane cosine(64, 40);
        ImagePlane sine(64, 40);
        ImagePlane amplitude;
        QVERIFY(accumulatePhaseLevel(current.band, current.r1, current.r2, current.band, current.r1,
                                     current.r2, &cosine, &sine, &amplitude, poolOf(1)));
        // Bit equality holds because q1 and q2 subtract two equal products, such as r1 * band -
        // band * r1. If a kernel fused one of the products with the subtraction, that product
        // would not be rounded like the other and a small residue could remain.
        QVERIFY(bitIdentical(cosine, ImagePlane(64, 40)));
        QVERIFY(bitIdentical(sine, ImagePlane(64, 40)));
        ImagePlane band = current.band;
        // Even a factor of 49 must not disturb a phase of zero: the cosine is 1 and the moved part
        // is 0.
        QVERIFY(shiftPhase(&band, cosine, sine, current.r1, current.r2, 49.0f, poolOf(1)));
        QVERIFY(bitIdentical(band, current.band));
    }

    void denoising_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addRow("small, two chunks") << 45 << 38;
        QTest::addRow("eight chunks") << 300 << 200;
        // Twenty rows split among eight workers leave two or three rows each, while nine taps
        // reach four rows to either side. A chunk then needs rows from beyond its direct
        // neighbour.
        QTest::addRow("chunks shorter than the kernel reach") << 2000 << 20;
    }

    void denoising()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        const ImagePlane cosine = randomPlane(width, height, 30, -2.0f, 2.0f);
        const ImagePlane sine = randomPlane(width, height, 31, -2.0f, 2.0f);
        ImagePlane amplitude = randomPlane(width, height, 32, 0.0f, 10.0f);
        // A flat corner where the phase is noise.
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x)
                amplitude.at(x, y) = 0.0f;

        // The phase is smoothed with the amplitude as weight: blur the products, then divide by
        // the blurred amplitude. Pixels with a weak signal, where the phase is unreliable, thus
        // count for little.
        ImagePlane p1(width, height);
        ImagePlane p2(width, height);
        for (qsizetype i = 0; i < p1.pixelCount(); ++i) {
            p1.at(i) = cosine.valueAt(i) * amplitude.valueAt(i);
            p2.at(i) = sine.valueAt(i) * amplitude.valueAt(i);
        }
        WorkerPool& pool = poolOf(1);
        const ImagePlane b1 = separableBlur(p1, kPhaseDenoiseTaps, 9, pool);
        const ImagePlane b2 = separableBlur(p2, kPhaseDenoiseTaps, 9, pool);
        const ImagePlane ba = separableBlur(amplitude, kPhaseDenoiseTaps, 9, pool);
        ImagePlane expectedCosine(width, height);
        ImagePlane expectedSine(width, height);
        for (qsizetype i = 0; i < b1.pixelCount(); ++i) {
            const float a = ba.valueAt(i);
            // The limit avoids a division by zero where no neighbour has any amplitude; such
            // pixels get a phase of 0.
            expectedCosine.at(i) = a > 0.0001f ? b1.valueAt(i) / a : 0.0f;
            expectedSine.at(i) = a > 0.0001f ? b2.valueAt(i) / a : 0.0f;
        }
        // Makes sure that the flat corner really reaches the zero branch: it is 12 pixels wide and
        // the kernel reaches 4, so at (0, 0) the blurred amplitude is 0.
        QCOMPARE(expectedCosine.valueAt(0, 0), 0.0f);

        ImagePlane outCosine;
        ImagePlane outSine;
        denoisePhase(cosine, sine, amplitude, poolOf(8), &outCosine, &outSine);
        QVERIFY(bitIdentical(outCosine, expectedCosine));
        QVERIFY(bitIdentical(outSine, expectedSine));

        // In place, as the processor calls it, with and without a workspace, on one and on
        // eight workers (the chunks then read rows their neighbours write).
        for (int threads : {1, 8}) {
            for (bool withWorkspace : {false, true}) {
                KernelWorkspace workspace;
                // Fresh copies for each combination, because the call overwrites its own inputs
                // and the originals are needed again.
                ImagePlane c = cosine;
                ImagePlane s = sine;
                denoisePhase(c, s, amplitude, poolOf(threads), &c, &s,
                             withWorkspace ? &workspace : nullptr);
                QVERIFY(bitIdentical(c, expectedCosine));
                QVERIFY(bitIdentical(s, expectedSine));
            }
        }
    }

    void denoisingRefusals()
    {
        const ImagePlane plane(5, 5, 1.0f);
        ImagePlane outCosine(5, 5);
        ImagePlane outSine(5, 5);
        // The amplitude is one column narrower than the phase planes. Both outputs are emptied
        // instead of keeping old values that a caller could take for a result.
        denoisePhase(plane, plane, ImagePlane(4, 5), poolOf(1), &outCosine, &outSine);
        QVERIFY(outCosine.isEmpty());
        QVERIFY(outSine.isEmpty());
        denoisePhase(ImagePlane(), plane, plane, poolOf(1), &outCosine, &outSine);
        QVERIFY(outCosine.isEmpty());
        ImagePlane untouched(2, 2, 3.0f);
        // With one output missing the call does nothing at all, so the other output keeps its size
        // and value.
        denoisePhase(plane, plane, plane, poolOf(1), &untouched, nullptr);
        QCOMPARE(untouched.valueAt(0), 3.0f);
    }

    void shiftIsLimitedToAQuarterPeriod_data()
    {
        QTest::addColumn<float>("p1");
        QTest::addColumn<float>("p2");
        QTest::addColumn<float>("alpha");
        QTest::addRow("small shift") << 0.01f << -0.02f << 4.0f;
        // The vector (0.3, 0.4) has length 0.5, and 0.5 * 3.1 = 1.55 stays just under pi / 2 =
        // 1.5708, so no limit applies.
        QTest::addRow("just below the limit") << 0.3f << 0.4f << 3.1f;
        QTest::addRow("large shift along x") << 10.0f << 0.0f << 1.0f;
        // The length 5 * 49 = 245 is cut to pi / 2 and the direction (0.6, 0.8) is kept. The
        // cosine is then 0, and the band becomes -(2 * 0.6 - 3 * 0.8) = 1.2.
        QTest::addRow("large shift, direction kept") << 3.0f << 4.0f << 49.0f;
    }

    void shiftIsLimitedToAQuarterPeriod()
    {
        QFETCH(float, p1);
        QFETCH(float, p2);
        QFETCH(float, alpha);
        const float i = 7.0f;
        const float r1 = 2.0f;
        const float r2 = -3.0f;
        ImagePlane band(1, 1, i);
        QVERIFY(shiftPhase(&band, ImagePlane(1, 1, p1), ImagePlane(1, 1, p2), ImagePlane(1, 1, r1),
                           ImagePlane(1, 1, r2), alpha, poolOf(1)));
        // Worked out in double precision, so the tolerance below covers the rounding of the float
        // kernel. None of the rows has a zero vector, so dividing by theta needs no guard here.
        double s1 = double(alpha) * p1;
        double s2 = double(alpha) * p2;
        double theta = std::hypot(s1, s2);
        if (theta > M_PI / 2) {
            s1 *= (M_PI / 2) / theta;
            s2 *= (M_PI / 2) / theta;
            theta = M_PI / 2;
        }
        const double expected =
            std::cos(theta) * i - (r1 * s1 + r2 * s2) * (std::sin(theta) / theta);
        QVERIFY2(std::abs(band.valueAt(0) - expected) < 2e-5,
                 qPrintable(QStringLiteral("%1 vs %2").arg(band.valueAt(0)).arg(expected)));
    }

    void shiftAgreesWithTheCLibrary()
    {
        const Triple current = randomTriple(300, 200, 40);
        // With a factor of 19 each component reaches up to 1.9, so the samples fall on both sides
        // of the limit and both paths are tested.
        const ImagePlane p1 = randomPlane(300, 200, 50, -0.1f, 0.1f);
        const ImagePlane p2 = randomPlane(300, 200, 51, -0.1f, 0.1f);
        ImagePlane shifted;
        QVERIFY(
            shiftPhase(current.band, p1, p2, current.r1, current.r2, 19.0f, &shifted, poolOf(8)));
        double worst = 0;
        for (qsizetype k = 0; k < shifted.pixelCount(); ++k) {
            float s1 = 19.0f * p1.valueAt(k);
            float s2 = 19.0f * p2.valueAt(k);
            const float d = std::hypot(s1, s2);
            float theta = d;
            // Both components are scaled by the same number, which shortens the shift without
            // turning it.
            if (d > kMaximumPhaseShift) {
                const float scale = kMaximumPhaseShift / d;
                s1 = s1 * scale;
                s2 = s2 * scale;
                theta = kMaximumPhaseShift;
            }
            // sin(theta) / theta tends to 1 as theta goes to 0, so the constant replaces a
            // division of zero by zero.
            const float k1 = theta > 1e-6f ? std::sin(theta) / theta : 1.0f;
            const float kept = std::cos(theta) * current.band.valueAt(k);
            const float moved = (current.r1.valueAt(k) * s1 + current.r2.valueAt(k) * s2) * k1;
            // Relative to the terms, since their difference may cancel.
            const double scale = std::abs(kept) + std::abs(moved);
            worst = std::max(worst, std::abs(double(shifted.valueAt(k)) - (kept - moved)) / scale);
        }
        QVERIFY2(worst < 4e-7, qPrintable(QString::number(worst)));

        ImagePlane inPlace = current.band;
        // The form that overwrites its band must give the same bits as the one with a separate
        // output, here also on one worker against eight.
        QVERIFY(shiftPhase(&inPlace, p1, p2, current.r1, current.r2, 19.0f, poolOf(1)));
        QVERIFY(bitIdentical(inPlace, shifted));
        QVERIFY(
            !shiftPhase(&inPlace, p1, ImagePlane(3, 3), current.r1, current.r2, 19.0f, poolOf(1)));
    }

    // The worker count must not change a single bit of the pyramid and phase kernels.
    void independentOfWorkerCount()
    {
        // Neither side is a multiple of eight and both are odd, so the workers get uneven shares
        // of the rows and the sizes do not halve evenly.
        const ImagePlane image = randomPlane(641, 479, 60);
        SpatialPyramid one(4, poolOf(1));
        SpatialPyramid eight(4, poolOf(8));
        PlaneList bandsOne;
        PlaneList bandsEight;
        ImagePlane lowOne;
        ImagePlane lowEight;
        one.decompose(image, &bandsOne, &lowOne);
        eight.decompose(image, &bandsEight, &lowEight);
        QVERIFY(bitIdentical(lowOne, lowEight));
        ImagePlane r1One;
        ImagePlane r2One;
        ImagePlane r1Eight;
        ImagePlane r2Eight;
        // The Riesz outputs are reused from level to level although the bands shrink, so the
        // transform has to resize them.
        for (std::size_t level = 0; level < 4; ++level) {
            QVERIFY(bitIdentical(bandsOne[level], bandsEight[level]));
            one.rieszTransform(bandsOne[level], &r1One, &r2One);
            eight.rieszTransform(bandsEight[level], &r1Eight, &r2Eight);
            QVERIFY(bitIdentical(r1One, r1Eight));
            QVERIFY(bitIdentical(r2One, r2Eight));
        }
        ImagePlane rebuiltOne;
        ImagePlane rebuiltEight;
        one.reconstruct(&rebuiltOne, bandsOne, lowOne);
        eight.reconstruct(&rebuiltEight, bandsEight, lowEight);
        QVERIFY(bitIdentical(rebuiltOne, rebuiltEight));

        const Triple current = randomTriple(641, 479, 70);
        const Triple previous = randomTriple(641, 479, 80);
        ImagePlane results[2][5];
        for (int run = 0; run < 2; ++run) {
            WorkerPool& pool = poolOf(run == 0 ? 1 : 8);
            // Slots of one run: 0 and 1 hold the phase sums, 2 the amplitude, 3 and 4 the denoised
            // phase. Each step reads what the step before it wrote, so a difference in an early
            // kernel is carried on into the later planes.
            ImagePlane* r = results[run];
            // The sums must have the band's size before the call, as accumulation() shows; the
            // amplitude may start empty.
            r[0] = ImagePlane(641, 479);
            r[1] = ImagePlane(641, 479);
            QVERIFY(accumulatePhaseLevel(current.band, current.r1, current.r2, previous.band,
                                         previous.r1, previous.r2, &r[0], &r[1], &r[2], pool));
            denoisePhase(r[0], r[1], r[2], pool, &r[3], &r[4]);
            // The shifted band replaces the first sum in slot 0, which is no longer needed after
            // denoising. The comparison below therefore sees that sum just through slots 3 and 4.
            QVERIFY(
                shiftPhase(current.band, r[3], r[4], current.r1, current.r2, 9.0f, &r[0], pool));
        }
        for (int k = 0; k < 5; ++k)
            QVERIFY2(bitIdentical(results[0][k], results[1][k]), qPrintable(QString::number(k)));
    }
};

QTEST_GUILESS_MAIN(TestSpatialPyramid)
#include "tst_spatial_pyramid.moc"
