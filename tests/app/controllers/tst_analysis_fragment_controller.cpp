/*
 * Exercises the controller that holds the selected frame range of the open video, checking the
 * range, its flags, its derived times and the number of rangeChanged signals. The synthetic clips
 * are written once, and each test gets a fresh chain of runtime, session and fragment controller.
 * A test usually opens a clip through the session, attaches a signal spy, then calls a setter or
 * changes the session. Ranges are half-open, and the expected values keep them inside the video
 * and at least two frames long. One test replaces the file analysis with a prepared record.
 */
#include "app/controllers/analysis_fragment_controller.h"
#include "app/controllers/media_runtime_controller.h"
#include "tests/support/synthetic_video_writer.h"
#include "app/controllers/video_session_controller.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <memory>

using namespace vexo;
using namespace vexo::ui::controllers;

namespace {

// Half-open frame range used as a table column: {20, 60} covers frames 20 to 59, 40 in all.
struct Range {
    qint64 start = 0;
    qint64 endExclusive = 0;
};

} // namespace

// Lets QTest store a Range in a data column; it must stand at global scope, before the first such
// column is added.
Q_DECLARE_METATYPE(Range)

class AnalysisFragmentControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void newSourceSelectsTheWholeVideo();
    void setters_data();
    void setters();
    void uniformStartAdjustment();
    void oneFrameSource();
    void derivedTimes_data();
    void derivedTimes();
    void preparedRecordTimes_data();
    void preparedRecordTimes();
    void captureRateChangeKeepsTheRange();
    void lockBlocksSettersButNotRefresh();
    void followsTheSessionAcrossSources();

private:
    void open(const QString& path);
    QString writeClip(const char* name, const test_support::SyntheticVideoSettings& settings);

    QTemporaryDir m_dir;
    QString m_clip100;
    QString m_clip240;
    QString m_clipIrregularHead;
    QString m_clipOneFrame;
    QString m_clip30;
    std::unique_ptr<MediaRuntimeController> m_runtime;
    std::unique_ptr<VideoSessionController> m_session;
    std::unique_ptr<AnalysisFragmentController> m_fragment;
};

// A failed write is only logged here; initTestCase() turns it into a failure by checking that the
// file exists at the returned path.
QString AnalysisFragmentControllerTest::writeClip(const char* name,
                                                  const test_support::SyntheticVideoSettings& settings)
{
    const QString path = m_dir.filePath(QString::fromLatin1(name));
    QString error;
    if (!test_support::writeSyntheticVideo(path, settings, nullptr, &error))
        qWarning("could not write %s: %s", name, qPrintable(error));
    return path;
}

void AnalysisFragmentControllerTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Set before the controllers are built, so temporary files placed by way of TMPDIR land in the
    // test's own folder.
    qputenv("TMPDIR", QFile::encodeName(m_dir.path()));

    test_support::SyntheticVideoSettings settings;
    settings.width = 32;
    settings.height = 24;
    settings.frameCount = 100;
    m_clip100 = writeClip("clip100.mp4", settings);

    test_support::SyntheticVideoSettings fast = settings;
    fast.frameRate = {240, 1};
    m_clip240 = writeClip("clip240.mp4", fast);

    // The first ten intervals alternate between half and one and a half of the nominal 10
    // ticks, the remaining 89 are regular: a 90-frame uniform tail from frame 10.
    test_support::SyntheticVideoSettings irregular = settings;
    // Ticks of 1/300 s, so 10 ticks make one interval at 30 frames per second.
    irregular.timeBase = {1, 300};
    qint64 time = 0;
    for (int i = 0; i < irregular.frameCount; ++i) {
        irregular.timestamps.append(time);
        // Each irregular pair adds 5 + 15 = 20 ticks, as two regular intervals would: frames 0 to
        // 4 sit at 0, 5, 20, 25 and 40, and frame 10 at 100, its regular place.
        time += i < 10 ? (i % 2 == 0 ? 5 : 15) : 10;
    }
    m_clipIrregularHead = writeClip("irregular-head.mp4", irregular);

    test_support::SyntheticVideoSettings single = settings;
    single.frameCount = 1;
    m_clipOneFrame = writeClip("one-frame.mp4", single);

    test_support::SyntheticVideoSettings shortClip = settings;
    shortClip.frameCount = 30;
    m_clip30 = writeClip("clip30.mp4", shortClip);

    for (const QString& path : {m_clip100, m_clip240, m_clipIrregularHead, m_clipOneFrame, m_clip30})
        QVERIFY2(QFile::exists(path), qPrintable(path));
}

void AnalysisFragmentControllerTest::init()
{
    m_runtime = std::make_unique<MediaRuntimeController>();
    m_session = std::make_unique<VideoSessionController>(m_runtime.get());
    m_fragment = std::make_unique<AnalysisFragmentController>(m_session.get());
}

void AnalysisFragmentControllerTest::cleanup()
{
    // The reverse of init(): the fragment goes before the session it was built from, and the
    // session before the runtime.
    m_fragment.reset();
    m_session.reset();
    m_runtime.reset();
}

// The wait tests busy() rather than ready(), so a failed analysis ends it at once and the next
// check prints the session's message. This relies on openSource() setting busy before it returns.
void AnalysisFragmentControllerTest::open(const QString& path)
{
    m_session->openSource(QUrl::fromLocalFile(path));
    QTRY_VERIFY_WITH_TIMEOUT(!m_session->busy(), 20000);
    QVERIFY2(m_session->ready(), qPrintable(m_session->errorMessage()));
}

// Opening a first source gives a single rangeChanged in all: the busy phase leaves the empty range
// as it was, and only the ready video changes it.
void AnalysisFragmentControllerTest::newSourceSelectsTheWholeVideo()
{
    QVERIFY(!m_fragment->available());
    QCOMPARE(m_fragment->endFrameExclusive(), 0);

    QSignalSpy ranges(m_fragment.get(), &AnalysisFragmentController::rangeChanged);
    open(m_clip100);
    QCOMPARE(ranges.count(), 1);
    QVERIFY(m_fragment->available());
    QVERIFY(m_fragment->selectionValid());
    QCOMPARE(m_fragment->startFrame(), 0);
    QCOMPARE(m_fragment->endFrameExclusive(), 100);
    QCOMPARE(m_fragment->selectedFrameCount(), 100);
    QVERIFY(!m_fragment->rangeCustomized());
    QVERIFY(!m_fragment->autoStartAdjusted());
    QCOMPARE(m_fragment->playbackEndUs(), m_session->durationUs());
}

// Each row gives a range to set up, one setter call, and the range and signal count expected after
// it. A request outside the video or too short is adjusted, not refused. The second argument is
// used by the RangeFrames call alone.
void AnalysisFragmentControllerTest::setters_data()
{
    // Repeated in setters() in the same order: the rows carry the value as an int, so the two
    // lists must change together.
    enum Call { RangeFrames, StartFrame, EndFrameInclusive };
    QTest::addColumn<bool>("customizeFirst");
    QTest::addColumn<Range>("before");
    QTest::addColumn<int>("call");
    QTest::addColumn<qlonglong>("first");
    QTest::addColumn<qlonglong>("second");
    QTest::addColumn<Range>("after");
    QTest::addColumn<int>("signalCount");

    const qlonglong maximum = std::numeric_limits<qlonglong>::max();
    QTest::addRow("negative start and end past the video")
        << true << Range{20, 60} << int(RangeFrames) << -5LL << 500LL << Range{0, 100} << 1;
    // A range needs two frames, so [99, 100) at the end of the video moves its start back to 98.
    QTest::addRow("start on the last frame pulled back")
        << true << Range{20, 60} << int(RangeFrames) << 99LL << 100LL << Range{98, 100} << 1;
    QTest::addRow("one-frame range widened")
        << true << Range{20, 60} << int(RangeFrames) << 10LL << 11LL << Range{10, 12} << 1;
    QTest::addRow("end before start widened")
        << true << Range{20, 60} << int(RangeFrames) << 50LL << 20LL << Range{50, 52} << 1;
    QTest::addRow("start far past the video")
        << true << Range{20, 60} << int(RangeFrames) << maximum << maximum << Range{98, 100} << 1;
    QTest::addRow("current range again is silent")
        << true << Range{20, 60} << int(RangeFrames) << 20LL << 60LL << Range{20, 60} << 0;
    // The frames stay the same, but rangeCustomized() turns true, and that alone calls for a
    // signal.
    QTest::addRow("whole video marks an automatic range customised")
        << false << Range{0, 100} << int(RangeFrames) << 0LL << 100LL << Range{0, 100} << 1;
    QTest::addRow("start moves, end stays")
        << true << Range{20, 60} << int(StartFrame) << 30LL << 0LL << Range{30, 60} << 1;
    // Start 59 against the exclusive end 60 leaves one frame, so the end moves to 61.
    QTest::addRow("start next to the end pushes the end")
        << true << Range{20, 60} << int(StartFrame) << 59LL << 0LL << Range{59, 61} << 1;
    QTest::addRow("end inclusive on the last frame")
        << true << Range{20, 60} << int(EndFrameInclusive) << 99LL << 0LL << Range{20, 100} << 1;
    QTest::addRow("end inclusive on the start frame")
        << true << Range{20, 60} << int(EndFrameInclusive) << 20LL << 0LL << Range{20, 22} << 1;
    // The exclusive end is the inclusive one plus 1, which would overflow for this value unless it
    // is limited first.
    QTest::addRow("end inclusive past the video")
        << true << Range{20, 60} << int(EndFrameInclusive) << maximum << 0LL << Range{20, 100} << 1;
    // Frame 5 gives an exclusive end of 6, before the start at 98. Widening to two frames restores
    // 100, the end already set, so no signal follows.
    QTest::addRow("end inclusive before the start")
        << true << Range{98, 100} << int(EndFrameInclusive) << 5LL << 0LL << Range{98, 100} << 0;
}

void AnalysisFragmentControllerTest::setters()
{
    enum Call { RangeFrames, StartFrame, EndFrameInclusive };
    QFETCH(bool, customizeFirst);
    QFETCH(Range, before);
    QFETCH(int, call);
    QFETCH(qlonglong, first);
    QFETCH(qlonglong, second);
    QFETCH(Range, after);
    QFETCH(int, signalCount);

    open(m_clip100);
    // Rows without this step start from the automatic range of a freshly opened clip, where
    // rangeCustomized() is still false.
    if (customizeFirst)
        QVERIFY(m_fragment->setRangeFrames(before.start, before.endExclusive));
    QCOMPARE(m_fragment->startFrame(), before.start);
    QCOMPARE(m_fragment->endFrameExclusive(), before.endExclusive);

    // Created after the preparation, so only the signal of the tested call counts.
    QSignalSpy ranges(m_fragment.get(), &AnalysisFragmentController::rangeChanged);
    bool accepted = false;
    switch (call) {
    case RangeFrames:
        accepted = m_fragment->setRangeFrames(first, second);
        break;
    case StartFrame:
        accepted = m_fragment->setStartFrame(first);
        break;
    case EndFrameInclusive:
        accepted = m_fragment->setEndFrameInclusive(first);
        break;
    }
    QVERIFY(accepted);
    QCOMPARE(m_fragment->startFrame(), after.start);
    QCOMPARE(m_fragment->endFrameExclusive(), after.endExclusive);
    QCOMPARE(m_fragment->selectedFrameCount(), after.endExclusive - after.start);
    QVERIFY(m_fragment->rangeCustomized());
    QVERIFY(m_fragment->selectionValid());
    QCOMPARE(ranges.count(), signalCount);
}

// The automatic range starts at the uniform tail, while clearRange() returns to frame 0 and not to
// that start.
void AnalysisFragmentControllerTest::uniformStartAdjustment()
{
    open(m_clipIrregularHead);
    QCOMPARE(m_session->frameCount(), 100);
    QCOMPARE(m_session->videoInfo().uniformStartFrame, 10);

    QCOMPARE(m_fragment->startFrame(), 10);
    QCOMPARE(m_fragment->endFrameExclusive(), 100);
    QVERIFY(!m_fragment->rangeCustomized());
    QVERIFY(m_fragment->autoStartAdjusted());

    QSignalSpy ranges(m_fragment.get(), &AnalysisFragmentController::rangeChanged);
    // The same start chosen by hand: no frame moves, but the range becomes customised and stops
    // counting as adjusted, so one signal is due.
    QVERIFY(m_fragment->setStartFrame(10));
    QCOMPARE(ranges.count(), 1);
    QVERIFY(m_fragment->rangeCustomized());
    QVERIFY(!m_fragment->autoStartAdjusted());
    QCOMPARE(m_fragment->startFrame(), 10);

    m_fragment->clearRange();
    QCOMPARE(ranges.count(), 2);
    QCOMPARE(m_fragment->startFrame(), 0);
    QCOMPARE(m_fragment->endFrameExclusive(), 100);
    QVERIFY(!m_fragment->rangeCustomized());
    QVERIFY(!m_fragment->autoStartAdjusted());

    m_fragment->clearRange();
    QCOMPARE(ranges.count(), 2);
}

// With one frame no two-frame range fits, so the setters refuse, clearRange() stays silent and the
// times read 0.
void AnalysisFragmentControllerTest::oneFrameSource()
{
    open(m_clipOneFrame);
    QCOMPARE(m_session->frameCount(), 1);

    QSignalSpy ranges(m_fragment.get(), &AnalysisFragmentController::rangeChanged);
    QVERIFY(!m_fragment->available());
    QVERIFY(!m_fragment->selectionValid());
    QVERIFY(!m_fragment->setRangeFrames(0, 1));
    QVERIFY(!m_fragment->setStartFrame(0));
    QVERIFY(!m_fragment->setEndFrameInclusive(0));
    m_fragment->clearRange();
    QCOMPARE(ranges.count(), 0);
    QCOMPARE(m_fragment->startFrame(), 0);
    QCOMPARE(m_fragment->endFrameExclusive(), 0);
    QCOMPARE(m_fragment->selectedFrameCount(), 0);
    QCOMPARE(m_fragment->playbackStartUs(), 0);
    QCOMPARE(m_fragment->playbackEndUs(), 0);
    QCOMPARE(m_fragment->playbackDurationUs(), 0);
    QCOMPARE(m_fragment->physicalDurationUs(), 0);
    QVERIFY(!m_fragment->physicalTimingAvailable());
}

// Playback times follow the playback rate, the physical time the capture rate. In the first row
// [30, 90) plays from 30 / 30 = 1 s to 90 / 30 = 3 s, while its 60 frames took 60 / 240 = 0.25 s
// to capture.
void AnalysisFragmentControllerTest::derivedTimes_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<Range>("range");
    QTest::addColumn<bool>("detectedCaptureRate");
    QTest::addColumn<qlonglong>("startUs");
    QTest::addColumn<qlonglong>("endUs");
    QTest::addColumn<qlonglong>("physicalUs");

    QTest::addRow("30 fps playback, 240 fps capture")
        << m_clip100 << Range{30, 90} << false << 1'000'000LL << 3'000'000LL << 250'000LL;
    QTest::addRow("30 fps playback, detected 30 fps capture")
        << m_clip100 << Range{30, 90} << true << 1'000'000LL << 3'000'000LL << 2'000'000LL;
    QTest::addRow("240 fps playback, detected 240 fps capture")
        << m_clip240 << Range{24, 96} << true << 100'000LL << 400'000LL << 300'000LL;
}

void AnalysisFragmentControllerTest::derivedTimes()
{
    QFETCH(QString, clip);
    QFETCH(Range, range);
    QFETCH(bool, detectedCaptureRate);
    QFETCH(qlonglong, startUs);
    QFETCH(qlonglong, endUs);
    QFETCH(qlonglong, physicalUs);

    open(clip);
    // A newly opened clip counts as captured at 240 frames per second, as the first row expects;
    // clearing the override falls back to the rate detected in the file.
    if (detectedCaptureRate)
        m_session->clearCaptureFrameRateOverride();
    QVERIFY(m_fragment->setRangeFrames(range.start, range.endExclusive));

    QCOMPARE(m_fragment->playbackStartUs(), startUs);
    QCOMPARE(m_fragment->playbackEndUs(), endUs);
    QCOMPARE(m_fragment->playbackDurationUs(), endUs - startUs);
    QVERIFY(m_fragment->physicalTimingAvailable());
    QCOMPARE(m_fragment->physicalDurationUs(), physicalUs);
}

// Records no clip the writer makes can carry, handed to the session by a stand-in analysis.
void AnalysisFragmentControllerTest::preparedRecordTimes_data()
{
    QTest::addColumn<qlonglong>("durationUs");
    QTest::addColumn<double>("captureRate");
    QTest::addColumn<qlonglong>("startUs");
    QTest::addColumn<qlonglong>("endUs");
    QTest::addColumn<qlonglong>("physicalUs");

    // Frame 30 would play at 1 s, but the cap at a duration of 0 brings both times to 0. The
    // physical time does not depend on the video's duration: 60 / 240 = 0.25 s.
    QTest::addRow("unknown duration caps every time at 0")
        << 0LL << 240.0 << 0LL << 0LL << 250'000LL;
    // 60 / 1e-300 is 6e301 s, far beyond a 64-bit count of microseconds, so the duration reads 0
    // although the timing counts as available. Playback times ignore the capture rate.
    QTest::addRow("capture rate too small for any duration")
        << 3'333'333LL << 1e-300 << 1'000'000LL << 3'000'000LL << 0LL;
}

void AnalysisFragmentControllerTest::preparedRecordTimes()
{
    QFETCH(qlonglong, durationUs);
    QFETCH(double, captureRate);
    QFETCH(qlonglong, startUs);
    QFETCH(qlonglong, endUs);
    QFETCH(qlonglong, physicalUs);

    // 100 frames declared at 30 fps. Without a duration the playback clock runs at the
    // declared rate, and only the cap at the duration keeps the times inside the video.
    VideoInfo info;
    info.frameSize = QSize(32, 24);
    info.frameCount = 100;
    info.durationUs = durationUs;
    info.nominalFrameRate = 30.0;
    // Replaces the file analysis and succeeds without opening the path. It holds its own copy of
    // the record, and only the path differs per call.
    const auto runner = [info](const QString& path, const VideoAnalysisHooks&) {
        VideoInfo analysed = info;
        analysed.filePath = path;
        return VideoAnalysisResult::makeSucceeded(analysed);
    };
    // The fragment is declared after the session it points to, so it is destroyed first.
    VideoSessionController session(m_runtime.get(), runner);
    AnalysisFragmentController fragment(&session);
    session.openSource(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("prepared.mp4"))));
    QTRY_VERIFY(session.ready());
    QVERIFY(session.setCaptureFrameRate(captureRate));
    QVERIFY(fragment.setRangeFrames(30, 90));

    QCOMPARE(fragment.playbackStartUs(), startUs);
    QCOMPARE(fragment.playbackEndUs(), endUs);
    QCOMPARE(fragment.playbackDurationUs(), endUs - startUs);
    QVERIFY(fragment.physicalTimingAvailable());
    QCOMPARE(fragment.physicalDurationUs(), physicalUs);
}

// The capture rate changes no frame number, but the physical duration depends on it, so
// rangeChanged is expected: 60 / 120 = 0.5 s, later 60 / 30 = 2 s at the detected rate.
void AnalysisFragmentControllerTest::captureRateChangeKeepsTheRange()
{
    open(m_clip100);
    QVERIFY(m_fragment->setRangeFrames(30, 90));

    QSignalSpy ranges(m_fragment.get(), &AnalysisFragmentController::rangeChanged);
    QVERIFY(m_session->setCaptureFrameRate(120.0));
    QCOMPARE(ranges.count(), 1);
    QCOMPARE(m_fragment->startFrame(), 30);
    QCOMPARE(m_fragment->endFrameExclusive(), 90);
    QVERIFY(m_fragment->rangeCustomized());
    QCOMPARE(m_fragment->physicalDurationUs(), 500'000);

    QVERIFY(m_session->setCaptureFrameRate(120.0));
    QCOMPARE(ranges.count(), 1);

    m_session->clearCaptureFrameRateOverride();
    QCOMPARE(ranges.count(), 2);
    QCOMPARE(m_fragment->physicalDurationUs(), 2'000'000);
    QCOMPARE(m_fragment->startFrame(), 30);
}

void AnalysisFragmentControllerTest::lockBlocksSettersButNotRefresh()
{
    open(m_clip100);
    QVERIFY(m_fragment->setRangeFrames(30, 90));
    m_fragment->setLocked(true);

    QSignalSpy ranges(m_fragment.get(), &AnalysisFragmentController::rangeChanged);
    QVERIFY(!m_fragment->setRangeFrames(0, 10));
    QVERIFY(!m_fragment->setStartFrame(0));
    QVERIFY(!m_fragment->setEndFrameInclusive(50));
    m_fragment->clearRange();
    QCOMPARE(ranges.count(), 0);
    QCOMPARE(m_fragment->startFrame(), 30);

    // The session's changes still come through.
    QVERIFY(m_session->setCaptureFrameRate(60.0));
    QCOMPARE(ranges.count(), 1);

    m_fragment->setLocked(false);
    QVERIFY(m_fragment->setStartFrame(0));
    QCOMPARE(m_fragment->startFrame(), 0);
}

// The range belongs to one source. It is withdrawn before openSource() returns and set anew when
// the next video is ready: [30, 90) does not carry over to the 30-frame clip, which starts with
// [0, 30).
void AnalysisFragmentControllerTest::followsTheSessionAcrossSources()
{
    open(m_clip100);
    QVERIFY(m_fragment->setRangeFrames(30, 90));

    QSignalSpy ranges(m_fragment.get(), &AnalysisFragmentController::rangeChanged);
    m_session->openSource(QUrl::fromLocalFile(m_clip30));
    // While the new file is analysed there is no usable video.
    QVERIFY(m_session->busy());
    QCOMPARE(ranges.count(), 1);
    QVERIFY(!m_fragment->available());
    QVERIFY(!m_fragment->selectionValid());
    QCOMPARE(m_fragment->endFrameExclusive(), 0);
    QCOMPARE(m_fragment->playbackStartUs(), 0);
    QCOMPARE(m_fragment->physicalDurationUs(), 0);

    QTRY_VERIFY_WITH_TIMEOUT(m_session->ready(), 20000);
    QCOMPARE(ranges.count(), 2);
    QCOMPARE(m_fragment->startFrame(), 0);
    QCOMPARE(m_fragment->endFrameExclusive(), 30);
    QVERIFY(!m_fragment->rangeCustomized());

    // A failed open leaves nothing to select.
    m_session->openSource(QUrl(QStringLiteral("https://example.com/clip.mp4")));
    QCOMPARE(ranges.count(), 3);
    QVERIFY(!m_fragment->available());
    QCOMPARE(m_fragment->endFrameExclusive(), 0);
    QVERIFY(!m_fragment->selectionValid());
}

QTEST_MAIN(AnalysisFragmentControllerTest)
#include "tst_analysis_fragment_controller.moc"
