/*
 * Exercises how camera changes reach diagnostics clients: as answers to requests, as events, and
 * as steps of a revision number. Each test gets a freshly built harness whose camera service is
 * muted, then either emits the controller's own signal or plays a service signal through to it.
 * The tests then compare the recorded events and the revision with what was played. Played signals
 * may arrive later, so a test first waits for the controller or the event list to show the effect
 * and only then checks exact counts.
 */
#include "camera/camera_service.h"
#include "capture/camera_controller.h"
#include "tests/diagnostics/service_harness.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QtTest>

#include <memory>

using namespace vexo;
using namespace vexo::test_diagnostics;

namespace {

// Starting the timer and reading its reference gives the current monotonic clock value in
// milliseconds, not an elapsed time. The observation stamps are built from it.
qint64 monotonicNow()
{
    QElapsedTimer clock;
    clock.start();
    return clock.msecsSinceReference();
}

// Written out by hand and walked by the closing test, so a new method that changes state is
// covered there only once it is added here. Pure reads such as diagnostics.getCamera stay out
// because they must still answer while closing.
const QStringList kMutatingMethods{
    "diagnostics.ui", "diagnostics.screenshot", "diagnostics.spectrum", "diagnostics.camera",
    "diagnostics.openVideo", "diagnostics.setCaptureFrameRate", "diagnostics.setRange",
    "diagnostics.setRoi", "diagnostics.setProcessingParameters", "diagnostics.playback",
    "diagnostics.startPreview", "diagnostics.cancelPreview", "diagnostics.setExportDestination",
    "diagnostics.startExport", "diagnostics.cancelExport", "diagnostics.cancelAnalysis"};

} // namespace

class TestCameraEvents : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void getCamera();
    void firstSignalAfterStartReportsTheState();
    void observationsAndFastValues();
    void operationEvents();
    void closingRefusesEveryMutatingMethod();

private:
    // Fetched anew on each call, since the harness and the service inside it are replaced for
    // every test.
    camera::CameraService* service() { return m_harness->application.camera()->service(); }
    // The real camera session behind the service is silenced; what a test plays here reaches
    // the controller as the session would deliver it.
    template <typename Emit>
    void play(Emit emitSignal)
    {
        // Blocking acts at the moment of emission, so a signal queued during this window is still
        // delivered after the service is muted again. That is why callers wait for the result
        // instead of checking right after play().
        service()->blockSignals(false);
        emitSignal();
        service()->blockSignals(true);
    }

    // Declared before the harness so that it is destroyed after it.
    ServiceEnvironment m_environment;
    std::unique_ptr<ServiceHarness> m_harness;
};

void TestCameraEvents::initTestCase()
{
    QVERIFY(m_environment.valid());
}

void TestCameraEvents::init()
{
    // The order matters: the environment is applied before the harness is built, and the service
    // is muted before the start, so no signal of the real session can add events or revisions to a
    // test's counts.
    m_environment.apply();
    m_harness = std::make_unique<ServiceHarness>();
    service()->blockSignals(true);
    QString error;
    QVERIFY2(m_harness->start(true, &error), qPrintable(error));
}

void TestCameraEvents::cleanup()
{
    // The service is unmuted while it still exists, and the harness is destroyed before its
    // runtime directory is removed, so nothing in it is still using those files.
    if (m_harness)
        service()->blockSignals(false);
    m_harness.reset();
    QDir(m_environment.runtime() + "/VEXO").removeRecursively();
}

void TestCameraEvents::getCamera()
{
    // Kept to show at the end that reading the camera, accepted or refused, records no event.
    const QList<QJsonObject> eventsBefore = m_harness->access.events();
    QJsonObject answer = m_harness->call("diagnostics.getCamera");
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    const QJsonObject result = answer.value("result").toObject();
    QCOMPARE(result.keys(),
             QStringList({"apiVersion", "camera", "controlEnabled", "instanceId", "revision"}));
    QCOMPARE(result.value("instanceId").toString(), m_harness->access.instanceId());
    QCOMPARE(result.value("revision"), answer.value("revision"));
    QCOMPARE(result.value("controlEnabled"), QJsonValue(true));
    const QJsonObject camera = result.value("camera").toObject();
    QCOMPARE(camera.size(), 22);
    QCOMPARE(camera.value("connectionState").toString(), "Disconnected");
    QCOMPARE(camera.value("discoveryState").toString(), "Idle");
    const QJsonObject actions = camera.value("actions").toObject();
    auto& controller = m_harness->camera();
    // The advertised actions are compared with the controller's own predicates rather than fixed
    // values, so both must follow the same rule whatever the state.
    QCOMPARE(actions.value("discover").toBool(), controller.canDiscover());
    QCOMPARE(actions.value("select").toBool(), controller.canSelectCandidate());
    QCOMPARE(actions.value("start_recording").toBool(), controller.canStartRecording());
    QCOMPARE(actions.value("select_recording_duration").toBool(),
             controller.canSelectRecordingDuration());

    // Without params it is answered too; any key at all is refused.
    answer = m_harness->callLine("{\"apiVersion\":1,\"id\":\"np\",\"token\":\"@TOKEN@\","
                                 "\"method\":\"diagnostics.getCamera\"}",
                                 "np");
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    QCOMPARE(errorCode(m_harness->call("diagnostics.getCamera", {{"x", 1}})), "invalid_parameters");
    // A read does not depend on a revision, so even the key that mutating methods require is
    // refused here.
    QCOMPARE(errorCode(m_harness->call("diagnostics.getCamera", {{"expectedRevision", 1}})),
             "invalid_parameters");
    // A started service stands at revision 1, and none of the calls above moved it.
    QCOMPARE(m_harness->revision(), quint64(1));
    QCOMPARE(m_harness->access.events(), eventsBefore);
}

void TestCameraEvents::firstSignalAfterStartReportsTheState()
{
    auto* camera = m_harness->application.camera();
    emit camera->stateChanged();
    // The first signal counts as a change because nothing was reported since the start: 1 becomes
    // 2. The second carries an identical state and leaves it at 2.
    QCOMPARE(m_harness->revision(), quint64(2));
    emit camera->stateChanged(); // nothing changed since
    QCOMPARE(m_harness->revision(), quint64(2));
    QTRY_COMPARE(eventsWithCode(m_harness->access.events(), "camera.state_changed").size(), 1);

    // After a restart the same state is reported again.
    m_harness->service.stop();
    QString error;
    QVERIFY2(m_harness->start(true, &error), qPrintable(error));
    emit camera->stateChanged();
    // The revision counts from 1 again after the restart, so the unchanged state brings it to 2
    // once more. The single event below also shows that the one from before the stop is no longer
    // listed.
    QCOMPARE(m_harness->revision(), quint64(2));
    QTRY_COMPARE(eventsWithCode(m_harness->access.events(), "camera.state_changed").size(), 1);
}

void TestCameraEvents::observationsAndFastValues()
{
    auto* camera = m_harness->application.camera();
    emit camera->stateChanged();
    // The initial state report is flushed first, so that the revision taken next is a stable base
    // for the differences below.
    QTRY_VERIFY(!m_harness->access.flushPending());
    const quint64 settled = m_harness->revision();

    camera::CameraSnapshot snapshot = camera->snapshot();
    snapshot.observation.valid = true;
    snapshot.observationFresh = true;
    qint64 stamp = monotonicNow();
    // Changes only the battery, the free space derived from it (90 gives 90000) and the stamp, and
    // raises the snapshot revision each time. The snapshot is captured by reference, so validity
    // flags set between calls carry into later ones.
    const auto observe = [&](int battery, qint64 at) {
        snapshot.revision += 1;
        snapshot.observation.batteryPercent = battery;
        snapshot.observation.freeBytes = 1000 * battery;
        snapshot.observation.receivedMonotonicMs = at;
        play([&] { emit service()->snapshotChanged(snapshot); });
    };

    observe(90, stamp);
    // The first observation changes what a client acts on (valid, fresh): one state change.
    QTRY_COMPARE(m_harness->camera().snapshot().observation.receivedMonotonicMs, stamp);
    QCOMPARE(m_harness->revision(), settled + 1);
    QCOMPARE(eventsWithCode(m_harness->access.events(), "camera.observation_updated").size(), 1);
    const quint64 afterFirst = m_harness->revision();

    // Battery and free space only: new stamps give events, the revision stays.
    for (int i = 1; i <= 3; ++i) {
        observe(90 - i, stamp + i);
        QTRY_COMPARE(m_harness->camera().snapshot().observation.receivedMonotonicMs, stamp + i);
    }
    QCOMPARE(m_harness->revision(), afterFirst);
    // One event from the first observation plus three from the loop, with stamps one to three
    // milliseconds later, makes four.
    QCOMPARE(eventsWithCode(m_harness->access.events(), "camera.observation_updated").size(), 4);

    // The same stamp again, or a negative one, is no new observation.
    observe(50, stamp + 3);
    snapshot.observation.valid = false;
    observe(50, -1);
    QTRY_COMPARE(m_harness->camera().snapshot().observation.receivedMonotonicMs, qint64(-1));
    QCOMPARE(eventsWithCode(m_harness->access.events(), "camera.observation_updated").size(), 4);
    // Losing the observation is a state change.
    QCOMPARE(m_harness->revision(), afterFirst + 1);
}

void TestCameraEvents::operationEvents()
{
    auto* camera = m_harness->application.camera();
    emit camera->stateChanged();
    QTRY_VERIFY(!m_harness->access.flushPending());
    const quint64 settled = m_harness->revision();

    // An operation the controller does not track changes nothing a client acts on.
    const QUuid foreign = QUuid::createUuid();
    // A random id is still announced as an event, but the revision must stay where it was.
    play([&] { emit service()->operationAccepted(foreign); });
    QTRY_COMPARE(eventsWithCode(m_harness->access.events(), "camera.operation_accepted").size(), 1);
    const QJsonObject accepted = eventsWithCode(m_harness->access.events(), "camera.operation_accepted").first();
    QCOMPARE(accepted.value("data").toObject(),
             QJsonObject({{"operationId", foreign.toString(QUuid::WithoutBraces)}}));
    QCOMPARE(m_harness->revision(), settled);

    // A tracked close operation: queued, then finished by the camera side.
    camera->prepareForClose();
    // The finish signal has to carry this id, otherwise it would not match the operation the
    // controller is tracking.
    const QUuid close = camera->shutdownOperationId();
    QVERIFY(!close.isNull());
    QVERIFY(m_harness->revision() > settled);
    camera::CameraOperationResult closed;
    closed.operation = close;
    // Status 0 is what appears as "succeeded" in the operations list below.
    closed.status = 0;
    play([&] { emit service()->operationFinished(closed); });
    QTRY_COMPARE(eventsWithCode(m_harness->access.events(), "camera.operation_finished").size(), 1);
    const QJsonObject finished = eventsWithCode(m_harness->access.events(), "camera.operation_finished").first();
    QCOMPARE(finished.value("data").toObject().value("operationId").toString(),
             close.toString(QUuid::WithoutBraces));
    QTRY_VERIFY(!m_harness->access.flushPending());
    QVERIFY(!eventsWithCode(m_harness->access.events(), "camera.state_changed").isEmpty());
    const QJsonArray operations = m_harness->call("diagnostics.getCamera")
                                      .value("result").toObject()
                                      .value("camera").toObject()
                                      .value("operations").toArray();
    // Only the close operation is listed; the foreign id accepted earlier never entered the list.
    QCOMPARE(operations.size(), 1);
    QCOMPARE(operations.first().toObject().value("state").toString(), "succeeded");
    QCOMPARE(operations.first().toObject().value("action").toString(), "close_restore");
}

void TestCameraEvents::closingRefusesEveryMutatingMethod()
{
    auto* camera = m_harness->application.camera();
    camera::CameraSnapshot snapshot = camera->snapshot();
    snapshot.shuttingDown = true;
    // This combination separates the two conditions: closing() stays false, so the refusals in the
    // loop can come only from the snapshot's shutdown flag.
    snapshot.safeToClose = true; // not closing by the controller's rule, but shutting down
    play([&] { emit service()->snapshotChanged(snapshot); });
    QTRY_VERIFY(m_harness->camera().snapshot().shuttingDown);
    QVERIFY(!camera->closing());

    for (const QString& method : kMutatingMethods) {
        const quint64 revision = m_harness->revision();
        const QJsonObject answer = m_harness->act(method);
        QCOMPARE(errorCode(answer), QStringLiteral("application_closing"));
        // The refusal reports the revision read just before the call, so a refused action must not
        // advance it.
        QCOMPARE(answer.value("revision").toDouble(), double(revision));
    }
    QCOMPARE(m_harness->call("diagnostics.getSnapshot").value("ok"), QJsonValue(true));
    QCOMPARE(m_harness->call("diagnostics.getCamera").value("ok"), QJsonValue(true));
    // The gate's order: a missing revision is named before the closing state.
    QCOMPARE(errorCode(m_harness->call("diagnostics.screenshot")), "missing_expected_revision");

    // The controller's own closing state counts as well.
    snapshot.shuttingDown = false;
    play([&] { emit service()->snapshotChanged(snapshot); });
    QTRY_VERIFY(!m_harness->camera().snapshot().shuttingDown);
    // With neither closing condition set, the same request gets past the closing check and fails
    // for another reason. This makes the final application_closing attributable to
    // prepareForClose() alone.
    QCOMPARE(errorCode(m_harness->act("diagnostics.cancelPreview")), "state_conflict");
    camera->prepareForClose();
    QVERIFY(camera->closing());
    QCOMPARE(errorCode(m_harness->act("diagnostics.cancelPreview")), "application_closing");
}

QTEST_MAIN(TestCameraEvents)
#include "tst_camera_events.moc"
