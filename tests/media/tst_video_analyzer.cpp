// The analyzer on files the tests write themselves: what it reports for each container, codec,
// timing pattern, rotation and metadata entry, and how it refuses or gives up on bad input.

#include "media/analysis_time_grid.h"
#include "tests/support/corner_markers.h"
#include "tests/support/frame_index_code.h"
#include "tests/support/libav_probe.h"
#include "media/libav_video_analyzer.h"
#include "tests/support/synthetic_video_writer.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

using namespace vexo;
using namespace vexo::test_support;

// The test data tables pass these two types through addColumn and QFETCH, which store values by
// their registered Qt meta type. The macro specialises a Qt template, so it stands at global scope
// and ahead of the first table that uses the types.
Q_DECLARE_METATYPE(vexo::test_support::SyntheticCodec)
Q_DECLARE_METATYPE(vexo::test_support::RotationForm)

namespace {

// Expected both when the cancellation callback answers true and when it throws: the text of the
// exception must not reach the user.
const QString kCancelled = QStringLiteral("Video analysis was cancelled.");

// A record whose every field differs from what an analysis would write, to see that a failed
// analysis leaves it alone.
VideoInfo sentinelInfo()
{
    VideoInfo info;
    info.filePath = QStringLiteral("sentinel");
    info.frameCount = 12345;
    info.frameTimestamps = {1, 2, 3};
    info.uniformStartFrame = 77;
    return info;
}

// Compares just the fields that sentinelInfo() sets; a field added there needs a line here too. A
// failing QCOMPARE leaves this helper, not the calling test: the failure is recorded, but the
// caller's later checks still run.
void verifySentinel(const VideoInfo& info)
{
    QCOMPARE(info.filePath, QStringLiteral("sentinel"));
    QCOMPARE(info.frameCount, qint64(12345));
    QCOMPARE(info.frameTimestamps, (QList<qint64>{1, 2, 3}));
    QCOMPARE(info.uniformStartFrame, qint64(77));
}

// Each time is rounded from its own product, not summed from rounded steps, so rounding errors do
// not add up: an interval of 16.7 gives 0, 17, 33, 50. A count of 0 gives an empty list.
QList<qint64> millisecondTimes(int count, double intervalMs)
{
    QList<qint64> times;
    for (int i = 0; i < count; ++i)
        times << std::llround(i * intervalMs);
    return times;
}

} // namespace

// The usual path through a test is to write a clip into the shared temporary directory, analyse
// it, and compare the record with the settings, with what the writer says it wrote, or with an
// independent probe of the file. Tests of refusals start from a sentinel record and require the
// exact error text and an untouched record. Two tests at the end call the time grid directly,
// without a file. Qt Test runs the private slots and feeds each one the rows of its _data partner
// where it has one.
class TestVideoAnalyzer : public QObject {
    Q_OBJECT

private:
    // The files of all tests share this directory, which is deleted along with the test object.
    // Two tests that build the same name would overwrite each other's file, so file names come
    // from the data tag or are distinct literals.
    QTemporaryDir m_dir;

    // Data tags serve as file names here. Blanks become underscores and all other characters pass
    // through, so a tag must not contain a path separator.
    QString pathFor(const QString& name) const
    {
        QString safe = name;
        safe.replace(QLatin1Char(' '), QLatin1Char('_'));
        return m_dir.filePath(safe);
    }

    // Returns a bool instead of asserting, so that the caller's QVERIFY ends the test itself; a
    // QVERIFY in here would merely leave the helper. The writer's error goes to the log because
    // the caller sees nothing but the result. Pass output when the test needs the time base or
    // timestamps that were really written.
    bool write(const QString& path, const SyntheticVideoSettings& settings, SyntheticVideoOutput* output = nullptr)
    {
        QString error;
        if (!writeSyntheticVideo(path, settings, output, &error)) {
            qWarning("cannot write %s: %s", qPrintable(path), qPrintable(error));
            return false;
        }
        return true;
    }

    // Everything one analysis hands back. The callbacks append to lists, so a test can check how
    // often they were called as well as with what: a successful analysis is expected to deliver
    // exactly one first frame.
    struct Analysis {
        bool ok = false;
        VideoInfo info;
        QString error;
        QList<QImage> firstFrames;
        QList<double> progress;
    };

    // An 80 x 48 clip of the given codec and container.
    static SyntheticVideoSettings smallClip(const QString& muxer, SyntheticCodec codec, int bFrames)
    {
        SyntheticVideoSettings settings;
        settings.container = muxer;
        settings.codec = codec;
        settings.maxBFrames = bFrames;
        // Width and height differ, so an analysis that mixed them up would fail the size checks.
        // The caller still sets the frame count.
        settings.width = 80;
        settings.height = 48;
        return settings;
    }

    // Builds a new analyzer for each call, so no state carries over from one file to the next. The
    // two lambdas write into the local record by reference, which is valid only while analyze()
    // runs. Since the record starts from defaults, tests that check for an untouched record call
    // the analyzer themselves with sentinelInfo().
    Analysis analyze(const QString& path, const project_data::CancellationCallback& cancel = {})
    {
        Analysis analysis;
        LibavVideoAnalyzer analyzer(cancel);
        analysis.ok = analyzer.analyze(
            path, &analysis.info, &analysis.error, [&](const QImage& image) { analysis.firstFrames << image; },
            [&](double value) { analysis.progress << value; });
        return analysis;
    }

private slots:
    // Qt Test calls this slot once, before the tests. If the directory could not be created, the
    // failure here keeps the tests from running at all.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Code that asks the environment for the temporary directory now gets the test's own one,
        // so whatever it leaves there is removed with it.
        qputenv("TMPDIR", m_dir.path().toUtf8());
    }

    void containersAndCodecs_data()
    {
        QTest::addColumn<QString>("muxer");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<SyntheticCodec>("codec");
        QTest::addColumn<int>("bFrames");
        // The name the analysis reports, which is that of FFmpeg's demuxer and not of the muxer in
        // the first column. One demuxer reads both MP4 and MOV, so those rows expect the same
        // comma-separated list.
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("codecName");
        QTest::addColumn<bool>("audio");
        QTest::addRow("h264 mp4 with B-frames") << "mp4" << "mp4" << SyntheticCodec::H264 << 2
                                                << "mov,mp4,m4a,3gp,3g2,mj2" << "h264" << false;
        QTest::addRow("h264 mov") << "mov" << "mov" << SyntheticCodec::H264 << 0 << "mov,mp4,m4a,3gp,3g2,mj2"
                                  << "h264" << false;
        QTest::addRow("h264 matroska with B-frames") << "matroska" << "mkv" << SyntheticCodec::H264 << 3
                                                     << "matroska,webm" << "h264" << false;
        QTest::addRow("h264 matroska with an audio track") << "matroska" << "mkv" << SyntheticCodec::H264 << 0
                                                           << "matroska,webm" << "h264" << true;
        QTest::addRow("mjpeg avi") << "avi" << "avi" << SyntheticCodec::Mjpeg << 0 << "avi" << "mjpeg" << false;
        QTest::addRow("ffv1 nut") << "nut" << "nut" << SyntheticCodec::Ffv1 << 0 << "nut" << "ffv1" << false;
    }

    void containersAndCodecs()
    {
        QFETCH(QString, muxer);
        QFETCH(QString, suffix);
        QFETCH(SyntheticCodec, codec);
        QFETCH(int, bFrames);
        QFETCH(QString, container);
        QFETCH(QString, codecName);
        QFETCH(bool, audio);
        SyntheticVideoSettings settings = smallClip(muxer, codec, bFrames);
        settings.includeAudio = audio;
        // 25 fps: 40 ms per frame, exact on matroska's millisecond grid (at 24 or 30 fps the
        // rounded intervals differ by 1 ms, more than the 2 % tolerance of the evaluation).
        settings.frameCount = 25;
        settings.frameRate = {25, 1};
        // Filled with what the file really contains. The time base and timestamps below are
        // checked against it because a muxer may choose its own time base.
        SyntheticVideoOutput output;
        const QString path = pathFor(QStringLiteral("%1.%2").arg(QTest::currentDataTag(), suffix));
        QVERIFY(write(path, settings, &output));

        const Analysis analysis = analyze(path);
        QVERIFY2(analysis.ok, qPrintable(analysis.error));
        QVERIFY(analysis.error.isEmpty());
        const VideoInfo& info = analysis.info;
        QCOMPARE(info.filePath, path);
        QCOMPARE(info.containerName, container);
        QCOMPARE(info.codecName, codecName);
        QCOMPARE(info.frameSize, QSize(80, 48));
        QCOMPARE(info.frameCount, qint64(25));
        QCOMPARE(info.nominalFrameRate, 25.0);
        QCOMPARE(info.detectedCaptureFrameRate, 25.0);
        QCOMPARE(info.captureFrameRate, 25.0);
        QVERIFY(!info.captureFrameRateManual);
        QVERIFY(!info.variableFrameRate);
        QVERIFY(!info.slowZavaraPlaybackIntent);
        QCOMPARE(info.uniformStartFrame, qint64(0));
        // The cast comes first on purpose: as integers, 1 / 1000 would be 0.
        QCOMPARE(info.timeBaseSeconds, double(output.streamTimeBase.num) / output.streamTimeBase.den);
        QCOMPARE(info.frameTimestamps, output.presentationTimestamps);
        // 25 frames of 40 ms last 1,000,000 us. The tolerance is one frame, so a container that
        // leaves the last frame's length out and reports 960,000 us passes as well.
        QVERIFY2(std::abs(info.durationUs - 1000000) <= 40000, qPrintable(QString::number(info.durationUs)));
        QVERIFY(info.decoderThreadLimit >= 1 && info.decoderThreadLimit <= 8);
        // The picture is handed out once, already converted to RGBA. Its painted index must read
        // 0, which shows that it is the first frame of the clip and not merely some frame of the
        // right size.
        QCOMPARE(analysis.firstFrames.size(), 1);
        QCOMPARE(analysis.firstFrames.first().format(), QImage::Format_RGBA8888);
        QCOMPARE(analysis.firstFrames.first().size(), QSize(80, 48));
        QCOMPARE(decodeFrameIndex(analysis.firstFrames.first()), qint64(0));
    }

    // Each frame's signature, as a decode from the first packet meets it: the packet it came from
    // (position and size as the demuxer gives them) and a digest of its picture, which a one-thread
    // decode of the same packets reproduces although the analysis decodes with frame threads.
    void frameSignatures_data()
    {
        QTest::addColumn<QString>("muxer");
        QTest::addColumn<SyntheticCodec>("codec");
        QTest::addColumn<int>("bFrames");
        QTest::addRow("h264 mp4 with B-frames") << "mp4" << SyntheticCodec::H264 << 2;
        QTest::addRow("h264 mpegts with B-frames") << "mpegts" << SyntheticCodec::H264 << 3;
        QTest::addRow("h264 avi") << "avi" << SyntheticCodec::H264 << 0;
        QTest::addRow("mjpeg mov") << "mov" << SyntheticCodec::Mjpeg << 0;
        QTest::addRow("av1 matroska") << "matroska" << SyntheticCodec::Av1 << 0;
    }

    void frameSignatures()
    {
        QFETCH(QString, muxer);
        QFETCH(SyntheticCodec, codec);
        QFETCH(int, bFrames);
        SyntheticVideoSettings settings = smallClip(muxer, codec, bFrames);
        settings.frameCount = 36;
        // The prefix keeps these files apart from those of containersAndCodecs(), which has a row
        // with the same tag and the same suffix.
        const QString path = pathFor(QStringLiteral("signatures %1.%2").arg(QTest::currentDataTag(), muxer));
        QVERIFY(write(path, settings));
        // A second, independent reading of the file supplies the expected packets and digests. The
        // packet count is checked first, because the demand for 36 distinct positions further down
        // means one packet per frame only if there are 36 packets.
        ProbedVideo probed;
        QString error;
        QVERIFY2(probeVideo(path, &probed, ProbeImages::Skip, &error), qPrintable(error));
        QCOMPARE(probed.videoPackets.size(), 36);

        const Analysis analysis = analyze(path);
        QVERIFY2(analysis.ok, qPrintable(analysis.error));
        const VideoInfo& info = analysis.info;
        QVERIFY(info.hasFrameSignatures());
        // Packets are looked up by position, not by index: with B-frames they are stored in
        // another order than the frames are shown, so the i-th packet need not belong to the i-th
        // frame.
        QHash<qint64, int> packetSizes;
        for (const auto& [position, size] : probed.videoPackets)
            packetSizes.insert(position, size);
        QSet<qint64> positions;
        QSet<quint64> digests;
        for (int i = 0; i < 36; ++i) {
            const FrameSignature& signature = info.frameSignatures.at(i);
            // Must come before the size check, since value() returns 0 for a position that is not
            // in the hash and would hide the real cause.
            QVERIFY2(packetSizes.contains(signature.packetPosition), qPrintable(QString::number(i)));
            // libdav1d passes the packet's position on to its frames, not its size.
            if (signature.packetSize != 0)
                QCOMPARE(signature.packetSize, packetSizes.value(signature.packetPosition));
            positions.insert(signature.packetPosition);
            QCOMPARE(signature.pictureDigest, probed.pictureDigests.at(i));
            // Without this the comparison above would also pass if both sides had computed no
            // digest and held 0.
            QVERIFY(signature.pictureDigest != 0);
            digests.insert(signature.pictureDigest);
        }
        // One packet per frame, and every painted frame differs from the others.
        QCOMPARE(positions.size(), 36);
        // A set drops duplicates, so it reaches 36 entries only if no two frames share a digest. A
        // digest that ignored the picture would fail here.
        QCOMPARE(digests.size(), 36);
    }

    // Hand-set times in milliseconds (stream time base 1/1000 in matroska) through both stages:
    // the decoding pass compares each interval with 1 / nominal rate, and the timing evaluation
    // compares with the median and finds the uniform tail.
    void frameTiming_data()
    {
        QTest::addColumn<QString>("muxer");
        QTest::addColumn<SyntheticCodec>("codec");
        QTest::addColumn<int>("declaredRate");    // stream header rate; 0: none beyond the frame rate
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<bool>("variable");
        // The first frame from which the intervals stay uniform to the end: 0 for a wholly uniform
        // video, -1 if there is no uniform tail that is long enough.
        QTest::addColumn<qint64>("uniformStart");
        QTest::addColumn<bool>("timesKept");
        QTest::addColumn<double>("capture");

        QTest::addRow("uniform 100 frames") << "nut" << SyntheticCodec::Ffv1 << 0 << millisecondTimes(100, 10)
                                            << false << qint64(0) << true << 100.0;

        // The times become 0, 13, 18, 33, 38 and so on up to 93, then 100, 110, 120. They still
        // increase, but the intervals are 13, 5, 15, 5 ... 15, 7 ms. The last odd one leads from
        // 93 to 100, into frame 10, and from there on each step is 10 ms, so the uniform tail
        // starts at 10.
        QList<qint64> irregularHead = millisecondTimes(100, 10);
        for (int i = 1; i < 10; ++i)
            irregularHead[i] += (i % 2 ? 3 : -2);   // intervals of frames 1 .. 10 are off
        QTest::addRow("irregular head, uniform tail from 10") << "nut" << SyntheticCodec::Ffv1 << 0 << irregularHead
                                                              << true << qint64(10) << true << 0.0;

        // Frame 19 stays at 190 and frame 20 moves to 204, one interval of 14 ms among steps of 10
        // ms. The 20 even frames that follow are not accepted as a tail, whereas the last row of
        // this table accepts 36 of 40.
        QList<qint64> lateGap = millisecondTimes(40, 10);
        for (int i = 20; i < 40; ++i)
            lateGap[i] += 4;
        QTest::addRow("irregular at 20 of 40: tail too short") << "nut" << SyntheticCodec::Ffv1 << 0 << lateGap
                                                               << true << qint64(-1) << true << 0.0;

        // Every interval is 15 ms while the header says 100 fps: the pass marks it irregular,
        // the evaluation finds the intervals uniform and clears the mark.
        QTest::addRow("uniform at another rate than declared") << "nut" << SyntheticCodec::Ffv1 << 100
                                                               << millisecondTimes(50, 15) << false << qint64(0)
                                                               << true << 100.0;

        // Every interval within 2 % of the declared 10 ms (the pass finds nothing irregular),
        // but the 9.85 ms head is more than 2 % off the 10.15 ms median: the evaluation marks the
        // video variable and finds the uniform tail from frame 4.
        QList<qint64> nearDeclared{0};
        // In microseconds: 0, 9850, 19700, 29550, 39400, then 49550 and on in steps of 10150. Both
        // steps are 1.5 % off the declared 10000. 35 of the 39 intervals are 10150, which makes
        // that the median, and 9850 lies about 3 % below it.
        for (int i = 1; i < 40; ++i)
            nearDeclared << nearDeclared.last() + (i <= 4 ? 9850 : 10150);
        QTest::addRow("only the evaluation sees the head") << "nut-us" << SyntheticCodec::Ffv1 << 100 << nearDeclared
                                                           << true << qint64(4) << true << 0.0;

    }

    void frameTiming()
    {
        QFETCH(QString, muxer);
        QFETCH(SyntheticCodec, codec);
        QFETCH(int, declaredRate);
        QFETCH(QList<qint64>, times);
        QFETCH(bool, variable);
        QFETCH(qint64, uniformStart);
        QFETCH(bool, timesKept);
        QFETCH(double, capture);
        SyntheticVideoSettings settings;
        // "nut-us" is a name private to this test, not an FFmpeg muxer: it selects nut with a time
        // base of one microsecond. The 9.85 ms and 10.15 ms steps of that row cannot be written in
        // whole milliseconds.
        const bool microseconds = muxer == QLatin1String("nut-us");
        settings.container = microseconds ? QStringLiteral("nut") : muxer;
        settings.codec = codec;
        settings.frameCount = int(times.size());
        settings.timestamps = times;
        settings.timeBase = {1, microseconds ? 1000000 : 1000};
        // Fixed for all rows, so the nominal interval is 10 ms whatever the hand-set times say.
        // The optional header rate stays unset when the row gives 0.
        settings.frameRate = {100, 1};
        if (declaredRate > 0)
            settings.declaredStreamRate = SyntheticRational{declaredRate, 1};
        SyntheticVideoOutput output;
        const QString path = pathFor(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(write(path, settings, &output));

        const Analysis analysis = analyze(path);
        QVERIFY2(analysis.ok, qPrintable(analysis.error));
        const VideoInfo& info = analysis.info;
        QCOMPARE(info.frameCount, qint64(times.size()));
        QCOMPARE(info.variableFrameRate, variable);
        QCOMPARE(info.uniformStartFrame, uniformStart);
        // Compared with the timestamps the writer reports, not with the row's own list. A row with
        // timesKept false would expect the list to be empty.
        QCOMPARE(info.frameTimestamps, timesKept ? output.presentationTimestamps : QList<qint64>());
        // The rate comes from what the file declares, not from the measured spacing: the 15 ms row
        // plays at about 66.7 frames per second and still expects 100. Rows marked variable expect
        // 0, meaning that the capture rate is not known.
        QCOMPARE(info.detectedCaptureFrameRate, capture);
        QCOMPARE(info.captureFrameRate, capture);
    }

    // Frames that cannot be placed by their times cannot be found again by seeking: such files
    // are refused here, since no source could open them afterwards.
    void withoutUsableFrameTimes_data()
    {
        QTest::addColumn<QString>("muxer");
        QTest::addColumn<SyntheticCodec>("codec");
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<int>("maxBFrames");

        // Frames 11 and 12 both get 110 ms. MJPEG has no B-frames, so the decoder delivers the
        // frames in the order they were written and the analysis meets the repeated time as it
        // stands.
        QList<qint64> repeated = millisecondTimes(30, 10);
        repeated[12] = repeated[11];
        QTest::addRow("repeated time") << "matroska" << SyntheticCodec::Mjpeg << repeated << 0;
        // Frame 12 moves to 130 ms and frame 13 to 120 ms, so the times step back once and then
        // continue at 140.
        QList<qint64> decreasing = millisecondTimes(30, 10);
        std::swap(decreasing[12], decreasing[13]);
        QTest::addRow("decreasing time") << "matroska" << SyntheticCodec::Mjpeg << decreasing << 0;
        // Raw Annex-B H.264: no frame count, no duration, and no frame times at all.
        QTest::addRow("raw h264 with B-frames") << "h264" << SyntheticCodec::H264 << QList<qint64>() << 2;
    }

    void withoutUsableFrameTimes()
    {
        QFETCH(QString, muxer);
        QFETCH(SyntheticCodec, codec);
        QFETCH(QList<qint64>, times);
        QFETCH(int, maxBFrames);
        SyntheticVideoSettings settings;
        settings.container = muxer;
        settings.codec = codec;
        settings.frameCount = 45;
        settings.maxBFrames = maxBFrames;
        // Rows with hand-set times bring their own frame count. An empty list leaves the timing to
        // the writer's defaults, with the 45 frames set above.
        if (!times.isEmpty()) {
            settings.frameCount = int(times.size());
            settings.timestamps = times;
            settings.timeBase = {1, 1000};
            settings.frameRate = {100, 1};
        }
        const QString path = pathFor(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(write(path, settings));

        // The file is analysed twice. This run collects the progress values; the one below starts
        // from the sentinel record to show that a refusal leaves it alone, and it also passes
        // empty callbacks, which the analyzer has to accept.
        Analysis analysis = analyze(path);
        analysis.info = sentinelInfo();
        LibavVideoAnalyzer analyzer({});
        QString error;
        VideoInfo info = sentinelInfo();
        QVERIFY(!analyzer.analyze(path, &info, &error, {}, {}));
        QCOMPARE(error, QStringLiteral("The video stream has no usable frame times (missing or not increasing), "
                                       "so its frames cannot be placed exactly. Copy the stream into an MP4 or "
                                       "Matroska file and open that file."));
        verifySentinel(info);
        // A refusal has to be told apart from a cancellation, since both make analyze() return
        // false.
        QVERIFY(!analyzer.wasCancelled());
        QVERIFY(!analysis.ok);
        // Progress was reported, so the refusal comes from the decoding pass and not from opening
        // the file.
        QVERIFY(!analysis.progress.isEmpty());
        if (muxer == QLatin1String("h264")) {
            // Neither a frame count nor a duration is known while the pass runs.
            for (double value : analysis.progress)
                QCOMPARE(value, -1.0);
        }
    }

    // A file whose decoded frames change size midway: an MPEG-TS of two runs, 176 x 144 then
    // 320 x 240, as a broadcast recording or a camera restarting the stream gives.
    void frameSizeChangeRefused()
    {
        const QString first = pathFor(QStringLiteral("part1.ts"));
        const QString second = pathFor(QStringLiteral("part2.ts"));
        SyntheticVideoSettings settings;
        settings.container = QStringLiteral("mpegts");
        settings.width = 176;
        settings.height = 144;
        // Frames are counted from 0, so the first part holds frames 0 to 29 and the message below
        // names frame 30, the first one of the second part.
        settings.frameCount = 30;
        QVERIFY(write(first, settings));
        settings.width = 320;
        settings.height = 240;
        QVERIFY(write(second, settings));
        QFile a(first);
        QFile b(second);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        const QString joined = pathFor(QStringLiteral("size-change.ts"));
        QFile out(joined);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // MPEG-TS is a sequence of small self-contained packets without a file-wide header or
        // index, so two files joined byte by byte still form a readable stream. This would not
        // work with MP4.
        out.write(a.readAll());
        out.write(b.readAll());
        // QFile buffers its writes. Closing puts the last bytes on disk before the analyzer opens
        // the file by name.
        out.close();

        VideoInfo info = sentinelInfo();
        QString error;
        LibavVideoAnalyzer analyzer({});
        QVERIFY(!analyzer.analyze(joined, &info, &error, {}, {}));
        QCOMPARE(error, QStringLiteral("Frame 30 decodes at 320 x 240 pixels instead of the stream's 176 x 144; "
                                       "videos whose frame size changes are not supported."));
        verifySentinel(info);
    }

    // A Matroska file cut right after its header: a stream is declared, no frame decodes.
    void headerOnlyFileRefused()
    {
        const QString whole = pathFor(QStringLiteral("whole.mkv"));
        SyntheticVideoSettings settings;
        settings.container = QStringLiteral("matroska");
        settings.codec = SyntheticCodec::H264;
        QVERIFY(write(whole, settings));
        QFile file(whole);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Finds the first occurrence of the cluster id, where the header ends and the frame data
        // begins. indexOf() returns -1 when there is none, and the check after it also rules out
        // 0, which would leave no header in front.
        const qsizetype cluster = bytes.indexOf(QByteArray("\x1F\x43\xB6\x75", 4));
        QVERIFY(cluster > 0);
        const QString cut = pathFor(QStringLiteral("header-only.mkv"));
        QFile out(cut);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The cluster starts (its id and size) but holds no complete block.
        out.write(bytes.left(cluster + 12));
        out.close();

        VideoInfo info = sentinelInfo();
        QString error;
        LibavVideoAnalyzer analyzer({});
        QVERIFY(!analyzer.analyze(cut, &info, &error, {}, {}));
        // Not the message for a file that cannot be opened, nor the one for a file without a video
        // stream: the header alone is enough to get past both of those checks.
        QCOMPARE(error, QStringLiteral("No frame could be decoded from the video stream of the input file."));
        verifySentinel(info);
    }

    void progressStaysBelowOne()
    {
        SyntheticVideoSettings settings;
        settings.container = QStringLiteral("mp4");
        settings.frameCount = 60;
        const QString path = pathFor(QStringLiteral("progress.mp4"));
        QVERIFY(write(path, settings));
        const Analysis analysis = analyze(path);
        QVERIFY2(analysis.ok, qPrintable(analysis.error));
        QVERIFY(!analysis.progress.isEmpty());
        // The first report comes after one of the 60 frames, about 0.017. After the last one the
        // quotient would be 60 / 60, but the value is held at 0.99, so 1 never comes from the pass
        // itself.
        QCOMPARE(analysis.progress.first(), 1.0 / 60.0);   // frame count declared by mp4
        for (double value : analysis.progress)
            QVERIFY2(value >= 0.0 && value <= 0.99, qPrintable(QString::number(value)));
    }

    void slowPlaybackIntent_data()
    {
        using Entries = QList<QPair<QString, QString>>;
        QTest::addColumn<Entries>("stream");
        QTest::addColumn<Entries>("container");
        QTest::addColumn<bool>("slow");
        // The entry states whether playback at the full frame rate is intended, so a negative
        // value is what asks for slowed playback.
        const QString key = QStringLiteral("full-frame-rate-playback-intent");
        const QString vendorKey = QStringLiteral("com.apple.quicktime.full-frame-rate-playback-intent");
        // Together the rows fix how an entry is read: the key may carry a prefix and any letter
        // case, blanks around the value are ignored, and "false" and "0" mean slow. An empty value
        // does not.
        QTest::addRow("vendor prefix, FALSE with blanks") << Entries{{vendorKey, " FALSE "}} << Entries{} << true;
        QTest::addRow("zero") << Entries{{key, "0"}} << Entries{} << true;
        QTest::addRow("key in capitals") << Entries{{key.toUpper(), "false"}} << Entries{} << true;
        QTest::addRow("one") << Entries{{key, "1"}} << Entries{} << false;
        QTest::addRow("empty value") << Entries{{key, ""}} << Entries{} << false;
        QTest::addRow("container entry when the stream has none") << Entries{{"title", "x"}} << Entries{{key, "0"}}
                                                                 << true;
        // The container's "0" alone would mean slow. The stream's own entry takes precedence, and
        // the container is consulted only when the stream has no matching entry, as the row above
        // shows with an unrelated title.
        QTest::addRow("stream entry before container") << Entries{{key, "1"}} << Entries{{key, "0"}} << false;
        QTest::addRow("first matching entry decides") << Entries{{"a." + key, "true"}, {"b." + key, "0"}}
                                                      << Entries{} << false;
        QTest::addRow("no entry") << Entries{} << Entries{} << false;
    }

    void slowPlaybackIntent()
    {
        using Entries = QList<QPair<QString, QString>>;
        // The alias is needed because QFETCH is a macro: a type written out with the comma of
        // QPair would be split into separate macro arguments.
        QFETCH(Entries, stream);
        QFETCH(Entries, container);
        QFETCH(bool, slow);
        SyntheticVideoSettings settings;
        settings.container = QStringLiteral("nut");
        // The frame rate is left at the writer's default, which the 30.0 expected at the end
        // relies on.
        settings.frameCount = 4;
        settings.streamMetadata = stream;
        settings.containerMetadata = container;
        const QString path = pathFor(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(write(path, settings));
        const Analysis analysis = analyze(path);
        QVERIFY2(analysis.ok, qPrintable(analysis.error));
        QCOMPARE(analysis.info.slowZavaraPlaybackIntent, slow);
        // A file that asks for slowed playback does not say at what rate it was captured.
        QCOMPARE(analysis.info.captureFrameRate, slow ? 0.0 : 30.0);
    }

    void rotation_data()
    {
        QTest::addColumn<QString>("muxer");
        QTest::addColumn<RotationForm>("form");
        QTest::addColumn<int>("clockwise");
        for (int clockwise : {90, 180, 270}) {
            QTest::addRow("display matrix %d", clockwise) << "mp4" << RotationForm::DisplayMatrix << clockwise;
            QTest::addRow("rotate tag %d in matroska", clockwise) << "matroska" << RotationForm::RotateTag << clockwise;
        }
        QTest::addRow("rotate tag 90 in nut") << "nut" << RotationForm::RotateTag << 90;
        // The control case: the same markers and the same checks with nothing to turn.
        QTest::addRow("no rotation") << "mp4" << RotationForm::DisplayMatrix << 0;
    }

    void rotation()
    {
        QFETCH(QString, muxer);
        QFETCH(RotationForm, form);
        QFETCH(int, clockwise);
        SyntheticVideoSettings settings;
        settings.container = muxer;
        settings.frameCount = 3;
        // The size the viewer should see. It is expected for all angles, so after a turn by 90 or
        // 270 degrees a result with its sides swapped fails.
        const QSize upright(64, 48);
        applyCornerMarkerRotation(settings, upright, form, clockwise);
        const QString path = pathFor(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(write(path, settings));

        const Analysis analysis = analyze(path);
        QVERIFY2(analysis.ok, qPrintable(analysis.error));
        QCOMPARE(analysis.info.frameSize, upright);
        QCOMPARE(analysis.firstFrames.size(), 1);
        QCOMPARE(analysis.firstFrames.first().size(), upright);
        QString failure;
        // The size alone cannot tell 180 degrees from none, or 90 from 270. The corner markers
        // show that the picture was turned the right way.
        QVERIFY2(checkCornerMarkers(analysis.firstFrames.first(), &failure), qPrintable(failure));
    }

    // The counterpart to rotation(): 45 degrees is no multiple of a quarter turn.
    void obliqueDisplayMatrix()
    {
        SyntheticVideoSettings settings;
        settings.container = QStringLiteral("mp4");
        settings.frameCount = 2;
        settings.width = 64;
        settings.height = 32;
        settings.displayMatrixDegrees = 45.0;
        const QString path = pathFor(QStringLiteral("oblique.mp4"));
        QVERIFY(write(path, settings));
        // Every source open refuses a tilted picture, so the analysis refuses it up front
        // instead of showing a tilted first frame and reporting success.
        const Analysis analysis = analyze(path);
        QVERIFY(!analysis.ok);
        QCOMPARE(analysis.error, QStringLiteral("This video uses an unsupported non-right-angle display rotation."));
        QVERIFY(analysis.firstFrames.isEmpty());
    }

    void refusedInputs_data()
    {
        // Chooses how the test prepares its input. "missing" has no branch there, so the path
        // simply names a file that was never written.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        // The placeholder takes FFmpeg's own error text, so these rows also depend on the wording
        // of the library: the system's text for a missing file, and its general one for data it
        // cannot parse.
        const QString openFailure = QStringLiteral("Could not open the video through FFmpeg libraries: %1");
        QTest::addRow("missing file") << "missing" << openFailure.arg("No such file or directory");
        QTest::addRow("empty file") << "empty" << openFailure.arg("Invalid data found when processing input");
        QTest::addRow("random bytes named mp4") << "random"
                                                << openFailure.arg("Invalid data found when processing input");
        QTest::addRow("no video stream") << "audio" << "No supported video stream was found in the input file.";
        QTest::addRow("mp4 cut before its index") << "truncated-mp4"
                                                   << openFailure.arg("Invalid data found when processing input");
        QTest::addRow("empty path") << "no-path" << "No input video file was specified.";
    }

    void refusedInputs()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QString path = pathFor(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".mp4"));
        QString error;
        // Opening for writing creates the file with no content, and the file object closes it at
        // the end of the branch.
        if (kind == QLatin1String("empty")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("random")) {
            QVERIFY2(writeRandomBytes(path, 64 * 1024, 1234, &error), qPrintable(error));
        } else if (kind == QLatin1String("audio")) {
            SyntheticVideoSettings settings;
            settings.container = QStringLiteral("matroska");
            settings.includeVideo = false;
            // The name changes along with the container, so that the .mp4 suffix does not
            // contradict the Matroska content.
            path = pathFor(QStringLiteral("audio-only.mkv"));
            QVERIFY(write(path, settings));
        } else if (kind == QLatin1String("truncated-mp4")) {
            SyntheticVideoSettings settings;
            settings.frameCount = 30;
            // An MP4 file normally has its index at the end, so the first 60 % lack it and the
            // file cannot be opened at all. The containers in truncatedStreamYieldsWhatItHolds()
            // can be read from the front and behave differently.
            settings.truncateToFraction = 0.6;
            QVERIFY(write(path, settings));
        } else if (kind == QLatin1String("no-path")) {
            path.clear();
        }
        VideoInfo info = sentinelInfo();
        LibavVideoAnalyzer analyzer({});
        QVERIFY(!analyzer.analyze(path, &info, &error, {}, {}));
        QCOMPARE(error, message);
        verifySentinel(info);
        QVERIFY(!analyzer.wasCancelled());
    }

    // A missing record is refused with the same message as an empty path, before the file is
    // looked for: otherwise the made-up name would produce an open failure. The second call also
    // passes no error string, which must not be written to then.
    void nullRecordRefused()
    {
        QString error;
        LibavVideoAnalyzer analyzer({});
        QVERIFY(!analyzer.analyze(QStringLiteral("whatever.mp4"), nullptr, &error, {}, {}));
        QCOMPARE(error, QStringLiteral("No input video file was specified."));
        QVERIFY(!analyzer.analyze(QString(), nullptr, nullptr, {}, {}));
    }

    void truncatedStreamYieldsWhatItHolds_data()
    {
        QTest::addColumn<QString>("muxer");
        QTest::addColumn<SyntheticCodec>("codec");
        QTest::addRow("matroska h264") << "matroska" << SyntheticCodec::H264;
        QTest::addRow("nut mjpeg") << "nut" << SyntheticCodec::Mjpeg;
        QTest::addRow("avi mjpeg") << "avi" << SyntheticCodec::Mjpeg;
    }

    // Two outcomes are accepted, because it depends on the container and codec whether the cut
    // ends the stream quietly or with an error. Either the analysis fails with one of the errors
    // of the pass, or it succeeds with the frames that are left.
    void truncatedStreamYieldsWhatItHolds()
    {
        QFETCH(QString, muxer);
        QFETCH(SyntheticCodec, codec);
        SyntheticVideoSettings settings;
        settings.container = muxer;
        settings.codec = codec;
        settings.frameCount = 40;
        settings.truncateToFraction = 0.5;
        SyntheticVideoOutput output;
        const QString path = pathFor(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(write(path, settings, &output));
        const Analysis analysis = analyze(path);
        if (!analysis.ok) {
            // Only the read and decode failures of the pass may end it.
            QVERIFY2(analysis.error.startsWith(QStringLiteral("Could not read the video time grid: "))
                         || analysis.error.startsWith(QStringLiteral("Could not decode the video time grid: "))
                         || analysis.error.startsWith(QStringLiteral("Could not submit a frame for time-grid analysis: ")),
                     qPrintable(analysis.error));
            return;
        }
        const VideoInfo& info = analysis.info;
        // Half of the bytes are gone, so the count must stay below the 40 frames written, whatever
        // the header still declares.
        QVERIFY2(info.frameCount > 0 && info.frameCount < 40, qPrintable(QString::number(info.frameCount)));
        // The times must be the beginning of the written ones, without gaps or invented values at
        // the cut.
        if (!info.frameTimestamps.isEmpty())
            QCOMPARE(info.frameTimestamps, output.presentationTimestamps.mid(0, info.frameTimestamps.size()));
        for (double value : analysis.progress)
            QVERIFY(value <= 0.99);
    }

    // The rows stop the analysis at different stages. With 1 the very first query stops it; with 2
    // the first query lets it begin and the second stops it while the file is being opened.
    // Neither gets as far as a progress report.
    void cancellation_data()
    {
        QTest::addColumn<int>("answerTrueFrom");   // the query that first answers true (1-based);
                                                   // 0: the first query after the first progress report
        QTest::addColumn<bool>("throws");
        QTest::addRow("before anything is opened") << 1 << false;
        QTest::addRow("while FFmpeg opens the file") << 2 << false;
        QTest::addRow("mid-pass") << 0 << false;
        QTest::addRow("throwing callback mid-pass") << 0 << true;
    }

    void cancellation()
    {
        QFETCH(int, answerTrueFrom);
        QFETCH(bool, throws);
        SyntheticVideoSettings settings;
        settings.container = QStringLiteral("matroska");
        settings.frameCount = 90;
        const QString path = pathFor(QStringLiteral("cancel.mkv"));
        // All rows use the same file, and the row that runs first writes it. It is only read after
        // that.
        QVERIFY(QFile::exists(path) || write(path, settings));

        // Atomic so that the values stay correct if the callback is queried from another thread
        // than the one running the test.
        std::atomic<int> queries{0};
        std::atomic<bool> progressSeen{false};
        std::atomic<bool> armed{true};
        project_data::CancellationCallback cancel = [&]() -> bool {
            ++queries;
            // The counter is raised before it is compared, so 1 means the first query. Once the
            // condition holds it goes on holding for later queries, until the test clears armed.
            const bool stop = armed && (answerTrueFrom > 0 ? queries >= answerTrueFrom : progressSeen.load());
            if (stop && throws)
                throw std::runtime_error("cancelled by exception");
            return stop;
        };
        LibavVideoAnalyzer analyzer(cancel);
        VideoInfo info = sentinelInfo();
        QString error;
        int progressCalls = 0;
        QVERIFY(!analyzer.analyze(path, &info, &error, {}, [&](double) {
            ++progressCalls;
            // Set inside the first progress report, so the next query after it is the one that
            // stops the pass.
            progressSeen = true;
        }));
        QCOMPARE(error, kCancelled);
        QVERIFY(analyzer.wasCancelled());
        verifySentinel(info);
        if (answerTrueFrom == 0)
            QCOMPARE(progressCalls, 1);   // the pass stops at the next query
        else
            QCOMPARE(progressCalls, 0);
        // The latch belongs to one analysis: the next one starts afresh.
        armed = false;
        // The same analyzer object is used again, now with a callback that answers false. It must
        // get through all 90 frames and fill the record that the cancelled run left untouched.
        QVERIFY2(analyzer.analyze(path, &info, &error, {}, {}), qPrintable(error));
        QVERIFY(!analyzer.wasCancelled());
        QCOMPARE(info.frameCount, qint64(90));
    }

    // The arithmetic behind the pass, for cases no file of this FFmpeg can carry.
    void captureRateDecision_data()
    {
        QTest::addColumn<bool>("variable");
        QTest::addColumn<bool>("slow");
        QTest::addColumn<double>("nominal");
        QTest::addColumn<double>("realBase");
        // The expected result; 0 means that the capture rate cannot be told from the file.
        QTest::addColumn<double>("capture");
        QTest::addRow("declared 60, real base 120") << false << false << 60.0 << 120.0 << 0.0;
        QTest::addRow("real base unknown") << false << false << 60.0 << 0.0 << 60.0;
        // 2 % of 60 is 1.2: a real base of 61 is 1.0 away and accepted, and the 61.3 of the next
        // row is 1.3 away and rejected. An unknown real base of 0 raises no objection, as the row
        // above shows.
        QTest::addRow("real base within 2 percent") << false << false << 60.0 << 61.0 << 60.0;
        QTest::addRow("real base just beyond 2 percent") << false << false << 60.0 << 61.3 << 0.0;
        QTest::addRow("variable frame rate") << true << false << 60.0 << 60.0 << 0.0;
        // The two rates agree here, so nothing but the request for slowed playback can bring the
        // result to 0. The row before does the same for the variable flag.
        QTest::addRow("slowed playback asked for") << false << true << 240.0 << 240.0 << 0.0;
        QTest::addRow("no nominal rate") << false << false << 0.0 << 30.0 << 0.0;
    }

    void captureRateDecision()
    {
        QFETCH(bool, variable);
        QFETCH(bool, slow);
        QFETCH(double, nominal);
        QFETCH(double, realBase);
        QFETCH(double, capture);
        QCOMPARE(media::AnalysisTimeGrid::detectedCaptureFrameRate(variable, slow, nominal, realBase), capture);
    }

    void timeGridWithMissingTimestamp()
    {
        // 25 frames per second, ticks of 40 us, no declared frame count and a duration of 400,000
        // us. One frame is 1000 ticks or 40 ms, so progress has to come from the duration: the
        // second frame lies at 40,000 us, which gives 0.1.
        media::AnalysisTimeGrid grid(25.0, 0.04 / 1000.0, 0, 400000);
        grid.addFrame(0, FrameSignature{100, 10, 7});
        QCOMPARE(grid.progress(), 0.0);
        grid.addFrame(1000, FrameSignature{110, 20, 8});
        QCOMPARE(grid.progress(), 0.1);
        // A frame without a time still counts as a frame, but it makes the video variable and
        // discards the whole list of times, since a list with a hole could no longer be indexed by
        // frame number.
        grid.addFrame(std::nullopt, FrameSignature{130, 30, 9});
        grid.addFrame(3000);
        VideoInfo info;
        grid.applyTo(&info);
        QCOMPARE(info.frameCount, qint64(4));
        QVERIFY(info.variableFrameRate);
        QVERIFY(info.frameTimestamps.isEmpty());
        // The signatures do not depend on the times: they are kept, one per frame.
        QCOMPARE(info.frameSignatures.size(), 4);
        QCOMPARE(info.frameSignatures.at(2).packetPosition, qint64(130));
        QCOMPARE(info.frameSignatures.at(2).packetSize, 30);
        QCOMPARE(info.frameSignatures.at(2).pictureDigest, quint64(9));
        // The last frame was added without a signature and gets an entry with position -1, so that
        // entry i still belongs to frame i.
        QCOMPARE(info.frameSignatures.at(3).packetPosition, qint64(-1));
        // The second stage, with the same tick length of 40 us. Without times it can find no
        // uniform tail.
        info.evaluateFrameTiming(0.00004);
        QCOMPARE(info.uniformStartFrame, qint64(-1));

        // Two frames are declared and five arrive. Progress is counted in frames here, and 5 / 2
        // is held at 0.99.
        media::AnalysisTimeGrid overrun(25.0, 0.04, 2, 0);
        for (int i = 0; i < 5; ++i)
            overrun.addFrame(i);
        QCOMPARE(overrun.progress(), 0.99);   // more frames than declared
        // With neither a frame count nor a duration there is nothing to measure against, and -1
        // reports that the progress is unknown.
        media::AnalysisTimeGrid unknown(25.0, 0.04, 0, 0);
        unknown.addFrame(0);
        QCOMPARE(unknown.progress(), -1.0);
    }
};

// Runs on QCoreApplication, so the tests need no display; QImage works without one. The moc
// include that follows is required because the class with Q_OBJECT is defined in a source file and
// not in a header.
QTEST_GUILESS_MAIN(TestVideoAnalyzer)
#include "tst_video_analyzer.moc"
