/*
 * Drives the camera service through its public calls against a fake camera on loopback, with real
 * control journals in a folder of this process. A request returns an id at once; its outcome
 * arrives later in operationFinished under the same id, while snapshotChanged reports the state.
 * makeService() has to run first in a test, because it creates both the service and the spies that
 * wait(), answers() and last() read. Those helpers work on recorded signals, so an answer that
 * came early is not lost.
 */
#include "camera/camera_service.h"
#include "camera/gopro/session_capture_adapter.h"
#include "capture/gopro_capture_coordinator.h"
#include "camera/storage/camera_control_journal.h"
#include "tests/support/fake_gopro_camera.h"
#include "tests/support/fake_usb_camera_enumerator.h"
#include "tests/support/process_test_folders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

using namespace vexo::camera;
using vexo::camera::storage::CameraControlJournal;
using vexo::testing::FakeCameraFault;
using vexo::testing::FakeGoProCamera;
using vexo::testing::FakeUsbCameraEnumerator;

class CameraServiceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void idsAreFreshAndAnsweredOnce();
    void findConnectRecoverDisconnectClose();
    void failedCloseThenCloseUnchanged();
    void disconnectThenCloseAnswersEachIdOnce();
    void recoveryDeadline();
    void destructionWithRequestInFlight();
    void realEnumeratorFindsNothing();
    void withCaptureCoordinator();

private:
    CameraTimeLimits limits() const;
    void makeService(const CameraTimeLimits& limits, bool fakeEnumerator = true, bool withCapture = false);
    CameraOperationResult wait(const QUuid& id, int timeoutMs = 10000);
    int answers(const QUuid& id) const;
    CameraSnapshot last() const;
    QUuid connectFound();

    std::unique_ptr<FakeGoProCamera> camera_;
    std::shared_ptr<FakeUsbCameraEnumerator> enumerator_;
    std::unique_ptr<CameraService> service_;
    std::unique_ptr<QSignalSpy> finished_;
    std::unique_ptr<QSignalSpy> snapshots_;
    std::unique_ptr<QSignalSpy> devices_;
};

void CameraServiceTest::initTestCase()
{
    // Journals live below the application's name: one folder per process.
    vexo::test_support::useProcessTestFolders();
}

void CameraServiceTest::cleanupTestCase()
{
    vexo::test_support::removeProcessTestFolders();
}

void CameraServiceTest::init()
{
    // A journal left by the previous test would be archived or would confuse the checks for its
    // existence.
    QDir(CameraControlJournal::folder()).removeRecursively();
    camera_ = std::make_unique<FakeGoProCamera>(70);
    QString error;
    QVERIFY2(camera_->start(&error), qPrintable(error));
    enumerator_ = std::make_shared<FakeUsbCameraEnumerator>();
    enumerator_->setAdapters({camera_->adapter()});
}

void CameraServiceTest::cleanup()
{
    // The spies go before the service they listen to, and the service goes before the fake camera,
    // so the server still exists while the service shuts down.
    finished_.reset();
    snapshots_.reset();
    devices_.reset();
    service_.reset();
    camera_.reset();
}

CameraTimeLimits CameraServiceTest::limits() const
{
    // Much shorter than real use needs, to keep the tests quick, but in proportion: with a poll
    // every 40 ms and a freshness limit of 400 ms, about ten polls fit before an observation goes
    // stale.
    CameraTimeLimits l;
    l.requestTimeoutMs = 1500;
    l.discoveryDeadlineMs = 500;
    l.acquisitionRereadMs = 20;
    l.pollIntervalMs = 40;
    l.keepAliveIntervalMs = 300;
    l.observationFreshMs = 400;
    l.recoveryDeadlineMs = 8000;
    l.rediscoveryPauseMs = 50;
    return l;
}

void CameraServiceTest::makeService(const CameraTimeLimits& l, bool fakeEnumerator, bool withCapture)
{
    using Adapter = gopro::SessionCaptureAdapter<gopro::GoProCaptureCoordinator>;
    // Without the fake the service gets a null enumerator and looks at the computer's real
    // adapters. An empty factory leaves out the capture part.
    service_ = std::make_unique<CameraService>(nullptr, fakeEnumerator ? enumerator_ : nullptr, l,
                                               withCapture ? Adapter::factory() : gopro::SessionCaptureFactory{});
    // The spies are attached before a request is made, so they see the signals from the first one
    // on.
    finished_ = std::make_unique<QSignalSpy>(service_.get(), &CameraService::operationFinished);
    snapshots_ = std::make_unique<QSignalSpy>(service_.get(), &CameraService::snapshotChanged);
    devices_ = std::make_unique<QSignalSpy>(service_.get(), &CameraService::devicesChanged);
}

// Counts instead of stopping at the first match, so tests can prove that an id was answered
// exactly once.
int CameraServiceTest::answers(const QUuid& id) const
{
    int count = 0;
    for (const auto& args : std::as_const(*finished_))
        count += args.at(0).value<CameraOperationResult>().operation == id ? 1 : 0;
    return count;
}

CameraOperationResult CameraServiceTest::wait(const QUuid& id, int timeoutMs)
{
    // On a timeout the macro executes a plain return, which is not allowed in a function that
    // returns a value. The lambda takes that return. The test is then marked as failed, but this
    // function goes on.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(answers(id) > 0, timeoutMs); }();
    for (const auto& args : std::as_const(*finished_)) {
        const auto result = args.at(0).value<CameraOperationResult>();
        if (result.operation == id)
            return result;
    }
    // Reached after a timeout. The default status is 2, so callers do not see success.
    return {};
}

CameraSnapshot CameraServiceTest::last() const
{
    // Before the first snapshot this is a default one with its flags false, so tests can poll it
    // from the start.
    return snapshots_->isEmpty() ? CameraSnapshot{} : snapshots_->constLast().at(0).value<CameraSnapshot>();
}

// Searches, then asks to connect to the first camera found. It returns the id of the connect
// request without waiting for its answer, or a null id if the search failed or found nothing.
QUuid CameraServiceTest::connectFound()
{
    const QUuid find = service_->findCameras();
    // The candidate's id is valid only once the search has delivered it, so the search has to be
    // answered first.
    if (wait(find).status != 0 || devices_->isEmpty())
        return {};
    const auto list = devices_->constLast().at(0).value<QList<CameraCandidate>>();
    if (list.isEmpty())
        return {};
    return service_->connectCamera(list.first().id);
}

void CameraServiceTest::idsAreFreshAndAnsweredOnce()
{
    makeService(limits());
    const QUuid a = service_->findCameras();
    const QUuid b = service_->findCameras();
    QVERIFY(!a.isNull() && !b.isNull() && a != b);
    QCOMPARE(finished_->size(), 0); // nothing has run on the camera thread yet
    QCOMPARE(wait(b).status, 1);    // the second search is refused: one runs
    QCOMPARE(wait(a).status, 0);
    QCOMPARE(answers(a), 1);
    QCOMPARE(answers(b), 1);
}

void CameraServiceTest::findConnectRecoverDisconnectClose()
{
    makeService(limits());
    const QUuid connect = connectFound();
    QVERIFY(!connect.isNull());
    QCOMPARE(wait(connect).status, 0);
    // Control may show in a snapshot later than the answer to the request, so it is polled.
    QTRY_VERIFY(last().controlAcquired);
    // The journal must exist as long as the service controls the camera. It is checked here and
    // again after disconnecting, when it must be gone.
    const QString journal = CameraControlJournal::folder() + QLatin1Char('/') + CameraControlJournal::fileName(camera_->serial());
    QVERIFY(QFile::exists(journal));

    // The link drops and comes back: recovery takes control of the same camera again.
    camera_->refuseConnections();
    QTRY_COMPARE(last().connectionState, int(CameraConnectionState::Recovering));
    QCOMPARE(last().connectionError.detail, QStringLiteral("Waiting for the same USB camera"));
    camera_->acceptConnections();
    // Waits longer than the recovery limit of 8 seconds. Being connected is not enough: control
    // must have been taken again too.
    QTRY_VERIFY_WITH_TIMEOUT(last().connectionState == int(CameraConnectionState::Connected) && last().controlAcquired, 10000);
    QTRY_VERIFY(last().observationFresh);

    const QUuid disconnect = service_->disconnectCamera();
    const auto released = wait(disconnect);
    QCOMPARE(released.status, 0);
    QCOMPARE(last().connectionState, int(CameraConnectionState::Disconnected));
    // Status 116 is the USB control and 114 the interface control. Both must be back at 0, while
    // 114 reads 2 as long as the service holds the camera.
    QCOMPARE(camera_->status(116).toInt(), 0);
    QCOMPARE(camera_->status(114).toInt(), 0);
    QVERIFY(!QFile::exists(journal));

    const QUuid close = service_->prepareForClose(false);
    QCOMPARE(wait(close).status, 0);
    QVERIFY(last().safeToClose);
    // Closing afterwards must not answer the earlier disconnect a second time.
    QCOMPARE(answers(disconnect), 1);
}

void CameraServiceTest::failedCloseThenCloseUnchanged()
{
    makeService(limits());
    QCOMPARE(wait(connectFound()).status, 0);
    QTRY_VERIFY(last().observationFresh);
    camera_->setEncoding(true); // someone presses the camera's shutter
    // The service learns of the recording only by polling. Closing before that would test a
    // different case.
    QTRY_VERIFY(last().observation.encoding);

    const QUuid close = service_->prepareForClose(false);
    const auto failed = wait(close);
    QCOMPARE(failed.status, 2);
    // Code 17 is recording_active: control is not given back while the camera records, so the
    // close fails.
    QCOMPARE(failed.error.code, 17);
    // A failed close must be undone, or the service would refuse further work.
    QVERIFY(!last().shuttingDown);

    // The failed close left nothing pending: closing without touching the camera is accepted.
    const QUuid unchanged = service_->prepareForClose(true);
    const auto closed = wait(unchanged);
    QCOMPARE(closed.status, 0);
    QVERIFY(last().safeToClose);
    QCOMPARE(answers(close), 1);
    QCOMPARE(camera_->status(114).toInt(), 2); // unchanged: still ours
}

void CameraServiceTest::disconnectThenCloseAnswersEachIdOnce()
{
    makeService(limits());
    const QUuid connect = connectFound();
    QCOMPARE(wait(connect).status, 0);
    QTRY_VERIFY(last().observationFresh);
    const QUuid disconnect = service_->disconnectCamera();
    QCOMPARE(wait(disconnect).status, 0);
    const QUuid close = service_->prepareForClose(false);
    QCOMPARE(wait(close).status, 0);
    // Gives a duplicate answer time to arrive before the counts are checked.
    QTest::qWait(100);
    for (const QUuid& id : {connect, disconnect, close})
        QCOMPARE(answers(id), 1);
}

void CameraServiceTest::recoveryDeadline()
{
    CameraTimeLimits l = limits();
    // The camera stays away for the whole test, so a short limit makes the deadline pass quickly.
    l.recoveryDeadlineMs = 600;
    makeService(l);
    QCOMPARE(wait(connectFound()).status, 0);
    camera_->refuseConnections();
    // Waits for the error text, because the state stays Recovering after the deadline and cannot
    // show that it has passed.
    QTRY_VERIFY_WITH_TIMEOUT(last().connectionError.detail == QLatin1String("USB recovery deadline expired"), 10000);
    QCOMPARE(last().connectionError.code, 10);
    QCOMPARE(last().connectionState, int(CameraConnectionState::Recovering));

    // The camera still refuses connections, so the retry must fail with the same error instead of
    // staying unanswered.
    const QUuid retry = service_->retryConnection();
    const auto result = wait(retry, 10000);
    QCOMPARE(result.status, 2);
    QCOMPARE(result.error.detail, QStringLiteral("USB recovery deadline expired"));
}

void CameraServiceTest::destructionWithRequestInFlight()
{
    CameraTimeLimits l = limits();
    // With a limit of a minute the request cannot end by itself during the test, so the destructor
    // has to abandon it.
    l.requestTimeoutMs = 60000;
    makeService(l);
    FakeCameraFault hang;
    hang.hang = true;
    camera_->setFault(QStringLiteral("/gp/gpControl/info"), hang);
    service_->findCameras();
    // Makes sure that the request has reached the camera, and so is really under way, before the
    // service is destroyed.
    QTRY_COMPARE(camera_->requestCount(QStringLiteral("/gp/gpControl/info")), 1);

    int signalsAfter = 0;
    bool destroyed = false;
    // The flag is set only after the destructor has returned, so the counter catches just the
    // signals delivered too late.
    connect(service_.get(), &CameraService::snapshotChanged, this, [&] { signalsAfter += destroyed ? 1 : 0; });
    QElapsedTimer clock;
    clock.start();
    finished_.reset();
    snapshots_.reset();
    devices_.reset();
    service_.reset();
    destroyed = true;
    // Waiting for the hanging request would take its whole minute.
    QVERIFY(clock.elapsed() < 30000);
    // Lets the event loop deliver whatever is still queued for this thread.
    QTest::qWait(100);
    QCOMPARE(signalsAfter, 0);
}

void CameraServiceTest::realEnumeratorFindsNothing()
{
    // Uses the default limits and the real adapters, so the test expects a computer without a
    // GoPro on USB.
    makeService(CameraTimeLimits{}, false);
    const QUuid find = service_->findCameras();
    const auto result = wait(find, 5000); // the 10 s deadline does not apply without adapters
    QCOMPARE(result.status, 2);
    QCOMPARE(result.error.code, 3);
    // The failure must appear both in the answer to the request and in the snapshot, for those who
    // follow only the state.
    QCOMPARE(last().discoveryError.code, 3);
    QCOMPARE(last().discoveryState, int(CameraDiscoveryState::Failed));
    // A failed search leaves nothing to release, so closing must succeed at once.
    const QUuid close = service_->prepareForClose(false);
    QCOMPARE(wait(close, 5000).status, 0);
    QVERIFY(last().safeToClose);
}

void CameraServiceTest::withCaptureCoordinator()
{
    // The same connect, disconnect and close as elsewhere, now with the capture coordinator
    // attached, which must not keep or retake control on release.
    makeService(limits(), true, true);
    const QUuid connect = connectFound();
    QCOMPARE(wait(connect).status, 0);
    // The coordinator publishes its part of the snapshot through the session.
    QTRY_VERIFY(last().controlAcquired && last().observationFresh && last().capture.canLeavePreview);
    QCOMPARE(last().capture.phase, QStringLiteral("Idle"));

    const QUuid disconnect = service_->disconnectCamera();
    QCOMPARE(wait(disconnect).status, 0);
    // Read as soon as the disconnect is answered: control must already be back at 0 by then, not
    // some time later.
    const int usb = camera_->status(116).toInt();
    const int ui = camera_->status(114).toInt();
    // On a failure, the camera's request log shows which request changed the control.
    const QString log = camera_->requestPaths().join(QLatin1String(" | "));
    QVERIFY2(usb == 0, qPrintable(log));
    QVERIFY2(ui == 0, qPrintable(log));
    const QUuid close = service_->prepareForClose(false);
    QCOMPARE(wait(close).status, 0);
    QVERIFY(last().safeToClose);
}

QTEST_GUILESS_MAIN(CameraServiceTest)
#include "tst_camera_service.moc"
