/*
 * Loads the real Main.qml on the controllers of a running service harness and checks state,
 * actions and screenshots through diagnostic requests. Each test gets a new harness and a new QML
 * engine: the environment is applied first, then the service starts, then the window is loaded
 * with the harness's application object as a property. cleanup() takes this down in the opposite
 * order.
 */
#include "app/items/register_frame_items.h"
#include "tests/diagnostics/service_harness.h"

#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

using namespace vexo;
using namespace vexo::test_diagnostics;

// The interface bridge against the program's own main window on the real controllers.
class TestMainWindowBridge : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void stateOfTheRealWindow();
    void actionsOfTheRealWindow();
    void screenshotOfTheRealWindow();

private:
    ServiceEnvironment m_environment;
    std::unique_ptr<ServiceHarness> m_harness;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};

void TestMainWindowBridge::initTestCase()
{
    QVERIFY(m_environment.valid());
    // The Controls style has to be chosen before any QML that imports Controls is loaded, so this
    // is done once, ahead of init().
    QQuickStyle::setStyle("Basic");
    ui::items::registerFrameItems();
}

void TestMainWindowBridge::init()
{
    m_environment.apply();
    m_harness = std::make_unique<ServiceHarness>();
    QString error;
    QVERIFY2(m_harness->start(true, &error), qPrintable(error));
    m_engine = std::make_unique<QQmlApplicationEngine>();
    // Initial properties reach the root object only if they are set before load(), so these two
    // calls cannot be swapped.
    m_engine->setInitialProperties(
        {{"applicationController", QVariant::fromValue<QObject*>(&m_harness->application)}});
    m_engine->load(QUrl("qrc:/ui/qml/Main.qml"));
    QVERIFY(!m_engine->rootObjects().isEmpty());
    auto* window = qobject_cast<QQuickWindow*>(m_engine->rootObjects().first());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void TestMainWindowBridge::cleanup()
{
    // The window holds a pointer to the harness's application object, so the engine and its
    // bindings must go before the harness does.
    m_engine.reset();
    m_harness.reset();
    QDir(m_environment.runtime() + "/VEXO").removeRecursively();
}

void TestMainWindowBridge::stateOfTheRealWindow()
{
    const QJsonObject answer = m_harness->call("diagnostics.getUi");
    QVERIFY2(answer.value("ok").toBool(), qPrintable(errorCode(answer)));
    const QJsonObject state = answer.value("result").toObject();
    QCOMPARE(state.value("page").toString(), "analysis");
    QCOMPARE(state.value("revision"), answer.value("revision"));
    const QJsonObject dialogs = state.value("dialogs").toObject();
    for (const char* name : {"open_video", "save_video", "about", "unsaved", "busy_close",
                             "camera_close", "camera_connection", "save_camera_recording"}) {
        // Checked apart from the value so that a missing dialog is reported by name; a missing key
        // would compare as undefined, not as false.
        QVERIFY2(dialogs.contains(name), name);
        QCOMPARE(dialogs.value(name), QJsonValue(false));
    }
    QCOMPARE(state.value("cameraPanel").toObject().value("connectionState").toString(),
             "Disconnected");
}

void TestMainWindowBridge::actionsOfTheRealWindow()
{
    // Without "request" the window gets an empty object, which names no action.
    QCOMPARE(errorCode(m_harness->act("diagnostics.ui")), "unsupported_action");
    QCOMPARE(errorCode(m_harness->act("diagnostics.ui", {{"request", QJsonObject{{"action", "fly"}}}})),
             "unsupported_action");

    // Taken before the action so the answer can be shown to carry a later revision. The check is
    // "at least one more" because a single action may cause several changes.
    const quint64 before = m_harness->revision();
    const QJsonObject answer = m_harness->act(
        "diagnostics.ui", {{"request", QJsonObject{{"action", "select_section"}, {"section", "spectrum"}}}});
    QVERIFY2(answer.value("ok").toBool(), qPrintable(errorCode(answer)));
    // The outer "ok" belongs to the service's answer; this one lies inside the result, so both
    // levels must report success.
    QCOMPARE(answer.value("result").toObject().value("ok"), QJsonValue(true));
    QVERIFY(answer.value("revision").toDouble() >= double(before + 1));
    QCOMPARE(m_harness->call("diagnostics.getUi").value("result").toObject().value("section").toString(),
             "spectrum");
}

void TestMainWindowBridge::screenshotOfTheRealWindow()
{
    const QJsonObject answer = m_harness->act("diagnostics.screenshot", {{"maxWidth", 640}});
    QVERIFY2(answer.value("ok").toBool(), qPrintable(errorCode(answer)));
    const QJsonObject result = answer.value("result").toObject();
    QCOMPARE(result.value("width").toInt(), 640);
    const QImage image = QImage::fromData(
        QByteArray::fromBase64(result.value("pngBase64").toString().toLatin1()), "PNG");
    // The decoded picture is measured as well as the reported width. Data that is not a PNG gives
    // a null image of width 0 and fails here.
    QCOMPARE(image.width(), 640);
    QCOMPARE(result.value("ui").toObject().value("page").toString(), "analysis");
}

QTEST_MAIN(TestMainWindowBridge)
#include "tst_main_window_bridge.moc"
