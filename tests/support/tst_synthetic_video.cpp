// The writer is the oracle of every media test, so its own promises are checked here with a
// plain libav reader: indices survive each container and codec, hand-set times come back,
// rotation and metadata land where readers look for them.

#include "corner_markers.h"
#include "frame_index_code.h"
#include "libav_probe.h"
#include "moving_texture.h"
#include "synthetic_video_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace vexo::test_support;

// QTest::addColumn and QFETCH pass these enums through QVariant, which needs them declared as
// metatypes, at global scope.
Q_DECLARE_METATYPE(vexo::test_support::SyntheticCodec)
Q_DECLARE_METATYPE(vexo::test_support::RotationForm)

namespace {

// Returns the first entry whose key matches in any letter case, so a muxer that changes the case
// of keys does not matter. A missing key gives a null string, which compares equal to "": the
// rotation rows rely on that to express "no tag".
QString metadataValue(const QList<QPair<QString, QString>>& entries, const QString& key)
{
    for (const auto& [name, value] : entries)
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

} // namespace

// Most tests make a round trip: writeSyntheticVideo() puts a file into m_dir, probeVideo() reads
// it back, and the two sides are compared. Slots ending in _data supply the rows for the slot of
// the same name.
class TestSyntheticVideo : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Temporary files of code that honours TMPDIR now land in m_dir and vanish with it. m_dir
        // itself was created earlier, with the test object, so its own place does not change.
        qputenv("TMPDIR", m_dir.path().toUtf8());
    }

    void frameIndexCode()
    {
        QImage image(64, 48, QImage::Format_RGBA8888);
        // Covers both ends of the range, 0 and the largest index that can be encoded.
        for (qint64 index : {qint64(0), qint64(1), qint64(777), kMaxEncodedFrameIndex}) {
            image.fill(Qt::gray);
            paintFrameIndex(image, index);
            QCOMPARE(decodeFrameIndex(image), index);
        }
        image.fill(Qt::gray);
        // A picture without a code must give -1, since 0 is a valid index.
        QCOMPARE(decodeFrameIndex(image), qint64(-1));
    }

    // Rows with B-frames make decode order differ from display order, so they also check
    // reordering. The avi rows use none because that container stores no times. The raw Annex-B
    // row has B-frames but no container to carry times.
    void indicesSurvive_data()
    {
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<SyntheticCodec>("codec");
        QTest::addColumn<int>("bFrames");
        QTest::addRow("h264 mp4 with B-frames") << "mp4" << "mp4" << SyntheticCodec::H264 << 2;
        QTest::addRow("h264 mov") << "mov" << "mov" << SyntheticCodec::H264 << 0;
        QTest::addRow("h264 matroska with B-frames") << "matroska" << "mkv" << SyntheticCodec::H264 << 3;
        QTest::addRow("h264 nut") << "nut" << "nut" << SyntheticCodec::H264 << 0;
        QTest::addRow("h264 avi") << "avi" << "avi" << SyntheticCodec::H264 << 0;
        QTest::addRow("h264 annex-b") << "h264" << "h264" << SyntheticCodec::H264 << 2;
        QTest::addRow("mjpeg avi") << "avi" << "avi" << SyntheticCodec::Mjpeg << 0;
        QTest::addRow("mjpeg matroska") << "matroska" << "mkv" << SyntheticCodec::Mjpeg << 0;
        QTest::addRow("ffv1 nut") << "nut" << "nut" << SyntheticCodec::Ffv1 << 0;
    }

    void indicesSurvive()
    {
        QFETCH(QString, container);
        QFETCH(QString, suffix);
        QFETCH(SyntheticCodec, codec);
        QFETCH(int, bFrames);
        SyntheticVideoSettings settings;
        settings.container = container;
        settings.codec = codec;
        settings.maxBFrames = bFrames;
        settings.width = 64;
        settings.height = 48;
        settings.frameCount = 20;
        // The row name makes the path unique, so rows do not overwrite each other: "h264 mov"
        // becomes indices-h264_mov.mov.
        const QString path = m_dir.filePath(QStringLiteral("indices-%1.%2").arg(QTest::currentDataTag()).arg(suffix))
                                 .replace(' ', '_');
        QString error;
        QVERIFY2(writeSyntheticVideo(path, settings, nullptr, &error), qPrintable(error));
        ProbedVideo probed;
        QVERIFY2(probeVideo(path, &probed, ProbeImages::Decode, &error), qPrintable(error));
        QCOMPARE(probed.width, 64);
        QCOMPARE(probed.height, 48);
        // The count is checked first; the loop below would accept a list that is too short.
        QCOMPARE(probed.images.size(), 20);
        for (int i = 0; i < probed.images.size(); ++i)
            QCOMPARE(decodeFrameIndex(probed.images.at(i)), qint64(i));
    }

    void handSetTimestamps_data()
    {
        QTest::addColumn<QString>("container");
        QTest::addColumn<SyntheticCodec>("codec");
        QTest::addColumn<QList<qint64>>("timestamps");
        // Steps of 2, 1, 4, 1, 1, 3 and 1 ticks: uneven, but strictly increasing as H.264
        // requires.
        const QList<qint64> irregular{0, 2, 3, 7, 8, 9, 12, 13};
        QTest::addRow("irregular h264 nut") << "nut" << SyntheticCodec::H264 << irregular;
        QTest::addRow("irregular h264 mp4") << "mp4" << SyntheticCodec::H264 << irregular;
        QTest::addRow("irregular mjpeg matroska") << "matroska" << SyntheticCodec::Mjpeg << irregular;
        // Repeated and decreasing times appear only with MJPEG, an intra codec, for which the
        // writer accepts any list.
        QTest::addRow("repeated mjpeg matroska") << "matroska" << SyntheticCodec::Mjpeg
                                                 << QList<qint64>{0, 1, 2, 2, 3, 4, 5, 6};
        QTest::addRow("decreasing mjpeg matroska") << "matroska" << SyntheticCodec::Mjpeg
                                                   << QList<qint64>{0, 1, 2, 5, 4, 6, 7, 8};
    }

    void handSetTimestamps()
    {
        QFETCH(QString, container);
        QFETCH(SyntheticCodec, codec);
        QFETCH(QList<qint64>, timestamps);
        SyntheticVideoSettings settings;
        settings.container = container;
        settings.codec = codec;
        settings.frameCount = int(timestamps.size());
        settings.timestamps = timestamps;
        // A tick of 10 ms stays exact in matroska, which rounds to whole milliseconds: tick 7 is
        // 70 ms.
        settings.timeBase = {1, 100};
        settings.frameRate = {100, 1};
        // The file name has no suffix, so the format has to come from settings.container.
        const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
        QString error;
        SyntheticVideoOutput output;
        QVERIFY2(writeSyntheticVideo(path, settings, &output, &error), qPrintable(error));
        ProbedVideo probed;
        QVERIFY2(probeVideo(path, &probed, ProbeImages::Skip, &error), qPrintable(error));
        // The time base the writer reports must be the one a reader finds in the file.
        QCOMPARE(probed.timeBaseNum, output.streamTimeBase.num);
        QCOMPARE(probed.timeBaseDen, output.streamTimeBase.den);
        // Times in seconds: the muxer may pick a finer time base than the one asked for.
        QList<double> expected, actual;
        for (qint64 t : timestamps)
            expected << double(t) / 100.0;
        // With a time base of 1/1000, for example, tick 7 of 1/100 reads back as 70, and both give
        // 0.07 s.
        for (qint64 t : probed.bestEffortTimestamps)
            actual << double(t) * probed.timeBaseNum / probed.timeBaseDen;
        QCOMPARE(actual.size(), expected.size());
        // The tolerance only absorbs floating-point error; it is far below one tick of 0.01 s.
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2(std::abs(actual[i] - expected[i]) < 1e-6,
                     qPrintable(QStringLiteral("frame %1: %2 s, wanted %3 s").arg(i).arg(actual[i]).arg(expected[i])));
    }

    void rotationMetadata_data()
    {
        QTest::addColumn<QString>("container");
        QTest::addColumn<RotationForm>("form");
        QTest::addColumn<int>("clockwise");
        QTest::addColumn<double>("matrixDegrees");   // what a reader sees; NaN: no matrix
        QTest::addColumn<QString>("tag");            // "" : no tag
        // The matrix angle counts counter-clockwise, so a clockwise turn of 90 is expected as -90.
        QTest::addRow("matrix 90 mp4") << "mp4" << RotationForm::DisplayMatrix << 90 << -90.0 << "";
        QTest::addRow("matrix 180 mov") << "mov" << RotationForm::DisplayMatrix << 180 << 180.0 << "";
        QTest::addRow("tag 270 matroska stays tag") << "matroska" << RotationForm::RotateTag << 270 << qQNaN() << "270";
        QTest::addRow("tag 90 nut stays tag") << "nut" << RotationForm::RotateTag << 90 << qQNaN() << "90";
    }

    void rotationMetadata()
    {
        QFETCH(QString, container);
        QFETCH(RotationForm, form);
        QFETCH(int, clockwise);
        QFETCH(double, matrixDegrees);
        QFETCH(QString, tag);
        SyntheticVideoSettings settings;
        settings.container = container;
        settings.frameCount = 3;
        // Nothing else in this test sets a painter or a rotation, so both the markers and the
        // chosen form of rotation enter the settings here.
        applyCornerMarkerRotation(settings, QSize(64, 48), form, clockwise);
        const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
        QString error;
        QVERIFY2(writeSyntheticVideo(path, settings, nullptr, &error), qPrintable(error));
        ProbedVideo probed;
        QVERIFY2(probeVideo(path, &probed, ProbeImages::Decode, &error), qPrintable(error));
        // NaN is unequal even to itself, so the "no matrix" rows need isnan() and not a
        // comparison.
        if (std::isnan(matrixDegrees)) {
            QVERIFY(!probed.displayMatrixDegrees.has_value());
        } else {
            QVERIFY(probed.displayMatrixDegrees.has_value());
            // Both angles are brought into 0 to 360 first, so equal turns match whatever their
            // sign: -90 becomes 270, and -180 and 180 both become 180.
            QCOMPARE(std::fmod(*probed.displayMatrixDegrees + 360.0, 360.0), std::fmod(matrixDegrees + 360.0, 360.0));
        }
        QCOMPARE(metadataValue(probed.streamMetadata, QStringLiteral("rotate")), tag);
        // Turning the coded picture clockwise by the display angle stands it upright.
        QVERIFY(!probed.images.isEmpty());
        // QTransform turns clockwise for positive angles because y points down in images.
        // transformed() fits the result to the turned picture, so 90 and 270 swap width and
        // height.
        const QImage upright = probed.images.first().transformed(QTransform().rotate(clockwise));
        QVERIFY2(checkCornerMarkers(upright, &error), qPrintable(error));
        // The counter-check: as coded, before turning, the markers must not pass, or the check
        // above would prove nothing. An unrotated picture would be upright already, hence the
        // exception for 0. Failure is expected, so no message is collected.
        QVERIFY(!checkCornerMarkers(probed.images.first(), nullptr) || clockwise == 0);
    }

    void metadataEntries()
    {
        SyntheticVideoSettings settings;
        settings.container = QStringLiteral("nut");
        settings.frameCount = 2;
        // The spaces and capitals are deliberate input: the value must come back byte for byte,
        // neither trimmed nor lowercased.
        settings.streamMetadata = {{"com.apple.quicktime.full-frame-rate-playback-intent", " FALSE "}};
        // A similar key with a different value at container level shows that the two metadata
        // lists are kept apart.
        settings.containerMetadata = {{"full-frame-rate-playback-intent", "1"}, {"title", "synthetic"}};
        const QString path = m_dir.filePath(QStringLiteral("metadata.nut"));
        QString error;
        QVERIFY2(writeSyntheticVideo(path, settings, nullptr, &error), qPrintable(error));
        ProbedVideo probed;
        QVERIFY2(probeVideo(path, &probed, ProbeImages::Skip, &error), qPrintable(error));
        QCOMPARE(metadataValue(probed.streamMetadata, "com.apple.quicktime.full-frame-rate-playback-intent"),
                 QStringLiteral(" FALSE "));
        QCOMPARE(metadataValue(probed.containerMetadata, "full-frame-rate-playback-intent"), QStringLiteral("1"));
    }

    void audioOnlyAndInterleaved()
    {
        SyntheticVideoSettings settings;
        settings.container = QStringLiteral("matroska");
        // includeAudio is still false here, yet one stream is expected below: a file without video
        // gets a track all the same.
        settings.includeVideo = false;
        QString error;
        const QString audioOnly = m_dir.filePath(QStringLiteral("audio-only.mkv"));
        QVERIFY2(writeSyntheticVideo(audioOnly, settings, nullptr, &error), qPrintable(error));
        ProbedVideo probed;
        QVERIFY(!probeVideo(audioOnly, &probed, ProbeImages::Skip, &error));
        // probeVideo() reports failure when there is no video stream, but must have filled in the
        // stream count before it returns.
        QCOMPARE(probed.streamCount, 1);

        settings.includeVideo = true;
        settings.includeAudio = true;
        settings.frameCount = 10;
        const QString both = m_dir.filePath(QStringLiteral("audio-video.mkv"));
        QVERIFY2(writeSyntheticVideo(both, settings, nullptr, &error), qPrintable(error));
        // `probed` is reused after the failed probe, so this call has to replace what that one
        // left behind.
        QVERIFY2(probeVideo(both, &probed, ProbeImages::Decode, &error), qPrintable(error));
        QCOMPARE(probed.streamCount, 2);
        QCOMPARE(probed.images.size(), 10);
        // Index 9 in the last of ten pictures shows that interleaved audio neither displaced nor
        // dropped a frame.
        QCOMPARE(decodeFrameIndex(probed.images.last()), qint64(9));
    }

    void truncation()
    {
        SyntheticVideoSettings settings;
        settings.container = QStringLiteral("nut");
        settings.frameCount = 40;
        settings.truncateToFraction = 0.5;
        SyntheticVideoOutput output;
        QString error;
        const QString path = m_dir.filePath(QStringLiteral("truncated.nut"));
        QVERIFY2(writeSyntheticVideo(path, settings, &output, &error), qPrintable(error));
        // The reported size is the one after the cut, equal to what is on disk.
        QCOMPARE(QFileInfo(path).size(), output.fileSize);
        // The second file differs only in being kept whole. The comparison relies on the encoder
        // producing the same number of bytes in both runs.
        settings.truncateToFraction = 1.0;
        SyntheticVideoOutput whole;
        QVERIFY2(writeSyntheticVideo(m_dir.filePath(QStringLiteral("whole.nut")), settings, &whole, &error),
                 qPrintable(error));
        // Integer division rounds down, so the writer has to cut the same way: 10001 bytes would
        // leave 5000.
        QCOMPARE(output.fileSize, whole.fileSize / 2);
    }

    void movingTextureIsExact()
    {
        // Lossless RGB keeps the painted levels, so the sub-pixel shift is visible exactly.
        MovingTexture texture;
        // The texture moves a quarter pixel to the right per frame, so frame 4 is shifted by 4 *
        // 0.25 = 1 pixel.
        texture.displacement = linearDisplacement(QPointF(0.25, 0.0));
        SyntheticVideoSettings settings;
        settings.container = QStringLiteral("nut");
        settings.codec = SyntheticCodec::Ffv1;
        settings.losslessRgb = true;
        settings.frameCount = 5;
        settings.painter = movingTexturePainter(texture);
        const QString path = m_dir.filePath(QStringLiteral("texture.nut"));
        QString error;
        QVERIFY2(writeSyntheticVideo(path, settings, nullptr, &error), qPrintable(error));
        ProbedVideo probed;
        QVERIFY2(probeVideo(path, &probed, ProbeImages::Decode, &error), qPrintable(error));
        QCOMPARE(probed.images.size(), 5);
        const QImage& frame = probed.images.at(4);
        QCOMPARE(decodeFrameIndex(frame), qint64(4));
        // The sampled points must lie outside the index band, which this frame carries as well.
        for (int y : {30, 50}) {
            for (int x : {3, 20, 41}) {
                // Adding 0.5 gives the pixel centre, and subtracting 1.0 undoes the shift of frame
                // 4. Pixel (20, 30) must therefore show the unshifted texture at (19.5, 30.5),
                // rounded to a whole level.
                const int expected = int(std::lround(textureLevel(texture, x + 0.5 - 1.0, y + 0.5)));
                QCOMPARE(qRed(frame.pixel(x, y)), expected);
            }
        }
    }

    void randomBytes()
    {
        QString error;
        const QString path = m_dir.filePath(QStringLiteral("noise.mp4"));
        // The fixed seed gives the same bytes on every run, so the outcome below cannot vary.
        QVERIFY2(writeRandomBytes(path, 4096, 7, &error), qPrintable(error));
        QCOMPARE(QFileInfo(path).size(), qint64(4096));
        ProbedVideo probed;
        // The name ends in .mp4, but the content must make the reader refuse it.
        QVERIFY(!probeVideo(path, &probed, ProbeImages::Skip, &error));
    }

private:
    // Holds every file the tests write and deletes them when the test object is destroyed.
    QTemporaryDir m_dir;
};

// QImage works without a GUI application, so the tests run on machines with no display.
QTEST_GUILESS_MAIN(TestSyntheticVideo)
#include "tst_synthetic_video.moc"
