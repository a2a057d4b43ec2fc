/*
 * Runs a real diagnostics service inside the test process and talks to it over its local socket. A
 * test applies the private folders first, builds the harness, starts it, then sends requests as
 * single JSON lines. Each request path ends in callLine, which spins the event loop until a line
 * with the wanted id arrives; call adds the envelope and token, and act adds the revision on top
 * of call.
 */
#include "tests/diagnostics/service_harness.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

namespace vexo::test_diagnostics {

namespace {

constexpr int kAnswerWaitMs = 20000;

} // namespace

// Only the last six characters of the template vary, so a root such as /tmp/vxd-abcdef has 15
// characters and its temporary folder 17. If the root can't be made, both paths stay empty and
// valid() stays false.
ServiceEnvironment::ServiceEnvironment() : m_root(QStringLiteral("/tmp/vxd-XXXXXX"))
{
    if (!m_root.isValid())
        return;
    m_runtime = m_root.filePath(QStringLiteral("run"));
    m_temporary = m_root.filePath(QStringLiteral("t"));
    m_valid = QDir().mkpath(m_runtime) && QDir().mkpath(m_temporary)
        && QFile::setPermissions(m_runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                | QFileDevice::ExeOwner);
}

// Changes the environment of the whole process and doesn't restore it, so it has to come before
// the code that reads these variables.
void ServiceEnvironment::apply() const
{
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime));
    qputenv("TMPDIR", QFile::encodeName(m_temporary));
}

QString ServiceEnvironment::descriptorFolder() const
{
    return m_runtime + QStringLiteral("/VEXO/VEXO Vidizi/runtime/diagnostics");
}

ServiceHarness::ServiceHarness(const ui::controllers::ApplicationSeams& seams)
    : application(seams)
{
}

// Writes to error without a null check. On a failed start of the service no client exists yet.
bool ServiceHarness::start(bool control, QString* error)
{
    QString code;
    if (!service.start(control, &code)) {
        *error = QStringLiteral("start failed: ") + code;
        return false;
    }
    client = std::make_unique<RawClient>(access.serverName());
    // Waits for the service's own count, because a local socket can look connected to the client
    // before the server has accepted it.
    if (!QTest::qWaitFor([&] { return access.clientCount() == 1; }, kAnswerWaitMs)) {
        *error = QStringLiteral("the client was not accepted");
        return false;
    }
    return true;
}

QJsonObject ServiceHarness::call(const QString& method, const QJsonObject& params)
{
    const int id = m_nextId++;
    const QJsonObject request{{"apiVersion", 1},
                              {"id", id},
                              {"token", access.token()},
                              {"method", method},
                              {"params", params}};
    return callLine(QJsonDocument(request).toJson(QJsonDocument::Compact), id);
}

QJsonObject ServiceHarness::act(const QString& method, QJsonObject params)
{
    // Background work may raise the revision between reading it and the request's arrival;
    // a client then reads it again and retries, as this does a few times.
    QJsonObject answer;
    // Success or another error ends the loop at once; a fifth stale answer is returned as it is.
    for (int attempt = 0; attempt < 5; ++attempt) {
        params.insert(QStringLiteral("expectedRevision"), static_cast<double>(revision()));
        answer = call(method, params);
        if (errorCode(answer) != QLatin1String("stale_revision"))
            break;
    }
    return answer;
}

QJsonObject ServiceHarness::callLine(QByteArray line, const QJsonValue& id)
{
    line.replace("@TOKEN@", access.token().toUtf8());
    // The service closes a connection that stayed idle for its limit while a test waited for
    // something else; the next request comes on a new one, as the bridge's always does.
    if (client->disconnected) {
        client = std::make_unique<RawClient>(access.serverName());
        (void)QTest::qWaitFor([&] { return client->connected(); }, kAnswerWaitMs);
    }
    // Taken after a possible reconnect, since a new client starts with an empty list. Only lines
    // from here on are searched, so an old answer with the same id isn't taken.
    const qsizetype seen = client->lines.size();
    client->send(line + '\n');
    QJsonObject answer;
    (void)QTest::qWaitFor(
        [&] {
            for (qsizetype i = seen; i < client->lines.size(); ++i) {
                if (client->lines.at(i).value(QStringLiteral("id")) == id) {
                    answer = client->lines.at(i);
                    return true;
                }
            }
            // Checked after the lines, so an answer that came just before the close is still
            // found.
            return client->disconnected;
        },
        kAnswerWaitMs);
    return answer;
}

QString errorCode(const QJsonObject& envelope)
{
    return envelope.value(QStringLiteral("error"))
        .toObject()
        .value(QStringLiteral("code"))
        .toString();
}

QList<QJsonObject> eventsWithCode(const QList<QJsonObject>& events, const QString& code)
{
    QList<QJsonObject> found;
    for (const QJsonObject& event : events) {
        if (event.value(QStringLiteral("code")).toString() == code)
            found.append(event);
    }
    return found;
}

} // namespace vexo::test_diagnostics
