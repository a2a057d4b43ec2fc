/*
 * Creates or takes over staging files through open descriptors, writes them and publishes them
 * under a final name without replacing anything. An ExclusiveFile owns one descriptor and
 * remembers its path; since a name can come to mean another file, namedBy compares the held file
 * with whatever the name leads to now. publishHeldFile relies on that check before and after the
 * rename. The free functions provide the guarded open, create and lock steps.
 */
#include "exclusive_file.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexo::media {

namespace {

QString replacedText()
{
    return QCoreApplication::translate(
        "ExclusiveFile", "The staging file was replaced by another entry before it was published.");
}

QString notEmptyRegularText()
{
    return QCoreApplication::translate("ExclusiveFile",
                                       "The staging file is not an empty regular file.");
}

} // namespace

// An inode number is unique only within one device, so both have to match.
bool sameNode(const struct stat& first, const struct stat& second)
{
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void closeDescriptor(int& descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

// Checks the opened descriptor rather than the name, so the folder examined is the one returned. A
// symbolic link as the last component is refused, and so is a folder of another user, with errno
// set to EPERM. The caller owns the result.
int openOwnFolder(int parentFd, const char* name, struct stat* status)
{
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat held {};
    if (::fstat(fd, &held) != 0) {
        const int code = errno;
        ::close(fd);
        // close may overwrite errno, and callers need the reason fstat failed.
        errno = code;
        return -1;
    }
    if (!S_ISDIR(held.st_mode) || held.st_uid != ::geteuid()) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    if (status != nullptr)
        *status = held;
    return fd;
}

// O_EXCL makes the existence check and the creation one step: an existing name, even a dangling
// link, fails with EEXIST.
int createExclusively(int folderFd, const char* name, int access, mode_t mode)
{
    return ::openat(folderFd, name, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

// Polls instead of blocking, as flock has no timeout. The pauses are 5, 10, 20, 40, 80 and then
// 100 ms, cut to the time remaining; a waitMs of 0 tries once.
bool lockExclusively(int fd, int waitMs)
{
    QDeadlineTimer deadline(waitMs);
    unsigned long pauseMs = 5;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK || deadline.hasExpired())
            return false;
        QThread::msleep(std::min<unsigned long>(pauseMs, std::max<qint64>(1, deadline.remainingTime())));
        pauseMs = std::min<unsigned long>(pauseMs * 2, 100);
    }
}

ExclusiveFile::~ExclusiveFile()
{
    close();
}

ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept
    : m_descriptor(other.m_descriptor), m_path(std::move(other.m_path))
{
    // The source must give up the descriptor, or both destructors would close it.
    other.m_descriptor = -1;
    other.m_path.clear();
}

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept
{
    if (this != &other) {
        close();
        m_descriptor = other.m_descriptor;
        m_path = std::move(other.m_path);
        other.m_descriptor = -1;
        other.m_path.clear();
    }
    return *this;
}

ExclusiveFile::Outcome ExclusiveFile::create(const QString& path, QString* errorText)
{
    close();
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty() || name.contains('\0')) {
        // The system would cut the name at the NUL and create another file than the one named.
        if (errorText != nullptr)
            *errorText = qt_error_string(EINVAL);
        return Outcome::Failed;
    }
    const int descriptor = createExclusively(AT_FDCWD, name.constData(), O_RDWR, 0666);
    if (descriptor < 0) {
        const int code = errno;
        if (errorText != nullptr)
            *errorText = qt_error_string(code);
        // A taken name is reported apart from other failures, so a caller can try another one.
        return code == EEXIST ? Outcome::NameTaken : Outcome::Failed;
    }
    m_descriptor = descriptor;
    m_path = path;
    return Outcome::Created;
}

bool ExclusiveFile::openEmpty(const QString& path, QString* errorText)
{
    close();
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty() || name.contains('\0')) {
        if (errorText != nullptr)
            *errorText = qt_error_string(EINVAL);
        return false;
    }
    // O_NONBLOCK keeps the open from waiting when the name leads to a special file; takeEmpty
    // rejects such a file and clears the flag again on a regular one.
    const int descriptor = ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        if (errorText != nullptr)
            *errorText = qt_error_string(errno);
        return false;
    }
    return takeEmpty(descriptor, path, errorText);
}

bool ExclusiveFile::adoptEmpty(int descriptor, const QString& path, QString* errorText)
{
    close();
    // Works on a duplicate, so the caller keeps and closes its own descriptor whatever the
    // outcome. Both share their status flags, so takeEmpty clearing O_NONBLOCK affects the
    // caller's too.
    const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        if (errorText != nullptr)
            *errorText = qt_error_string(errno);
        return false;
    }
    return takeEmpty(copy, path, errorText);
}

// Owns the descriptor from the start: it is closed on failure, so callers must not close it again.
bool ExclusiveFile::takeEmpty(int descriptor, const QString& path, QString* errorText)
{
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != 0) {
        ::close(descriptor);
        if (errorText != nullptr)
            *errorText = notEmptyRegularText();
        return false;
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) != 0)
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    m_descriptor = descriptor;
    m_path = path;
    return true;
}

bool ExclusiveFile::namedBy(const QString& path) const
{
    if (m_descriptor < 0 || path.isEmpty())
        return false;
    struct stat held {};
    struct stat named {};
    if (::fstat(m_descriptor, &held) != 0)
        return false;
    // Links are not followed: a link at the path that points to the held file does not count as
    // the file.
    if (::fstatat(AT_FDCWD, QFile::encodeName(path).constData(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return S_ISREG(named.st_mode) && sameNode(held, named);
}

qint64 ExclusiveFile::size() const
{
    struct stat status {};
    if (m_descriptor < 0 || ::fstat(m_descriptor, &status) != 0)
        return -1;
    return static_cast<qint64>(status.st_size);
}

bool ExclusiveFile::writeAll(const QByteArray& data, QString* errorText)
{
    if (m_descriptor < 0) {
        if (errorText != nullptr)
            *errorText = qt_error_string(EBADF);
        return false;
    }
    qint64 offset = 0;
    while (offset < data.size()) {
        // May write fewer bytes than asked, so the loop goes on from the new offset. Explicit
        // offsets start at 0 whatever the file position is.
        const ssize_t written = ::pwrite(m_descriptor, data.constData() + offset,
                                         static_cast<size_t>(data.size() - offset), offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (errorText != nullptr)
                *errorText = qt_error_string(written < 0 ? errno : EIO);
            return false;
        }
        offset += written;
    }
    // Cuts off an older, longer content: 10 bytes written over 25 leave 10. Success is reported
    // only after the data has been flushed.
    if (::ftruncate(m_descriptor, data.size()) != 0 || ::fdatasync(m_descriptor) != 0) {
        if (errorText != nullptr)
            *errorText = qt_error_string(errno);
        return false;
    }
    return true;
}

void ExclusiveFile::close()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    m_path.clear();
}

// errorText must not be null here, unlike in the class's methods.
NoReplaceRename publishHeldFile(const ExclusiveFile& file, const QString& from, const QString& to,
                                QString* errorText)
{
    if (!file.namedBy(from)) {
        *errorText = replacedText();
        return NoReplaceRename::Failed;
    }
    const NoReplaceRename outcome = renameWithoutReplacing(from, to, errorText);
    if (outcome == NoReplaceRename::TargetExists || outcome == NoReplaceRename::Failed)
        return outcome;
    if (!file.namedBy(to)) {
        // from was swapped between the check and the move: what arrived at to is not ours and
        // must not stay published under the final name.
        ::unlink(QFile::encodeName(to).constData());
        *errorText = replacedText();
        return NoReplaceRename::Failed;
    }
    // After Linked the file has both names. The old one is removed only if it still leads to the
    // held file, and the caller is told Moved.
    if (outcome == NoReplaceRename::Linked && file.namedBy(from))
        ::unlink(QFile::encodeName(from).constData());
    return NoReplaceRename::Moved;
}

} // namespace vexo::media
