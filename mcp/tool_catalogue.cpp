/*
 * Builds the tool list an MCP client receives, each entry holding a translated description, a JSON
 * Schema for the arguments and behaviour hints. toolsList walks kTools in order, inputSchemaFor
 * chooses the schema by tool name, and toolDefinition joins the parts into one entry. The schema
 * builders are layered: the number, integer, string and enum builders describe single values, and
 * objectSchema gathers them into an object closed to unknown keys. A tool's name links kTools,
 * kReadOnlyTools and the branches of inputSchemaFor, so a new or renamed tool has to be considered
 * in all three.
 */
#include "tool_catalogue.h"

#include "mcp_stdio_server.h"

#include <QJsonArray>


namespace vexo::mcp {

namespace {

// The tools that only read state; every other tool changes the application and names the
// revision it expects.
const QStringList kReadOnlyTools = {
    QStringLiteral("vexo_get_ui"),          QStringLiteral("vexo_get_capabilities"),
    QStringLiteral("vexo_get_snapshot"),    QStringLiteral("vexo_get_performance"),
    QStringLiteral("vexo_get_events"),      QStringLiteral("vexo_get_camera"),
};

// Keeps the order and any duplicates of the list; an empty list gives an empty array, which
// objectSchema avoids writing as "required".
QJsonArray stringArray(const QStringList& values)
{
    QJsonArray array;
    for (const QString& value : values)
        array.append(value);
    return array;
}

// The client has to send one of the values exactly, including case; the schema offers no aliases
// and no default.
QJsonObject enumSchema(const QStringList& values)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}, {QStringLiteral("enum"), stringArray(values)}};
}

// Checks the JSON type and nothing else, so a number schema made here has no limits. The type must
// be one of JSON Schema's own type names, since the text is copied in unchecked.
QJsonObject typeSchema(const char* type)
{
    return QJsonObject{{QStringLiteral("type"), QLatin1String(type)}};
}

// Each pair becomes one key beside "type": {{"minimum", 0}, {"maximum", 1}} gives {"type":
// "number", "minimum": 0, "maximum": 1}. The keywords are not checked, so a misspelt one would end
// up in the schema as a key that validators ignore. A repeated keyword keeps its last bound,
// because insert replaces the earlier value.
QJsonObject numberSchema(std::initializer_list<std::pair<const char*, double>> bounds)
{
    QJsonObject schema = typeSchema("number");
    for (const auto& [keyword, bound] : bounds)
        schema.insert(QLatin1String(keyword), bound);
    return schema;
}

// Both ends are included: (1, 100) accepts 1 and 100 and rejects 0 and 101. Nothing checks that
// minimum is not above maximum; such a pair would give a schema that no value satisfies.
QJsonObject boundedIntegerSchema(int minimum, int maximum)
{
    QJsonObject schema = integerSchema(minimum);
    schema.insert(QStringLiteral("maximum"), maximum);
    return schema;
}

// Both pointers refer to string literals, which lets the table be constexpr. The description stays
// in its source language here and is looked up with tr only when the list is built.
struct ToolEntry {
    const char* name;
    const char* description;
};

// Catalogue order; the descriptions are the English source texts of the bridge's catalogue.
constexpr ToolEntry kTools[] = {
    {"vexo_get_capabilities",
     QT_TRANSLATE_NOOP("McpStdioServer", "Get the internal diagnostic API version, instance identity, control status, "
                                         "and supported operations.")},
    {"vexo_get_snapshot",
     QT_TRANSLATE_NOOP("McpStdioServer", "Get a consistent snapshot of the current source, selection, processing, "
                                         "playback, preview, export, progress, and error state.")},
    {"vexo_get_performance",
     QT_TRANSLATE_NOOP("McpStdioServer", "Get current or last preview and export performance timings, throughput, "
                                         "motion-core stage breakdown, and thread budget.")},
    {"vexo_get_camera",
     QT_TRANSLATE_NOOP("McpStdioServer", "Read USB camera discovery, identity, connection, fresh observations, "
                                         "available actions, errors and recent asynchronous operation results. Does "
                                         "not contact or change the camera.")},
    {"vexo_camera",
     QT_TRANSLATE_NOOP("McpStdioServer", "Control USB camera discovery and connection: discover, cancel_discovery, "
                                         "select, connect, disconnect, retry_connection. Only select requires "
                                         "candidateId from the current camera snapshot. Returns an operationId for "
                                         "asynchronous actions; poll vexo_get_camera for the result. Requires "
                                         "application control mode. Recording, preview, deletion and application "
                                         "shutdown are not exposed.")},
    {"vexo_get_events",
     QT_TRANSLATE_NOOP("McpStdioServer", "Get bounded diagnostic events after a cursor without frame contents.")},
    {"vexo_open_video",
     QT_TRANSLATE_NOOP("McpStdioServer", "Open a local video in VEXO Vidizi and start its normal asynchronous "
                                         "analysis.")},
    {"vexo_set_capture_frame_rate",
     QT_TRANSLATE_NOOP("McpStdioServer", "Set the physical capture sampling rate used by vibration processing.")},
    {"vexo_set_range",
     QT_TRANSLATE_NOOP("McpStdioServer", "Set the selected half-open frame range for analysis and preview.")},
    {"vexo_set_roi",
     QT_TRANSLATE_NOOP("McpStdioServer", "Set the rectangular region of interest in normalized upright-frame "
                                         "coordinates.")},
    {"vexo_set_processing_parameters",
     QT_TRANSLATE_NOOP("McpStdioServer", "Set rotation speed, temporal frequency band, motion amplification factor, "
                                         "worker thread limit, and ROI processing optimization.")},
    {"vexo_playback",
     QT_TRANSLATE_NOOP("McpStdioServer", "Play, pause, toggle, seek, or set the speed of synchronized source and "
                                         "processed preview playback.")},
    {"vexo_start_preview",
     QT_TRANSLATE_NOOP("McpStdioServer", "Start asynchronous generation of a short processed preview for the current "
                                         "selection.")},
    {"vexo_cancel_preview",
     QT_TRANSLATE_NOOP("McpStdioServer", "Request cancellation of an active preview operation.")},
    {"vexo_set_export_destination",
     QT_TRANSLATE_NOOP("McpStdioServer", "Choose a new local MP4 destination for the processed video and its JSON "
                                         "parameters file.")},
    {"vexo_start_export",
     QT_TRANSLATE_NOOP("McpStdioServer", "Start asynchronous export of the selected fragment with the current "
                                         "processing parameters.")},
    {"vexo_cancel_export",
     QT_TRANSLATE_NOOP("McpStdioServer", "Request cancellation of an active processed video export.")},
    {"vexo_cancel_analysis",
     QT_TRANSLATE_NOOP("McpStdioServer", "Request cancellation of an active source analysis operation.")},
    {"vexo_get_ui", QT_TRANSLATE_NOOP("McpStdioServer", "Read visible sections, dialogs and viewport settings.")},
    {"vexo_ui",
     QT_TRANSLATE_NOOP("McpStdioServer", "Control the interface through named actions: select_source, select_page, "
                                         "select_section, select_view, open_dialog, close_dialog, accept_dialog, "
                                         "set_dialog_section, scroll_dialog, reset_view, set_view, "
                                         "set_export_format, set_map_colors, set_dialog_parameters, "
                                         "set_region_editing. select_source accepts source=file or camera. Use "
                                         "open_dialog/close_dialog with dialog=camera_connection for camera "
                                         "controls. Legacy select_page maps analysis to file and camera to camera "
                                         "with its dialog. Pass action and its parameters inside request.")},
    {"vexo_spectrum",
     QT_TRANSLATE_NOOP("McpStdioServer", "Control spectral analysis: start, cancel, select_candidate, set_band, "
                                         "apply_band, select_point, set_phase_reference, set_phase_axis, "
                                         "calculate_phase, cancel_phase, export. Indices are zero-based; export "
                                         "formats match the application.")},
    {"vexo_screenshot",
     QT_TRANSLATE_NOOP("McpStdioServer", "Capture the visible application window, including QML dialogs, as PNG. "
                                         "Optional absolute path must not exist. Returns an image and UI/version "
                                         "metadata. Native file dialogs are excluded.")},
};

// Describes the nested "request" object of vexo_ui. The arguments of all its actions share one
// flat property list, so the schema cannot say which action needs which argument: {"action":
// "select_source"} passes without a source, and so does one with an unrelated zoom.
QJsonObject uiRequestSchema()
{
    // A new action has to be added to this enum as well as to the tool's description, otherwise a
    // client that validates against the schema refuses it. The contents of "parameters" are left
    // open: any JSON object passes.
    const QJsonObject properties{
        {QStringLiteral("action"),
         enumSchema({QStringLiteral("select_source"), QStringLiteral("select_page"), QStringLiteral("select_section"),
                     QStringLiteral("select_view"), QStringLiteral("open_dialog"), QStringLiteral("close_dialog"),
                     QStringLiteral("accept_dialog"), QStringLiteral("reset_view"), QStringLiteral("set_view"),
                     QStringLiteral("set_export_format"), QStringLiteral("set_map_colors"),
                     QStringLiteral("set_dialog_parameters"), QStringLiteral("set_region_editing"),
                     QStringLiteral("set_dialog_section"), QStringLiteral("scroll_dialog")})},
        {QStringLiteral("source"), enumSchema({QStringLiteral("file"), QStringLiteral("camera")})},
        {QStringLiteral("page"), enumSchema({QStringLiteral("analysis"), QStringLiteral("camera")})},
        {QStringLiteral("section"), nonEmptyStringSchema()},
        {QStringLiteral("view"), nonEmptyStringSchema()},
        {QStringLiteral("dialog"), nonEmptyStringSchema()},
        {QStringLiteral("lower"), typeSchema("number")},
        {QStringLiteral("upper"), typeSchema("number")},
        {QStringLiteral("zoom"), typeSchema("number")},
        {QStringLiteral("panX"), typeSchema("number")},
        {QStringLiteral("panY"), typeSchema("number")},
        {QStringLiteral("format"), integerSchema(0)},
        {QStringLiteral("logarithmic"), typeSchema("boolean")},
        {QStringLiteral("enabled"), typeSchema("boolean")},
        {QStringLiteral("expanded"), typeSchema("boolean")},
        {QStringLiteral("parameters"), typeSchema("object")},
    };
    // Only the action is required, because no other property applies to every action.
    return objectSchema(properties, {QStringLiteral("action")});
}

// Chooses the schema by comparing names one after another. A name that matches no branch reaches
// the last return, so a new tool with arguments needs its own branch; without one it would be
// listed as taking the revision alone, and the closed schema would reject its real arguments. The
// revision schema is passed in so that every tool uses the same one.
QJsonObject inputSchemaFor(const QString& tool, const QJsonObject& revision)
{
    // The same key is used as a property and in the required lists, so the two cannot drift apart
    // in spelling.
    const QString rev = QStringLiteral("expectedRevision");
    // Takes the properties by value and adds the revision to that copy. It does not make the
    // revision mandatory: each caller also has to put rev in its required list.
    const auto withRevision = [&](QJsonObject properties) {
        properties.insert(rev, revision);
        return properties;
    };

    // These tools take no arguments, not even a revision, since a read has no earlier state to be
    // checked against.
    if (tool == QLatin1String("vexo_get_capabilities") || tool == QLatin1String("vexo_get_snapshot")
        || tool == QLatin1String("vexo_get_performance") || tool == QLatin1String("vexo_get_camera")
        || tool == QLatin1String("vexo_get_ui"))
        return emptyObjectSchema();

    if (tool == QLatin1String("vexo_camera")) {
        // A UUID in its hyphenated form has 32 hex digits and 4 hyphens, hence exactly 36
        // characters; the form with braces, 38 characters long, is refused. The lengths still
        // count with validators that treat "format" as a mere annotation.
        const QJsonObject candidate{{QStringLiteral("type"), QStringLiteral("string")},
                                    {QStringLiteral("format"), QStringLiteral("uuid")},
                                    {QStringLiteral("minLength"), 36},
                                    {QStringLiteral("maxLength"), 36}};
        // candidateId stays optional because only the select action needs it. The schema does not
        // express that link, so the tool's description states it for the client.
        return objectSchema(withRevision({{QStringLiteral("action"),
                                           enumSchema({QStringLiteral("discover"), QStringLiteral("cancel_discovery"),
                                                       QStringLiteral("select"), QStringLiteral("connect"),
                                                       QStringLiteral("disconnect"),
                                                       QStringLiteral("retry_connection")})},
                                          {QStringLiteral("candidateId"), candidate}}),
                            {rev, QStringLiteral("action")});
    }
    // Both arguments may be left out, as the required list is empty. A single call can ask for 1
    // to 100 events.
    if (tool == QLatin1String("vexo_get_events"))
        return objectSchema({{QStringLiteral("cursor"), integerSchema(0)},
                             {QStringLiteral("limit"), boundedIntegerSchema(1, 100)}},
                            {});
    // The schema demands only one character or more; it says nothing about whether the path is
    // absolute, exists or is still free.
    if (tool == QLatin1String("vexo_open_video") || tool == QLatin1String("vexo_set_export_destination"))
        return objectSchema(withRevision({{QStringLiteral("path"), nonEmptyStringSchema()}}),
                            {QStringLiteral("path"), rev});
    // The bound is strict: a rate of 0 is refused, while a fractional rate such as 29.97 is
    // accepted.
    if (tool == QLatin1String("vexo_set_capture_frame_rate"))
        return objectSchema(withRevision({{QStringLiteral("framesPerSecond"), numberSchemaAbove(0)}}),
                            {QStringLiteral("framesPerSecond"), rev});
    // The end frame is not part of the range, so the smallest one is start 0 with end 1, which
    // covers frame 0 alone. That is why the end starts at 1. A schema of this kind cannot compare
    // two properties: start 10 with end 5 still matches.
    if (tool == QLatin1String("vexo_set_range"))
        return objectSchema(withRevision({{QStringLiteral("startFrame"), integerSchema(0)},
                                          {QStringLiteral("endFrameExclusive"), integerSchema(1)}}),
                            {QStringLiteral("startFrame"), QStringLiteral("endFrameExclusive"), rev});
    if (tool == QLatin1String("vexo_set_roi")) {
        // An origin lies in [0, 1): at 1 nothing of the frame would be left to the right or below.
        // An extent lies in (0, 1], so x 0 with width 1 spans the full frame and a width of 0 is
        // refused. Each value is bounded on its own, so x 0.8 with width 0.5 matches although the
        // sum is 1.3.
        const QJsonObject origin = numberSchema({{"minimum", 0}, {"exclusiveMaximum", 1}});
        const QJsonObject extent = numberSchema({{"exclusiveMinimum", 0}, {"maximum", 1}});
        // Only this one text is accepted when the property is sent. It is not in the required
        // list, so a client may omit it.
        const QJsonObject space{{QStringLiteral("type"), QStringLiteral("string")},
                                {QStringLiteral("const"), QStringLiteral("normalized_upright_frame")}};
        return objectSchema(withRevision({{QStringLiteral("x"), origin},
                                          {QStringLiteral("y"), origin},
                                          {QStringLiteral("width"), extent},
                                          {QStringLiteral("height"), extent},
                                          {QStringLiteral("coordinateSpace"), space}}),
                            {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("width"),
                             QStringLiteral("height"), rev});
    }
    // Only the revision is required, so a client can send just the parameters it wants to name.
    // The lower frequency may be 0 while the upper one must be above 0; that the upper exceeds the
    // lower is not expressed. Thread counts from 0 to 256 match, both ends included.
    if (tool == QLatin1String("vexo_set_processing_parameters"))
        return objectSchema(withRevision({{QStringLiteral("rotationSpeedRpm"), numberSchemaAbove(0)},
                                          {QStringLiteral("lowerFrequencyHz"), numberSchema({{"minimum", 0}})},
                                          {QStringLiteral("upperFrequencyHz"), numberSchemaAbove(0)},
                                          {QStringLiteral("amplificationFactor"), numberSchemaAbove(0)},
                                          {QStringLiteral("workerThreadCount"), boundedIntegerSchema(0, 256)},
                                          {QStringLiteral("regionProcessingOptimizationEnabled"),
                                           typeSchema("boolean")}}),
                            {rev});
    // fraction and speed are optional even for seek and setSpeed, since the schema does not tie
    // them to an action. Speeds run from 0.05 to 1, so 1.5 is refused; a fraction may be exactly 0
    // or 1.
    if (tool == QLatin1String("vexo_playback"))
        return objectSchema(withRevision({{QStringLiteral("action"), playbackActionSchema()},
                                          {QStringLiteral("fraction"), numberSchema({{"minimum", 0}, {"maximum", 1}})},
                                          {QStringLiteral("speed"), numberSchema({{"minimum", 0.05}, {"maximum", 1}})}}),
                            {QStringLiteral("action"), rev});
    // The revision sits beside the request, not inside it: {"expectedRevision": 4, "request":
    // {"action": "reset_view"}}. Both levels are closed, so an action placed at the top level is
    // rejected.
    if (tool == QLatin1String("vexo_ui"))
        return objectSchema(withRevision({{QStringLiteral("request"), uiRequestSchema()}}),
                            {rev, QStringLiteral("request")});
    // Unlike vexo_camera and vexo_ui, the action is any non-empty string here; the names are
    // listed for the client only in the tool's description. Both frequencies must be above 0, so a
    // lowerHz of 0 is refused although lowerFrequencyHz of the processing parameters allows it.
    if (tool == QLatin1String("vexo_spectrum"))
        return objectSchema(withRevision({{QStringLiteral("action"), nonEmptyStringSchema()},
                                          {QStringLiteral("density"), integerSchema(0)},
                                          {QStringLiteral("workers"), integerSchema(0)},
                                          {QStringLiteral("captureFrameRate"), numberSchemaAbove(0)},
                                          {QStringLiteral("index"), integerSchema(0)},
                                          {QStringLiteral("lowerHz"), numberSchemaAbove(0)},
                                          {QStringLiteral("upperHz"), numberSchemaAbove(0)},
                                          {QStringLiteral("axis"), integerSchema(0)},
                                          {QStringLiteral("format"), integerSchema(0)},
                                          {QStringLiteral("path"), nonEmptyStringSchema()},
                                          {QStringLiteral("logarithmic"), typeSchema("boolean")}}),
                            {rev, QStringLiteral("action")});
    // path and maxWidth are optional, but the revision is not: the tool is absent from
    // kReadOnlyTools and follows the rule for tools that change something. A maxWidth of 319 is
    // refused, 320 is the smallest.
    if (tool == QLatin1String("vexo_screenshot"))
        return objectSchema(withRevision({{QStringLiteral("path"), nonEmptyStringSchema()},
                                          {QStringLiteral("maxWidth"), integerSchema(320)}}),
                            {rev});
    // Start and cancel tools: the revision is their only argument.
    return objectSchema(withRevision({}), {rev});
}

} // namespace

// With no properties named and additional ones forbidden, {} is the only object that matches.
QJsonObject emptyObjectSchema()
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("object")}, {QStringLiteral("additionalProperties"), false}};
}

// The minimum itself is allowed, and there is no upper limit; boundedIntegerSchema adds one where
// it is needed.
QJsonObject integerSchema(int minimum)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("integer")}, {QStringLiteral("minimum"), minimum}};
}

// Counts characters without trimming, so a single space passes.
QJsonObject nonEmptyStringSchema()
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}, {QStringLiteral("minLength"), 1}};
}

// The limit itself is excluded: with 0, the value 0.001 passes and 0 does not. exclusiveMinimum is
// written in its numeric form, which JSON Schema has used since draft 6; draft 4 expected a
// boolean there.
QJsonObject numberSchemaAbove(double exclusiveMinimum)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("number")},
                       {QStringLiteral("exclusiveMinimum"), exclusiveMinimum}};
}

// The object is closed, so a misspelt argument is refused instead of silently ignored. Each name
// in required must also be among the properties: a name missing there would be demanded and
// forbidden at once, and no call could match.
QJsonObject objectSchema(const QJsonObject& properties, const QStringList& required)
{
    QJsonObject schema{{QStringLiteral("type"), QStringLiteral("object")},
                       {QStringLiteral("properties"), properties},
                       {QStringLiteral("additionalProperties"), false}};
    // Draft 4 of JSON Schema does not allow an empty "required" array, and leaving the key out
    // means the same.
    if (!required.isEmpty())
        schema.insert(QStringLiteral("required"), stringArray(required));
    return schema;
}

// setSpeed is in camel case, unlike the snake case actions of the other tools, and has to be sent
// exactly so.
QJsonObject playbackActionSchema()
{
    return enumSchema({QStringLiteral("play"), QStringLiteral("pause"), QStringLiteral("toggle"),
                       QStringLiteral("seek"), QStringLiteral("setSpeed")});
}

// The protocol assumes true for destructiveHint and openWorldHint when they are absent, so both
// are written out as false. The hints inform the client; they enforce nothing.
QJsonObject McpStdioServer::toolDefinition(const QString& name, const QString& description,
                                           const QJsonObject& inputSchema)
{
    // One lookup decides two hints. A reading tool left out of the list would be announced as
    // changing state and as not repeatable.
    const bool readOnly = kReadOnlyTools.contains(name);
    return QJsonObject{
        {QStringLiteral("name"), name},
        {QStringLiteral("description"), description},
        {QStringLiteral("inputSchema"), inputSchema},
        {QStringLiteral("annotations"),
         QJsonObject{{QStringLiteral("readOnlyHint"), readOnly},
                     {QStringLiteral("destructiveHint"), false},
                     {QStringLiteral("idempotentHint"), readOnly},
                     {QStringLiteral("openWorldHint"), false}}},
    };
}

// Built anew on each call, so tr uses the translation installed at that moment. The names are
// never translated, because clients call the tools by them and inputSchemaFor compares them.
QJsonObject McpStdioServer::toolsList(bool modern)
{
    // Revisions start at 0, so a client may name 0 as the one it expects; negative numbers are
    // refused.
    const QJsonObject revision = integerSchema(0);
    QJsonArray tools;
    for (const ToolEntry& entry : kTools) {
        const QString name = QLatin1String(entry.name);
        tools.append(toolDefinition(name, tr(entry.description), inputSchemaFor(name, revision)));
    }
    QJsonObject result{{QStringLiteral("tools"), tools}};
    if (modern) {
        // 300000 ms is 5 minutes: within that time a client may go on using a list it fetched
        // earlier.
        result.insert(QStringLiteral("ttlMs"), 300000);
        result.insert(QStringLiteral("cacheScope"), QStringLiteral("public"));
        // Runs last, so decorateResult receives the object with the tools and both cache fields in
        // place, and what it returns replaces the result.
        result = decorateResult(result);
    }
    return result;
}

} // namespace vexo::mcp
