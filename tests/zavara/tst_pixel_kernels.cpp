/*
 * Exercises the plane type and the image kernels in three ways: against slow reference versions
 * written here, against results worked out by hand, and by running one kernel with different
 * worker counts. Inputs come from a fixed arithmetic pattern, constant planes, impulses or
 * randomPlane with a given number as its third argument. The references go through reflect or
 * clamped coordinates sample by sample, and their results are compared with bitIdentical, so their
 * order of float operations is part of what is tested. Qt Test calls a slot once per row of its
 * matching _data slot, and the class has no fields that carry results from one test to the next.
 */
#include "zavara/pixel_kernels.h"

#include "plane_fixtures.h"

#include <QColor>
#include <QPainter>
#include <QTest>

#include <cmath>

using namespace vexo::zavara_core;
using namespace vexo::zavara_core::testing;

namespace {

// The blur written directly from its definition, one output sample at a time.
int reflect(int i, int n)
{
    // With n of 0 the loop below would swing between 0 and -1 forever, so sizes of 1 or less are
    // answered here.
    if (n <= 1)
        return 0;
    // The edge sample is repeated: -1 maps to 0, -2 to 1, and n to n - 1. It has to be a loop
    // because one reflection can land outside the other end: with n = 2, -3 becomes 2, which then
    // becomes 1.
    while (i < 0 || i >= n)
        i = i < 0 ? -i - 1 : 2 * n - i - 1;
    return i;
}

// Runs a horizontal pass into tmp and then a vertical pass over tmp. Float addition is not
// associative, so the order of the passes and of the taps must match the kernel for a
// bit-identical comparison to hold.
ImagePlane referenceBlur(const ImagePlane& in, const float* taps, int tapCount)
{
    // For an even count the window is lopsided: 4 taps give r = 2 and cover offsets -2 to +1.
    const int r = tapCount / 2;
    ImagePlane tmp(in.width(), in.height());
    ImagePlane out(in.width(), in.height());
    for (int y = 0; y < in.height(); ++y) {
        for (int x = 0; x < in.width(); ++x) {
            // The sum starts from the first product and adds the others from left to right;
            // summing in pairs from the outside in could round differently.
            float sum = in.valueAt(reflect(x - r, in.width()), y) * taps[0];
            for (int j = 1; j < tapCount; ++j)
                sum += in.valueAt(reflect(x + j - r, in.width()), y) * taps[j];
            tmp.at(x, y) = sum;
        }
    }
    for (int y = 0; y < in.height(); ++y) {
        for (int x = 0; x < in.width(); ++x) {
            float sum = taps[0] * tmp.valueAt(x, reflect(y - r, in.height()));
            for (int j = 1; j < tapCount; ++j)
                sum += taps[j] * tmp.valueAt(x, reflect(y + j - r, in.height()));
            out.at(x, y) = sum;
        }
    }
    return out;
}

// Bilinear resampling that lines up pixel centres rather than corners. Each output pixel is mapped
// back to a source position, and the four surrounding samples are mixed first along x, then along
// y.
ImagePlane referenceResample(const ImagePlane& in, int width, int height)
{
    ImagePlane out(width, height);
    const double sx = double(in.width()) / width;
    const double sy = double(in.height()) / height;
    for (int y = 0; y < height; ++y) {
        // Clamping repeats the border sample instead of extrapolating. Going from 3 columns to 5,
        // the scale is 0.6: output 0 maps to -0.2 and is clamped to 0, output 1 maps to 0.4, and
        // output 4 maps to 2.2 and is clamped to 2.
        const double v = std::clamp((y + 0.5) * sy - 0.5, 0.0, double(in.height() - 1));
        const int y0 = int(std::floor(v));
        const int y1 = std::min(in.height() - 1, y0 + 1);
        // Positions are computed in double and just the fraction is narrowed to float; doing the
        // whole mapping in float could change the last bits of the result.
        const float fy = float(v - y0);
        for (int x = 0; x < width; ++x) {
            const double u = std::clamp((x + 0.5) * sx - 0.5, 0.0, double(in.width() - 1));
            const int x0 = int(std::floor(u));
            // On the last column x0 and x1 coincide, which keeps the read inside the plane; the
            // difference below is then zero.
            const int x1 = std::min(in.width() - 1, x0 + 1);
            const float fx = float(u - x0);
            // Written as a + (b - a) * f, equal neighbours return exactly a whatever the fraction
            // is. The constant round trip in resampling() depends on that property.
            const float top = in.valueAt(x0, y0) + (in.valueAt(x1, y0) - in.valueAt(x0, y0)) * fx;
            const float bottom =
                in.valueAt(x0, y1) + (in.valueAt(x1, y1) - in.valueAt(x0, y1)) * fx;
            out.at(x, y) = top + (bottom - top) * fy;
        }
    }
    return out;
}

// Builds the pattern in ARGB32 first and converts at the end, so the formats start from the same
// colours. The channels use different formulas, so swapped channels show up, and alpha runs from
// 40 to 239, so no pixel is fully opaque or fully transparent before the conversion.
QImage patternImage(int width, int height, QImage::Format format)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           qRgba((x * 7 + y * 3) % 256, (x * 5 + 11 * y) % 256, (x * x + y) % 256,
                                 40 + (x + y) % 200));
    }
    return image.convertToFormat(format);
}

} // namespace

// Each private slot is a test function, and a slot with the suffix _data supplies the rows for the
// slot of the same name. A column name and type declared there must match the QFETCH that reads
// it.
class TestPixelKernels : public QObject {
    Q_OBJECT

private slots:
    void planeConstruction_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("empty");
        QTest::addRow("regular") << 3 << 2 << false;
        QTest::addRow("zero width") << 0 << 5 << true;
        QTest::addRow("negative height") << 4 << -1 << true;
    }

    void planeConstruction()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, empty);
        const ImagePlane plane(width, height, 2.5f);
        QCOMPARE(plane.isEmpty(), empty);
        if (empty) {
            // One bad dimension clears both: a request for 0 x 5 must report height 0, not 5.
            QCOMPARE(plane.width(), 0);
            QCOMPARE(plane.height(), 0);
            QCOMPARE(plane.pixelCount(), 0);
            return;
        }
        QCOMPARE(plane.pixelCount(), qsizetype(width) * height);
        for (qsizetype i = 0; i < plane.pixelCount(); ++i)
            QCOMPARE(plane.valueAt(i), 2.5f);
    }

    void planeValueSemantics()
    {
        // The values are row by row, so (1, 0) is 2 and (0, 1) is 3. Checking both catches swapped
        // coordinates.
        ImagePlane a = planeFrom(2, 2, {1, 2, 3, 4});
        ImagePlane copy = a;
        // Writing to the copy must leave the source at 4, whether the samples are copied at once
        // or on first write.
        copy.at(1, 1) = 9;
        QCOMPARE(a.valueAt(1, 1), 4.0f);
        QCOMPARE(a.valueAt(1, 0), 2.0f);
        QCOMPARE(a.valueAt(0, 1), 3.0f);

        ImagePlane moved = std::move(copy);
        // Linear index 3 is y * width + x for (1, 1), the sample changed above.
        QCOMPARE(moved.valueAt(3), 9.0f);
        // Stricter than the usual moved-from guarantee: the source of a move has to end up empty,
        // not merely valid.
        QVERIFY(copy.isEmpty());

        ImagePlane target(5, 5);
        // The target already holds 5 x 5 samples, and must take over the 2 x 2 size along with the
        // contents.
        target = std::move(moved);
        QCOMPARE(target.width(), 2);
        QCOMPARE(target.height(), 2);

        // Reuse keeps the allocation for a smaller size.
        const float* storage = target.data();
        // Goes from 4 samples to 3. Just the address and the count are checked, since the old
        // samples have no meaning in the new shape.
        target.resizeForOverwrite(1, 3);
        QCOMPARE(target.data(), storage);
        QCOMPARE(target.pixelCount(), 3);
    }

    void luminance_data()
    {
        QTest::addColumn<int>("format");
        QTest::addRow("ARGB32") << int(QImage::Format_ARGB32);
        QTest::addRow("RGBA8888 read directly") << int(QImage::Format_RGBA8888);
        QTest::addRow("RGB32") << int(QImage::Format_RGB32);
        QTest::addRow("premultiplied converted first") << int(QImage::Format_ARGB32_Premultiplied);
        QTest::addRow("RGB888 converted first") << int(QImage::Format_RGB888);
    }

    void luminance()
    {
        QFETCH(int, format);
        const QImage image = patternImage(37, 9, QImage::Format(format));
        // The expected values come from the converted image, not from the pattern formula, because
        // premultiplied storage rounds the colours and converting back does not restore them
        // exactly.
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        const ImagePlane plane = computeLuminance(image, poolOf(1));
        QCOMPARE(plane.width(), 37);
        QCOMPARE(plane.height(), 9);
        for (int y = 0; y < 9; ++y) {
            for (int x = 0; x < 37; ++x) {
                const QRgb p = argb.pixel(x, y);
                float expected = float(qGreen(p)) * 0.7152f + float(qRed(p)) * 0.2126f;
                expected = expected + float(qBlue(p)) * 0.0722f;
                // QCOMPARE on floats is a fuzzy comparison, so this accepts small rounding
                // differences, unlike the bitIdentical checks elsewhere.
                QCOMPARE(plane.valueAt(x, y), expected);
            }
        }
        QVERIFY(computeLuminance(QImage(), poolOf(1)).isEmpty());
    }

    void luminanceOfWhiteIs255()
    {
        QImage white(4, 4, QImage::Format_RGBA8888);
        white.fill(Qt::white);
        const ImagePlane plane = computeLuminance(white, poolOf(1));
        // The three weights add up to 1, so white should reach 255; the tolerance covers float
        // rounding of the weights and sums.
        QVERIFY(qAbs(plane.valueAt(5) - 255.0f) < 1e-3f);
    }

    void blurIdentities_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addRow("1 x 1") << 1 << 1;
        QTest::addRow("2 x 3, narrower than the kernel") << 2 << 3;
        QTest::addRow("7 x 1") << 7 << 1;
        QTest::addRow("40 x 33") << 40 << 33;
    }

    // A constant plane must stay constant. This holds when the taps sum to 1 and border samples
    // are replaced by samples of the plane; treating the outside as zero would darken the edges.
    void blurIdentities()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        const ImagePlane constant(width, height, 42.0f);
        const ImagePlane blurred = binomialBlur(constant, poolOf(1));
        QCOMPARE(blurred.width(), width);
        QCOMPARE(blurred.height(), height);
        for (qsizetype i = 0; i < blurred.pixelCount(); ++i)
            QCOMPARE(blurred.valueAt(i), 42.0f);
    }

    void blurMatchesDefinition_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("taps");
        QTest::addRow("5 taps on 1 x 1") << 1 << 1 << 5;
        QTest::addRow("5 taps on 3 x 2, reflected twice") << 3 << 2 << 5;
        QTest::addRow("5 taps on 31 x 17") << 31 << 17 << 5;
        QTest::addRow("9 taps on 4 x 6") << 4 << 6 << 9;
        QTest::addRow("9 taps on 50 x 21") << 50 << 21 << 9;
        QTest::addRow("3 taps on 10 x 10") << 10 << 10 << 3;
        QTest::addRow("even tap count reads only its taps") << 12 << 7 << 4;
    }

    // Compares separableBlur with the reference for one worker, for eight, and for a blur onto its
    // own input.
    void blurMatchesDefinition()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, taps);
        // The weights are not symmetric, so a kernel applied in mirror image would fail. Rows use
        // the first few entries only, and those need not sum to 1. With 4 taps the next entry is
        // 0.3, so reading one tap too many changes the result.
        const float weights[9] = {0.05f, 0.1f, 0.15f, 0.2f, 0.3f, 0.1f, 0.05f, 0.03f, 0.02f};
        const ImagePlane in = randomPlane(width, height, 7);
        const ImagePlane expected = referenceBlur(in, weights, taps);
        QVERIFY(bitIdentical(separableBlur(in, weights, taps, poolOf(1)), expected));
        QVERIFY(bitIdentical(separableBlur(in, weights, taps, poolOf(8)), expected));

        // In place, with and without a workspace.
        ImagePlane inPlace = in;
        KernelWorkspace workspace;
        // Source and destination are the same plane, so a sample overwritten before its neighbours
        // have read it would show as a difference.
        separableBlur(inPlace, weights, taps, &inPlace, poolOf(8), &workspace);
        QVERIFY(bitIdentical(inPlace, expected));
    }

    void blurOfTheKnownKernel()
    {
        // An impulse in the middle of a 5 x 5 plane spreads as the outer product of the taps.
        ImagePlane impulse(5, 5);
        // The taps 1, 4, 6, 4, 1 sum to 16, and 16 * 16 = 256. This impulse therefore cancels the
        // normalisation of both passes: the centre becomes 6 * 6 = 36 and a corner 1.
        impulse.at(2, 2) = 256.0f;
        const ImagePlane blurred = binomialBlur(impulse, poolOf(1));
        const float taps[5] = {1, 4, 6, 4, 1};
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 5; ++x)
                QCOMPARE(blurred.valueAt(x, y), taps[x] * taps[y]);
        }
    }

    // An empty input, a null tap pointer and a tap count of zero each give an empty plane instead
    // of a crash or a copy of the input.
    void blurRefusals()
    {
        const float taps[3] = {0.25f, 0.5f, 0.25f};
        QVERIFY(separableBlur(ImagePlane(), taps, 3, poolOf(1)).isEmpty());
        QVERIFY(separableBlur(ImagePlane(3, 3), nullptr, 3, poolOf(1)).isEmpty());
        QVERIFY(separableBlur(ImagePlane(3, 3), taps, 0, poolOf(1)).isEmpty());
    }

    void decimation_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("outWidth");
        QTest::addColumn<int>("outHeight");
        // Odd sizes round up, so the last even column and row are kept: 5 x 3 gives 3 x 2, and 1 x
        // 1 stays 1 x 1.
        QTest::addRow("5 x 3") << 5 << 3 << 3 << 2;
        QTest::addRow("1 x 1") << 1 << 1 << 1 << 1;
        QTest::addRow("4 x 8") << 4 << 8 << 2 << 4;
    }

    // Each input sample encodes its own position as 10 * y + x, so the output shows which sample
    // was taken. Output (2, 1) must hold input (4, 2), which is 24; averaging neighbours would
    // give another number.
    void decimation()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, outWidth);
        QFETCH(int, outHeight);
        ImagePlane in(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                in.at(x, y) = float(10 * y + x);
        const ImagePlane out = decimateByTwo(in, poolOf(1));
        QCOMPARE(out.width(), outWidth);
        QCOMPARE(out.height(), outHeight);
        for (int y = 0; y < outHeight; ++y)
            for (int x = 0; x < outWidth; ++x)
                QCOMPARE(out.valueAt(x, y), float(10 * 2 * y + 2 * x));
        QVERIFY(decimateByTwo(ImagePlane(), poolOf(1)).isEmpty());
    }

    void blurAndDecimateIsBothSteps_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addRow("1 x 1") << 1 << 1;
        QTest::addRow("2 x 2") << 2 << 2;
        QTest::addRow("3 x 5") << 3 << 5;
        QTest::addRow("odd 161 x 121") << 161 << 121;
        QTest::addRow("even 160 x 120") << 160 << 120;
    }

    // The fused kernel must equal a blur followed by decimation to the last bit, even though it
    // runs with eight workers and the separate steps with one.
    void blurAndDecimateIsBothSteps()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        const ImagePlane in = randomPlane(width, height, 11);
        const ImagePlane expected = decimateByTwo(binomialBlur(in, poolOf(1)), poolOf(1));
        // Passed in empty, so the kernel has to give the output its size.
        ImagePlane fused;
        blurAndDecimate(in, &fused, poolOf(8));
        QVERIFY(bitIdentical(fused, expected));
    }

    void resampling_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("outWidth");
        QTest::addColumn<int>("outHeight");
        QTest::addRow("3 x 2 up to 5 x 3") << 3 << 2 << 5 << 3;
        QTest::addRow("5 x 3 down to 3 x 2") << 5 << 3 << 3 << 2;
        QTest::addRow("1 x 1 up to 4 x 4") << 1 << 1 << 4 << 4;
        // 81 x 61 is what decimateByTwo makes of 161 x 121, as (161 + 1) / 2 = 81 and (121 + 1) /
        // 2 = 61.
        QTest::addRow("pyramid step 81 x 61 to 161 x 121") << 81 << 61 << 161 << 121;
        QTest::addRow("same size") << 9 << 4 << 9 << 4;
    }

    void resampling()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, outWidth);
        QFETCH(int, outHeight);
        const ImagePlane in = randomPlane(width, height, 3);
        QVERIFY(bitIdentical(resampleBilinear(in, outWidth, outHeight, poolOf(8)),
                             referenceResample(in, outWidth, outHeight)));

        // Equal samples interpolate without rounding, so going to the other size and back must
        // restore the constant bit for bit, also when the way there shrinks the plane.
        const ImagePlane constant(width, height, 17.25f);
        const ImagePlane there = resampleBilinear(constant, outWidth, outHeight, poolOf(1));
        const ImagePlane back = resampleBilinear(there, width, height, poolOf(1));
        QVERIFY(bitIdentical(back, constant));
    }

    void resamplingToNothing()
    {
        const ImagePlane in(3, 2, 1.0f);
        QVERIFY(resampleBilinear(in, 0, 3, poolOf(1)).isEmpty());
        QVERIFY(resampleBilinear(in, 5, -1, poolOf(1)).isEmpty());
        QVERIFY(resampleBilinear(ImagePlane(), 5, 5, poolOf(1)).isEmpty());
    }

    // Each fused call must match a separate upsampling followed by plane arithmetic. The target
    // size comes from the fine plane, as no size is passed.
    void fusedResamplingSteps()
    {
        const ImagePlane coarse = randomPlane(41, 31, 5);
        const ImagePlane fine = randomPlane(81, 61, 6);
        const ImagePlane up = resampleBilinear(coarse, 81, 61, poolOf(1));

        ImagePlane band;
        // The fine plane comes first here and the result is fine minus upsampled coarse;
        // addUpsampled below takes the coarse plane first.
        subtractUpsampled(fine, coarse, &band, poolOf(8));
        QVERIFY(bitIdentical(band, subtractPlanes(fine, up, poolOf(1))));

        ImagePlane sum;
        addUpsampled(coarse, fine, &sum, poolOf(8));
        QVERIFY(bitIdentical(sum, addPlanes(up, fine, poolOf(1))));
    }

    // The operands are exactly representable in binary, so the sums can be compared bit by bit. In
    // the size checks, 2 x 1 and 1 x 2 hold the same number of samples, so comparing pixel counts
    // alone would not be enough to reject them.
    void addAndSubtract()
    {
        const ImagePlane a = planeFrom(2, 1, {1.5f, -2.0f});
        const ImagePlane b = planeFrom(2, 1, {0.25f, 4.0f});
        QVERIFY(bitIdentical(addPlanes(a, b, poolOf(1)), planeFrom(2, 1, {1.75f, 2.0f})));
        QVERIFY(bitIdentical(subtractPlanes(a, b, poolOf(1)), planeFrom(2, 1, {1.25f, -6.0f})));

        // Different sizes give an empty plane, not a partial result.
        QVERIFY(addPlanes(a, ImagePlane(1, 2), poolOf(1)).isEmpty());
        QVERIFY(subtractPlanes(a, ImagePlane(3, 1), poolOf(1)).isEmpty());
        QVERIFY(addPlanes(ImagePlane(), ImagePlane(), poolOf(1)).isEmpty());

        ImagePlane inPlace = a;
        // The output may be the first operand itself.
        addPlanes(inPlace, b, &inPlace, poolOf(1));
        QVERIFY(bitIdentical(inPlace, planeFrom(2, 1, {1.75f, 2.0f})));
    }

    void regionWeights_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("feather");
        QTest::addColumn<float>("expected");
        // A 100 x 100 image; the rectangle's left edge at x = 9.5 pixels, so the centre of
        // column 11 lies 2 pixels inside.
        const QRectF rect(0.095, 0.0, 0.8, 1.0);
        // Column 11 has its centre at 11.5, which is 2 pixels past the edge at 9.5; half of the
        // feather width gives weight 0.5. Column 13 is 4 pixels inside and reaches 1.
        QTest::addRow("centre 2 pixels inside, feather 4") << 11 << rect << 4.0 << 0.5f;
        QTest::addRow("centre 4 pixels inside") << 13 << rect << 4.0 << 1.0f;
        QTest::addRow("deep inside") << 50 << rect << 4.0 << 1.0f;
        QTest::addRow("outside") << 5 << rect << 4.0 << 0.0f;
        QTest::addRow("no feather inside") << 10 << rect << 0.0 << 1.0f;
        // This rectangle starts at x = 10, and the centre of column 9 is at 9.5, so without a
        // feather the weight drops straight to 0.
        QTest::addRow("no feather outside") << 9 << QRectF(0.1, 0.0, 0.8, 1.0) << 0.0 << 0.0f;
        // Column 0 is half a pixel from the border and would be faded by a feather of 4. A
        // rectangle covering the whole image is exempt, and the next row allows for rounding error
        // in its size.
        QTest::addRow("whole image") << 0 << QRectF(0, 0, 1, 1) << 4.0 << 1.0f;
        QTest::addRow("whole image, fuzzily") << 0 << QRectF(0, 0, 1.0 + 1e-14, 1.0) << 4.0 << 1.0f;
    }

    void regionWeights()
    {
        QFETCH(int, column);
        QFETCH(QRectF, rect);
        QFETCH(double, feather);
        QFETCH(float, expected);
        // Row 50 sits far from the top and bottom edges.
        QCOMPARE(regionWeight(column, 50, 100, 100, rect, feather), expected);
    }

    // The same plane serves as input and processed luminance, so the change is zero everywhere and
    // colours and alpha must survive, whatever the weights. The result is ARGB32 although the
    // source is RGBA8888.
    void compositionKeepsPixelsForUnchangedLuminance()
    {
        const QImage image = patternImage(23, 19, QImage::Format_RGBA8888);
        const ImagePlane luminance = computeLuminance(image, poolOf(1));
        const QImage composed =
            composeRegion(image, luminance, luminance, QRectF(0.2, 0.2, 0.5, 0.5),
                          QRectF(0.1, 0.1, 0.7, 0.7), 0.5f, 3.0, poolOf(1));
        QCOMPARE(composed.format(), QImage::Format_ARGB32);
        QCOMPARE(composed, image.convertToFormat(QImage::Format_ARGB32));
    }

    void compositionRoundsAndClamps_data()
    {
        QTest::addColumn<float>("delta");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("expected");
        // 100 + 0.5 = 100.5 becomes 101, while 100 - 0.5 = 99.5 becomes 100 in the next row.
        // Rounding applies to the final channel value, not to the change on its own.
        QTest::addRow("half rounds away from zero") << 0.5f << 100 << 101;
        QTest::addRow("negative delta to a half rounds up") << -0.5f << 100 << 100;
        QTest::addRow("just below a half") << 0.4999f << 100 << 100;
        QTest::addRow("negative delta past a half") << -0.5001f << 100 << 99;
        QTest::addRow("clamped above") << 300.0f << 100 << 255;
        QTest::addRow("clamped below") << -300.0f << 100 << 0;
        // Far outside the range of int, where converting a float is undefined behaviour in C++, so
        // the clamp has to come before the conversion.
        QTest::addRow("huge delta") << 3e30f << 10 << 255;
    }

    void compositionRoundsAndClamps()
    {
        QFETCH(float, delta);
        QFETCH(int, channel);
        QFETCH(int, expected);
        QImage image(2, 1, QImage::Format_ARGB32);
        image.fill(qRgba(channel, channel, channel, 77));
        // With a zero input plane, the processed plane is itself the luminance change.
        const ImagePlane input(2, 1, 0.0f);
        const ImagePlane processed(2, 1, delta);
        // Both rectangles cover the whole image, which gives weight 1 in spite of the feather, so
        // the pixel receives the full change.
        const QImage composed = composeRegion(image, input, processed, QRectF(0, 0, 1, 1),
                                              QRectF(0, 0, 1, 1), 0.0f, 2.0, poolOf(1));
        const QRgb p = composed.pixel(1, 0);
        QCOMPARE(qRed(p), expected);
        QCOMPARE(qGreen(p), expected);
        QCOMPARE(qBlue(p), expected);
        // The change is added to the colour channels alone; alpha passes through.
        QCOMPARE(qAlpha(p), 77);
    }

    void compositionFollowsTheWeights()
    {
        // A 40 x 30 region; the outer ring adds a quarter of the change.
        QImage image(40, 30, QImage::Format_ARGB32);
        image.fill(qRgba(100, 100, 100, 255));
        const ImagePlane input(40, 30, 0.0f);
        const ImagePlane processed(40, 30, 40.0f);
        const QRectF inner(0.2, 0.3, 0.4, 0.4);
        const QRectF outer(0.1, 0.2, 0.6, 0.6);
        const QImage composed =
            composeRegion(image, input, processed, inner, outer, 0.25f, 3.5, poolOf(8));
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 40; ++x) {
                float f = regionWeight(x, y, 40, 30, inner, 3.5);
                const float g = regionWeight(x, y, 40, 30, outer, 3.5);
                // Blends the inner weight towards 1 by a quarter of the outer weight. Where the
                // inner weight is 0 and the outer is 1 the result is 0.25, so 100 becomes 110;
                // where the inner weight is 1 it stays 1.
                f = (1.0f - g * 0.25f) * f + g * 0.25f;
                const int expected = int(std::lround(100.0f + 40.0f * f));
                QCOMPARE(qRed(composed.pixel(x, y)), expected);
            }
        }
        // Fixed values that do not rely on regionWeight. The inner rectangle spans x 8 to 24 and y
        // 9 to 21, so this pixel is more than 3.5 from each edge and gets the full 40. Column 39
        // lies beyond the outer edge at x = 28 and gets nothing.
        QCOMPARE(qRed(composed.pixel(16, 15)), 140);
        QCOMPARE(qRed(composed.pixel(39, 15)), 100);
    }

    // If either plane differs in size from the image, the image comes back as it was. The format
    // check tells this apart from a normal run, which would return ARGB32. A null image gives a
    // null image.
    void compositionRefusals()
    {
        const QImage image = patternImage(4, 4, QImage::Format_RGBA8888);
        const ImagePlane plane(4, 4);
        const ImagePlane other(4, 3);
        QCOMPARE(composeRegion(image, plane, other, QRectF(0, 0, 1, 1), QRectF(0, 0, 1, 1), 0.0f,
                               1.0, poolOf(1)),
                 image);
        QCOMPARE(composeRegion(image, other, plane, QRectF(0, 0, 1, 1), QRectF(0, 0, 1, 1), 0.0f,
                               1.0, poolOf(1))
                     .format(),
                 QImage::Format_RGBA8888);
        QVERIFY(composeRegion(QImage(), plane, plane, QRectF(0, 0, 1, 1), QRectF(0, 0, 1, 1), 0.0f,
                              1.0, poolOf(1))
                    .isNull());
    }

    void paste_data()
    {
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<bool>("pasted");
        QTest::addRow("inside") << QPoint(2, 1) << true;
        // 6 + 4 = 10 and 5 + 3 = 8, exactly the frame size. One column further, the region is
        // refused as a whole rather than clipped.
        QTest::addRow("flush with the far corner") << QPoint(6, 5) << true;
        QTest::addRow("sticking out") << QPoint(7, 5) << false;
        QTest::addRow("negative position") << QPoint(-1, 0) << false;
    }

    void paste()
    {
        QFETCH(QPoint, position);
        QFETCH(bool, pasted);
        QImage frame(10, 8, QImage::Format_RGBA8888);
        frame.fill(Qt::blue);
        QImage region(4, 3, QImage::Format_ARGB32);
        region.fill(qRgba(10, 20, 30, 40));
        const QImage result = pasteRegion(frame, region, position);
        if (!pasted) {
            QCOMPARE(result, frame);
            QCOMPARE(result.format(), QImage::Format_RGBA8888);
            return;
        }
        QCOMPARE(result.format(), QImage::Format_ARGB32);
        // The region replaces the frame's pixels, alpha included. Blending over the opaque blue
        // frame would have given alpha 255 instead of 40.
        QCOMPARE(result.pixel(position), qRgba(10, 20, 30, 40));
        // Offset (3, 2) is the last pixel of the 4 x 3 region, so together with the first pixel
        // this confirms its placement.
        QCOMPARE(result.pixel(position + QPoint(3, 2)), qRgba(10, 20, 30, 40));
        QCOMPARE(result.pixel(0, 0), QColor(Qt::blue).rgba());
        QVERIFY(pasteRegion(frame, QImage(), position) == frame);
    }

    // The worker count must not change a single bit of any kernel's output.
    void independentOfWorkerCount()
    {
        const ImagePlane plane = randomPlane(643, 481, 21, -50.0f, 300.0f);
        // Half of 643 x 481 rounded up, the size one decimation step would produce.
        const ImagePlane coarse = randomPlane(322, 241, 22);
        const QImage image = patternImage(643, 481, QImage::Format_RGBA8888);
        // Subtracting a plane from itself would give zeros for any way of splitting the work, so
        // the subtraction below needs a second plane.
        const ImagePlane other = randomPlane(643, 481, 23);
        const float taps[7] = {0.1f, 0.15f, 0.2f, 0.1f, 0.2f, 0.15f, 0.1f};
        WorkerPool& one = poolOf(1);
        WorkerPool& eight = poolOf(8);
        QVERIFY(bitIdentical(computeLuminance(image, one), computeLuminance(image, eight)));
        QVERIFY(bitIdentical(binomialBlur(plane, one), binomialBlur(plane, eight)));
        QVERIFY(
            bitIdentical(separableBlur(plane, taps, 7, one), separableBlur(plane, taps, 7, eight)));
        QVERIFY(bitIdentical(decimateByTwo(plane, one), decimateByTwo(plane, eight)));
        ImagePlane fusedOne;
        ImagePlane fusedEight;
        blurAndDecimate(plane, &fusedOne, one);
        blurAndDecimate(plane, &fusedEight, eight);
        QVERIFY(bitIdentical(fusedOne, fusedEight));
        QVERIFY(bitIdentical(resampleBilinear(coarse, 643, 481, one),
                             resampleBilinear(coarse, 643, 481, eight)));
        // The output planes still hold the half-size results from blurAndDecimate, so these calls
        // must also resize them to 643 x 481.
        subtractUpsampled(plane, coarse, &fusedOne, one);
        subtractUpsampled(plane, coarse, &fusedEight, eight);
        QVERIFY(bitIdentical(fusedOne, fusedEight));
        addUpsampled(coarse, plane, &fusedOne, one);
        addUpsampled(coarse, plane, &fusedEight, eight);
        QVERIFY(bitIdentical(fusedOne, fusedEight));
        QVERIFY(bitIdentical(addPlanes(plane, plane, one), addPlanes(plane, plane, eight)));
        QVERIFY(
            bitIdentical(subtractPlanes(plane, other, one), subtractPlanes(plane, other, eight)));

        const ImagePlane input = computeLuminance(image, one);
        const QRectF inner(0.3, 0.25, 0.4, 0.5);
        const QRectF outer(0.25, 0.2, 0.5, 0.6);
        QCOMPARE(composeRegion(image, input, plane, inner, outer, 0.4f, 6.5, one),
                 composeRegion(image, input, plane, inner, outer, 0.4f, 6.5, eight));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed; QImage works without a GUI
// application. The class uses Q_OBJECT inside a source file, which is why the moc output is
// included after it.
QTEST_GUILESS_MAIN(TestPixelKernels)
#include "tst_pixel_kernels.moc"
