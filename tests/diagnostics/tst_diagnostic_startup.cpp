/*
 * Drives the real start-up path from outside. A test starts the child with private runtime and
 * temp folders, waits for the descriptor file to appear, and uses the socket name and token in it
 * to send requests over a raw connection. The child's end is then judged by its exit code and by
 * what it wrote to standard error. finishChild() has to run before m_errors is examined, since it
 * is what fills that text, and init() gives each case a fresh runtime folder.
 */
#include "app/application_main.h"
#include "tests/diagnostics/raw_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The desktop program's start-up with the diagnostic options, run in a child process (this
// executable again, told by the environment which window to load). The window is a small
// stand-in: asked for its interface state it ends the program, and given the positional
// argument "quit-when-shown" it ends the program once it is shown.
namespace {

// Set by startChild() and read by main(): a non-empty value makes this executable run the
// application with that window address instead of the tests.
const char* const kChildWindowVariable = "VEXO_TEST_DIAGNOSTIC_WINDOW";

// Qt.callLater puts the quit off until control is back in the event loop, so diagnosticUiState()
// can still return its object and the answer can go out. The logged line is the text the tests
// look for in standard error as proof that the window was loaded.
const QByteArray kWindowQml = R"(
import QtQuick
Window {
    objectName: "vexoMainWindow"
    required property var applicationController
    width: 320; height: 240
    visible: true
    function diagnosticUiState() {
        Qt.callLater(Qt.quit)
        return { page: "analysis" }
    }
    function diagnosticUiAction(request) { return { ok: false } }
    Component.onCompleted: {
        console.log("stand-in window shown")
        if (Qt.application.arguments.indexOf("quit-when-shown") >= 0)
            Qt.callLater(Qt.quit)
    }
}
)";

// Sends one request as a single line of JSON and returns the first line that arrives after it. The
// number of lines seen so far is noted before sending, so an earlier answer is not taken for this
// one. A timeout gives an empty object, and so does a disconnect without a new line, because
// value() returns a default past the end.
QJsonObject requestOver(vexo::test_diagnostics::RawClient& client, const QString& token,
                        const QString& method)
{
    const QJsonObject request{{"apiVersion", 1}, {"id", method}, {"token", token}, {"method", method}};
    const qsizetype seen = client.lines.size();
    client.send(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    if (!QTest::qWaitFor([&] { return client.lines.size() > seen || client.disconnected; }, 20000))
        return {};
    return client.lines.value(seen);
}

} // namespace

class TestDiagnosticStartup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void options_data();
    void options();
    void failedStartKeepsTheWindow();

private:
    bool startChild(const QStringList& arguments);
    bool finishChild();
    QString descriptorFolder() const;
    QStringList descriptors() const;

    // The child's socket is created below this folder, and Unix limits a socket path to roughly a
    // hundred bytes, so the root has to stay short.
    QTemporaryDir m_root{QStringLiteral("/tmp/vxs-XXXXXX")};
    QString m_windowPath;
    std::unique_ptr<QProcess> m_child;
    QString m_errors;
};

void TestDiagnosticStartup::initTestCase()
{
    QVERIFY(m_root.isValid());
    m_windowPath = m_root.filePath("Window.qml");
    QFile window(m_windowPath);
    QVERIFY(window.open(QIODevice::WriteOnly));
    // The file is closed, and its buffered content written out, when the local QFile goes out of
    // scope; the child opens it later by path.
    window.write(kWindowQml);
}

void TestDiagnosticStartup::init()
{
    // Descriptors left by an earlier case, or the blocking file of failedStartKeepsTheWindow(),
    // would otherwise be found by the next one. The "t" folder is created if needed but not
    // emptied.
    QDir(m_root.filePath("run")).removeRecursively();
    QVERIFY(QDir().mkpath(m_root.filePath("run")));
    QVERIFY(QDir().mkpath(m_root.filePath("t")));
    QVERIFY(QFile::setPermissions(m_root.filePath("run"), QFileDevice::ReadOwner
                                                              | QFileDevice::WriteOwner
                                                              | QFileDevice::ExeOwner));
    m_errors.clear();
}

QString TestDiagnosticStartup::descriptorFolder() const
{
    return m_root.filePath("run") + "/VEXO/VEXO Vidizi/runtime/diagnostics";
}

QStringList TestDiagnosticStartup::descriptors() const
{
    return QDir(descriptorFolder()).entryList({"instance-*.json"}, QDir::Files);
}

// Starts this same executable with the inherited environment plus overrides. XDG_RUNTIME_DIR
// decides where the descriptor appears and TMPDIR where the socket does, so both stay inside
// m_root. The offscreen platform and software rendering let the window be shown without a display.
// The result tells only that the process started, not that its window loaded.
bool TestDiagnosticStartup::startChild(const QStringList& arguments)
{
    m_child = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildWindowVariable),
                       QUrl::fromLocalFile(m_windowPath).toString());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("QT_QUICK_BACKEND", "software");
    environment.insert("LANG", "en_US.UTF-8");
    environment.insert("LC_ALL", "en_US.UTF-8");
    environment.insert("XDG_RUNTIME_DIR", m_root.filePath("run"));
    environment.insert("TMPDIR", m_root.filePath("t"));
    m_child->setProcessEnvironment(environment);
    m_child->start(QCoreApplication::applicationFilePath(), arguments);
    return m_child->waitForStarted(20000);
}

// Waits for the child to end by itself and returns true only for a normal exit with code 0. A
// child still running after a minute is killed and counts as a failure. Either way m_errors
// receives its standard error with the exit status and code appended, so a failing check can print
// the reason.
bool TestDiagnosticStartup::finishChild()
{
    // It may have ended already while the test spun the event loop.
    const bool finished =
        m_child->state() == QProcess::NotRunning || m_child->waitForFinished(60000);
    if (!finished) {
        m_child->kill();
        m_child->waitForFinished();
    }
    m_errors = QString::fromLocal8Bit(m_child->readAllStandardError())
        + QStringLiteral("\n[exit status %1, code %2]")
              .arg(int(m_child->exitStatus()))
              .arg(m_child->exitCode());
    return finished && m_child->exitStatus() == QProcess::NormalExit && m_child->exitCode() == 0;
}

void TestDiagnosticStartup::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("service");
    QTest::addColumn<bool>("control");
    QTest::addRow("read-only") << QStringList{"--mcp-debug"} << true << false;
    QTest::addRow("control") << QStringList{"--mcp-control"} << true << true;
    QTest::addRow("both") << QStringList{"--mcp-debug", "--mcp-control"} << true << true;
    // With no service there is nobody to ask for the interface state, so this row needs the
    // argument that makes the window quit by itself. The other rows are ended by the getUi
    // request.
    QTest::addRow("neither") << QStringList{"quit-when-shown"} << false << false;
}

void TestDiagnosticStartup::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, service);
    QFETCH(bool, control);
    QVERIFY(startChild(arguments));

    if (service) {
        // The descriptor is the sign that the service is up. qWaitFor keeps the event loop running
        // while it polls, which is why finishChild() must cope with a child that has already
        // ended.
        QVERIFY(QTest::qWaitFor([&] { return descriptors().size() == 1; }, 30000));
        QFile file(descriptorFolder() + "/" + descriptors().first());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject descriptor = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(descriptor.value("controlEnabled").toBool(), control);
        // JSON numbers are read as doubles; process ids are small enough to survive that exactly.
        QCOMPARE(qint64(descriptor.value("processId").toDouble()), m_child->processId());

        // QLocalServer places a relative socket name in the temp folder, which for the child is
        // "t" through TMPDIR. This process has another TMPDIR, so it needs the full path.
        vexo::test_diagnostics::RawClient client(m_root.filePath("t") + "/"
                                                 + descriptor.value("socketName").toString());
        const QString token = descriptor.value("token").toString();
        const QJsonObject capabilities =
            requestOver(client, token, "diagnostics.getCapabilities");
        QCOMPARE(capabilities.value("result").toObject().value("controlEnabled").toBool(), control);
        // Asking the stand-in window for its state ends the program.
        QCOMPARE(requestOver(client, token, "diagnostics.getUi").value("ok"), QJsonValue(true));
    }
    QVERIFY2(finishChild(), qPrintable(m_errors));
    QVERIFY2(m_errors.contains("stand-in window shown"), qPrintable(m_errors));
    // Compared with the flag rather than just verified, so the row without options also proves
    // that the message is absent.
    QCOMPARE(m_errors.contains("MCP diagnostics are enabled for this application instance."),
             service);
    QVERIFY(!m_errors.contains("Could not start MCP diagnostics"));
    // The service is gone with the program, and so is its descriptor.
    QVERIFY(descriptors().isEmpty());
}

void TestDiagnosticStartup::failedStartKeepsTheWindow()
{
    // A plain file now holds the name of the first folder on the descriptor path, so that path
    // cannot be created. The program must still show its window and exit with code 0, since a
    // failed service start is reported but not fatal.
    QFile blocker(m_root.filePath("run") + "/VEXO");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(startChild({"--mcp-control", "quit-when-shown"}));
    QVERIFY2(finishChild(), qPrintable(m_errors));
    QVERIFY2(m_errors.contains("Could not start MCP diagnostics: descriptor_directory_unavailable"),
             qPrintable(m_errors));
    QVERIFY(!m_errors.contains("MCP diagnostics are enabled"));
    QVERIFY2(m_errors.contains("stand-in window shown"), qPrintable(m_errors));
    // Sockets are listed under QDir::System. As init() does not empty this folder, a socket left
    // behind by one of the earlier cases would fail here too.
    QVERIFY(QDir(m_root.filePath("t")).entryList({"vexo-motion-diagnostics-*"}, QDir::System).isEmpty());
}

int main(int argc, char** argv)
{
    const QByteArray window = qgetenv(kChildWindowVariable);
    // The child branch comes before any test object exists and lets runApplication() have the
    // untouched arguments. The parent needs only a QCoreApplication, as its windows live in the
    // child.
    if (!window.isEmpty())
        return vexo::ui::runApplication(argc, argv, QUrl(QString::fromUtf8(window)));
    QCoreApplication application(argc, argv);
    TestDiagnosticStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_diagnostic_startup.moc"
