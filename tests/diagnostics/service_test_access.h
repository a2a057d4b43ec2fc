/*
 * Forwards to the private fields and functions of one service, so tests can read its state, feed
 * it events and replace its limits and folder lookups. It stores nothing but a reference: a read
 * shows the service as it is at that moment, and a change acts directly on it.
 */
#pragma once

#include "diagnostics/semantic_debug_service.h"

#include <QLocalSocket>

#include <functional>

namespace vexo::diagnostics::service {

// The tests' way into the service's private state and seams.
class SemanticDebugServiceTestAccess {
public:
    explicit SemanticDebugServiceTestAccess(SemanticDebugService& service) : m_service(service) {}

    QString token() const { return m_service.m_token; }
    QString instanceId() const { return m_service.m_instanceId; }
    QString descriptorPath() const { return m_service.m_descriptorPath; }
    // The full name of the listening socket, which is what a client in the same process connects
    // to.
    QString serverName() const { return m_service.m_server.fullServerName(); }
    bool listening() const { return m_service.m_server.isListening(); }
    bool running() const { return m_service.m_running; }
    quint64 revision() const { return m_service.m_revision; }
    int clientCount() const { return int(m_service.m_clientBuffers.size()); }
    // Sums the unprocessed input over all clients: buffers of 10 and 5 bytes give 15.
    qsizetype bufferedBytes() const
    {
        qsizetype total = 0;
        for (const QByteArray& buffer : m_service.m_clientBuffers)
            total += buffer.size();
        return total;
    }
    QList<QJsonObject> events() const { return m_service.m_eventHistory; }
    bool flushPending() const { return m_service.m_eventTimer.isActive(); }

    void recordEvent(const QString& code) { m_service.recordEvent(code, {}); }
    // One coalesced state change, as a watched signal makes it, without the chain of further
    // signals a real controller change sets off.
    void noteChange(const QString& code) { m_service.noteStateChange(code, true); }
    // Hands over the service's own memory of the last preview step and stage, so successive calls
    // build on each other and on real preview progress.
    void noteProgress(double progress, const QString& stage)
    {
        m_service.noteProgress(QStringLiteral("preview.progress_changed"), progress, stage,
                               &m_service.m_lastPreviewProgressStep,
                               &m_service.m_lastPreviewStage);
    }

    static QJsonObject buildSnapshot(ui::controllers::ApplicationController* application,
                                     quint64 revision)
    {
        return SemanticDebugService::buildSnapshot(application, revision);
    }

    // Whatever the function captures must stay alive as long as the service may call it.
    void setDescriptorDirectory(std::function<QString()> directory)
    {
        m_service.m_descriptorDirectory = std::move(directory);
    }
    void setTemporaryPath(std::function<QString()> path)
    {
        m_service.m_temporaryPath = std::move(path);
    }
    void setOutputLimit(qint64 bytes) { m_service.m_outputLimitBytes = bytes; }
    int idleTimeout() const { return m_service.m_idleTimeoutMs; }
    void setIdleTimeout(int milliseconds) { m_service.m_idleTimeoutMs = milliseconds; }
    void observePasses(std::function<void(int)> observer)
    {
        m_service.m_passObserver = std::move(observer);
    }

private:
    // Not owned; the service has to outlive this object, which ServiceHarness ensures by declaring
    // it first.
    SemanticDebugService& m_service;
};

} // namespace vexo::diagnostics::service
