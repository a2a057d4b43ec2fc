// Damaged video files, made here from small generated clips by patching a few bytes: the
// analysis either refuses them with a clear message or accepts them, and then every frame the
// file source delivers (after any seek) is the frame that an uninterrupted decode from the start
// gives for that index, and a spectrum analysis of the whole file fails only for a real cause.

#include "media/libav_video_analyzer.h"
#include "media/libav_video_source_factory.h"
#include "media/video_source.h"
#include "spectrum/spectrum_analysis_job.h"
#include "tests/support/synthetic_video_writer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <functional>

using namespace vexo;
using vexo::media::ReadStatus;
using vexo::media::VideoFrame;
using vexo::project_data::SpectrumAnalysisRequest;
using vexo::project_data::SpectrumResult;
using vexo::test_support::SyntheticVideoSettings;

namespace {

constexpr int kFrames = 72;
// As the spectrum job decodes; a concealed damaged frame looks the same only under the same
// decoder configuration.
constexpr int kDecoderThreads = 2;

using Patch = std::function<bool(QByteArray& bytes)>;

} // namespace

Q_DECLARE_METATYPE(Patch)

namespace {

void putLittle32(QByteArray& bytes, qsizetype at, quint32 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

// The first "strh" chunk of an AVI file: its rate becomes rate / scale frames per second.
Patch aviRate(quint32 rate, quint32 scale)
{
    return [=](QByteArray& bytes) {
        const qsizetype header = bytes.indexOf("strh");
        if (header < 0 || bytes.mid(header + 8, 4) != "vids")
            return false;
        putLittle32(bytes, header + 8 + 20, scale);
        putLittle32(bytes, header + 8 + 24, rate);
        return true;
    };
}

// The size field of the first entry of an AVI file's "idx1" index.
Patch aviIndexEntrySize(quint32 size)
{
    return [=](QByteArray& bytes) {
        const qsizetype index = bytes.lastIndexOf("idx1");
        if (index < 0)
            return false;
        putLittle32(bytes, index + 8 + 12, size);
        return true;
    };
}

// Flips bits in the value of the n-th element with the one-byte id `id` inside the Cues of a
// Matroska file (the element's size must be coded in one byte).
Patch matroskaCueBits(quint8 id, int n, quint8 mask)
{
    return [=](QByteArray& bytes) {
        // The last occurrence: the first one is the seek head's entry pointing at the Cues.
        qsizetype at = bytes.lastIndexOf(QByteArray("\x1c\x53\xbb\x6b", 4));
        if (at < 0)
            return false;
        for (int k = 0; k <= n; ++k) {
            at = bytes.indexOf(char(id), at + 1);
            if (at < 0)
                return false;
        }
        const quint8 size = quint8(bytes.at(at + 1));
        if ((size & 0x80) == 0 || (size & 0x7f) == 0)
            return false;
        bytes[at + 2] = char(quint8(bytes.at(at + 2)) ^ mask);
        return true;
    };
}

// Cuts an AVI file off right before the chunk of video frame `frame`, as a recording that
// stopped there: no index, the header's sizes and counts too large.
Patch aviCutBeforeFrame(int frame)
{
    return [=](QByteArray& bytes) {
        qsizetype at = bytes.indexOf("movi");
        for (int k = 0; k <= frame && at >= 0; ++k)
            at = bytes.indexOf("00dc", at + 4);
        if (at < 0)
            return false;
        bytes.truncate(at);
        return true;
    };
}

SyntheticVideoSettings clipSettings(const QString& container)
{
    SyntheticVideoSettings settings;
    settings.container = container;
    settings.width = 80;   // the smallest frame the spectrum's coarsest grid fits in
    settings.height = 48;
    settings.frameCount = kFrames;
    settings.gopSize = 12;
    settings.quantizer = 30;
    return settings;
}

} // namespace

class DamagedVideosTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void damagedFiles_data();
    void damagedFiles();

private:
    QTemporaryDir m_dir;
};

void DamagedVideosTest::damagedFiles_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<double>("displayMatrix");
    QTest::addColumn<Patch>("patch");
    QTest::addColumn<QString>("refusal"); // the analysis message; empty: it may accept the file

    const QString noTimes = QStringLiteral(
        "The video stream has no usable frame times (missing or not increasing), so its frames cannot be "
        "placed exactly. Copy the stream into an MP4 or Matroska file and open that file.");
    const Patch none = [](QByteArray&) { return true; };
    QTest::addRow("45 degree display matrix")
        << "mp4" << 45.0 << none
        << "This video uses an unsupported non-right-angle display rotation.";
    QTest::addRow("avi at 2147483647 fps") << "avi" << 0.0 << aviRate(2147483647u, 1) << noTimes;
    QTest::addRow("avi at 2000000 fps") << "avi" << 0.0 << aviRate(2000000u, 1) << noTimes;
    // One microsecond per frame still gives every frame a time of its own.
    QTest::addRow("avi at 1000000 fps") << "avi" << 0.0 << aviRate(1000000u, 1) << QString();
    QTest::addRow("avi index entry of 2^31 bytes")
        << "avi" << 0.0 << aviIndexEntrySize(0x80000000u) << QString();
    QTest::addRow("avi index entry of 2^31-1 bytes")
        << "avi" << 0.0 << aviIndexEntrySize(0x7fffffffu) << QString();
    QTest::addRow("truncated avi without index") << "avi" << 0.0 << aviCutBeforeFrame(40) << QString();
    // CueTime (0xb3) of the first cue point, and CueRelativePosition (0xf0) of a later one.
    QTest::addRow("matroska first cue time flipped")
        << "matroska" << 0.0 << matroskaCueBits(0xb3, 0, 0x40) << QString();
    QTest::addRow("matroska cue position flipped")
        << "matroska" << 0.0 << matroskaCueBits(0xf0, 2, 0x10) << QString();
}

void DamagedVideosTest::damagedFiles()
{
    QFETCH(QString, container);
    QFETCH(double, displayMatrix);
    QFETCH(Patch, patch);
    QFETCH(QString, refusal);

    SyntheticVideoSettings settings = clipSettings(container);
    if (displayMatrix != 0.0)
        settings.displayMatrixDegrees = displayMatrix;
    const QString path = m_dir.filePath(QStringLiteral("%1.%2").arg(QTest::currentDataTag()).arg(container));
    QString error;
    QVERIFY2(test_support::writeSyntheticVideo(path, settings, nullptr, &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    QVERIFY2(patch(bytes), "the patch found nothing to damage");
    QVERIFY(bytes.size() < 16 * 1024);
    QVERIFY(file.resize(0));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();

    VideoInfo info;
    LibavVideoAnalyzer analyzer({});
    if (!analyzer.analyze(path, &info, &error, {}, {})) {
        QVERIFY2(!refusal.isEmpty() || !error.isEmpty(), "refused without a message");
        if (!refusal.isEmpty())
            QCOMPARE(error, refusal);
        return;
    }
    QVERIFY2(refusal.isEmpty(), qPrintable(QStringLiteral("accepted; expected: ") + refusal));

    // What an uninterrupted decode from the start gives for each index.
    QList<QImage> sequential;
    {
        auto source = media::libav::createVideoSource({}, kDecoderThreads);
        QVERIFY2(source->openPrepared(info, &error), qPrintable(error));
        VideoFrame frame;
        while (source->readFrame(&frame, &error) == ReadStatus::Frame) {
            QCOMPARE(frame.frameIndex, qint64(sequential.size()));
            sequential.append(frame.image);
        }
    }
    QCOMPARE(qint64(sequential.size()), info.frameCount);

    // A freshly opened source is at frame 0: no seek is needed to get there.
    auto source = media::libav::createVideoSource({}, kDecoderThreads);
    QVERIFY2(source->openPrepared(info, &error), qPrintable(error));
    QVERIFY2(source->seekToFrame(0, &error), qPrintable(error));
    VideoFrame frame;
    QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Frame);
    QCOMPARE(frame.frameIndex, 0);
    QVERIFY(frame.image == sequential.first());

    const qint64 last = info.frameCount - 1;
    for (const qint64 target : {qint64(1), qint64(13), qint64(12), last / 2, last, last / 2 + 1, qint64(0),
                                last - 1, qint64(24), qint64(5), qint64(0), qint64(35)}) {
        if (target > last)
            continue;
        error.clear();
        const bool sought = source->seekToFrame(target, &error);
        // The start is always reachable, by opening the file again when it must.
        if (target == 0)
            QVERIFY2(sought, qPrintable(error));
        if (!sought)
            QVERIFY2(!error.isEmpty(), "a failed seek without a message");
        // Two reads after each seek: whatever comes out carries the index of its content.
        for (int read = 0; read < 2; ++read) {
            const ReadStatus status = source->readFrame(&frame, &error);
            if (status != ReadStatus::Frame)
                break;
            QVERIFY(frame.frameIndex >= 0 && frame.frameIndex < sequential.size());
            if (sought)
                QCOMPARE(frame.frameIndex, target + read);
            QVERIFY2(frame.image == sequential.at(frame.frameIndex),
                     qPrintable(QStringLiteral("frame delivered as %1 after a seek to %2 is another frame")
                                    .arg(frame.frameIndex)
                                    .arg(target)));
        }
    }
    // The spectrum job opens the source on its own and seeks to its first frame.
    if (info.frameCount >= 65) {
        SpectrumAnalysisRequest request;
        request.videoInfo = info;
        if (!request.videoInfo.captureFrameRateKnown())
            request.videoInfo.captureFrameRate = 240.0;
        request.startFrame = 0;
        request.endFrameExclusive = info.frameCount;
        request.requestedGrid = QSize(16, 8);
        request.workerThreadCount = 2;
        const SpectrumResult result = SpectrumAnalysis::runAnalysis(request, {}, {});
        if (!result.succeeded) {
            QVERIFY(!result.errorMessage.isEmpty());
            QVERIFY2(result.errorMessage != QLatin1String("Decoded frames do not match the selected uniform range.")
                         && !result.errorMessage.startsWith(QLatin1String("Could not seek")),
                     qPrintable(result.errorMessage));
        }
    }
}

QTEST_GUILESS_MAIN(DamagedVideosTest)

#include "tst_damaged_videos.moc"
