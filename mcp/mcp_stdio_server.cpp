#include "mcp_stdio_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace vexo::mcp {

namespace {

const QString kProtocolVersionKey = QStringLiteral("io.modelcontextprotocol/protocolVersion");
const QString kClientCapabilitiesKey = QStringLiteral("io.modelcontextprotocol/clientCapabilities");
const QString kClientInfoKey = QStringLiteral("io.modelcontextprotocol/clientInfo");
const QString kServerInfoKey = QStringLiteral("io.modelcontextprotocol/serverInfo");
const QString kProtocolKeyPrefix = QStringLiteral("io.modelcontextprotocol/");
const QString kApplicationVersion = QStringLiteral("0.3.37 build 74");
constexpr int kMaxNestingLevel = 32;

bool isBlank(const QByteArray& line)
{
    for (const char c : line) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
            return false;
    }
    return true;
}

// Clients of the 2025 protocols may put metadata of their own (a progress token, for example) on
// any request. Such a "_meta" names no key of the current protocol generation.
bool holdsProtocolKeys(const QJsonObject& meta)
{
    for (auto it = meta.constBegin(); it != meta.constEnd(); ++it) {
        if (it.key().startsWith(kProtocolKeyPrefix))
            return true;
    }
    return false;
}

QJsonObject toolsCapabilities()
{
    return QJsonObject{{QStringLiteral("tools"), QJsonObject{{QStringLiteral("listChanged"), false}}}};
}

// Waits until the descriptor is ready for events. A host may hand over a standard stream in
// non-blocking mode, where a read with nothing to read or a write into a full pipe fails with
// EAGAIN instead of waiting; that is no failure of the stream. Readiness includes the other
// end's hang-up and errors, which the next read or write then reports. False only when poll
// itself fails.
bool waitUntilReady(int descriptor, short events)
{
    pollfd entry{descriptor, events, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, -1);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// One read(2) or write(2) (transfer) on descriptor, repeated after EINTR and, once the
// descriptor is ready for events, after EAGAIN.
template <typename Transfer>
ssize_t transferWaiting(int descriptor, short events, Transfer transfer)
{
    for (;;) {
        const ssize_t count = transfer();
        if (count >= 0)
            return count;
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitUntilReady(descriptor, events))
            return count;
    }
}

// Cuts standard input into pieces: each piece ends after the first line feed, at the end of the
// input, or after a given number of bytes, whichever comes first. Input is taken in blocks, one
// read(2) each, and only when the buffered bytes cannot complete the piece; with nothing to read
// yet, the reader waits for input, also on a non-blocking stream.
class InputLineReader {
public:
    explicit InputLineReader(int descriptor)
        : m_descriptor(descriptor)
    {
    }

    bool failed() const { return m_failed; }

    // An empty piece means the end of the input, or a failed read when failed() says so.
    QByteArray readPiece(qint64 maxBytes)
    {
        qsizetype scanned = 0; // bytes after m_start already known to hold no line feed
        for (;;) {
            const qsizetype available = m_buffer.size() - m_start;
            const qsizetype limit = qsizetype(std::min<qint64>(available, maxBytes));
            const char* begin = m_buffer.constData() + m_start;
            if (scanned < limit) {
                const void* feed = std::memchr(begin + scanned, '\n', size_t(limit - scanned));
                if (feed)
                    return take(static_cast<const char*>(feed) - begin + 1);
                scanned = limit;
            }
            if (available >= maxBytes)
                return take(qsizetype(maxBytes));
            if (m_ended || m_failed)
                return take(available);
            fill();
        }
    }

private:
    static constexpr qsizetype kBlockBytes = 65536;

    QByteArray take(qsizetype count)
    {
        QByteArray piece = m_buffer.mid(m_start, count);
        m_start += count;
        return piece;
    }

    void fill()
    {
        // Bytes already handed out are dropped before the buffer grows.
        if (m_start > 0) {
            m_buffer.remove(0, m_start);
            m_start = 0;
        }
        const qsizetype used = m_buffer.size();
        m_buffer.resize(used + kBlockBytes);
        char* target = m_buffer.data() + used;
        const ssize_t count = transferWaiting(m_descriptor, POLLIN, [&] {
            return ::read(m_descriptor, target, size_t(kBlockBytes));
        });
        m_buffer.resize(used + std::max<qsizetype>(count, 0));
        if (count == 0)
            m_ended = true;
        else if (count < 0)
            m_failed = true;
    }

    int m_descriptor;
    QByteArray m_buffer;
    qsizetype m_start = 0;
    bool m_ended = false;
    bool m_failed = false;
};

} // namespace

const QString McpStdioServer::currentProtocolVersion = QStringLiteral("2026-07-28");
const QStringList McpStdioServer::legacyProtocolVersions = {
    QStringLiteral("2025-11-25"), QStringLiteral("2025-06-18"), QStringLiteral("2025-03-26")};

McpStdioServer::McpStdioServer() = default;

McpStdioServer::McpStdioServer(const ApplicationConnection::Limits& limits)
    : m_connection(limits)
{
}

int McpStdioServer::run()
{
    // The streams are opened on their descriptors. Standard input is read in blocks of whatever the
    // host has sent so far (one read(2) per block, never waiting for more than is there); the bytes
    // after the current line stay in the server's own buffer for the next line, and bytes of any
    // value (NUL included) stay in the line. Writes go straight to the descriptor, so a closed pipe
    // or a full device shows at once.
    const QFileDevice::FileHandleFlags keep = QFileDevice::DontCloseHandle;
    if (!m_standardInput.open(STDIN_FILENO, QIODevice::ReadOnly | QIODevice::Unbuffered, keep)
        || !m_standardOutput.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered, keep)
        || !m_standardError.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered, keep)) {
        const QByteArray text = tr("Could not open the MCP standard streams.").toUtf8() + '\n';
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        std::fflush(stderr);
        return 1;
    }

    const qint64 pieceBytes = m_maxRequestLineBytes + 1;
    InputLineReader reader(m_standardInput.handle());
    // A piece shorter than the maximum stops at a line feed or at the end of the input.
    const auto endsInput = [pieceBytes](const QByteArray& piece) {
        return piece.size() < pieceBytes && !piece.endsWith('\n');
    };

    for (;;) {
        QByteArray line = reader.readPiece(pieceBytes);
        if (reader.failed()) {
            log(tr("Could not read an MCP request from standard input."));
            return 1;
        }
        if (line.isEmpty())
            return 0;

        if (line.size() > m_maxRequestLineBytes || !(line.endsWith('\n') || endsInput(line))) {
            // Too large: drop the rest of the line piece by piece, holding only the current piece.
            QByteArray piece = line;
            line.clear();
            while (!piece.endsWith('\n') && !endsInput(piece)) {
                piece = reader.readPiece(pieceBytes);
                if (reader.failed()) {
                    log(tr("Could not read an MCP request from standard input."));
                    return 1;
                }
            }
            if (!writeMessage(errorResponse(QJsonValue::Null, -32600,
                                            tr("The MCP request exceeds the allowed size."))))
                return 1;
            if (endsInput(piece))
                return 0;
            continue;
        }

        const bool inputEnded = endsInput(line);
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!isBlank(line)) {
            QJsonObject answer;
            bool respond = true;
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
            if (parseError.error != QJsonParseError::NoError || (!document.isObject() && !document.isArray())) {
                answer = errorResponse(QJsonValue::Null, -32700, tr("The MCP request contains invalid JSON."));
            } else if (!document.isObject()) {
                answer = errorResponse(QJsonValue::Null, -32600,
                                       tr("The MCP message is not a valid JSON-RPC request."));
            } else if (jsonNestingDepth(document.object(), 1) > kMaxNestingLevel) {
                answer = errorResponse(QJsonValue::Null, -32600,
                                       tr("The MCP request exceeds the allowed JSON depth."));
            } else {
                answer = handleMessage(document.object(), &respond);
            }
            if (respond && !writeMessage(answer))
                return 1;
        }
        if (inputEnded)
            return 0;
    }
}

bool McpStdioServer::writeMessage(const QJsonObject& message)
{
    const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
    // The output file is unbuffered: its descriptor is written directly, which lets a full
    // non-blocking pipe be waited for instead of failing.
    const int descriptor = m_standardOutput.handle();
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t count = transferWaiting(descriptor, POLLOUT, [&] {
            return ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        });
        if (count <= 0) {
            log(tr("Could not write an MCP response to standard output."));
            return false;
        }
        written += count;
    }
    if (!m_standardOutput.flush()) {
        log(tr("Could not write an MCP response to standard output."));
        return false;
    }
    return true;
}

void McpStdioServer::log(const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    if (m_standardError.isOpen()) {
        m_standardError.write(bytes);
        m_standardError.flush();
        return;
    }
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

int McpStdioServer::jsonNestingDepth(const QJsonValue& value, int level)
{
    if (level > kMaxNestingLevel)
        return level;
    int deepest = level;
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array) {
            deepest = std::max(deepest, jsonNestingDepth(element, level + 1));
            if (deepest > kMaxNestingLevel)
                return deepest;
        }
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            deepest = std::max(deepest, jsonNestingDepth(it.value(), level + 1));
            if (deepest > kMaxNestingLevel)
                return deepest;
        }
    }
    return deepest;
}

QJsonObject McpStdioServer::handleMessage(const QJsonObject& request, bool* respond)
{
    *respond = true;
    const bool hasId = request.contains(QStringLiteral("id"));
    const QJsonValue id = request.value(QStringLiteral("id"));
    const bool idAcceptable = !hasId || id.isString() || id.isDouble();
    const QJsonValue method = request.value(QStringLiteral("method"));
    const bool valid = request.value(QStringLiteral("jsonrpc")) == QJsonValue(QStringLiteral("2.0"))
        && method.isString() && !method.toString().isEmpty() && idAcceptable;
    if (!valid)
        return errorResponse(QJsonValue::Null, -32600, tr("The MCP message is not a valid JSON-RPC request."));

    const QJsonValue params = request.value(QStringLiteral("params"));
    if (!hasId) {
        *respond = false;
        return {};
    }
    if (params.isUndefined() || params.isObject())
        return handleRequest(id, method.toString(), params.toObject());
    return errorResponse(id, -32602, tr("MCP request parameters must be a JSON object."));
}

QJsonObject McpStdioServer::handleRequest(const QJsonValue& id, const QString& method, const QJsonObject& params)
{
    const bool hasMeta = params.contains(QStringLiteral("_meta"));
    const QJsonValue meta = params.value(QStringLiteral("_meta"));

    if (meta.isObject()) {
        const QJsonValue requested = meta.toObject().value(kProtocolVersionKey);
        if (requested.isString() && requested.toString() != currentProtocolVersion) {
            const QJsonObject data{{QStringLiteral("requested"), requested},
                                   {QStringLiteral("supported"), QJsonArray{currentProtocolVersion}}};
            return errorResponse(id, -32022, tr("The requested MCP protocol version is not supported."), data);
        }
    }

    if (method == QLatin1String("server/discover")) {
        if (hasModernMetadata(params))
            return resultResponse(id, discoverResult());
        return errorResponse(id, -32602, tr("The MCP request does not contain valid 2026-07-28 metadata."));
    }

    if (method == QLatin1String("initialize")) {
        if (hasMeta)
            return errorResponse(id, -32601, tr("The initialize method is not available for the 2026-07-28 protocol."));
        const QJsonValue version = params.value(QStringLiteral("protocolVersion"));
        if (version.isString() && legacyProtocolVersions.contains(version.toString())
            && params.value(QStringLiteral("capabilities")).isObject()
            && params.value(QStringLiteral("clientInfo")).isObject())
            return resultResponse(id, initializeLegacy(params));
        return errorResponse(id, -32602,
                             tr("The legacy initialize request is missing a supported 2025 protocol version or "
                                "client metadata."));
    }

    const bool modern = hasModernMetadata(params);
    // After a legacy initialize, metadata of the client's own (no key of the current generation)
    // does not make the request a current-generation one: it is served as a legacy request.
    const bool clientMetaOnly = m_legacyInitialized && meta.isObject() && !holdsProtocolKeys(meta.toObject());
    if (hasMeta && !modern && !clientMetaOnly)
        return errorResponse(id, -32602, tr("The MCP request does not contain valid 2026-07-28 metadata."));
    if (!modern && !m_legacyInitialized)
        return errorResponse(id, -32002, tr("The legacy MCP client must initialize the server before calling methods."));

    if (method == QLatin1String("ping"))
        return resultResponse(id, modern ? decorateResult(QJsonObject()) : QJsonObject());
    if (method == QLatin1String("tools/list"))
        return resultResponse(id, toolsList(modern));
    if (method == QLatin1String("tools/call")) {
        const QJsonValue name = params.value(QStringLiteral("name"));
        const QJsonValue arguments = params.value(QStringLiteral("arguments"));
        if (!name.isString() || name.toString().isEmpty() || !(arguments.isUndefined() || arguments.isObject()))
            return errorResponse(id, -32602, tr("The tools/call request must contain a tool name and an arguments object."));
        if (diagnosticMethodForTool(name.toString()).isEmpty())
            return errorResponse(id, -32602, tr("The requested VEXO Vidizi tool is not available."));
        return resultResponse(id, callTool(name.toString(), arguments.toObject(), modern));
    }
    return errorResponse(id, -32601, tr("The requested MCP method is not supported."));
}

bool McpStdioServer::hasModernMetadata(const QJsonObject& params)
{
    const QJsonValue metaValue = params.value(QStringLiteral("_meta"));
    if (!metaValue.isObject())
        return false;
    const QJsonObject meta = metaValue.toObject();
    if (meta.value(kProtocolVersionKey).toString() != currentProtocolVersion)
        return false;
    if (!meta.value(kClientCapabilitiesKey).isObject())
        return false;
    const QJsonValue clientInfo = meta.value(kClientInfoKey);
    return clientInfo.isUndefined() || clientInfo.isObject();
}

QJsonObject McpStdioServer::initializeLegacy(const QJsonObject& params)
{
    m_legacyInitialized = true;
    return QJsonObject{
        {QStringLiteral("protocolVersion"), params.value(QStringLiteral("protocolVersion")).toString()},
        {QStringLiteral("capabilities"), toolsCapabilities()},
        {QStringLiteral("serverInfo"), serverInfo()},
        {QStringLiteral("instructions"), instructions()},
    };
}

QJsonObject McpStdioServer::discoverResult()
{
    return decorateResult(QJsonObject{
        {QStringLiteral("supportedVersions"), QJsonArray{currentProtocolVersion}},
        {QStringLiteral("capabilities"), toolsCapabilities()},
        {QStringLiteral("instructions"), instructions()},
        {QStringLiteral("ttlMs"), 300000},
        {QStringLiteral("cacheScope"), QStringLiteral("public")},
    });
}

QJsonObject McpStdioServer::serverInfo()
{
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = kApplicationVersion;
    return QJsonObject{{QStringLiteral("name"), QStringLiteral("vexo-motion 0.3.37 build 74 MCP Bridge")},
                       {QStringLiteral("version"), version}};
}

QJsonObject McpStdioServer::decorateResult(QJsonObject result)
{
    result.insert(QStringLiteral("resultType"), QStringLiteral("complete"));
    QJsonObject meta = result.value(QStringLiteral("_meta")).toObject();
    meta.insert(kServerInfoKey, serverInfo());
    result.insert(QStringLiteral("_meta"), meta);
    return result;
}

QJsonObject McpStdioServer::resultResponse(const QJsonValue& id, const QJsonObject& result)
{
    return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("result"), result}};
}

QJsonObject McpStdioServer::errorResponse(const QJsonValue& id, int code, const QString& message,
                                          const QJsonValue& data)
{
    QJsonObject error{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    if (!data.isUndefined())
        error.insert(QStringLiteral("data"), data);
    return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("error"), error}};
}

QString McpStdioServer::instructions()
{
    return tr("Use these tools to inspect and control the explicitly enabled local VEXO Vidizi diagnostic "
              "instance. Mutating tools require the current revision from a snapshot.");
}

} // namespace vexo::mcp
