/*
 * Sends diagnostics.camera requests to a running ServiceHarness and checks the answers, the order
 * of errors, the revision counter and the events that follow. The tests also play the backend:
 * play() emits CameraService signals by hand, so the controller's state changes in a known way
 * without a camera. Each test gets a harness, a QML engine and a window of its own, built in that
 * order and removed in reverse. After playing a signal a test waits until its effect shows,
 * because a request sent earlier could be judged against the old state.
 */
#include "camera/camera_service.h"
#include "capture/camera_controller.h"
#include "tests/diagnostics/service_harness.h"

#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

using namespace vexo;
using namespace vexo::test_diagnostics;

namespace {

// A stand-in main window: the camera method only reads which dialogs are open.
const QByteArray kWindowQml = R"(
import QtQuick
Window {
    objectName: "vexoMainWindow"
    width: 320; height: 240
    visible: true
    property bool openVideo: false
    property bool cameraConnection: false
    function diagnosticUiState() {
        return { dialogs: { open_video: openVideo, camera_connection: cameraConnection,
                            about: "yes" } }
    }
    function diagnosticUiAction(request) { return { ok: false } }
}
)";

// The same id is spelled out in the errorOrder rows. The braced and shortened spellings there
// belong to this listed camera, so those rows fail on the form of the text and not because the
// camera is unknown.
const QUuid kCandidate("{6e0f2d3a-1b2c-4d5e-8f90-a1b2c3d4e5f6}");

} // namespace

// Qt Test calls initTestCase() once, and init() and cleanup() around each test and each data row.
// Devices, selection and recorded operations therefore do not carry over from one row to the next.
class TestCameraMethod : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void errorOrder_data();
    void errorOrder();
    void withoutAWindow();
    void otherDialogsBlock();
    void selection();
    void discoverAndItsEvents();
    void searchingState();

private:
    // Reaches through m_harness, so it can be called only while a harness exists.
    camera::CameraService* service() { return m_harness->application.camera()->service(); }
    // The real camera session behind the service is silenced; only what a test plays here
    // reaches the controller, as the session would deliver it.
    template <typename Emit>
    void play(Emit emitSignal)
    {
        // Blocking is checked when a signal is emitted, so opening it for the emission alone is
        // enough: a delivery queued during that time still arrives after the block is back.
        service()->blockSignals(false);
        emitSignal();
        service()->blockSignals(true);
    }
    void seedCandidate();

    // Members are destroyed in reverse order of declaration, so the window goes before its engine
    // and the environment outlasts the harness, the same order that cleanup() follows.
    ServiceEnvironment m_environment;
    std::unique_ptr<ServiceHarness> m_harness;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_window;
};

void TestCameraMethod::initTestCase()
{
    QVERIFY(m_environment.valid());
}

void TestCameraMethod::init()
{
    // Applied before the harness is constructed, so that the application inside it is created
    // within the test environment.
    m_environment.apply();
    m_harness = std::make_unique<ServiceHarness>();
    // Silenced before start(), so that nothing the real session reports while starting can reach
    // the controller and disturb the known initial state.
    service()->blockSignals(true);
    QString error;
    QVERIFY2(m_harness->start(true, &error), qPrintable(error));
    m_engine = std::make_unique<QQmlEngine>();
    QQmlComponent component(m_engine.get());
    // The component is compiled from the bytes in memory; the URL serves as its base address and
    // appears in error messages. If the QML has an error, create() returns null and the check
    // below prints the reason.
    component.setData(kWindowQml, QUrl("qrc:/test/Window.qml"));
    m_window.reset(component.create());
    QVERIFY2(m_window, qPrintable(component.errorString()));
    QVERIFY(QTest::qWaitForWindowExposed(qobject_cast<QQuickWindow*>(m_window.get())));
}

// The window has to go before the engine that created it, and the signals are unblocked while the
// service still exists. The null check is needed because service() dereferences the harness.
void TestCameraMethod::cleanup()
{
    m_window.reset();
    m_engine.reset();
    if (m_harness)
        service()->blockSignals(false);
    m_harness.reset();
    // Runs after the harness is gone, so its files are not removed while it is using them, and the
    // next test starts with an empty directory.
    QDir(m_environment.runtime() + "/VEXO").removeRecursively();
}

// Delivers one camera the way a finished search would and waits until the controller lists it, so
// that callers can select it straight away.
void TestCameraMethod::seedCandidate()
{
    camera::CameraCandidate candidate;
    candidate.id = kCandidate;
    candidate.identity.modelName = "HERO11 Black";
    play([&] { emit service()->devicesChanged({candidate}); });
    QTRY_COMPARE(m_harness->camera().devices().size(), qsizetype(1));
}

// The rows fix the order of the checks: the type of the action, its name, the keys and the form of
// their values, and last whether the camera is known or the action is possible now. "record" with
// a foreign key has two faults and must report the unknown action.
void TestCameraMethod::errorOrder_data()
{
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QString>("expected");
    QTest::addRow("no action") << QByteArray("{}") << "invalid_parameters";
    QTest::addRow("action a number") << QByteArray("{\"action\":3}") << "invalid_parameters";
    QTest::addRow("wrong case") << QByteArray("{\"action\":\"Discover\"}") << "unknown_camera_action";
    QTest::addRow("unknown before a foreign key")
        << QByteArray("{\"action\":\"record\",\"x\":1}") << "unknown_camera_action";
    QTest::addRow("a foreign key") << QByteArray("{\"action\":\"discover\",\"x\":1}")
                                   << "invalid_parameters";
    // The id is well formed and names a listed camera, yet it counts as a foreign key because
    // connect takes no candidate.
    QTest::addRow("candidate with connect")
        << QByteArray("{\"action\":\"connect\",\"candidateId\":\"6e0f2d3a-1b2c-4d5e-8f90-a1b2c3d4e5f6\"}")
        << "invalid_parameters";
    QTest::addRow("select without an id") << QByteArray("{\"action\":\"select\"}") << "invalid_parameters";
    // QUuid itself can read the braced form, so this refusal shows that the text is checked and
    // not just the parsed id.
    QTest::addRow("select with braces")
        << QByteArray("{\"action\":\"select\",\"candidateId\":\"{6e0f2d3a-1b2c-4d5e-8f90-a1b2c3d4e5f6}\"}")
        << "invalid_parameters";
    QTest::addRow("select the nil id")
        << QByteArray("{\"action\":\"select\",\"candidateId\":\"00000000-0000-0000-0000-000000000000\"}")
        << "invalid_parameters";
    QTest::addRow("select a shortened id")
        << QByteArray("{\"action\":\"select\",\"candidateId\":\"6e0f2d3a1b2c4d5e8f90a1b2c3d4e5f6\"}")
        << "invalid_parameters";
    QTest::addRow("select a number") << QByteArray("{\"action\":\"select\",\"candidateId\":7}")
                                     << "invalid_parameters";
    // Well formed but not in the device list, so the request passes the parameter checks and fails
    // one step later.
    QTest::addRow("select an unknown camera")
        << QByteArray("{\"action\":\"select\",\"candidateId\":\"11111111-2222-4333-8444-555555555555\"}")
        << "camera_candidate_not_found";
    QTest::addRow("cancel with no search") << QByteArray("{\"action\":\"cancel_discovery\"}")
                                           << "camera_action_unavailable";
    QTest::addRow("connect with no camera found") << QByteArray("{\"action\":\"connect\",\"seed\":false}")
                                                  << "camera_action_unavailable";
    QTest::addRow("disconnect while disconnected") << QByteArray("{\"action\":\"disconnect\"}")
                                                   << "camera_action_unavailable";
    QTest::addRow("retry while disconnected") << QByteArray("{\"action\":\"retry_connection\"}")
                                              << "camera_action_unavailable";
}

// A refused request must leave no trace: the revision stays the same and no operation is recorded.
void TestCameraMethod::errorOrder()
{
    QFETCH(QByteArray, params);
    QFETCH(QString, expected);
    // The "seed" key is taken out before the request is sent, as it would otherwise be refused as
    // a foreign key. A row without it counts as true and gets the camera.
    QJsonObject request = QJsonDocument::fromJson(params).object();
    // "seed" is the test's own switch: false leaves the device list empty.
    if (request.take("seed").toBool(true))
        seedCandidate();
    // Read after seeding, because the new device list may raise the revision by itself.
    const quint64 before = m_harness->revision();
    const QJsonObject answer = m_harness->act("diagnostics.camera", request);
    QCOMPARE(errorCode(answer), expected);
    QCOMPARE(m_harness->revision(), before);
    QVERIFY(m_harness->camera().operations().isEmpty());
}

// The request would be accepted with a window present, as discoverAndItsEvents() shows, so the
// missing window alone causes the error.
void TestCameraMethod::withoutAWindow()
{
    m_window.reset();
    QCOMPARE(errorCode(m_harness->act("diagnostics.camera", {{"action", "discover"}})),
             "ui_unavailable");
}

// Repeats one select request with only the dialog flags changed. Selection completes within the
// call and starts no operation, so an earlier attempt leaves nothing pending that could affect the
// next.
void TestCameraMethod::otherDialogsBlock()
{
    seedCandidate();
    const QJsonObject select{{"action", "select"},
                             {"candidateId", kCandidate.toString(QUuid::WithoutBraces)}};
    m_window->setProperty("openVideo", true);
    QCOMPARE(errorCode(m_harness->act("diagnostics.camera", select)), "modal_dialog_open");
    m_window->setProperty("openVideo", false);
    // The camera connection dialog may be open; "about" holds a string, which is not true.
    m_window->setProperty("cameraConnection", true);
    QCOMPARE(m_harness->act("diagnostics.camera", select).value("ok"), QJsonValue(true));
}

void TestCameraMethod::selection()
{
    seedCandidate();
    // Upper case is accepted on input, while the controller and the answer are expected to hold
    // the lower-case form.
    const QString upper = kCandidate.toString(QUuid::WithoutBraces).toUpper();
    QJsonObject answer =
        m_harness->act("diagnostics.camera", {{"action", "select"}, {"candidateId", upper}});
    QVERIFY2(answer.value("ok").toBool(), qPrintable(errorCode(answer)));
    const QJsonObject result = answer.value("result").toObject();
    QCOMPARE(result.value("accepted"), QJsonValue(true));
    // Selecting finishes within the call, so there is no operation to follow: the id is null and
    // acceptedByBackend is left out altogether.
    QCOMPARE(result.value("completed"), QJsonValue(true));
    QCOMPARE(result.value("operationId"), QJsonValue(QJsonValue::Null));
    QVERIFY(!result.contains("acceptedByBackend"));
    QCOMPARE(m_harness->camera().selectedCandidateId(), kCandidate.toString(QUuid::WithoutBraces));
    QCOMPARE(result.value("camera").toObject().value("selectedCandidateId").toString(),
             kCandidate.toString(QUuid::WithoutBraces));
    QCOMPARE(result.value("revision"), answer.value("revision"));

    // The same camera again: accepted, nothing changes.
    const quint64 before = m_harness->revision();
    answer = m_harness->act("diagnostics.camera",
                            {{"action", "select"}, {"candidateId", kCandidate.toString(QUuid::WithoutBraces)}});
    QCOMPARE(answer.value("result").toObject().value("completed"), QJsonValue(true));
    QCOMPARE(m_harness->revision(), before);

    // While connected no other camera may be chosen.
    camera::CameraSnapshot connected = m_harness->camera().snapshot();
    // 2 is the state that the controller names "Connected". The rest of the snapshot is a copy of
    // the current one, so only the connection differs.
    connected.connectionState = 2;
    play([&] { emit service()->snapshotChanged(connected); });
    QTRY_COMPARE(m_harness->camera().connectionState(), QString("Connected"));
    // This is the camera already selected, and choosing it again was accepted just before. Once
    // connected, even that is refused.
    QCOMPARE(errorCode(m_harness->act("diagnostics.camera",
                                      {{"action", "select"}, {"candidateId", upper}})),
             "camera_action_unavailable");
}

// Follows one operation from "queued" to "succeeded". The service's signals are blocked, so no
// acceptance can arrive before the answer is checked, and acceptedByBackend is false on every run.
void TestCameraMethod::discoverAndItsEvents()
{
    const QJsonObject answer = m_harness->act("diagnostics.camera", {{"action", "discover"}});
    QVERIFY2(answer.value("ok").toBool(), qPrintable(errorCode(answer)));
    const QJsonObject result = answer.value("result").toObject();
    QCOMPARE(result.value("accepted"), QJsonValue(true));
    QCOMPARE(result.value("acceptedByBackend"), QJsonValue(false));
    QCOMPARE(result.value("completed"), QJsonValue(false));
    const QString id = result.value("operationId").toString();
    QCOMPARE(id.size(), 36);
    const QJsonObject camera = result.value("camera").toObject();
    QCOMPARE(camera.value("pendingOperationId").toString(), id);
    const QJsonArray operations = camera.value("operations").toArray();
    QCOMPARE(operations.size(), 1);
    QCOMPARE(operations.first().toObject().value("state").toString(), "queued");
    QCOMPARE(operations.first().toObject().value("action").toString(), "discover");
    // The answer already counts the camera change.
    QCOMPARE(result.value("revision"), answer.value("revision"));

    // The played signals must carry the id from the answer, since that ties them to the queued
    // operation.
    const QUuid operation(id);
    play([&] { emit service()->operationAccepted(operation); });
    // Exactly one event is expected for each signal, so a doubled report would fail as well as a
    // missing one.
    QTRY_COMPARE(eventsWithCode(m_harness->access.events(), "camera.operation_accepted").size(), 1);
    QCOMPARE(eventsWithCode(m_harness->access.events(), "camera.operation_accepted")
                 .first().value("data").toObject().value("operationId").toString(),
             id);
    camera::CameraOperationResult finished;
    finished.operation = operation;
    finished.status = 0;
    play([&] { emit service()->operationFinished(finished); });
    QTRY_COMPARE(eventsWithCode(m_harness->access.events(), "camera.operation_finished").size(), 1);
    QCOMPARE(eventsWithCode(m_harness->access.events(), "camera.operation_finished")
                 .first().value("data").toObject().value("operationId").toString(),
             id);
    // Asks again because the earlier answer describes the moment of the request and still says
    // "queued".
    const QJsonArray after = m_harness->call("diagnostics.getCamera")
                                 .value("result").toObject()
                                 .value("camera").toObject()
                                 .value("operations").toArray();
    QCOMPARE(after.first().toObject().value("state").toString(), "succeeded");
    // Only the presence of a state change is checked, not how many there are, in contrast to the
    // operation events above.
    QTRY_VERIFY(!eventsWithCode(m_harness->access.events(), "camera.state_changed").isEmpty());
}

// Changes nothing but the discovery state in a copy of the current snapshot. The same request is
// accepted in discoverAndItsEvents(), so the running search is what makes it unavailable.
void TestCameraMethod::searchingState()
{
    camera::CameraSnapshot searching = m_harness->camera().snapshot();
    searching.discoveryState = 1;
    play([&] { emit service()->snapshotChanged(searching); });
    QTRY_COMPARE(m_harness->camera().discoveryState(), QString("Searching"));
    QCOMPARE(errorCode(m_harness->act("diagnostics.camera", {{"action", "discover"}})),
             "camera_action_unavailable");
}

// The QML window needs a GUI application object, so the variant without GUI support would not do
// here.
QTEST_MAIN(TestCameraMethod)
#include "tst_camera_method.moc"
