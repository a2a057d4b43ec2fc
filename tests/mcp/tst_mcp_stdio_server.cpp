// The bridge program as an MCP host sees it: request lines on standard input, response lines on
// standard output, the log on standard error, the exit status.

#include "bridge_process.h"
#include "diagnostic_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace vexo::mcp::testing;

namespace {

// The line feed stands in its own ordinary literal because a raw string would hold a backslash and
// an n instead. The id is a string, so the matching answer is built with the id text "init"
// including its quotes. Rows put this line in front of another request to open a session first.
const QByteArray kInitialize =
    R"({"jsonrpc":"2.0","id":"init","method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"test host","version":"1"}}})"
    "\n";

// This text goes into both the initialize answer and kDecoration, and the output is compared byte
// for byte. A new version therefore has to be entered here twice, once inside the name and once as
// the version. It must stay defined above kDecoration, since namespace-scope objects of one source
// file are initialised in the order of their definitions.
const QByteArray kServerInfo = R"({"name":"vexo-motion 0.3.37 build 74 MCP Bridge","version":"0.3.37 build 74"})";

const QByteArray kInstructions =
    "Use these tools to inspect and control the explicitly enabled local VEXO Vidizi diagnostic instance. Mutating "
    "tools require the current revision from a snapshot.";

// Builds the whole answer line to a successful initialize. `id` is raw JSON text: a number is
// passed as 1, a string with its own quotes. The members stand in sorted key order, the order in
// which QJsonObject writes them, because the comparison is on bytes and not on parsed JSON.
// `version` is the one the request asked for.
QByteArray initializeAnswer(const QByteArray& id, const QByteArray& version)
{
    return R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":false}},)"
        + R"("instructions":")" + kInstructions + R"(","protocolVersion":")" + version + R"(","serverInfo":)"
        + kServerInfo + "}}\n";
}

// A bare member without enclosing braces, so that it can be the whole of the params, as in "{" +
// kMeta + "}", or follow other members after a comma. A request that carries it is served without
// an earlier initialize.
const QByteArray kMeta =
    R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";

// The members added to the result of a request that carries kMeta, again without braces. An empty
// ping result is {} in a legacy session and "{" + kDecoration + "}" with the metadata. The
// server/discover row cuts this text at resultType, so that member has to stay last.
const QByteArray kDecoration =
    R"("_meta":{"io.modelcontextprotocol/serverInfo":)" + kServerInfo + R"(},"resultType":"complete")";

// Builds a complete error line with sorted keys, which is why the optional data falls between code
// and message. error("5", -32602, kParamsNotObject) gives
// {"error":{"code":-32602,"message":"..."},"id":5,"jsonrpc":"2.0"} and a line feed. `id` and
// `data` are raw JSON; `message` is inserted without escaping and must hold no quote or backslash.
QByteArray error(const QByteArray& id, int code, const QByteArray& message, const QByteArray& data = {})
{
    QByteArray body = R"({"error":{"code":)" + QByteArray::number(code);
    if (!data.isEmpty())
        body += R"(,"data":)" + data;
    return body + R"(,"message":")" + message + R"("},"id":)" + id + R"(,"jsonrpc":"2.0"})" + "\n";
}

// The counterpart of error() for successes. `resultObject` is raw JSON with its braces, and its
// keys must already be in sorted order, since nothing here reorders them.
QByteArray result(const QByteArray& id, const QByteArray& resultObject)
{
    return R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":)" + resultObject + "}\n";
}

// The English texts as they appear inside the answers. They are compared in full, so a change of
// wording in the bridge, even of a full stop, has to be repeated here.
const QByteArray kInvalidRequest = "The MCP message is not a valid JSON-RPC request.";
const QByteArray kInvalidJson = "The MCP request contains invalid JSON.";
const QByteArray kTooLarge = "The MCP request exceeds the allowed size.";
const QByteArray kTooDeep = "The MCP request exceeds the allowed JSON depth.";
const QByteArray kParamsNotObject = "MCP request parameters must be a JSON object.";
const QByteArray kVersionUnsupported = "The requested MCP protocol version is not supported.";
const QByteArray kNoModernMetadata = "The MCP request does not contain valid 2026-07-28 metadata.";
const QByteArray kInitializeModern = "The initialize method is not available for the 2026-07-28 protocol.";
const QByteArray kLegacyInitializeBad =
    "The legacy initialize request is missing a supported 2025 protocol version or client metadata.";
const QByteArray kNotInitialized = "The legacy MCP client must initialize the server before calling methods.";
const QByteArray kBadToolsCall = "The tools/call request must contain a tool name and an arguments object.";
const QByteArray kUnknownTool = "The requested VEXO Vidizi tool is not available.";
const QByteArray kUnknownMethod = "The requested MCP method is not supported.";

// Builds one request line with its line feed, so requests can be joined with + to form an input of
// several lines. `id` and `params` are pasted in as raw JSON, which lets rows send ids such as
// null, true or an object. Empty `params` leave the member out altogether, which is a different
// case from sending "null".
QByteArray request(const QByteArray& id, const QByteArray& method, const QByteArray& params = {})
{
    QByteArray line = R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":")" + method + '"';
    if (!params.isEmpty())
        line += R"(,"params":)" + params;
    return line + "}\n";
}

// A ping whose deepest value stands at `level` (the request object itself is level 1).
QByteArray pingAtDepth(int level)
{
    // The request is level 1, "params" level 2, "deep" level 3: level - 3 arrays around a 0.
    const int arrays = level - 3;
    // For level 32 this makes 29 arrays, standing at levels 3 to 31, with the 0 at level 32. The
    // scalar counts as a level of its own. `level` must be at least 3, as the 0 cannot stand
    // higher than that.
    const QByteArray value = QByteArray(arrays, '[') + '0' + QByteArray(arrays, ']');
    return request("1", "ping", R"({"deep":)" + value + "}");
}

// A ping line of exactly `bytes` bytes, its line feed included.
QByteArray pingOfSize(qint64 bytes)
{
    // Head and tail take 57 and 4 bytes, so a line of 1048576 bytes holds 1048515 letters x
    // between them. `bytes` must be at least 61. The padding is inside a string, so the line stays
    // valid JSON at every size and only its length can be the reason for a refusal.
    const QByteArray head = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")";
    const QByteArray tail = "\"}}\n";
    return head + QByteArray(bytes - head.size() - tail.size(), 'x') + tail;
}

} // namespace

// Each test starts the bridge as a process of its own, so no session opened in one test or table
// row is seen by the next. What the tests share is the runtime directory, and that is renewed as
// well.
class TestMcpStdioServer : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and before every row of a table. Assigning the
    // new directory destroys the previous QTemporaryDir, which removes its folder, so no socket,
    // description or input file is left for a later run to find.
    void init()
    {
        m_runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(m_runtime->isValid());
    }

    // `input` is all that the bridge gets on standard input and `expected` all that it may write
    // to standard output. An empty `expected` thus asserts silence. Rows that are only about
    // refusals still expect exit status 0 and an empty log, because requestTable() checks both for
    // each row.
    void requestTable_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");

        // The answer to request("0", "ping") in a session that is not open. Rows append that ping
        // to show two things at once: the bridge still serves after what came before, and nothing
        // before it opened a session.
        const QByteArray notInitialized = error("0", -32002, kNotInitialized);

        QTest::addRow("empty input") << QByteArray() << QByteArray();
        QTest::addRow("blank and white-space lines") << QByteArray("\n  \t\r\n\v\f\n") << QByteArray();
        QTest::addRow("notification unanswered")
            << QByteArray(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n") << QByteArray();
        QTest::addRow("notification with params array unanswered")
            << QByteArray(R"({"jsonrpc":"2.0","method":"x","params":[1]})" "\n") << QByteArray();
        // Without an id there is no answer to look at, so the ping behind it is the probe. Had the
        // notification opened the session, the ping would get an empty result instead of the
        // -32002 error.
        QTest::addRow("initialize as notification leaves the session closed")
            << QByteArray(R"({"jsonrpc":"2.0","method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                          R"("capabilities":{},"clientInfo":{}}})" "\n")
                   + request("0", "ping")
            << notInitialized;
        // A missing id alone does not make a message a notification. The envelope has to be valid
        // too; otherwise the message is answered with id null.
        QTest::addRow("notification without jsonrpc refused")
            << QByteArray(R"({"method":"notifications/initialized"})" "\n") << error("null", -32600, kInvalidRequest);
        QTest::addRow("empty array") << QByteArray("[]\n") << error("null", -32600, kInvalidRequest);
        // trimmed() takes the line feed off the inner request. With it the array would be spread
        // over two lines and each would be judged on its own.
        QTest::addRow("batch array")
            << QByteArray("[" + request("1", "ping").trimmed() + "]\n") << error("null", -32600, kInvalidRequest);
        // A bare value gets the code for invalid JSON, -32700, although 7 is a JSON text. An array
        // gets -32600 as in the rows above.
        QTest::addRow("bare number") << QByteArray("7\n") << error("null", -32700, kInvalidJson);
        QTest::addRow("bare word") << QByteArray("ping\n") << error("null", -32700, kInvalidJson);
        QTest::addRow("truncated object") << QByteArray(R"({"jsonrpc":"2.0",)" "\n") << error("null", -32700, kInvalidJson);
        QTest::addRow("id null") << request("null", "ping") << error("null", -32600, kInvalidRequest);
        QTest::addRow("id boolean") << request("true", "ping") << error("null", -32600, kInvalidRequest);
        QTest::addRow("id object") << request(R"({"a":1})", "ping") << error("null", -32600, kInvalidRequest);
        // The request has a usable id 5, yet the answer carries null: a fault in jsonrpc, id or
        // method costs the id. A fault in params, tested further down, is found after the envelope
        // was accepted and keeps the id.
        QTest::addRow("jsonrpc 1.0 answered with id null")
            << QByteArray(R"({"jsonrpc":"1.0","id":5,"method":"ping"})" "\n") << error("null", -32600, kInvalidRequest);
        QTest::addRow("jsonrpc as number")
            << QByteArray(R"({"jsonrpc":2.0,"id":5,"method":"ping"})" "\n") << error("null", -32600, kInvalidRequest);
        QTest::addRow("method empty") << request("5", "") << error("null", -32600, kInvalidRequest);
        QTest::addRow("method not a string")
            << QByteArray(R"({"jsonrpc":"2.0","id":5,"method":3})" "\n") << error("null", -32600, kInvalidRequest);
        QTest::addRow("params array") << request("5", "ping", "[1]") << error("5", -32602, kParamsNotObject);
        QTest::addRow("params null") << request(R"("p")", "ping", "null") << error(R"("p")", -32602, kParamsNotObject);

        // Zero must not be taken for a missing id. In that case the line would pass as a
        // notification and get no answer at all.
        QTest::addRow("id 0 is an id: ping before initialize") << request("0", "ping") << notInitialized;
        QTest::addRow("string id kept")
            << request(R"("abc")", "ping") << error(R"("abc")", -32002, kNotInitialized);
        QTest::addRow("ping after initialize")
            << kInitialize + request("2", "ping") << initializeAnswer(R"("init")", "2025-06-18") + result("2", "{}");
        QTest::addRow("ping with current metadata")
            << request("0", "ping", "{" + kMeta + "}") << result("0", "{" + kDecoration + "}");
        QTest::addRow("ping with current metadata after initialize")
            << kInitialize + request("3", "ping", "{" + kMeta + "}")
            << initializeAnswer(R"("init")", "2025-06-18") + result("3", "{" + kDecoration + "}");
        QTest::addRow("initialize 2025-03-26")
            << request("1", "initialize",
                       R"({"protocolVersion":"2025-03-26","capabilities":{"x":1},"clientInfo":{"name":"n"}})")
            << initializeAnswer("1", "2025-03-26");
        // A second initialize in an open session is answered like the first, not refused, and each
        // answer repeats the version asked for.
        QTest::addRow("initialize 2025-11-25 twice")
            << request("1", "initialize", R"({"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{}})")
                   + request("2", "initialize", R"({"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{}})")
            << initializeAnswer("1", "2025-11-25") + initializeAnswer("2", "2025-11-25");
        QTest::addRow("initialize unknown version")
            << request("1", "initialize", R"({"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{}})")
            << error("1", -32602, kLegacyInitializeBad);
        QTest::addRow("initialize without clientInfo")
            << request("1", "initialize", R"({"protocolVersion":"2025-06-18","capabilities":{}})")
            << error("1", -32602, kLegacyInitializeBad);
        // The version inside _meta is judged before the legacy parameters. 2025-06-18 is accepted
        // as the protocolVersion parameter, but as a metadata version it gets -32022, with data
        // that names what was asked for and what is supported.
        QTest::addRow("initialize with metadata version 2025-06-18")
            << request("1", "initialize",
                       R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2025-06-18"},"protocolVersion":)"
                       R"("2025-06-18","capabilities":{},"clientInfo":{}})")
            << error("1", -32022, kVersionUnsupported, R"({"requested":"2025-06-18","supported":["2026-07-28"]})");
        QTest::addRow("initialize with metadata of the current generation")
            << request("1", "initialize", "{" + kMeta + "}") << error("1", -32601, kInitializeModern);
        // Here _meta is present but empty. Its mere presence takes initialize off the legacy path,
        // even though the remaining parameters would be a valid legacy request.
        QTest::addRow("initialize with metadata without version")
            << request("1", "initialize",
                       R"({"_meta":{},"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{}})")
            << error("1", -32601, kInitializeModern);
        QTest::addRow("ping asking for another version")
            << request("1", "ping", R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2099-01-01"}})")
            << error("1", -32022, kVersionUnsupported, R"({"requested":"2099-01-01","supported":["2026-07-28"]})");
        // The left() call keeps only the _meta member of kDecoration, because cacheScope,
        // capabilities and instructions sort between it and resultType. The expected text then
        // adds resultType again by hand, followed by supportedVersions and ttlMs.
        QTest::addRow("server/discover")
            << request("9", "server/discover", "{" + kMeta + "}")
            << result("9", "{" + kDecoration.left(kDecoration.indexOf(R"(,"resultType")"))
                               + R"(,"cacheScope":"public","capabilities":{"tools":{"listChanged":false}},)"
                               + R"("instructions":")" + kInstructions
                               + R"(","resultType":"complete","supportedVersions":["2026-07-28"],"ttlMs":300000})");
        // kMeta has no clientInfo and is accepted, so the member may be absent. Present with the
        // value null, it makes the metadata invalid.
        QTest::addRow("server/discover with clientInfo null")
            << request("9", "server/discover",
                       R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
                       R"("io.modelcontextprotocol/clientCapabilities":{},"io.modelcontextprotocol/clientInfo":null}})")
            << error("9", -32602, kNoModernMetadata);
        QTest::addRow("server/discover without metadata after initialize")
            << kInitialize + request("9", "server/discover")
            << initializeAnswer(R"("init")", "2025-06-18") + error("9", -32602, kNoModernMetadata);
        // This row and the next send the same request and differ only in the session. Metadata
        // that name no protocol version are an error while no session is open, and are let through
        // as ordinary legacy metadata once one is.
        QTest::addRow("client metadata before initialize")
            << request("4", "ping", R"({"_meta":{"progressToken":1}})") << error("4", -32602, kNoModernMetadata);
        QTest::addRow("client metadata after initialize served as legacy")
            << kInitialize + request("4", "ping", R"({"_meta":{"progressToken":1}})")
            << initializeAnswer(R"("init")", "2025-06-18") + result("4", "{}");
        // An open session does not excuse incomplete metadata once they name the 2026-07-28
        // version. The client capabilities are missing here, so the request is refused and not
        // served as legacy.
        QTest::addRow("incomplete current metadata after initialize")
            << kInitialize
                   + request("4", "tools/list", R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}})")
            << initializeAnswer(R"("init")", "2025-06-18") + error("4", -32602, kNoModernMetadata);
        QTest::addRow("metadata not an object after initialize")
            << kInitialize + request("4", "ping", R"({"_meta":5})")
            << initializeAnswer(R"("init")", "2025-06-18") + error("4", -32602, kNoModernMetadata);
        // The closed session is reported before the method is looked at. The same kind of request
        // gets -32601 only in an open session or with current metadata, as the two rows below
        // show.
        QTest::addRow("unserved method before initialize")
            << request("5", "resources/list") << error("5", -32002, kNotInitialized);
        QTest::addRow("unserved method after initialize")
            << kInitialize + request("5", "resources/list")
            << initializeAnswer(R"("init")", "2025-06-18") + error("5", -32601, kUnknownMethod);
        QTest::addRow("unserved method with current metadata")
            << request("5", "prompts/list", "{" + kMeta + "}") << error("5", -32601, kUnknownMethod);
        QTest::addRow("tools/call without name")
            << request("6", "tools/call", "{" + kMeta + "}") << error("6", -32602, kBadToolsCall);
        QTest::addRow("tools/call with empty name")
            << request("6", "tools/call", R"({"name":"",)" + kMeta + "}") << error("6", -32602, kBadToolsCall);
        // Both null and an array are refused as arguments, while leaving the member out is
        // allowed: toolCallWithoutInstanceIsAToolResult() sends a call without it and gets as far
        // as the search for an instance.
        QTest::addRow("tools/call with arguments null")
            << request("6", "tools/call", R"({"name":"vexo_get_snapshot","arguments":null,)" + kMeta + "}")
            << error("6", -32602, kBadToolsCall);
        QTest::addRow("tools/call with arguments array")
            << request("6", "tools/call", R"({"name":"vexo_get_snapshot","arguments":[],)" + kMeta + "}")
            << error("6", -32602, kBadToolsCall);
        QTest::addRow("tools/call of an unknown tool")
            << request("6", "tools/call", R"({"name":"vexo_delete_everything","arguments":{},)" + kMeta + "}")
            << error("6", -32602, kUnknownTool);
        QTest::addRow("tools/call of a tool name in another case")
            << kInitialize + request("6", "tools/call", R"({"name":"VEXO_GET_SNAPSHOT"})")
            << initializeAnswer(R"("init")", "2025-06-18") + error("6", -32602, kUnknownTool);

        // chopped(1) removes the line feed that request() added, so the line ends in exactly one
        // CR LF. The CR must neither spoil the JSON nor produce an answer of its own.
        QTest::addRow("line ending in CR LF") << QByteArray(request("0", "ping").chopped(1) + "\r\n") << notInitialized;
        QTest::addRow("last line without line feed") << request("0", "ping").chopped(1) << notInitialized;
        // Three lines with three different outcomes. Since the whole output is compared, an error
        // that overtook another answer would fail the row.
        QTest::addRow("answers keep the order of the lines")
            << QByteArray("7\n") + request("0", "ping") + "[]\n"
            << error("null", -32700, kInvalidJson) + notInitialized + error("null", -32600, kInvalidRequest);

        QTest::addRow("depth 32 handled") << pingAtDepth(32) << error("1", -32002, kNotInitialized);
        QTest::addRow("depth 33 refused with id null") << pingAtDepth(33) << error("null", -32600, kTooDeep);
        QTest::addRow("depth 200 refused") << pingAtDepth(200) << error("null", -32600, kTooDeep);
        // Containers count as levels even when they are empty. Here 29 arrays fill levels 3 to 31
        // and the object stands at 32, the last level allowed. In the next row 31 arrays reach
        // from level 3 to level 33.
        QTest::addRow("empty object at depth 32 handled")
            << request("1", "ping", R"({"deep":)" + QByteArray(29, '[') + "{}" + QByteArray(29, ']') + "}")
            << error("1", -32002, kNotInitialized);
        QTest::addRow("empty array at depth 33 refused")
            << request("1", "ping", R"({"deep":)" + QByteArray(31, '[') + QByteArray(31, ']') + "}")
            << error("null", -32600, kTooDeep);

        // The limit of 1048576 bytes includes the line ending. This line with its line feed just
        // fits; one byte more is refused, and so is the same text with CR LF, which makes 1048575
        // + 2 = 1048577 bytes.
        const QByteArray longest = pingOfSize(1048576);
        QTest::addRow("line of 1048576 bytes handled") << longest << error("1", -32002, kNotInitialized);
        QTest::addRow("line of 1048577 bytes refused, next line handled")
            << pingOfSize(1048577) + request("0", "ping")
            << error("null", -32600, kTooLarge) + notInitialized;
        QTest::addRow("line of 1048576 bytes before CR LF refused")
            << longest.chopped(1) + "\r\n" << error("null", -32600, kTooLarge);
        // One byte is cut from a line of 1048578, which leaves 1048577 bytes with no line feed.
        // The end of input has to trigger the refusal here, as no line end ever comes.
        QTest::addRow("last line of 1048577 bytes without line feed refused")
            << pingOfSize(1048578).chopped(1) << error("null", -32600, kTooLarge);
        // The line has 3 * 1048577 + 10 = 3145741 bytes. It must give a single error: a reader
        // that began a new line after each full piece would answer the rest of the padding as
        // further requests.
        QTest::addRow("line of three pieces dropped whole")
            << pingOfSize(3 * 1048577 + 10) + request("0", "ping")
            << error("null", -32600, kTooLarge) + notInitialized;
    }

    void requestTable()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);

        // The bridge gets the whole input and its end, so it is expected to stop by itself.
        // `finished` is checked first because the other values say little about a run that did not
        // end.
        const BridgeRun run = runBridge(input, bridgeEnvironment(m_runtime->path()));
        QVERIFY(run.finished);
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.standardOutput, expected);
        QCOMPARE(run.exitCode, 0);
        // Refused requests are reported to the host in the answers alone. The log stays empty for
        // all rows, including those with invalid JSON.
        QCOMPARE(run.standardError, QByteArray());
    }

    // Every line a tool call: nothing the host sends ends the loop before the input does.
    void toolCallWithoutInstanceIsAToolResult()
    {
        // No instance has been described in the fresh runtime directory, so the search for one
        // finds nothing. The request itself is valid, hence the failure comes back as a result
        // with isError set and not as a JSON-RPC error.
        const BridgeRun run = runBridge(
            request("1", "tools/call", R"({"name":"vexo_get_snapshot",)" + kMeta + "}"),
            bridgeEnvironment(m_runtime->path()));
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        const QList<QJsonObject> responses = run.responses();
        QCOMPARE(responses.size(), 1);
        const QJsonObject toolResult = responses.first().value(QStringLiteral("result")).toObject();
        QCOMPARE(toolResult.value(QStringLiteral("isError")), QJsonValue(true));
        QCOMPARE(toolResult.value(QStringLiteral("resultType")), QJsonValue(QStringLiteral("complete")));
        const QString message = QStringLiteral("No running VEXO Vidizi diagnostic instance was found.");
        QCOMPARE(toolResult.value(QStringLiteral("structuredContent")).toObject(),
                 (QJsonObject{{QStringLiteral("code"), QStringLiteral("bridge_connection_error")},
                              {QStringLiteral("message"), message}}));
        // The same message is given twice, as structuredContent with a code and as a text item in
        // content. Both are compared as objects, so an additional member in either would fail the
        // test.
        QCOMPARE(toolResult.value(QStringLiteral("content")).toArray(),
                 (QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                         {QStringLiteral("text"), message}}}));
    }

    // A name outside the catalogue is refused before the desktop program is looked for; a known
    // name in the same session reaches the service, so the service was there to be reached.
    void unknownToolOpensNoConnection()
    {
        FakeDiagnosticService service(m_runtime->filePath(QStringLiteral("service.sock")),
                                      [](const QByteArray& line) -> std::optional<QByteArray> {
                                          return FakeDiagnosticService::success(line, QJsonObject{});
                                      });
        QVERIFY(service.start());
        QVERIFY(describeInstance(m_runtime->path(), QStringLiteral("a1"), service));

        // The refused name differs from the known one by a final s only. Neither call carries
        // metadata, so kInitialize has to come first, and its answer takes index 0 of the
        // responses. The refused call is then index 1 and the served one index 2.
        const BridgeRun run = runBridge(
            kInitialize + request("1", "tools/call", R"({"name":"vexo_get_snapshots"})")
                + request("2", "tools/call", R"({"name":"vexo_get_snapshot"})"),
            bridgeEnvironment(m_runtime->path()));
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        const QList<QJsonObject> responses = run.responses();
        QCOMPARE(responses.size(), 3);
        QCOMPARE(responses.at(1).value(QStringLiteral("error")).toObject().value(QStringLiteral("code")),
                 QJsonValue(-32602));
        QCOMPARE(responses.at(2).value(QStringLiteral("result")).toObject().value(QStringLiteral("isError")),
                 QJsonValue(false));
        // Both counts are needed. One request line shows that the refused name was not forwarded,
        // and a connection count of 1 also rules out a connection that was opened for it without a
        // line being sent.
        const QList<QByteArray> requests = service.requestLines();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(FakeDiagnosticService::parse(requests.first()).value(QStringLiteral("method")),
                 QJsonValue(QStringLiteral("diagnostics.getSnapshot")));
        QCOMPARE(service.connectionCount(), 1);
    }

    // A host writes and then waits for the answers with its end of the pipe still open: lines
    // that arrived together are answered without waiting for more input, and a line cut across
    // writes is answered once its end arrives.
    void answersWhatTheHostHasSent()
    {
        QProcess bridge;
        bridge.setProcessEnvironment(bridgeEnvironment(m_runtime->path()));
        bridge.start(bridgeProgram(), {});
        QVERIFY(bridge.waitForStarted());
        const QByteArray third = request("2", "ping");
        // The first ten bytes of the third request are {"jsonrpc" and no line feed follows. The
        // bridge has to answer the two complete lines and keep this fragment until the rest is
        // written.
        bridge.write(request("0", "ping") + request("1", "ping") + third.left(10));
        QByteArray output;
        // The loop counts line feeds because one wake-up may deliver only part of the answers. If
        // 60 seconds pass without output it ends, and the comparison below fails instead of the
        // test hanging.
        while (output.count('\n') < 2 && bridge.waitForReadyRead(60000))
            output += bridge.readAllStandardOutput();
        // An exact comparison: a third answer here would mean that the fragment had been treated
        // as a finished line.
        QCOMPARE(output, error("0", -32002, kNotInitialized) + error("1", -32002, kNotInitialized));
        bridge.write(third.mid(10));
        while (output.count('\n') < 3 && bridge.waitForReadyRead(60000))
            output += bridge.readAllStandardOutput();
        QVERIFY(output.endsWith(error("2", -32002, kNotInitialized)));
        bridge.closeWriteChannel();
        QVERIFY(bridge.waitForFinished(60000));
        QCOMPARE(bridge.exitCode(), 0);
    }

    // An over-long line of 4 MiB is refused as fast as it arrives, and the next line is served.
    void longLineIsRefusedPromptly()
    {
        QProcess bridge;
        bridge.setProcessEnvironment(bridgeEnvironment(m_runtime->path()));
        bridge.start(bridgeProgram(), {});
        QVERIFY(bridge.waitForStarted());
        // Started and idle before the clock runs: only the reading of the line is measured.
        bridge.write(request("0", "ping"));
        // The answer to this ping proves that the program has loaded and reached its read loop, so
        // starting it does not count towards the time measured below.
        QVERIFY(bridge.waitForReadyRead(60000));
        QByteArray output = bridge.readAllStandardOutput();
        QVERIFY(output.endsWith('\n'));

        const QByteArray line = pingOfSize(4 * 1048576);
        QElapsedTimer clock;
        clock.start();
        // write() only queues the bytes in QProcess. They enter the pipe while waitForReadyRead()
        // runs, so the clock covers the transfer as well as the refusal.
        bridge.write(line);
        output.clear();
        while (!output.endsWith('\n') && bridge.waitForReadyRead(60000))
            output += bridge.readAllStandardOutput();
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(output, error("null", -32600, kTooLarge));
        // A generous bound: a byte-wise reader takes about 1.5 s for this line.
        QVERIFY2(elapsed < 1000, qPrintable(QString::number(elapsed)));

        // If the tail of the long line were taken for a new line, another error would appear
        // before this answer. closeWriteChannel() takes effect only after the queued bytes are
        // written, so the ping is not lost.
        bridge.write(request("1", "ping"));
        bridge.closeWriteChannel();
        QVERIFY(bridge.waitForFinished(60000));
        QCOMPARE(bridge.readAllStandardOutput(), error("1", -32002, kNotInitialized));
        QCOMPARE(bridge.exitCode(), 0);
    }

    // The two rows fail in different ways. Writing to /dev/full gives the error ENOSPC, while
    // writing to a pipe without a reader gives EPIPE and also raises SIGPIPE, whose default action
    // would kill the process before it could log anything.
    void writeFailureEndsWithStatusOne_data()
    {
        QTest::addColumn<bool>("closedPipe");
        QTest::addRow("output on a full device") << false;
        QTest::addRow("output pipe closed by the host") << true;
    }

    void writeFailureEndsWithStatusOne()
    {
        QFETCH(bool, closedPipe);

        int pipeEnds[2] = {-1, -1};
        std::function<void(QProcess&)> configure;
        if (closedPipe) {
            // O_CLOEXEC keeps the original descriptors out of the started program. The copy that
            // dup2() makes does not inherit that flag, so standard output stays open in the
            // bridge.
            QCOMPARE(::pipe2(pipeEnds, O_CLOEXEC), 0);
            ::close(pipeEnds[0]); // nobody will ever read the bridge's output
            const int writeEnd = pipeEnds[1];
            // The modifier runs in the child between fork and exec, where only async-signal-safe
            // calls such as dup2() are allowed. It holds the descriptor by value and does not
            // depend on the array in this function.
            configure = [writeEnd](QProcess& process) {
                process.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
            };
        } else {
            configure = [](QProcess& process) { process.setStandardOutputFile(QStringLiteral("/dev/full")); };
        }
        const BridgeRun run = runBridge(request("0", "ping") + request("1", "ping"),
                                        bridgeEnvironment(m_runtime->path()), configure);
        // The parent's write end has to stay open until the child has been started with it. It is
        // closed before the checks, because a failing QVERIFY returns from the function at once.
        if (closedPipe)
            ::close(pipeEnds[1]);
        QVERIFY(run.finished);
        // NormalExit is what tells an orderly end with status 1 from a death by SIGPIPE.
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        // Two answers are due, yet the message must stand in the log just once.
        QCOMPARE(run.standardError, QByteArray("Could not write an MCP response to standard output.\n"));
    }

    void nonBlockingInputWaitsForInput_data()
    {
        QTest::addColumn<bool>("withRequest");
        QTest::addRow("empty input held open, then closed") << false;
        QTest::addRow("a request after a wait, then the end of input") << true;
    }

    // A host may hand over standard input in non-blocking mode: a read with nothing there yet
    // fails with EAGAIN, which only means that the host has not written yet.
    void nonBlockingInputWaitsForInput()
    {
        QFETCH(bool, withRequest);
        int ends[2] = {-1, -1};
        // O_NONBLOCK belongs to the open pipe end and therefore still holds for the copy on the
        // bridge's standard input. O_CLOEXEC belongs to the single descriptor and keeps ends[1]
        // out of the bridge; if the bridge held a write end of its own input, it would never see
        // the end of it.
        QCOMPARE(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        const int readEnd = ends[0];
        QProcess bridge;
        bridge.setProcessEnvironment(bridgeEnvironment(m_runtime->path()));
        bridge.setChildProcessModifier([readEnd] { ::dup2(readEnd, STDIN_FILENO); });
        bridge.start(bridgeProgram(), {});
        QVERIFY(bridge.waitForStarted());
        ::close(readEnd);
        // Nothing has been written: the bridge waits instead of ending.
        QVERIFY(!bridge.waitForFinished(300));
        if (withRequest) {
            const QByteArray line = request("0", "ping");
            QCOMPARE(::write(ends[1], line.constData(), size_t(line.size())), ssize_t(line.size()));
            QByteArray output;
            while (!output.endsWith('\n') && bridge.waitForReadyRead(60000))
                output += bridge.readAllStandardOutput();
            QCOMPARE(output, error("0", -32002, kNotInitialized));
            // The wait is checked a second time, since after an answer the pipe is empty again and
            // the next read fails with EAGAIN as before.
            QVERIFY(!bridge.waitForFinished(300));
        }
        ::close(ends[1]);
        // Closing the last write end turns the empty pipe into the end of input, which must lead
        // to status 0.
        QVERIFY(bridge.waitForFinished(60000));
        QCOMPARE(bridge.exitStatus(), QProcess::NormalExit);
        QCOMPARE(bridge.exitCode(), 0);
        QCOMPARE(bridge.readAllStandardError(), QByteArray());
    }

    // Standard output in non-blocking mode: a full pipe fails a write with EAGAIN until the
    // host reads; the bridge waits for it and loses no answer.
    void nonBlockingFullOutputIsWaitedFor()
    {
        constexpr int kRequests = 3000; // about 360 KB of answers, several times a pipe's buffer
        QByteArray input;
        for (int i = 0; i < kRequests; ++i)
            input += request(QByteArray::number(i), "ping");
        // The requests come from a file because the loop below uses plain read() calls, during
        // which QProcess could not feed a pipe to the bridge.
        const QString inputPath = m_runtime->filePath(QStringLiteral("requests.jsonl"));
        QVERIFY(writeBytes(inputPath, input));

        int ends[2] = {-1, -1};
        QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
        // Only the write end becomes non-blocking. The read end must keep blocking, or the read
        // loop below would stop at the first moment without data. F_GETFL comes first so that the
        // flags already set are kept.
        QCOMPARE(::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
        const int writeEnd = ends[1];
        QProcess bridge;
        bridge.setProcessEnvironment(bridgeEnvironment(m_runtime->path()));
        bridge.setStandardInputFile(inputPath);
        bridge.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
        bridge.start(bridgeProgram(), {});
        QVERIFY(bridge.waitForStarted());
        ::close(writeEnd);
        // Nobody reads yet: the pipe fills and the bridge waits for room.
        QVERIFY(!bridge.waitForFinished(300));

        QByteArray output;
        char block[65536];
        for (;;) {
            // read() returns 0 only when no write end is left. The test has closed its own copy,
            // so that happens when the bridge exits, and the loop collects everything written
            // until then.
            const ssize_t count = ::read(ends[0], block, sizeof block);
            if (count <= 0)
                break;
            output.append(block, count);
        }
        ::close(ends[0]);
        QVERIFY(bridge.waitForFinished(60000));
        QCOMPARE(bridge.exitStatus(), QProcess::NormalExit);
        QCOMPARE(bridge.exitCode(), 0);
        QCOMPARE(bridge.readAllStandardError(), QByteArray());
        const QList<QByteArray> lines = output.split('\n');
        // Each answer ends in a line feed, so split() gives an empty last element: 3000 answers
        // make 3001 parts. A lost or doubled answer changes the count, and the check of the last
        // id shows that the output runs to the final request.
        QCOMPARE(lines.size(), kRequests + 1);
        QCOMPARE(lines.at(kRequests - 1) + '\n', error(QByteArray::number(kRequests - 1), -32002, kNotInitialized));
    }

    void readFailureEndsWithStatusOne()
    {
        // A folder as standard input: it opens, but every read fails.
        const BridgeRun run = runBridge({}, bridgeEnvironment(m_runtime->path()), [this](QProcess& process) {
            process.setStandardInputFile(m_runtime->path());
        });
        QVERIFY(run.finished);
        // A read error must be told apart from the end of input, which would give status 0 and an
        // empty log.
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.standardOutput, QByteArray());
        QCOMPARE(run.standardError, QByteArray("Could not read an MCP request from standard input.\n"));
    }

    // One run collects a text from each source: the parser, the session check, the tool catalogue,
    // a failed tool call and the instructions. The answers are found by index, so the order of the
    // requests matters. initialize stands last because the ping needs a closed session; the two
    // tool requests carry metadata and need none.
    void russianTexts()
    {
        QProcessEnvironment environment = bridgeEnvironment(m_runtime->path());
        environment.insert(QStringLiteral("LANG"), QStringLiteral("ru_RU.UTF-8"));

        const BridgeRun run = runBridge(
            QByteArray("7\n") + request("0", "ping") + request("1", "tools/list", "{" + kMeta + "}")
                + request("2", "tools/call", R"({"name":"vexo_get_ui",)" + kMeta + "}")
                + request("3", "initialize", R"({"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{}})"),
            environment);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        const QList<QJsonObject> responses = run.responses();
        QCOMPARE(responses.size(), 5);
        const auto errorMessage = [&](int index) {
            return responses.at(index).value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
        };
        QCOMPARE(errorMessage(0), QStringLiteral("Запрос MCP содержит недопустимый JSON."));
        QCOMPARE(errorMessage(1), QStringLiteral("Устаревший клиент MCP должен инициализировать сервер перед вызовом методов."));

        const QJsonArray tools = responses.at(2).value(QStringLiteral("result")).toObject().value(QStringLiteral("tools")).toArray();
        // The number of tools in the catalogue. It has to be changed along with the catalogue.
        QCOMPARE(tools.size(), 22);
        for (const QJsonValue& tool : tools) {
            const QString description = tool.toObject().value(QStringLiteral("description")).toString();
            // One Cyrillic letter is enough to show that a description was translated. Ё and ё are
            // listed separately because they lie outside the range from А to я in Unicode. A
            // failure prints the description concerned.
            QVERIFY2(description.contains(QRegularExpression(QStringLiteral("[А-Яа-яЁё]"))), qPrintable(description));
        }
        QCOMPARE(tools.at(0).toObject().value(QStringLiteral("description")).toString(),
                 QStringLiteral("Получить версию внутреннего диагностического API, идентификатор экземпляра, "
                                "состояние управления и поддерживаемые операции."));

        const QJsonObject toolResult = responses.at(3).value(QStringLiteral("result")).toObject();
        QCOMPARE(toolResult.value(QStringLiteral("structuredContent")).toObject().value(QStringLiteral("message")),
                 QJsonValue(QStringLiteral("Запущенный диагностический экземпляр VEXO Vidizi не найден.")));

        QCOMPARE(responses.at(4).value(QStringLiteral("result")).toObject().value(QStringLiteral("instructions")),
                 QJsonValue(QStringLiteral("Используйте эти инструменты для проверки и управления локальным экземпляром "
                                           "VEXO Vidizi с явно включённой диагностикой. Инструментам изменения "
                                           "требуется текущая ревизия из снимка состояния.")));

        // The log text needs a run of its own, as with standard output on /dev/full no answer can
        // be read. Decoding the log with fromUtf8() also requires the bridge to write it as UTF-8.
        const BridgeRun failed = runBridge(request("0", "ping"), environment, [](QProcess& process) {
            process.setStandardOutputFile(QStringLiteral("/dev/full"));
        });
        QCOMPARE(failed.exitCode, 1);
        QCOMPARE(QString::fromUtf8(failed.standardError),
                 QStringLiteral("Не удалось записать ответ MCP в стандартный вывод.\n"));
    }

private:
    // Held by pointer so that init() can replace it with a new directory. The last one is removed
    // when the test object is destroyed.
    std::unique_ptr<QTemporaryDir> m_runtime;
};

// Sets up an application object without a GUI, so the tests run without a display. The .moc file
// has to be included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestMcpStdioServer)
#include "tst_mcp_stdio_server.moc"
