// Configuration, frame order, region window and pass-through rules of the phase motion
// processor. The amplification physics has its own executable (tst_phase_motion_physics).

#include "zavara/local_phase.h"
#include "tests/support/moving_texture.h"
#include "zavara/phase_zavara_processor.h"
#include "plane_fixtures.h"
#include "zavara/processing_region.h"

#include <QtTest>

using namespace vexo;
using namespace vexo::zavara_core;
using project_data::ProcessingParameters;

namespace {

// Both rates get the same value and all other fields keep their defaults. Tests that need an odd
// source, such as a variable frame rate, change the returned copy.
VideoInfo sourceInfo(QSize frameSize, double captureRate = 240.0)
{
    VideoInfo info;
    info.frameSize = frameSize;
    info.captureFrameRate = captureRate;
    info.nominalFrameRate = captureRate;
    return info;
}

// The 9 to 14 Hz band fits only a source whose Nyquist frequency is above 14 Hz; at the default
// 240 frames per second that limit is 120 Hz. No region is set, so by default the whole picture is
// processed. A worker count of 0 selects automatic mode.
ProcessingParameters amplifying(double factor = 10.0, int workers = 2)
{
    ProcessingParameters parameters;
    parameters.lowerFrequencyHz = 9.0;
    parameters.upperFrequencyHz = 14.0;
    parameters.amplificationFactor = factor;
    parameters.workerThreadCount = workers;
    return parameters;
}

// A texture that vibrates by 0.2 px at 11 Hz over the whole picture, as decoded frames
// (RGBA8888) at 240 frames per second.
class VibratingClip {
public:
    // The painter is built once here and frame() only calls it. Tests rely on the same index
    // giving the same picture again: they ask for a frame a second time to compare it with an
    // output.
    explicit VibratingClip(QSize size, double amplitudePx = 0.2)
        : m_size(size)
    {
        test_support::MovingTexture texture;
        texture.wavelengthPx = 10.0;
        texture.carryIndex = false;
        // 11 Hz lies inside the 9 to 14 Hz band of amplifying(), so the motion is amplified rather
        // than filtered out. The 240 must match the rate in timestampUs() and the default of
        // sourceInfo(), otherwise the processor would see another frequency.
        texture.displacement = test_support::sinusoidalDisplacement(amplitudePx, 11.0, 240.0, QPointF(1.0, 0.4));
        m_painter = test_support::movingTexturePainter(texture);
    }

    media::VideoFrame frame(int index) const
    {
        // QImage leaves its pixels uninitialised here, so the painter has to write every one of
        // them, alpha included.
        QImage image(m_size, QImage::Format_RGBA8888);
        m_painter(image, index);
        return media::VideoFrame{image, timestampUs(index), index};
    }

    // Integer division cuts off the fraction: frames 1, 2 and 3 get 4166, 8333 and 12500.
    // Neighbours stay at least 4166 apart, so the stamps increase strictly, as processFrame
    // demands. Widening to qint64 before the product matters, since a 32-bit int would overflow
    // from index 2148 on.
    static qint64 timestampUs(int index) { return qint64(index) * 1000000 / 240; }

private:
    QSize m_size;
    test_support::FramePainter m_painter;
};

// A source and parameters for configure.
struct RunSetup {
    // The defaults form a run that configure accepts, so a row that changes one field fails for
    // that field alone. Making a default here invalid would let rows pass or fail for the wrong
    // reason.
    VideoInfo info = sourceInfo(QSize(160, 120));
    ProcessingParameters parameters = amplifying();
};

// Feeds one frame and returns its result, or a null image when processing fails or does not yield
// exactly one frame. A null image differs from every painted frame, so a comparison for equality
// in the caller fails too.
QImage processOne(PhaseZavaraProcessor& processor, const media::VideoFrame& frame)
{
    QList<media::VideoFrame> output;
    QString error;
    if (!processor.processFrame(frame, &output, &error)) {
        qWarning("processFrame failed: %s", qPrintable(error));
        return QImage();
    }
    // The processor answers each frame at once, with no delay and no extra frames;
    // flushHoldsNothing checks the other end of the same rule.
    if (output.size() != 1)
        return QImage();
    return output.first().image;
}

// Used as a test for zero: the sum is 0 only if no stage has recorded time, as in pass-through or
// after a reset. A stage added to the statistics has to be added here as well, or those checks
// will not notice it.
qint64 stageSumUs(const ZavaraCoreStatistics& s)
{
    return s.luminanceUs + s.pyramidDecompositionUs + s.quadratureUs + s.phaseAccumulationUs + s.temporalFilterUs
        + s.phaseDenoisingUs + s.phaseShiftUs + s.reconstructionUs + s.compositionUs;
}

} // namespace

// Lets RunSetup travel through a QVariant, which the test data table needs for addColumn and
// QFETCH. The macro has to stand at global scope, after the complete type.
Q_DECLARE_METATYPE(RunSetup)

class TestPhaseZavaraProcessor : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs a slot ending in _data first and then calls the slot of the same name once per
    // row. The pairing is by name only, so both have to be renamed together.
    void configureRefusals_data();
    void configureRefusals();
    void configureAcceptsValidRun();
    void failedConfigurationRefusesFrames();

    void frameChecks();
    void timestampsMustIncrease();
    void sequenceNumbersMustIncrease();
    void flushHoldsNothing();

    void unitFactorPassesFramesThrough();
    void firstFrameKeepsItsContent();
    void resetStartsAgain();

    void processingRegionOfExample();
    void processingRegionDisengaged_data();
    void processingRegionDisengaged();
    void processingRegionAtFrameCorner();
    void outerWeight_data();
    void outerWeight();
    void onlyProcessingRectangleChanges();

    void resultsIndependentOfWorkerCount();
    void accumulationLeavesCallerListsIntact();
};

// The rows fix both the exact texts and the order of the checks: frame size, capture rate, time
// grid, band, regions, stabilization, factor, workers, minimum size. Moving a check in configure
// changes which message a run with several faults gets, and a "before" row then fails.
void TestPhaseZavaraProcessor::configureRefusals_data()
{
    QTest::addColumn<RunSetup>("setup");
    QTest::addColumn<QString>("message");

    const QString size = "Could not determine the source video's frame size.";
    const QString rate = "The camera capture frame rate is required to configure the motion filter.";
    const QString grid = "The phase core prototype supports only a uniform time grid.";
    const QString band = "The amplification band must lie between 0 Hz and the Nyquist frequency.";
    const QString region = "The amplification region or stabilization reference region is invalid.";
    const QString stabilization = "Camera motion compensation is not available yet and will be added in a separate stage.";
    const QString factor = "The prototype amplification factor must be between 1 and 50.";
    const QString workers = "The worker thread count must be between 0 and 256; 0 selects automatic mode.";
    const QString minimum = "The minimum frame size for processing is 32 x 32 pixels.";

    // Each row starts from a valid run (160 x 120 at 240 frames per second, 9 to 14 Hz,
    // factor 10) and breaks one check; the "before" rows break a later check as well, to show
    // the order.
    const auto row = [](const char* name, const std::function<void(RunSetup&)>& change, const QString& message) {
        // Every row gets a fresh setup, so changes made for one row cannot leak into the next.
        RunSetup setup;
        change(setup);
        // addRow takes a printf-style format. Passing the name as an argument to "%s" keeps a
        // percent sign in a name from being read as a conversion.
        QTest::addRow("%s", name) << setup << message;
    };
    using S = RunSetup&;
    row("empty frame size", [](S s) { s.info.frameSize = QSize(0, 120); }, size);
    row("frame size before everything else", [](S s) {
        s.info.frameSize = QSize(160, -1);
        s.info.captureFrameRate = 0.0;
        s.info.variableFrameRate = true;
        s.parameters.upperFrequencyHz = 500.0;
        s.parameters.regionOfInterest = QRectF(0, 0, 2, 2);
        s.parameters.stabilizationReferenceRegion = QRectF(0, 0, 0.5, 0.5);
        s.parameters.amplificationFactor = 0.0;
        s.parameters.workerThreadCount = -1;
    }, size);
    row("unknown capture rate", [](S s) { s.info.captureFrameRate = 0.0; }, rate);
    // NaN needs its own row because a test such as rate <= 0 is false for it and would let it
    // through.
    row("NaN capture rate", [](S s) { s.info.captureFrameRate = qQNaN(); }, rate);
    row("capture rate before time grid", [](S s) {
        s.info.captureFrameRate = -1.0;
        s.info.variableFrameRate = true;
    }, rate);
    row("variable frame rate", [](S s) { s.info.variableFrameRate = true; }, grid);
    row("time grid before band", [](S s) {
        s.info.variableFrameRate = true;
        s.parameters.lowerFrequencyHz = 0.0;
    }, grid);
    // The limit itself is excluded: 240 / 2 = 120 Hz. A band edge there would put tan(pi / 2) into
    // the band-pass design, which has no finite value.
    row("upper edge at Nyquist", [](S s) { s.parameters.upperFrequencyHz = 120.0; }, band);
    row("lower edge 0 Hz", [](S s) { s.parameters.lowerFrequencyHz = 0.0; }, band);
    row("band inverted", [](S s) {
        s.parameters.lowerFrequencyHz = 14.0;
        s.parameters.upperFrequencyHz = 9.0;
    }, band);
    row("band before region", [](S s) {
        s.parameters.upperFrequencyHz = 130.0;
        s.parameters.regionOfInterest = QRectF(0.5, 0.5, 1, 1);
    }, band);
    // The region starts inside the frame but ends at 0.5 + 0.6 = 1.1 of its width.
    row("region beyond frame", [](S s) { s.parameters.regionOfInterest = QRectF(0.5, 0.5, 0.6, 0.2); }, region);
    // This rectangle lies within the frame, so only its size in pixels can refuse it: 0.01 of 160
    // is 1.6 pixels wide.
    row("region too small for frame", [](S s) { s.parameters.regionOfInterest = QRectF(0.5, 0.5, 0.01, 0.5); }, region);
    row("invalid stabilization region",
        [](S s) { s.parameters.stabilizationReferenceRegion = QRectF(0.2, 0.2, 0.9, 0.5); }, region);
    // A well-formed region, unlike the row above it, so it passes the geometry check and is
    // refused because the feature is not available. The two rows keep these messages apart.
    row("stabilization region refused",
        [](S s) { s.parameters.stabilizationReferenceRegion = QRectF(0.1, 0.1, 0.3, 0.3); }, stabilization);
    row("stabilization before amplification", [](S s) {
        s.parameters.stabilizationReferenceRegion = QRectF(0.1, 0.1, 0.3, 0.3);
        s.parameters.amplificationFactor = 60.0;
        s.parameters.workerThreadCount = 300;
    }, stabilization);
    // 50.01 and 0.99 sit just outside the range; configureAcceptsValidRun covers 50 and 1
    // themselves, so both ends are inclusive.
    row("amplification above 50", [](S s) { s.parameters.amplificationFactor = 50.01; }, factor);
    row("amplification below 1", [](S s) { s.parameters.amplificationFactor = 0.99; }, factor);
    row("amplification NaN", [](S s) { s.parameters.amplificationFactor = qQNaN(); }, factor);
    row("amplification before threads", [](S s) {
        s.parameters.amplificationFactor = 51.0;
        s.parameters.workerThreadCount = -1;
    }, factor);
    row("negative thread count", [](S s) { s.parameters.workerThreadCount = -1; }, workers);
    row("thread count 257", [](S s) { s.parameters.workerThreadCount = 257; }, workers);
    // Frame size is checked in two places: an empty size is refused before everything else, a size
    // below 32 x 32 after everything else. A width of 31 therefore still loses to the bad thread
    // count.
    row("threads before minimum size", [](S s) {
        s.info.frameSize = QSize(31, 480);
        s.parameters.workerThreadCount = 300;
    }, workers);
    // The other side is ample in both of these rows, so each side has to be checked by itself; an
    // area or a longest side would not do.
    row("frame 31 pixels wide", [](S s) { s.info.frameSize = QSize(31, 480); }, minimum);
    row("frame 31 pixels high", [](S s) { s.info.frameSize = QSize(640, 31); }, minimum);
}

void TestPhaseZavaraProcessor::configureRefusals()
{
    QFETCH(RunSetup, setup);
    QFETCH(QString, message);

    PhaseZavaraProcessor processor;
    QString error;
    QVERIFY(!processor.configure(setup.info, setup.parameters, &error));
    QCOMPARE(error, message);
    // The error pointer is optional: a refusal without one must still return false and not write
    // through null.
    QVERIFY(!processor.configure(setup.info, setup.parameters, nullptr));
}

void TestPhaseZavaraProcessor::configureAcceptsValidRun()
{
    PhaseZavaraProcessor processor;
    QString error;
    // The smallest frame with a pyramid level, a factor at either end of its range, automatic threads.
    QVERIFY2(processor.configure(sourceInfo(QSize(32, 32)), amplifying(50.0, 0), &error), qPrintable(error));
    // Configures the same object a second time without a reset in between. The new run replaces
    // the old one, and 256 is the largest thread count allowed.
    QVERIFY2(processor.configure(sourceInfo(QSize(160, 120)), amplifying(1.0, 256), &error), qPrintable(error));
    // The processing size is known from configure on, before any frame arrives. With no region
    // chosen it equals the source size.
    QCOMPARE(processor.statistics().zavaraProcessingFrameWidth, 160);
    QCOMPARE(processor.statistics().zavaraProcessingFrameHeight, 120);
    QVERIFY(!processor.statistics().regionProcessingOptimizationApplied);
}

// Two ways of being unconfigured: a new processor, and one whose latest configure failed. The
// second must not fall back on the earlier valid settings.
void TestPhaseZavaraProcessor::failedConfigurationRefusesFrames()
{
    PhaseZavaraProcessor processor;
    QString error;
    QList<media::VideoFrame> output;
    const VibratingClip clip(QSize(64, 64));
    QVERIFY(!processor.processFrame(clip.frame(0), &output, &error));
    QCOMPARE(error, QStringLiteral("The phase motion processor has not been configured."));

    QVERIFY(processor.configure(sourceInfo(QSize(64, 64)), amplifying(), &error));
    QVERIFY(processor.processFrame(clip.frame(0), &output, &error));
    QVERIFY(!processor.configure(sourceInfo(QSize(64, 64)), amplifying(80.0), &error));
    // Cleared so that the text compared below can only come from processFrame, not from the
    // refused configure.
    error.clear();
    QVERIFY(!processor.processFrame(clip.frame(1), &output, &error));
    QCOMPARE(error, QStringLiteral("The phase motion processor has not been configured."));
}

void TestPhaseZavaraProcessor::frameChecks()
{
    PhaseZavaraProcessor processor;
    QString error;
    QVERIFY(processor.configure(sourceInfo(QSize(64, 64)), amplifying(), &error));
    const VibratingClip clip(QSize(64, 64));
    const QString invalidMessage = "A valid frame and an output frame container are required.";

    // The list starts with an unrelated frame. On an empty list the isEmpty check further down
    // would pass even if the processor never cleared it.
    QList<media::VideoFrame> output{clip.frame(7)};
    QVERIFY(!processor.processFrame(clip.frame(0), nullptr, &error));
    QCOMPARE(error, invalidMessage);
    QVERIFY(!processor.processFrame(media::VideoFrame{QImage(), 0, 0}, &output, &error));
    QCOMPARE(error, invalidMessage);
    QVERIFY(!processor.processFrame(media::VideoFrame{clip.frame(0).image, -1, 0}, &output, &error));
    QCOMPARE(error, invalidMessage);

    // One row more than configured is enough to be refused; frames are not scaled or cropped to
    // fit.
    const VibratingClip larger(QSize(64, 65));
    QVERIFY(!processor.processFrame(larger.frame(0), &output, &error));
    QCOMPARE(error, QStringLiteral("The frame size changed during processing."));
    QVERIFY(output.isEmpty());

    // The refused calls left no trace: frame 0 with timestamp 0 is still taken as the first one.
    // Zero is a valid timestamp, -1 is not. The output holds this frame alone, with its timestamp
    // and index carried over.
    QVERIFY(processor.processFrame(clip.frame(0), &output, &error));
    QCOMPARE(output.size(), 1);
    QCOMPARE(output.first().timestampUs, clip.frame(0).timestampUs);
    QCOMPARE(output.first().frameIndex, 0);
}

void TestPhaseZavaraProcessor::timestampsMustIncrease()
{
    PhaseZavaraProcessor processor;
    QString error;
    QVERIFY(processor.configure(sourceInfo(QSize(64, 64)), amplifying(), &error));
    const VibratingClip clip(QSize(64, 64));
    QList<media::VideoFrame> output;
    QVERIFY(processor.processFrame(clip.frame(0), &output, &error));
    QVERIFY(processor.processFrame(clip.frame(1), &output, &error));

    media::VideoFrame repeated = clip.frame(2);
    // Only the timestamp is wrong; the index is still 2 and would pass. An equal stamp is refused
    // first, then one a microsecond earlier, 4165 after 4166.
    repeated.timestampUs = clip.frame(1).timestampUs;
    QVERIFY(!processor.processFrame(repeated, &output, &error));
    QCOMPARE(error, QStringLiteral("Frame timestamps must be strictly increasing."));
    QVERIFY(output.isEmpty());
    repeated.timestampUs -= 1;
    QVERIFY(!processor.processFrame(repeated, &output, &error));
    QCOMPARE(error, QStringLiteral("Frame timestamps must be strictly increasing."));

    // The refusals left the last timestamp where it was.
    QVERIFY2(processor.processFrame(clip.frame(2), &output, &error), qPrintable(error));
    // Five calls were made, but only the three accepted frames count.
    QCOMPARE(processor.statistics().measuredFrames, 3);
}

void TestPhaseZavaraProcessor::sequenceNumbersMustIncrease()
{
    PhaseZavaraProcessor processor;
    QString error;
    QVERIFY(processor.configure(sourceInfo(QSize(64, 64)), amplifying(), &error));
    const VibratingClip clip(QSize(64, 64));
    QList<media::VideoFrame> output;
    // Numbering may start anywhere; only the order from here on matters.
    QVERIFY(processor.processFrame(clip.frame(5), &output, &error));

    media::VideoFrame backwards = clip.frame(6);
    // The timestamp stays that of frame 6, later than frame 5, so the refusal can only come from
    // the repeated index.
    backwards.frameIndex = 5;
    QVERIFY(!processor.processFrame(backwards, &output, &error));
    QCOMPARE(error, QStringLiteral("Frame sequence numbers must be strictly increasing."));

    media::VideoFrame unnumbered = clip.frame(6);
    // A negative index marks a frame without a number. It skips the order check and comes out as
    // -1. It also carries the same timestamp as the frame just refused, so its acceptance shows
    // that the refusal did not advance the time.
    unnumbered.frameIndex = -1;
    QVERIFY2(processor.processFrame(unnumbered, &output, &error), qPrintable(error));
    QCOMPARE(output.first().frameIndex, -1);
    // An unnumbered frame does not move the last sequence number.
    backwards = clip.frame(7);
    // 4 is below the last number, 5, but above -1. Had the unnumbered frame been stored as the
    // last number, this one would be accepted.
    backwards.frameIndex = 4;
    QVERIFY(!processor.processFrame(backwards, &output, &error));
    QCOMPARE(error, QStringLiteral("Frame sequence numbers must be strictly increasing."));
    QVERIFY(processor.processFrame(clip.frame(7), &output, &error));
}

void TestPhaseZavaraProcessor::flushHoldsNothing()
{
    PhaseZavaraProcessor processor;
    QString error;
    QList<media::VideoFrame> output;
    QVERIFY(!processor.flushRemaining(&output, &error));
    QCOMPARE(error, QStringLiteral("The phase motion processor has not been configured."));

    QVERIFY(processor.configure(sourceInfo(QSize(64, 64)), amplifying(), &error));
    QVERIFY(!processor.flushRemaining(nullptr, &error));
    QCOMPARE(error, QStringLiteral("An output container for remaining frames is required."));

    const VibratingClip clip(QSize(64, 64));
    // The last of these calls leaves its own frame in the list, so the empty list after the flush
    // shows that flushRemaining cleared it.
    for (int i = 0; i < 4; ++i)
        QVERIFY(processor.processFrame(clip.frame(i), &output, &error));
    QVERIFY(processor.flushRemaining(&output, &error));
    QVERIFY(output.isEmpty());
}

// A factor of 1 adds no motion, so the processor hands the frame on instead of running its stages.
// The picture keeps its RGBA8888 format, whereas amplified output is ARGB32, and neither the frame
// count nor the stage times move.
void TestPhaseZavaraProcessor::unitFactorPassesFramesThrough()
{
    PhaseZavaraProcessor processor;
    QString error;
    QVERIFY(processor.configure(sourceInfo(QSize(96, 64)), amplifying(1.0), &error));
    const VibratingClip clip(QSize(96, 64));
    for (int i = 0; i < 12; ++i) {
        const media::VideoFrame input = clip.frame(i);
        const QImage output = processOne(processor, input);
        QCOMPARE(output.format(), QImage::Format_RGBA8888);
        QCOMPARE(output, input.image);
    }
    QCOMPARE(processor.statistics().measuredFrames, 0);
    QCOMPARE(stageSumUs(processor.statistics()), 0);
}

// The first frame has no predecessor to take a phase change from, so even at factor 50 the result
// equals the input bit for bit apart from the pixel format. It still counts as a measured frame.
void TestPhaseZavaraProcessor::firstFrameKeepsItsContent()
{
    PhaseZavaraProcessor processor;
    QString error;
    QVERIFY(processor.configure(sourceInfo(QSize(96, 64)), amplifying(50.0), &error));
    const VibratingClip clip(QSize(96, 64));
    // Starting at frame 3 shows that the history begins with whichever frame comes first, not with
    // index 0.
    const media::VideoFrame first = clip.frame(3);
    const QImage output = processOne(processor, first);
    QCOMPARE(output.format(), QImage::Format_ARGB32);
    QCOMPARE(output, first.image.convertToFormat(QImage::Format_ARGB32));
    QCOMPARE(processor.statistics().measuredFrames, 1);
}

void TestPhaseZavaraProcessor::resetStartsAgain()
{
    PhaseZavaraProcessor processor;
    QString error;
    QVERIFY(processor.configure(sourceInfo(QSize(96, 64)), amplifying(50.0), &error));
    const VibratingClip clip(QSize(96, 64), 0.4);
    bool changed = false;
    for (int i = 0; i < 8; ++i) {
        const media::VideoFrame input = clip.frame(i);
        changed = changed || processOne(processor, input) != input.image.convertToFormat(QImage::Format_ARGB32);
    }
    // Without a visible change before the reset, the final comparison would also hold for a
    // processor that never amplifies.
    QVERIFY(changed);

    processor.reset();
    QCOMPARE(processor.statistics().measuredFrames, 0);
    QCOMPARE(stageSumUs(processor.statistics()), 0);
    // reset() drops history, counters and times but keeps the configuration, so the next frame
    // needs no new configure call.
    QCOMPARE(processor.statistics().zavaraProcessingFrameWidth, 96);
    // Earlier timestamps are accepted again, and the phase history starts from this frame.
    const media::VideoFrame restart = clip.frame(2);
    QCOMPARE(processOne(processor, restart), restart.image.convertToFormat(QImage::Format_ARGB32));
}

// Pixel positions are turned into fractions of the window by subtracting its corner and dividing
// by its size. The left edge of the region gives (864 - 800) / 320 = 0.2 and its width 192 / 320 =
// 0.6. The window's corner and sides are multiples of 16: 800 = 50 x 16 and 272 = 17 x 16.
void TestPhaseZavaraProcessor::processingRegionOfExample()
{
    const QSize frame(1920, 1080);
    ProcessingRegion region;
    region.configure(frame, QRectF(0.45, 0.45, 0.1, 0.1), true, 4, ProcessingParameters::regionMarginPixels(frame));
    QVERIFY(region.engaged());
    QVERIFY(region.applies());
    QCOMPARE(region.fullRect(), QRect(0, 0, 1920, 1080));
    QCOMPARE(region.processingRect(), QRect(800, 400, 320, 272));
    // Region (864, 486)-(1056, 594) and extended (848, 470)-(1072, 610) in window coordinates.
    QCOMPARE(region.regionOfInterestInProcessing(), QRectF(64.0 / 320, 86.0 / 272, 192.0 / 320, 108.0 / 272));
    QCOMPARE(region.extendedRegionInProcessing(), QRectF(48.0 / 320, 70.0 / 272, 224.0 / 320, 140.0 / 272));
}

// Each row has one reason of its own for working on the whole frame.
void TestPhaseZavaraProcessor::processingRegionDisengaged_data()
{
    QTest::addColumn<QRectF>("roi");
    QTest::addColumn<bool>("optimization");
    QTest::addColumn<int>("levels");

    QTest::addRow("whole frame selected") << QRectF(0, 0, 1, 1) << true << 4;
    // An exact comparison with the full rectangle would take this width for a different region, so
    // a rounding error in the caller must be tolerated.
    QTest::addRow("whole frame within fuzz") << QRectF(0, 0, 1.0 + 1e-14, 1) << true << 4;
    QTest::addRow("optimisation off") << QRectF(0.45, 0.45, 0.1, 0.1) << false << 4;
    QTest::addRow("no pyramid level") << QRectF(0.45, 0.45, 0.1, 0.1) << true << 0;
}

void TestPhaseZavaraProcessor::processingRegionDisengaged()
{
    QFETCH(QRectF, roi);
    QFETCH(bool, optimization);
    QFETCH(int, levels);
    ProcessingRegion region;
    region.configure(QSize(1920, 1080), roi, optimization, levels, 10.8);
    QVERIFY(!region.engaged());
    QVERIFY(!region.applies());
    QCOMPARE(region.processingRect(), QRect(0, 0, 1920, 1080));
    // The window is the whole frame here, so fractions of the frame and of the window are the same
    // and the region comes back unchanged.
    QCOMPARE(region.regionOfInterestInProcessing(), roi);
    QCOMPARE(region.extendedRegionInProcessing(), roi);
    // Zero although the factor is 10; for an engaged region the same factor gives 4/9, as
    // outerWeight_data shows.
    QCOMPARE(region.outerWeight(10.0), 0.0f);
}

void TestPhaseZavaraProcessor::processingRegionAtFrameCorner()
{
    // A small region in the bottom right corner of an odd-sized frame: the window is pushed
    // inside the frame, keeps the minimum side and sits on the 16-pixel grid except where
    // the frame ends.
    const QSize frame(1001, 601);
    ProcessingRegion region;
    region.configure(frame, QRectF(0.97, 0.96, 0.03, 0.04), true, 4, ProcessingParameters::regionMarginPixels(frame));
    QVERIFY(region.applies());
    const QRect window = region.processingRect();
    QVERIFY(QRect(0, 0, 1001, 601).contains(window));
    QCOMPARE(window.x() % 16, 0);
    QCOMPARE(window.y() % 16, 0);
    // With the right edge at 1001 and a width of at least 256, the left edge can be at most 745,
    // so on the grid at most 736, which makes the window 265 or more wide. The width cannot be a
    // multiple of 16 here, because 1001 is not.
    QCOMPARE(window.x() + window.width(), 1001);
    QCOMPARE(window.y() + window.height(), 601);
    QVERIFY(window.width() >= 256 && window.height() >= 256);
    const QRectF roi = region.regionOfInterestInProcessing();
    QVERIFY(QRectF(0, 0, 1, 1).contains(roi));
    // Compared exactly on purpose: a right or bottom edge that rounding pushed past 1 would reach
    // outside the window.
    QVERIFY(roi.right() == 1.0 && roi.bottom() == 1.0);

    // A region whose context covers the whole frame: engaged, but nothing to cut out.
    region.configure(QSize(40, 40), QRectF(0.1, 0.1, 0.8, 0.8), true, 1, 2.0);
    // engaged() tells that a region was chosen, applies() that the window is smaller than the
    // frame. The usual 256-pixel minimum side cannot fit into 40 pixels, so the window is the
    // frame. The second configure also replaces everything left from the first.
    QVERIFY(region.engaged());
    QVERIFY(!region.applies());
    QCOMPARE(region.processingRect(), QRect(0, 0, 40, 40));
    QCOMPARE(region.regionOfInterestInProcessing(), QRectF(0.1, 0.1, 0.8, 0.8));
}

// The expected values follow (A / 2 - 1) / (A - 1), never below 0. With weight w the gain 1 + w (A
// - 1) is then half the factor: for A = 10, 1 + 4/9 x 9 = 5. Below 2 the formula would turn
// negative, and at 1 it would divide by zero, so both give 0.
void TestPhaseZavaraProcessor::outerWeight_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<float>("weight");
    QTest::addRow("factor 1") << 1.0 << 0.0f;
    QTest::addRow("factor below 2") << 1.5 << 0.0f;
    QTest::addRow("factor 2") << 2.0 << 0.0f;
    QTest::addRow("factor 10") << 10.0 << float(4.0 / 9.0);
    QTest::addRow("factor 50") << 50.0 << float(24.0 / 49.0);
}

void TestPhaseZavaraProcessor::outerWeight()
{
    QFETCH(double, factor);
    QFETCH(float, weight);
    ProcessingRegion region;
    // The region has to be engaged, since a disengaged one returns 0 for every factor.
    region.configure(QSize(1920, 1080), QRectF(0.45, 0.45, 0.1, 0.1), true, 4, 10.8);
    QCOMPARE(region.outerWeight(factor), weight);
}

// Uses the frame and region of processingRegionOfExample, so the window written out below has to
// change together with the one expected there.
void TestPhaseZavaraProcessor::onlyProcessingRectangleChanges()
{
    const QSize size(1920, 1080);
    ProcessingParameters parameters = amplifying(20.0, 4);
    parameters.regionOfInterest = QRectF(0.45, 0.45, 0.1, 0.1);
    PhaseZavaraProcessor processor;
    QString error;
    QVERIFY2(processor.configure(sourceInfo(size), parameters, &error), qPrintable(error));
    QCOMPARE(processor.statistics().zavaraProcessingFrameWidth, 320);
    QCOMPARE(processor.statistics().zavaraProcessingFrameHeight, 272);
    QVERIFY(processor.statistics().regionProcessingOptimizationApplied);

    const QRect window(800, 400, 320, 272);
    const VibratingClip clip(size, 0.5);
    bool windowChanged = false;
    for (int i = 0; i < 6; ++i) {
        media::VideoFrame input = clip.frame(i);
        // Translucent pixels show that alpha is carried over unchanged, inside and outside.
        for (int y = 0; y < size.height(); ++y) {
            uchar* row = input.image.scanLine(y);
            for (int x = 0; x < size.width(); ++x)
                row[4 * x + 3] = uchar(255 - (x + y) % 97);
        }
        const QImage output = processOne(processor, input);
        QCOMPARE(output.format(), QImage::Format_ARGB32);
        // Converting the input to the output's format makes whole QRgb values comparable, so
        // outside the window one comparison covers colour and alpha.
        const QImage expected = input.image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < size.height(); ++y) {
            const QRgb* out = reinterpret_cast<const QRgb*>(output.constScanLine(y));
            const QRgb* in = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                if (window.contains(x, y)) {
                    // Inside the window a change is allowed but not required for every pixel or
                    // frame; the first frame, for one, comes out unchanged.
                    windowChanged = windowChanged || out[x] != in[x];
                } else if (out[x] != in[x]) {
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) outside the window changed in frame %3")
                                         .arg(x).arg(y).arg(i)));
                }
            }
        }
    }
    // Without this, a processor that merely copies its input would pass.
    QVERIFY(windowChanged);
    QCOMPARE(processor.statistics().measuredFrames, 6);
}

void TestPhaseZavaraProcessor::resultsIndependentOfWorkerCount()
{
    // Large enough that every stage of level 0 is split into chunks on eight workers.
    const QSize size(256, 192);
    const VibratingClip clip(size, 0.3);
    QList<QImage> single;
    PhaseZavaraProcessor processor;
    QString error;
    QVERIFY(processor.configure(sourceInfo(size), amplifying(30.0, 1), &error));
    for (int i = 0; i < 24; ++i)
        single.append(processOne(processor, clip.frame(i)));

    // A successful configure also starts a new history: the clip begins again at timestamp 0
    // without a reset. Only the worker count differs between the two runs.
    QVERIFY(processor.configure(sourceInfo(size), amplifying(30.0, 8), &error));
    for (int i = 0; i < 24; ++i) {
        const QImage image = processOne(processor, clip.frame(i));
        // Catches a failure in both runs, where two null images would compare as equal.
        QVERIFY(!image.isNull());
        if (image != single.at(i))
            QFAIL(qPrintable(QStringLiteral("frame %1 differs between 1 and 8 workers").arg(i)));
    }
    // Shows that the compared frames were really amplified; unchanged frames would agree for any
    // number of workers.
    QVERIFY(single.last() != clip.frame(23).image.convertToFormat(QImage::Format_ARGB32));
}

// The stage operations are public: a caller that runs quadrature, accumulation and then works
// on its own band list must still hold that frame's planes afterwards.
void TestPhaseZavaraProcessor::accumulationLeavesCallerListsIntact()
{
    using namespace vexo::zavara_core::testing;
    PhaseZavaraProcessor processor;
    QString error;
    QVERIFY2(processor.configure(sourceInfo(QSize(64, 64)), amplifying(), &error), qPrintable(error));

    // The seed is a copy that goes up with each plane, so the six planes of the first frame use
    // seeds 1 to 6 and those of the second 100 to 105. No two planes share a seed, and a mix-up of
    // lists or levels shows.
    auto frameLists = [](quint32 seed) {
        std::array<PlaneList, 3> lists;
        for (PlaneList& list : lists) {
            list.push_back(randomPlane(16, 16, seed++, -1.0f, 1.0f));
            list.push_back(randomPlane(8, 8, seed++, -1.0f, 1.0f));
        }
        return lists;
    };
    const auto first = frameLists(1);
    const auto second = frameLists(100);

    // The second pass runs with an earlier frame already stored. An implementation that swapped
    // the caller's lists with its history would return the first frame's planes at that point.
    for (const auto* frame : {&first, &second}) {
        auto given = *frame;
        PlaneList amplitudes;
        processor.accumulatePhase(given[0], given[1], given[2], &amplitudes);
        for (std::size_t list = 0; list < given.size(); ++list) {
            // Checked before any element is read: a list that had been moved from could be empty,
            // and indexing it would be out of range.
            QCOMPARE(given[list].size(), std::size_t(2));
            for (std::size_t level = 0; level < 2; ++level)
                QVERIFY(bitIdentical(given[list][level], (*frame)[list][level]));
        }
        QCOMPARE(amplitudes.size(), std::size_t(2));
    }

    // The second frame is compared against the first: the same as one level step by hand.
    PhaseZavaraProcessor reference;
    QVERIFY(reference.configure(sourceInfo(QSize(64, 64)), amplifying(), &error));
    PlaneList amplitudes;
    reference.accumulatePhase(first[0], first[1], first[2], &amplitudes);
    reference.accumulatePhase(second[0], second[1], second[2], &amplitudes);
    ImagePlane cosine(16, 16), sine(16, 16), amplitude;
    // The current frame's three planes come first, then the previous frame's. The amplitude plane
    // starts without a size, and bitIdentical compares sizes too, so the call has to give it 16 x
    // 16. The processor ran with two workers and this call uses one, yet the bits must agree.
    QVERIFY(accumulatePhaseLevel(second[0][0], second[1][0], second[2][0], first[0][0], first[1][0],
                                 first[2][0], &cosine, &sine, &amplitude, poolOf(1)));
    QVERIFY(bitIdentical(amplitudes[0], amplitude));
}

// The tests use QImage but no windows or fonts, so an application object without a GUI is enough
// and no display is needed.
QTEST_GUILESS_MAIN(TestPhaseZavaraProcessor)
#include "tst_phase_zavara_processor.moc"
