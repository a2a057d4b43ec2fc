/*
 * Checks how the GoPro capture coordinator derives its permission flags, refuses requests, fails,
 * restores and shuts down, without playing through a whole recording. Each test gets a fresh fake
 * camera, a session feed and a probe. The probe writes the coordinator's internal fields directly,
 * the feed publishes session snapshots to it, and results are read from its snapshot, its signals,
 * the journal file and the requests the camera counted. Edits through the probe or feed are plain
 * field writes, so a test publishes or calls into the coordinator before it checks the outcome.
 * Waits are shortened so that retries finish within a test.
 */
#include "capture/gopro_capture_coordinator.h"

#include "tests/capture/coordinator_probe.h"
#include "tests/capture/coordinator_rig.h"
#include "tests/capture/private_network.h"
#include "tests/capture/session_feed.h"
#include "tests/support/fake_gopro_camera.h"
#include "tests/support/fake_usb_camera_enumerator.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <functional>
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

constexpr int kSubnet = 151;
// Serves as the key for faults and request counts, and as a prefix when whole request paths are
// compared.
const QString kStatePath = QStringLiteral("/gopro/camera/state");

// A crafted coordinator and session state: what a long camera dialogue would have led to.
struct Craft {
    // Runs between two publishes in derivedFlags. It edits fields of the coordinator or the
    // session and leaves publishing to the caller.
    std::function<void(GoProCaptureCoordinatorProbe&, SessionFeed&)> apply;
    QStringList expected; // the derived flags that must be true; all others false
};

// The order is tied to the values array in trueFlags, because a flag's name is found by its index.
// Insert a new flag at the same position in both lists.
const QStringList kAllFlags{QStringLiteral("start"),   QStringLiteral("save"),    QStringLiteral("cancel"),
                            QStringLiteral("restore"), QStringLiteral("retry"),   QStringLiteral("reinit"),
                            QStringLiteral("leave"),   QStringLiteral("pending"), QStringLiteral("blocksDisconnect"),
                            QStringLiteral("blocksShutdown")};

QStringList trueFlags(const CameraCaptureSnapshot& s)
{
    // Must hold one value for each name in kAllFlags, in the same order. The loop below is bounded
    // by the name list, so a name without a value would read past the end of this array.
    const bool values[] = {s.canStartRecording,       s.canSaveRecording,      s.canCancelRecordingDownload,
                           s.canRestoreCameraSettings, s.canRetryLivePreview,   s.canReinitializeCamera,
                           s.canLeavePreview,          s.settingsRestorePending, s.blocksDisconnect,
                           s.blocksShutdown};
    QStringList flags;
    for (int i = 0; i < kAllFlags.size(); ++i) {
        if (values[i])
            flags.append(kAllFlags.at(i));
    }
    return flags;
}

CaptureMediaEntry chapter(const QString& name)
{
    return CaptureMediaEntry{QStringLiteral("100GOPRO"), name, 1024, QStringLiteral("f")};
}

// Serves as both the original and the last owned state in failureBeforeTheShutter. The fake camera
// reports something else, which the coordinator takes as a change made by hand.
QJsonObject someState()
{
    return QJsonObject{{QStringLiteral("settings"), QJsonObject{{QStringLiteral("2"), 1}}},
                       {QStringLiteral("status"), QJsonObject{{QStringLiteral("97"), 1}}}};
}

// The spy must already hold more than index emissions, so callers compare the count first. The
// result is read from the signal's first argument.
CameraOperationResult resultOf(const QSignalSpy& spy, int index = 0)
{
    return spy.at(index).first().value<CameraOperationResult>();
}

} // namespace

// Lets Craft, with its function member, be a column of a test data table. The macro has to stand
// at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(Craft)

class TestCaptureCoordinator : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase once, and init and cleanup around each data row, so no row
    // inherits a coordinator or camera from the one before.
    void initTestCase();
    void init();
    void cleanup();

    void derivedFlags_data();
    void derivedFlags();
    void startRefusals_data();
    void startRefusals();
    void failureCarriesItsError_data();
    void failureCarriesItsError();
    void failureBeforeTheShutter_data();
    void failureBeforeTheShutter();
    void failureAfterTheShutter_data();
    void failureAfterTheShutter();
    void linkLossWhileRecording();
    void guardedRead_data();
    void guardedRead();
    void finishWithoutOperationEmitsNothing();
    void cancelDownloadRefusedWhileRequestInFlight();
    void renewalHandler();
    void nothingAfterShutdown();

private:
    CaptureTimeLimits quickLimits() const;

    std::unique_ptr<FakeGoProCamera> m_camera;
    // Shared with the coordinator's construction. cleanup leaves it alone, and the next init
    // replaces it.
    std::shared_ptr<FakeUsbCameraEnumerator> m_enumerator;
    std::unique_ptr<GoProCaptureCoordinator> m_coordinator;
    std::unique_ptr<GoProCaptureCoordinatorProbe> m_probe;
    std::unique_ptr<SessionFeed> m_feed;
};

void TestCaptureCoordinator::initTestCase()
{
    // Has to come before the first init, which deletes the application's local data folder. Test
    // mode redirects that path, so the user's real data is not the folder removed.
    QStandardPaths::setTestModeEnabled(true);
    registerCameraMetaTypes();
    qRegisterMetaType<Craft>();
}

CaptureTimeLimits TestCaptureCoordinator::quickLimits() const
{
    // The product's counts, shorter waits.
    CaptureTimeLimits limits;
    // Retry counts keep their defaults, so the tests can still check exact numbers of requests. At
    // 10 ms apart, the 20 retries of the busy row in guardedRead add about 200 ms of waiting.
    limits.tickMs = 50;
    limits.busyRetryMs = 10;
    limits.previewStopRetryMs = 10;
    limits.releaseRetryMs = 10;
    limits.settingRereadMs = 10;
    limits.presetConfirmMs = 10;
    // Stays far above the 150 ms reply delay in nothingAfterShutdown, so that a slow reply is not
    // mistaken for a timeout.
    limits.requestTimeoutMs = 2000;
    return limits;
}

void TestCaptureCoordinator::init()
{
    // Done before the coordinator is built, so that it does not start with files an earlier row
    // left in this folder.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).removeRecursively();
    m_camera = std::make_unique<FakeGoProCamera>(kSubnet);
    QString error;
    // A failure returns from init before the coordinator exists, and Qt Test then does not run the
    // test function. cleanup copes with this, since resetting an empty pointer does nothing.
    QVERIFY2(startControlledCamera(*m_camera, &error), qPrintable(error));
    m_enumerator = std::make_shared<FakeUsbCameraEnumerator>();
    buildCoordinator(m_enumerator, quickLimits(), *m_camera, m_coordinator, m_probe, m_feed);
}

void TestCaptureCoordinator::cleanup()
{
    // The feed and the probe act on the coordinator, so they go before it. The camera goes last,
    // because the coordinator may still have a request open to it while it is being destroyed.
    m_feed.reset();
    m_probe.reset();
    m_coordinator.reset();
    m_camera.reset();
}

void TestCaptureCoordinator::derivedFlags_data()
{
    QTest::addColumn<Craft>("craft");
    using P = GoProCaptureCoordinatorProbe;
    // The baseline for a connected, idle camera. Rows that expect this list show that their craft
    // takes nothing away.
    const QStringList usableIdle{QStringLiteral("start"), QStringLiteral("reinit"), QStringLiteral("leave")};
    QTest::addRow("idle, usable camera") << Craft{[](P&, SessionFeed&) {}, usableIdle};
    // A busy camera loses all flags, even leave and reinit, although no operation is running.
    QTest::addRow("camera busy") << Craft{[](P&, SessionFeed& f) { f.snapshot.observation.busy = true; }, {}};
    // The same busy status as in the row above, but here the coordinator's own preview stream
    // accounts for it, so the idle flags come back.
    QTest::addRow("busy only with our own stream")
        << Craft{[](P& p, SessionFeed& f) {
                     f.snapshot.observation.busy = true;
                     p.previewStreamActive() = true;
                 },
                 usableIdle};
    // This row and the next stand 500 ms on either side of the 3000 ms limit. The gap keeps a slow
    // test run from pushing the 2500 ms observation over it.
    QTest::addRow("observation older than 3000 ms") << Craft{[](P&, SessionFeed& f) { f.observationAgeMs = 3500; }, {}};
    QTest::addRow("observation 2500 ms old is usable") << Craft{[](P&, SessionFeed& f) { f.observationAgeMs = 2500; }, usableIdle};
    // An age of -1000 ms means a stamp one second ahead. It must be refused; a check of the upper
    // limit alone would let it pass as very recent.
    QTest::addRow("observation stamped in the future") << Craft{[](P&, SessionFeed& f) { f.observationAgeMs = -1000; }, {}};
    QTest::addRow("observation not fresh") << Craft{[](P&, SessionFeed& f) { f.snapshot.observationFresh = false; }, {}};
    QTest::addRow("observation not valid") << Craft{[](P&, SessionFeed& f) { f.snapshot.observation.valid = false; }, {}};
    QTest::addRow("control not acquired") << Craft{[](P&, SessionFeed& f) { f.snapshot.controlAcquired = false; }, {}};
    QTest::addRow("recovering") << Craft{[](P&, SessionFeed& f) {
        f.snapshot.connectionState = int(CameraConnectionState::Recovering);
    }, {}};
    // From here to the renewal row the camera itself is usable but something else is in progress.
    // That takes away start and reinit, while leaving the preview stays possible.
    QTest::addRow("session shutting down")
        << Craft{[](P&, SessionFeed& f) { f.snapshot.shuttingDown = true; }, {QStringLiteral("leave")}};
    QTest::addRow("session restore pending")
        << Craft{[](P&, SessionFeed& f) { f.snapshot.restorePending = true; }, {QStringLiteral("leave")}};
    QTest::addRow("request in flight")
        << Craft{[](P& p, SessionFeed&) { p.commandInFlight() = true; }, {QStringLiteral("leave")}};
    QTest::addRow("renewal running")
        << Craft{[](P& p, SessionFeed&) { p.renewalActive() = true; }, {QStringLiteral("leave")}};
    // Retry is added to the idle flags and replaces none of them, so a recording can still be
    // started while the preview is broken.
    QTest::addRow("preview failed and wanted")
        << Craft{[](P& p, SessionFeed&) {
                     p.capture().phase = QStringLiteral("Preview");
                     p.capture().previewWanted = true;
                     p.capture().previewError = QStringLiteral("Preview frames are stale");
                 },
                 usableIdle + QStringList{QStringLiteral("retry")}};
    // Saving needs the journal's serial number to match the connected camera. An unsaved recording
    // blocks shutdown but not disconnecting, and it keeps a new recording from starting.
    QTest::addRow("awaiting save on the same camera")
        << Craft{[](P& p, SessionFeed& f) {
                     p.capture().phase = QStringLiteral("AwaitingSave");
                     p.recordedMedia() = {chapter(QStringLiteral("GX010042.MP4"))};
                     p.journalSerial() = f.snapshot.identity.serialNumber;
                 },
                 {QStringLiteral("save"), QStringLiteral("reinit"), QStringLiteral("leave"), QStringLiteral("blocksShutdown")}};
    // Differs from the row above in the journal's serial number alone, so save is the one flag
    // that disappears.
    QTest::addRow("awaiting save, another camera")
        << Craft{[](P& p, SessionFeed&) {
                     p.capture().phase = QStringLiteral("AwaitingSave");
                     p.recordedMedia() = {chapter(QStringLiteral("GX010042.MP4"))};
                     p.journalSerial() = QStringLiteral("C0000000000000");
                 },
                 {QStringLiteral("reinit"), QStringLiteral("leave"), QStringLiteral("blocksShutdown")}};
    // Unrestored settings block both disconnecting and shutdown, and they withhold start until the
    // camera has its old settings back.
    QTest::addRow("failed with settings to restore")
        << Craft{[](P& p, SessionFeed& f) {
                     p.capture().phase = QStringLiteral("Failed");
                     p.settingsDirty() = true;
                     p.originalState() = someState();
                     p.journalSerial() = f.snapshot.identity.serialNumber;
                 },
                 {QStringLiteral("restore"), QStringLiteral("reinit"), QStringLiteral("leave"), QStringLiteral("pending"),
                  QStringLiteral("blocksDisconnect"), QStringLiteral("blocksShutdown")}};
    // An age of 4000 ms is over the 3000 ms limit, so the actions that need the camera go:
    // restore, reinit and leave. The pending mark and both blocks stay, because the settings are
    // still changed whether or not the camera can be seen.
    QTest::addRow("settings to restore, observation too old")
        << Craft{[](P& p, SessionFeed& f) {
                     p.capture().phase = QStringLiteral("Failed");
                     p.settingsDirty() = true;
                     p.originalState() = someState();
                     p.journalSerial() = f.snapshot.identity.serialNumber;
                     f.observationAgeMs = 4000;
                 },
                 {QStringLiteral("pending"), QStringLiteral("blocksDisconnect"), QStringLiteral("blocksShutdown")}};
    QTest::addRow("downloading")
        << Craft{[](P& p, SessionFeed&) {
                     p.capture().phase = QStringLiteral("Downloading");
                     p.currentOperation() = QUuid::createUuid();
                 },
                 {QStringLiteral("cancel"), QStringLiteral("leave"), QStringLiteral("blocksDisconnect"),
                  QStringLiteral("blocksShutdown")}};
    // Cancel survives an observation 5000 ms old, so it does not depend on a usable camera. Leave
    // does, which is the difference from the downloading row.
    QTest::addRow("combining with a stale observation")
        << Craft{[](P& p, SessionFeed& f) {
                     p.capture().phase = QStringLiteral("Combining");
                     f.observationAgeMs = 5000;
                 },
                 {QStringLiteral("cancel"), QStringLiteral("blocksDisconnect"), QStringLiteral("blocksShutdown")}};
    // No action is offered during a recording, not even leave. Both blocks are set.
    QTest::addRow("recording")
        << Craft{[](P& p, SessionFeed& f) {
                     p.capture().phase = QStringLiteral("Recording");
                     p.startSent() = true;
                     p.recordingObserved() = true;
                     p.currentOperation() = QUuid::createUuid();
                     f.snapshot.observation.encoding = true;
                 },
                 {QStringLiteral("blocksDisconnect"), QStringLiteral("blocksShutdown")}};
    // The start was sent but its answer was lost. Since no recording has been seen, reinit is
    // offered as a way out.
    QTest::addRow("shutter outcome unresolved")
        << Craft{[](P& p, SessionFeed&) {
                     p.capture().phase = QStringLiteral("Unknown");
                     p.startSent() = true;
                     p.currentOperation() = QUuid::createUuid();
                     p.capture().startFailure = CameraError::make(CameraErrorCode::TransportLost, QStringLiteral("x"), 0, 0, true);
                 },
                 {QStringLiteral("reinit"), QStringLiteral("leave"), QStringLiteral("blocksDisconnect"),
                  QStringLiteral("blocksShutdown")}};
    // Adds recordingObserved to the row above. A camera known to have recorded must not be
    // reinitialized, so reinit goes and the rest stays.
    QTest::addRow("shutter outcome unknown but camera seen recording")
        << Craft{[](P& p, SessionFeed&) {
                     p.capture().phase = QStringLiteral("Unknown");
                     p.startSent() = true;
                     p.recordingObserved() = true;
                     p.currentOperation() = QUuid::createUuid();
                     p.capture().startFailure = CameraError::make(CameraErrorCode::TransportLost, QStringLiteral("x"), 0, 0, true);
                 },
                 {QStringLiteral("leave"), QStringLiteral("blocksDisconnect"), QStringLiteral("blocksShutdown")}};
    // Gives the same flags as the unresolved row without a start failure or a current operation,
    // so reinit depends on neither of them.
    QTest::addRow("unknown after a failure, camera idle")
        << Craft{[](P& p, SessionFeed&) {
                     p.capture().phase = QStringLiteral("Unknown");
                     p.startSent() = true;
                 },
                 {QStringLiteral("reinit"), QStringLiteral("leave"), QStringLiteral("blocksDisconnect"),
                  QStringLiteral("blocksShutdown")}};
    // Settings are dirty here too, but neither restore nor reinit is offered while a restoration
    // is already running.
    QTest::addRow("restoring")
        << Craft{[](P& p, SessionFeed&) {
                     p.capture().phase = QStringLiteral("Restoring");
                     p.settingsDirty() = true;
                     p.restoreRunning() = true;
                     p.currentOperation() = QUuid::createUuid();
                 },
                 {QStringLiteral("leave"), QStringLiteral("pending"), QStringLiteral("blocksDisconnect"),
                  QStringLiteral("blocksShutdown")}};
    // The Failed phase restricts nothing by itself. With clean settings the user can start again
    // at once.
    QTest::addRow("failed after a start with nothing changed")
        << Craft{[](P& p, SessionFeed&) { p.capture().phase = QStringLiteral("Failed"); }, usableIdle};
}

void TestCaptureCoordinator::derivedFlags()
{
    QFETCH(Craft, craft);
    // Connected first: entering Connected clears the preview error of the craft.
    m_feed->publish();
    craft.apply(*m_probe, *m_feed);
    // The craft wrote fields directly, so the coordinator has to receive the session once more
    // before its flags reflect them.
    m_feed->publish();
    QStringList expected = craft.expected;
    QStringList actual = trueFlags(m_coordinator->snapshot());
    // The two lists come in different orders: the rows are written by hand, while trueFlags
    // follows kAllFlags. The retry row, for example, names retry last, but kAllFlags puts it
    // before reinit.
    expected.sort();
    actual.sort();
    QCOMPARE(actual, expected);
}

void TestCaptureCoordinator::startRefusals_data()
{
    QTest::addColumn<int>("duration");
    QTest::addColumn<bool>("usable");
    // 45 lies between the refused 0 and 301, so the check is more than a range. renewalHandler
    // gets past it with 15 and 30.
    QTest::addRow("45 s") << 45 << true;
    QTest::addRow("0 s") << 0 << true;
    QTest::addRow("negative") << -15 << true;
    QTest::addRow("301 s") << 301 << true;
    // The duration is one that renewalHandler starts with, so the refusal can only come from the
    // busy camera.
    QTest::addRow("15 s while the camera is busy") << 15 << false;
}

void TestCaptureCoordinator::startRefusals()
{
    QFETCH(int, duration);
    QFETCH(bool, usable);
    m_feed->snapshot.observation.busy = !usable;
    m_feed->publish();
    // Created after the publish, so the counts cover the startRecording call alone.
    QSignalSpy accepted(m_coordinator.get(), &GoProCaptureCoordinator::operationAccepted);
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    const QUuid operation = QUuid::createUuid();
    m_coordinator->startRecording(operation, duration);
    // A refusal is answered within the call itself: finished is emitted without accepted, and no
    // event loop has to run. Status 1 marks a refusal, where the failure tests expect 2.
    QCOMPARE(accepted.count(), 0);
    QCOMPARE(finished.count(), 1);
    const CameraOperationResult result = resultOf(finished);
    QCOMPARE(result.operation, operation);
    QCOMPARE(result.status, 1);
    QCOMPARE(result.error.code, 6);
    QCOMPARE(result.error.detail, QStringLiteral("capture_unavailable"));
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("Idle"));
    // Runs the event loop so that a request sent in spite of the refusal would have time to reach
    // the camera before the empty list is checked.
    QTest::qWait(100);
    QCOMPARE(m_camera->requestPaths(), QStringList{});
}

void TestCaptureCoordinator::failureCarriesItsError_data()
{
    QTest::addColumn<CameraError>("error");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("detail");
    // An empty error means the step itself failed, so fail builds one with code 12 and the step's
    // text as detail.
    QTest::addRow("own step: invalid response with the detail code")
        << CameraError{} << 12 << QStringLiteral("camera_remained_busy");
    // A filled error passes through unchanged as the result, here with code 11. The snapshot's
    // error text still names the step that failed, which is why the test expects
    // camera_remained_busy there in both rows.
    QTest::addRow("request error kept")
        << CameraError::make(CameraErrorCode::HttpRejected, QStringLiteral("command=12: HTTP 500"), 500, 0, false) << 11
        << QStringLiteral("command=12: HTTP 500");
}

void TestCaptureCoordinator::failureCarriesItsError()
{
    QFETCH(CameraError, error);
    QFETCH(int, code);
    QFETCH(QString, detail);
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    m_feed->publish();
    // Without a current operation no result would be emitted, as
    // finishWithoutOperationEmitsNothing shows.
    m_probe->currentOperation() = QUuid::createUuid();
    m_probe->capture().phase = QStringLiteral("Preparing");
    m_probe->fail(QStringLiteral("camera_remained_busy"), error);
    QCOMPARE(finished.count(), 1);
    const CameraOperationResult result = resultOf(finished);
    QCOMPARE(result.status, 2);
    QCOMPARE(result.error.code, code);
    QCOMPARE(result.error.detail, detail);
    QCOMPARE(m_coordinator->snapshot().error, QStringLiteral("camera_remained_busy"));
    QCOMPARE(m_coordinator->snapshot().failure, result.error);
}

void TestCaptureCoordinator::failureBeforeTheShutter_data()
{
    // The first two columns are the starting state and the last three what must be left once the
    // failure has been handled. A kept journal goes with settings that are still changed.
    QTest::addColumn<bool>("settingsDirty");
    QTest::addColumn<bool>("originalKnown");
    QTest::addColumn<QString>("phase");
    QTest::addColumn<QString>("restoreError");
    QTest::addColumn<bool>("journalKept");
    QTest::addRow("nothing changed: failed, journal removed") << false << false << "Failed" << "" << false;
    QTest::addRow("changed, no original state: restoration fails at once")
        << true << false << "Failed" << "settings_restore_snapshot_missing" << true;
    // The original state is known, so a restoration begins. It reads the camera, finds a state
    // other than the last one the program produced, and gives up before writing, so as not to
    // overwrite the user's own change.
    QTest::addRow("changed, camera changed by hand: restoration sends nothing")
        << true << true << "Failed" << "settings_changed_externally" << true;
}

void TestCaptureCoordinator::failureBeforeTheShutter()
{
    QFETCH(bool, settingsDirty);
    QFETCH(bool, originalKnown);
    QFETCH(QString, phase);
    QFETCH(QString, restoreError);
    QFETCH(bool, journalKept);
    m_feed->start();
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    QSignalSpy changed(m_coordinator.get(), &GoProCaptureCoordinator::changed);
    const QUuid operation = QUuid::createUuid();
    m_probe->currentOperation() = operation;
    m_probe->capture().phase = QStringLiteral("Preparing");
    // Must be set before the journal path is built, since the file name is made from the serial
    // number and this id.
    m_probe->capture().sessionId = QUuid::createUuid();
    m_probe->journalSerial() = m_camera->serial();
    m_probe->settingsDirty() = settingsDirty;
    if (originalKnown) {
        m_probe->originalState() = someState();
        // The last state the program produced; the fake camera shows another.
        m_probe->lastOwnedState() = someState();
    }
    const QString journal = captureJournalFolder() + QLatin1Char('/') + captureJournalFileName(m_camera->serial(), m_probe->capture().sessionId);
    QVERIFY(QDir().mkpath(captureJournalFolder()));
    m_probe->journalPath() = journal;
    // The file has to exist before the failure. Otherwise its absence in the first row would not
    // prove that the coordinator removed it.
    QVERIFY(m_probe->writeJournal());
    int releaseCalls = 0;
    CameraError releaseError;
    m_probe->setReleaseCallback([&](const CameraError& error) {
        ++releaseCalls;
        releaseError = error;
    });

    m_probe->fail(QStringLiteral("baseline_media_list_failed"),
                  CameraError::make(CameraErrorCode::TransportLost, QStringLiteral("command=12: lost")));
    // Applies to the third row alone. In the second row the restoration fails inside the call, so
    // finished has already been emitted when fail returns.
    if (settingsDirty && originalKnown) {
        // The restoration runs first: the start stays open until it ends.
        QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("Restoring"));
        QCOMPARE(finished.count(), 0);
    }
    QTRY_COMPARE(finished.count(), 1);
    const CameraOperationResult result = resultOf(finished);
    QCOMPARE(result.operation, operation);
    QCOMPARE(result.status, 2);
    // The primary failure, not the restoration's.
    QCOMPARE(result.error.code, 10);
    QCOMPARE(result.error.detail, QStringLiteral("command=12: lost"));
    const CameraCaptureSnapshot& s = m_coordinator->snapshot();
    QCOMPARE(s.phase, phase);
    QCOMPARE(s.error, QStringLiteral("baseline_media_list_failed"));
    QCOMPARE(s.restoreError, restoreError);
    // A restoration that failed leaves the settings pending, so the user can be offered another
    // try.
    QCOMPARE(s.settingsRestorePending, settingsDirty);
    QCOMPARE(QFile::exists(journal), journalKept);
    QCOMPARE(m_coordinator->journalPath().isEmpty(), !journalKept);
    if (journalKept) {
        // Read back from disk because the file was first written in the Preparing phase. Finding
        // the final phase shows that the failure rewrote it.
        const QJsonObject written = QJsonDocument::fromJson([&] {
            QFile f(journal);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }()).object();
        QCOMPARE(written.value(QStringLiteral("phase")).toString(), phase);
        QCOMPARE(written.value(QStringLiteral("restoreError")).toString(), restoreError);
    }
    if (settingsDirty) {
        // Only state reads: nothing was written to the camera.
        for (const QString& path : m_camera->requestPaths())
            QVERIFY2(path.startsWith(kStatePath), qPrintable(path));
        // The restore branch does not answer a release.
        QCOMPARE(releaseCalls, 0);
    } else {
        // With nothing to restore, the failure itself answers the release, and it passes on the
        // same error the operation finished with.
        QCOMPARE(releaseCalls, 1);
        QCOMPARE(releaseError, result.error);
    }
}

void TestCaptureCoordinator::failureAfterTheShutter_data()
{
    QTest::addColumn<int>("connection");
    QTest::addColumn<bool>("fresh");
    QTest::addColumn<bool>("encoding");
    QTest::addColumn<QString>("phase");
    const int connected = int(CameraConnectionState::Connected);
    // The coordinator may call the attempt Failed only when it can see that the camera is not
    // recording. Each later row breaks one of the three conditions, and the phase becomes Unknown.
    QTest::addRow("connected, fresh, not encoding") << connected << true << false << "Failed";
    QTest::addRow("still encoding") << connected << true << true << "Unknown";
    QTest::addRow("observation not fresh") << connected << false << false << "Unknown";
    QTest::addRow("link recovering") << int(CameraConnectionState::Recovering) << true << false << "Unknown";
}

void TestCaptureCoordinator::failureAfterTheShutter()
{
    QFETCH(int, connection);
    QFETCH(bool, fresh);
    QFETCH(bool, encoding);
    QFETCH(QString, phase);
    m_feed->snapshot.connectionState = connection;
    m_feed->snapshot.observationFresh = fresh;
    m_feed->snapshot.observation.encoding = encoding;
    // Published before fail is called, because the phase is chosen from the session state the
    // coordinator last received.
    m_feed->publish();
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    m_probe->currentOperation() = QUuid::createUuid();
    m_probe->capture().phase = QStringLiteral("Recording");
    m_probe->capture().sessionId = QUuid::createUuid();
    // This separates the test from failureBeforeTheShutter. The settings are dirty here as well,
    // so a missing restoration is due to the shutter and not to clean settings.
    m_probe->startSent() = true;
    m_probe->settingsDirty() = true;
    m_probe->journalSerial() = m_camera->serial();
    QVERIFY(QDir().mkpath(captureJournalFolder()));
    const QString journal = captureJournalFolder() + QLatin1Char('/') + captureJournalFileName(m_camera->serial(), m_probe->capture().sessionId);
    // Only the path is set and nothing is written yet, so the file found further down must have
    // been created by the failure. Its folder is made beforehand for that reason.
    m_probe->journalPath() = journal;

    m_probe->fail(QStringLiteral("recording_completion_not_confirmed"), {});
    QCOMPARE(finished.count(), 1);
    QCOMPARE(resultOf(finished).status, 2);
    QCOMPARE(resultOf(finished).error.detail, QStringLiteral("recording_completion_not_confirmed"));
    QCOMPARE(m_coordinator->snapshot().phase, phase);
    // The shutter was pressed: the journal stays and tells so.
    QVERIFY(QFile::exists(journal));
    QFile file(journal);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(written.value(QStringLiteral("startSent")), QJsonValue(true));
    QCOMPARE(written.value(QStringLiteral("phase")).toString(), phase);
    // No restoration after the shutter.
    QTest::qWait(100);
    QCOMPARE(m_camera->requestCount(kStatePath), 0);
}

void TestCaptureCoordinator::linkLossWhileRecording()
{
    // The fake camera and the published session keep separate states, so both are told about the
    // recording.
    m_camera->setEncoding(true);
    m_feed->snapshot.observation.encoding = true;
    // 4.7 s must show as 4 elapsed seconds: the time is cut down to whole seconds, where rounding
    // would give 5.
    m_feed->snapshot.observation.recordingDurationUs = 4'700'000;
    m_feed->start();
    m_probe->currentOperation() = QUuid::createUuid();
    m_probe->capture().phase = QStringLiteral("Starting");
    m_probe->capture().sessionDurationSeconds = 30;
    m_probe->startSent() = true;
    m_probe->startClock().start();
    // Nothing sets this phase directly. The coordinator moves from Starting to Recording once it
    // sees the camera encoding.
    QTRY_COMPARE(m_coordinator->snapshot().phase, QStringLiteral("Recording"));
    QVERIFY(m_coordinator->snapshot().elapsedKnown);
    QCOMPARE(m_coordinator->snapshot().elapsedSeconds, 4);

    // Stopped first, so that the single publish below decides the phase and the check can follow
    // without waiting.
    m_feed->stop();
    m_feed->snapshot.connectionState = int(CameraConnectionState::Recovering);
    m_feed->snapshot.observationFresh = false;
    m_feed->publish();
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("Unknown"));
    // The last duration is out of date once the link is lost, so it must no longer count as known.
    QVERIFY(!m_coordinator->snapshot().elapsedKnown);

    // The link comes back: the tick follows the camera again.
    m_feed->snapshot.connectionState = int(CameraConnectionState::Connected);
    m_feed->snapshot.observationFresh = true;
    m_feed->start();
    // Unknown is not a final phase after a lost link. The recording is picked up again without a
    // new operation.
    QTRY_COMPARE(m_coordinator->snapshot().phase, QStringLiteral("Recording"));
    QVERIFY(m_coordinator->snapshot().elapsedKnown);
}

void TestCaptureCoordinator::guardedRead_data()
{
    // An empty detail marks a read that must succeed, and its code is then not compared. Otherwise
    // detail is the snapshot's error text, which for a refused request differs from the detail in
    // the result.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("reads");
    // 21 is the first read plus 20 retries. The next row needs 4: three busy answers and one idle
    // one.
    QTest::addRow("busy throughout: 21 reads") << "busy" << "camera_remained_busy" << 12 << 21;
    QTest::addRow("busy for 3 reads, then idle") << "busy3" << "" << 0 << 4;
    // Being busy is expected to pass, so it is read again. This condition and the ones below end
    // the operation after a single read.
    QTest::addRow("USB control lost") << "usb0" << "camera_control_or_idle_changed" << 12 << 1;
    QTest::addRow("UI held by the camera") << "ui0" << "camera_control_or_idle_changed" << 12 << 1;
    QTest::addRow("encoding") << "encoding" << "camera_control_or_idle_changed" << 12 << 1;
    QTest::addRow("another camera than journalled") << "identity" << "capture_identity_changed" << 12 << 1;
    QTest::addRow("request refused") << "http500" << "camera_state_unavailable" << 11 << 1;
}

void TestCaptureCoordinator::guardedRead()
{
    QFETCH(QString, setup);
    QFETCH(QString, detail);
    QFETCH(int, code);
    QFETCH(int, reads);
    if (setup == QLatin1String("busy"))
        m_camera->setBusy(true);
    else if (setup == QLatin1String("busy3"))
        m_camera->setBusyForReads(3);
    else if (setup == QLatin1String("usb0"))
        m_camera->setStatus(116, 0);
    else if (setup == QLatin1String("ui0"))
        m_camera->setStatus(114, 1);
    else if (setup == QLatin1String("encoding"))
        m_camera->setEncoding(true);
    else if (setup == QLatin1String("http500")) {
        // Set for the state path alone, so the refused request is the one readState sends.
        FakeCameraFault fault;
        fault.httpStatus = 500;
        m_camera->setFault(kStatePath, fault);
    }
    m_feed->start();
    // The camera keeps its own serial number and the journal names another, so the first reply
    // already shows the wrong camera.
    if (setup == QLatin1String("identity")) {
        m_probe->originalState() = someState();
        m_probe->journalSerial() = QStringLiteral("C0000000000000");
    }
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    m_probe->currentOperation() = QUuid::createUuid();
    m_probe->capture().phase = QStringLiteral("Preparing");
    bool continued = false;
    // The continuation runs once a reply has passed the checks. If the read fails, the coordinator
    // ends the current operation instead and the continuation is dropped.
    m_probe->readState([&](const QJsonObject& state) {
        continued = true;
        QVERIFY(state.contains(QStringLiteral("settings")));
    }, m_coordinator->limits().busyRetries);
    if (detail.isEmpty()) {
        QTRY_VERIFY(continued);
        // A successful read is one step of a longer operation, so the operation must still be
        // open.
        QCOMPARE(finished.count(), 0);
    } else {
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!continued);
        QCOMPARE(resultOf(finished).error.code, code);
        // Code 12 comes from the coordinator's own checks, whose detail is fixed. A refused
        // request keeps its own wording, so only the command prefix is compared.
        if (code == 12)
            QCOMPARE(resultOf(finished).error.detail, detail);
        else
            QVERIFY2(resultOf(finished).error.detail.startsWith(QStringLiteral("command=2: ")),
                     qPrintable(resultOf(finished).error.detail));
        QCOMPARE(m_coordinator->snapshot().error, detail);
    }
    // The exact count catches a missing retry as well as a needless one.
    QCOMPARE(m_camera->requestCount(kStatePath), reads);
}

void TestCaptureCoordinator::finishWithoutOperationEmitsNothing()
{
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    QSignalSpy changed(m_coordinator.get(), &GoProCaptureCoordinator::changed);
    // With no current operation there is nothing to report, so not even changed may be emitted.
    m_probe->finish(0, {});
    QCOMPARE(finished.count(), 0);
    QCOMPARE(changed.count(), 0);
}

void TestCaptureCoordinator::cancelDownloadRefusedWhileRequestInFlight()
{
    m_feed->publish();
    m_probe->capture().phase = QStringLiteral("Downloading");
    m_probe->currentOperation() = QUuid::createUuid();
    // The phase was written directly, so the flags have to be derived again before the next check
    // reads them.
    m_probe->publish();
    QVERIFY(m_coordinator->snapshot().canCancelRecordingDownload);
    // Set without publishing, so the snapshot goes on offering cancel. The refusal has to come
    // from the coordinator's state at the time of the call, not from the flag the user last saw.
    m_probe->commandInFlight() = true;
    QSignalSpy accepted(m_coordinator.get(), &GoProCaptureCoordinator::operationAccepted);
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    // The cancel request has its own operation id and its own result. Refusing it must leave the
    // running download as it is.
    m_coordinator->cancelRecordingDownload(QUuid::createUuid());
    QCOMPARE(accepted.count(), 0);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(resultOf(finished).status, 1);
    QCOMPARE(resultOf(finished).error.code, 6);
    QVERIFY(resultOf(finished).error.detail.isEmpty());
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("Downloading"));
}

void TestCaptureCoordinator::renewalHandler()
{
    // Without a handler the renewal before a recording cannot run.
    m_feed->start();
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    // The duration and the camera are fine, so the start gets past the checks in startRefusals and
    // fails at the renewal.
    m_coordinator->startRecording(QUuid::createUuid(), 15);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(resultOf(finished).error.code, 6);
    QCOMPARE(resultOf(finished).error.detail, QStringLiteral("usb_control_renewal_unavailable"));
    // The snapshot names the failed step, while the result's detail gives the cause.
    QCOMPARE(m_coordinator->snapshot().error, QStringLiteral("usb_control_renewal_failed"));

    // A handler that fails: its error is the start's error; while it runs nothing can start.
    GoProCaptureCoordinator::ErrorCallback pending;
    m_coordinator->setControlRenewalHandler([&](GoProCaptureCoordinator::ErrorCallback completion) {
        pending = std::move(completion);
    });
    // The first start ended in a failure, which must not prevent another one.
    QTRY_VERIFY(m_coordinator->snapshot().canStartRecording);
    m_coordinator->startRecording(QUuid::createUuid(), 30);
    QTRY_VERIFY(pending);
    QVERIFY(!m_coordinator->snapshot().canStartRecording);
    pending(CameraError::make(CameraErrorCode::ExternalControl, QStringLiteral("ui held")));
    // The completion ends the start within the call. The spy still holds the first start's result,
    // so the new one is at index 1.
    QCOMPARE(finished.count(), 2);
    QCOMPARE(resultOf(finished, 1).error.code, 14);
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("Failed"));
    // Both starts stopped at the renewal, which therefore comes before the first read of the
    // camera's state.
    QCOMPARE(m_camera->requestCount(kStatePath), 0);
}

void TestCaptureCoordinator::nothingAfterShutdown()
{
    // A read that waits for a busy camera, with a reply on its way.
    m_camera->setBusy(true);
    FakeCameraFault slow;
    slow.delayMs = 150;
    m_camera->setFault(kStatePath, slow);
    m_feed->publish();
    m_probe->currentOperation() = QUuid::createUuid();
    m_probe->capture().phase = QStringLiteral("Preparing");
    bool continued = false;
    m_probe->readState([&](const QJsonObject&) { continued = true; }, 20);
    // The request has arrived but its reply is held back for 150 ms, so the shutdown below falls
    // between the two.
    QTRY_COMPARE(m_camera->requestCount(kStatePath), 1);

    QSignalSpy changed(m_coordinator.get(), &GoProCaptureCoordinator::changed);
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    QSignalSpy stopReceiver(m_coordinator.get(), &GoProCaptureCoordinator::stopReceiver);
    m_coordinator->shutdown();
    QCOMPARE(stopReceiver.count(), 1);
    // The camera is made idle so that a retry, if one were sent, would succeed and show up in
    // continued. The publish and the preview request then give the coordinator two more reasons to
    // react.
    m_camera->setBusy(false);
    m_feed->publish();
    m_coordinator->setPreviewWanted(true);
    // Covers the 150 ms until the late reply, the 10 ms before a retry and another 150 ms for its
    // answer, 310 ms in all.
    QTest::qWait(400);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(finished.count(), 0);
    QVERIFY(!continued);
    // No retry was sent after the shutdown either.
    QCOMPARE(m_camera->requestCount(kStatePath), 1);
}

VEXO_TEST_MAIN_IN_PRIVATE_NETWORK(TestCaptureCoordinator)

#include "tst_capture_coordinator.moc"
