/*
 * Gives the calling thread a fresh network namespace with loopback switched on, and keeps one
 * process-wide string for the outcome.
 */
#include "private_network.h"

#include <cerrno>
#include <cstring>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vexo::test_support {

namespace {

// Reads errno, so call it right after the failure, before close() can change it.
QString systemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

QString enterPrivateNetwork()
{
    if (unshare(CLONE_NEWNET) != 0)
        return systemError("unshare(CLONE_NEWNET)");
    const int control = socket(AF_INET, SOCK_DGRAM, 0);
    if (control < 0)
        return systemError("socket");
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    QString error;
    if (ioctl(control, SIOCGIFFLAGS, &request) != 0) {
        error = systemError("SIOCGIFFLAGS lo");
    } else {
        // Added to the flags just read, so the others are kept.
        request.ifr_flags |= IFF_UP;
        if (ioctl(control, SIOCSIFFLAGS, &request) != 0)
            error = systemError("SIOCSIFFLAGS lo");
    }
    close(control);
    return error;
}

QString& privateNetworkError()
{
    // Starts non-empty, so a skipped setup does not look like success.
    static QString error = QStringLiteral("enterPrivateNetwork() was not called");
    return error;
}

} // namespace vexo::test_support
