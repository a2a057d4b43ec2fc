#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QLocalSocket;

namespace vexo::mcp::testing {

// A stand-in for the desktop program's diagnostic service: a local server on its own thread
// that takes one request line per connection and answers with whatever the responder returns.
// The responder runs on the server thread. It returns the bytes to send and then close, an empty
// array to close without answering, or nothing to stay silent until the client hangs up.
class FakeDiagnosticService {
public:
    using Responder = std::function<std::optional<QByteArray>(const QByteArray& requestLine)>;

    // socketPath is an absolute path, so the test does not depend on the temporary folder.
    FakeDiagnosticService(const QString& socketPath, Responder responder);
    ~FakeDiagnosticService();

    FakeDiagnosticService(const FakeDiagnosticService&) = delete;
    FakeDiagnosticService& operator=(const FakeDiagnosticService&) = delete;

    // Listens and returns once the server accepts connections.
    bool start();
    void stop();

    const QString& socketPath() const { return m_socketPath; }
    int connectionCount() const { return m_connections.load(); }
    QList<QByteArray> requestLines() const;

    // A success envelope answering the request line: the request's id, apiVersion 1, ok true.
    static QByteArray success(const QByteArray& requestLine, const QJsonValue& result, double revision = 7);
    // An error envelope answering the request line.
    static QByteArray refusal(const QByteArray& requestLine, const QJsonObject& error, double revision = 7);
    static QJsonObject parse(const QByteArray& line);

private:
    void serve();
    void handleOne(QLocalSocket* socket);

    QString m_socketPath;
    Responder m_responder;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_listening{0}; // 0 waiting, 1 listening, -1 failed
    mutable QMutex m_mutex;
    QList<QByteArray> m_requests;
};

// A descriptor object as the desktop program writes it, naming this (running) process; tests
// change or remove keys.
QJsonObject validDescriptor(const QString& instanceId, const QString& socketName);

// Writes the object as a descriptor file; returns false when the file could not be written.
bool writeDescriptor(const QString& path, const QJsonObject& descriptor);
bool writeBytes(const QString& path, const QByteArray& bytes);

// The folder below a runtime folder (XDG_RUNTIME_DIR) where the desktop program describes its
// running instances.
QString descriptorFolder(const QString& runtimeDir);
// Describes the service as instance `instanceId` (file instance-<id>.json) below the runtime
// folder, making the folder first; false when the folder or the file could not be written.
bool describeInstance(const QString& runtimeDir, const QString& instanceId,
                      const FakeDiagnosticService& service);

} // namespace vexo::mcp::testing
