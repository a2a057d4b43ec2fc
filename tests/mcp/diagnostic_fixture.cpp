/*
 * Plays the desktop program's side of the diagnostic protocol: a local server that handles
 * connections one after another on its own thread, and helpers that write the descriptor files
 * leading a client to it. start() creates the thread and waits on m_listening until serve()
 * reports the outcome. serve() hands accepted sockets to handleOne(), which records the request
 * line under m_mutex before it asks the responder. stop() raises m_stopping, which the waiting
 * loops check, and joins the thread.
 */
#include "diagnostic_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutexLocker>

namespace vexo::mcp::testing {

namespace {
// Longest single wait inside the loops, so a raised m_stopping is noticed there after about 20 ms.
constexpr int kPollMs = 20;
}

FakeDiagnosticService::FakeDiagnosticService(const QString& socketPath, Responder responder)
    : m_socketPath(socketPath)
    , m_responder(std::move(responder))
{
}

FakeDiagnosticService::~FakeDiagnosticService()
{
    stop();
}

bool FakeDiagnosticService::start()
{
    m_thread.reset(QThread::create([this] { serve(); }));
    m_thread->setObjectName(QStringLiteral("Fake diagnostic service"));
    m_thread->start();
    // serve() stores 1 or -1, and either value ends this loop, so a failed listen gives false
    // instead of a hang.
    while (m_listening.load() == 0)
        QThread::yieldCurrentThread();
    return m_listening.load() == 1;
}

void FakeDiagnosticService::stop()
{
    // Makes a call without start(), or a second call, harmless; the destructor can therefore
    // follow an explicit stop().
    if (!m_thread)
        return;
    m_stopping = true;
    m_thread->wait();
    m_thread.reset();
}

QList<QByteArray> FakeDiagnosticService::requestLines() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

void FakeDiagnosticService::serve()
{
    QLocalServer server;
    // A socket file left under this path would make listen() fail with the address in use.
    QLocalServer::removeServer(m_socketPath);
    if (!server.listen(m_socketPath)) {
        m_listening = -1;
        return;
    }
    m_listening = 1;
    while (!m_stopping.load()) {
        if (!server.waitForNewConnection(kPollMs))
            continue;
        while (QLocalSocket* socket = server.nextPendingConnection()) {
            // Counted before anything is read, so a probe that sends nothing is counted too.
            ++m_connections;
            handleOne(socket);
            delete socket;
        }
    }
}

void FakeDiagnosticService::handleOne(QLocalSocket* socket)
{
    QByteArray received;
    while (!received.contains('\n') && !m_stopping.load()) {
        // A client may send its line and hang up at once; the unread bytes are checked so that
        // such a request is still taken.
        if (socket->state() != QLocalSocket::ConnectedState && socket->bytesAvailable() == 0)
            return; // a probe, or a client that gave up
        socket->waitForReadyRead(kPollMs);
        received += socket->readAll();
    }
    const QByteArray line = received.left(received.indexOf('\n'));
    {
        // requestLines() reads the list from the test's thread. The line is recorded before the
        // answer goes out, so a client that has its answer can rely on finding the line there.
        QMutexLocker lock(&m_mutex);
        m_requests.append(line);
    }
    const std::optional<QByteArray> answer = m_responder(line);
    if (!answer) {
        while (socket->state() == QLocalSocket::ConnectedState && !m_stopping.load())
            socket->waitForReadyRead(kPollMs);
        return;
    }
    if (!answer->isEmpty()) {
        socket->write(*answer);
        // write() only queues the bytes, and no event loop runs on this thread, so these waits are
        // what moves them out.
        while (socket->bytesToWrite() > 0 && socket->state() == QLocalSocket::ConnectedState && !m_stopping.load())
            socket->waitForBytesWritten(kPollMs);
    }
    socket->disconnectFromServer();
    if (socket->state() != QLocalSocket::UnconnectedState)
        socket->waitForDisconnected(1000);
}

QJsonObject FakeDiagnosticService::parse(const QByteArray& line)
{
    return QJsonDocument::fromJson(line).object();
}

QByteArray FakeDiagnosticService::success(const QByteArray& requestLine, const QJsonValue& result, double revision)
{
    const QJsonObject response{{QStringLiteral("apiVersion"), 1},
                               {QStringLiteral("id"), parse(requestLine).value(QStringLiteral("id"))},
                               {QStringLiteral("ok"), true},
                               {QStringLiteral("revision"), revision},
                               {QStringLiteral("result"), result}};
    // Compact JSON has no line feed of its own, so the appended one marks the end of the message.
    return QJsonDocument(response).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray FakeDiagnosticService::refusal(const QByteArray& requestLine, const QJsonObject& error, double revision)
{
    const QJsonObject response{{QStringLiteral("apiVersion"), 1},
                               {QStringLiteral("id"), parse(requestLine).value(QStringLiteral("id"))},
                               {QStringLiteral("ok"), false},
                               {QStringLiteral("revision"), revision},
                               {QStringLiteral("error"), error}};
    return QJsonDocument(response).toJson(QJsonDocument::Compact) + '\n';
}

QJsonObject validDescriptor(const QString& instanceId, const QString& socketName)
{
    return QJsonObject{
        {QStringLiteral("apiVersion"), 1},
        {QStringLiteral("instanceId"), instanceId},
        {QStringLiteral("socketName"), socketName},
        {QStringLiteral("token"), QStringLiteral("0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef")},
        {QStringLiteral("processId"), double(QCoreApplication::applicationPid())},
        {QStringLiteral("controlEnabled"), true},
        {QStringLiteral("createdAtUtc"), QStringLiteral("2026-12-26T10:00:00.000Z")},
    };
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A partial write counts as failure. Empty input succeeds and leaves an empty file, since 0
    // bytes written equals size 0.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool writeDescriptor(const QString& path, const QJsonObject& descriptor)
{
    return writeBytes(path, QJsonDocument(descriptor).toJson(QJsonDocument::Indented));
}

QString descriptorFolder(const QString& runtimeDir)
{
    return runtimeDir + QStringLiteral("/VEXO/VEXO Vidizi/runtime/diagnostics");
}

bool describeInstance(const QString& runtimeDir, const QString& instanceId,
                      const FakeDiagnosticService& service)
{
    const QString folder = descriptorFolder(runtimeDir);
    // mkpath() also succeeds when the folder already exists, so several instances can be described
    // in one folder.
    return QDir().mkpath(folder)
        && writeDescriptor(folder + QStringLiteral("/instance-") + instanceId + QStringLiteral(".json"),
                           validDescriptor(instanceId, service.socketPath()));
}

} // namespace vexo::mcp::testing
