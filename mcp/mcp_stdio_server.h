#pragma once

#include "mcp/application_connection.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace vexo::mcp {

// MCP over standard input and output: JSON-RPC 2.0 requests, one per line, answered one per line
// on standard output, which carries nothing else. Everything the bridge says about itself goes to
// standard error. One thread, no event loop: a line is read, answered completely (a tool call
// included, which blocks on the desktop program), written, and only then is the next line read.
class McpStdioServer {
    // Messages are translated in the bare context "McpStdioServer".
    Q_DECLARE_TR_FUNCTIONS(McpStdioServer)

public:
    static const QString currentProtocolVersion;
    static const QStringList legacyProtocolVersions;

    McpStdioServer();
    // Tests give the diagnostic client shortened limits through this constructor.
    explicit McpStdioServer(const ApplicationConnection::Limits& limits);

    // Opens the standard streams and answers request lines until the input ends (0) or a stream
    // fails (1).
    int run();

    bool writeMessage(const QJsonObject& message);
    void log(const QString& text);

    // The deepest level at which a value stands, value itself at `level`; never looks below
    // level 33.
    static int jsonNestingDepth(const QJsonValue& value, int level);

    // Envelope check and dispatch of one request object. *respond comes back false for a
    // notification, which gets no answer.
    QJsonObject handleMessage(const QJsonObject& request, bool* respond);
    QJsonObject handleRequest(const QJsonValue& id, const QString& method, const QJsonObject& params);

    static bool hasModernMetadata(const QJsonObject& params);
    QJsonObject initializeLegacy(const QJsonObject& params);
    static QJsonObject discoverResult();
    static QJsonObject serverInfo();
    static QJsonObject decorateResult(QJsonObject result);
    static QJsonObject resultResponse(const QJsonValue& id, const QJsonObject& result);
    // An undefined data value means no "data" member.
    static QJsonObject errorResponse(const QJsonValue& id, int code, const QString& message,
                                     const QJsonValue& data = QJsonValue(QJsonValue::Undefined));

    // The "tools/list" result; `modern` adds the cache hints and the decoration.
    static QJsonObject toolsList(bool modern);
    static QJsonObject toolDefinition(const QString& name, const QString& description,
                                      const QJsonObject& inputSchema);

    // The diagnostic method behind a tool, empty for a name that is no tool.
    static QString diagnosticMethodForTool(const QString& toolName);
    QJsonObject callTool(const QString& toolName, const QJsonObject& arguments, bool modern) const;
    static QJsonObject toolResult(const QJsonValue& structured, bool isError, const QString& message,
                                  bool modern);

    bool legacyInitialized() const { return m_legacyInitialized; }

private:
    static QString instructions();

    ApplicationConnection m_connection;
    QFile m_standardInput;
    QFile m_standardOutput;
    QFile m_standardError;
    bool m_legacyInitialized = false;
    qint64 m_maxRequestLineBytes = 1048576;
};

// The compact JSON text of any JSON value; a scalar comes out as its JSON literal.
QString jsonValueText(const QJsonValue& value);

} // namespace vexo::mcp
