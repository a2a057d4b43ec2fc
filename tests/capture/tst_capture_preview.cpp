/*
 * Drives the capture coordinator through the life of a live preview against a simulated camera:
 * start, liveness, stop, release before a disconnect, retry, and the contest with a recording
 * start. The test plays the preview receiver. The coordinator asks through prepareReceiver and
 * stopReceiver, and the test answers with onPreviewReady, onPreviewLiveness and onPreviewStopped,
 * naming the preview generation it means. The feed supplies the session snapshots the coordinator
 * acts on, and the probe reads and sets the coordinator's inner state directly. The set is built
 * anew for every test, so the first preview of a test has generation 1.
 */
#include "capture/gopro_capture_coordinator.h"

#include "tests/capture/coordinator_probe.h"
#include "tests/capture/coordinator_rig.h"
#include "tests/capture/private_network.h"
#include "tests/capture/session_feed.h"
#include "tests/support/fake_gopro_camera.h"
#include "tests/support/fake_usb_camera_enumerator.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace vexo::camera;
using namespace vexo::camera::gopro;
using vexo::test_support::SessionFeed;
using vexo::test_support::buildCoordinator;
using vexo::test_support::startControlledCamera;
using vexo::testing::FakeCameraFault;
using vexo::testing::FakeGoProCamera;
using vexo::testing::FakeUsbCameraEnumerator;

namespace {

// Keep this in step with the stream target in init, whose third octet is the same 153.
constexpr int kSubnet = 153;
const QString kStatePath = QStringLiteral("/gopro/camera/state");
const QString kStreamStart = QStringLiteral("/gopro/camera/stream/start");
const QString kStreamStop = QStringLiteral("/gopro/camera/stream/stop");

} // namespace

// Slots ending in _data supply rows to the slot of the same name. Qt runs init and cleanup around
// each row, so rows share no coordinator or camera.
class TestCapturePreview : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void streamStartsOnlyAfterTheReceiverIsReady();
    void readyRefusals_data();
    void readyRefusals();
    void reportsOfOtherGenerationsAreIgnored();
    void unwantedPreviewStopsAndIgnoresLivenessMeanwhile();
    void stopConfirmation_data();
    void stopConfirmation();
    void releaseRefusedWhileCaptureBlocks();
    void releaseRetriesThenTimesOutAndTheTickGoesOn();
    void releaseStopsThePreviewAndANewConnectionFreesTheTick();
    void retryLivePreviewStartsAgain();
    void linkLossWhileThePreviewStopsForARetry();
    void recordingWaitsForAStartingPreview_data();
    void recordingWaitsForAStartingPreview();
    void startAskedForJustBeforeThePreviewStartsIsTaken();

private:
    // A preview of generation 1 that is live: receiver ready, stream started, frames arriving.
    void bringPreviewLive();

    // buildCoordinator fills the coordinator, the probe and the feed together. The two spies
    // listen to that coordinator, so they have to be made after it and replaced with it.
    std::unique_ptr<FakeGoProCamera> m_camera;
    std::shared_ptr<FakeUsbCameraEnumerator> m_enumerator;
    std::unique_ptr<GoProCaptureCoordinator> m_coordinator;
    std::unique_ptr<GoProCaptureCoordinatorProbe> m_probe;
    std::unique_ptr<SessionFeed> m_feed;
    std::unique_ptr<QSignalSpy> m_prepare;
    std::unique_ptr<QSignalSpy> m_stopReceiver;
};

void TestCapturePreview::initTestCase()
{
    // Test mode moves the standard locations to separate test folders. init deletes the
    // application data folder recursively, so without this line a run would delete the user's real
    // data.
    QStandardPaths::setTestModeEnabled(true);
    // QSignalSpy keeps signal arguments as QVariants. The camera types must be registered so that
    // value<UsbEndpoint>() and value<CameraOperationResult>() below give back what was emitted.
    registerCameraMetaTypes();
}

void TestCapturePreview::init()
{
    // Whatever an earlier test or run left on disk must not influence the coordinator built below.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).removeRecursively();
    m_camera = std::make_unique<FakeGoProCamera>(kSubnet);
    QString error;
    QVERIFY2(startControlledCamera(*m_camera, &error), qPrintable(error));
    // The stream goes nowhere in these tests: the receiver is played by the test.
    m_camera->setStreamTarget(QHostAddress(QStringLiteral("127.20.153.99")));
    m_enumerator = std::make_shared<FakeUsbCameraEnumerator>();
    // Short intervals keep the tests quick and give weight to the checks that nothing happens:
    // with a tick of 50 ms, a wait of 300 ms spans about six ticks.
    CaptureTimeLimits limits;
    limits.tickMs = 50;
    limits.busyRetryMs = 10;
    limits.previewStopRetryMs = 10;
    limits.releaseRetryMs = 10;
    buildCoordinator(m_enumerator, limits, *m_camera, m_coordinator, m_probe, m_feed);
    // The spies are attached before the feed starts, so the counts cover every request made to the
    // receiver.
    m_prepare = std::make_unique<QSignalSpy>(m_coordinator.get(), &GoProCaptureCoordinator::prepareReceiver);
    m_stopReceiver = std::make_unique<QSignalSpy>(m_coordinator.get(), &GoProCaptureCoordinator::stopReceiver);
    m_feed->start();
}

void TestCapturePreview::cleanup()
{
    // Teardown goes from the outside in: spies, feed and probe before the coordinator, and the
    // camera last because buildCoordinator was given a reference to it.
    m_prepare.reset();
    m_stopReceiver.reset();
    m_feed.reset();
    m_probe.reset();
    m_coordinator.reset();
    m_camera.reset();
}

void TestCapturePreview::bringPreviewLive()
{
    // The count of 1 and the generation 1 below hold only for the first preview of a test, so this
    // helper cannot be used a second time in the same test.
    m_coordinator->setPreviewWanted(true);
    QTRY_COMPARE(m_prepare->count(), 1);
    m_coordinator->onPreviewReady(1, true, QString());
    QTRY_VERIFY(m_camera->streaming());
    // The camera can be streaming before the coordinator has taken the answer to its stream start.
    // Waiting for the command to end lets the calling test issue its own command at once.
    QTRY_VERIFY(!m_probe->commandInFlight());
    m_coordinator->onPreviewLiveness(1, true, QString());
    QCOMPARE(m_coordinator->snapshot().previewState, QStringLiteral("Live"));
}

void TestCapturePreview::streamStartsOnlyAfterTheReceiverIsReady()
{
    QSignalSpy changed(m_coordinator.get(), &GoProCaptureCoordinator::changed);
    const int before = changed.count();
    m_coordinator->setPreviewWanted(true);
    // Repeating the same wish must not publish again: the count rises by 1 for the two calls, not
    // by 2.
    m_coordinator->setPreviewWanted(true);
    QCOMPARE(changed.count(), before + 1);

    QTRY_COMPARE(m_prepare->count(), 1);
    // The request carries the endpoint and the generation. The receiver hands that generation back
    // in each report, which is how late reports are told apart.
    QCOMPARE(m_prepare->first().at(0).value<UsbEndpoint>(), m_camera->endpoint());
    QCOMPARE(m_prepare->first().at(1).toULongLong(), 1ULL);
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("Preview"));
    QCOMPARE(m_coordinator->snapshot().previewState, QStringLiteral("Starting"));
    QCOMPARE(m_coordinator->snapshot().previewGeneration, 1ULL);
    // Several ticks later: still waiting for the receiver, nothing asked of the camera.
    QTest::qWait(300);
    QCOMPARE(m_prepare->count(), 1);
    QCOMPARE(m_camera->requestCount(kStreamStart), 0);

    m_coordinator->onPreviewReady(1, true, QString());
    QTRY_VERIFY(m_camera->streaming());
    QCOMPARE(m_camera->requestCount(kStreamStart), 1);
    m_coordinator->onPreviewLiveness(1, true, QString());
    QCOMPARE(m_coordinator->snapshot().previewState, QStringLiteral("Live"));
    // Staleness is not final. A false report gives Stale and keeps its text as previewError; the
    // next true report brings back Live and empties the text.
    m_coordinator->onPreviewLiveness(1, false, QStringLiteral("Preview frames are stale"));
    QCOMPARE(m_coordinator->snapshot().previewState, QStringLiteral("Stale"));
    QCOMPARE(m_coordinator->snapshot().previewError, QStringLiteral("Preview frames are stale"));
    m_coordinator->onPreviewLiveness(1, true, QString());
    QCOMPARE(m_coordinator->snapshot().previewState, QStringLiteral("Live"));
    QVERIFY(m_coordinator->snapshot().previewError.isEmpty());
}

void TestCapturePreview::readyRefusals_data()
{
    // success and error are what the receiver reports, busy is what the session says by then, and
    // previewError is the text that must be published. A text from the receiver is passed through
    // as it is; with no text, preview_not_ready takes its place.
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("previewError");
    QTest::addRow("ready, but the camera turned busy") << true << QString() << true << "preview_not_ready";
    QTest::addRow("port in use") << false << QStringLiteral("The address is protected") << false << "The address is protected";
    QTest::addRow("not ready without a message") << false << QString() << false << "preview_not_ready";
}

void TestCapturePreview::readyRefusals()
{
    QFETCH(bool, success);
    QFETCH(QString, error);
    QFETCH(bool, busy);
    QFETCH(QString, previewError);
    m_coordinator->setPreviewWanted(true);
    QTRY_COMPARE(m_prepare->count(), 1);
    // The camera changes its state after prepareReceiver and before the ready report. Publishing
    // first makes the coordinator judge the report against the new state.
    m_feed->snapshot.observation.busy = busy;
    m_feed->publish();
    m_coordinator->onPreviewReady(1, success, error);
    QCOMPARE(m_coordinator->snapshot().previewState, QStringLiteral("Failed"));
    QCOMPARE(m_coordinator->snapshot().previewError, previewError);
    // A refused report still leaves a receiver to shut down, so the coordinator asks for that with
    // the generation it had prepared.
    QCOMPARE(m_stopReceiver->count(), 1);
    QCOMPARE(m_stopReceiver->first().first().toULongLong(), 1ULL);
    m_coordinator->onPreviewStopped(1);
    // Busy is taken away as a possible reason, so that the missing second prepareReceiver can be
    // put down to the error alone. The preview is still wanted.
    m_feed->snapshot.observation.busy = false;
    // The error holds the automatic start back.
    QTest::qWait(300);
    QCOMPARE(m_prepare->count(), 1);
    QCOMPARE(m_camera->requestCount(kStreamStart), 0);
    QVERIFY(m_coordinator->snapshot().canRetryLivePreview);
}

void TestCapturePreview::reportsOfOtherGenerationsAreIgnored()
{
    bringPreviewLive();
    QSignalSpy changed(m_coordinator.get(), &GoProCaptureCoordinator::changed);
    // A running feed could bring about changed signals of its own. With it stopped, the expected
    // count of 0 speaks for the four stray reports alone.
    m_feed->stop();
    // Generations 0 and 2 lie on either side of the current 1, so a report that is too old and one
    // that is too new are both covered.
    m_coordinator->onPreviewLiveness(0, false, QStringLiteral("Preview frames are stale"));
    m_coordinator->onPreviewLiveness(2, false, QStringLiteral("Preview frames are stale"));
    m_coordinator->onPreviewReady(2, false, QStringLiteral("x"));
    m_coordinator->onPreviewStopped(0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(m_coordinator->snapshot().previewState, QStringLiteral("Live"));
    QCOMPARE(m_stopReceiver->count(), 0);
}

void TestCapturePreview::unwantedPreviewStopsAndIgnoresLivenessMeanwhile()
{
    bringPreviewLive();
    FakeCameraFault slow;
    // The delay holds the stream stop open for 300 ms, long enough to slip in a liveness report
    // while the request is still running.
    slow.delayMs = 300;
    m_camera->setFault(kStreamStop, slow);
    m_coordinator->setPreviewWanted(false);
    // Compared without waiting: Suspended is published inside setPreviewWanted, before the camera
    // has answered anything.
    QCOMPARE(m_coordinator->snapshot().previewState, QStringLiteral("Suspended"));
    QTRY_COMPARE(m_camera->requestCount(kStreamStop), 1);
    // A report of the still running receiver while the stream stop runs.
    m_coordinator->onPreviewLiveness(1, true, QString());
    QCOMPARE(m_coordinator->snapshot().previewState, QStringLiteral("Suspended"));
    // A stop has a fixed order: first the camera's stream, then the receiver. When the receiver is
    // asked, the camera must already have stopped streaming.
    QTRY_COMPARE(m_stopReceiver->count(), 1);
    QVERIFY(!m_camera->streaming());
    // Waiting for the receiver: liveness is ignored as well.
    m_coordinator->onPreviewLiveness(1, false, QStringLiteral("Preview frames are stale"));
    QCOMPARE(m_coordinator->snapshot().previewState, QStringLiteral("Suspended"));
    m_coordinator->onPreviewStopped(1);
    QCOMPARE(m_coordinator->snapshot().previewState, QStringLiteral("Off"));
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("Idle"));
    QTest::qWait(200);
    // The wait covers about four ticks. With the wish withdrawn, none of them may prepare another
    // preview.
    QCOMPARE(m_prepare->count(), 1);
}

void TestCapturePreview::stopConfirmation_data()
{
    // reads is the exact number of state requests and code 0 means confirmed. Three busy reads and
    // one idle read make the 4 of the second row. Missing, out-of-range and encoding states end at
    // the first read, since repeating is kept for busy or still streaming. init leaves
    // previewStopRetries at its default, and the 21 reads depend on it.
    QTest::addColumn<QString>("camera");
    QTest::addColumn<int>("reads");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("detail");
    QTest::addRow("stream stopped") << "stopped" << 1 << 0 << "";
    QTest::addRow("busy for three reads") << "busy3" << 4 << 0 << "";
    QTest::addRow("still streaming: 21 reads") << "streaming" << 21 << 13 << "preview_stop_not_confirmed";
    QTest::addRow("status 32 missing") << "missing" << 1 << 12 << "preview_state_invalid";
    QTest::addRow("status 32 out of range") << "two" << 1 << 12 << "preview_state_invalid";
    QTest::addRow("encoding after the stop") << "encoding" << 1 << 17 << "camera_recording_after_preview_stop";
}

void TestCapturePreview::stopConfirmation()
{
    QFETCH(QString, camera);
    QFETCH(int, reads);
    QFETCH(int, code);
    QFETCH(QString, detail);
    // Each name changes one thing in the camera's state reply. The row named stopped needs no
    // branch, because the camera is not streaming to begin with.
    if (camera == QLatin1String("busy3"))
        m_camera->setBusyForReads(3);
    else if (camera == QLatin1String("streaming"))
        m_camera->setStatus(32, 1);
    else if (camera == QLatin1String("missing"))
        m_camera->setStatus(32, QJsonValue(QJsonValue::Undefined));
    else if (camera == QLatin1String("two"))
        m_camera->setStatus(32, 2);
    else if (camera == QLatin1String("encoding"))
        m_camera->setEncoding(true);
    // Without control the tick leaves the unwanted stream alone: only the confirmation reads.
    m_feed->snapshot.controlAcquired = false;
    m_feed->publish();
    // Marks a stream as running by hand, so the confirmation has something to clear.
    m_probe->previewStreamActive() = true;
    bool answered = false;
    CameraError result;
    m_probe->confirmPreviewStopped([&](const CameraError& error) {
        answered = true;
        result = error;
    }, m_coordinator->limits().previewStopRetries);
    QTRY_VERIFY(answered);
    QCOMPARE(result.code, code);
    QCOMPARE(result.detail, detail);
    QCOMPARE(m_camera->requestCount(kStatePath), reads);
    // Only a confirmed stop clears the flag. With code 13, for example, the stream still counts as
    // active, so the coordinator does not forget a stream that may be running.
    QCOMPARE(m_probe->previewStreamActive(), code != 0);
}

void TestCapturePreview::releaseRefusedWhileCaptureBlocks()
{
    // The phase is set directly instead of recording for real; publish then derives
    // blocksDisconnect from it.
    m_probe->capture().phase = QStringLiteral("Recording");
    m_probe->publish();
    QVERIFY(m_coordinator->snapshot().blocksDisconnect);
    bool answered = false;
    CameraError result;
    m_coordinator->stopPreviewBeforeRelease([&](const CameraError& error) {
        answered = true;
        result = error;
    }, 80);
    // No waiting here: the refusal arrives before stopPreviewBeforeRelease returns.
    QVERIFY(answered);
    QCOMPARE(result.code, 17);
    QCOMPARE(result.detail, QStringLiteral("capture_active"));
    // A refused release must not stay pending, because a pending release holds the tick back.
    QVERIFY(!m_probe->releasePending());
}

void TestCapturePreview::releaseRetriesThenTimesOutAndTheTickGoesOn()
{
    // A request that never ends holds the release back.
    m_probe->commandInFlight() = true;
    bool answered = false;
    CameraError result;
    m_coordinator->stopPreviewBeforeRelease([&](const CameraError& error) {
        answered = true;
        result = error;
    }, 80);
    // While a command is in flight the release neither fails nor succeeds at once; it tries again
    // until its attempts run out.
    QVERIFY(!answered);
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
    QCOMPARE(result.code, 6);
    QCOMPARE(result.detail, QStringLiteral("preview_stop_timeout"));
    // The release failed and the camera stays connected: the tick must work again.
    m_probe->commandInFlight() = false;
    // A new prepareReceiver is the visible sign that the tick is running, so a wish for a preview
    // serves as the probe here.
    m_coordinator->setPreviewWanted(true);
    QTRY_COMPARE(m_prepare->count(), 1);
}

void TestCapturePreview::releaseStopsThePreviewAndANewConnectionFreesTheTick()
{
    bringPreviewLive();
    bool answered = false;
    CameraError result;
    m_coordinator->stopPreviewBeforeRelease([&](const CameraError& error) {
        answered = true;
        result = error;
    }, 80);
    QTRY_COMPARE(m_stopReceiver->count(), 1);
    QVERIFY(!m_camera->streaming());
    // The camera's stream is down and the receiver has been asked, yet the release is not answered
    // until the receiver confirms. The answer then comes from within onPreviewStopped.
    QVERIFY(!answered);
    m_coordinator->onPreviewStopped(1);
    QVERIFY(answered);
    QCOMPARE(result.code, 0);
    QCOMPARE(m_coordinator->snapshot().previewState, QStringLiteral("Off"));
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("Idle"));
    // The release holds the tick back while the session releases.
    QTest::qWait(300);
    // The preview is still wanted since bringPreviewLive, so without the hold one of these ticks
    // would have prepared a second one.
    QCOMPARE(m_prepare->count(), 1);
    // The session recovered instead of disconnecting: connected anew, the tick runs again.
    m_feed->snapshot.connectionState = int(CameraConnectionState::Recovering);
    m_feed->publish();
    m_feed->snapshot.connectionState = int(CameraConnectionState::Connected);
    m_feed->publish();
    QTRY_COMPARE(m_prepare->count(), 2);
    QCOMPARE(m_prepare->last().at(1).toULongLong(), 2ULL);
}

void TestCapturePreview::retryLivePreviewStartsAgain()
{
    bringPreviewLive();
    m_coordinator->onPreviewLiveness(1, false, QStringLiteral("Preview first frame timeout"));
    QTRY_VERIFY(m_coordinator->snapshot().canRetryLivePreview);
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    QSignalSpy accepted(m_coordinator.get(), &GoProCaptureCoordinator::operationAccepted);
    const QUuid operation = QUuid::createUuid();
    m_coordinator->retryLivePreview(operation);
    // The retry is accepted within the call, but it finishes only after the stream and the
    // receiver of generation 1 have both stopped.
    QCOMPARE(accepted.count(), 1);
    QTRY_COMPARE(m_stopReceiver->count(), 1);
    QVERIFY(!m_camera->streaming());
    m_coordinator->onPreviewStopped(1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().value<CameraOperationResult>().status, 0);
    // The retry's own work ends with the old preview stopped and its error cleared. The tick then
    // starts the new preview because the wish is still there, under generation 2.
    QVERIFY(m_coordinator->snapshot().previewError.isEmpty());
    QTRY_COMPARE(m_prepare->count(), 2);
    QCOMPARE(m_prepare->last().at(1).toULongLong(), 2ULL);
    // Refused when there is nothing to retry.
    m_coordinator->retryLivePreview(QUuid::createUuid());
    // Status 1 marks an operation refused before it was accepted. The second preview is starting
    // without an error, so there is nothing to retry.
    QCOMPARE(finished.count(), 2);
    QCOMPARE(finished.last().first().value<CameraOperationResult>().status, 1);
    QCOMPARE(finished.last().first().value<CameraOperationResult>().error.detail, QStringLiteral("preview_retry_unavailable"));
}

// The link drops while a retry stops the preview: the stop's answer is never taken, yet the
// retry ends with an error and the commands come back with the link.
void TestCapturePreview::linkLossWhileThePreviewStopsForARetry()
{
    bringPreviewLive();
    m_coordinator->onPreviewLiveness(1, false, QStringLiteral("Preview first frame timeout"));
    QTRY_VERIFY(m_coordinator->snapshot().canRetryLivePreview);
    FakeCameraFault slow;
    // The answer is held back for 800 ms so that the link can go while the stop is under way.
    slow.delayMs = 800;
    slow.remaining = 1;
    m_camera->setFault(kStreamStop, slow);
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    const QUuid operation = QUuid::createUuid();
    m_coordinator->retryLivePreview(operation);
    QTRY_COMPARE(m_camera->requestCount(kStreamStop), 1);
    // Queued only after the camera has received the stop, so the request itself went out and just
    // its answer is lost.
    m_enumerator->failNextRouteChecks(2, CameraError::make(CameraErrorCode::RouteMismatch, QStringLiteral("gone")));
    m_feed->snapshot.connectionState = int(CameraConnectionState::Recovering);
    m_feed->publish();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
    const CameraOperationResult result = finished.first().first().value<CameraOperationResult>();
    QCOMPARE(result.operation, operation);
    // Status 2 is a failure after acceptance. The operation must end even though the stop's answer
    // was not taken, otherwise its caller would wait for ever.
    QCOMPARE(result.status, 2);
    QVERIFY(!m_probe->previewStopInProgress());
    m_coordinator->onPreviewStopped(1);
    m_feed->snapshot.connectionState = int(CameraConnectionState::Connected);
    m_feed->publish();
    // Back on the link the preview starts again by itself and a recording may start.
    QTRY_COMPARE_WITH_TIMEOUT(m_prepare->count(), 2, 5000);
    m_coordinator->onPreviewReady(2, true, QString());
    // Once the stream start is answered, the receiver reports frames (when the start went
    // through: it may still have met a failing route check).
    QTRY_VERIFY_WITH_TIMEOUT(!m_probe->commandInFlight(), 5000);
    if (m_coordinator->snapshot().previewState == QLatin1String("Starting"))
        m_coordinator->onPreviewLiveness(2, true, QString());
    QTRY_VERIFY_WITH_TIMEOUT(m_coordinator->snapshot().canStartRecording, 5000);
}

// While the preview starts, its stream start goes to the camera without a publication of its
// own, and a recording start that arrives meanwhile is refused: the published flag must not
// offer one until the preview is live or has failed. Every start offered is accepted.
void TestCapturePreview::recordingWaitsForAStartingPreview_data()
{
    QTest::addColumn<bool>("streamFails");
    QTest::addRow("preview comes live") << false;
    QTest::addRow("stream start fails") << true;
}

void TestCapturePreview::recordingWaitsForAStartingPreview()
{
    QFETCH(bool, streamFails);
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    QSignalSpy accepted(m_coordinator.get(), &GoProCaptureCoordinator::operationAccepted);
    // Recording is possible before the preview is asked for, so the false values further down come
    // from the starting preview.
    QTRY_VERIFY(m_coordinator->snapshot().canStartRecording);
    FakeCameraFault slow;
    slow.delayMs = 600;
    slow.remaining = 1;
    // The failing answer has the same 600 ms delay, so both rows pass through the same period in
    // which a recording start is refused.
    if (streamFails)
        slow.httpStatus = 403;
    m_camera->setFault(kStreamStart, slow);
    m_coordinator->setPreviewWanted(true);
    QTRY_COMPARE(m_prepare->count(), 1);
    QCOMPARE(m_coordinator->snapshot().previewState, QStringLiteral("Starting"));
    QVERIFY(!m_coordinator->snapshot().canStartRecording);

    m_coordinator->onPreviewReady(1, true, QString());
    QTRY_VERIFY(m_probe->commandInFlight());
    QVERIFY(!m_coordinator->snapshot().canStartRecording);
    // What a click meanwhile would meet.
    m_coordinator->startRecording(QUuid::createUuid(), 15);
    QCOMPARE(accepted.count(), 0);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().value<CameraOperationResult>().error.detail,
             QStringLiteral("capture_unavailable"));
    QVERIFY(!m_coordinator->snapshot().canStartRecording);

    QTRY_VERIFY_WITH_TIMEOUT(!m_probe->commandInFlight(), 5000);
    if (streamFails) {
        QTRY_COMPARE(m_coordinator->snapshot().previewState, QStringLiteral("Failed"));
    } else {
        // An answered stream start is not enough. Until frames are reported the preview is still
        // Starting and no recording is offered.
        QVERIFY(!m_coordinator->snapshot().canStartRecording);
        m_coordinator->onPreviewLiveness(1, true, QString());
        QCOMPARE(m_coordinator->snapshot().previewState, QStringLiteral("Live"));
    }
    // Live and Failed both end the Starting state, and a start offered now has to be accepted.
    QVERIFY(m_coordinator->snapshot().canStartRecording);
    m_coordinator->startRecording(QUuid::createUuid(), 15);
    QCOMPARE(accepted.count(), 1);
}

// A start asked for while the interface still saw it offered reaches the coordinator before the
// receiver's ready report: the preview has only just been asked for, nothing is on its way to the
// camera, and the start is taken; the late ready report then changes nothing.
void TestCapturePreview::startAskedForJustBeforeThePreviewStartsIsTaken()
{
    QTRY_VERIFY(m_coordinator->snapshot().canStartRecording);
    QSignalSpy accepted(m_coordinator.get(), &GoProCaptureCoordinator::operationAccepted);
    m_coordinator->setPreviewWanted(true);
    QTRY_COMPARE(m_prepare->count(), 1);
    QCOMPARE(m_coordinator->snapshot().previewState, QStringLiteral("Starting"));
    // The published flag is already off, yet the start below is taken because no command is in
    // flight. In recordingWaitsForAStartingPreview the same call is refused while the stream start
    // is running.
    QVERIFY(!m_coordinator->snapshot().canStartRecording);
    m_coordinator->startRecording(QUuid::createUuid(), 15);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("Preparing"));
    // The accepted start takes the preview down first and waits for the receiver, although no
    // stream had been started yet.
    QTRY_COMPARE(m_stopReceiver->count(), 1);
    QVERIFY(m_probe->awaitingReceiverStop());
    m_coordinator->onPreviewReady(1, true, QString());
    // If the late report were obeyed, a stream would start in the middle of the preparation.
    QVERIFY(!m_probe->previewStreamActive());
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("Preparing"));
}

// The .moc include that follows is needed because the Q_OBJECT class is defined in this .cpp.
VEXO_TEST_MAIN_IN_PRIVATE_NETWORK(TestCapturePreview)

#include "tst_capture_preview.moc"
