// Tool calls: the tool's arguments go to its diagnostic method unchanged, and every outcome comes
// back as an MCP tool result, refusals and the bridge's own failures included.

#include "diagnostic_fixture.h"

#include "mcp/mcp_stdio_server.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using vexo::mcp::McpStdioServer;
using namespace vexo::mcp::testing;

namespace {

// A literal that does not parse, or is not an object, gives an empty object and no error, so a
// typo in a test's JSON shows up later as a mismatch.
QJsonObject parseObject(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

// Tests compare whole content arrays with this item, so an extra key in a text item fails them
// too.
QJsonObject textItem(const QString& text)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
}

// QJsonObject keeps its keys sorted, so equal objects give equal text: "revision" is written
// before "source" whatever order they were added in.
QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

// Each test starts in a fresh runtime directory made by init(). serve() places one fake instance
// in it, and the McpStdioServer that the test builds afterwards talks to that instance. The server
// is called in-process, so answers are checked as JSON objects and not as stdio text. A test that
// skips serve() has no instance to reach.
class TestToolCalls : public QObject {
    Q_OBJECT

private:
    // Holds the service's socket, so it has to outlive m_service; being declared first, it is
    // destroyed last.
    std::unique_ptr<QTemporaryDir> m_runtime;
    std::unique_ptr<FakeDiagnosticService> m_service;

    // One instance whose service answers every request with the responder's bytes.
    void serve(const FakeDiagnosticService::Responder& responder)
    {
        m_service = std::make_unique<FakeDiagnosticService>(m_runtime->filePath(QStringLiteral("s.sock")), responder);
        // A failed check returns from serve() only: the calling test runs on, already marked as
        // failed.
        QVERIFY(m_service->start());
        QVERIFY(describeInstance(m_runtime->path(), QStringLiteral("a1"), *m_service));
    }

    // A call that gets no answer should fail within a fraction of a second instead of holding up
    // the run; the limits not set here keep their defaults.
    static vexo::mcp::ApplicationConnection::Limits shortLimits()
    {
        vexo::mcp::ApplicationConnection::Limits limits;
        limits.ioTimeoutMs = 300;
        limits.waitStepMs = 20;
        return limits;
    }

private slots:
    // Qt Test runs this before every test function and every data row, so no row sees the socket
    // or instance of the row before.
    void init()
    {
        m_runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(m_runtime->isValid());
        // The environment takes bytes, so the path is converted with the file system's encoding.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
        // Drops a value inherited from the developer's shell, which would otherwise make the
        // outcome depend on the machine.
        qunsetenv("VEXO_ZAVARA_INSTANCE_ID");
    }

    // Runs after failed tests too. The service goes while its directory still exists; the next
    // init() replaces the directory.
    void cleanup() { m_service.reset(); }

    void results_data()
    {
        QTest::addColumn<QString>("tool");
        // A third prefix, "raw:", sends the body as it stands, without a response envelope.
        QTest::addColumn<QByteArray>("answer"); // "result:<json>" or "error:<json>"
        QTest::addColumn<bool>("isError");
        QTest::addColumn<QByteArray>("structured"); // empty: no structuredContent
        QTest::addColumn<QString>("text");

        // The answer has no revision, yet 7 is expected in the result: it is added to an object
        // result on the way back, ahead of "source" by key order.
        QTest::addRow("snapshot")
            << "vexo_get_snapshot" << QByteArray(R"(result:{"source":{"state":"ready"}})") << false
            << QByteArray(R"({"revision":7,"source":{"state":"ready"}})") << R"({"revision":7,"source":{"state":"ready"}})";
        // A result that brings its own revision keeps it: 8 stays and is not replaced by the 7
        // seen in the row above.
        QTest::addRow("own revision kept")
            << "vexo_open_video" << QByteArray(R"(result:{"accepted":true,"revision":8})") << false
            << QByteArray(R"({"accepted":true,"revision":8})") << R"({"accepted":true,"revision":8})";
        // Only an object can be structured content. Null, strings and arrays come back as JSON
        // text alone, and no revision is added to them.
        QTest::addRow("null result") << "vexo_get_ui" << QByteArray("result:null") << false << QByteArray() << "null";
        // The text stays a JSON string, with its quotes and escapes, and is not unwrapped to a
        // "b".
        QTest::addRow("string result") << "vexo_get_ui" << QByteArray("result:\"a \\\"b\\\"\"") << false << QByteArray()
                                       << "\"a \\\"b\\\"\"";
        QTest::addRow("array result") << "vexo_get_events" << QByteArray("result:[1,2]") << false << QByteArray() << "[1,2]";
        // A refusal is split in two: the whole error object becomes the structured content, its
        // message alone the text.
        QTest::addRow("stale revision")
            << "vexo_set_range" << QByteArray(R"(error:{"code":"stale_revision","message":"The revision is outdated."})")
            << true << QByteArray(R"({"code":"stale_revision","message":"The revision is outdated."})")
            << "The revision is outdated.";
        // The stock sentence fills the text only; the structured error stays as the service sent
        // it, without a message.
        QTest::addRow("refusal without message")
            << "vexo_start_export" << QByteArray(R"(error:{"code":"control_disabled"})") << true
            << QByteArray(R"({"code":"control_disabled"})") << "VEXO Vidizi rejected the diagnostic request.";
        // With neither code nor message to pass on, the structured error is built by the bridge
        // and repeats the text.
        QTest::addRow("empty error object")
            << "vexo_cancel_export" << QByteArray("error:{}") << true
            << QByteArray(R"({"code":"bridge_connection_error","message":"VEXO Vidizi rejected the diagnostic request."})")
            << "VEXO Vidizi rejected the diagnostic request.";
        // An empty array is valid JSON but not a response object. The parser therefore has nothing
        // to report, which is why the message ends in "no error occurred".
        QTest::addRow("broken response")
            << "vexo_get_camera" << QByteArray("raw:[]") << true
            << QByteArray(R"({"code":"bridge_connection_error","message":"VEXO Vidizi returned invalid diagnostic JSON: no error occurred"})")
            << "VEXO Vidizi returned invalid diagnostic JSON: no error occurred";
        // The content is compared as a whole array, so an image item beside the text would fail
        // this row.
        QTest::addRow("failed screenshot has no image")
            << "vexo_screenshot" << QByteArray(R"(error:{"code":"path_exists","message":"The file exists."})") << true
            << QByteArray(R"({"code":"path_exists","message":"The file exists."})") << "The file exists.";
    }

    void results()
    {
        QFETCH(QString, tool);
        QFETCH(QByteArray, answer);
        QFETCH(bool, isError);
        QFETCH(QByteArray, structured);
        QFETCH(QString, text);

        // The answer is captured by value because m_service keeps answering until cleanup(), after
        // this function's locals are gone.
        serve([answer](const QByteArray& line) -> std::optional<QByteArray> {
            // The first colon ends the prefix; later ones belong to the JSON. "error:{}" splits
            // into "error" and "{}".
            const qsizetype colon = answer.indexOf(':');
            const QByteArray kind = answer.left(colon);
            const QByteArray body = answer.mid(colon + 1);
            if (kind == "raw")
                return body + '\n';
            // QJsonDocument holds an object or an array, so a bare value is wrapped first: null
            // becomes [null], and first() takes it out again.
            const QJsonValue value = QJsonDocument::fromJson("[" + body + "]").array().first();
            if (kind == "error")
                return FakeDiagnosticService::refusal(line, value.toObject());
            return FakeDiagnosticService::success(line, value);
        });

        // Both protocol forms must carry the same outcome; they may differ only in the fields
        // checked at the end of the loop.
        for (const bool modern : {false, true}) {
            const McpStdioServer server(shortLimits());
            const QJsonObject result = server.callTool(tool, QJsonObject(), modern);
            // Compared as QJsonValue because toBool() would read a missing isError as false and
            // let it pass.
            QCOMPARE(result.value(QStringLiteral("isError")), QJsonValue(isError));
            QCOMPARE(result.value(QStringLiteral("content")).toArray(), QJsonArray{textItem(text)});
            if (structured.isEmpty())
                QVERIFY(!result.contains(QStringLiteral("structuredContent")));
            else
                QCOMPARE(result.value(QStringLiteral("structuredContent")).toObject(),
                         QJsonDocument::fromJson(structured).object());
            // Errors are left out here because their text is the message and not the serialised
            // object.
            if (!isError && !structured.isEmpty())
                QCOMPARE(text, compact(result.value(QStringLiteral("structuredContent")).toObject()));
            QCOMPARE(result.contains(QStringLiteral("resultType")), modern);
            // In the older form _meta may be missing altogether; toObject() then gives an empty
            // object and contains() is false.
            QCOMPARE(result.value(QStringLiteral("_meta")).toObject().contains(QStringLiteral("io.modelcontextprotocol/serverInfo")),
                     modern);
        }
    }

    void argumentsTravelUnchanged()
    {
        serve([](const QByteArray& line) -> std::optional<QByteArray> {
            return FakeDiagnosticService::success(line, QJsonObject{{QStringLiteral("accepted"), true}});
        });
        // Outside the announced schema on purpose: the service, not the bridge, judges them.
        const QJsonObject arguments = parseObject(R"({"expectedRevision":"three","startFrame":-5,"extra":{"deep":[null]}})");
        const QJsonObject result = McpStdioServer(shortLimits()).callTool(QStringLiteral("vexo_set_range"), arguments, false);
        QCOMPARE(result.value(QStringLiteral("isError")), QJsonValue(false));
        const QList<QByteArray> requests = m_service->requestLines();
        // One call makes exactly one request, with no probing or repeated request beside it.
        QCOMPARE(requests.size(), 1);
        const QJsonObject request = FakeDiagnosticService::parse(requests.first());
        QCOMPARE(request.value(QStringLiteral("method")), QJsonValue(QStringLiteral("diagnostics.setRange")));
        QCOMPARE(request.value(QStringLiteral("params")).toObject(), arguments);
    }

    void screenshotBecomesAnImageItem()
    {
        // Handled as opaque text: the test only checks that the same string comes back.
        const QString png = QStringLiteral("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGBgAAAABQABpfZFQAAAAABJRU5ErkJggg==");
        serve([png](const QByteArray& line) -> std::optional<QByteArray> {
            return FakeDiagnosticService::success(
                line, QJsonObject{{QStringLiteral("pngBase64"), png},
                                  {QStringLiteral("width"), 1},
                                  {QStringLiteral("height"), 1},
                                  {QStringLiteral("ui"), QJsonObject{{QStringLiteral("page"), QStringLiteral("analysis")}}}});
        });
        const QJsonObject result = McpStdioServer(shortLimits()).callTool(
            QStringLiteral("vexo_screenshot"), parseObject(R"({"expectedRevision":7,"maxWidth":320})"), true);
        QCOMPARE(result.value(QStringLiteral("isError")), QJsonValue(false));
        const QJsonObject structured = result.value(QStringLiteral("structuredContent")).toObject();
        // pngBase64 has been taken out and the revision added. The 7 is not copied from
        // expectedRevision: calls without arguments get it too.
        QCOMPARE(structured, parseObject(R"({"height":1,"revision":7,"ui":{"page":"analysis"},"width":1})"));
        const QJsonArray content = result.value(QStringLiteral("content")).toArray();
        QCOMPARE(content.size(), 2);
        QCOMPARE(content.at(0).toObject(), textItem(compact(structured)));
        QCOMPARE(content.at(1).toObject(),
                 (QJsonObject{{QStringLiteral("type"), QStringLiteral("image")},
                              {QStringLiteral("mimeType"), QStringLiteral("image/png")},
                              {QStringLiteral("data"), png}}));
        // Searches the whole serialised result, so the image data may not linger under its old key
        // in the text item either.
        QVERIFY(!QJsonDocument(result).toJson().contains("pngBase64"));
        QCOMPARE(result.value(QStringLiteral("resultType")), QJsonValue(QStringLiteral("complete")));
    }

    // serve() is not called, so the runtime directory is empty. The arguments are empty as well,
    // even for tools that require some: the missing instance is what gets reported.
    void withoutInstanceEveryToolIsABridgeError()
    {
        const McpStdioServer server(shortLimits());
        const QString message = QStringLiteral("No running VEXO Vidizi diagnostic instance was found.");
        const QJsonArray tools = McpStdioServer::toolsList(false).value(QStringLiteral("tools")).toArray();
        // Without this count an empty list would skip the loop and pass.
        QCOMPARE(tools.size(), 22);
        for (const QJsonValue& tool : tools) {
            const QString name = tool.toObject().value(QStringLiteral("name")).toString();
            const QJsonObject result = server.callTool(name, QJsonObject(), false);
            QCOMPARE(result.value(QStringLiteral("isError")), QJsonValue(true));
            QCOMPARE(result.value(QStringLiteral("structuredContent")).toObject(),
                     (QJsonObject{{QStringLiteral("code"), QStringLiteral("bridge_connection_error")},
                                  {QStringLiteral("message"), message}}));
            QCOMPARE(result.value(QStringLiteral("content")).toArray(), QJsonArray{textItem(message)});
        }
    }

    // The whole road of one request: envelope, routing, tool call, JSON-RPC result.
    void toolsCallRequest()
    {
        serve([](const QByteArray& line) -> std::optional<QByteArray> {
            return FakeDiagnosticService::success(line, QJsonObject{{QStringLiteral("apiVersion"), 1}});
        });
        McpStdioServer server(shortLimits());
        bool respond = false;
        // No initialize comes first; the protocol version travels in the request's own _meta, and
        // the resultType checked below shows that the modern form was chosen.
        const QJsonObject response = server.handleMessage(
            parseObject(R"({"jsonrpc":"2.0","id":0,"method":"tools/call","params":{"name":"vexo_get_capabilities",)"
                        R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
                        R"("io.modelcontextprotocol/clientCapabilities":{}}}})"),
            &respond);
        QVERIFY(respond);
        // Zero is a valid id and must not be mistaken for a missing one.
        QCOMPARE(response.value(QStringLiteral("id")), QJsonValue(0));
        const QJsonObject result = response.value(QStringLiteral("result")).toObject();
        QCOMPARE(result.value(QStringLiteral("structuredContent")).toObject(), parseObject(R"({"apiVersion":1,"revision":7})"));
        QCOMPARE(result.value(QStringLiteral("resultType")), QJsonValue(QStringLiteral("complete")));
        // The request names no arguments, so none may reach the service; toObject() reads absent
        // params as empty too.
        QCOMPARE(FakeDiagnosticService::parse(m_service->requestLines().first()).value(QStringLiteral("params")).toObject(),
                 QJsonObject());
    }

    void valueText_data()
    {
        QTest::addColumn<QByteArray>("value"); // JSON text of [value]
        QTest::addColumn<QString>("text");
        QTest::addRow("null") << QByteArray("[null]") << "null";
        QTest::addRow("true") << QByteArray("[true]") << "true";
        QTest::addRow("number") << QByteArray("[2.5]") << "2.5";
        QTest::addRow("string with escapes") << QByteArray("[\"a\\\"b\\nc\"]") << "\"a\\\"b\\nc\"";
        QTest::addRow("empty string") << QByteArray(R"([""])") << R"("")";
        QTest::addRow("non-ASCII string") << QByteArray(R"(["снимок"])") << QStringLiteral("\"снимок\"");
        // Keys come out sorted, so b, a turns into a, b.
        QTest::addRow("object") << QByteArray(R"([{"b":1,"a":[true]}])") << R"({"a":[true],"b":1})";
        // The text is compact: the space after the comma is gone.
        QTest::addRow("array") << QByteArray("[[1, 2]]") << "[1,2]";
    }

    void valueText()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, text);
        QCOMPARE(vexo::mcp::jsonValueText(QJsonDocument::fromJson(value).array().first()), text);
    }
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestToolCalls)
#include "tst_tool_calls.moc"
