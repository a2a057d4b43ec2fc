/*
 * Checks how the diagnostic service reads the interface state, passes actions to the main window
 * and takes screenshots, with a small QML window in place of the real one. init() starts a service
 * at revision 1 without a window, and tests that need one call showWindow(). A request goes
 * through the harness to the window's JavaScript functions, and what they return comes back as the
 * result with the service's revision added. Accepted actions raise the revision and record an
 * event, while state reads, refused actions and screenshots leave it alone. The scaling arithmetic
 * is also tested directly, without a window.
 */
#include "app/controllers/media_runtime_controller.h"
#include "diagnostics/semantic_debug_service.h"
#include "tests/diagnostics/service_harness.h"

#include <QFile>
#include <QJsonArray>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

using namespace vexo;
using namespace vexo::test_diagnostics;

namespace {

// A stand-in main window with the two diagnostic functions: what the service relies on and
// nothing more. Its answers are chosen by the request's action.
const QByteArray kMainWindowQml = R"(
import QtQuick
Window {
    objectName: "vexoMainWindow"
    width: 800; height: 600
    visible: true
    color: "#204080"
    property bool openVideoDialog: false
    property var lastRequest: ({})
    Rectangle { x: 0; y: 0; width: 200; height: 100; color: "#ff0000" }
    function diagnosticUiState() {
        return { dialogs: { open_video: openVideoDialog, camera_connection: true },
                 page: "analysis", view: "spectrum", viewState: { lower: 1.5, upper: 20 },
                 revision: -5 }
    }
    function diagnosticUiAction(request) {
        lastRequest = request
        switch (request.action) {
        case "ok": return { ok: true, note: "done" }
        case "refuse": return { ok: false, error: "modal_dialog_open" }
        case "bare": return { ok: false }
        case "empty": return { ok: false, error: "" }
        case "numeric": return { ok: false, error: 7 }
        case "truthy": return { ok: 1 }
        case "echo": return { ok: true, got: request }
        default: return { ok: false, error: "unsupported_action" }
        }
    }
}
)";

// Has the expected name and is a Qt Quick window, so the service finds it, but it offers neither
// diagnostic function.
const QByteArray kBareWindowQml = R"(
import QtQuick
Window { objectName: "vexoMainWindow"; width: 320; height: 200; visible: true }
)";

} // namespace

class TestUiBridge : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void withoutAWindow();
    void getUiAddsTheRevision();
    void actions_data();
    void actions();
    void requestReachesTheWindow();
    void successfulActionsCoalesce();
    void windowWithoutTheFunctions();
    void scaling_data();
    void scaling();
    void maxWidth_data();
    void maxWidth();
    void hiddenWindow();
    void capturePaths_data();
    void capturePaths();
    void grabShowsTheWindow();

private:
    bool showWindow(const QByteArray& qml, QString* error);

    ServiceEnvironment m_environment;
    std::unique_ptr<ServiceHarness> m_harness;
    // Declared before the window, so that even without cleanup() the window is destroyed first;
    // objects made by a QML engine must not outlive it.
    std::unique_ptr<QQmlEngine> m_engine;
    // Owns the root object made by showWindow() and stays null in tests that show none.
    std::unique_ptr<QObject> m_window;
};

void TestUiBridge::initTestCase()
{
    QVERIFY(m_environment.valid());
    // The version belongs to the whole process, so setting it once is enough; maxWidth() expects
    // this exact text in the screenshot result.
    QCoreApplication::setApplicationVersion("0.3.37 build 74");
}

void TestUiBridge::init()
{
    m_environment.apply();
    m_harness = std::make_unique<ServiceHarness>();
    QString error;
    QVERIFY2(m_harness->start(true, &error), qPrintable(error));
}

void TestUiBridge::cleanup()
{
    // The window goes before the engine that made it, and both before the service, so each row
    // begins without a main window.
    m_window.reset();
    m_engine.reset();
    m_harness.reset();
    QDir(m_environment.runtime() + "/VEXO").removeRecursively();
}

// Builds the window from QML text and returns only once it is exposed, as the screenshot tests
// need something on screen. QML that does not compile and a root that is not a Qt Quick window are
// reported through error.
bool TestUiBridge::showWindow(const QByteArray& qml, QString* error)
{
    m_engine = std::make_unique<QQmlEngine>();
    QQmlComponent component(m_engine.get());
    // The address only serves as the base for relative names and error messages; the QML comes
    // from the bytes passed in.
    component.setData(qml, QUrl("qrc:/test/Main.qml"));
    // create() hands ownership to the caller, so the object lives on when the component goes out
    // of scope at the end of this function.
    m_window.reset(component.create());
    if (!m_window) {
        *error = component.errorString();
        return false;
    }
    auto* window = qobject_cast<QQuickWindow*>(m_window.get());
    if (!window || !QTest::qWaitForWindowExposed(window)) {
        *error = "window not exposed";
        return false;
    }
    return true;
}

// Without a window the state and action calls answer ui_unavailable, while a screenshot says
// window_not_visible.
void TestUiBridge::withoutAWindow()
{
    QCOMPARE(errorCode(m_harness->call("diagnostics.getUi")), "ui_unavailable");
    QCOMPARE(errorCode(m_harness->act("diagnostics.ui", {{"request", QJsonObject{{"action", "ok"}}}})),
             "ui_unavailable");
    QCOMPARE(errorCode(m_harness->act("diagnostics.screenshot")), "window_not_visible");
    // A window with the name that is not a Qt Quick window counts as none.
    QWindow plain;
    // It has the right name and is shown, so only its type can be the reason for the refusal
    // below.
    plain.setObjectName("vexoMainWindow");
    plain.show();
    QCOMPARE(errorCode(m_harness->call("diagnostics.getUi")), "ui_unavailable");
    // None of these failed calls counts as a change.
    QCOMPARE(m_harness->revision(), quint64(1));
}

void TestUiBridge::getUiAddsTheRevision()
{
    QString error;
    QVERIFY2(showWindow(kMainWindowQml, &error), qPrintable(error));
    // Moves the revision from 1 to 2, so the number expected below differs both from the starting
    // value and from the one the window reports.
    m_harness->access.noteChange("media_runtime.changed");
    const QJsonObject answer = m_harness->call("diagnostics.getUi", {{"ignored", true}});
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    const QJsonObject state = answer.value("result").toObject();
    // QJsonObject returns its keys sorted, hence the alphabetical list. It is the complete set:
    // the service adds no other member.
    QCOMPARE(state.keys(), QStringList({"dialogs", "page", "revision", "view", "viewState"}));
    // The window claims revision -5; the service's own number replaces it.
    QCOMPARE(state.value("revision").toDouble(), 2.0);
    QCOMPARE(state.value("page").toString(), "analysis");
    QCOMPARE(state.value("viewState").toObject().value("lower").toDouble(), 1.5);
    QCOMPARE(state.value("dialogs").toObject().value("camera_connection"), QJsonValue(true));
    QCOMPARE(m_harness->revision(), quint64(2));
}

// An empty expected code marks the row that must succeed.
void TestUiBridge::actions_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("expected");
    QTest::addRow("accepted") << "ok" << "";
    QTest::addRow("refusal with a code passes it on") << "refuse" << "modal_dialog_open";
    // Without a usable code from the window the service puts its own, ui_action_rejected. Only a
    // string that is not empty is passed on, as the next rows show.
    QTest::addRow("refusal without a code") << "bare" << "ui_action_rejected";
    QTest::addRow("an empty code counts as none") << "empty" << "ui_action_rejected";
    QTest::addRow("a code that is not a string") << "numeric" << "ui_action_rejected";
    QTest::addRow("ok must be the boolean true") << "truthy" << "ui_action_rejected";
    // This code comes from the default branch of the window's own switch, so the service forwards
    // action names it has no knowledge of.
    QTest::addRow("unknown to the window") << "dance" << "unsupported_action";
}

void TestUiBridge::actions()
{
    QFETCH(QString, action);
    QFETCH(QString, expected);
    QString error;
    QVERIFY2(showWindow(kMainWindowQml, &error), qPrintable(error));
    const quint64 before = m_harness->revision();

    const QJsonObject answer =
        m_harness->act("diagnostics.ui", {{"request", QJsonObject{{"action", action}}}});
    if (!expected.isEmpty()) {
        QCOMPARE(errorCode(answer), expected);
        // A refused action leaves no trace: the revision stays and no event is waiting to be
        // flushed.
        QCOMPARE(m_harness->revision(), before);
        QVERIFY(!m_harness->access.flushPending());
        return;
    }
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    const QJsonObject result = answer.value("result").toObject();
    // The window's own members are kept and only the revision is added. It is already the new one:
    // with 1 before the call, the result says 2.
    QCOMPARE(result, QJsonObject({{"ok", true}, {"note", "done"}, {"revision", double(before + 1)}}));
    QCOMPARE(answer.value("revision").toDouble(), double(before + 1));
    // The event is flushed later than the answer, so this waits for it before looking at the last
    // entry.
    QTRY_COMPARE(m_harness->access.events().size(), 2);
    QCOMPARE(m_harness->access.events().last().value("code").toString(), "ui.action");
}

void TestUiBridge::requestReachesTheWindow()
{
    QString error;
    QVERIFY2(showWindow(kMainWindowQml, &error), qPrintable(error));
    // Without "request" the window gets an empty object.
    QCOMPARE(errorCode(m_harness->act("diagnostics.ui")), "unsupported_action");
    QCOMPARE(m_window->property("lastRequest").toMap(), QVariantMap());
    // A string in place of the object ends in the same branch, so it is not taken for an action
    // name.
    QCOMPARE(errorCode(m_harness->act("diagnostics.ui", {{"request", "select_view"}})),
             "unsupported_action");

    // Nested values, a fraction and an array go from JSON to JavaScript and back; comparing the
    // whole object shows any member lost or changed in type on the way.
    const QJsonObject request{{"action", "echo"},
                              {"view", "map"},
                              {"parameters", QJsonObject{{"zoom", 2.5}, {"list", QJsonArray{1, 2}}}}};
    const QJsonObject answer = m_harness->act("diagnostics.ui", {{"request", request}});
    QCOMPARE(answer.value("result").toObject().value("got").toObject(), request);
}

void TestUiBridge::successfulActionsCoalesce()
{
    QString error;
    QVERIFY2(showWindow(kMainWindowQml, &error), qPrintable(error));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(m_harness->act("diagnostics.ui", {{"request", QJsonObject{{"action", "ok"}}}})
                     .value("ok"),
                 QJsonValue(true));
    // Starting from 1, three accepted actions give 4. The revision counts each of them even where
    // their events are merged.
    QCOMPARE(m_harness->revision(), quint64(4));
    QTRY_VERIFY(!m_harness->access.flushPending());
    int uiEvents = 0;
    for (const QJsonObject& event : m_harness->access.events())
        uiEvents += event.value("code").toString() == "ui.action";
    // All three may fall into one window; never more events than actions.
    QVERIFY(uiEvents >= 1 && uiEvents <= 3);
}

void TestUiBridge::windowWithoutTheFunctions()
{
    QString error;
    QVERIFY2(showWindow(kBareWindowQml, &error), qPrintable(error));
    // Differs from ui_unavailable: the window was found, but it lacks the function.
    QCOMPARE(errorCode(m_harness->call("diagnostics.getUi")), "ui_method_unavailable");
    QCOMPARE(errorCode(m_harness->act("diagnostics.ui", {{"request", QJsonObject{{"action", "ok"}}}})),
             "ui_method_unavailable");
    // The screenshot still works; its interface state is then empty.
    const QJsonObject answer = m_harness->act("diagnostics.screenshot");
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    QCOMPARE(answer.value("result").toObject().value("ui").toObject(), QJsonObject());
}

// An image has to fit a box of maxWidth by 4096 and keeps its proportions. The tighter limit
// decides, and an image that already fits is not enlarged.
void TestUiBridge::scaling_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<int>("maxWidth");
    QTest::addColumn<QSize>("expected");
    QTest::addRow("4K to the default width") << QSize(3840, 2160) << 1920 << QSize(1920, 1080);
    // The width is within its limit, so the height decides: 4096 / 5000 = 0.8192, and 1000 x
    // 0.8192 = 819.2 becomes 819.
    QTest::addRow("tall image to the height cap") << QSize(1000, 5000) << 1920 << QSize(819, 4096);
    QTest::addRow("small image kept") << QSize(800, 600) << 1920 << QSize(800, 600);
    QTest::addRow("exactly the box") << QSize(4096, 4096) << 4096 << QSize(4096, 4096);
    // 100 x 320 / 5000 = 6.4, which becomes 6.
    QTest::addRow("wide strip") << QSize(5000, 100) << 320 << QSize(320, 6);
    QTest::addRow("odd size one over") << QSize(1921, 1081) << 1920 << QSize(1920, 1080);
    // Sizes are cut, not rounded: 300 x 640 / 641 is about 299.53 and becomes 299. Likewise 767 x
    // 640 / 1023 in the next row is about 479.84 and becomes 479.
    QTest::addRow("one column over 640") << QSize(641, 300) << 640 << QSize(640, 299);
    QTest::addRow("window of 1023 x 767") << QSize(1023, 767) << 640 << QSize(640, 479);
}

void TestUiBridge::scaling()
{
    QFETCH(QSize, image);
    QFETCH(int, maxWidth);
    QFETCH(QSize, expected);
    // The calculated size and the size of the image really scaled must agree, so both functions
    // are held to the same table.
    QCOMPARE(diagnostics::service::screenshotSize(image, maxWidth), expected);
    QImage window(image, QImage::Format_ARGB32);
    window.fill(Qt::darkGray);
    QCOMPARE(diagnostics::service::fitScreenshot(window, maxWidth).size(), expected);
}

// Whole numbers from 320 to 4096 are accepted, both ends included. Refused rows carry an invalid
// QSize, which the test does not read.
void TestUiBridge::maxWidth_data()
{
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QSize>("size");
    QTest::addRow("319") << QByteArray("{\"maxWidth\":319}") << "invalid_parameters" << QSize();
    QTest::addRow("4097") << QByteArray("{\"maxWidth\":4097}") << "invalid_parameters" << QSize();
    QTest::addRow("fractional") << QByteArray("{\"maxWidth\":640.5}") << "invalid_parameters"
                                << QSize();
    QTest::addRow("as a string") << QByteArray("{\"maxWidth\":\"640\"}") << "invalid_parameters"
                                 << QSize();
    // An explicit null is not the same as a member left out: it is refused, while the empty object
    // in the last row gets the default width.
    QTest::addRow("null") << QByteArray("{\"maxWidth\":null}") << "invalid_parameters" << QSize();
    QTest::addRow("path not a string") << QByteArray("{\"path\":5}") << "invalid_parameters"
                                       << QSize();
    QTest::addRow("320 scales down") << QByteArray("{\"maxWidth\":320}") << "" << QSize(320, 240);
    QTest::addRow("4096 keeps the size") << QByteArray("{\"maxWidth\":4096}") << ""
                                         << QSize(800, 600);
    QTest::addRow("default") << QByteArray("{}") << "" << QSize(800, 600);
}

void TestUiBridge::maxWidth()
{
    QFETCH(QByteArray, params);
    QFETCH(QString, expected);
    QFETCH(QSize, size);
    QString error;
    QVERIFY2(showWindow(kMainWindowQml, &error), qPrintable(error));
    auto* window = qobject_cast<QQuickWindow*>(m_window.get());
    const qreal ratio = window->devicePixelRatio();

    const QJsonObject answer =
        m_harness->act("diagnostics.screenshot", QJsonDocument::fromJson(params).object());
    if (!expected.isEmpty()) {
        QCOMPARE(errorCode(answer), expected);
        return;
    }
    QVERIFY2(answer.value("ok").toBool(), qPrintable(errorCode(answer)));
    const QJsonObject result = answer.value("result").toObject();
    QCOMPARE(result.keys(), QStringList({"applicationVersion", "capturedAtUtc", "height", "path",
                                         "pngBase64", "revision", "snapshot", "ui", "width"}));
    // The table assumes a device pixel ratio of 1. At another ratio the grabbed image has a
    // different number of pixels, so the size is not held to the table there; the decoded PNG is
    // still checked below.
    QCOMPARE(QSize(result.value("width").toInt(), result.value("height").toInt()),
             ratio == 1.0 ? size : QSize(result.value("width").toInt(), result.value("height").toInt()));
    // Decodes the image that was sent, so the reported width and height are tested against the PNG
    // itself.
    const QImage decoded =
        QImage::fromData(QByteArray::fromBase64(result.value("pngBase64").toString().toLatin1()), "PNG");
    QCOMPARE(decoded.size(), QSize(result.value("width").toInt(), result.value("height").toInt()));
    // With no path given nothing is saved, but the member is still present, as an empty string.
    QCOMPARE(result.value("path").toString(), QString());
    QCOMPARE(result.value("applicationVersion").toString(), "0.3.37 build 74");
    // The answer, the screenshot result and the interface state inside it all carry one revision,
    // so a client can tell that they belong together.
    QCOMPARE(result.value("revision"), answer.value("revision"));
    QCOMPARE(result.value("ui").toObject().value("revision"), answer.value("revision"));
    QCOMPARE(result.value("snapshot").toObject().value("instanceId").toString(),
             m_harness->access.instanceId());
    // A screenshot changes nothing.
    QCOMPARE(m_harness->revision(), quint64(1));
    QVERIFY(!m_harness->access.flushPending());
}

void TestUiBridge::hiddenWindow()
{
    QString error;
    QVERIFY2(showWindow(kMainWindowQml, &error), qPrintable(error));
    auto* window = qobject_cast<QQuickWindow*>(m_window.get());
    window->hide();
    // A maxWidth of 1 would be refused as invalid, yet the answer is window_not_visible:
    // visibility is checked before the range.
    QCOMPARE(errorCode(m_harness->act("diagnostics.screenshot", {{"maxWidth", 1}})),
             "window_not_visible");
    // Shown again first, so that the next refusal is due to minimizing and not to the earlier
    // hide().
    window->show();
    window->showMinimized();
    // Not every platform honours the request to minimize, so the check runs only where the window
    // reports that state.
    if (window->visibility() == QWindow::Minimized)
        QCOMPARE(errorCode(m_harness->act("diagnostics.screenshot")), "window_not_visible");
    // The interface state is still there.
    QCOMPARE(m_harness->call("diagnostics.getUi").value("ok"), QJsonValue(true));
}

// Two kinds of refusal: invalid_capture_path follows from the text of the path alone, while
// capture_path_exists_or_unwritable depends on what is on the disk.
void TestUiBridge::capturePaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::addRow("absolute png") << "@ROOT@/shot.png" << "";
    QTest::addRow("suffix in capitals") << "@ROOT@/shot.PNG" << "";
    QTest::addRow("relative") << "shot.png" << "invalid_capture_path";
    QTest::addRow("jpg") << "@ROOT@/shot.jpg" << "invalid_capture_path";
    QTest::addRow("no suffix") << "@ROOT@/shot" << "invalid_capture_path";
    // Only the last suffix counts, so this one is a .txt file.
    QTest::addRow("png only inside the name") << "@ROOT@/shot.png.txt" << "invalid_capture_path";
    // A NUL would cut the name to "shot"; the others would put the character into the name.
    QTest::addRow("NUL before the suffix") << QString("@ROOT@/shot" + QString(QChar(0)) + ".png")
                                           << "invalid_capture_path";
    QTest::addRow("newline") << "@ROOT@/shot\n.png" << "invalid_capture_path";
    QTest::addRow("carriage return") << "@ROOT@/shot\r.png" << "invalid_capture_path";
    // The escape character with "[2J" is the terminal sequence that clears the screen. The bracket
    // also ends the hex escape in the literal.
    QTest::addRow("escape") << "@ROOT@/\x1b[2Jshot.png" << "invalid_capture_path";
    // U+009B lies above the ASCII range, so a test for characters below 0x20 would not catch it.
    QTest::addRow("C1 control") << "@ROOT@/shot\u009b.png" << "invalid_capture_path";
    QTest::addRow("lone surrogate") << QString("@ROOT@/shot" + QString(QChar(0xDBFF)) + ".png")
                                    << "invalid_capture_path";
    QTest::addRow("existing file") << "@ROOT@/existing.png" << "capture_path_exists_or_unwritable";
    QTest::addRow("link to an existing file") << "@ROOT@/link.png"
                                              << "capture_path_exists_or_unwritable";
    // QFile::exists() follows links and returns false for this one, so an existence test alone
    // would let it through, and writing would then create the link's target.
    QTest::addRow("dangling link") << "@ROOT@/dangling.png" << "capture_path_exists_or_unwritable";
    QTest::addRow("missing folder") << "@ROOT@/nowhere/shot.png"
                                    << "capture_path_exists_or_unwritable";
}

void TestUiBridge::capturePaths()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QString error;
    QVERIFY2(showWindow(kMainWindowQml, &error), qPrintable(error));
    const QString root = m_environment.root() + "/shots";
    // Starts each row with an empty folder. A shot.png left by an accepted row would otherwise
    // make the next one fail as already existing and upset the listing below.
    QDir(root).removeRecursively();
    QVERIFY(QDir().mkpath(root));
    path.replace("@ROOT@", root);
    QFile existing(root + "/existing.png");
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();
    // The first argument is the target and the second the link. The target of the second link,
    // gone.png, is never created, which leaves that link dangling.
    QVERIFY(QFile::link(root + "/existing.png", root + "/link.png"));
    QVERIFY(QFile::link(root + "/gone.png", root + "/dangling.png"));

    const QJsonObject answer = m_harness->act("diagnostics.screenshot", {{"path", path}});
    QFile kept(root + "/existing.png");
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep me"));
    // The target would exist now if the service had written through the dangling link.
    QVERIFY(!QFileInfo::exists(root + "/gone.png"));
    if (!expected.isEmpty()) {
        QCOMPARE(errorCode(answer), expected);
        // "shot" is the name that would remain if a path were cut at its NUL.
        QVERIFY(!QFileInfo::exists(root + "/shot.png") && !QFileInfo::exists(root + "/shot"));
        // Nothing new in the folder under any name.
        QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                      QDir::Name),
                 QStringList({"dangling.png", "existing.png", "link.png"}));
        return;
    }
    QVERIFY2(answer.value("ok").toBool(), qPrintable(errorCode(answer)));
    const QJsonObject result = answer.value("result").toObject();
    QCOMPARE(result.value("path").toString(), path);
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The saved file and the image in the answer are the same bytes, not two separate encodings.
    QCOMPARE(written.readAll(), QByteArray::fromBase64(result.value("pngBase64").toString().toLatin1()));
}

// The 800 x 600 window is scaled by half to 400 x 300, so the 200 x 100 red rectangle covers 100 x
// 50 pixels. The point (20, 10) lies well inside it and (300, 250) well outside, away from edges
// where scaling mixes colours.
void TestUiBridge::grabShowsTheWindow()
{
    QString error;
    QVERIFY2(showWindow(kMainWindowQml, &error), qPrintable(error));
    const QJsonObject result =
        m_harness->act("diagnostics.screenshot", {{"maxWidth", 400}}).value("result").toObject();
    const QImage image =
        QImage::fromData(QByteArray::fromBase64(result.value("pngBase64").toString().toLatin1()), "PNG");
    QCOMPARE(image.width(), 400);
    // The red rectangle in the top-left quarter, the window colour elsewhere.
    QCOMPARE(image.pixelColor(20, 10).red(), 255);
    QCOMPARE(image.pixelColor(20, 10).blue(), 0);
    const QColor background = image.pixelColor(300, 250);
    // The red and blue parts of the window colour #204080. Their different values would also
    // reveal swapped channels.
    QCOMPARE(background.red(), 0x20);
    QCOMPARE(background.blue(), 0x80);
}

// QTEST_MAIN creates the application object before the tests run, and the windows shown here need
// one of the GUI kind.
QTEST_MAIN(TestUiBridge)
#include "tst_ui_bridge.moc"
