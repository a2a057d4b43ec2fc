#include "diagnostics/semantic_debug_service.h"

#include "diagnostics/protocol/diagnostic_protocol.h"
#include "diagnostics/protocol/instance_liveness.h"
#include "media/exclusive_file.h"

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
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vexo::diagnostics::service {

namespace {

constexpr int kMaximumClients = 4;
// A descriptor is a few hundred bytes; the bridge reads none above this either.
constexpr qint64 kMaxDescriptorBytes = 65536;
// How long a socket that neither accepts nor refuses (a full backlog) is waited for before its
// instance counts as running.
constexpr int kProbeTimeoutMs = 200;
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

#ifdef Q_OS_UNIX
// The descriptor object in the entry name of the folder behind folderFd, read without
// following a link; *status receives the file's state. Empty unless it is a regular file of
// this user, of a descriptor's size, holding a JSON object.
QJsonObject readOwnDescriptor(int folderFd, const char* name, struct stat* status)
{
    const int fd = ::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    QFile file;
    if (::fstat(fd, status) != 0 || !S_ISREG(status->st_mode) || status->st_uid != ::geteuid()
        || status->st_size <= 0 || status->st_size > kMaxDescriptorBytes
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    return QJsonDocument::fromJson(file.read(kMaxDescriptorBytes)).object();
}

// Removes the socket file behind serverName when it is a socket of this user.
void removeOwnSocket(const QString& serverName)
{
    const QFileInfo socket(protocol::localSocketPath(serverName));
    const QByteArray folderName = QFile::encodeName(socket.path());
    const QByteArray name = QFile::encodeName(socket.fileName());
    const int folderFd = ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return;
    struct stat status {};
    if (::fstatat(folderFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISSOCK(status.st_mode) && status.st_uid == ::geteuid())
        ::unlinkat(folderFd, name.constData(), 0);
    ::close(folderFd);
}
#endif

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
    removeEndedInstances(directory);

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

void SemanticDebugService::removeEndedInstances(const QString& directory)
{
#ifdef Q_OS_UNIX
    // A program that was killed or crashed never stopped its service: its descriptor and its
    // socket stay until someone removes them. Only what a start publishes is touched: a regular
    // file of this user named after the instance id it holds, and a socket of this user under
    // that instance's server name. Whether the instance ended is asked of its socket and its
    // process, so a running instance keeps its files.
    const QByteArray folderName = QFile::encodeName(directory);
    const int folderFd =
        ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0)
        return;
    const QStringList names = QDir(directory).entryList(
        {QStringLiteral("instance-*.json")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        const QByteArray entry = QFile::encodeName(name);
        struct stat held {};
        const QJsonObject descriptor = readOwnDescriptor(folderFd, entry.constData(), &held);
        const QString instanceId = descriptor.value(QStringLiteral("instanceId")).toString();
        const QString serverName = descriptor.value(QStringLiteral("socketName")).toString();
        if (instanceId.isEmpty() || serverName.isEmpty()
            || name != QFileInfo(protocol::descriptorFilePath(instanceId)).fileName())
            continue;
        const protocol::SocketAnswer answer = protocol::probeSocket(serverName, kProbeTimeoutMs);
        if (!protocol::instanceEnded(answer, descriptor.value(QStringLiteral("processId"))))
            continue;
        struct stat named {};
        if (::fstatat(folderFd, entry.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0
            || !media::sameNode(held, named) || ::unlinkat(folderFd, entry.constData(), 0) != 0)
            continue;
        // A socket nobody listens on; a missing one has nothing to remove.
        if (answer == protocol::SocketAnswer::Refused
            && serverName == protocol::localServerName(instanceId))
            removeOwnSocket(serverName);
    }
    ::close(folderFd);
#else
    Q_UNUSED(directory);
#endif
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
