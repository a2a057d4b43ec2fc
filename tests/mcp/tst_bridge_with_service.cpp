// The bridge program against the real diagnostic service on a real application controller, in
// this process: one MCP request line at a time, the service answering from this thread's event
// loop while the bridge waits for it.

#include "bridge_process.h"

#include "app/controllers/application_controller.h"
#include "diagnostics/semantic_debug_service.h"
#include "mcp/mcp_stdio_server.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace vexo::mcp::testing;

namespace {

// The two adjacent literals join into one string without a line break, as the bridge takes one
// request per line. Its id 0 stays clear of m_nextId, which starts at 1.
const QByteArray kInitialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
    R"("capabilities":{},"clientInfo":{"name":"test","version":"1"}}})";

} // namespace

class TestBridgeWithService : public QObject {
    Q_OBJECT

private:
    // Unix socket paths hold about 107 bytes: the folders stay short.
    std::unique_ptr<QTemporaryDir> m_root;
    // The service gets a raw pointer to this controller, so the controller is declared first:
    // members are destroyed in reverse order and the service goes before it.
    std::unique_ptr<vexo::ui::controllers::ApplicationController> m_application;
    std::unique_ptr<vexo::diagnostics::service::SemanticDebugService> m_service;
    std::unique_ptr<QProcess> m_bridge;
    // Not reset by cleanup(), so ids keep rising from one test to the next; each bridge process
    // still sees them once.
    int m_nextId = 1;

    // Builds the set in order of dependence: folders and environment, controller, service, then
    // the bridge with its handshake. The flag decides whether the service accepts mutating calls.
    void startAll(bool control)
    {
        m_root = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/vxm-XXXXXX"));
        QVERIFY(m_root->isValid());
        const QString runtime = m_root->filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(runtime));
        // Mode 0700, which the XDG rules demand of a runtime directory; mkpath() alone would leave
        // the mode to the umask.
        QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // The service runs in this process, so this process's own environment has to change, and
        // before the controller and the service are constructed.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        qputenv("TMPDIR", QFile::encodeName(m_root->path()));

        m_application = std::make_unique<vexo::ui::controllers::ApplicationController>();
        m_service = std::make_unique<vexo::diagnostics::service::SemanticDebugService>(m_application.get());
        QString code;
        QVERIFY2(m_service->start(control, &code), qPrintable(code));

        QProcessEnvironment environment = bridgeEnvironment(runtime);
        // The bridge gets the same TMPDIR value that was set above for the service's side.
        environment.insert(QStringLiteral("TMPDIR"), m_root->path());
        m_bridge = std::make_unique<QProcess>();
        m_bridge->setProcessEnvironment(environment);
        // Standard error goes to the test's own output, which leaves standard output to the
        // protocol lines that exchange() reads.
        m_bridge->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_bridge->start(bridgeProgram(), {});
        QVERIFY(m_bridge->waitForStarted());
        // MCP wants initialize before other requests. If the exchange times out, the object is
        // empty, its id is undefined and the comparison with 0 fails.
        QCOMPARE(exchange(kInitialize).value(QStringLiteral("id")), QJsonValue(0));
    }

    // Writes one request line and waits, with the event loop running, for its answer line.
    QJsonObject exchange(const QByteArray& line)
    {
        m_bridge->write(line + '\n');
        // A blocking waitForReadyRead() would stall here: the service answers from this same
        // thread, so the bridge would wait for it while this thread waits for the bridge. After 30
        // seconds the empty object makes the caller's comparison fail.
        if (!QTest::qWaitFor([this] { return m_bridge->canReadLine(); }, 30000))
            return {};
        return QJsonDocument::fromJson(m_bridge->readLine()).object();
    }

    // Returns just the "result" member. A tool failure arrives there with isError true, while a
    // JSON-RPC error has no result and gives an empty object, whose undefined isError equals
    // neither true nor false.
    QJsonObject callTool(const QString& name, const QJsonObject& arguments = {})
    {
        const QJsonObject request{
            {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
            {QStringLiteral("id"), m_nextId++},
            {QStringLiteral("method"), QStringLiteral("tools/call")},
            {QStringLiteral("params"), QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("arguments"), arguments}}}};
        return exchange(QJsonDocument(request).toJson(QJsonDocument::Compact)).value(QStringLiteral("result")).toObject();
    }

    static QJsonObject structured(const QJsonObject& toolResult)
    {
        return toolResult.value(QStringLiteral("structuredContent")).toObject();
    }

private slots:
    // Qt Test calls this after each test function, failed ones included, so startAll() may have
    // stopped halfway and m_bridge may be null.
    void cleanup()
    {
        if (m_bridge) {
            // End of input is the bridge's signal to quit, and it must then exit by itself with
            // code 0. The wait keeps the event loop running, so the service can still respond
            // meanwhile.
            m_bridge->closeWriteChannel();
            QTRY_VERIFY_WITH_TIMEOUT(m_bridge->state() == QProcess::NotRunning, 30000);
            QCOMPARE(m_bridge->exitCode(), 0);
        }
        // The service goes before the controller it points to, and the folder goes last because
        // the others were set up to use it.
        m_bridge.reset();
        m_service.reset();
        m_application.reset();
        m_root.reset();
    }

    void controlMode()
    {
        startAll(true);

        const QJsonObject capabilities = callTool(QStringLiteral("vexo_get_capabilities"));
        QCOMPARE(capabilities.value(QStringLiteral("isError")), QJsonValue(false));
        QCOMPARE(structured(capabilities).value(QStringLiteral("controlEnabled")), QJsonValue(true));
        const QJsonArray methods = structured(capabilities).value(QStringLiteral("methods")).toArray();
        QCOMPARE(methods.size(), 22);
        // Every method the service offers is a tool of the bridge, and the mutating ones agree.
        const QJsonArray tools = exchange(R"({"jsonrpc":"2.0","id":"list","method":"tools/list"})")
                                     .value(QStringLiteral("result")).toObject().value(QStringLiteral("tools")).toArray();
        // Equal counts matter beside the loop below: the loop finds a tool for each method, but
        // would not notice an extra tool that belongs to no method.
        QCOMPARE(tools.size(), 22);
        for (const QJsonValue& method : methods) {
            const QString wireName = method.toObject().value(QStringLiteral("name")).toString();
            bool found = false;
            for (const QJsonValue& tool : tools) {
                const QString name = tool.toObject().value(QStringLiteral("name")).toString();
                // Tool names and wire names differ, so the server's own mapping translates before
                // comparing. There is no break, so a second tool mapped to the same method would
                // be checked too.
                if (vexo::mcp::McpStdioServer::diagnosticMethodForTool(name) != wireName)
                    continue;
                found = true;
                const bool readOnly = tool.toObject().value(QStringLiteral("annotations")).toObject()
                                          .value(QStringLiteral("readOnlyHint")).toBool();
                // The two flags are opposites: mutating true needs readOnlyHint false. A missing
                // hint reads as false, so it fails for a method that does not mutate.
                QCOMPARE(readOnly, !method.toObject().value(QStringLiteral("mutating")).toBool());
            }
            QVERIFY2(found, qPrintable(wireName));
        }

        const QJsonObject snapshot = callTool(QStringLiteral("vexo_get_snapshot"));
        QCOMPARE(snapshot.value(QStringLiteral("isError")), QJsonValue(false));
        // QJsonValue hands numbers out as double; the value goes back unchanged as
        // expectedRevision in the calls below.
        const double revision = structured(snapshot).value(QStringLiteral("revision")).toDouble();
        QVERIFY(revision >= 1);
        QCOMPARE(structured(snapshot).value(QStringLiteral("source")).toObject().value(QStringLiteral("state")),
                 QJsonValue(QStringLiteral("empty")));

        // With a revision of 1 this sends 1001, which cannot be current. No video is open either,
        // yet stale_revision is expected, so the revision check has to come before the state
        // check.
        const QJsonObject stale = callTool(QStringLiteral("vexo_set_range"),
                                           {{QStringLiteral("startFrame"), 0},
                                            {QStringLiteral("endFrameExclusive"), 2},
                                            {QStringLiteral("expectedRevision"), revision + 1000}});
        QCOMPARE(stale.value(QStringLiteral("isError")), QJsonValue(true));
        // Comparing the whole object means that any further field beside the code fails the test.
        QCOMPARE(structured(stale), (QJsonObject{{QStringLiteral("code"), QStringLiteral("stale_revision")}}));
        QCOMPARE(stale.value(QStringLiteral("content")).toArray().first().toObject().value(QStringLiteral("text")),
                 QJsonValue(QStringLiteral("VEXO Vidizi rejected the diagnostic request.")));

        const QJsonObject missing = callTool(QStringLiteral("vexo_cancel_preview"));
        QCOMPARE(structured(missing).value(QStringLiteral("code")), QJsonValue(QStringLiteral("missing_expected_revision")));

        // The revision read before the two refused calls must still be current here; otherwise the
        // answer would be stale_revision. With it accepted, the call fails because no preview is
        // running.
        const QJsonObject nothingToCancel =
            callTool(QStringLiteral("vexo_cancel_preview"), {{QStringLiteral("expectedRevision"), revision}});
        QCOMPARE(structured(nothingToCancel).value(QStringLiteral("code")), QJsonValue(QStringLiteral("state_conflict")));

        // Checks the shape of the answer, not its content: an empty events array passes.
        const QJsonObject events = callTool(QStringLiteral("vexo_get_events"), {{QStringLiteral("limit"), 5}});
        QCOMPARE(events.value(QStringLiteral("isError")), QJsonValue(false));
        QVERIFY(structured(events).value(QStringLiteral("events")).isArray());
        QVERIFY(structured(events).value(QStringLiteral("nextCursor")).isDouble());
    }

    void readOnlyMode()
    {
        startAll(false);
        const QJsonObject capabilities = callTool(QStringLiteral("vexo_get_capabilities"));
        QCOMPARE(structured(capabilities).value(QStringLiteral("controlEnabled")), QJsonValue(false));
        const double revision = structured(capabilities).value(QStringLiteral("revision")).toDouble();
        // The revision sent is the current one, so the refusal cannot be blamed on a stale
        // revision, and the code has to name the disabled control. The path need not exist.
        for (const char* tool : {"vexo_open_video", "vexo_screenshot", "vexo_cancel_export"}) {
            const QJsonObject refused = callTool(QLatin1String(tool), {{QStringLiteral("path"), QStringLiteral("/x.mp4")},
                                                                       {QStringLiteral("expectedRevision"), revision}});
            QCOMPARE(refused.value(QStringLiteral("isError")), QJsonValue(true));
            QCOMPARE(structured(refused).value(QStringLiteral("code")), QJsonValue(QStringLiteral("control_disabled")));
        }
        // Reading must still work after the refusals.
        QCOMPARE(callTool(QStringLiteral("vexo_get_snapshot")).value(QStringLiteral("isError")), QJsonValue(false));
    }
};

QTEST_MAIN(TestBridgeWithService)
#include "tst_bridge_with_service.moc"
