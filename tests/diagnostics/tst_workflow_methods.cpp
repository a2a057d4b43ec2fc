/*
 * Drives the diagnostics request methods of a running application through ServiceHarness and
 * checks each request twice, in the JSON answer and in the controller state behind it. One
 * synthetic clip is written for the whole run, while init() and cleanup() give each test row a new
 * application on the shared folder. Tests that need a loaded video go through
 * openThroughService(), which leaves the session ready, playback navigable and the capture rate at
 * 30 fps. The data tables rest on that state, so a refused request is expected to leave exactly
 * those values behind. Revisions tie the requests together: accepted changes raise the number, and
 * a request naming an outdated one is refused.
 */
#include "app/controllers/analysis_fragment_controller.h"
#include "app/controllers/export_controller.h"
#include "app/controllers/preview_controller.h"
#include "app/controllers/processing_settings_controller.h"
#include "app/controllers/video_session_controller.h"
#include "app/playback/playback_controller.h"
#include "media/libav_video_analyzer.h"
#include "tests/diagnostics/service_harness.h"
#include "tests/support/synthetic_video_writer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace vexo;
using namespace vexo::test_diagnostics;

namespace {

// The highest frame index is 89 and the highest exclusive end is 90. The rows of setRange_data()
// and the steps of synchronousRevisionsChain() write 85, 90 and 91 as literals, so a new length
// here means changing them too.
constexpr int kClipFrames = 90;

// Rows keep raw JSON text so that "2" and 2, or 10 and 10.0, reach the service as written. Text
// that does not parse yields an empty object, so a typo in a row shows up as a request without
// parameters and not as a parse error.
QJsonObject paramsFrom(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// QtTest calls init() and cleanup() around each data row, not just around each test function, so
// no row can rely on application state left by the row before it.
class TestWorkflowMethods : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // QtTest pairs a test with its table by name: the slot called like the test plus _data.
    // Renaming one without the other leaves QFETCH without its columns.
    void openVideo_data();
    void openVideo();
    void cancelAnalysis();
    void setCaptureFrameRate_data();
    void setCaptureFrameRate();
    void setRange_data();
    void setRange();
    void setRoi_data();
    void setRoi();
    void setProcessingParameters_data();
    void setProcessingParameters();
    void playback_data();
    void playback();
    void synchronousRevisionsChain();
    void previewAndExport();
    void methodsWithoutASource_data();
    void methodsWithoutASource();

private:
    // Opens the clip through the service and waits until playback can navigate, with the
    // capture rate at the clip's 30 fps.
    bool openThroughService(QString* error);

    // Declared before m_harness, so it is destroyed after it: an application that is still alive
    // at the end keeps its folders until it is gone.
    ServiceEnvironment m_environment;
    // Replaced for each row by init(), and once more by cancelAnalysis(), which needs its own
    // analysis runner. Pointers to controllers taken from it are valid only until the next
    // replacement or reset.
    std::unique_ptr<ServiceHarness> m_harness;
    QString m_clip;
};

// Runs once, and a failure here makes QtTest skip the test functions. The clip is only read or
// linked to afterwards, which is why the rows can share it.
void TestWorkflowMethods::initTestCase()
{
    QVERIFY(m_environment.valid());
    m_clip = m_environment.root() + "/clip.mp4";
    test_support::SyntheticVideoSettings settings;
    settings.width = 98;
    settings.height = 62;
    settings.frameCount = kClipFrames;
    QString error;
    QVERIFY2(test_support::writeSyntheticVideo(m_clip, settings, nullptr, &error),
             qPrintable(error));
}

// The environment is applied before the harness is built, so whatever the application reads while
// it is constructed already sees the test folders.
void TestWorkflowMethods::init()
{
    m_environment.apply();
    m_harness = std::make_unique<ServiceHarness>();
    QString error;
    QVERIFY2(m_harness->start(true, &error), qPrintable(error));
}

// QtTest calls this after a failed row as well, so leftovers do not reach the next one. The
// harness goes first, because a live application could still use or write the files being removed.
// The two export files would otherwise occupy the destination that previewAndExport() expects to
// be free.
void TestWorkflowMethods::cleanup()
{
    m_harness.reset();
    QDir(m_environment.runtime() + "/VEXO").removeRecursively();
    QFile::remove(m_environment.root() + "/out.mp4");
    QFile::remove(m_environment.root() + "/out.mp4.json");
}

// Reports through a return value and a text because QVERIFY ends only the function it stands in:
// used here, it would not stop the calling test. Each stage has its own message, so a timeout
// tells which one stalled.
bool TestWorkflowMethods::openThroughService(QString* error)
{
    auto& app = m_harness->application;
    QJsonObject answer = m_harness->act("diagnostics.openVideo", {{"path", m_clip}});
    if (!answer.value("ok").toBool()) {
        *error = "open refused: " + errorCode(answer);
        return false;
    }
    // An ok answer means only that the request was accepted; the analysis goes on afterwards. The
    // wait runs the event loop, which lets its result arrive.
    if (!QTest::qWaitFor([&] { return app.videoSession()->ready(); }, 20000)) {
        *error = "analysis did not finish: " + app.videoSession()->errorMessage();
        return false;
    }
    if (!QTest::qWaitFor([&] { return app.playback()->canNavigate(); }, 20000)) {
        *error = "playback did not become navigable";
        return false;
    }
    // Fixes the rate that the tables count on: refused rates must leave 30.0 in place, and the
    // frequency band is limited by half of it, 15 Hz.
    answer = m_harness->act("diagnostics.setCaptureFrameRate", {{"framesPerSecond", 30}});
    if (!answer.value("ok").toBool()) {
        *error = "capture rate refused: " + errorCode(answer);
        return false;
    }
    // Callers send playback and settings requests right after this returns, so navigation must be
    // possible again after the rate change. If it was not interrupted, the condition holds at the
    // first check and costs no time.
    if (!QTest::qWaitFor([&] { return app.playback()->canNavigate(); }, 20000)) {
        *error = "playback did not become navigable again";
        return false;
    }
    return true;
}

// An empty expected column means the path must be accepted; otherwise it holds the error code.
// @ROOT@ is replaced by the environment's root folder in openVideo().
void TestWorkflowMethods::openVideo_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    QTest::addRow("a folder") << "@ROOT@" << "invalid_path";
    QTest::addRow("a missing file") << "@ROOT@/missing.mp4" << "invalid_path";
    QTest::addRow("an empty path") << "" << "invalid_path";
    // Each names the clip once the file system cuts or keeps the control character.
    QTest::addRow("a NUL before a second suffix")
        << QString("@ROOT@/clip.mp4" + QString(QChar(0)) + ".txt") << "invalid_path";
    QTest::addRow("a newline") << "@ROOT@/line\nbreak.mp4" << "invalid_path";
    QTest::addRow("a tab") << "@ROOT@/tab\tname.mp4" << "invalid_path";
    QTest::addRow("an escape") << "@ROOT@/esc\x1bname.mp4" << "invalid_path";
    QTest::addRow("a DEL") << "@ROOT@/del\x7fname.mp4" << "invalid_path";
    // Encoded for the file system, a lone surrogate turns into U+FFFD and names the clip.
    QTest::addRow("a lone surrogate") << QString("@ROOT@/sur" + QString(QChar(0xD800)) + "name.mp4")
                                      << "invalid_path";
    // This character takes two UTF-16 units in a QString. Together they are valid text, so the
    // path must pass, unlike the single half 0xD800 in the row above.
    QTest::addRow("a surrogate pair") << "@ROOT@/pair\U0001F600name.mp4" << "";
    // Resolves only because openVideo() makes the root folder current while the request runs.
    QTest::addRow("relative to the current folder") << "clip.mp4" << "";
    // The test creates no folder t, so the dot segments have to be folded in the text of the path:
    // a file system walking them one by one could fail at t. The remaining link must then resolve
    // to the clip itself.
    QTest::addRow("through dot segments and a link") << "@ROOT@/t/../link.mp4" << "";
    QTest::addRow("absolute") << "@ROOT@/clip.mp4" << "";
}

// Refused rows must leave the session without a source. Accepted rows must all end at the same
// canonical path, however the request spelled it, and then go through a complete analysis.
void TestWorkflowMethods::openVideo()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    path.replace("@ROOT@", m_environment.root());
    // The results of the link calls are ignored on purpose of repetition: the root folder outlives
    // the rows, so from the second row on the links exist already and creating them fails without
    // harm.
    QFile::link(m_clip, m_environment.root() + "/link.mp4");
    // These links make the refused names lead to a real video. Without them the rows with control
    // characters would be refused as missing files and would prove nothing about the characters.
    for (const char* name : {"line\nbreak.mp4", "tab\tname.mp4", "esc\x1bname.mp4", "del\x7fname.mp4",
                             "sur\uFFFDname.mp4", "pair\U0001F600name.mp4"})
        QFile::link(m_clip, m_environment.root() + "/" + QString::fromUtf8(name));
    const QString savedCurrent = QDir::currentPath();
    QDir::setCurrent(m_environment.root());

    const QJsonObject answer = m_harness->act("diagnostics.openVideo", {{"path", path}});
    // Restored before the first check, since a failing QCOMPARE returns at once and would leave
    // later rows in the wrong folder.
    QDir::setCurrent(savedCurrent);
    if (!expected.isEmpty()) {
        QCOMPARE(errorCode(answer), expected);
        QVERIFY(!m_harness->application.videoSession()->hasSource());
        return;
    }
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    const QJsonObject result = answer.value("result").toObject();
    QCOMPARE(result.value("accepted"), QJsonValue(true));
    // The canonical form also resolves links in the root folder's own path, so comparing with
    // m_clip directly could fail on systems where the temporary folder is a link.
    const QString canonical = QFileInfo(m_clip).canonicalFilePath();
    QCOMPARE(result.value("path").toString(), canonical);
    // The session took the request at once: the revision already counts its change.
    QVERIFY(answer.value("revision").toDouble() > 1.0);
    QCOMPARE(m_harness->application.videoSession()->filePath(), canonical);
    QTRY_VERIFY_WITH_TIMEOUT(m_harness->application.videoSession()->ready(), 20000);
    const QJsonObject snapshot = m_harness->call("diagnostics.getSnapshot").value("result").toObject();
    QCOMPARE(snapshot.value("source").toObject().value("state").toString(), "ready");
}

// Follows one cancellation from end to end: refused while idle, accepted while analysing, harmless
// when repeated, and refused again once the session is Cancelled. The injected runner replaces
// real analysis, so the timing is in the test's hands.
void TestWorkflowMethods::cancelAnalysis()
{
    // An analysis that runs until it is cancelled.
    // It ends only once the test lets it, so the session stays cancelling meanwhile.
    auto cancelSeen = std::make_shared<std::atomic_bool>(false);
    // Both flags are shared with the runner by value. If a check fails and the test returns early,
    // the runner may still be looping, and its copies keep the flags alive. They are atomic
    // because the runner blocks while the test goes on sending requests, so the two are on
    // different threads.
    auto release = std::make_shared<std::atomic_bool>(false);
    ui::controllers::ApplicationSeams seams;
    seams.analysisRunner = [cancelSeen, release](const QString&,
                                                 const ui::controllers::VideoAnalysisHooks& hooks) {
        // A single deadline covers both loops, so the runner ends within 20 seconds in total even
        // if a failed check means that release is never set.
        QDeadlineTimer deadline(20000);
        while (!(hooks.cancelled && hooks.cancelled()) && !deadline.hasExpired())
            QThread::msleep(2);
        *cancelSeen = true;
        // Holds the result back after the cancellation was noticed. Without this loop the session
        // could reach Cancelled before the test has looked at cancelling() and sent its second
        // request.
        while (!release->load() && !deadline.hasExpired())
            QThread::msleep(2);
        return ui::controllers::VideoAnalysisResult::makeCancelled();
    };
    // The new harness is constructed before the assignment destroys the one that init() started,
    // so two exist for a moment. cleanup() resets this one like any other.
    m_harness = std::make_unique<ServiceHarness>(seams);
    QString error;
    QVERIFY2(m_harness->start(true, &error), qPrintable(error));
    auto* session = m_harness->application.videoSession();

    QCOMPARE(errorCode(m_harness->act("diagnostics.cancelAnalysis")), "state_conflict");
    QCOMPARE(m_harness->act("diagnostics.openVideo", {{"path", m_clip}}).value("ok"),
             QJsonValue(true));
    QCOMPARE(session->state(), ui::controllers::VideoSessionController::Analyzing);
    // A second open while analysing is refused before the session sees it.
    QCOMPARE(errorCode(m_harness->act("diagnostics.openVideo", {{"path", m_clip}})),
             "state_conflict");

    // Attached after Analyzing has been reached, so the count starts with the cancellation and the
    // changes caused by opening are not in it.
    QSignalSpy stateChanges(session, &ui::controllers::VideoSessionController::stateChanged);
    QJsonObject answer = m_harness->act("diagnostics.cancelAnalysis");
    QCOMPARE(answer.value("result").toObject(), QJsonObject({{"accepted", true}}));
    QCOMPARE(stateChanges.count(), 1);
    QVERIFY(session->cancelling());
    // A repeated request is answered with ok but must not signal again: the count stays at 1.
    answer = m_harness->act("diagnostics.cancelAnalysis");
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    QCOMPARE(stateChanges.count(), 1);
    release->store(true);
    // The runner returns on its own thread and the session learns of it through the event loop, so
    // the state has to be awaited.
    QTRY_COMPARE_WITH_TIMEOUT(session->state(), ui::controllers::VideoSessionController::Cancelled,
                              20000);
    QVERIFY(cancelSeen->load());
    QCOMPARE(errorCode(m_harness->act("diagnostics.cancelAnalysis")), "state_conflict");
}

void TestWorkflowMethods::setCaptureFrameRate_data()
{
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<double>("rate");
    QTest::addRow("0") << QByteArray("{\"framesPerSecond\":0}") << "capture_frame_rate_rejected"
                       << 30.0;
    QTest::addRow("20000") << QByteArray("{\"framesPerSecond\":20000}")
                           << "capture_frame_rate_rejected" << 30.0;
    QTest::addRow("negative") << QByteArray("{\"framesPerSecond\":-5}")
                              << "capture_frame_rate_rejected" << 30.0;
    QTest::addRow("as a string") << QByteArray("{\"framesPerSecond\":\"240\"}") << "invalid_params"
                                 << 30.0;
    QTest::addRow("missing") << QByteArray("{}") << "invalid_params" << 30.0;
    QTest::addRow("10000 accepted") << QByteArray("{\"framesPerSecond\":10000}") << "" << 10000.0;
    QTest::addRow("119.88 accepted") << QByteArray("{\"framesPerSecond\":119.88}") << "" << 119.88;
}

void TestWorkflowMethods::setCaptureFrameRate()
{
    QFETCH(QByteArray, params);
    QFETCH(QString, expected);
    QFETCH(double, rate);
    QString error;
    QVERIFY2(openThroughService(&error), qPrintable(error));

    const QJsonObject answer = m_harness->act("diagnostics.setCaptureFrameRate", paramsFrom(params));
    if (expected.isEmpty()) {
        QCOMPARE(answer.value("result").toObject().value("captureFrameRate").toDouble(), rate);
        QCOMPARE(answer.value("result").toObject().value("accepted"), QJsonValue(true));
    } else {
        QCOMPARE(errorCode(answer), expected);
    }
    // Checked for both outcomes: a refusal that had changed the rate anyway would show here.
    // QCOMPARE compares doubles with a small tolerance, which suits values such as 119.88.
    QCOMPARE(m_harness->application.videoSession()->captureFrameRate(), rate);
}

// The start and end columns are the range the fragment must hold afterwards. Refused rows expect
// the whole clip, 0 to 90, which is the range after opening. Values that are not whole numbers
// give invalid_params; whole numbers that do not form a usable range give invalid_range.
void TestWorkflowMethods::setRange_data()
{
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    // From 10 to 11 exclusive is a single frame, frame 10. The bounds lie inside the clip, so it
    // is the length that gets refused.
    QTest::addRow("one frame") << QByteArray("{\"startFrame\":10,\"endFrameExclusive\":11}")
                               << "invalid_range" << qint64(0) << qint64(kClipFrames);
    QTest::addRow("negative start") << QByteArray("{\"startFrame\":-1,\"endFrameExclusive\":11}")
                                    << "invalid_range" << qint64(0) << qint64(kClipFrames);
    QTest::addRow("past the end") << QByteArray("{\"startFrame\":0,\"endFrameExclusive\":91}")
                                  << "invalid_range" << qint64(0) << qint64(kClipFrames);
    QTest::addRow("fractional start") << QByteArray("{\"startFrame\":2.5,\"endFrameExclusive\":11}")
                                      << "invalid_params" << qint64(0) << qint64(kClipFrames);
    QTest::addRow("start as string") << QByteArray("{\"startFrame\":\"2\",\"endFrameExclusive\":11}")
                                     << "invalid_params" << qint64(0) << qint64(kClipFrames);
    QTest::addRow("end missing") << QByteArray("{\"startFrame\":2}") << "invalid_params"
                                 << qint64(0) << qint64(kClipFrames);
    // This is 2^53 + 1, which a double cannot hold: it would round to 9007199254740992. It is
    // refused as a parameter that cannot be read exactly, before its distance from the 90 frames
    // matters.
    QTest::addRow("end above 2^53") << QByteArray("{\"startFrame\":0,\"endFrameExclusive\":9007199254740993}")
                                    << "invalid_params" << qint64(0) << qint64(kClipFrames);
    // The end is exclusive, so 90 is allowed and stands for frame 89 as the last one. The range 30
    // to 90 holds 60 frames.
    QTest::addRow("end equal to the frame count")
        << QByteArray("{\"startFrame\":30,\"endFrameExclusive\":90}") << "" << qint64(30)
        << qint64(90);
    QTest::addRow("whole numbers written with .0")
        << QByteArray("{\"startFrame\":10.0,\"endFrameExclusive\":20.0}") << "" << qint64(10)
        << qint64(20);
}

void TestWorkflowMethods::setRange()
{
    QFETCH(QByteArray, params);
    QFETCH(QString, expected);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QString error;
    QVERIFY2(openThroughService(&error), qPrintable(error));
    // Taken after opening has settled. A refused request must return exactly this number, so the
    // comparison holds only while nothing else in the application counts a change in between.
    const double revisionBefore = double(m_harness->revision());

    const QJsonObject answer = m_harness->act("diagnostics.setRange", paramsFrom(params));
    auto* fragment = m_harness->application.analysisFragment();
    if (expected.isEmpty()) {
        const QJsonObject result = answer.value("result").toObject();
        QCOMPARE(result.value("startFrame").toDouble(), double(start));
        QCOMPARE(result.value("endFrameExclusive").toDouble(), double(end));
        QVERIFY(answer.value("revision").toDouble() > revisionBefore);
    } else {
        QCOMPARE(errorCode(answer), expected);
        QCOMPARE(answer.value("revision").toDouble(), revisionBefore);
    }
    QCOMPARE(fragment->startFrame(), start);
    QCOMPARE(fragment->endFrameExclusive(), end);
}

// The rows also fix the order of the checks. The first one lacks x and names an unknown space, and
// must report the space; wrong or missing numbers come next, and the shape of the rectangle last.
void TestWorkflowMethods::setRoi_data()
{
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QString>("expected");
    QTest::addRow("another space, even without x")
        << QByteArray("{\"coordinateSpace\":\"pixels\",\"y\":0,\"width\":1,\"height\":1}")
        << "unsupported_coordinate_space";
    QTest::addRow("space compared exactly")
        << QByteArray("{\"coordinateSpace\":\"Normalized_upright_frame\",\"x\":0,\"y\":0,"
                      "\"width\":1,\"height\":1}")
        << "unsupported_coordinate_space";
    QTest::addRow("x as a string")
        << QByteArray("{\"x\":\"0\",\"y\":0,\"width\":1,\"height\":1}") << "invalid_params";
    QTest::addRow("height missing") << QByteArray("{\"x\":0,\"y\":0,\"width\":1}")
                                    << "invalid_params";
    QTest::addRow("width 0") << QByteArray("{\"x\":0.1,\"y\":0.1,\"width\":0,\"height\":0.5}")
                             << "invalid_roi";
    // Each value is within 0 to 1, but 0.6 + 0.5 = 1.1 puts the right edge outside the frame.
    QTest::addRow("past the right edge")
        << QByteArray("{\"x\":0.6,\"y\":0.1,\"width\":0.5,\"height\":0.5}") << "invalid_roi";
    // Quarters and eighths are exact in binary, so the values come back unchanged. The edges lie
    // at 0.25 + 0.5 = 0.75 and 0.125 + 0.75 = 0.875, inside the frame.
    QTest::addRow("without a space") << QByteArray("{\"x\":0.25,\"y\":0.125,\"width\":0.5,\"height\":0.75}")
                                     << "";
    QTest::addRow("space given, not a string falls back")
        << QByteArray("{\"coordinateSpace\":3,\"x\":0.25,\"y\":0.125,\"width\":0.5,\"height\":0.75}")
        << "";
}

void TestWorkflowMethods::setRoi()
{
    QFETCH(QByteArray, params);
    QFETCH(QString, expected);
    QString error;
    QVERIFY2(openThroughService(&error), qPrintable(error));
    auto* settings = m_harness->application.processingSettings();

    const QJsonObject answer = m_harness->act("diagnostics.setRoi", paramsFrom(params));
    if (!expected.isEmpty()) {
        QCOMPARE(errorCode(answer), expected);
        // After opening the region is the full frame, so this shows that a refused request changed
        // nothing.
        QCOMPARE(settings->regionOfInterest(), QRectF(0, 0, 1, 1));
        return;
    }
    const QJsonObject result = answer.value("result").toObject();
    // keys() returns the names sorted, and comparing the entire list also catches an additional
    // key in the answer.
    QCOMPARE(result.keys(), QStringList({"accepted", "coordinateSpace", "height", "width", "x", "y"}));
    QCOMPARE(result.value("coordinateSpace").toString(), "normalized_upright_frame");
    QCOMPARE(result.value("x").toDouble(), 0.25);
    QCOMPARE(result.value("y").toDouble(), 0.125);
    QCOMPARE(result.value("width").toDouble(), 0.5);
    QCOMPARE(result.value("height").toDouble(), 0.75);
    QCOMPARE(settings->regionOfInterest(), QRectF(0.25, 0.125, 0.5, 0.75));
}

// Three codes are kept apart: no recognised key at all, a value of the wrong type or form, and
// readable values that fail validation as a set.
void TestWorkflowMethods::setProcessingParameters_data()
{
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QString>("expected");

    // The clip is read at 30 fps, so the band must stay below 15 Hz; the defaults are
    // 700 RPM, 9-14 Hz, factor 5, automatic workers.
    QTest::addRow("nothing but the revision") << QByteArray("{}") << "empty_processing_parameters";
    // Unknown keys are skipped, not refused. With nothing else in the request, nothing is left to
    // apply.
    QTest::addRow("only keys it does not read") << QByteArray("{\"gain\":3,\"lower\":2}")
                                                << "empty_processing_parameters";
    // 14.5 Hz alone would be below the 15 Hz limit. It fails against the current upper edge of 14
    // Hz, so the given values are checked together with the ones already set.
    QTest::addRow("lower edge above the upper") << QByteArray("{\"lowerFrequencyHz\":14.5}")
                                                << "invalid_processing_parameters";
    QTest::addRow("upper edge at Nyquist") << QByteArray("{\"upperFrequencyHz\":15}")
                                           << "invalid_processing_parameters";
    // A negative count is refused while the value is read, whereas 300 below is a readable number
    // that fails validation. Hence the two codes.
    QTest::addRow("workers -1") << QByteArray("{\"workerThreadCount\":-1}") << "invalid_params";
    QTest::addRow("workers 300") << QByteArray("{\"workerThreadCount\":300}")
                                 << "invalid_processing_parameters";
    QTest::addRow("workers 1.5") << QByteArray("{\"workerThreadCount\":1.5}") << "invalid_params";
    QTest::addRow("optimisation as 1")
        << QByteArray("{\"regionProcessingOptimizationEnabled\":1}") << "invalid_params";
    QTest::addRow("amplification as a string") << QByteArray("{\"amplificationFactor\":\"7\"}")
                                               << "invalid_params";
    // The partial update at the end accepts the same first two values, so 100 RPM causes the
    // refusal. The good values must not be applied either.
    QTest::addRow("one bad value among good ones")
        << QByteArray("{\"amplificationFactor\":10,\"lowerFrequencyHz\":10,\"rotationSpeedRpm\":100}")
        << "invalid_processing_parameters";
    QTest::addRow("amplification above 50")
        << QByteArray("{\"amplificationFactor\":51,\"lowerFrequencyHz\":10}")
        << "invalid_processing_parameters";
    // Leaves out upperFrequencyHz, which must keep its value. The band becomes 10 to 14 Hz, still
    // ordered and below 15 Hz.
    QTest::addRow("a partial update")
        << QByteArray("{\"amplificationFactor\":10,\"lowerFrequencyHz\":10,\"workerThreadCount\":1,"
                      "\"regionProcessingOptimizationEnabled\":false,\"rotationSpeedRpm\":0}")
        << "";
}

void TestWorkflowMethods::setProcessingParameters()
{
    QFETCH(QByteArray, params);
    QFETCH(QString, expected);
    QString error;
    QVERIFY2(openThroughService(&error), qPrintable(error));
    auto* settings = m_harness->application.processingSettings();
    // A copy taken before the request. The refused branch compares it field by field, because an
    // update must be applied as a whole or not at all.
    const project_data::ProcessingParameters before = settings->processingParameters();

    const QJsonObject answer = m_harness->act("diagnostics.setProcessingParameters", paramsFrom(params));
    const project_data::ProcessingParameters after = settings->processingParameters();
    if (!expected.isEmpty()) {
        QCOMPARE(errorCode(answer), expected);
        QCOMPARE(after.amplificationFactor, before.amplificationFactor);
        QCOMPARE(after.lowerFrequencyHz, before.lowerFrequencyHz);
        QCOMPARE(after.upperFrequencyHz, before.upperFrequencyHz);
        QCOMPARE(after.rotationSpeedRpm, before.rotationSpeedRpm);
        QCOMPARE(after.workerThreadCount, before.workerThreadCount);
        QCOMPARE(after.regionProcessingOptimizationEnabled,
                 before.regionProcessingOptimizationEnabled);
        return;
    }
    const QJsonObject result = answer.value("result").toObject();
    QCOMPARE(result.keys(), QStringList({"accepted", "regionProcessingOptimizationEnabled",
                                         "settingsValid"}));
    QCOMPARE(result.value("regionProcessingOptimizationEnabled"), QJsonValue(false));
    // Compared with the controller and not with true: the answer reports acceptance and the
    // validity of the settings separately.
    QCOMPARE(result.value("settingsValid").toBool(), settings->settingsValid());
    QCOMPARE(after.amplificationFactor, 10.0);
    QCOMPARE(after.lowerFrequencyHz, 10.0);
    QCOMPARE(after.upperFrequencyHz, before.upperFrequencyHz);
    QCOMPARE(after.rotationSpeedRpm, 0.0);
    QCOMPARE(after.workerThreadCount, 1);
    QVERIFY(!after.regionProcessingOptimizationEnabled);
}

void TestWorkflowMethods::playback_data()
{
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QString>("expected");
    QTest::addRow("seek to the end") << QByteArray("{\"action\":\"seek\",\"fraction\":1.0}") << "";
    QTest::addRow("seek past the end") << QByteArray("{\"action\":\"seek\",\"fraction\":1.5}")
                                       << "invalid_params";
    QTest::addRow("seek without a fraction") << QByteArray("{\"action\":\"seek\"}")
                                             << "invalid_params";
    QTest::addRow("slowest speed") << QByteArray("{\"action\":\"setSpeed\",\"speed\":0.05}") << "";
    QTest::addRow("too slow") << QByteArray("{\"action\":\"setSpeed\",\"speed\":0.04}")
                              << "invalid_params";
    QTest::addRow("too fast") << QByteArray("{\"action\":\"setSpeed\",\"speed\":2}")
                              << "invalid_params";
    QTest::addRow("pause while paused") << QByteArray("{\"action\":\"pause\"}") << "";
    QTest::addRow("an unknown action") << QByteArray("{\"action\":\"stop\"}")
                                       << "invalid_playback_action";
    QTest::addRow("no action") << QByteArray("{}") << "invalid_playback_action";
    QTest::addRow("play") << QByteArray("{\"action\":\"play\"}") << "";
    QTest::addRow("toggle") << QByteArray("{\"action\":\"toggle\"}") << "";
}

void TestWorkflowMethods::playback()
{
    QFETCH(QByteArray, params);
    QFETCH(QString, expected);
    QString error;
    QVERIFY2(openThroughService(&error), qPrintable(error));
    auto* playback = m_harness->application.playback();

    const QJsonObject answer = m_harness->act("diagnostics.playback", paramsFrom(params));
    if (!expected.isEmpty()) {
        QCOMPARE(errorCode(answer), expected);
        QCOMPARE(playback->playbackSpeed(), 1.0);
        QVERIFY(!playback->playPending() && !playback->playing());
        return;
    }
    const QJsonObject result = answer.value("result").toObject();
    QCOMPARE(result.keys(), QStringList({"accepted", "playback"}));
    const QJsonObject section = result.value("playback").toObject();
    // Pins the size of the playback section. Adding or removing a field there means changing this
    // number.
    QCOMPARE(section.size(), 21);
    const QString action = paramsFrom(params).value("action").toString();
    // Playback is paused after opening, so toggle has to start it and both actions share the same
    // checks.
    if (action == "play" || action == "toggle") {
        // Built right after the call: the request is still on its way to the worker.
        QVERIFY(section.value("playPending").toBool() || section.value("playing").toBool());
        QVERIFY(playback->playPending() || playback->playing());
        // The request is answered before the worker has dealt with it. Only once it is no longer
        // pending does playing() give a settled value for the checks below.
        QTRY_VERIFY_WITH_TIMEOUT(!playback->playPending(), 20000);
        // While playing, a play is already done and a seek must wait.
        QCOMPARE(m_harness->act("diagnostics.playback", {{"action", "play"}}).value("ok"),
                 QJsonValue(playback->playing()));
        if (playback->playing())
            QCOMPARE(errorCode(m_harness->act("diagnostics.playback",
                                              {{"action", "seek"}, {"fraction", 0.5}})),
                     "state_conflict");
        // The answer is not checked, as playback may have stopped by itself by now. The wait that
        // follows lets it settle before cleanup() destroys the application.
        m_harness->act("diagnostics.playback", {{"action", "pause"}});
        QTRY_VERIFY_WITH_TIMEOUT(!playback->playing() && !playback->pausePending(), 20000);
    } else if (action == "seek") {
        // Fraction 1.0 maps to the last frame, index 89, and not to the exclusive end 90.
        QTRY_COMPARE_WITH_TIMEOUT(playback->currentFrameIndex(), qlonglong(kClipFrames - 1), 20000);
    } else if (action == "setSpeed") {
        QCOMPARE(playback->playbackSpeed(), 0.05);
        QCOMPARE(section.value("playbackSpeed").toDouble(), 0.05);
    }
}

// Here the test names expectedRevision itself and sends requests with call(). The steps suit one
// another: at 29.97 fps the frequency limit is 14.985 Hz, so the default upper edge of 14 Hz stays
// valid and can then be lowered to 13 Hz.
void TestWorkflowMethods::synchronousRevisionsChain()
{
    QString error;
    QVERIFY2(openThroughService(&error), qPrintable(error));
    // A change still waiting to be flushed could raise the revision between two steps, and the
    // next request would then be refused as stale.
    QTRY_VERIFY(!m_harness->access.flushPending());

    // On an idle application the revision of each answer is the next request's expectation.
    const QList<QPair<QString, QJsonObject>> steps{
        {"diagnostics.setRange", {{"startFrame", 5}, {"endFrameExclusive", 85}}},
        {"diagnostics.setRoi", {{"x", 0.1}, {"y", 0.1}, {"width", 0.8}, {"height", 0.8}}},
        {"diagnostics.setProcessingParameters", {{"amplificationFactor", 7}}},
        {"diagnostics.setCaptureFrameRate", {{"framesPerSecond", 29.97}}},
        {"diagnostics.setProcessingParameters", {{"upperFrequencyHz", 13}}},
    };
    double expected = double(m_harness->revision());
    for (const auto& step : steps) {
        QJsonObject params = step.second;
        params.insert("expectedRevision", expected);
        const QJsonObject answer = m_harness->call(step.first, params);
        QVERIFY2(answer.value("ok").toBool(), qPrintable(step.first + ": " + errorCode(answer)));
        QVERIFY(answer.value("revision").toDouble() > expected);
        // Uses the number from the answer, not a fresh reading from the harness. If an answer were
        // sent before its change had been counted in full, the next step would fail.
        expected = answer.value("revision").toDouble();
    }
    // An outdated expectation is refused.
    QCOMPARE(errorCode(m_harness->call("diagnostics.setRange", {{"startFrame", 0},
                                                                 {"endFrameExclusive", 90},
                                                                 {"expectedRevision", expected - 1}})),
             "stale_revision");
}

// Walks the whole path from preview to exported file in one test, since each stage needs the
// result of the one before: a finished preview permits a destination, and an accepted destination
// permits the export.
void TestWorkflowMethods::previewAndExport()
{
    QString error;
    QVERIFY2(openThroughService(&error), qPrintable(error));
    auto& app = m_harness->application;

    // Without a preview result there is nothing to export, so both requests are refused for the
    // state before a destination matters.
    QCOMPARE(errorCode(m_harness->act("diagnostics.startExport")), "state_conflict");
    QCOMPARE(errorCode(m_harness->act("diagnostics.setExportDestination",
                                      {{"path", m_environment.root() + "/out"}})),
             "state_conflict");

    QJsonObject answer = m_harness->act("diagnostics.startPreview");
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    QCOMPARE(answer.value("result").toObject().value("settingsRevision").toDouble(),
             double(app.preview()->settingsRevision()));
    // Two refusals with different codes: while the preview is being made the state conflicts, and
    // once it is ready the unsaved result blocks a new start.
    QCOMPARE(errorCode(m_harness->act("diagnostics.startPreview")), "state_conflict");
    QTRY_VERIFY_WITH_TIMEOUT(app.preview()->ready() && app.playback()->canNavigate(), 30000);
    // An unsaved result is not replaced.
    QCOMPARE(errorCode(m_harness->act("diagnostics.startPreview")), "preview_start_rejected");

    QCOMPARE(errorCode(m_harness->act("diagnostics.setExportDestination", {{"path", ""}})),
             "invalid_path");
    // Control characters: the destination would be cut at a NUL ("out.mp4") or carry a line
    // break into the name. Refused before the exporter sees them.
    const QStringList controlPaths{
        m_environment.root() + "/out.mp4" + QString(QChar(0)) + "x.mp4",
        m_environment.root() + "/nul" + QString(QChar(0)) + ".mp4",
        m_environment.root() + "/line\nbreak.mp4", m_environment.root() + "/cr\rname.mp4",
        m_environment.root() + "/esc\x1b.mp4", m_environment.root() + "/c1\u0085.mp4",
        m_environment.root() + "/sur" + QString(QChar(0xD800)) + ".mp4"};
    for (const QString& path : controlPaths) {
        QCOMPARE(errorCode(m_harness->act("diagnostics.setExportDestination", {{"path", path}})),
                 "invalid_path");
        // Checked inside the loop, so the first path that gets through to the exporter is caught
        // before a later one can hide it.
        QVERIFY(app.exporter()->destinationFilePath().isEmpty());
    }
    // Three steps are visible in one path: the outer spaces are trimmed, t/.. is folded away, and
    // .mp4 is added to the bare name. The result is out.mp4 in the root folder, with the
    // parameters beside it under the same name plus .json.
    answer = m_harness->act("diagnostics.setExportDestination",
                            {{"path", "  " + m_environment.root() + "/t/../out  "}});
    QVERIFY2(answer.value("ok").toBool(), qPrintable(errorCode(answer)));
    QJsonObject result = answer.value("result").toObject();
    QCOMPARE(result.value("destinationFilePath").toString(), m_environment.root() + "/out.mp4");
    QCOMPARE(result.value("parametersFilePath").toString(),
             m_environment.root() + "/out.mp4.json");

    // A refused destination still changes the controller's message, so the revision rises
    // and the next request must name the new value.
    const QString existing = m_environment.root() + "/taken.mp4";
    QFile taken(existing);
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.write("keep");
    // Closing writes the content out, so the file is complete on disk before the request looks at
    // it and before it is read again below.
    taken.close();
    const double before = double(m_harness->revision());
    answer = m_harness->act("diagnostics.setExportDestination", {{"path", existing}});
    QCOMPARE(errorCode(answer), "invalid_export_destination");
    const double raised = answer.value("revision").toDouble();
    QVERIFY(raised > before);
    // The refusal must not have touched the file: opening it for writing would already have
    // emptied it.
    QFile check(existing);
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), QByteArray("keep"));
    QCOMPARE(errorCode(m_harness->call("diagnostics.setExportDestination",
                                       {{"path", m_environment.root() + "/out"},
                                        {"expectedRevision", before}})),
             "stale_revision");
    // The same request that was just refused as stale passes with the raised number, so the
    // revision alone made the difference.
    answer = m_harness->call("diagnostics.setExportDestination",
                             {{"path", m_environment.root() + "/out"}, {"expectedRevision", raised}});
    QVERIFY2(answer.value("ok").toBool(), qPrintable(errorCode(answer)));

    answer = m_harness->act("diagnostics.startExport");
    QVERIFY2(answer.value("ok").toBool(), qPrintable(errorCode(answer)));
    QCOMPARE(answer.value("result").toObject().value("destinationFilePath").toString(),
             m_environment.root() + "/out.mp4");
    // Not being busy covers failure as well as success, so completed() is checked next and the
    // exporter's message explains a failure.
    QTRY_VERIFY_WITH_TIMEOUT(!app.exporter()->busy(), 30000);
    QVERIFY2(app.exporter()->completed(), qPrintable(app.exporter()->errorMessage()));
    QVERIFY(QFile::exists(m_environment.root() + "/out.mp4"));
    QVERIFY(QFile::exists(m_environment.root() + "/out.mp4.json"));
    // cleanup() removes only the two export files, so this one is removed here.
    QFile::remove(existing);
}

// Parameters are well formed where the method needs them, so the missing source causes the
// refusal. The empty parameters row expects state_conflict and not empty_processing_parameters,
// which fixes that the state is checked first. The capture rate has its own code.
void TestWorkflowMethods::methodsWithoutASource_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QString>("expected");
    QTest::addRow("capture rate") << "diagnostics.setCaptureFrameRate"
                                  << QByteArray("{\"framesPerSecond\":120}")
                                  << "capture_frame_rate_rejected";
    QTest::addRow("range") << "diagnostics.setRange"
                           << QByteArray("{\"startFrame\":0,\"endFrameExclusive\":2}")
                           << "state_conflict";
    QTest::addRow("region") << "diagnostics.setRoi"
                            << QByteArray("{\"x\":0,\"y\":0,\"width\":1,\"height\":1}")
                            << "state_conflict";
    QTest::addRow("parameters") << "diagnostics.setProcessingParameters" << QByteArray("{}")
                                << "state_conflict";
    QTest::addRow("seek") << "diagnostics.playback"
                          << QByteArray("{\"action\":\"seek\",\"fraction\":0.5}")
                          << "state_conflict";
    QTest::addRow("play") << "diagnostics.playback" << QByteArray("{\"action\":\"play\"}")
                          << "state_conflict";
    QTest::addRow("preview") << "diagnostics.startPreview" << QByteArray("{}") << "state_conflict";
    QTest::addRow("export") << "diagnostics.startExport" << QByteArray("{}") << "state_conflict";
}

void TestWorkflowMethods::methodsWithoutASource()
{
    QFETCH(QString, method);
    QFETCH(QByteArray, params);
    QFETCH(QString, expected);
    const QJsonObject answer = m_harness->act(method, paramsFrom(params));
    QCOMPARE(errorCode(answer), expected);
    // A new application starts at revision 1, and a refused request here must not raise it.
    QCOMPARE(answer.value("revision").toDouble(), 1.0);
}

// Supplies main() with an application object, whose event loop the waits above depend on. The moc
// include after it is needed because a class with Q_OBJECT is defined in a source file and not in
// a header.
QTEST_MAIN(TestWorkflowMethods)
#include "tst_workflow_methods.moc"
