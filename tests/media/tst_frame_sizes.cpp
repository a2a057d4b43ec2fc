// Frame conversion at the sizes and pixel formats users' files have: tiny, odd, not a multiple
// of 16, tall, 4:2:2, full-range and with alpha. The analyzer's first frame and every frame the
// source delivers must equal a plain libav decode of the same file; nothing may write past a
// picture (run this executable under valgrind to see that too).

#include "media/libav_video_analyzer.h"
#include "media/libav_video_source_factory.h"
#include "media/video_source.h"
#include "tests/support/libav_probe.h"
#include "tests/support/synthetic_video_writer.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

using namespace vexo;
using namespace vexo::test_support;

// The data-driven rows carry the codec through QVariant, so the enum needs a meta type. The macro
// has to stand outside any namespace and name the type in full.
Q_DECLARE_METATYPE(vexo::test_support::SyntheticCodec)

namespace {

// With a gopSize of 2 the four frames form two groups, 0-1 and 2-3. The seek to frame 3 at the end
// of the test therefore aims at the second picture of a group, not its first.
constexpr int kFrames = 4;

// Largest difference of any channel of any pixel; -1 when the sizes differ.
int largestDifference(const QImage& actual, const QImage& expected)
{
    // The size check also bounds the loops below, which walk both images with the dimensions of
    // the first. Two null images have equal sizes and give 0, so callers check the number of
    // pictures separately.
    if (actual.size() != expected.size())
        return -1;
    // Both sides are brought to one byte order before comparing, so equal offsets mean equal
    // channels whatever format each image arrived in.
    const QImage a = actual.convertToFormat(QImage::Format_RGBA8888);
    const QImage b = expected.convertToFormat(QImage::Format_RGBA8888);
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* rowA = a.constScanLine(y);
        const uchar* rowB = b.constScanLine(y);
        // Four bytes per pixel, alpha included: a wrong alpha value counts as much as a wrong
        // colour. Rows are fetched by scan line, so padding after the last pixel is not compared.
        for (int x = 0; x < a.width() * 4; ++x)
            largest = std::max(largest, std::abs(int(rowA[x]) - int(rowB[x])));
    }
    return largest;
}

// The plain decode converts with the same scaler setting: the pictures must be equal.
constexpr int kTolerance = 0;

} // namespace

class TestFrameSizes : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    // Qt Test runs this once before the other slots and skips them all when it fails, so the tests
    // can build paths in the folder without checking it again.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // The row name does double duty: it labels the result and becomes the video's file name, so
    // two rows must not share one.
    void everyFrameConverts_data()
    {
        QTest::addColumn<QString>("container");
        QTest::addColumn<SyntheticCodec>("codec");
        QTest::addColumn<QString>("pixelFormat");
        QTest::addColumn<QSize>("size");

        // Most of these leave a remainder when divided by 16: 42 is 2 * 16 + 10 and 46 is 2 * 16 +
        // 14. 34x1000 pairs a narrow row with many lines.
        const QList<QSize> h264Sizes{{2, 2},   {8, 8},     {24, 24},   {40, 32},  {42, 42},
                                     {46, 46}, {360, 640}, {1000, 1000}, {34, 1000}};
        for (const QSize& size : h264Sizes) {
            QTest::addRow("h264 yuv420p %dx%d", size.width(), size.height())
                << "mp4" << SyntheticCodec::H264 << "" << size;
        }
        // libx264 wants even sizes; FFV1 takes any.
        for (const QSize& size : QList<QSize>{{1, 1}, {15, 15}, {255, 17}, {41, 23}}) {
            // Odd sizes make the halved chroma planes round up: 15x15 has 8x8 chroma samples and
            // 255x17 has 128x9.
            QTest::addRow("ffv1 yuv420p %dx%d", size.width(), size.height())
                << "nut" << SyntheticCodec::Ffv1 << "" << size;
        }
        // 4:2:2 halves the chroma width only. The 46x30 row below has chroma planes of 23x30, so
        // code that also halves the height goes wrong here.
        QTest::addRow("h264 yuv422p 40x40") << "mp4" << SyntheticCodec::H264 << "yuv422p" << QSize(40, 40);
        QTest::addRow("h264 yuv422p 46x30") << "mp4" << SyntheticCodec::H264 << "yuv422p" << QSize(46, 30);
        QTest::addRow("h264 yuvj420p 42x24") << "mp4" << SyntheticCodec::H264 << "yuvj420p" << QSize(42, 24);
        QTest::addRow("mjpeg yuvj420p 40x40") << "avi" << SyntheticCodec::Mjpeg << "" << QSize(40, 40);
        QTest::addRow("ffv1 yuv422p 255x3") << "nut" << SyntheticCodec::Ffv1 << "yuv422p" << QSize(255, 3);
        // The alpha plane has the full picture size, unlike the chroma planes: 46x46 beside 23x23.
        // The comparison covers alpha too.
        QTest::addRow("ffv1 yuva420p 46x46") << "nut" << SyntheticCodec::Ffv1 << "yuva420p" << QSize(46, 46);
        QTest::addRow("ffv1 yuva420p 15x9") << "nut" << SyntheticCodec::Ffv1 << "yuva420p" << QSize(15, 9);
    }

    void everyFrameConverts()
    {
        QFETCH(QString, container);
        QFETCH(SyntheticCodec, codec);
        QFETCH(QString, pixelFormat);
        QFETCH(QSize, size);

        SyntheticVideoSettings settings;
        settings.container = container;
        settings.codec = codec;
        settings.pixelFormat = pixelFormat;
        settings.width = size.width();
        settings.height = size.height();
        settings.frameCount = kFrames;
        settings.gopSize = 2;
        // Channel values stay within 0 to 255 without clamping: over four frames red runs from 40
        // to at most 40 + 150 + 30 = 220, green from 60 to 180, and blue falls from 200 to 140.
        settings.painter = [](QImage& image, int frameIndex) {
            // Smooth colour ramps that move from frame to frame, inside any picture size.
            const int w = std::max(1, image.width() - 1);
            // The divisor is the last row's index, so the ramp ends exactly at its full height. A
            // picture one pixel high would give 0, hence the lower limit of 1; the width is
            // treated the same way.
            const int h = std::max(1, image.height() - 1);
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    image.setPixel(x, y, qRgb(40 + (x * 150) / w + frameIndex * 10, 60 + (y * 120) / h,
                                              200 - frameIndex * 20));
                }
            }
        };
        // Turns a tag such as "h264 yuv420p 2x2" into h264_yuv420p_2x2.mp4, one file per row in
        // the folder all rows share.
        QString name = QString::fromLatin1(QTest::currentDataTag());
        name.replace(QLatin1Char(' '), QLatin1Char('_'));
        const QString path = m_dir.filePath(name + QLatin1Char('.') + container);
        QString error;
        QVERIFY2(writeSyntheticVideo(path, settings, nullptr, &error), qPrintable(error));

        ProbedVideo probed;
        // This decode is the reference for both the analyzer and the source. Its scaler choice
        // matters: another one would break the exact match that kTolerance of 0 demands.
        QVERIFY2(probeVideo(path, &probed, ProbeImages::DecodeBilinear, &error), qPrintable(error));
        QCOMPARE(probed.images.size(), kFrames);

        // A list rather than a single image, so that a callback that never comes or comes twice
        // fails the count below.
        QList<QImage> firstFrames;
        VideoInfo info;
        LibavVideoAnalyzer analyzer({});
        QVERIFY2(analyzer.analyze(path, &info, &error, [&](const QImage& image) { firstFrames << image; }, {}),
                 qPrintable(error));
        QCOMPARE(info.frameSize, size);
        QCOMPARE(info.frameCount, qint64(kFrames));
        QCOMPARE(firstFrames.size(), 1);
        const int firstDifference = largestDifference(firstFrames.first(), probed.images.first());
        QVERIFY2(firstDifference >= 0 && firstDifference <= kTolerance,
                 qPrintable(QStringLiteral("first frame differs by %1").arg(firstDifference)));

        std::unique_ptr<media::IVideoSource> source = media::libav::createVideoSource({}, 0);
        // The source opens from the analyzer's result, so the analysis has to succeed first and
        // info must still describe this same file.
        QVERIFY2(source->openPrepared(info, &error), qPrintable(error));
        for (int i = 0; i < kFrames; ++i) {
            media::VideoFrame frame;
            QCOMPARE(source->readFrame(&frame, &error), media::ReadStatus::Frame);
            QCOMPARE(frame.frameIndex, qint64(i));
            const int difference = largestDifference(frame.image, probed.images.at(i));
            QVERIFY2(difference >= 0 && difference <= kTolerance,
                     qPrintable(QStringLiteral("frame %1 differs by %2").arg(i).arg(difference)));
        }
        // One read beyond the last frame must report the end, not an error and not a repeated
        // picture.
        media::VideoFrame past;
        QCOMPARE(source->readFrame(&past, &error), media::ReadStatus::EndOfVideo);

        // Seeking happens after the end was reported, so it also shows that a source read to its
        // end can be used again.
        QVERIFY2(source->seekToFrame(kFrames - 1, &error), qPrintable(error));
        media::VideoFrame last;
        QCOMPARE(source->readFrame(&last, &error), media::ReadStatus::Frame);
        QCOMPARE(last.frameIndex, qint64(kFrames - 1));
        QVERIFY(largestDifference(last.image, probed.images.last()) <= kTolerance);
        // The lower bound is needed as well: a picture of the wrong size yields -1, which would
        // pass the upper bound alone.
        QVERIFY(largestDifference(last.image, probed.images.last()) >= 0);
    }
};

QTEST_GUILESS_MAIN(TestFrameSizes)
#include "tst_frame_sizes.moc"
