/*
 * Turns a tool call into one diagnostic request and wraps the reply as an MCP tool result. A tool
 * name is first looked up in a fixed table, and the resulting method goes with the unchanged
 * arguments to the connection, which blocks until it has an answer or gives up. Success and
 * failure both end in the same result builder, which writes the value as text and, for an object,
 * also as structured content. No state is kept here between calls.
 */
#include "mcp_stdio_server.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <utility>

namespace vexo::mcp {

namespace {

// Tool name to diagnostic method, in the order the names are compared.
constexpr std::pair<const char*, const char*> kToolMethods[] = {
    {"vexo_get_camera", "diagnostics.getCamera"},
    {"vexo_camera", "diagnostics.camera"},
    {"vexo_get_ui", "diagnostics.getUi"},
    {"vexo_ui", "diagnostics.ui"},
    {"vexo_spectrum", "diagnostics.spectrum"},
    {"vexo_screenshot", "diagnostics.screenshot"},
    {"vexo_get_capabilities", "diagnostics.getCapabilities"},
    {"vexo_get_snapshot", "diagnostics.getSnapshot"},
    {"vexo_get_performance", "diagnostics.getPerformance"},
    {"vexo_get_events", "diagnostics.getEvents"},
    {"vexo_open_video", "diagnostics.openVideo"},
    {"vexo_set_capture_frame_rate", "diagnostics.setCaptureFrameRate"},
    {"vexo_set_range", "diagnostics.setRange"},
    {"vexo_set_roi", "diagnostics.setRoi"},
    {"vexo_set_processing_parameters", "diagnostics.setProcessingParameters"},
    {"vexo_playback", "diagnostics.playback"},
    {"vexo_start_preview", "diagnostics.startPreview"},
    {"vexo_cancel_preview", "diagnostics.cancelPreview"},
    {"vexo_set_export_destination", "diagnostics.setExportDestination"},
    {"vexo_start_export", "diagnostics.startExport"},
    {"vexo_cancel_export", "diagnostics.cancelExport"},
    {"vexo_cancel_analysis", "diagnostics.cancelAnalysis"},
};

} // namespace

// Names are compared exactly, including case. The empty string for an unknown name is what
// handleRequest tests to reject a call before callTool runs, so a new tool needs its row in the
// table to be callable.
QString McpStdioServer::diagnosticMethodForTool(const QString& toolName)
{
    for (const auto& [tool, method] : kToolMethods) {
        if (toolName == QLatin1String(tool))
            return QLatin1String(method);
    }
    return {};
}

// Expects a name that is in the table, since the looked-up method is not checked again here. A
// failed call still comes back as a normal result with "isError" true, so the client receives it
// inside a JSON-RPC result and not as a JSON-RPC error.
QJsonObject McpStdioServer::callTool(const QString& toolName, const QJsonObject& arguments, bool modern) const
{
    QJsonValue result;
    QJsonObject error;
    QString message;
    const QString method = diagnosticMethodForTool(toolName);
    if (m_connection.call(method, arguments, &result, &error, &message)) {
        if (toolName != QLatin1String("vexo_screenshot"))
            return toolResult(result, false, QString(), modern);
        // The PNG travels once, as the image item, not again inside the structured content.
        QJsonObject screenshot = result.toObject();
        // This has to happen before toolResult, which copies the object into both the text item
        // and the structured content.
        const QString png = screenshot.take(QStringLiteral("pngBase64")).toString();
        QJsonObject toolCallResult = toolResult(screenshot, false, QString(), modern);
        // toArray gives a separate array, so the extended one must be put back under "content" or
        // the image item would be lost.
        QJsonArray content = toolCallResult.value(QStringLiteral("content")).toArray();
        content.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("image")},
                                   {QStringLiteral("mimeType"), QStringLiteral("image/png")},
                                   {QStringLiteral("data"), png}});
        toolCallResult.insert(QStringLiteral("content"), content);
        return toolCallResult;
    }
    // An empty error object means the service sent no refusal of its own, so one is built from the
    // message and the client still gets a code in the structured content.
    if (error.isEmpty())
        error = QJsonObject{{QStringLiteral("code"), QStringLiteral("bridge_connection_error")},
                            {QStringLiteral("message"), message}};
    return toolResult(error, true, message, modern);
}

QJsonObject McpStdioServer::toolResult(const QJsonValue& structured, bool isError, const QString& message,
                                       bool modern)
{
    // An error without a message falls back to the JSON of the error object, so its details still
    // reach the text item.
    const QString text = isError && !message.isEmpty() ? message : jsonValueText(structured);
    QJsonObject result{
        {QStringLiteral("content"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}}},
        {QStringLiteral("isError"), isError},
    };
    // MCP clients accept only an object as structured content; any other value is carried by the
    // text item alone.
    if (structured.isObject())
        result.insert(QStringLiteral("structuredContent"), structured);
    return modern ? decorateResult(result) : result;
}

QString jsonValueText(const QJsonValue& value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    // QJsonDocument holds only an object or an array at the top, so a scalar is wrapped in an
    // array and the two brackets are cut off again: true becomes [true], then true. A string keeps
    // its quotes.
    QString text = QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    if (text.size() >= 2)
        text = text.mid(1, text.size() - 2);
    return text;
}

} // namespace vexo::mcp
