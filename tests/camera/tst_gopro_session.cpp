/*
 * Drives a GoProSession through search, connect, polling, recovery, renewal and close against a
 * fake camera, judging it by the requests the fake received as well as by its snapshots and
 * results. A new camera, enumerator and session are set up for each test, with time limits cut to
 * milliseconds; a test needing other limits builds its own session before searching. Operations
 * are asynchronous and matched by id: run starts one and spins the event loop until its result
 * arrives. Connecting needs a candidate from the latest search, so discover comes first. In the
 * results, status 0 is success, 1 a refusal before the work starts, 2 a failure, 3 a cancellation
 * and 4 a command whose effect is uncertain.
 */
#include "camera/gopro/gopro_session.h"
#include "camera/storage/camera_control_journal.h"
#include "tests/support/fake_gopro_camera.h"
#include "tests/support/fake_usb_camera_enumerator.h"
#include "tests/support/process_test_folders.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace vexo::camera;
using namespace vexo::camera::gopro;
using vexo::testing::FakeCameraFault;
using vexo::testing::FakeGoProCamera;
using vexo::testing::FakeUsbCameraEnumerator;

namespace {

// Written as the fake records them in requestPaths, query included. Faults and requestCount take
// the wired_usb path without its query, which covers p=0 and p=1 together.
const QString info = QStringLiteral("/gp/gpControl/info");
const QString version = QStringLiteral("/gopro/version");
const QString state = QStringLiteral("/gopro/camera/state");
const QString usbOn = QStringLiteral("/gopro/camera/control/wired_usb?p=1");
const QString usbOff = QStringLiteral("/gopro/camera/control/wired_usb?p=0");
const QString clientInfo = QStringLiteral("/gopro/camera/analytics/set_client_info");
const QString uiTake = QStringLiteral("/gopro/camera/control/set_ui_controller?p=2");
const QString keepAlive = QStringLiteral("/gopro/camera/keep_alive");

// Stands in for the capture side and logs the forwarded calls as text, in order, so one list
// comparison checks which calls came, their sequence and their arguments.
class FakeCapture : public ISessionCapture {
public:
    int snapshots = 0;
    int shutdowns = 0;
    QList<int> previewStops;
    void onSessionSnapshot(const CameraSnapshot&) override { ++snapshots; }
    // Reports completion inside the call itself, so a session that waits for the preview to stop
    // can go on without another turn of the event loop.
    void stopPreviewBeforeRelease(int retries, std::function<void(const CameraError&)> done) override
    {
        previewStops.append(retries);
        done(CameraError{});
    }
    void shutdown() override { ++shutdowns; }
    QStringList calls;
    void startRecording(const QUuid&, int seconds) override { calls.append(QStringLiteral("start %1").arg(seconds)); }
    void saveRecording(const QUuid&, const QString& path) override { calls.append(QStringLiteral("save ") + path); }
    void cancelRecordingDownload(const QUuid&) override { calls.append(QStringLiteral("cancel")); }
    void restoreCameraSettings(const QUuid&) override { calls.append(QStringLiteral("restore")); }
    void retryLivePreview(const QUuid&) override { calls.append(QStringLiteral("retry")); }
    void reinitializeCamera(const QUuid&) override { calls.append(QStringLiteral("reinit")); }
    void setPreviewWanted(bool wanted) override { calls.append(QStringLiteral("wanted %1").arg(wanted)); }
    void onPreviewLiveness(quint64 g, bool live, const QString&) override { calls.append(QStringLiteral("live %1 %2").arg(g).arg(live)); }
    void onPreviewReady(quint64 g, bool ok, const QString&) override { calls.append(QStringLiteral("ready %1 %2").arg(g).arg(ok)); }
    void onPreviewStopped(quint64 g) override { calls.append(QStringLiteral("stopped %1").arg(g)); }
};

// Tells requests that change the camera from plain reads. The match is case-sensitive:
// /gp/gpControl/info does not contain "/control/" and counts as a read, and so do the state and
// keep_alive paths.
bool mutating(const QString& path)
{
    return path.contains(QLatin1String("/control/")) || path.contains(QLatin1String("set_client_info"));
}

} // namespace

class GoProSessionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void connectsIdleCamera_data();
    void connectsIdleCamera();
    void recordingOrBusyConnectsWithoutControl_data();
    void recordingOrBusyConnectsWithoutControl();
    void failsBeforeChangingTheCamera_data();
    void failsBeforeChangingTheCamera();
    void refusals();
    void busyAfterRegistration();
    void wiredUsbFailure_data();
    void wiredUsbFailure();
    void oldCandidateIsUnknown();
    void connectCancelsSearch();
    void oldEpochRepliesAreDropped();
    void pollingAndKeepAlive();
    void freshnessExpiresWhileReadHangs();
    void withoutControlOnlyStateReads();
    void outsideChangeWhileBusyStaysConnected();
    void outsideChangeWhileIdleRecovers();
    void failedPollEntersRecovery();
    void renewal();
    void captureBlocksCloseUntilUnchanged();
    void failedCloseDuringRecoveryPauseAllowsRetry();
    void renewalWaitsTooLong();
    void renewalSucceedingDuringClose();

private:
    CameraTimeLimits limits() const;
    void makeSession(const CameraTimeLimits& limits);
    QList<CameraCandidate> discover();
    CameraOperationResult run(const std::function<void(const QUuid&)>& operation, int timeoutMs = 10000);
    CameraOperationResult connectFirst();
    QStringList requestsSinceConnect() const;

    // Order matters: members are destroyed in reverse, so the spies go before the session they
    // watch, and the session goes before the camera it talks to.
    std::unique_ptr<FakeGoProCamera> camera_;
    std::shared_ptr<FakeUsbCameraEnumerator> enumerator_;
    std::unique_ptr<GoProSession> session_;
    std::unique_ptr<QSignalSpy> finished_;
    std::unique_ptr<QSignalSpy> snapshots_;
};

void GoProSessionTest::initTestCase()
{
    // Journals live below the application's name: one folder per process.
    vexo::test_support::useProcessTestFolders();
    registerCameraMetaTypes();
}

void GoProSessionTest::cleanupTestCase()
{
    vexo::test_support::removeProcessTestFolders();
}

// The journal folder is shared by all tests in this process, so it is emptied first; otherwise a
// file left by one test would break those that expect no journal or hold a lock on one. The
// enumerator lists just the fake's adapter, so a search finds one camera.
void GoProSessionTest::init()
{
    QDir(vexo::camera::storage::CameraControlJournal::folder()).removeRecursively();
    camera_ = std::make_unique<FakeGoProCamera>(60);
    QString error;
    QVERIFY2(camera_->start(&error), qPrintable(error));
    enumerator_ = std::make_shared<FakeUsbCameraEnumerator>();
    enumerator_->setAdapters({camera_->adapter()});
    makeSession(limits());
}

// The spies go first, so signals sent during shutdown are not recorded. The session may be null if
// init stopped before makeSession. The camera goes last, so it is still there while the session
// shuts down.
void GoProSessionTest::cleanup()
{
    finished_.reset();
    snapshots_.reset();
    if (session_)
        session_->shutdown();
    session_.reset();
    camera_.reset();
}

// The values depend on each other. Polls every 40 ms keep an observation well within its 300 ms of
// freshness, while the 1500 ms request timeout is much longer, so a hanging read makes data stale
// long before it fails. Five renewal waits of 20 ms also end long before that timeout.
CameraTimeLimits GoProSessionTest::limits() const
{
    CameraTimeLimits l;
    l.requestTimeoutMs = 1500;
    l.discoveryDeadlineMs = 600;
    l.acquisitionRereadMs = 20;
    l.pollIntervalMs = 40;
    l.keepAliveIntervalMs = 300;
    l.observationFreshMs = 300;
    l.recoveryDeadlineMs = 5000;
    l.rediscoveryPauseMs = 50;
    l.renewalPollMs = 20;
    l.renewalWaitStepMs = 20;
    l.renewalWaitAttempts = 5;
    return l;
}

// The spies are dropped first because they are attached to the session being replaced. Candidates
// found by the old session are lost with it, so call this before discover.
void GoProSessionTest::makeSession(const CameraTimeLimits& l)
{
    finished_.reset();
    snapshots_.reset();
    session_ = std::make_unique<GoProSession>(enumerator_, l);
    finished_ = std::make_unique<QSignalSpy>(session_.get(), &GoProSession::operationFinished);
    snapshots_ = std::make_unique<QSignalSpy>(session_.get(), &GoProSession::snapshotChanged);
}

// The id is made before the call and the spy is already listening, so a result sent from inside
// the call is caught too. The whole list is searched because results of other operations, such as
// a cancelled search, can arrive in between.
CameraOperationResult GoProSessionTest::run(const std::function<void(const QUuid&)>& operation, int timeoutMs)
{
    const QUuid id = QUuid::createUuid();
    operation(id);
    CameraOperationResult found;
    const auto lookup = [&] {
        for (const auto& args : std::as_const(*finished_)) {
            const auto result = args.at(0).value<CameraOperationResult>();
            if (result.operation == id) {
                found = result;
                return true;
            }
        }
        return false;
    };
    // The QTRY and QCOMPARE macros leave their function with a plain return, which does not
    // compile in one that returns a value, hence the lambda. After a timeout the test is marked
    // failed, but run carries on and returns a default result.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(lookup(), timeoutMs); }();
    return found;
}

QList<CameraCandidate> GoProSessionTest::discover()
{
    const auto result = run([this](const QUuid& id) { session_->findCameras(id); });
    [&] { QCOMPARE(result.status, 0); }();
    return session_->devices();
}

// Requests are cleared between the search and the connect, so the recorded paths start with the
// first request of the connection. An empty search returns a default result without trying to
// connect.
CameraOperationResult GoProSessionTest::connectFirst()
{
    const QList<CameraCandidate> devices = discover();
    if (devices.isEmpty())
        return {};
    camera_->clearRequests();
    const QUuid candidate = devices.first().id;
    return run([this, candidate](const QUuid& id) { session_->connectCamera(id, candidate); });
}

QStringList GoProSessionTest::requestsSinceConnect() const
{
    return camera_->requestPaths();
}

// The camera is read twice before anything changes, and again after registration and after taking
// the UI. If 116 is already 1 the usbOn request is left out, giving eight requests instead of
// nine.
void GoProSessionTest::connectsIdleCamera_data()
{
    QTest::addColumn<int>("usb");
    QTest::addColumn<QStringList>("expected");
    QTest::addRow("idle camera") << 0 << QStringList{info, version, state, state, usbOn, clientInfo, state, uiTake, state};
    QTest::addRow("wired usb already on") << 1 << QStringList{info, version, state, state, clientInfo, state, uiTake, state};
}

void GoProSessionTest::connectsIdleCamera()
{
    QFETCH(int, usb);
    QFETCH(QStringList, expected);
    camera_->setStatus(116, usb);
    const CameraOperationResult result = connectFirst();
    QCOMPARE(result.status, 0);
    QCOMPARE(result.error.code, 0);
    // Only the start is compared, because polling begins once connected and keeps adding requests.
    QCOMPARE(requestsSinceConnect().mid(0, expected.size()), expected);
    const CameraSnapshot& s = session_->snapshot();
    QCOMPARE(s.connectionState, int(CameraConnectionState::Connected));
    QVERIFY(s.controlAcquired);
    QVERIFY(!s.restorePending);
    QCOMPARE(s.identity.apiMajor, 2);
    QCOMPARE(s.identity.apiMinor, 0);
    QCOMPARE(s.identity.serialNumber, camera_->serial());
    // Taking control leaves a journal on disk, named after the serial number. Connecting without
    // control leaves none, as the next test checks.
    QVERIFY(QFile::exists(vexo::camera::storage::CameraControlJournal::folder() + QLatin1Char('/')
                          + vexo::camera::storage::CameraControlJournal::fileName(camera_->serial())));
    QCOMPARE(camera_->status(116).toInt(), 1);
    QCOMPARE(camera_->status(114).toInt(), 2);
}

void GoProSessionTest::recordingOrBusyConnectsWithoutControl_data()
{
    QTest::addColumn<bool>("encoding");
    QTest::addRow("recording") << true;
    QTest::addRow("busy") << false;
}

// The search runs while the camera is idle and the state changes afterwards, so the connect itself
// has to notice it. It still succeeds, but without control, without any changing request and
// without a journal.
void GoProSessionTest::recordingOrBusyConnectsWithoutControl()
{
    QFETCH(bool, encoding);
    const QList<CameraCandidate> devices = discover();
    QCOMPARE(devices.size(), 1);
    if (encoding)
        camera_->setEncoding(true);
    else
        camera_->setBusy(true);
    camera_->clearRequests();
    const auto result = run([&](const QUuid& id) { session_->connectCamera(id, devices.first().id); });
    QCOMPARE(result.status, 0);
    const CameraSnapshot& s = session_->snapshot();
    QCOMPARE(s.connectionState, int(CameraConnectionState::Connected));
    QVERIFY(!s.controlAcquired);
    QVERIFY(!s.restorePending);
    QCOMPARE(s.externalRecording, encoding);
    QCOMPARE(camera_->requestPaths().mid(0, 3), (QStringList{info, version, state}));
    for (const QString& path : camera_->requestPaths())
        QVERIFY2(!mutating(path), qPrintable(path));
    QVERIFY(QDir(vexo::camera::storage::CameraControlJournal::folder()).entryList(QDir::Files).isEmpty());
}

// Rows cover the checks made before the first changing request. They all expect status 2, nothing
// to restore and only reads on the wire; the code and detail tell which check stopped the connect.
void GoProSessionTest::failsBeforeChangingTheCamera_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("detail");
    QTest::addRow("serial mismatch") << "serial" << 8 << "C3461325999999";
    QTest::addRow("api version") << "version" << 9 << "Open GoPro API is not 2.0";
    QTest::addRow("firmware") << "firmware" << 9 << "H22.01.01.10.00";
    QTest::addRow("journal locked") << "lock" << 14 << "Camera journal is locked";
    QTest::addRow("changed before usb acquisition") << "changed" << 14 << "Camera changed before USB acquisition";
    QTest::addRow("controlled elsewhere") << "menu" << 14 << "Camera already controlled or in a menu";
}

// The faults are set after the search, which therefore sees a normal camera. In the "changed" row
// the first state read is normal and the second finds 114 at 2; in the "menu" row 114 is 1 from
// the first read on, which gives a different detail.
void GoProSessionTest::failsBeforeChangingTheCamera()
{
    QFETCH(QString, setup);
    QFETCH(int, code);
    QFETCH(QString, detail);
    const QList<CameraCandidate> devices = discover();
    QCOMPARE(devices.size(), 1);

    // Declared outside the branches so that the journal it opens in the "lock" row stays held
    // until the test ends, through the whole connect attempt.
    vexo::camera::storage::CameraControlJournal otherHolder;
    if (setup == QLatin1String("serial"))
        camera_->setSerial(QStringLiteral("C3461325999999"));
    else if (setup == QLatin1String("version"))
        camera_->setApiVersion(QStringLiteral("2.1"));
    else if (setup == QLatin1String("firmware"))
        camera_->setFirmware(QStringLiteral("H22.01.01.10.00"));
    else if (setup == QLatin1String("lock"))
        QVERIFY(otherHolder.begin(devices.first().identity, CameraObservation{}).ok());
    else if (setup == QLatin1String("changed"))
        camera_->changeStatusAfterReads(1, 114, 2);
    else if (setup == QLatin1String("menu"))
        camera_->setStatus(114, 1);

    camera_->clearRequests();
    const auto result = run([&](const QUuid& id) { session_->connectCamera(id, devices.first().id); });
    QCOMPARE(result.status, 2);
    QCOMPARE(result.error.code, code);
    QCOMPARE(result.error.detail, detail);
    const CameraSnapshot& s = session_->snapshot();
    QCOMPARE(s.connectionState, int(CameraConnectionState::Failed));
    QVERIFY(!s.restorePending);
    QVERIFY(s.connectionError == result.error);
    for (const QString& path : camera_->requestPaths())
        QVERIFY2(!mutating(path), qPrintable(path));
    if (setup == QLatin1String("version"))
        QCOMPARE(s.identity.apiMajor, -1);
}

void GoProSessionTest::refusals()
{
    const auto unknown = run([this](const QUuid& id) { session_->connectCamera(id, QUuid::createUuid()); });
    QCOMPARE(unknown.status, 1);
    QCOMPARE(unknown.error.code, 5);
    QVERIFY(unknown.error.detail.isEmpty());

    const QList<CameraCandidate> devices = discover();
    FakeCameraFault slow;
    slow.delayMs = 200;
    // Holds back the first reply by 200 ms, so the first connect is still running when the next
    // operations are tried.
    camera_->setFault(info, slow);
    QSignalSpy accepted(session_.get(), &GoProSession::operationAccepted);
    const QUuid first = QUuid::createUuid();
    session_->connectCamera(first, devices.first().id);
    // No event loop has run since the call, so acceptance is signalled from within connectCamera.
    // The count must stay at 1 below, because refused operations send a result but no acceptance.
    QCOMPARE(accepted.size(), 1);
    const auto busy = run([&](const QUuid& id) { session_->connectCamera(id, devices.first().id); });
    QCOMPARE(busy.status, 1);
    QCOMPARE(busy.error.code, 6);
    const auto search = run([this](const QUuid& id) { session_->findCameras(id); });
    QCOMPARE(search.status, 1);
    QCOMPARE(accepted.size(), 1);
    // The earlier search has finished, so there is nothing to cancel and the request is refused.
    const auto cancel = run([this](const QUuid& id) { session_->cancelDiscovery(id); });
    QCOMPARE(cancel.status, 1);
    QCOMPARE(cancel.error.code, 6);
}

void GoProSessionTest::busyAfterRegistration()
{
    const QList<CameraCandidate> devices = discover();
    // The two reads before registration see an idle camera, every later one a busy camera.
    camera_->changeStatusAfterReads(2, 8, 1);
    camera_->clearRequests();
    const auto result = run([&](const QUuid& id) { session_->connectCamera(id, devices.first().id); });
    QCOMPARE(result.status, 2);
    QCOMPARE(result.error.code, 13);
    QCOMPARE(result.error.detail, QStringLiteral("Camera remained busy"));
    const QStringList paths = camera_->requestPaths();
    const int registered = static_cast<int>(paths.indexOf(clientInfo));
    QVERIFY(registered > 0);
    // Exactly eleven state reads and nothing else: the UI is not taken from a busy camera, and no
    // polling starts after the failure. At 20 ms between rereads this takes a fraction of a
    // second.
    QCOMPARE(paths.mid(registered + 1), QStringList(11, state));
    // Unlike the failures before the first changing request, this one comes after the camera was
    // changed, so there is something to restore.
    QVERIFY(session_->snapshot().restorePending);
}

// A timeout or a 503 leaves open whether the command took effect and gives status 4, while a 400
// is a clear rejection and gives status 2. The code separates no answer (10) from an HTTP error
// (11).
void GoProSessionTest::wiredUsbFailure_data()
{
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<bool>("hang");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("code");
    QTest::addRow("timeout") << 0 << true << 4 << 10;
    QTest::addRow("503") << 503 << false << 4 << 11;
    QTest::addRow("400") << 400 << false << 2 << 11;
}

void GoProSessionTest::wiredUsbFailure()
{
    QFETCH(int, httpStatus);
    QFETCH(bool, hang);
    QFETCH(int, status);
    QFETCH(int, code);
    CameraTimeLimits l = limits();
    // Shorter than the usual 1500 ms so that the hanging row finishes quickly.
    l.requestTimeoutMs = 300;
    makeSession(l);
    const QList<CameraCandidate> devices = discover();
    FakeCameraFault fault;
    fault.hang = hang;
    fault.httpStatus = httpStatus;
    camera_->setFault(QStringLiteral("/gopro/camera/control/wired_usb"), fault);
    const auto result = run([&](const QUuid& id) { session_->connectCamera(id, devices.first().id); });
    QCOMPARE(result.status, status);
    QCOMPARE(result.error.code, code);
    const CameraSnapshot& s = session_->snapshot();
    QCOMPARE(s.connectionState, int(CameraConnectionState::Failed));
    QVERIFY(s.restorePending); // the command may have reached the camera
    // With a restore still pending a new connect is refused outright, even though the candidate is
    // still known.
    const auto again = run([&](const QUuid& id) { session_->connectCamera(id, devices.first().id); });
    QCOMPARE(again.status, 1);
    QCOMPARE(again.error.code, 6);
}

// Each search gives the same camera a new id and drops the old ones, so a candidate kept from an
// earlier search is refused with code 5.
void GoProSessionTest::oldCandidateIsUnknown()
{
    const QList<CameraCandidate> first = discover();
    const QList<CameraCandidate> second = discover();
    QCOMPARE(second.size(), 1);
    QVERIFY(first.first().id != second.first().id);
    const auto result = run([&](const QUuid& id) { session_->connectCamera(id, first.first().id); });
    QCOMPARE(result.status, 1);
    QCOMPARE(result.error.code, 5);
}

void GoProSessionTest::connectCancelsSearch()
{
    CameraTimeLimits l = limits();
    // Twenty seconds is longer than the waits in this test, so the search can end in time only by
    // being cancelled.
    l.discoveryDeadlineMs = 20000;
    makeSession(l);
    QSignalSpy devices(session_.get(), &GoProSession::devicesChanged);
    const QUuid search = QUuid::createUuid();
    session_->findCameras(search);
    // Devices are published while the search is still running, which makes it possible to connect
    // before it ends.
    QTRY_VERIFY(!session_->devices().isEmpty());
    const auto result = run([&](const QUuid& id) { session_->connectCamera(id, session_->devices().first().id); });
    QCOMPARE(result.status, 0);
    // Starts false, so a search that never reported a result fails the test just like one that
    // ended with another status.
    bool searchCancelled = false;
    for (const auto& args : std::as_const(*finished_)) {
        const auto r = args.at(0).value<CameraOperationResult>();
        if (r.operation == search)
            searchCancelled = r.status == 3;
    }
    QVERIFY(searchCancelled);
    QCOMPARE(session_->snapshot().discoveryState, int(CameraDiscoveryState::Idle));
}

void GoProSessionTest::oldEpochRepliesAreDropped()
{
    QCOMPARE(connectFirst().status, 0);
    FakeCameraFault slow;
    slow.delayMs = 300;
    camera_->setFault(state, slow);
    camera_->setFault(keepAlive, slow);
    const int before = camera_->requestCount(state) + camera_->requestCount(keepAlive);
    // Waits until the fake has received a new request, so that a reply is outstanding when
    // shutdown is called.
    QTRY_VERIFY(camera_->requestCount(state) + camera_->requestCount(keepAlive) > before);
    session_->shutdown();
    // Taken after shutdown, which may itself publish. The wait of 500 ms then outlasts the 300 ms
    // delay, so a late reply that was still handled would show up as a new revision or snapshot.
    const int published = static_cast<int>(snapshots_->size());
    const quint64 revision = session_->snapshot().revision;
    QTest::qWait(500);
    QCOMPARE(session_->snapshot().revision, revision);
    QCOMPARE(snapshots_->size(), published);
}

void GoProSessionTest::pollingAndKeepAlive()
{
    QCOMPARE(connectFirst().status, 0);
    camera_->clearRequests();
    // Keep-alives are due every 300 ms and polls every 40 ms, so about seven state reads fit
    // between two of them.
    QTRY_VERIFY_WITH_TIMEOUT(camera_->requestCount(keepAlive) >= 2, 5000);
    const QStringList paths = camera_->requestPaths();
    for (const QString& path : paths)
        QVERIFY2(path == state || path == keepAlive, qPrintable(path));
    // Keep-alives are spaced: each is separated from the previous by state reads.
    for (int i = 1; i < paths.size(); ++i)
        QVERIFY(!(paths[i] == keepAlive && paths[i - 1] == keepAlive));

    // While the camera records, only state reads.
    camera_->setEncoding(true);
    // The session must have seen the recording before the list is cleared; a keep-alive sent
    // before that is allowed and must not be counted.
    QTRY_VERIFY(session_->snapshot().observation.encoding);
    camera_->clearRequests();
    // Ten polls at 40 ms take about 400 ms, longer than the keep-alive interval, so a keep-alive
    // that was still being sent would be caught.
    QTRY_VERIFY(camera_->requestCount(state) >= 10);
    QCOMPARE(camera_->requestCount(keepAlive), 0);
}

void GoProSessionTest::freshnessExpiresWhileReadHangs()
{
    QCOMPARE(connectFirst().status, 0);
    QTRY_VERIFY(session_->snapshot().observationFresh);
    FakeCameraFault hang;
    hang.hang = true;
    camera_->setFault(state, hang);
    // Either request may be the next one sent, so both must hang.
    camera_->setFault(keepAlive, hang);
    QTRY_VERIFY(!session_->snapshot().observationFresh);
    // Stale data alone does not end the connection: the read has been pending for about 300 ms,
    // and its timeout is 1500 ms.
    QCOMPARE(session_->snapshot().connectionState, int(CameraConnectionState::Connected));
    // The hanging read is the only request: every later tick skips while it is in flight.
    const QList<vexo::testing::FakeCameraRequest> requests = camera_->requests();
    int unanswered = 0;
    for (const auto& request : requests)
        unanswered += request.answered ? 0 : 1;
    QCOMPARE(unanswered, 1);
}

void GoProSessionTest::withoutControlOnlyStateReads()
{
    const QList<CameraCandidate> devices = discover();
    camera_->setBusy(true);
    QCOMPARE(run([&](const QUuid& id) { session_->connectCamera(id, devices.first().id); }).status, 0);
    QVERIFY(!session_->snapshot().controlAcquired);
    camera_->clearRequests();
    // Fifteen polls span about 600 ms, two keep-alive intervals, which is long enough to show that
    // none are sent without control.
    QTRY_VERIFY(camera_->requestCount(state) >= 15);
    QCOMPARE(camera_->requestCount(keepAlive), 0);
}

void GoProSessionTest::outsideChangeWhileBusyStaysConnected()
{
    QCOMPARE(connectFirst().status, 0);
    // Busy is set before 114 changes, so no poll can see the change on an idle camera, which would
    // start recovery instead. Control is given up, but the restore stays pending.
    camera_->setBusy(true);
    camera_->setStatus(114, 0);
    QTRY_COMPARE(session_->snapshot().connectionError.code, 15);
    const CameraSnapshot& s = session_->snapshot();
    QCOMPARE(s.connectionError.detail, QStringLiteral("Camera control changed externally"));
    QCOMPARE(s.connectionState, int(CameraConnectionState::Connected));
    QVERIFY(!s.controlAcquired);
    QVERIFY(s.restorePending);
}

void GoProSessionTest::outsideChangeWhileIdleRecovers()
{
    QCOMPARE(connectFirst().status, 0);
    camera_->setStatus(114, 0);
    // Recovery can be over before the current snapshot is looked at, so the recorded snapshots are
    // searched for the passing state.
    QTRY_VERIFY([this] {
        for (const auto& args : std::as_const(*snapshots_))
            if (args.at(0).value<CameraSnapshot>().connectionState == int(CameraConnectionState::Recovering))
                return true;
        return false;
    }());
    // Recovery finds the same camera and takes control again without a new journal.
    QTRY_VERIFY_WITH_TIMEOUT(session_->snapshot().connectionState == int(CameraConnectionState::Connected)
                                 && session_->snapshot().controlAcquired, 10000);
    QCOMPARE(camera_->status(114).toInt(), 2);
    QCOMPARE(QDir(vexo::camera::storage::CameraControlJournal::folder())
                 .entryList(QDir::Files).filter(QStringLiteral("previous-run")).size(), 0);
}

void GoProSessionTest::failedPollEntersRecovery()
{
    QCOMPARE(connectFirst().status, 0);
    FakeCameraFault fault;
    fault.httpStatus = 500;
    camera_->setFault(state, fault);
    camera_->setFault(keepAlive, fault);
    camera_->setFault(info, fault); // rediscovery does not find it either
    QTRY_COMPARE(session_->snapshot().connectionState, int(CameraConnectionState::Recovering));
    // The error shown describes the wait for the camera, code 10, and not the HTTP 500 that
    // started it, which would be code 11.
    QCOMPARE(session_->snapshot().connectionError.code, 10);
    QCOMPARE(session_->snapshot().connectionError.detail, QStringLiteral("Waiting for the same USB camera"));
    QVERIFY(!session_->snapshot().controlAcquired);
}

void GoProSessionTest::renewal()
{
    QCOMPARE(connectFirst().status, 0);
    int calls = 0;
    // Starts as an error so that the 0 checked below can only have come from the callback.
    CameraError result = CameraError::make(CameraErrorCode::Busy);
    session_->requestControlRenewal([&](const CameraError& e) {
        ++calls;
        result = e;
    });
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
    QCOMPARE(result.code, 0);
    QVERIFY(session_->snapshot().controlAcquired);
    QCOMPARE(session_->snapshot().connectionState, int(CameraConnectionState::Connected));
    // Connecting accounts for one of these requests, so the renewal must have sent at least two
    // more. Both p=0 and p=1 are counted.
    QVERIFY(camera_->requestCount(QStringLiteral("/gopro/camera/control/wired_usb")) >= 3);

    // A second request while none is possible is answered at once.
    session_->prepareForClose(QUuid::createUuid(), true);
    int refused = 0;
    // The refusal reaches the callback before requestControlRenewal returns, which is why the
    // count is checked without waiting.
    session_->requestControlRenewal([&](const CameraError& e) {
        ++refused;
        QCOMPARE(e.detail, QStringLiteral("usb_control_renewal_unavailable"));
    });
    QCOMPARE(refused, 1);
}

// Follows one unsaved recording through the ways of leaving: disconnecting is refused, a normal
// close fails, and a close that leaves the camera unchanged goes through.
void GoProSessionTest::captureBlocksCloseUntilUnchanged()
{
    FakeCapture capture;
    session_->setCapture(&capture);
    QCOMPARE(connectFirst().status, 0);
    QVERIFY(capture.snapshots > 0);
    session_->startRecording(QUuid::createUuid(), 30);
    session_->setPreviewWanted(true);
    session_->reportPreviewReady(4, true, QString());
    QCOMPARE(capture.calls, (QStringList{"start 30", "wanted 1", "ready 4 1"}));
    CameraCaptureSnapshot busy;
    busy.sessionId = QUuid::createUuid();
    busy.phase = QStringLiteral("AwaitingSave");
    busy.blocksShutdown = true;
    busy.blocksDisconnect = true;
    busy.canLeavePreview = true;
    // The session learns of the capture state only through this call. From here on the two block
    // flags decide what it refuses.
    session_->onCaptureChanged(busy);
    QCOMPARE(session_->snapshot().capture.phase, QStringLiteral("AwaitingSave"));

    const auto refused = run([this](const QUuid& id) { session_->disconnectCamera(id); });
    QCOMPARE(refused.status, 1);
    QCOMPARE(refused.error.code, 17);

    // This close starts and then fails, status 2, where the disconnect was refused with status 1.
    // It has to undo itself: shuttingDown is false again and the capture side was not shut down.
    const auto blocked = run([this](const QUuid& id) { session_->prepareForClose(id, false); });
    QCOMPARE(blocked.status, 2);
    QCOMPARE(blocked.error.code, 17);
    QCOMPARE(blocked.error.detail, QStringLiteral("Capture or unsaved camera recording is active"));
    QVERIFY(!session_->snapshot().shuttingDown);
    QCOMPARE(capture.shutdowns, 0);

    camera_->clearRequests();
    // With true the capture no longer blocks and control is not handed back: no changing request
    // is sent and 114 stays at 2.
    const auto unchanged = run([this](const QUuid& id) { session_->prepareForClose(id, true); });
    QCOMPARE(unchanged.status, 0);
    QVERIFY(session_->snapshot().safeToClose);
    QCOMPARE(capture.shutdowns, 1);
    for (const QString& path : camera_->requestPaths())
        QVERIFY2(!mutating(path), qPrintable(path));
    QCOMPARE(camera_->status(114).toInt(), 2);
    // The capture lives on this function's stack while the session lasts until cleanup, so it has
    // to be detached before returning.
    session_->setCapture(nullptr);
    // Without a capture side its operations are refused.
    const auto refusedCapture = run([this](const QUuid& id) { session_->startRecording(id, 15); });
    QCOMPARE(refusedCapture.status, 1);
    QCOMPARE(refusedCapture.error.code, 6);
}

void GoProSessionTest::failedCloseDuringRecoveryPauseAllowsRetry()
{
    CameraTimeLimits l = limits();
    // Widens the pause between two searches to 400 ms, so the close below falls inside it rather
    // than into a running search.
    l.rediscoveryPauseMs = 400;
    makeSession(l);
    QCOMPARE(connectFirst().status, 0);
    camera_->refuseConnections();
    QTRY_COMPARE(session_->snapshot().connectionState, int(CameraConnectionState::Recovering));
    // Wait for a rediscovery that did not find the camera: the pause before the next one runs.
    QTRY_VERIFY_WITH_TIMEOUT(session_->snapshot().discoveryState != int(CameraDiscoveryState::Searching), 5000);

    // The camera cannot be reached to confirm that it is idle, so the close fails rather than
    // assuming that it is.
    const auto close = run([this](const QUuid& id) { session_->prepareForClose(id, false); });
    QCOMPARE(close.status, 2);
    QCOMPARE(close.error.detail, QStringLiteral("Camera may still be recording or busy"));
    // Longer than the 400 ms pause: a search still scheduled from before the close would have
    // started by now.
    QTest::qWait(600); // past the paused rediscovery
    QVERIFY(session_->snapshot().discoveryState != int(CameraDiscoveryState::Searching));

    camera_->acceptConnections();
    // A failed close must leave the session usable, so a retry connects and takes control again.
    const auto retry = run([this](const QUuid& id) { session_->retryConnection(id); });
    QCOMPARE(retry.status, 0);
    QVERIFY(session_->snapshot().controlAcquired);
}

void GoProSessionTest::renewalWaitsTooLong()
{
    QCOMPARE(connectFirst().status, 0);
    FakeCameraFault hang;
    hang.hang = true;
    camera_->setFault(state, hang);
    camera_->setFault(keepAlive, hang);
    const int sent = camera_->requestCount(state) + camera_->requestCount(keepAlive);
    // Makes sure a hanging request is in flight first, since the renewal has to wait for it before
    // it can begin.
    QTRY_VERIFY(camera_->requestCount(state) + camera_->requestCount(keepAlive) > sent);
    int calls = 0;
    CameraError result;
    session_->requestControlRenewal([&](const CameraError& e) {
        ++calls;
        result = e;
    });
    // The renewal gives up after about 100 ms of waiting, five steps of 20 ms, and not when the
    // read times out at 1500 ms. The connection ends as Failed.
    QTRY_COMPARE(calls, 1);
    QCOMPARE(result.code, 6);
    QCOMPARE(result.detail, QStringLiteral("usb_control_renewal_poll_timeout"));
    QCOMPARE(session_->snapshot().connectionState, int(CameraConnectionState::Failed));
}

void GoProSessionTest::renewalSucceedingDuringClose()
{
    QCOMPARE(connectFirst().status, 0);
    int calls = 0;
    CameraError result;
    session_->requestControlRenewal([&](const CameraError& e) {
        ++calls;
        result = e;
    });
    // The first wired_usb request came from connecting, so the second shows that the renewal is
    // under way when the close is asked for.
    QTRY_VERIFY(camera_->requestCount(QStringLiteral("/gopro/camera/control/wired_usb")) >= 2);
    // Given 20 seconds because the close has to deal with the running renewal before it can
    // restore the camera.
    const auto close = run([this](const QUuid& id) { session_->prepareForClose(id, false); }, 20000);
    // The callback runs exactly once and reports the close as the reason, even though the camera
    // itself raised no error.
    QCOMPARE(calls, 1);
    QCOMPARE(result.code, 6);
    QCOMPARE(result.detail, QStringLiteral("usb_control_renewal_shutdown_requested"));
    // The close then gives control back.
    QCOMPARE(close.status, 0);
    QVERIFY(session_->snapshot().safeToClose);
    // Both values are back at 0, the reverse of the 1 and 2 that connecting leaves behind.
    QCOMPARE(camera_->status(116).toInt(), 0);
    QCOMPARE(camera_->status(114).toInt(), 0);
}

QTEST_GUILESS_MAIN(GoProSessionTest)
#include "tst_gopro_session.moc"
