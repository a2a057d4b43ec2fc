// End to end: the desktop program started with its diagnostic service, the bridge, and the
// official MCP TypeScript SDK client (tests/mcp/e2e/bridge_client.mjs) talking to the bridge as
// an MCP host does.

#include "tests/support/synthetic_video_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// These paths are compiled in as string literals by the build. The desktop path may be empty or
// name a file that does not exist yet, which runAgainst() checks before using it.
const QString kDesktopProgram = QStringLiteral(VEXO_DESKTOP_PROGRAM);
const QString kBridgeProgram = QStringLiteral(VEXO_MCP_PROGRAM);
const QString kNodeProgram = QStringLiteral(VEXO_NODE_PROGRAM);
const QString kClientDir = QStringLiteral(VEXO_MCP_E2E_DIR);

// Starts from an empty environment and copies four variables if they are set, so the caller's
// other settings cannot change the result. The desktop program and the client both get it with the
// same runtimeDir and so share one runtime folder.
QProcessEnvironment isolatedEnvironment(const QString& runtimeDir)
{
    QProcessEnvironment environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"PATH", "HOME", "USER", "LOGNAME"}) {
        if (system.contains(QLatin1String(name)))
            environment.insert(QLatin1String(name), system.value(QLatin1String(name)));
    }
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    environment.insert(QStringLiteral("TMPDIR"), runtimeDir);
    return environment;
}

// For /tmp/vxm-a1 this gives /tmp/vxm-a1/VEXO/VEXO Vidizi/runtime/diagnostics. It has to match
// where the desktop program writes, or the wait in runAgainst() runs out.
QString descriptorFolder(const QString& runtimeDir)
{
    return runtimeDir + QStringLiteral("/VEXO/VEXO Vidizi/runtime/diagnostics");
}

// A folder that does not exist yet lists as empty, so this can be polled from the moment the
// program starts.
bool hasDescriptor(const QString& runtimeDir)
{
    return !QDir(descriptorFolder(runtimeDir)).entryList({QStringLiteral("instance-*.json")}, QDir::Files).isEmpty();
}

// The desktop program with its diagnostic service, headless; stopped when the object goes.
class DesktopInstance {
public:
    DesktopInstance(const QString& runtimeDir, const QString& option)
    {
        QProcessEnvironment environment = isolatedEnvironment(runtimeDir);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        // HOME is passed through, so without these three the program would use the user's real
        // configuration, data and cache folders.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), runtimeDir + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), runtimeDir + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), runtimeDir + QStringLiteral("/cache"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(kDesktopProgram, {option});
        m_process.waitForStarted();
    }

    // Asks first and allows 15 seconds for an orderly exit, then kills. Either way it waits for
    // the end, so the process is gone before its runtime folder is removed.
    ~DesktopInstance()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(15000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // A process that is still starting counts as running.
    bool running() const { return m_process.state() != QProcess::NotRunning; }

private:
    QProcess m_process;
};

struct ClientRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
};

// Blocks without an event loop, which is fine here because the service lives in another process.
// The bridge is not started here; its path is handed to the script.
ClientRun runClient(const QString& runtimeDir, const QString& mode, const QString& videoPath)
{
    QProcess node;
    node.setProcessEnvironment(isolatedEnvironment(runtimeDir));
    node.setWorkingDirectory(kClientDir);
    // Errors and normal output land in one buffer, which runAgainst() prints and searches.
    node.setProcessChannelMode(QProcess::MergedChannels);
    node.start(kNodeProgram, {kClientDir + QStringLiteral("/bridge_client.mjs"), kBridgeProgram, mode, videoPath});
    ClientRun run;
    // A bound for a stuck client, not an expectation about speed.
    run.finished = node.waitForFinished(180000);
    // False also when node could not be started, so the flag covers both cases. The exit code
    // means nothing after a kill, which is why the caller tests finished first.
    if (!run.finished) {
        node.kill();
        node.waitForFinished();
    }
    run.exitCode = node.exitCode();
    run.output = node.readAll();
    return run;
}

} // namespace

class TestMcpEndToEnd : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so the video is written once and shared, while each run
    // gets a fresh runtime folder.
    QTemporaryDir m_media;
    QString m_video;

    // An empty option means that no desktop program is started, so that case also runs where the
    // program is not built.
    void runAgainst(const QString& option, const QString& mode)
    {
        if (!option.isEmpty() && (kDesktopProgram.isEmpty() || !QFileInfo::exists(kDesktopProgram)))
            QSKIP("The desktop program vexo-motion is not built yet; the bridge is tested against it once it is.");
        // Short: the desktop program's socket goes into this folder, and Unix socket paths hold
        // about 107 bytes.
        QTemporaryDir runtime(QStringLiteral("/tmp/vxm-XXXXXX"));
        QVERIFY(runtime.isValid());
        // Declared after the runtime folder so that it is destroyed first: the program stops
        // before its folder is deleted.
        std::unique_ptr<DesktopInstance> desktop;
        if (!option.isEmpty()) {
            desktop = std::make_unique<DesktopInstance>(runtime.path(), option);
            // The first call must not come before the service has published its descriptor.
            QTRY_VERIFY_WITH_TIMEOUT(hasDescriptor(runtime.path()) || !desktop->running(), 60000);
            // The wait above also ends when the program dies, so a crash is reported at once
            // instead of after 60 seconds. These two checks tell a crash from a program that runs
            // but publishes nothing.
            QVERIFY2(desktop->running(), "vexo-motion ended before publishing its diagnostic descriptor");
            QVERIFY2(hasDescriptor(runtime.path()), "vexo-motion published no diagnostic descriptor");
        }
        const ClientRun run = runClient(runtime.path(), mode, m_video);
        // Printed before the checks, so the client's output is in the log whichever of them fails.
        qInfo().noquote() << run.output;
        QVERIFY2(run.finished, "the MCP client did not finish");
        QVERIFY2(run.exitCode == 0, run.output.constData());
        // Exit code 0 alone would also come from a script that did nothing; at least one step must
        // be reported as passed.
        QVERIFY(run.output.contains("step: passed"));
    }

private slots:
    void initTestCase()
    {
        const QString sdk = kClientDir + QStringLiteral("/node_modules/@modelcontextprotocol/sdk/package.json");
        if (!QFileInfo::exists(sdk)) {
            // Being set is enough, whatever the value: it turns the skip into a failure where the
            // SDK has to be present. Either outcome in initTestCase() keeps the test functions
            // from running.
            if (qEnvironmentVariableIsSet("VEXO_REQUIRE_MCP_SDK"))
                QFAIL("The MCP SDK client is not installed in tests/mcp/e2e (npm ci failed?).");
            QSKIP("The MCP SDK client is not installed: run npm ci --prefix tests/mcp/e2e --ignore-scripts.");
        }

        QVERIFY(m_media.isValid());
        // The space in the name sends a path with a space through the client's arguments.
        m_video = m_media.filePath(QStringLiteral("vibrating pump.mp4"));
        vexo::test_support::SyntheticVideoSettings settings;
        settings.width = 360;
        settings.height = 640;
        settings.frameCount = 30;
        QString error;
        QVERIFY2(vexo::test_support::writeSyntheticVideo(m_video, settings, nullptr, &error), qPrintable(error));
    }

    void controlInstance() { runAgainst(QStringLiteral("--mcp-control"), QStringLiteral("control")); }
    void readOnlyInstance() { runAgainst(QStringLiteral("--mcp-debug"), QStringLiteral("readonly")); }
    // The runtime folder stays without a descriptor, so the client meets a bridge that has no
    // service to find.
    void noInstance() { runAgainst(QString(), QStringLiteral("none")); }
};

// A core application suffices: this process opens no window, and the desktop program brings its
// own offscreen platform.
QTEST_GUILESS_MAIN(TestMcpEndToEnd)
#include "tst_mcp_end_to_end.moc"
