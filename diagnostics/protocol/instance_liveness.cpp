/*
 * Judges whether an instance has ended from one connection attempt and, if needed, a look for its
 * process. The caller passes the answer of probeSocket to instanceEnded, which consults
 * processGone only when the socket is missing. Doubtful cases count as running.
 */
#include "diagnostics/protocol/instance_liveness.h"

#include <QDir>
#include <QLocalSocket>

#include <cmath>
#include <limits>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#endif

namespace vexo::diagnostics::protocol {

SocketAnswer probeSocket(const QString& serverName, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverName, QIODevice::ReadWrite);
    const bool connected = socket.waitForConnected(timeoutMs);
    // Read before abort(), which ends the attempt and may change the error state.
    const QLocalSocket::LocalSocketError error = socket.error();
    socket.abort();
    if (connected)
        return SocketAnswer::Accepted;
    switch (error) {
    case QLocalSocket::ConnectionRefusedError:
        return SocketAnswer::Refused;
    case QLocalSocket::ServerNotFoundError:
        return SocketAnswer::Missing;
    default:
        return SocketAnswer::Silent;
    }
}

bool processGone(const QJsonValue& processId)
{
#ifdef Q_OS_UNIX
    // A descriptor without a numeric id proves nothing, so the process counts as alive.
    if (!processId.isDouble())
        return false;
    const double value = processId.toDouble();
    // kill() with 0 or a negative id addresses process groups, not one process.
    if (!std::isfinite(value) || std::floor(value) != value || value < 1
        || value > double(std::numeric_limits<pid_t>::max()))
        return false;
    // Signal 0 checks only whether the process exists; EPERM: it does, as another user's.
    return ::kill(pid_t(value), 0) != 0 && errno == ESRCH;
#else
    // Without this check a missing socket never counts as an ended instance here.
    Q_UNUSED(processId);
    return false;
#endif
}

bool instanceEnded(SocketAnswer answer, const QJsonValue& processId)
{
    switch (answer) {
    // The process id is not asked, since the system may have given it to another program by now.
    case SocketAnswer::Refused:
        return true;
    case SocketAnswer::Missing:
        return processGone(processId);
    case SocketAnswer::Accepted:
    case SocketAnswer::Silent:
        break;
    }
    return false;
}

QString localSocketPath(const QString& serverName)
{
    if (QDir::isAbsolutePath(serverName))
        return serverName;
    return QDir::tempPath() + QLatin1Char('/') + serverName;
}

} // namespace vexo::diagnostics::protocol
