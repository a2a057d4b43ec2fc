// The "tools/list" answer: 22 tools in their fixed order, their diagnostic methods, hints and
// argument schemas.

#include "mcp/application_connection.h"
#include "mcp/mcp_stdio_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTest>

using vexo::mcp::ApplicationConnection;
using vexo::mcp::McpStdioServer;

namespace {

// Uses the older result form; modernResultCarriesCacheHints() checks that the modern form holds
// the same tools, so tests built on this list cover both.
QJsonArray tools()
{
    return McpStdioServer::toolsList(false).value(QStringLiteral("tools")).toArray();
}

// Finds the entry by its exact, case-sensitive name, whatever its position; the order is checked
// separately in catalogue().
QJsonObject tool(const QString& name)
{
    for (const QJsonValue& value : tools()) {
        if (value.toObject().value(QStringLiteral("name")).toString() == name)
            return value.toObject();
    }
    // An unknown name gives an empty object, which the helpers below pass on, so a missing tool
    // appears as a failed comparison and not as a crash.
    return {};
}

QJsonObject schemaOf(const QString& name)
{
    return tool(name).value(QStringLiteral("inputSchema")).toObject();
}

// Reaches only the top level of a tool's arguments. Nested ones, such as those inside vexo_ui's
// request, have to be read from the object returned here.
QJsonObject propertySchema(const QString& name, const QString& key)
{
    return schemaOf(name).value(QStringLiteral("properties")).toObject().value(key).toObject();
}

// Text that does not parse gives an empty object, so a broken literal does not match a real
// schema.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

// Keeps the array's order, so comparisons of required and enum lists are order-sensitive. An
// absent value gives an empty list, the same as an empty array; a test that must tell them apart
// has to check for the key itself.
QStringList strings(const QJsonValue& array)
{
    QStringList list;
    for (const QJsonValue& value : array.toArray())
        list << value.toString();
    return list;
}

// Every keyword anywhere in a schema must come from the announced vocabulary.
void collectKeywords(const QJsonObject& schema, QSet<QString>* keywords)
{
    for (auto it = schema.constBegin(); it != schema.constEnd(); ++it) {
        keywords->insert(it.key());
        // The keys under "properties" are argument names, not keywords, so they are skipped and
        // only their schemas are visited. For vexo_ui this descends through request to action,
        // adding "enum" but not "action".
        if (it.key() == QLatin1String("properties")) {
            const QJsonObject properties = it.value().toObject();
            for (const QJsonValue& child : properties)
                collectKeywords(child.toObject(), keywords);
        }
    }
}

} // namespace

// Checks the announced catalogue as plain data: no diagnostic service or runtime directory is set
// up, and most checks use McpStdioServer's static functions. catalogue() compares each tool as a
// whole, propertySchemas() goes into chosen arguments, and the remaining tests cover the nested
// vexo_ui request, the wording, the two result forms and the name lookup. A tool added or renamed
// needs its row in catalogue_data() and, if added, new values for the counts of 22.
class TestToolCatalogue : public QObject {
    Q_OBJECT

private slots:
    // The number that opens each row name is part of the test: catalogue() reads the tool's
    // position from it. Moving a tool means renumbering the rows after it.
    void catalogue_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("readOnly");
        // In the order the schema announces, which differs between tools: vexo_camera puts the
        // revision first, vexo_set_range last.
        QTest::addColumn<QStringList>("required");
        // In alphabetical order, since the test reads them with QJsonObject::keys(), which is
        // sorted.
        QTest::addColumn<QStringList>("properties");

        const QString rev = QStringLiteral("expectedRevision");
        QTest::addRow("1 vexo_get_capabilities") << "vexo_get_capabilities" << "diagnostics.getCapabilities" << true << QStringList() << QStringList();
        QTest::addRow("2 vexo_get_snapshot") << "vexo_get_snapshot" << "diagnostics.getSnapshot" << true << QStringList() << QStringList();
        QTest::addRow("3 vexo_get_performance") << "vexo_get_performance" << "diagnostics.getPerformance" << true << QStringList() << QStringList();
        QTest::addRow("4 vexo_get_camera") << "vexo_get_camera" << "diagnostics.getCamera" << true << QStringList() << QStringList();
        QTest::addRow("5 vexo_camera") << "vexo_camera" << "diagnostics.camera" << false << QStringList{rev, "action"}
                           << QStringList{"action", "candidateId", rev};
        // A read-only tool may still take arguments, but here both are optional, so the schema has
        // no required list.
        QTest::addRow("6 vexo_get_events") << "vexo_get_events" << "diagnostics.getEvents" << true << QStringList()
                           << QStringList{"cursor", "limit"};
        QTest::addRow("7 vexo_open_video") << "vexo_open_video" << "diagnostics.openVideo" << false << QStringList{"path", rev}
                           << QStringList{rev, "path"};
        QTest::addRow("8 vexo_set_capture_frame_rate") << "vexo_set_capture_frame_rate" << "diagnostics.setCaptureFrameRate" << false
                           << QStringList{"framesPerSecond", rev} << QStringList{rev, "framesPerSecond"};
        QTest::addRow("9 vexo_set_range") << "vexo_set_range" << "diagnostics.setRange" << false
                           << QStringList{"startFrame", "endFrameExclusive", rev}
                           << QStringList{"endFrameExclusive", rev, "startFrame"};
        // coordinateSpace is announced but not required; a caller may leave it out.
        QTest::addRow("10 vexo_set_roi") << "vexo_set_roi" << "diagnostics.setRoi" << false
                            << QStringList{"x", "y", "width", "height", rev}
                            << QStringList{"coordinateSpace", rev, "height", "width", "x", "y"};
        // Only the revision is required, so a caller can change one parameter without sending the
        // others.
        QTest::addRow("11 vexo_set_processing_parameters") << "vexo_set_processing_parameters" << "diagnostics.setProcessingParameters" << false
                            << QStringList{rev}
                            << QStringList{"amplificationFactor", rev, "lowerFrequencyHz",
                                           "regionProcessingOptimizationEnabled", "rotationSpeedRpm",
                                           "upperFrequencyHz", "workerThreadCount"};
        QTest::addRow("12 vexo_playback") << "vexo_playback" << "diagnostics.playback" << false << QStringList{"action", rev}
                            << QStringList{"action", rev, "fraction", "speed"};
        QTest::addRow("13 vexo_start_preview") << "vexo_start_preview" << "diagnostics.startPreview" << false << QStringList{rev} << QStringList{rev};
        QTest::addRow("14 vexo_cancel_preview") << "vexo_cancel_preview" << "diagnostics.cancelPreview" << false << QStringList{rev} << QStringList{rev};
        QTest::addRow("15 vexo_set_export_destination") << "vexo_set_export_destination" << "diagnostics.setExportDestination" << false
                            << QStringList{"path", rev} << QStringList{rev, "path"};
        QTest::addRow("16 vexo_start_export") << "vexo_start_export" << "diagnostics.startExport" << false << QStringList{rev} << QStringList{rev};
        QTest::addRow("17 vexo_cancel_export") << "vexo_cancel_export" << "diagnostics.cancelExport" << false << QStringList{rev} << QStringList{rev};
        QTest::addRow("18 vexo_cancel_analysis") << "vexo_cancel_analysis" << "diagnostics.cancelAnalysis" << false << QStringList{rev} << QStringList{rev};
        QTest::addRow("19 vexo_get_ui") << "vexo_get_ui" << "diagnostics.getUi" << true << QStringList() << QStringList();
        QTest::addRow("20 vexo_ui") << "vexo_ui" << "diagnostics.ui" << false << QStringList{rev, "request"}
                            << QStringList{rev, "request"};
        // One tool serves several actions, so the arguments that only some of them need stay
        // optional.
        QTest::addRow("21 vexo_spectrum") << "vexo_spectrum" << "diagnostics.spectrum" << false << QStringList{rev, "action"}
                            << QStringList{"action", "axis", "captureFrameRate", "density", rev, "format", "index",
                                           "logarithmic", "lowerHz", "path", "upperHz", "workers"};
        // Not marked read-only although it captures the window, and so it needs a revision like
        // the tools that change something. It can also be given a path.
        QTest::addRow("22 vexo_screenshot") << "vexo_screenshot" << "diagnostics.screenshot" << false << QStringList{rev}
                            << QStringList{rev, "maxWidth", "path"};
    }

    void catalogue()
    {
        QFETCH(QString, name);
        QFETCH(QString, method);
        QFETCH(bool, readOnly);
        QFETCH(QStringList, required);
        QFETCH(QStringList, properties);

        const QJsonArray list = tools();
        QCOMPARE(list.size(), 22);
        // Takes the number before the first space and makes it zero-based: "5 vexo_camera" gives
        // 5, so the entry at index 4 is checked.
        const int position = QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char(' '), 0, 0).toInt() - 1;
        const QJsonObject entry = list.at(position).toObject();
        QCOMPARE(entry.value(QStringLiteral("name")).toString(), name);
        QCOMPARE(McpStdioServer::diagnosticMethodForTool(name), method);
        // The catalogue and the connection's list of allowed methods are separate; a tool whose
        // method is missing from that list fails here.
        QVERIFY(ApplicationConnection::isAllowedMethod(method));
        QVERIFY(!entry.value(QStringLiteral("description")).toString().isEmpty());

        // Compared as a whole object, so an added hint fails too. The idempotent hint follows the
        // read-only one: each is true exactly when the other is.
        QCOMPARE(entry.value(QStringLiteral("annotations")).toObject(),
                 (QJsonObject{{QStringLiteral("readOnlyHint"), readOnly},
                              {QStringLiteral("idempotentHint"), readOnly},
                              {QStringLiteral("destructiveHint"), false},
                              {QStringLiteral("openWorldHint"), false}}));

        const QJsonObject schema = entry.value(QStringLiteral("inputSchema")).toObject();
        QCOMPARE(schema.value(QStringLiteral("type")), QJsonValue(QStringLiteral("object")));
        QCOMPARE(schema.value(QStringLiteral("additionalProperties")), QJsonValue(false));
        // strings() cannot tell an absent list from an empty one, so the key itself is checked: a
        // tool without required arguments must leave "required" out.
        QCOMPARE(schema.contains(QStringLiteral("required")), !required.isEmpty());
        QCOMPARE(strings(schema.value(QStringLiteral("required"))), required);
        QCOMPARE(schema.value(QStringLiteral("properties")).toObject().keys(), properties);
        // A tool without arguments has no "properties" key at all, not an empty one; the keys()
        // check above would accept either.
        if (properties.isEmpty())
            QCOMPARE(schema, json(R"({"type":"object","additionalProperties":false})"));

        // Looking up a key in a missing object gives an undefined value, so this also works for
        // tools without properties.
        const QJsonValue revision = schema.value(QStringLiteral("properties")).toObject().value(QStringLiteral("expectedRevision"));
        // The rule behind the table: a read-only tool does not offer expectedRevision, and every
        // other tool both offers and requires it. A new tool has to fall on one side.
        if (readOnly) {
            QVERIFY(revision.isUndefined());
        } else {
            QCOMPARE(revision.toObject(), json(R"({"type":"integer","minimum":0})"));
            QVERIFY(required.contains(QStringLiteral("expectedRevision")));
        }

        // Collected afresh for each tool, so a failure points to the tool that brought in the
        // keyword.
        QSet<QString> keywords;
        collectKeywords(schema, &keywords);
        const QSet<QString> vocabulary{"type", "properties", "required", "additionalProperties", "enum", "const",
                                       "format", "minimum", "maximum", "exclusiveMinimum", "exclusiveMaximum",
                                       "minLength", "maxLength"};
        // QSet::contains() with a set tests for a subset. On failure the message lists just the
        // surplus: a schema using "pattern" would print "pattern".
        QVERIFY2(vocabulary.contains(keywords), qPrintable(QStringList((keywords - vocabulary).values()).join(',')));
    }

    // A selection of arguments, not all of them. Each row gives the complete schema of one, so a
    // new bound on a listed argument has to be entered here as well.
    void propertySchemas_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("expected");

        QTest::addRow("camera action") << "vexo_camera" << "action"
            << QByteArray(R"({"type":"string","enum":["discover","cancel_discovery","select","connect","disconnect","retry_connection"]})");
        // 36 characters are the 32 hexadecimal digits and four hyphens of a UUID written without
        // braces.
        QTest::addRow("camera candidate") << "vexo_camera" << "candidateId"
            << QByteArray(R"({"type":"string","format":"uuid","minLength":36,"maxLength":36})");
        QTest::addRow("events cursor") << "vexo_get_events" << "cursor" << QByteArray(R"({"type":"integer","minimum":0})");
        QTest::addRow("events limit") << "vexo_get_events" << "limit"
            << QByteArray(R"({"type":"integer","minimum":1,"maximum":100})");
        QTest::addRow("open path") << "vexo_open_video" << "path" << QByteArray(R"({"type":"string","minLength":1})");
        // A number and not an integer, so 29.97 fits; zero does not, because the bound is
        // exclusive.
        QTest::addRow("frame rate") << "vexo_set_capture_frame_rate" << "framesPerSecond"
            << QByteArray(R"({"type":"number","exclusiveMinimum":0})");
        QTest::addRow("range start") << "vexo_set_range" << "startFrame" << QByteArray(R"({"type":"integer","minimum":0})");
        // The end is exclusive, so the smallest range from frame 0 ends at 1. Each bound stands
        // alone: a start of 10 with an end of 5 still satisfies the schema.
        QTest::addRow("range end") << "vexo_set_range" << "endFrameExclusive" << QByteArray(R"({"type":"integer","minimum":1})");
        // An origin may be 0 but not 1, while a size may be 1 but not 0, so a region can fill the
        // frame but cannot be empty. That x and width together stay within the frame is not
        // expressed: 0.9 and 0.5 each pass their own bound.
        QTest::addRow("roi x") << "vexo_set_roi" << "x" << QByteArray(R"({"type":"number","minimum":0,"exclusiveMaximum":1})");
        QTest::addRow("roi height") << "vexo_set_roi" << "height"
            << QByteArray(R"({"type":"number","exclusiveMinimum":0,"maximum":1})");
        QTest::addRow("roi space") << "vexo_set_roi" << "coordinateSpace"
            << QByteArray(R"({"type":"string","const":"normalized_upright_frame"})");
        QTest::addRow("rotation speed") << "vexo_set_processing_parameters" << "rotationSpeedRpm"
            << QByteArray(R"({"type":"number","exclusiveMinimum":0})");
        // Zero is allowed here, unlike the spectrum tool's lowerHz further down, whose bound is
        // exclusive.
        QTest::addRow("lower frequency") << "vexo_set_processing_parameters" << "lowerFrequencyHz"
            << QByteArray(R"({"type":"number","minimum":0})");
        QTest::addRow("worker threads") << "vexo_set_processing_parameters" << "workerThreadCount"
            << QByteArray(R"({"type":"integer","minimum":0,"maximum":256})");
        QTest::addRow("optimisation") << "vexo_set_processing_parameters" << "regionProcessingOptimizationEnabled"
            << QByteArray(R"({"type":"boolean"})");
        QTest::addRow("playback action") << "vexo_playback" << "action"
            << QByteArray(R"({"type":"string","enum":["play","pause","toggle","seek","setSpeed"]})");
        QTest::addRow("playback fraction") << "vexo_playback" << "fraction"
            << QByteArray(R"({"type":"number","minimum":0,"maximum":1})");
        QTest::addRow("playback speed") << "vexo_playback" << "speed"
            << QByteArray(R"({"type":"number","minimum":0.05,"maximum":1})");
        // No enum here, unlike the camera and playback actions: the schema accepts any non-empty
        // string as an action.
        QTest::addRow("spectrum action") << "vexo_spectrum" << "action" << QByteArray(R"({"type":"string","minLength":1})");
        QTest::addRow("spectrum lower") << "vexo_spectrum" << "lowerHz" << QByteArray(R"({"type":"number","exclusiveMinimum":0})");
        QTest::addRow("spectrum axis") << "vexo_spectrum" << "axis" << QByteArray(R"({"type":"integer","minimum":0})");
        QTest::addRow("spectrum logarithmic") << "vexo_spectrum" << "logarithmic" << QByteArray(R"({"type":"boolean"})");
        // Has a lower bound only; the schema sets no largest width.
        QTest::addRow("screenshot width") << "vexo_screenshot" << "maxWidth" << QByteArray(R"({"type":"integer","minimum":320})");
        QTest::addRow("screenshot path") << "vexo_screenshot" << "path" << QByteArray(R"({"type":"string","minLength":1})");
    }

    void propertySchemas()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(QByteArray, expected);
        // Object comparison ignores the order of keys but not their number, so a surplus keyword
        // fails just like a missing one.
        QCOMPARE(propertySchema(name, key), json(expected.constData()));
    }

    // The request names its fields and refuses others, while the "parameters" object inside it
    // accepts any keys. Tightening "parameters" or opening another object breaks this test.
    void uiRequestIsClosedButItsParametersAreOpen()
    {
        const QJsonObject request = propertySchema(QStringLiteral("vexo_ui"), QStringLiteral("request"));
        QCOMPARE(request.value(QStringLiteral("type")), QJsonValue(QStringLiteral("object")));
        QCOMPARE(request.value(QStringLiteral("additionalProperties")), QJsonValue(false));
        // Which further fields an action needs is not stated in the schema; only the action itself
        // is required.
        QCOMPARE(strings(request.value(QStringLiteral("required"))), QStringList{QStringLiteral("action")});
        const QJsonObject properties = request.value(QStringLiteral("properties")).toObject();
        QCOMPARE(properties.size(), 16);
        // Without an additionalProperties entry a schema accepts any keys, which is what makes
        // this object open.
        QCOMPARE(properties.value(QStringLiteral("parameters")).toObject(), json(R"({"type":"object"})"));
        // The order of the enum counts too, because the lists are compared element by element.
        QCOMPARE(strings(properties.value(QStringLiteral("action")).toObject().value(QStringLiteral("enum"))),
                 (QStringList{"select_source", "select_page", "select_section", "select_view", "open_dialog",
                              "close_dialog", "accept_dialog", "reset_view", "set_view", "set_export_format",
                              "set_map_colors", "set_dialog_parameters", "set_region_editing", "set_dialog_section",
                              "scroll_dialog"}));
        QCOMPARE(properties.value(QStringLiteral("source")).toObject(), json(R"({"type":"string","enum":["file","camera"]})"));
        QCOMPARE(properties.value(QStringLiteral("page")).toObject(), json(R"({"type":"string","enum":["analysis","camera"]})"));
        QCOMPARE(properties.value(QStringLiteral("format")).toObject(), json(R"({"type":"integer","minimum":0})"));
        QCOMPARE(properties.value(QStringLiteral("zoom")).toObject(), json(R"({"type":"number"})"));
        QCOMPARE(properties.value(QStringLiteral("expanded")).toObject(), json(R"({"type":"boolean"})"));
        QCOMPARE(properties.value(QStringLiteral("dialog")).toObject(), json(R"({"type":"string","minLength":1})"));

        // The only open object in the whole catalogue.
        int openObjects = 0;
        for (const QJsonValue& entry : tools()) {
            // Compact output has no spaces, and the search text has braces on both sides, so it
            // matches only an object whose sole key is "type". A closed schema without arguments
            // reads {"additionalProperties":false,"type":"object"} and is not counted.
            const QByteArray text = QJsonDocument(entry.toObject()).toJson(QJsonDocument::Compact);
            openObjects += text.count(R"({"type":"object"})");
        }
        QCOMPARE(openObjects, 1);
    }

    void descriptions()
    {
        // These two are compared word for word, so rewording them in the catalogue means changing
        // them here.
        QCOMPARE(tool(QStringLiteral("vexo_get_events")).value(QStringLiteral("description")),
                 QJsonValue(QStringLiteral("Get bounded diagnostic events after a cursor without frame contents.")));
        QCOMPARE(tool(QStringLiteral("vexo_screenshot")).value(QStringLiteral("description")),
                 QJsonValue(QStringLiteral("Capture the visible application window, including QML dialogs, as PNG. "
                                           "Optional absolute path must not exist. Returns an image and UI/version "
                                           "metadata. Native file dialogs are excluded.")));
        // A set drops duplicates, so reaching 22 entries means that no two tools share a
        // description.
        QSet<QString> seen;
        for (const QJsonValue& entry : tools())
            seen.insert(entry.toObject().value(QStringLiteral("description")).toString());
        QCOMPARE(seen.size(), 22);
    }

    void modernResultCarriesCacheHints()
    {
        const QJsonObject legacy = McpStdioServer::toolsList(false);
        // The older form holds the tools and nothing else; the cache fields must not leak into it.
        QCOMPARE(legacy.keys(), QStringList{QStringLiteral("tools")});

        const QJsonObject modern = McpStdioServer::toolsList(true);
        // Alphabetical because keys() is sorted; the list is complete, so another top-level field
        // fails.
        QCOMPARE(modern.keys(), (QStringList{"_meta", "cacheScope", "resultType", "tools", "ttlMs"}));
        // 300000 ms is five minutes.
        QCOMPARE(modern.value(QStringLiteral("ttlMs")), QJsonValue(300000));
        QCOMPARE(modern.value(QStringLiteral("cacheScope")), QJsonValue(QStringLiteral("public")));
        QCOMPARE(modern.value(QStringLiteral("resultType")), QJsonValue(QStringLiteral("complete")));
        QCOMPARE(modern.value(QStringLiteral("_meta")).toObject().value(QStringLiteral("io.modelcontextprotocol/serverInfo")),
                 QJsonValue(McpStdioServer::serverInfo()));
        QCOMPARE(modern.value(QStringLiteral("tools")), legacy.value(QStringLiteral("tools")));
        // All 22 tools come in one answer, so there is no further page to point to.
        QVERIFY(!modern.contains(QStringLiteral("nextCursor")));
    }

    // A cursor in the request is neither refused nor used: the answer is the full list, as if none
    // had been sent.
    void cursorChangesNothing()
    {
        McpStdioServer server;
        bool respond = false;
        // The handshake comes first because the two list requests below carry no protocol version
        // of their own.
        server.handleMessage(json(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{}}})"),
                             &respond);
        const QJsonObject plain = server.handleMessage(json(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"), &respond);
        // Uses the same id as the request above, so the two responses can be compared whole,
        // envelope included.
        const QJsonObject withCursor = server.handleMessage(
            json(R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{"cursor":"page-2"}})"), &respond);
        // Each call sets the flag anew, so this looks at the last request; the comparison below
        // ties the first answer to it.
        QVERIFY(respond);
        QCOMPARE(withCursor, plain);
        // Needed beside the comparison above, which two identical error responses would satisfy as
        // well.
        QCOMPARE(plain.value(QStringLiteral("result")).toObject(), McpStdioServer::toolsList(false));
    }

    // Near misses of real names: the lookup does not fold case, trim spaces, complete a prefix or
    // accept the diagnostic method in place of the tool name.
    void toolNamesAreExact_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addRow("other case") << "Vexo_get_snapshot";
        QTest::addRow("method name") << "diagnostics.getSnapshot";
        QTest::addRow("trailing space") << "vexo_get_snapshot ";
        QTest::addRow("prefix only") << "vexo_";
        QTest::addRow("empty") << "";
    }

    void toolNamesAreExact()
    {
        QFETCH(QString, name);
        // An empty method is how the lookup reports an unknown tool, so no tool may map to an
        // empty string.
        QVERIFY(McpStdioServer::diagnosticMethodForTool(name).isEmpty());
    }
};

// Runs on a QCoreApplication: the catalogue can be checked without a display.
QTEST_GUILESS_MAIN(TestToolCatalogue)
#include "tst_tool_catalogue.moc"
