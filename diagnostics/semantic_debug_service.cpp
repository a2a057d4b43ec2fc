#include "diagnostics/semantic_debug_service.h"

#include "diagnostics/protocol/diagnostic_protocol.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUuid>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace vexo::diagnostics::service {

namespace {

constexpr int kMaximumClients = 4;
constexpr auto kOwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr auto kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

void setCode(QString* errorCode, const QString& code)
{
    if (errorCode != nullptr)
        *errorCode = code;
}

// 256 bits from the system's cryptographic generator, as eight zero-padded 32-bit words.
QString drawToken()
{
    QString token;
    token.reserve(64);
    QRandomGenerator* generator = QRandomGenerator::system();
    for (int word = 0; word < 8; ++word)
        token += QStringLiteral("%1").arg(generator->generate(), 8, 16, QLatin1Char('0'));
    return token;
}

// A folder we may publish into: a real folder, not a link to one, owned by this user.
bool ownedRealDirectory(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isDir())
        return false;
#ifdef Q_OS_UNIX
    if (info.ownerId() != static_cast<uint>(::geteuid()))
        return false;
#endif
    return true;
}

} // namespace

SemanticDebugService::SemanticDebugService(ui::controllers::ApplicationController* application,
                                           QObject* parent)
    : QObject(parent),
      m_application(application),
      m_descriptorDirectory(&protocol::descriptorDirectory),
      m_temporaryPath(&QDir::tempPath)
{
    connect(&m_server, &QLocalServer::newConnection, this,
            &SemanticDebugService::acceptConnections);
    m_eventTimer.setSingleShot(true);
    m_eventTimer.setInterval(75);
    connect(&m_eventTimer, &QTimer::timeout, this, &SemanticDebugService::flushPendingEvents);
    connectApplicationSignals();
}

SemanticDebugService::~SemanticDebugService()
{
    stop();
}

bool SemanticDebugService::start(bool controlEnabled, QString* errorCode)
{
    if (m_running) {
        if (controlEnabled == m_controlEnabled)
            return true;
        setCode(errorCode, QStringLiteral("already_running"));
        return false;
    }

    const QString directory = m_descriptorDirectory();
    if (!prepareDescriptorDirectory(directory, errorCode))
        return false;

    m_instanceId = QUuid::createUuid().toString(QUuid::Id128);
    m_token = drawToken();
    m_controlEnabled = controlEnabled;
    m_revision = 1;
    m_nextEventId = 1;
    m_eventHistory.clear();
    // The first progress report of a run after this start must be recorded.
    resetProgressThrottle();

    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.setMaxPendingConnections(kMaximumClients);
    // A server name without a folder lands in the temporary path; with none, Qt would put the
    // socket into the file-system root.
    if (m_temporaryPath().isEmpty()
        || !m_server.listen(protocol::localServerName(m_instanceId))) {
        clearIdentity();
        setCode(errorCode, QStringLiteral("local_server_listen_failed"));
        return false;
    }

    // The naming unit's file name in the folder prepared above (the same folder in the
    // program; tests may point the folder elsewhere).
    m_descriptorPath =
        QDir(directory).filePath(QFileInfo(protocol::descriptorFilePath(m_instanceId)).fileName());
    if (!writeDescriptor(errorCode)) {
        m_server.close();
        m_descriptorPath.clear();
        clearIdentity();
        return false;
    }

    m_running = true;
    recordEvent(QStringLiteral("service.started"), {});
    return true;
}

bool SemanticDebugService::prepareDescriptorDirectory(const QString& directory,
                                                      QString* errorCode)
{
    // A relative folder comes only from an empty temporary path and would resolve against
    // whatever the current folder is; refuse it.
    if (directory.isEmpty() || !QDir::isAbsolutePath(directory) || !QDir().mkpath(directory)) {
        setCode(errorCode, QStringLiteral("descriptor_directory_unavailable"));
        return false;
    }
    // Checked before the permissions change, which would follow a planted link.
    if (!ownedRealDirectory(directory) || !QFile::setPermissions(directory, kOwnerOnlyFolder)) {
        setCode(errorCode, QStringLiteral("descriptor_directory_permissions_failed"));
        return false;
    }
    return true;
}

bool SemanticDebugService::writeDescriptor(QString* errorCode)
{
    QJsonObject descriptor;
    descriptor.insert(QStringLiteral("apiVersion"), protocol::apiVersion());
    descriptor.insert(QStringLiteral("instanceId"), m_instanceId);
    descriptor.insert(QStringLiteral("socketName"), protocol::localServerName(m_instanceId));
    descriptor.insert(QStringLiteral("token"), m_token);
    descriptor.insert(QStringLiteral("processId"),
                      static_cast<double>(QCoreApplication::applicationPid()));
    descriptor.insert(QStringLiteral("controlEnabled"), m_controlEnabled);
    descriptor.insert(QStringLiteral("createdAtUtc"),
                      QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    const QByteArray bytes = QJsonDocument(descriptor).toJson(QJsonDocument::Compact);

    // The save file publishes the complete descriptor in one rename: a reader sees none or
    // all of it.
    QSaveFile file(m_descriptorPath);
    if (!file.open(QIODevice::WriteOnly)) {
        setCode(errorCode, QStringLiteral("descriptor_open_failed"));
        return false;
    }
    if (!file.setPermissions(kOwnerOnlyFile)) {
        file.cancelWriting();
        setCode(errorCode, QStringLiteral("descriptor_permissions_failed"));
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        setCode(errorCode, QStringLiteral("descriptor_write_failed"));
        return false;
    }
    if (!file.commit()) {
        setCode(errorCode, QStringLiteral("descriptor_commit_failed"));
        return false;
    }
    return true;
}

void SemanticDebugService::clearIdentity()
{
    m_instanceId.clear();
    m_token.clear();
    m_controlEnabled = false;
}

void SemanticDebugService::stop()
{
    m_server.close();
    const QList<QLocalSocket*> clients = m_clientBuffers.keys();
    for (QLocalSocket* client : clients) {
        disconnect(client, nullptr, this, nullptr);
        client->abort();
        client->deleteLater();
    }
    m_clientBuffers.clear();
    for (QTimer* timer : std::as_const(m_clientIdleTimers))
        timer->stop();
    m_clientIdleTimers.clear();

    m_eventTimer.stop();
    m_pendingEventCodes.clear();
    m_lastCameraState.clear();
    m_lastCameraObservation = -1;
    resetProgressThrottle();

    if (!m_descriptorPath.isEmpty())
        QFile::remove(m_descriptorPath);

    m_running = false;
    clearIdentity();
    m_descriptorPath.clear();
    m_revision = 1;
    m_nextEventId = 1;
    m_eventHistory.clear();
}

} // namespace vexo::diagnostics::service
