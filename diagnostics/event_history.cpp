#include "diagnostics/semantic_debug_service.h"

#include <QDateTime>

namespace vexo::diagnostics::service {

namespace {

constexpr int kHistoryLimit = 256;

} // namespace

void SemanticDebugService::recordEvent(const QString& code, const QJsonObject& data)
{
    if (!m_running)
        return;
    QJsonObject event;
    event.insert(QStringLiteral("id"), static_cast<double>(m_nextEventId++));
    event.insert(QStringLiteral("revision"), static_cast<double>(m_revision));
    event.insert(QStringLiteral("code"), code);
    event.insert(QStringLiteral("occurredAtUtc"),
                 QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    if (!data.isEmpty())
        event.insert(QStringLiteral("data"), data);
    m_eventHistory.append(event);
    while (m_eventHistory.size() > kHistoryLimit)
        m_eventHistory.removeFirst();
}

void SemanticDebugService::flushPendingEvents()
{
    if (!m_running || m_pendingEventCodes.isEmpty())
        return;
    const QSet<QString> codes = std::exchange(m_pendingEventCodes, {});
    for (const QString& code : codes)
        recordEvent(code, {});
}

void SemanticDebugService::connectApplicationSignals()
{
}

} // namespace vexo::diagnostics::service
