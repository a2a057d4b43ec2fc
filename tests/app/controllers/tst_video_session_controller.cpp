/*
 * Drives a video session controller through its whole life and checks the state, values and signal
 * order it shows. Some tests run the real analyzer on small clips written at start-up; others plug
 * in a scripted job whose steps the test queues from the GUI thread, which makes the timing
 * repeatable. Job messages and results reach the session through the event loop, so a check made
 * straight after a call sees the state before any result, and later checks must spin the loop
 * first. Scripted jobs, media runtimes and clips are created before the session that uses them and
 * outlive it.
 */
#include "media/libav_runtime.h"
#include "media/libav_video_analyzer.h"
#include "app/controllers/media_runtime_controller.h"
#include "tests/support/synthetic_video_writer.h"
#include "app/controllers/video_session_controller.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QWaitCondition>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

using namespace vexo;
using namespace vexo::ui::controllers;
using State = VideoSessionController::AnalysisState;

namespace {

// An analysis pass that the test drives from the GUI thread: the job performs the queued
// actions in order and waits for more until it is told to finish. With endOnCancel it also
// ends by itself once the session raises the cancel flag, after a deliberately slow wind-down,
// so that a caller that does not wait for the job would return before it ended.
class ScriptedAnalysis {
public:
    // The state lives behind a shared pointer because the runner works on a pool thread and keeps
    // its own reference to it.
    explicit ScriptedAnalysis(bool endOnCancel = false)
        : m_shared(std::make_shared<Shared>())
    {
        // Written before a runner is handed out, so the job can read this plain bool without a
        // lock or an atomic.
        m_shared->endOnCancel = endOnCancel;
    }

    // These three calls may come before the job has started: the action waits in the list until
    // the run reaches it. A test can therefore queue its finish right after openSource.
    void firstFrame(const QImage& image) { push({Action::FirstFrame, image, 0.0, {}}); }
    void progress(double value) { push({Action::Progress, {}, value, {}}); }
    void finish(const VideoAnalysisResult& result) { push({Action::Finish, {}, 0.0, result}); }

    // Counts runs that were started, including failed and cancelled ones. Tests use it to prove
    // that a refused open or retry launched no job.
    int runs() const { return m_shared->runs.load(); }
    bool ended() const { return m_shared->ended.load(); }

    // The returned function holds the shared state, not this object. Successive runs read the same
    // queue, so an action left over from one run would be performed by the next; each run needs
    // its own finish.
    VideoAnalysisRunner runner() const
    {
        return [shared = m_shared](const QString&, const VideoAnalysisHooks& hooks) {
            ++shared->runs;
            // Cleared for each run, so a true value refers to the latest run and not to an earlier
            // one.
            shared->ended = false;
            // Caps the whole run at 20 seconds from its start, so a test that forgets to finish
            // the job fails instead of hanging.
            const QDeadlineTimer deadline(20000);
            // Stays at Forever, which does not expire, until the loop first sees the cancel flag
            // with nothing left to do.
            QDeadlineTimer idleAfterCancel(QDeadlineTimer::Forever);
            // The loop holds the mutex while it looks at the queue and gives it up for the wait,
            // the slow wind-down and the hook calls.
            QMutexLocker lock(&shared->mutex);
            for (;;) {
                if (shared->actions.isEmpty()) {
                    // Looked at only when the queue is empty, so actions queued before or after a
                    // cancel are still performed first. Without endOnCancel the flag does not end
                    // the run here, which lets a test post messages after a cancel.
                    if (shared->endOnCancel && hooks.cancelled()) {
                        // Released before the sleep so that a push from the GUI thread is not held
                        // up by the wind-down.
                        lock.unlock();
                        // Long enough that a destructor which returned without waiting would leave
                        // ended() false when the test reads it.
                        QThread::msleep(100);
                        shared->ended = true;
                        return VideoAnalysisResult::makeCancelled();
                    }
                    // A failed test may leave a cancelled run waiting for actions that never
                    // come; do not hold the session's destructor for long then.
                    if (hooks.cancelled() && idleAfterCancel.isForever())
                        idleAfterCancel.setRemainingTime(2000);
                    // Both limits are tested only with an empty queue. The two-second one is
                    // started once, at the first idle pass after the cancel, and later passes do
                    // not extend it.
                    if (deadline.hasExpired() || idleAfterCancel.hasExpired()) {
                        shared->ended = true;
                        return VideoAnalysisResult::makeFailed(
                            QStringLiteral("scripted analysis was never finished"));
                    }
                    // Gives up the mutex while waiting and takes it again before returning. The 5
                    // ms limit is needed because raising the cancel flag wakes nobody: without it
                    // an idle job would notice a cancel only at the next push.
                    shared->wake.wait(&shared->mutex, 5);
                    continue;
                }
                // Taken as a copy while the lock is held, since push may change the list as soon
                // as the lock is gone.
                const Action action = shared->actions.takeFirst();
                // The hooks call into the session's code, so they run without the mutex; the test
                // thread can go on queueing actions meanwhile.
                lock.unlock();
                switch (action.kind) {
                case Action::FirstFrame:
                    hooks.firstFrame(action.image);
                    break;
                case Action::Progress:
                    hooks.progress(action.value);
                    break;
                case Action::Finish:
                    // Set before the return, so ended() can turn true a moment before the session
                    // has the result. The locker is already unlocked here and copes with that when
                    // it is destroyed.
                    shared->ended = true;
                    return action.result;
                }
                // The top of the loop reads the queue and expects the mutex to be held.
                lock.relock();
            }
        };
    }

private:
    // One struct serves the three kinds; just the field that belongs to the kind is read, and push
    // callers fill the others with empty values.
    struct Action {
        enum Kind { FirstFrame, Progress, Finish } kind;
        QImage image;
        double value;
        VideoAnalysisResult result;
    };
    // The mutex guards the action list. The two atomics are read by the test thread without it,
    // and endOnCancel does not change once a run has begun.
    struct Shared {
        QMutex mutex;
        QWaitCondition wake;
        QList<Action> actions;
        bool endOnCancel = false;
        std::atomic_int runs{0};
        std::atomic_bool ended{false};
    };

    // Runs on the test thread. The append happens under the lock, so the job cannot miss an action
    // between finding the list empty and starting to wait.
    void push(const Action& action)
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->actions.append(action);
        m_shared->wake.wakeAll();
    }

    std::shared_ptr<Shared> m_shared;
};

// The session's signals in the order they arrived.
class SignalLog : public QObject {
public:
    // A log records from the moment it is built, so tests create it after the steps whose signals
    // they do not want to see. It is declared after the session and thus destroyed first, which
    // ends its connections.
    explicit SignalLog(VideoSessionController* session)
    {
        // Builds one slot per signal. The slot stores the bare char pointer, which is fine because
        // the names passed in are string literals and live as long as the program.
        auto record = [this](const char* name) { return [this, name] { names.append(name); }; };
        connect(session, &VideoSessionController::progressChanged, this, record("progress"));
        connect(session, &VideoSessionController::firstFrameReady, this, record("firstFrame"));
        connect(session, &VideoSessionController::stateChanged, this, record("state"));
        connect(session, &VideoSessionController::sourceChanged, this, record("source"));
        connect(session, &VideoSessionController::videoInfoChanged, this, record("videoInfo"));
        connect(session, &VideoSessionController::errorMessageChanged, this,
                record("errorMessage"));
    }

    // Public so that a test can clear it between two phases and compare each phase separately.
    QStringList names;
};

// A consistent result for scripted successes: 30 frames at 30 fps last 1,000,000 microseconds. The
// 64x48 size, the 30 frames and the detected rate of 30 are what the tests compare against later.
VideoInfo scriptedInfo(const QString& path)
{
    VideoInfo info;
    info.filePath = path;
    info.containerName = QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2");
    info.codecName = QStringLiteral("h264");
    info.frameSize = QSize(64, 48);
    info.frameCount = 30;
    info.durationUs = 1'000'000;
    info.nominalFrameRate = 30.0;
    info.detectedCaptureFrameRate = 30.0;
    info.captureFrameRate = 30.0;
    return info;
}

// Runs the analyzer directly, without a session, to learn which message it gives for a file. An
// empty return means the file was accepted, so the caller has to check for that before using the
// text as an expectation.
QString analyzerMessage(const QString& path)
{
    LibavVideoAnalyzer analyzer({});
    VideoInfo info;
    QString error;
    if (analyzer.analyze(path, &info, &error, {}, {}))
        return QString();
    return error;
}

} // namespace

// The clips are written once for the whole run, while init and cleanup wrap each data row with a
// fresh media runtime. Functions ending in _data supply the rows of the test they are named after;
// they run after initTestCase and can use the clip paths. Sessions are locals of the tests, so
// they are gone before cleanup drops the runtime they were given as a raw pointer.
class VideoSessionControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mediaRuntimeReportsLoadedLibraries();
    void mediaRuntimeRefusesOtherMajorVersions();

    void readyOnGeneratedClip_data();
    void readyOnGeneratedClip();
    void signalsOfAScriptedRun();
    void setCaptureFrameRate_data();
    void setCaptureFrameRate();
    void captureFrameRateRefusedWithoutReadySource();
    void lockBlocksCaptureFrameRateChanges();
    void progressMessages_data();
    void progressMessages();
    void cancelOnGeneratedClip();
    void messagesAfterCancelAreDropped();
    void openSourceChecks_data();
    void openSourceChecks();
    void refusedUrls_data();
    void refusedUrls();
    void repeatedFailureSignalsOnlyWhatChanged();
    void analysisFailures_data();
    void analysisFailures();
    void retryAnalysisRunsTheSamePathAgain();
    void dialogSelectionsOpenTheFile_data();
    void dialogSelectionsOpenTheFile();
    void unusableMediaRuntimeRefusesAnalysis_data();
    void unusableMediaRuntimeRefusesAnalysis();
    void destructionWaitsForTheJob();

private:
    // Only builds a path inside the temporary directory; the file need not exist, which the
    // missing-file tests rely on.
    QString clipPath(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    void waitUntilSettled(VideoSessionController& session);

    // Removes the directory with its clips when the fixture is destroyed.
    QTemporaryDir m_dir;
    QString m_clip30;
    QString m_clipVariable;
    QString m_clipTruncated;
    std::unique_ptr<MediaRuntimeController> m_runtime;
};

void VideoSessionControllerTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Qt and other Unix code look up the temporary directory in TMPDIR, so temporary files made
    // from here on land in the directory that is removed at the end.
    qputenv("TMPDIR", QFile::encodeName(m_dir.path()));

    QString error;
    test_support::SyntheticVideoSettings settings;
    settings.width = 64;
    settings.height = 48;
    m_clip30 = clipPath("clip30.mp4");
    QVERIFY2(test_support::writeSyntheticVideo(m_clip30, settings, nullptr, &error),
             qPrintable(error));

    // Alternating short and long intervals all along: the analyzer cannot trust a capture rate.
    test_support::SyntheticVideoSettings variable = settings;
    // With 300 ticks per second, the intervals of 5 and 15 ticks below are about 16.7 ms and 50
    // ms. They average 10 ticks, or 30 fps, although no single interval matches that rate.
    variable.timeBase = {1, 300};
    qint64 time = 0;
    for (int i = 0; i < variable.frameCount; ++i) {
        variable.timestamps.append(time);
        // Even frames are followed by the short gap and odd ones by the long gap, giving
        // timestamps 0, 5, 20, 25, 40 and so on. They rise strictly.
        time += i % 2 == 0 ? 5 : 15;
    }
    m_clipVariable = clipPath("variable.mp4");
    QVERIFY2(test_support::writeSyntheticVideo(m_clipVariable, variable, nullptr, &error),
             qPrintable(error));

    test_support::SyntheticVideoSettings truncated = settings;
    // Meant to be refused by the analyzer. analysisFailures confirms that first, so a clip that
    // became readable would be reported as a fixture problem.
    truncated.frameCount = 60;
    truncated.truncateToFraction = 0.5;
    m_clipTruncated = clipPath("truncated.mp4");
    QVERIFY2(test_support::writeSyntheticVideo(m_clipTruncated, truncated, nullptr, &error),
             qPrintable(error));
}

void VideoSessionControllerTest::init()
{
    // A new runtime per row keeps rows independent. If the loaded libraries do not fit, the check
    // fails here and Qt skips the test body.
    m_runtime = std::make_unique<MediaRuntimeController>();
    QVERIFY2(m_runtime->available(), qPrintable(m_runtime->errorMessage()));
}

void VideoSessionControllerTest::cleanup()
{
    m_runtime.reset();
}

// Spins the event loop, without which the job's result would not be taken and busy would stay
// true. A timeout leaves just this helper, not the calling test, so callers check the state
// themselves afterwards.
void VideoSessionControllerTest::waitUntilSettled(VideoSessionController& session)
{
    QTRY_VERIFY_WITH_TIMEOUT(!session.busy(), 20000);
}

void VideoSessionControllerTest::mediaRuntimeReportsLoadedLibraries()
{
    MediaRuntimeController runtime;
    // Connected after construction, so the zero count at the end says that reading the properties
    // does not announce a change.
    QSignalSpy status(&runtime, &MediaRuntimeController::statusChanged);
    QVERIFY(runtime.available());
    QVERIFY(runtime.errorMessage().isEmpty());
    // The summary is one string of name and version pairs, such as "libavcodec 58.134.100", joined
    // by a comma and a space. The order of the five libraries is part of the check.
    const QStringList entries = runtime.versionSummary().split(QStringLiteral(", "));
    QCOMPARE(entries.size(), 5);
    const QStringList libraries{"libavformat", "libavcodec", "libavutil", "libswscale",
                                "libswresample"};
    const QRegularExpression version(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"));
    for (int i = 0; i < entries.size(); ++i) {
        const QStringList parts = entries[i].split(QLatin1Char(' '));
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0], libraries[i]);
        QVERIFY2(version.match(parts[1]).hasMatch(), qPrintable(entries[i]));
    }
    // Reads the value by name through the meta-object, as QML bindings do, so a missing or renamed
    // property is caught too.
    QCOMPARE(runtime.property("available").toBool(), true);
    QCOMPARE(status.count(), 0);
}

void VideoSessionControllerTest::mediaRuntimeRefusesOtherMajorVersions()
{
    // Starting from the header versions leaves avcodec as the single difference, so the refusal
    // can be traced to it.
    LibavVersionWords loaded = LibavRuntime::headerVersions();
    // A version word holds the major number from bit 16 up, the minor in the next eight bits and
    // the micro in the lowest eight: this one is 58.134.100, or 3835492. The test needs headers
    // with a different avcodec major.
    loaded.avcodec = (58u << 16) | (134u << 8) | 100u;
    MediaRuntimeController runtime(loaded);
    QVERIFY(!runtime.available());
    // The text contains a version and a build number; it has to be kept in step with what the
    // controller reports, as does the copy in unusableMediaRuntimeRefusesAnalysis_data.
    QCOMPARE(runtime.errorMessage(),
             QStringLiteral("The FFmpeg DLL versions do not match the headers used to build "
                            "vexo-motion 0.3.37 build 74."));
    QCOMPARE(runtime.versionSummary(), LibavRuntime::versionSummary(loaded));
    QVERIFY(runtime.versionSummary().contains(QStringLiteral("libavcodec 58.134.100")));
}

void VideoSessionControllerTest::readyOnGeneratedClip_data()
{
    QTest::addColumn<QString>("clip");
    // Zero means that no capture rate could be detected.
    QTest::addColumn<double>("detected");
    QTest::addColumn<bool>("variable");

    QTest::addRow("container declares 30 fps") << m_clip30 << 30.0 << false;
    QTest::addRow("no usable capture rate") << m_clipVariable << 0.0 << true;
}

void VideoSessionControllerTest::readyOnGeneratedClip()
{
    QFETCH(QString, clip);
    QFETCH(double, detected);
    QFETCH(bool, variable);

    VideoSessionController session(m_runtime.get());
    // Both spies are attached before the open, so signals sent from inside openSource are counted
    // as well.
    QSignalSpy firstFrames(&session, &VideoSessionController::firstFrameReady);
    QSignalSpy sources(&session, &VideoSessionController::sourceChanged);

    session.openSource(QUrl::fromLocalFile(clip));
    // These checks hold however fast the job is, because its result cannot be taken before the
    // event loop runs.
    QCOMPARE(session.state(), State::Analyzing);
    QVERIFY(session.busy());
    QVERIFY(session.hasSource());
    QCOMPARE(session.filePath(), QFileInfo(clip).absoluteFilePath());
    QCOMPARE(session.fileName(), QFileInfo(clip).fileName());
    QCOMPARE(session.frameCount(), 0);
    waitUntilSettled(session);

    QCOMPARE(session.state(), State::Ready);
    QVERIFY2(session.errorMessage().isEmpty(), qPrintable(session.errorMessage()));
    QVERIFY(session.ready() && !session.hasError() && !session.cancelled());
    QCOMPARE(sources.count(), 1);
    QCOMPARE(firstFrames.count(), 1);
    // The outer first() picks the emission, the inner one its first argument, the image.
    const QImage first = firstFrames.first().first().value<QImage>();
    QCOMPARE(first.size(), QSize(64, 48));

    QCOMPARE(session.progress(), 1.0);
    QVERIFY(session.progressKnown());
    QCOMPARE(session.frameWidth(), 64);
    QCOMPARE(session.frameHeight(), 48);
    QCOMPARE(session.frameCount(), 30);
    QVERIFY(session.durationUs() > 0);
    QCOMPARE(session.playbackDurationUs(), session.durationUs());
    QCOMPARE(session.videoInfo().filePath, clip);
    QCOMPARE(session.variableFrameRate(), variable);
    QCOMPARE(session.detectedCaptureFrameRate(), detected);
    // A successful analysis starts with a manual rate of 240 whatever was detected, 30 or nothing.
    // That is why no rate is required yet, even for the variable clip.
    QCOMPARE(session.captureFrameRate(), 240.0);
    QVERIFY(session.captureFrameRateManual());
    QVERIFY(session.captureFrameRateKnown());
    QVERIFY(!session.captureFrameRateRequired());
    QCOMPARE(session.effectiveFrameRate(), 240.0);

    QSignalSpy infos(&session, &VideoSessionController::videoInfoChanged);
    // Falls back to the detected rate. For the first clip that is 30 and the rate is known; for
    // the variable clip it is 0, so the rate becomes unknown and one is required from the user.
    session.clearCaptureFrameRateOverride();
    QCOMPARE(infos.count(), 1);
    QCOMPARE(session.captureFrameRate(), detected);
    QVERIFY(!session.captureFrameRateManual());
    QCOMPARE(session.captureFrameRateRequired(), detected == 0.0);
    QCOMPARE(session.captureFrameRateKnown(), detected > 0.0);

    // Nothing is left to clear, so no second signal may be sent.
    session.clearCaptureFrameRateOverride();
    QCOMPARE(infos.count(), 1);
}

void VideoSessionControllerTest::signalsOfAScriptedRun()
{
    ScriptedAnalysis analysis;
    VideoSessionController session(m_runtime.get(), analysis.runner());
    SignalLog log(&session);
    QSignalSpy firstFrames(&session, &VideoSessionController::firstFrameReady);

    session.openSource(QUrl::fromLocalFile(m_clip30));
    // Opening sends its signals before it returns, so no event loop is needed here. The state
    // follows the new source and the reset video information, which a listener on stateChanged can
    // already read.
    QCOMPARE(log.names, (QStringList{"videoInfo", "source", "state", "progress"}));
    log.names.clear();

    analysis.firstFrame(QImage(8, 6, QImage::Format_RGBA8888));
    analysis.progress(0.25);
    // Hook calls come from the job's thread and show up once the event loop runs, in the order
    // they were made.
    QTRY_COMPARE(log.names, (QStringList{"firstFrame", "progress"}));
    QCOMPARE(firstFrames.first().first().value<QImage>().size(), QSize(8, 6));
    QCOMPARE(session.progress(), 0.25);

    analysis.finish(VideoAnalysisResult::makeSucceeded(scriptedInfo(m_clip30)));
    QTRY_COMPARE(session.state(), State::Ready);
    // The second progress belongs to the success, which moves progress from 0.25 to its final
    // value. The state comes last, so whoever reacts to Ready finds the video information in
    // place.
    QCOMPARE(log.names,
             (QStringList{"firstFrame", "progress", "progress", "videoInfo", "state"}));
    QCOMPARE(session.frameHeight(), 48);
    QCOMPARE(session.detectedCaptureFrameRate(), 30.0);
    QCOMPARE(session.captureFrameRate(), 240.0);
}

void VideoSessionControllerTest::setCaptureFrameRate_data()
{
    QTest::addColumn<bool>("clearFirst");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("rateAfter");
    QTest::addColumn<bool>("manualAfter");
    // How many videoInfoChanged signals the call itself may send: one when the rate or its manual
    // flag changes, otherwise none.
    QTest::addColumn<int>("signalCount");

    const double inf = std::numeric_limits<double>::infinity();
    QTest::addRow("ordinary rate") << false << 59.94 << true << 59.94 << true << 1;
    QTest::addRow("upper limit accepted") << false << 10000.0 << true << 10000.0 << true << 1;
    // The next double above 10000, larger by about 0.0000000000018, which shows that the limit
    // itself is the last value accepted.
    QTest::addRow("just above the limit refused")
        << false << std::nextafter(10000.0, inf) << false << 240.0 << true << 0;
    QTest::addRow("zero refused") << false << 0.0 << false << 240.0 << true << 0;
    QTest::addRow("negative refused") << false << -30.0 << false << 240.0 << true << 0;
    // NaN compares false with every number, so a plain test for values at or below zero would let
    // it through.
    QTest::addRow("NaN refused") << false << std::nan("") << false << 240.0 << true << 0;
    QTest::addRow("infinity refused") << false << inf << false << 240.0 << true << 0;
    // Accepted means the rate is in force afterwards, not that something changed: the call returns
    // true without a signal.
    QTest::addRow("same manual value again is silent")
        << false << 240.0 << true << 240.0 << true << 0;
    // The number stays at 30, but its origin changes from detected to manual, and that alone is
    // worth a signal.
    QTest::addRow("detected value after clearing becomes manual")
        << true << 30.0 << true << 30.0 << true << 1;
}

void VideoSessionControllerTest::setCaptureFrameRate()
{
    QFETCH(bool, clearFirst);
    QFETCH(double, value);
    QFETCH(bool, accepted);
    QFETCH(double, rateAfter);
    QFETCH(bool, manualAfter);
    QFETCH(int, signalCount);

    VideoSessionController session(m_runtime.get());
    session.openSource(QUrl::fromLocalFile(m_clip30));
    waitUntilSettled(session);
    QCOMPARE(session.state(), State::Ready);
    if (clearFirst) {
        session.clearCaptureFrameRateOverride();
        QCOMPARE(session.captureFrameRate(), 30.0);
    }

    // Attached after the optional clearing, whose own signal would otherwise be counted.
    QSignalSpy infos(&session, &VideoSessionController::videoInfoChanged);
    QCOMPARE(session.setCaptureFrameRate(value), accepted);
    QCOMPARE(session.captureFrameRate(), rateAfter);
    QCOMPARE(session.captureFrameRateManual(), manualAfter);
    QCOMPARE(infos.count(), signalCount);
    // A refused rate is reported by the return value alone and leaves no message.
    QVERIFY(session.errorMessage().isEmpty());
}

void VideoSessionControllerTest::captureFrameRateRefusedWithoutReadySource()
{
    ScriptedAnalysis analysis;
    VideoSessionController session(m_runtime.get(), analysis.runner());
    QSignalSpy infos(&session, &VideoSessionController::videoInfoChanged);
    // The refusal is tried in three states: before a source is opened, during the analysis and
    // after a failure.
    QVERIFY(!session.setCaptureFrameRate(120.0));

    session.openSource(QUrl::fromLocalFile(m_clip30));
    QVERIFY(!session.setCaptureFrameRate(120.0));
    // Clearing during the analysis must be silent too; the signal count at the end would show an
    // extra emission.
    session.clearCaptureFrameRateOverride();
    analysis.finish(VideoAnalysisResult::makeFailed(QStringLiteral("broken")));
    waitUntilSettled(session);
    QCOMPARE(session.state(), State::Error);
    QVERIFY(!session.setCaptureFrameRate(120.0));
    QCOMPARE(session.captureFrameRate(), 0.0);
    // The rate is 0 here, yet none is asked for, because without a ready video there is nothing to
    // apply it to.
    QVERIFY(!session.captureFrameRateRequired());
    QCOMPARE(infos.count(), 2); // the reset at the open and the one of the failure
}

void VideoSessionControllerTest::lockBlocksCaptureFrameRateChanges()
{
    VideoSessionController session(m_runtime.get());
    session.openSource(QUrl::fromLocalFile(m_clip30));
    waitUntilSettled(session);
    QCOMPARE(session.state(), State::Ready);

    QSignalSpy infos(&session, &VideoSessionController::videoInfoChanged);
    session.setOperationLocked(true);
    QVERIFY(!session.setCaptureFrameRate(100.0));
    session.clearCaptureFrameRateOverride();
    // A retry that got through would switch to Analyzing at once, so the state can be checked
    // without waiting.
    session.retryAnalysis();
    QCOMPARE(session.state(), State::Ready);
    QCOMPARE(session.captureFrameRate(), 240.0);
    QCOMPARE(infos.count(), 0);

    session.setOperationLocked(false);
    // The same value that was refused above now passes, so the lock was the reason for the
    // refusal.
    QVERIFY(session.setCaptureFrameRate(100.0));
    QCOMPARE(infos.count(), 1);
}

void VideoSessionControllerTest::progressMessages_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("progress");
    QTest::addColumn<bool>("known");

    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::addRow("ordinary value") << QList<double>{0.3} << 0.3 << true;
    // A running job is held at 0.99 at most, which keeps 1.0 for a finished analysis.
    QTest::addRow("above one shows as 0.99") << QList<double>{1.5} << 0.99 << true;
    QTest::addRow("exactly one shows as 0.99") << QList<double>{1.0} << 0.99 << true;
    // Progress does not move backwards: after 0.6 a message of 0.2 leaves 0.6 in place.
    QTest::addRow("lower value keeps progress") << QList<double>{0.6, 0.2} << 0.6 << true;
    // An unknown amount changes just the known flag; the last figure, 0.4, is kept and a later
    // valid value makes it known again.
    QTest::addRow("minus one keeps the last progress")
        << QList<double>{0.4, -1.0} << 0.4 << false;
    QTest::addRow("known again after unknown") << QList<double>{0.4, -1.0, 0.5} << 0.5 << true;
    QTest::addRow("NaN is unknown") << QList<double>{nan} << 0.0 << false;
    QTest::addRow("infinity is unknown") << QList<double>{inf} << 0.0 << false;
    QTest::addRow("zero is known") << QList<double>{0.0} << 0.0 << true;
}

void VideoSessionControllerTest::progressMessages()
{
    QFETCH(QList<double>, values);
    QFETCH(double, progress);
    QFETCH(bool, known);

    ScriptedAnalysis analysis;
    VideoSessionController session(m_runtime.get(), analysis.runner());
    session.openSource(QUrl::fromLocalFile(m_clip30));
    // Attached after the open, which sends a progress signal of its own that must not be counted.
    QSignalSpy progressSpy(&session, &VideoSessionController::progressChanged);
    for (double value : values)
        analysis.progress(value);
    // Every accepted message announces itself, also when the value does not move.
    QTRY_COMPARE(progressSpy.count(), values.size());
    QCOMPARE(session.progress(), progress);
    QCOMPARE(session.progressKnown(), known);

    analysis.finish(VideoAnalysisResult::makeSucceeded(scriptedInfo(m_clip30)));
    waitUntilSettled(session);
    // Success sets progress to 1.0 and known, also in the rows that ended with an unknown value.
    QCOMPARE(session.progress(), 1.0);
    QVERIFY(session.progressKnown());
}

void VideoSessionControllerTest::cancelOnGeneratedClip()
{
    VideoSessionController session(m_runtime.get());
    session.openSource(QUrl::fromLocalFile(m_clip30));
    // Attached after the open, so the first state counted is Cancelling and the second Cancelled.
    QSignalSpy states(&session, &VideoSessionController::stateChanged);
    QSignalSpy messages(&session, &VideoSessionController::errorMessageChanged);

    // The job may already have ended on its pool thread, but its result is only taken from
    // the event loop, so the session is still analysing here.
    session.cancelAnalysis();
    QCOMPARE(session.state(), State::Cancelling);
    QVERIFY(session.cancelling() && session.busy());
    QCOMPARE(states.count(), 1);
    // A repeated request while cancelling changes nothing and sends no signal.
    session.cancelAnalysis();
    QCOMPARE(states.count(), 1);

    waitUntilSettled(session);
    QCOMPARE(session.state(), State::Cancelled);
    QVERIFY(session.cancelled());
    QCOMPARE(states.count(), 2);
    QVERIFY(session.errorMessage().isEmpty());
    QCOMPARE(messages.count(), 0);
    // Even if the job had read the whole clip before the cancel, its result is dropped: size,
    // frame count and path stay empty, while the source is kept.
    QCOMPARE(session.frameCount(), 0);
    QCOMPARE(session.frameWidth(), 0);
    QVERIFY(session.videoInfo().filePath.isEmpty());
    QVERIFY(session.hasSource());

    session.cancelAnalysis();
    QCOMPARE(session.state(), State::Cancelled);
    QCOMPARE(states.count(), 2);
}

void VideoSessionControllerTest::messagesAfterCancelAreDropped()
{
    ScriptedAnalysis analysis;
    VideoSessionController session(m_runtime.get(), analysis.runner());
    session.openSource(QUrl::fromLocalFile(m_clip30));
    analysis.progress(0.2);
    // Waiting for this value proves the job is running and gives a figure to compare with after
    // the cancel.
    QTRY_COMPARE(session.progress(), 0.2);

    // Both spies are in place before the cancel, so a message that slipped through later would be
    // counted.
    QSignalSpy firstFrames(&session, &VideoSessionController::firstFrameReady);
    QSignalSpy progressSpy(&session, &VideoSessionController::progressChanged);
    session.cancelAnalysis();
    // Posted by the job after the flag went up, and a success the job itself turns into a
    // cancellation because the flag is raised.
    analysis.firstFrame(QImage(4, 4, QImage::Format_RGBA8888));
    analysis.progress(0.7);
    analysis.finish(VideoAnalysisResult::makeSucceeded(scriptedInfo(m_clip30)));
    waitUntilSettled(session);

    QCOMPARE(session.state(), State::Cancelled);
    QCOMPARE(firstFrames.count(), 0);
    QCOMPARE(progressSpy.count(), 0);
    // Still the value from before the cancel; the 0.7 posted afterwards was ignored.
    QCOMPARE(session.progress(), 0.2);
    QCOMPARE(session.frameCount(), 0);
}

void VideoSessionControllerTest::openSourceChecks_data()
{
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("unsaved");
    QTest::addColumn<bool>("analysing");
    QTest::addColumn<bool>("expectMessage");

    // The rows fix the order of the checks: the lock first, then an unsaved result, then a running
    // analysis. Only the unsaved result explains itself with a message, so a row with two
    // conditions shows which one was met first.
    QTest::addRow("locked is silent") << true << false << false << false;
    QTest::addRow("locked goes before unsaved") << true << true << false << false;
    QTest::addRow("unsaved result refused with a message") << false << true << false << true;
    QTest::addRow("unsaved goes before analysing") << false << true << true << true;
    QTest::addRow("analysing is silent") << false << false << true << false;
}

void VideoSessionControllerTest::openSourceChecks()
{
    QFETCH(bool, locked);
    QFETCH(bool, unsaved);
    QFETCH(bool, analysing);
    QFETCH(bool, expectMessage);

    ScriptedAnalysis analysis;
    VideoSessionController session(m_runtime.get(), analysis.runner());
    session.openSource(QUrl::fromLocalFile(m_clip30));
    if (!analysing) {
        analysis.finish(VideoAnalysisResult::makeSucceeded(scriptedInfo(m_clip30)));
        waitUntilSettled(session);
        QCOMPARE(session.state(), State::Ready);
    }
    const State stateBefore = session.state();
    session.setOperationLocked(locked);
    session.setUnsavedResult(unsaved);

    SignalLog log(&session);
    // A different clip from the one already open, so that a switch would show in filePath.
    session.openSource(QUrl::fromLocalFile(m_clipVariable));

    QCOMPARE(log.names, expectMessage ? QStringList{"errorMessage"} : QStringList{});
    QCOMPARE(session.errorMessage(),
             expectMessage ? QStringLiteral("Save or discard the current analysis result before "
                                            "opening another video.")
                           : QString());
    QCOMPARE(session.state(), stateBefore);
    // The message is shown without entering the Error state; hasError follows the state, not the
    // text.
    QVERIFY(!session.hasError());
    QCOMPARE(session.filePath(), QFileInfo(m_clip30).absoluteFilePath());
    QCOMPARE(session.frameCount(), analysing ? 0 : 30);

    if (analysing) {
        // Ends the job that is still running; otherwise the session's destructor would have to
        // wait for the script to give up after the cancel.
        analysis.finish(VideoAnalysisResult::makeCancelled());
        waitUntilSettled(session);
    }
    // Still the single run of the first open. It is read after the job has settled, so a second
    // run would have shown.
    QCOMPARE(analysis.runs(), 1);
}

void VideoSessionControllerTest::refusedUrls_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("message");

    const QString noFile = QStringLiteral("No video file was selected.");
    const QString notLocal = QStringLiteral("Only local video files can be analyzed.");
    QTest::addRow("empty URL") << QUrl() << QString() << noFile;
    // The bracket of the IPv6 host is not closed, which makes the URL invalid in strict mode.
    QTest::addRow("invalid URL") << QUrl(QStringLiteral("http://[::1"), QUrl::StrictMode)
                                 << QString() << noFile;
    // The file name is shown decoded, so %20 becomes a space even though the URL is refused.
    QTest::addRow("network URL")
        << QUrl(QStringLiteral("https://example.com/videos/pump%20run.mp4"))
        << QStringLiteral("pump run.mp4") << notLocal;
    QTest::addRow("relative path without scheme")
        << QUrl(QStringLiteral("videos/pump.mp4")) << QStringLiteral("pump.mp4") << notLocal;
    // A path with a control character is refused with the same message as a remote URL, although
    // its scheme is file.
    QTest::addRow("control character in path")
        << QUrl::fromLocalFile(QStringLiteral("/tmp/pu\nmp.mp4")) << QStringLiteral("pu\nmp.mp4")
        << notLocal;
    QTest::addRow("file URL without a path")
        << QUrl(QStringLiteral("file:")) << QString() << noFile;
}

void VideoSessionControllerTest::refusedUrls()
{
    QFETCH(QUrl, url);
    QFETCH(QString, fileName);
    QFETCH(QString, message);

    ScriptedAnalysis analysis;
    VideoSessionController session(m_runtime.get(), analysis.runner());
    // A ready video comes first, so the test also shows that a refused URL clears the earlier
    // source and its 30 frames.
    session.openSource(QUrl::fromLocalFile(m_clip30));
    analysis.finish(VideoAnalysisResult::makeSucceeded(scriptedInfo(m_clip30)));
    waitUntilSettled(session);

    SignalLog log(&session);
    session.openSource(url);
    // Here the message precedes the cleared information and source, unlike a refusal by the media
    // runtime, where it follows them. In both cases the state comes last.
    QCOMPARE(log.names, (QStringList{"errorMessage", "videoInfo", "source", "state"}));
    QCOMPARE(session.state(), State::Error);
    QVERIFY(session.hasError());
    QCOMPARE(session.errorMessage(), message);
    QCOMPARE(session.fileName(), fileName);
    QVERIFY(session.filePath().isEmpty());
    QVERIFY(!session.hasSource());
    QCOMPARE(session.frameCount(), 0);
    QCOMPARE(analysis.runs(), 1);

    // No path to retry.
    session.retryAnalysis();
    QCOMPARE(session.state(), State::Error);
    QCOMPARE(analysis.runs(), 1);
}

void VideoSessionControllerTest::repeatedFailureSignalsOnlyWhatChanged()
{
    VideoSessionController session(m_runtime.get());
    const QUrl url(QStringLiteral("ftp://example.com/a.mp4"));
    session.openSource(url);
    QCOMPARE(session.state(), State::Error);

    // Same message, same state: only the signals that fire on every event.
    SignalLog log(&session);
    // The second failure is identical, so the message and the state do not change and send
    // nothing.
    session.openSource(url);
    QCOMPARE(log.names, (QStringList{"videoInfo", "source"}));
}

void VideoSessionControllerTest::analysisFailures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addRow("missing file") << clipPath("missing.mp4");
    QTest::addRow("truncated file") << m_clipTruncated;
}

void VideoSessionControllerTest::analysisFailures()
{
    QFETCH(QString, path);

    // Taking the text from the analyzer keeps this test valid when its wording changes, and shows
    // that the session passes it on unaltered.
    const QString expected = analyzerMessage(path);
    QVERIFY2(!expected.isEmpty(), "the fixture must be refused by the analyzer");

    VideoSessionController session(m_runtime.get());
    session.openSource(QUrl::fromLocalFile(path));
    waitUntilSettled(session);
    QCOMPARE(session.state(), State::Error);
    QCOMPARE(session.errorMessage(), expected);
    // A failed analysis keeps the source, so that it can be retried.
    QVERIFY(session.hasSource());
    QCOMPARE(session.fileName(), QFileInfo(path).fileName());
    QCOMPARE(session.frameCount(), 0);
}

void VideoSessionControllerTest::dialogSelectionsOpenTheFile_data()
{
    QTest::addColumn<bool>("bare");
    QTest::addRow("file URL") << false;
    // Qt's own Quick file dialog hands a typed path back without a scheme.
    QTest::addRow("bare absolute path") << true;
}

void VideoSessionControllerTest::dialogSelectionsOpenTheFile()
{
    QFETCH(bool, bare);
    VideoSessionController session(m_runtime.get());
    // QUrl built from an absolute path has no scheme, yet it must open like a file URL. A relative
    // path without a scheme is refused, as refusedUrls shows.
    session.openSource(bare ? QUrl(m_clip30) : QUrl::fromLocalFile(m_clip30));
    QCOMPARE(session.filePath(), QFileInfo(m_clip30).absoluteFilePath());
    waitUntilSettled(session);
    QCOMPARE(session.state(), State::Ready);
    QCOMPARE(session.frameCount(), 30);
}

void VideoSessionControllerTest::retryAnalysisRunsTheSamePathAgain()
{
    const QString path = clipPath("appears-later.mp4");
    VideoSessionController session(m_runtime.get());
    session.openSource(QUrl::fromLocalFile(path));
    waitUntilSettled(session);
    QCOMPARE(session.state(), State::Error);

    // The file turns up between the two attempts, so the retry can succeed only by reading the
    // path again.
    QVERIFY(QFile::copy(m_clip30, path));
    QSignalSpy messages(&session, &VideoSessionController::errorMessageChanged);
    QSignalSpy sources(&session, &VideoSessionController::sourceChanged);
    session.retryAnalysis();
    QCOMPARE(session.state(), State::Analyzing);
    QVERIFY(session.errorMessage().isEmpty());
    // The old message is cleared as the retry starts, before the new result is known.
    QCOMPARE(messages.count(), 1);
    waitUntilSettled(session);
    QCOMPARE(session.state(), State::Ready);
    QCOMPARE(session.frameCount(), 30);
    // The path is the same, so a retry does not announce a new source.
    QCOMPARE(sources.count(), 0);

    // The unsaved result does not block a retry.
    session.setUnsavedResult(true);
    session.retryAnalysis();
    QCOMPARE(session.state(), State::Analyzing);
    waitUntilSettled(session);
    QCOMPARE(session.state(), State::Ready);
}

void VideoSessionControllerTest::unusableMediaRuntimeRefusesAnalysis_data()
{
    // False passes a null runtime to the session, true one whose versions do not match the
    // headers.
    QTest::addColumn<bool>("withRuntime");
    QTest::addColumn<QString>("message");

    QTest::addRow("no media runtime")
        << false << QStringLiteral("The embedded FFmpeg libraries are unavailable.");
    QTest::addRow("libraries of another major version")
        << true
        << QStringLiteral("The FFmpeg DLL versions do not match the headers used to build "
                          "vexo-motion 0.3.37 build 74.");
}

void VideoSessionControllerTest::unusableMediaRuntimeRefusesAnalysis()
{
    QFETCH(bool, withRuntime);
    QFETCH(QString, message);

    LibavVersionWords loaded = LibavRuntime::headerVersions();
    // Packs 58.76.100 into the avformat word; the other libraries keep the header versions.
    loaded.avformat = (58u << 16) | (76u << 8) | 100u;
    MediaRuntimeController mismatched(loaded);
    ScriptedAnalysis analysis;
    VideoSessionController session(withRuntime ? &mismatched : nullptr, analysis.runner());
    SignalLog log(&session);
    session.openSource(QUrl::fromLocalFile(m_clip30));
    // The source is set before the refusal is reported, so the user still sees which file was
    // chosen.
    QCOMPARE(log.names, (QStringList{"videoInfo", "source", "errorMessage", "state"}));
    QCOMPARE(session.state(), State::Error);
    QCOMPARE(session.errorMessage(), message);
    QVERIFY(session.hasSource());

    // A retry meets the same check, so the scripted job is not started by either call.
    session.retryAnalysis();
    QCOMPARE(session.state(), State::Error);
    QCOMPARE(analysis.runs(), 0);
}

void VideoSessionControllerTest::destructionWaitsForTheJob()
{
    // Nobody queues a finish here. The job can end only because the destructor raises the cancel
    // flag.
    ScriptedAnalysis analysis(/*endOnCancel=*/true);
    auto session = std::make_unique<VideoSessionController>(m_runtime.get(), analysis.runner());
    QSignalSpy states(session.get(), &VideoSessionController::stateChanged);
    session->openSource(QUrl::fromLocalFile(m_clip30));
    analysis.progress(0.5);
    // Makes sure the job is in the middle of its run when the session is destroyed.
    QTRY_COMPARE(session->progress(), 0.5);
    QCOMPARE(states.count(), 1);

    // Has to block until the job is through its 100 ms wind-down; returning earlier would leave
    // ended() false on the next line.
    session.reset();
    QVERIFY(analysis.ended());
    // The destructor ends the job without sending a state change, so the count stays at the one
    // signal of the open.
    QCOMPARE(states.count(), 1);
    // Whatever the job posted while the session waited is gone with it.
    QCoreApplication::processEvents();
}

// Creates the application object whose event loop the waits depend on. The moc output is included
// after it because the Q_OBJECT class is declared in a source file rather than in a header.
QTEST_MAIN(VideoSessionControllerTest)
#include "tst_video_session_controller.moc"
