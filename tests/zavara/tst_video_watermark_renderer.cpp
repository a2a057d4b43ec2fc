/*
 * Checks a watermark renderer that builds a mark for one frame size in prepare() and paints it
 * into frames of that size in draw(). The tests cover the font size, margin and position, the
 * colours and translucency of the mark, the pixels a draw may touch, and the refusals with their
 * messages. The order of calls matters: draw() succeeds after a successful prepare() for the same
 * size, and a failed prepare() takes that state away again. Glyph shapes depend on the installed
 * fonts, so the mark is held to bounds instead of exact pixels.
 */
#include "zavara/video_watermark_renderer.h"

#include <QtTest>

#include <cmath>

using vexo::VideoWatermarkRenderer;
using vexo::media::VideoFrame;

namespace {

// Opaque and neither white nor near black, so both the light fill and the dark outline change it.
// The three channels differ, so swapping red and blue anywhere in the frame would show up as
// changed pixels.
const QColor kBackground(64, 96, 128, 255);

VideoFrame filledFrame(const QSize& size, QImage::Format format = QImage::Format_RGBA8888)
{
    VideoFrame frame;
    frame.image = QImage(size, format);
    frame.image.fill(kBackground);
    frame.timestampUs = 0;
    frame.frameIndex = 0;
    return frame;
}

// Pixels at which the two images differ, as their bounding rectangle.
QRect changedArea(const QImage& before, const QImage& after)
{
    // Starts as a null rectangle, and uniting that with a pixel gives the pixel itself, so
    // identical images return an empty area. Changes at (3, 4) and (7, 5) alone give x 3, y 4,
    // width 5, height 2. Both images need the same size, because the loops follow the first one.
    QRect area;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            if (before.pixel(x, y) != after.pixel(x, y))
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

} // namespace

class VideoWatermarkRendererTest : public QObject {
    Q_OBJECT

private slots:
    void geometry_data();
    void geometry();
    void markIsWhiteTextWithDarkOutline();
    void drawChangesOnlyTheMark_data();
    void drawChangesOnlyTheMark();
    void wrongFrameRefused_data();
    void wrongFrameRefused();
    void invalidFrameSizeRefused_data();
    void invalidFrameSizeRefused();
};

void VideoWatermarkRendererTest::geometry_data()
{
    QTest::addColumn<QSize>("frameSize");
    QTest::addColumn<int>("fontPixelSize");
    QTest::addColumn<int>("margin");
    QTest::addColumn<bool>("scaledDown");
    QTest::addColumn<bool>("atLeftEdge");
    QTest::addColumn<bool>("atTopEdge");

    // 30.24 -> 30, 21.6 -> 22; the text at 30 px fits under 537.6 px.
    QTest::addRow("1080p") << QSize(1920, 1080) << 30 << 22 << false << false << false;
    // 6.72 is raised to 18 and 4.8 to 12; 18 px text is wider than 89.6 px and shrinks.
    QTest::addRow("320x240 at the minimum sizes") << QSize(320, 240) << 18 << 12 << true << false << false;
    // 60.48 rounds to 60 and 43.2 to 43, both still below the maximum sizes.
    QTest::addRow("2160p") << QSize(3840, 2160) << 60 << 43 << false << false << false;
    // A height of 4320 would give 120.96 and 86.4, which are cut to 72 and 48.
    QTest::addRow("8K at the maximum sizes") << QSize(7680, 4320) << 72 << 48 << false << false << false;
    // Wider than the frame minus the margin: the left edge goes to 0.
    QTest::addRow("tiny frame pushed to the left edge") << QSize(16, 16) << 18 << 12 << true << true << false;
    // Taller than the strip minus the margin: the top edge goes to 0.
    QTest::addRow("low strip pushed to the top edge") << QSize(1080, 20) << 18 << 12 << false << false << true;
}

void VideoWatermarkRendererTest::geometry()
{
    QFETCH(QSize, frameSize);
    QFETCH(int, fontPixelSize);
    QFETCH(int, margin);
    QFETCH(bool, scaledDown);
    QFETCH(bool, atLeftEdge);
    QFETCH(bool, atTopEdge);

    QCOMPARE(VideoWatermarkRenderer::fontPixelSize(frameSize), fontPixelSize);
    QCOMPARE(VideoWatermarkRenderer::margin(frameSize), margin);

    VideoWatermarkRenderer renderer;
    // The leftover text shows whether a successful prepare() clears the message instead of leaving
    // it alone.
    QString error = QStringLiteral("stale");
    QVERIFY(renderer.prepare(frameSize, &error));
    QVERIFY(error.isEmpty());
    QCOMPARE(renderer.frameSize(), frameSize);

    const QImage& mark = renderer.image();
    QVERIFY(!mark.isNull());
    QCOMPARE(mark.format(), QImage::Format_ARGB32_Premultiplied);

    // The outline adds at most 5 px on each side of the width-capped text.
    const double widthCap = std::max(0.28 * frameSize.width(), 1.0);
    // For a 1920 px frame the cap is 537.6, so the mark may be up to ceil(547.6) = 548 px wide.
    QVERIFY2(mark.width() <= std::ceil(widthCap + 2 * 5.0),
             qPrintable(QStringLiteral("mark %1 px wide").arg(mark.width())));
    // For a 320 px frame the cap is 89.6: the bound above lets 100 px pass, the tight one 93.
    if (scaledDown) {
        // Shrunk text: the outline is at its 1.5 px floor, so the cap is tight.
        QVERIFY(mark.width() <= std::ceil(widthCap + 2 * 1.5));
    } else {
        // Unscaled text is never blown up to the cap; its height follows the font size.
        QVERIFY(mark.height() >= fontPixelSize / 2);
        QVERIFY(mark.height() <= 2 * fontPixelSize);
    }

    // Repeats the placement rule: the margin is kept from the right and bottom edges, and the
    // result is held at 0 or above. In the 16 x 16 frame a margin of 12 leaves 4 px; the mark is
    // wider than that, though at most ceil(4.48 + 3) = 8 px, so x becomes 0.
    const QPoint expected(std::max(0, frameSize.width() - margin - mark.width()),
                          std::max(0, frameSize.height() - margin - mark.height()));
    QCOMPARE(renderer.position(), expected);
    // The clamped position does not tell whether the clamp was needed, so the flags are checked
    // against the unclamped values.
    QCOMPARE(frameSize.width() - margin - mark.width() < 0, atLeftEdge);
    QCOMPARE(frameSize.height() - margin - mark.height() < 0, atTopEdge);
}

void VideoWatermarkRendererTest::markIsWhiteTextWithDarkOutline()
{
    VideoWatermarkRenderer renderer;
    QVERIFY(renderer.prepare(QSize(1920, 1080)));

    // The colour thresholds need straight alpha: premultiplied, white at alpha 205 is stored as
    // 205, while here its channels come back to about 255.
    const QImage mark = renderer.image().convertToFormat(QImage::Format_ARGB32);
    int fill = 0;
    int outline = 0;
    int transparent = 0;
    for (int y = 0; y < mark.height(); ++y) {
        for (int x = 0; x < mark.width(); ++x) {
            const QRgb pixel = mark.pixel(x, y);
            // Pixels that fit none of the three classes, such as blended edges, stay uncounted.
            // White at alpha 205 counts as fill; the same white over a black outline of alpha 160
            // comes to about 221 per channel and does not.
            if (qAlpha(pixel) == 0)
                ++transparent;
            else if (qAlpha(pixel) >= 200 && qRed(pixel) >= 250 && qGreen(pixel) >= 250 && qBlue(pixel) >= 250)
                ++fill;
            else if (qAlpha(pixel) >= 120 && qAlpha(pixel) <= 170 && qRed(pixel) <= 10)
                ++outline;
        }
    }
    QVERIFY(fill > 0);
    QVERIFY(outline > 0);
    QVERIFY(transparent > 0);
    // Nothing is fully opaque: the fill (205) over the outline (160) stays translucent.
    for (int y = 0; y < mark.height(); ++y) {
        // 205 over 160 gives 205 + 160 * 50 / 255, about 236, which stays below the limit.
        for (int x = 0; x < mark.width(); ++x)
            QVERIFY(qAlpha(mark.pixel(x, y)) < 250);
    }
}

void VideoWatermarkRendererTest::drawChangesOnlyTheMark_data()
{
    QTest::addColumn<QSize>("frameSize");
    QTest::addColumn<int>("format");

    QTest::addRow("decoded RGBA frame") << QSize(320, 240) << int(QImage::Format_RGBA8888);
    QTest::addRow("stored ARGB frame") << QSize(640, 360) << int(QImage::Format_ARGB32);
}

void VideoWatermarkRendererTest::drawChangesOnlyTheMark()
{
    QFETCH(QSize, frameSize);
    QFETCH(int, format);

    VideoWatermarkRenderer renderer;
    QVERIFY(renderer.prepare(frameSize));

    VideoFrame frame = filledFrame(frameSize, QImage::Format(format));
    // A deep copy keeps the original pixels whatever draw() does to the frame's buffer.
    const QImage before = frame.image.copy();
    const QImage shared = frame.image; // another holder of the same pixels
    QString error = QStringLiteral("stale");
    QVERIFY(renderer.draw(frame, &error));
    QVERIFY(error.isEmpty());
    QCOMPARE(frame.image.format(), QImage::Format(format));

    const QRect markArea(renderer.position(), renderer.image().size());
    const QRect changed = changedArea(before, frame.image);
    QVERIFY(!changed.isEmpty());
    QVERIFY2(markArea.contains(changed),
             qPrintable(QStringLiteral("changed %1,%2 %3x%4 outside the mark")
                            .arg(changed.x()).arg(changed.y()).arg(changed.width()).arg(changed.height())));
    // QImage copies share their pixels until one is written to, so draw() has to detach the
    // frame's image; painting into the shared buffer would change this holder too.
    QCOMPARE(shared, before);

    // The mark sits in the bottom-right corner.
    QVERIFY(changed.center().x() > frameSize.width() / 2);
    QVERIFY(changed.center().y() > frameSize.height() / 2);
}

void VideoWatermarkRendererTest::wrongFrameRefused_data()
{
    QTest::addColumn<bool>("prepared");
    QTest::addColumn<QSize>("frameSize");

    QTest::addRow("frame of another size") << true << QSize(640, 480);
    // Has as many pixels as the prepared 320 x 240, so comparing areas would not catch it.
    QTest::addRow("transposed frame") << true << QSize(240, 320);
    // The invalid size makes the test keep a default frame instead of a filled one.
    QTest::addRow("null image") << true << QSize();
    QTest::addRow("renderer never prepared") << false << QSize(320, 240);
}

void VideoWatermarkRendererTest::wrongFrameRefused()
{
    QFETCH(bool, prepared);
    QFETCH(QSize, frameSize);

    VideoWatermarkRenderer renderer;
    if (prepared)
        QVERIFY(renderer.prepare(QSize(320, 240)));

    VideoFrame frame;
    if (frameSize.isValid())
        frame = filledFrame(frameSize);
    const QImage before = frame.image.copy();

    QString error;
    QVERIFY(!renderer.draw(frame, &error));
    QCOMPARE(error, QStringLiteral("The watermark renderer is not configured for this frame."));
    QCOMPARE(frame.image, before);
    QVERIFY(!renderer.draw(frame)); // a null message pointer is accepted
}

void VideoWatermarkRendererTest::invalidFrameSizeRefused_data()
{
    QTest::addColumn<QSize>("frameSize");

    // Qt calls a QSize with a zero side valid, so prepare() has to reject empty sizes and not just
    // invalid ones.
    QTest::addRow("zero width") << QSize(0, 480);
    QTest::addRow("zero height") << QSize(640, 0);
    QTest::addRow("invalid size") << QSize();
}

void VideoWatermarkRendererTest::invalidFrameSizeRefused()
{
    QFETCH(QSize, frameSize);

    // A failed prepare also drops what an earlier prepare set up.
    VideoWatermarkRenderer renderer;
    QVERIFY(renderer.prepare(QSize(320, 240)));

    QString error;
    QVERIFY(!renderer.prepare(frameSize, &error));
    QCOMPARE(error, QStringLiteral("The watermark frame size is invalid."));
    QVERIFY(renderer.image().isNull());
    QCOMPARE(renderer.position(), QPoint(0, 0));
    QVERIFY(!renderer.frameSize().isValid());

    // This frame fits the first prepare(), so its refusal shows that the earlier setup is gone.
    VideoFrame frame = filledFrame(QSize(320, 240));
    QVERIFY(!renderer.draw(frame, &error));
    QCOMPARE(error, QStringLiteral("The watermark renderer is not configured for this frame."));
}

// Text rendering needs a QGuiApplication, which this macro creates before the tests run.
QTEST_MAIN(VideoWatermarkRendererTest)
#include "tst_video_watermark_renderer.moc"
