#pragma once

// What a program that was killed leaves for the diagnostic descriptor's checks to find: the
// socket file it listened on, which nobody listens on any more, and the id of a process that no
// longer exists. Header only, POSIX.

#include <QFile>
#include <QString>

#include <cstring>

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexo::test_support {

// Binds a local socket at path and closes it without removing the file: a connection to it is
// refused, as to the socket of a killed program. False when the path cannot be bound.
inline bool plantRefusingSocket(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// The id of a child that has ended and been reaped, so that no process has it (until the
// system hands it out again, which takes a full turn of the id range); -1 on failure.
inline qint64 endedProcessId()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    if (child < 0)
        return -1;
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    return qint64(child);
}

} // namespace vexo::test_support
