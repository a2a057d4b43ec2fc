// The video records' derived values and the timing evaluation that every frequency computation
// relies on.

#include "media/video_frame.h"
#include "media/video_info.h"

#include <QTest>

#include <limits>

using namespace vexo;

namespace {

// Timestamps in ticks of 1/1000 s: frame i at i * step, with the given frames shifted.
QList<qint64> evenTimestamps(int count, qint64 step)
{
    QList<qint64> timestamps;
    for (int i = 0; i < count; ++i)
        timestamps << i * step;
    return timestamps;
}

// The frame count comes from the list itself, so the record has one timestamp per frame. A list
// shorter than the count gets no timing verdict, as timingEvaluationNeedsTimes shows.
VideoInfo timedInfo(const QList<qint64>& timestamps)
{
    VideoInfo info;
    info.frameCount = timestamps.size();
    info.frameTimestamps = timestamps;
    return info;
}

// Compared in full by the warning tests, so any change to the wording that frameTimingWarning
// returns has to be made here as well.
const QString kTimingWarning = QStringLiteral(
    "Frame timing is irregular or could not be verified in the selected fragment. You can continue: "
    "calculation treats frames as equally spaced at the entered capture frame rate. Frequencies, band "
    "powers and relative phases may be distorted, and amplification may produce artifacts. Assess "
    "whether the recording is suitable for your task.");

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data supplies the rows for
// the slot of the same name without that ending, which then runs once per row.
class TestVideoInfo : public QObject {
    Q_OBJECT

private slots:
    void defaults()
    {
        const VideoInfo info;
        // Frame numbers start at 0, so -1 is free to mean that no uniform stretch is known.
        QCOMPARE(info.uniformStartFrame, qint64(-1));
        QCOMPARE(info.decoderThreadLimit, 1);
        QVERIFY(!info.frameSize.isValid());
        QVERIFY(!info.hasValidFrameSize());
        QVERIFY(!info.hasTimingInformation());
        QVERIFY(!info.captureFrameRateKnown());
        QVERIFY(!info.hasFrameTimestamps());
        QVERIFY(!info.hasFrameSignatures());
        QVERIFY(!info.captureTimingMapRequired());
        QCOMPARE(info.playbackFrameRate(), 0.0);
        QCOMPARE(info.effectiveFrameRate(), 0.0);
        QCOMPARE(info.estimatedRecordingDurationUs(), qint64(0));
        QCOMPARE(info.averageSlowZavaraFactor(), 0.0);
        QVERIFY(info.frameTimingWarning(0, 10).isEmpty());

        const media::VideoFrame frame;
        QVERIFY(!frame.isValid());
        QCOMPARE(frame.timestampUs, qint64(-1));
        QCOMPARE(frame.frameIndex, qint64(-1));
    }

    // Signatures count only when there is one per frame.
    void frameSignaturesPerFrame()
    {
        VideoInfo info;
        info.frameCount = 2;
        info.frameSignatures = {FrameSignature{10, 5, 1}};
        QVERIFY(!info.hasFrameSignatures());
        // The second signature brings the list up to the frame count of 2, which is what makes the
        // signatures usable.
        info.frameSignatures.append(FrameSignature{15, 6, 2});
        QVERIFY(info.hasFrameSignatures());
        const FrameSignature unknown;
        QCOMPARE(unknown.packetPosition, qint64(-1));
        QCOMPARE(unknown.packetSize, 0);
        QCOMPARE(unknown.pictureDigest, quint64(0));
    }

    void captureAgainstPlayback_data()
    {
        QTest::addColumn<double>("capture");
        QTest::addColumn<bool>("mapRequired");
        QTest::addColumn<qint64>("recordingUs");
        // 240 against a playback rate of 30 is eight times faster, so a timing map is required and
        // the recording duration is not estimated but stays 0.
        QTest::addRow("slow motion 240 in 30") << 240.0 << true << qint64(0);
        // 30.4 / 30 is about 1.013, inside the tolerance, so no map is needed. The 300 frames then
        // took 300 / 30.4 s, rounded to 9868421 us.
        QTest::addRow("30.4 within 2 percent of 30") << 30.4 << false << qint64(std::llround(300 * 1e6 / 30.4));
        QTest::addRow("same rate") << 30.0 << false << qint64(10000000);
        QTest::addRow("capture unknown") << 0.0 << false << qint64(0);
        // Infinity has to be treated like an unknown rate: no map and no estimate.
        QTest::addRow("capture not finite") << qInf() << false << qint64(0);
    }

    void captureAgainstPlayback()
    {
        QFETCH(double, capture);
        QFETCH(bool, mapRequired);
        QFETCH(qint64, recordingUs);
        VideoInfo info;
        info.frameCount = 300;
        info.durationUs = 10000000;
        info.nominalFrameRate = 30.0;
        info.captureFrameRate = capture;
        // 300 frames in 10 s give 30 fps, the same as the nominal rate, so this check alone does
        // not tell which source was used; playbackAndEffectiveRates separates the two.
        QCOMPARE(info.playbackFrameRate(), 30.0);
        QCOMPARE(info.captureTimingMapRequired(), mapRequired);
        QCOMPARE(info.estimatedRecordingDurationUs(), recordingUs);
        // The factor is playback duration over recording duration, for instance 10000000 /
        // 9868421, about 1.013. Without an estimate it is 0, not a division by zero.
        if (recordingUs > 0) {
            QCOMPARE(info.averageSlowZavaraFactor(), 10000000.0 / double(recordingUs));
            QVERIFY(info.averageSlowZavaraFactor() >= 1.0);
        } else {
            QCOMPARE(info.averageSlowZavaraFactor(), 0.0);
        }
    }

    void playbackAndEffectiveRates()
    {
        VideoInfo info;
        info.nominalFrameRate = 25.0;
        QCOMPARE(info.playbackFrameRate(), 25.0);   // no count, no duration
        info.frameCount = 100;
        info.durationUs = 2000000;
        // Count and duration win over the nominal rate once both are present: 100 frames in 2 s
        // are 50 fps, although the nominal rate is still 25.
        QCOMPARE(info.playbackFrameRate(), 50.0);
        QVERIFY(info.hasTimingInformation());
        // The effective rate ignores the measured 50 fps and falls back to the nominal rate until
        // a capture rate is set.
        QCOMPARE(info.effectiveFrameRate(), 25.0);
        info.captureFrameRate = 240.0;
        QCOMPARE(info.effectiveFrameRate(), 240.0);
        QVERIFY(info.captureFrameRateKnown());
    }

    void timingEvaluation_data()
    {
        QTest::addColumn<QList<qint64>>("timestamps");
        QTest::addColumn<bool>("variableBefore");
        QTest::addColumn<bool>("variable");
        QTest::addColumn<qint64>("uniformStart");

        QTest::addRow("100 even frames") << evenTimestamps(100, 10) << true << false << qint64(0);

        QList<qint64> irregularHead = evenTimestamps(100, 10);
        // Steps alternate between 7 and 13, five of each, so frame 10 lands on 100 again. From
        // there the steps are 10, leaving a uniform tail of 90 frames.
        for (int i = 1; i <= 10; ++i)
            irregularHead[i] = irregularHead[i - 1] + (i % 2 ? 7 : 13);
        for (int i = 11; i < 100; ++i)
            irregularHead[i] = irregularHead[i - 1] + 10;
        QTest::addRow("irregular head, long tail") << irregularHead << false << true << qint64(10);

        QList<qint64> lateGap = evenTimestamps(40, 10);
        // Shifting all later frames makes one interval of 15, between frames 19 and 20, and leaves
        // a regular tail of only 20 frames.
        for (int i = 20; i < 40; ++i)
            lateGap[i] += 5;
        QTest::addRow("irregular at frame 20 of 40: tail too short") << lateGap << false << true << qint64(-1);

        QList<qint64> shortTail = evenTimestamps(100, 10);
        // Here the single long interval ends at frame 60. The 40 regular frames after it are fewer
        // than the 60 before it, so no uniform start is reported.
        for (int i = 60; i < 100; ++i)
            shortTail[i] += 5;
        QTest::addRow("tail of 40 shorter than head of 60") << shortTail << false << true << qint64(-1);

        QList<qint64> repeated = evenTimestamps(20, 10);
        repeated[5] = repeated[4];
        // A zero interval makes the times unusable: the earlier flag survives whether it was true
        // or false, and the uniform start becomes -1.
        QTest::addRow("repeated timestamp keeps the verdict") << repeated << true << true << qint64(-1);
        QTest::addRow("repeated timestamp keeps false too") << repeated << false << false << qint64(-1);

        QList<qint64> decreasing = evenTimestamps(20, 10);
        decreasing[7] = decreasing[6] - 1;
        QTest::addRow("decreasing timestamp") << decreasing << false << false << qint64(-1);

        QTest::addRow("two frames are uniform") << QList<qint64>{0, 33} << true << false << qint64(0);

        // The step between these two does not fit a qint64; wrapped around it would look negative.
        constexpr qint64 lowest = std::numeric_limits<qint64>::min() + 1;
        constexpr qint64 highest = std::numeric_limits<qint64>::max();
        // The difference is 2^64 - 2, which an unsigned 64-bit integer can hold. As the only
        // interval it is its own median, hence uniform.
        QTest::addRow("step wider than 64 bits") << QList<qint64>{lowest, highest} << true << false << qint64(0);

        // Median is the element at n / 2: of 32 intervals of 10 followed by 32 of 20 it is 20,
        // so the 20s form the uniform tail (33 frames from frame 32); the lower middle would not.
        QList<qint64> halves{0};
        for (int i = 1; i <= 64; ++i)
            halves << halves.last() + (i <= 32 ? 10 : 20);
        // The tail of 33 frames is just longer than the 32 frames before it, so this row also sits
        // close to the limit on tail length.
        QTest::addRow("even count takes the upper middle") << halves << false << true << qint64(32);
    }

    void timingEvaluation()
    {
        QFETCH(QList<qint64>, timestamps);
        QFETCH(bool, variableBefore);
        QFETCH(bool, variable);
        QFETCH(qint64, uniformStart);
        VideoInfo info = timedInfo(timestamps);
        info.variableFrameRate = variableBefore;
        // No row expects 5, so a start left over from before the evaluation would fail the
        // comparison.
        info.uniformStartFrame = 5;
        info.evaluateFrameTiming(0.001);
        QCOMPARE(info.timeBaseSeconds, 0.001);
        QCOMPARE(info.variableFrameRate, variable);
        QCOMPARE(info.uniformStartFrame, uniformStart);
    }

    void timingEvaluationNeedsTimes_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("listSize");
        QTest::addColumn<double>("timeBase");
        QTest::addRow("list shorter than count") << 10 << 9 << 0.001;
        QTest::addRow("one frame") << 1 << 1 << 0.001;
        QTest::addRow("zero time base") << 10 << 10 << 0.0;
        // NaN compares false with everything, so a plain test for values at or below zero would
        // let it through.
        QTest::addRow("NaN time base") << 10 << 10 << qQNaN();
    }

    void timingEvaluationNeedsTimes()
    {
        QFETCH(int, count);
        QFETCH(int, listSize);
        QFETCH(double, timeBase);
        VideoInfo info;
        info.frameCount = count;
        info.frameTimestamps = evenTimestamps(listSize, 10);
        // Both fields start at values that reveal a change: the flag must be kept, while the start
        // must be reset to -1.
        info.variableFrameRate = true;
        info.uniformStartFrame = 0;
        info.evaluateFrameTiming(timeBase);
        QVERIFY(info.variableFrameRate);
        QCOMPARE(info.uniformStartFrame, qint64(-1));
    }

    void timingWarning_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<bool>("warned");
        // Frames 0..49 even, one late frame at 25.
        QTest::addRow("one frame range") << qint64(10) << qint64(11) << false;
        // The end is exclusive, so 50 is the last permitted value and 51 is out of range. An
        // invalid range yields no warning.
        QTest::addRow("range beyond the end") << qint64(40) << qint64(51) << false;
        QTest::addRow("negative start") << qint64(-1) << qint64(10) << false;
        // The video as a whole is variable, yet frames 30 to 49 are evenly spaced, so the verdict
        // depends on the fragment.
        QTest::addRow("uniform fragment") << qint64(30) << qint64(50) << false;
        // Frame 25 is at 254 instead of 250, which gives intervals of 14 and 6 on either side of
        // it.
        QTest::addRow("fragment over the late frame") << qint64(20) << qint64(30) << true;
        QTest::addRow("whole video") << qint64(0) << qint64(50) << true;
    }

    void timingWarning()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(bool, warned);
        QList<qint64> timestamps = evenTimestamps(50, 10);
        timestamps[25] += 4;
        VideoInfo info = timedInfo(timestamps);
        info.evaluateFrameTiming(0.001);
        QCOMPARE(info.frameTimingWarning(start, end), warned ? kTimingWarning : QString());
    }

    void timingWarningWithoutTimes()
    {
        VideoInfo info;
        info.frameCount = 100;
        info.variableFrameRate = true;
        // With no timestamps to inspect, the variable flag decides alone, even for a fragment of
        // two frames.
        QCOMPARE(info.frameTimingWarning(0, 2), kTimingWarning);
        QCOMPARE(info.frameTimingWarning(10, 100), kTimingWarning);
        info.variableFrameRate = false;
        QVERIFY(info.frameTimingWarning(0, 100).isEmpty());
    }

    void copiesShareTheTimestampList()
    {
        VideoInfo info = timedInfo(evenTimestamps(1000, 10));
        VideoInfo copy = info;
        // constData() does not detach, so equal pointers prove that both lists still share one
        // buffer. The non-const operator[] below detaches the copy before writing, which leaves
        // the original unchanged.
        QCOMPARE(copy.frameTimestamps.constData(), info.frameTimestamps.constData());
        copy.frameTimestamps[0] = 1;
        QCOMPARE(info.frameTimestamps.at(0), qint64(0));
    }
};

QTEST_GUILESS_MAIN(TestVideoInfo)
#include "tst_video_info.moc"
