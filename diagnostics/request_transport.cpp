#include "diagnostics/semantic_debug_service.h"

#include "diagnostics/protocol/diagnostic_protocol.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

// The wire side of the service: accepting clients, cutting their bytes into request lines,
// checking each request and writing the envelopes. Everything runs on the GUI thread.

namespace vexo::diagnostics::service {

namespace {

constexpr int kMaximumClients = 4;
constexpr qsizetype kMaximumLineBytes = 65536;
constexpr qsizetype kMaximumBufferedBytes = 131072;
constexpr int kLinesPerPass = 32;

// Equal only for the same bytes; the time taken depends on the expected length alone, so a
// client learns nothing of the token from how long a refusal takes.
bool sameToken(const QByteArray& given, const QByteArray& expected)
{
    quint64 difference = static_cast<quint64>(given.size() ^ expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const char other = i < given.size() ? given.at(i) : char(0);
        difference |= static_cast<unsigned char>(other ^ expected.at(i));
    }
    return difference == 0 && !expected.isEmpty();
}

QJsonValue echoedId(const QJsonValue& id)
{
    return id.isUndefined() ? QJsonValue(QJsonValue::Null) : id;
}

} // namespace

void SemanticDebugService::acceptConnections()
{
    while (m_server.hasPendingConnections()) {
        QLocalSocket* client = m_server.nextPendingConnection();
        if (client == nullptr)
            continue;
        if (m_clientBuffers.size() >= kMaximumClients) {
            client->abort();
            client->deleteLater();
            continue;
        }
        m_clientBuffers.insert(client, QByteArray());
        connect(client, &QIODevice::readyRead, this, [this, client] { readClient(client); });
        connect(client, &QLocalSocket::disconnected, this, [this, client] { dropClient(client); });
        watchIdleClient(client);
    }
}

void SemanticDebugService::watchIdleClient(QLocalSocket* client)
{
    // A client place is held only by a client that keeps sending requests or keeps taking its
    // answers: the clock starts at acceptance and restarts with every complete request line
    // and with every part of an answer the client takes.
    auto* timer = new QTimer(client);
    timer->setSingleShot(true);
    timer->setInterval(m_idleTimeoutMs);
    connect(timer, &QTimer::timeout, this, [this, client] { closeIdleClient(client); });
    connect(client, &QIODevice::bytesWritten, timer, qOverload<>(&QTimer::start));
    m_clientIdleTimers.insert(client, timer);
    timer->start();
}

void SemanticDebugService::restartIdleClock(QLocalSocket* client)
{
    if (QTimer* timer = m_clientIdleTimers.value(client))
        timer->start();
}

void SemanticDebugService::closeIdleClient(QLocalSocket* client)
{
    if (!m_clientBuffers.contains(client))
        return;
    disconnect(client, nullptr, this, nullptr);
    client->abort();
    dropClient(client);
}

void SemanticDebugService::dropClient(QLocalSocket* client)
{
    m_clientBuffers.remove(client);
    if (QTimer* timer = m_clientIdleTimers.take(client))
        timer->stop();
    client->deleteLater();
}

void SemanticDebugService::readClient(QLocalSocket* client)
{
    if (client == nullptr || !m_clientBuffers.contains(client))
        return;
    // A connection being closed after a refusal takes no further line.
    if (client->state() != QLocalSocket::ConnectedState)
        return;
    m_clientBuffers[client].append(client->readAll());

    int processed = 0;
    const auto endPass = [&] {
        if (m_passObserver)
            m_passObserver(processed);
    };
    while (processed < kLinesPerPass) {
        // Looked up anew for every line: answering may abort the client, whose disconnect
        // removes its buffer.
        auto buffer = m_clientBuffers.find(client);
        if (buffer == m_clientBuffers.end())
            return endPass();
        const qsizetype newline = buffer->indexOf('\n');
        if (newline < 0)
            break;
        QByteArray line = buffer->left(newline);
        buffer->remove(0, newline + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() > kMaximumLineBytes) {
            sendJsonLine(client, sendError(QJsonValue(), QStringLiteral("message_too_large")));
            client->disconnectFromServer();
            return endPass();
        }
        if (line.trimmed().isEmpty())
            continue;
        restartIdleClock(client);
        processRequestLine(client, line);
        ++processed;
        if (!m_clientBuffers.contains(client) || client->state() != QLocalSocket::ConnectedState)
            return endPass();
    }

    auto buffer = m_clientBuffers.find(client);
    if (buffer == m_clientBuffers.end())
        return endPass();
    if (buffer->size() > kMaximumBufferedBytes) {
        buffer->clear();
        sendJsonLine(client, sendError(QJsonValue(), QStringLiteral("receive_buffer_limit")));
        client->disconnectFromServer();
        return endPass();
    }
    if (buffer->contains('\n')) {
        // The rest waits for the next turn of the event loop, so other clients and the
        // interface are served in between.
        QMetaObject::invokeMethod(
            this,
            [this, guarded = QPointer<QLocalSocket>(client)] {
                if (guarded)
                    readClient(guarded.data());
            },
            Qt::QueuedConnection);
    }
    endPass();
}

void SemanticDebugService::processRequestLine(QLocalSocket* client, const QByteArray& line)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        sendJsonLine(client, sendError(QJsonValue(), QStringLiteral("invalid_json")));
        return;
    }
    const QJsonObject request = document.object();
    const QJsonValue id = request.value(QStringLiteral("id"));

    const QJsonValue version = request.value(QStringLiteral("apiVersion"));
    if (!version.isDouble() || version.toDouble() != protocol::apiVersion()) {
        sendJsonLine(client, sendError(id, QStringLiteral("unsupported_api_version")));
        return;
    }

    const QString token = request.value(QStringLiteral("token")).toString();
    if (!sameToken(token.toUtf8(), m_token.toUtf8())) {
        sendJsonLine(client, sendError(id, QStringLiteral("unauthorized")));
        client->disconnectFromServer();
        return;
    }

    const QString method = request.value(QStringLiteral("method")).toString();
    if (method.isEmpty()) {
        sendJsonLine(client, sendError(id, QStringLiteral("invalid_method")));
        return;
    }

    QJsonObject params;
    if (request.contains(QStringLiteral("params"))) {
        const QJsonValue given = request.value(QStringLiteral("params"));
        if (!given.isObject()) {
            sendJsonLine(client, sendError(id, QStringLiteral("invalid_params")));
            return;
        }
        params = given.toObject();
    }

    QString errorCode;
    const QJsonObject result = dispatchMethod(method, params, &errorCode);
    sendJsonLine(client, errorCode.isEmpty() ? sendResult(id, result) : sendError(id, errorCode));
}

QJsonObject SemanticDebugService::sendResult(const QJsonValue& id, const QJsonObject& result) const
{
    QJsonObject envelope;
    envelope.insert(QStringLiteral("apiVersion"), protocol::apiVersion());
    envelope.insert(QStringLiteral("id"), echoedId(id));
    envelope.insert(QStringLiteral("ok"), true);
    envelope.insert(QStringLiteral("revision"), static_cast<double>(m_revision));
    envelope.insert(QStringLiteral("result"), result);
    return envelope;
}

QJsonObject SemanticDebugService::sendError(const QJsonValue& id, const QString& code) const
{
    QJsonObject envelope;
    envelope.insert(QStringLiteral("apiVersion"), protocol::apiVersion());
    envelope.insert(QStringLiteral("id"), echoedId(id));
    envelope.insert(QStringLiteral("ok"), false);
    envelope.insert(QStringLiteral("revision"), static_cast<double>(m_revision));
    envelope.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code}});
    return envelope;
}

void SemanticDebugService::sendJsonLine(QLocalSocket* client, const QJsonObject& object)
{
    if (client == nullptr || client->state() == QLocalSocket::UnconnectedState)
        return;
    QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    line.append('\n');
    // A client that does not read its answers is dropped rather than buffered without bound.
    if (client->bytesToWrite() + line.size() > m_outputLimitBytes) {
        client->abort();
        return;
    }
    if (client->write(line) < line.size())
        client->abort();
}

} // namespace vexo::diagnostics::service
