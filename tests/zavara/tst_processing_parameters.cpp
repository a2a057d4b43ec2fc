/*
 * Checks the numeric limits and small helpers of the processing records: bands, factors, speeds,
 * regions, fragments, thread counts, progress, statistics, required paths and result sharing. Most
 * of it is one table: limits_data() stores each case as a callable with an expected number and a
 * tolerance, and limits() runs the callable and compares. Small builders in the unnamed namespace
 * make a record that differs from the defaults only in the fields under test. The remaining slots
 * set up records directly, two of them from tables of their own. No video is decoded and no file
 * is written.
 */
#include "zavara/processing_records.h"

#include <QThread>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>

using vexo::project_data::ProcessingParameters;
using vexo::project_data::ProcessingProgress;
using vexo::project_data::ProcessingRequest;
using vexo::project_data::ProcessingResult;
using vexo::project_data::ProcessingStatistics;
using vexo::project_data::TemporaryVideo;

using Probe = std::function<double()>;
// QTest::addColumn and QFETCH pass column values through QMetaType, so the callable type has to be
// declared here, at global scope and ahead of its first use as a column.
Q_DECLARE_METATYPE(Probe)

namespace {

// Sets only the two band edges. The order of the edges is not checked, because some rows need a
// reversed band such as 14-9 Hz or one with equal edges.
ProcessingParameters band(double lower, double upper)
{
    ProcessingParameters parameters;
    parameters.lowerFrequencyHz = lower;
    parameters.upperFrequencyHz = upper;
    return parameters;
}

ProcessingParameters factor(double value)
{
    ProcessingParameters parameters;
    parameters.amplificationFactor = value;
    return parameters;
}

ProcessingParameters rpm(double value)
{
    ProcessingParameters parameters;
    parameters.rotationSpeedRpm = value;
    return parameters;
}

ProcessingParameters threads(int count)
{
    ProcessingParameters parameters;
    parameters.workerThreadCount = count;
    return parameters;
}

// The end is exclusive, so frames(98, 100) covers frames 98 and 99. Passing -1 leaves that side
// unset, which lets a row build a half-filled frame form.
ProcessingParameters frames(qint64 start, qint64 endExclusive)
{
    ProcessingParameters parameters;
    parameters.startFrame = start;
    parameters.endFrameExclusive = endExclusive;
    return parameters;
}

// The resolved end of a time-form fragment, -1 when the fragment is refused.
double resolvedEnd(qint64 startUs, qint64 endUs, qint64 durationUs)
{
    // An accepted end lies after a start of at least 0, so it is positive and cannot be confused
    // with the -1 used for refusal. Microsecond counts of this size convert to double exactly.
    ProcessingParameters parameters;
    parameters.startTimeUs = startUs;
    parameters.endTimeUs = endUs;
    return double(parameters.resolvedEndTimeUs(durationUs).value_or(-1));
}

// Works on its own copy of the band and hands back the widened record. A refusal yields a default
// record with edges at 0 Hz, so a row expecting a real edge then fails instead of passing on the
// unwidened input.
ProcessingParameters widened(double lower, double upper, double fs, qint64 frames)
{
    ProcessingParameters parameters = band(lower, upper);
    if (!parameters.widenBandToFitFragment(fs, frames))
        return ProcessingParameters{};
    return parameters;
}

} // namespace

// QtTest calls the private slots as tests, in declaration order. A slot ending in _data is not a
// test itself: it fills the table for the slot with the same name minus the suffix, which then
// runs once per row. Renaming one of a pair therefore means renaming the other.
class TestProcessingParameters : public QObject {
    Q_OBJECT

private slots:
    void limits_data();
    void limits();

    void progressFraction_data();
    void progressFraction();
    void statisticsHelpers();
    void requestPaths_data();
    void requestPaths();
    void copiesShareTheStoredResult();
};

void TestProcessingParameters::limits_data()
{
    // Values streamed into a row must match these column types exactly. That is why each lambda is
    // wrapped in Probe(...) and the numbers are written as 1.0 or 0.0, not 1 or 0.
    QTest::addColumn<Probe>("probe");
    QTest::addColumn<double>("expected");
    QTest::addColumn<double>("tolerance");

    // Turns a yes/no answer into 1.0 or 0.0 so that predicates and measured values share one
    // column. The probes run after this function has returned, so lambdas using it must capture by
    // value; a reference would dangle.
    const auto flag = [](bool value) { return value ? 1.0 : 0.0; };

    // The record's own defaults; the interface's 700 rpm, 9-14 Hz and factor 5 are the
    // settings controller's.
    QTest::addRow("default band edges are 0 Hz")
        << Probe([] { return ProcessingParameters{}.lowerFrequencyHz + ProcessingParameters{}.upperFrequencyHz; })
        << 0.0 << 0.0;
    QTest::addRow("default amplification factor is 1")
        << Probe([] { return ProcessingParameters{}.amplificationFactor; }) << 1.0 << 0.0;
    QTest::addRow("default rotation speed is not given")
        << Probe([] { return ProcessingParameters{}.rotationSpeedRpm; }) << 0.0 << 0.0;
    QTest::addRow("default region is the whole frame")
        << Probe([=] { return flag(ProcessingParameters{}.regionOfInterest == QRectF(0, 0, 1, 1)); }) << 1.0 << 0.0;
    // Several defaults are folded into one row: no frame range, start 0, end -1 for an open end, 0
    // worker threads for automatic choice, region optimization on and no stabilization region. A
    // failure here does not tell which of them changed.
    QTest::addRow("default fragment is the whole video in time form")
        << Probe([=] {
               const ProcessingParameters parameters;
               return flag(!parameters.hasFrameRange() && parameters.startTimeUs == 0 && parameters.endTimeUs == -1
                           && parameters.workerThreadCount == 0 && parameters.regionProcessingOptimizationEnabled
                           && !parameters.stabilizationReferenceRegion);
           }) << 1.0 << 0.0;

    // At 240 fps the Nyquist frequency is 120 Hz. The rows pin a band to 0 < lower < upper < 120
    // with every bound strict: 119.99 passes while 120 does not.
    QTest::addRow("band 9-14 Hz valid at 240 fps")
        << Probe([=] { return flag(band(9, 14).frequencyBandValid(240)); }) << 1.0 << 0.0;
    QTest::addRow("upper edge at Nyquist refused")
        << Probe([=] { return flag(band(9, 120).frequencyBandValid(240)); }) << 0.0 << 0.0;
    QTest::addRow("upper edge just below Nyquist accepted")
        << Probe([=] { return flag(band(9, 119.99).frequencyBandValid(240)); }) << 1.0 << 0.0;
    QTest::addRow("lower edge 0 refused")
        << Probe([=] { return flag(band(0, 14).frequencyBandValid(240)); }) << 0.0 << 0.0;
    QTest::addRow("equal edges refused")
        << Probe([=] { return flag(band(10, 10).frequencyBandValid(240)); }) << 0.0 << 0.0;
    // NaN compares false with everything, so a check written as a search for bad values would let
    // it through. This row requires the refusal.
    QTest::addRow("NaN frame rate refused")
        << Probe([=] { return flag(band(9, 14).frequencyBandValid(std::nan(""))); }) << 0.0 << 0.0;
    QTest::addRow("record defaults are no band")
        << Probe([=] { return flag(ProcessingParameters{}.frequencyBandValid(240)); }) << 0.0 << 0.0;

    // The two rows bracket the threshold at 80 % of Nyquist: 0.8 * 120 = 96 Hz, which itself
    // counts as near.
    QTest::addRow("95.99 Hz not near Nyquist at 240 fps")
        << Probe([=] { return flag(band(9, 95.99).nearNyquist(240)); }) << 0.0 << 0.0;
    QTest::addRow("96 Hz near Nyquist at 240 fps")
        << Probe([=] { return flag(band(9, 96).nearNyquist(240)); }) << 1.0 << 0.0;
    // An upper edge of 120 Hz is above the 96 Hz threshold, yet the answer is no, because the band
    // fails validation at 240 fps. Callers get this warning only for usable bands.
    QTest::addRow("invalid band never near Nyquist")
        << Probe([=] { return flag(band(9, 120).nearNyquist(240)); }) << 0.0 << 0.0;

    // Both ends of the range 1 to 50 are accepted, and values 0.01 outside either end are refused.
    QTest::addRow("factor 1 valid") << Probe([=] { return flag(factor(1).amplificationValid()); }) << 1.0 << 0.0;
    QTest::addRow("factor 50 valid") << Probe([=] { return flag(factor(50).amplificationValid()); }) << 1.0 << 0.0;
    QTest::addRow("factor 0.99 invalid") << Probe([=] { return flag(factor(0.99).amplificationValid()); }) << 0.0 << 0.0;
    QTest::addRow("factor 50.01 invalid") << Probe([=] { return flag(factor(50.01).amplificationValid()); }) << 0.0 << 0.0;
    QTest::addRow("factor NaN invalid") << Probe([=] { return flag(factor(std::nan("")).amplificationValid()); }) << 0.0 << 0.0;

    // Zero is accepted as "not given", although it lies outside the working range of 500 to 7000
    // rpm. The values between, such as 1 or 499.9, are refused.
    QTest::addRow("0 rpm valid") << Probe([=] { return flag(rpm(0).rotationSpeedValid()); }) << 1.0 << 0.0;
    QTest::addRow("500 rpm valid") << Probe([=] { return flag(rpm(500).rotationSpeedValid()); }) << 1.0 << 0.0;
    QTest::addRow("7000 rpm valid") << Probe([=] { return flag(rpm(7000).rotationSpeedValid()); }) << 1.0 << 0.0;
    QTest::addRow("1 rpm invalid") << Probe([=] { return flag(rpm(1).rotationSpeedValid()); }) << 0.0 << 0.0;
    QTest::addRow("499.9 rpm invalid") << Probe([=] { return flag(rpm(499.9).rotationSpeedValid()); }) << 0.0 << 0.0;
    QTest::addRow("7000.1 rpm invalid") << Probe([=] { return flag(rpm(7000.1).rotationSpeedValid()); }) << 0.0 << 0.0;
    QTest::addRow("infinite rpm invalid")
        << Probe([=] { return flag(rpm(std::numeric_limits<double>::infinity()).rotationSpeedValid()); }) << 0.0 << 0.0;

    QTest::addRow("0 threads valid") << Probe([=] { return flag(threads(0).workerThreadCountValid()); }) << 1.0 << 0.0;
    QTest::addRow("256 threads valid") << Probe([=] { return flag(threads(256).workerThreadCountValid()); }) << 1.0 << 0.0;
    QTest::addRow("-1 threads invalid") << Probe([=] { return flag(threads(-1).workerThreadCountValid()); }) << 0.0 << 0.0;
    QTest::addRow("257 threads invalid") << Probe([=] { return flag(threads(257).workerThreadCountValid()); }) << 0.0 << 0.0;

    // The expected margins agree with 1 % of the shorter side held between 2 and 24 pixels: 1080
    // gives 10.8, 100 would give 1 and becomes 2, 3000 would give 30 and becomes 24. An empty size
    // gives 0, not the lower bound of 2.
    QTest::addRow("margin of 1920x1080")
        << Probe([] { return ProcessingParameters::regionMarginPixels(QSize(1920, 1080)); }) << 10.8 << 1e-12;
    QTest::addRow("margin of 100x100 clamped up")
        << Probe([] { return ProcessingParameters::regionMarginPixels(QSize(100, 100)); }) << 2.0 << 0.0;
    QTest::addRow("margin of 4000x3000 clamped down")
        << Probe([] { return ProcessingParameters::regionMarginPixels(QSize(4000, 3000)); }) << 24.0 << 0.0;
    QTest::addRow("margin of empty size")
        << Probe([] { return ProcessingParameters::regionMarginPixels(QSize()); }) << 0.0 << 0.0;
    // The smallest width is one pixel plus a margin on both sides, as a share of the frame: 2 *
    // 10.8 + 1 = 22.6 pixels out of 1920.
    QTest::addRow("minimum region width of 1920x1080")
        << Probe([] { return ProcessingParameters::minimumRegionWidth(QSize(1920, 1080)); }) << 22.6 / 1920 << 1e-15;
    // With the margin at its lower bound of 2, the minimum would be 5 pixels in a frame 3 pixels
    // high. The share is capped at 1.0 so that the whole frame stays selectable.
    QTest::addRow("minimum region height of a tiny frame is the whole frame")
        << Probe([] { return ProcessingParameters::minimumRegionHeight(QSize(64, 3)); }) << 1.0 << 0.0;
    QTest::addRow("region of one pixel plus margins fits 1920x1080")
        << Probe([=] {
               // Both sides sit exactly on the minimum of 22.6 pixels, so the limit itself has to
               // be accepted.
               ProcessingParameters parameters;
               parameters.regionOfInterest = QRectF(0.5, 0.5, 22.6 / 1920, 22.6 / 1080);
               return flag(parameters.regionValidForFrame(QSize(1920, 1080)));
           }) << 1.0 << 0.0;
    QTest::addRow("region narrower than its margins refused")
        << Probe([=] {
               // Only the width is at fault: 22 pixels is below the required 22.6, while half the
               // frame height is ample.
               ProcessingParameters parameters;
               parameters.regionOfInterest = QRectF(0.5, 0.5, 22.0 / 1920, 0.5);
               return flag(parameters.regionValidForFrame(QSize(1920, 1080)));
           }) << 0.0 << 0.0;
    QTest::addRow("region reaching past the frame refused")
        << Probe([=] { return flag(ProcessingParameters::normalizedRectValid(QRectF(0.5, 0, 0.6, 1))); })
        << 0.0 << 0.0;

    QTest::addRow("stabilisation region checked too")
        << Probe([=] {
               // The region of interest keeps its valid whole-frame default, so the refusal can
               // come only from the second region, whose right edge lies at 0.5 + 0.6 = 1.1.
               ProcessingParameters parameters;
               parameters.stabilizationReferenceRegion = QRectF(0.5, 0.5, 0.6, 0.1);
               return flag(parameters.regionsValid());
           }) << 0.0 << 0.0;

    // Setting either side is enough to select the frame form. A half-filled range is thus still
    // treated as frames and is then refused by frameRangeValid(), as the row without a start
    // shows.
    QTest::addRow("frame form with only a start frame")
        << Probe([=] { return flag(frames(0, -1).hasFrameRange()); }) << 1.0 << 0.0;
    QTest::addRow("frame form with only an end frame")
        << Probe([=] { return flag(frames(-1, 10).hasFrameRange()); }) << 1.0 << 0.0;
    QTest::addRow("two frames are a valid range")
        << Probe([=] { return flag(frames(98, 100).frameRangeValid(100)); }) << 1.0 << 0.0;
    QTest::addRow("one frame is too short a range")
        << Probe([=] { return flag(frames(0, 1).frameRangeValid(100)); }) << 0.0 << 0.0;
    QTest::addRow("range past the last frame refused")
        << Probe([=] { return flag(frames(99, 101).frameRangeValid(100)); }) << 0.0 << 0.0;
    QTest::addRow("range without a start refused")
        << Probe([=] { return flag(frames(-1, 10).frameRangeValid(100)); }) << 0.0 << 0.0;
    QTest::addRow("range in a one-frame video refused")
        << Probe([=] { return flag(frames(0, 1).frameRangeValid(1)); }) << 0.0 << 0.0;

    // Times are in microseconds, so the video lasts 10 s. An end of -1 resolves to the duration,
    // and an end equal to the duration is accepted while one microsecond more is refused.
    QTest::addRow("open time range ends with the video")
        << Probe([] { return resolvedEnd(0, -1, 10'000'000); }) << 1e7 << 0.0;
    QTest::addRow("time range inside the video")
        << Probe([] { return resolvedEnd(2'000'000, 5'000'000, 10'000'000); }) << 5e6 << 0.0;
    QTest::addRow("time range ending at the video's end")
        << Probe([] { return resolvedEnd(2'000'000, 10'000'000, 10'000'000); }) << 1e7 << 0.0;
    QTest::addRow("time range past the video refused")
        << Probe([] { return resolvedEnd(2'000'000, 10'000'001, 10'000'000); }) << -1.0 << 0.0;
    QTest::addRow("empty time range refused")
        << Probe([] { return resolvedEnd(5'000'000, 5'000'000, 10'000'000); }) << -1.0 << 0.0;
    QTest::addRow("start at the video's end refused")
        << Probe([] { return resolvedEnd(10'000'000, -1, 10'000'000); }) << -1.0 << 0.0;
    QTest::addRow("negative start refused")
        << Probe([] { return resolvedEnd(-1, -1, 10'000'000); }) << -1.0 << 0.0;
    QTest::addRow("video without duration refused")
        << Probe([] { return resolvedEnd(0, -1, 0); }) << -1.0 << 0.0;

    // A narrower band needs a longer fragment: at 240 fps a width of 5 Hz takes 480 frames, a
    // width of 0.2 Hz takes 1882. An invalid band reports 0, so a caller must validate the band
    // before reading 0 as "no minimum".
    QTest::addRow("minimum frames 9-14 Hz at 240 fps")
        << Probe([=] { return double(band(9, 14).minimumFrameCount(240)); }) << 480.0 << 0.0;
    QTest::addRow("minimum frames 9.9-10.1 Hz at 240 fps")
        << Probe([=] { return double(band(9.9, 10.1).minimumFrameCount(240)); }) << 1882.0 << 0.0;
    QTest::addRow("minimum frames of an invalid band")
        << Probe([=] { return double(band(14, 9).minimumFrameCount(240)); }) << 0.0 << 0.0;

    // 480 frames is exactly the minimum for 9-14 Hz, so widening succeeds without moving the
    // edges.
    QTest::addRow("long enough fragment keeps the band")
        << Probe([=] { return widened(9, 14, 240, 480).upperFrequencyHz; }) << 14.0 << 0.0;
    // The 0.2 Hz band needs 1882 frames, so for 600 it is spread evenly about its 10 Hz centre:
    // each edge moves from 0.1 to about 0.3703 Hz away. The tolerance matches the four decimals
    // written here.
    QTest::addRow("widening to 600 frames: lower edge")
        << Probe([=] { return widened(9.9, 10.1, 240, 600).lowerFrequencyHz; }) << 9.6297 << 1e-4;
    QTest::addRow("widening to 600 frames: upper edge")
        << Probe([=] { return widened(9.9, 10.1, 240, 600).upperFrequencyHz; }) << 10.3703 << 1e-4;
    QTest::addRow("widening to 600 frames: centre kept")
        << Probe([=] {
               const ProcessingParameters parameters = widened(9.9, 10.1, 240, 600);
               return (parameters.lowerFrequencyHz + parameters.upperFrequencyHz) / 2;
           }) << 10.0 << 1e-12;
    // Widening goes just far enough: the new band needs all 600 available frames. A smaller count
    // would mean that it had been widened more than necessary.
    QTest::addRow("widening to 600 frames: minimum is exactly 600")
        << Probe([=] { return double(widened(9.9, 10.1, 240, 600).minimumFrameCount(240)); }) << 600.0 << 0.0;
    QTest::addRow("479 frames cannot be widened")
        << Probe([=] {
               // Calls the method directly because widened() would hide the record after a
               // refusal. The probe returns 1.0 if the call succeeds or if the lower edge has
               // moved, so 0.0 proves both the refusal and an untouched lower edge.
               ProcessingParameters parameters = band(9.9, 10.1);
               const bool widenedOk = parameters.widenBandToFitFragment(240, 479);
               return widenedOk || parameters.lowerFrequencyHz != 9.9 ? 1.0 : 0.0;
           }) << 0.0 << 0.0;
    QTest::addRow("479 frames do not even take a wide band")
        << Probe([=] { return flag(band(9, 14).widenBandToFitFragment(240, 479)); }) << 0.0 << 0.0;

    // 720 rpm is 12 turns per second, so the second harmonic is 24 Hz. An unset speed or harmonic
    // number 0 gives 0 Hz.
    QTest::addRow("harmonic 2 at 720 rpm")
        << Probe([=] { return rpm(720).harmonicFrequencyHz(2); }) << 24.0 << 0.0;
    QTest::addRow("harmonic 2 at 0 rpm")
        << Probe([=] { return rpm(0).harmonicFrequencyHz(2); }) << 0.0 << 0.0;
    QTest::addRow("harmonic 0 at 720 rpm")
        << Probe([=] { return rpm(720).harmonicFrequencyHz(0); }) << 0.0 << 0.0;

    // idealThreadCount() may return a value below 1 when the processor count cannot be detected,
    // hence the lower bound. Expectations are computed from the machine running the test, so the
    // rows hold on any processor count.
    const int ideal = std::clamp(QThread::idealThreadCount(), 1, 256);
    QTest::addRow("automatic threads use every processor")
        << Probe([=] { return double(threads(0).effectiveWorkerThreadCount()); }) << double(ideal) << 0.0;
    QTest::addRow("one thread requested")
        << Probe([=] { return double(threads(1).effectiveWorkerThreadCount()); }) << 1.0 << 0.0;
    QTest::addRow("more threads than processors capped")
        << Probe([=] { return double(threads(ideal + 16).effectiveWorkerThreadCount()); }) << double(ideal) << 0.0;
    QTest::addRow("logical processors at least 1")
        << Probe([] { return double(ProcessingParameters::logicalProcessorCount()); })
        << double(std::max(1, QThread::idealThreadCount())) << 0.0;
}

void TestProcessingParameters::limits()
{
    QFETCH(Probe, probe);
    QFETCH(double, expected);
    QFETCH(double, tolerance);

    const double actual = probe();
    // QCOMPARE on doubles is a relative comparison, so tolerance 0 still forgives tiny rounding,
    // except that an expected 0.0 demands an actual zero. Rows with a tolerance use an absolute
    // difference instead. Both macros expand to a single statement, which keeps the unbraced else
    // valid.
    if (tolerance == 0.0)
        QCOMPARE(actual, expected);
    else
        QVERIFY2(std::abs(actual - expected) <= tolerance,
                 qPrintable(QStringLiteral("%1 is not within %2 of %3")
                                .arg(actual, 0, 'g', 17).arg(tolerance).arg(expected, 0, 'g', 17)));
}

void TestProcessingParameters::progressFraction_data()
{
    // The fraction stays within 0 to 1 for any of these counts. A total of 0 or less means the
    // length is unknown and yields 0 instead of a division. The qint64 casts are needed to match
    // the column types.
    QTest::addColumn<qint64>("completed");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("fraction");

    QTest::addRow("unknown total") << qint64(5) << qint64(0) << 0.0;
    QTest::addRow("negative total") << qint64(5) << qint64(-3) << 0.0;
    QTest::addRow("half way") << qint64(50) << qint64(100) << 0.5;
    QTest::addRow("overrun clamped") << qint64(150) << qint64(100) << 1.0;
    QTest::addRow("negative completed clamped") << qint64(-1) << qint64(100) << 0.0;
}

void TestProcessingParameters::progressFraction()
{
    QFETCH(qint64, completed);
    QFETCH(qint64, total);
    QFETCH(double, fraction);

    ProcessingProgress progress;
    progress.completedFrames = completed;
    progress.totalFrames = total;
    QCOMPARE(progress.fraction(), fraction);
}

void TestProcessingParameters::statisticsHelpers()
{
    ProcessingStatistics fresh;
    QVERIFY(!fresh.hasMeasurements());
    QCOMPARE(fresh.zavaraWorkerThreadCount, 1);

    ProcessingStatistics statistics;
    // The parts add up to 80 + 70 = 150 us, more than the 100 us total. The unaccounted time must
    // then be 0, not -50.
    statistics.totalElapsedUs = 100;
    statistics.decoderUs = 80;
    statistics.zavaraProcessingUs = 70;
    statistics.measuredFrames = 10;
    QCOMPARE(statistics.accountedElapsedUs(), qint64(150));
    QCOMPARE(statistics.unaccountedElapsedUs(), qint64(0));
    // Frames were measured but the frame loop time is still unset, so the throughput is 0 rather
    // than a division by zero.
    QCOMPARE(statistics.frameThroughputFps(), 0.0);
    QVERIFY(statistics.hasMeasurements());

    // With a total of 200 us, 50 us remain unaccounted. Ten frames in a 500,000 us loop give 10 /
    // 0.5 s = 20 fps.
    statistics.totalElapsedUs = 200;
    statistics.frameLoopElapsedUs = 500'000;
    QCOMPARE(statistics.unaccountedElapsedUs(), qint64(50));
    QCOMPARE(statistics.frameThroughputFps(), 20.0);
}

void TestProcessingParameters::requestPaths_data()
{
    QTest::addColumn<QString>("sourcePath");
    QTest::addColumn<bool>("temporaryResult");
    QTest::addColumn<QString>("videoFilePath");
    QTest::addColumn<bool>("complete");

    // A source path is required in the first row even for a temporary result; the output path
    // matters only when the result is not temporary.
    QTest::addRow("preview without source path") << QString() << true << QString() << false;
    QTest::addRow("preview needs no output path") << QStringLiteral("in.mp4") << true << QString() << true;
    QTest::addRow("export without output path") << QStringLiteral("in.mp4") << false << QString() << false;
    QTest::addRow("export with output path")
        << QStringLiteral("in.mp4") << false << QStringLiteral("out.mp4") << true;
}

void TestProcessingParameters::requestPaths()
{
    QFETCH(QString, sourcePath);
    QFETCH(bool, temporaryResult);
    QFETCH(QString, videoFilePath);
    QFETCH(bool, complete);

    ProcessingRequest request;
    request.videoInfo.filePath = sourcePath;
    request.temporaryResult = temporaryResult;
    request.videoFilePath = videoFilePath;
    QCOMPARE(request.hasRequiredPaths(), complete);
}

void TestProcessingParameters::copiesShareTheStoredResult()
{
    // Nothing touches the disk: the store is only constructed, never created.
    ProcessingRequest request;
    // Filled so that the sharing check below has real data behind it.
    request.videoInfo.frameTimestamps = {0, 1, 2};
    request.savedResult = std::make_shared<TemporaryVideo>(request.videoInfo);

    const ProcessingRequest copy = request;
    QCOMPARE(copy.savedResult.get(), request.savedResult.get());
    // Exactly two owners at this point, the request and its copy. Keep this check ahead of the
    // assignment to result below, which adds a third.
    QCOMPARE(request.savedResult.use_count(), 2);
    // The timestamps are an implicitly shared Qt container, so copying a request does not
    // duplicate the list until one side is modified. Both sides are only read here, as a write
    // would detach them.
    QVERIFY(copy.videoInfo.frameTimestamps.isSharedWith(request.videoInfo.frameTimestamps));

    ProcessingResult result;
    result.temporaryVideo = request.savedResult;
    // A moved-from shared_ptr is guaranteed to be empty, so the last check fails if the record
    // ever loses its move constructor and silently copies instead. The source must stay non-const
    // for the same reason.
    const ProcessingResult moved = std::move(result);
    QCOMPARE(moved.temporaryVideo.get(), request.savedResult.get());
    QVERIFY(!result.temporaryVideo);
}

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include has to follow
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestProcessingParameters)
#include "tst_processing_parameters.moc"
