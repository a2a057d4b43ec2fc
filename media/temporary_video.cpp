#include "temporary_video.h"

#include "error_output.h"
#include "exclusive_file.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QtDebug>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexo::project_data {

namespace {

using media::closeDescriptor;
using media::fail;

constexpr auto kRootFolderName = "vexo-motion-results-v1";
constexpr auto kCleanupLockName = "cleanup.lock";
constexpr auto kOwnerLockName = "owner.lock";
constexpr auto kFrameFileName = "frames.bin";
constexpr int kCleanupLockWaitMs = 5000;
constexpr qint32 kStoredImageFormat = QImage::Format_ARGB32;

std::atomic<TemporaryVideo::FolderCreatedHook> folderCreatedHook{nullptr};

QString writeMessage()
{
    return QCoreApplication::translate(
        "TemporaryVideo",
        "Could not write the temporary analysis result. Check free disk space and access to the "
        "temporary folder.");
}

QString readMessage()
{
    return QCoreApplication::translate("TemporaryVideo",
                                       "Could not read the temporary analysis result. Run the "
                                       "analysis again.");
}

// The shared root's name in the temporary folder, the first choice of every user.
QString sharedRootPath()
{
    return QDir(QDir::tempPath()).filePath(QString::fromLatin1(kRootFolderName));
}

// This user's own root beside the shared one, for when the shared name is taken by something
// that is not this user's private folder (another user's root, say).
QString userRootPath()
{
    return sharedRootPath() + QLatin1Char('-') + QString::number(::geteuid());
}

// Opens the root at path (made first, private to this user, when create is set and nothing is
// there): a folder of this user, reached without following a link, that no other user can
// write into. -1 otherwise, with errno ENOENT when nothing is there.
int openPrivateRoot(const QString& path, bool create)
{
    const QByteArray name = QFile::encodeName(path);
    if (create && ::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return -1;
    struct stat status {};
    const int fd = media::openOwnFolder(AT_FDCWD, name.constData(), &status);
    if (fd >= 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// Why openPrivateRoot refused a root, for the log.
QString refusalReason(int code)
{
    if (code == EPERM || code == ELOOP || code == ENOTDIR)
        return QStringLiteral("it is a link, not a folder, another user's or open to other users");
    return qt_error_string(code);
}

// The root a new result goes to, made when absent: the shared name while it is absent or this
// user's private folder, else this user's own root beside it, under the same checks. *path
// receives the root's path; -1 when neither can be used.
int openRootForResult(QString* path)
{
    QDir().mkpath(QDir::tempPath());
    *path = sharedRootPath();
    int fd = openPrivateRoot(*path, true);
    if (fd >= 0)
        return fd;
    const QString sharedRefusal = refusalReason(errno);
    qInfo().noquote() << "Temporary analysis folder" << *path
                      << QStringLiteral("cannot be used (%1); using this user's own beside it.")
                             .arg(sharedRefusal);
    *path = userRootPath();
    fd = openPrivateRoot(*path, true);
    if (fd < 0) {
        const QString ownRefusal = refusalReason(errno);
        qWarning().noquote() << "Temporary analysis folder" << *path << "cannot be used:" << ownRefusal;
    }
    return fd;
}

// Puts the entry name of the folder behind folderFd (at folderPath) out of the way: it stands
// where a lock file belongs and is no lock file an owner of this user can hold. A link is
// dropped (it holds nothing), an empty folder removed, anything else renamed to
// "<name>.aside-XXXXXX" in the folder behind asideFd (at asidePath) and reported. False, with a
// warning naming the entry, when it stays where it is.
bool putAside(int folderFd, const char* name, const QString& folderPath, int asideFd,
              const QString& asidePath)
{
    struct stat status {};
    if (::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (S_ISLNK(status.st_mode) && ::unlinkat(folderFd, name, 0) == 0)
        return true;
    if (S_ISDIR(status.st_mode) && ::unlinkat(folderFd, name, AT_REMOVEDIR) == 0)
        return true;
    const QString entryPath = QDir(folderPath).filePath(QString::fromLocal8Bit(name));
    for (int attempt = 0; attempt < 8; ++attempt) {
        QByteArray aside = QByteArray(name) + ".aside-";
        for (int i = 0; i < 6; ++i)
            aside += "abcdefghijklmnopqrstuvwxyz0123456789"[QRandomGenerator::global()->bounded(36)];
        int moved = ::renameat2(folderFd, name, asideFd, aside.constData(), RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
            // Without RENAME_NOREPLACE: the random name is taken only when nothing stands there.
            struct stat taken {};
            if (::fstatat(asideFd, aside.constData(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
                continue;
            moved = ::renameat(folderFd, name, asideFd, aside.constData());
        }
        if (moved == 0) {
            qWarning().noquote() << "Set aside an entry in place of a temporary analysis lock:"
                                 << entryPath << "->"
                                 << QDir(asidePath).filePath(QString::fromLatin1(aside));
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    qWarning().noquote() << "Could not set aside an entry in place of a temporary analysis lock:"
                         << entryPath;
    return false;
}

// Opens the lock file name of the folder behind folderFd for taking its lock: a regular file of
// this user, reached without following a link, created when absent; one of this user's that
// this user may not open is made readable and writable for its owner first. -1 with errno
// EPERM when something else stands under that name, with errno of the failure otherwise.
int openOwnLockFile(int folderFd, const char* name, bool create)
{
    struct stat status {};
    if (::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
            errno = EPERM;
            return -1;
        }
    } else if (errno != ENOENT || !create) {
        return -1;
    }
    const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0);
    int fd = ::openat(folderFd, name, flags, 0600);
    if (fd < 0 && errno == EACCES && ::fchmodat(folderFd, name, 0600, 0) == 0)
        fd = ::openat(folderFd, name, flags, 0600);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// Opens (creating when needed) the lock file name in the root. Anything else under that name
// (a link, a folder, another user's or a special file) is not a lock anyone of this user can
// hold, so it is put aside and a fresh file made in its place.
int openLockFile(int folderFd, const char* name, const QString& folderPath)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = openOwnLockFile(folderFd, name, true);
        if (fd >= 0 || errno != EPERM)
            return fd;
        if (!putAside(folderFd, name, folderPath, folderFd, folderPath))
            return -1;
    }
    return -1;
}

// "cleanup.lock" of the root, held while the returned descriptor is open; -1 when not taken.
int takeCleanupLock(int rootFd, const QString& rootPath, int waitMs)
{
    int fd = openLockFile(rootFd, kCleanupLockName, rootPath);
    if (fd >= 0 && !media::lockExclusively(fd, waitMs))
        closeDescriptor(fd);
    return fd;
}

void removeFrameFile(int folderFd, const QString& folderPath)
{
    if (::unlinkat(folderFd, kFrameFileName, 0) != 0 && errno != ENOENT)
        qWarning().noquote() << "Could not remove temporary analysis result:"
                             << QDir(folderPath).filePath(QString::fromLatin1(kFrameFileName));
}

// Removes the folder's frame file and its lock file (while the lock is still held), leaving the
// empty folder to the caller.
void removeFolderContents(int folderFd, const QString& folderPath)
{
    removeFrameFile(folderFd, folderPath);
    ::unlinkat(folderFd, kOwnerLockName, 0);
}

// Removes the result folders of the root at rootPath whose owner process is gone.
void removeStaleResultsIn(const QString& rootPath)
{
    int rootFd = openPrivateRoot(rootPath, false);
    if (rootFd < 0)
        return;

    // Another process holding the lock is creating a result right now; its folder may not be
    // locked yet, so stale folders wait for the next run.
    int cleanupLockFd = takeCleanupLock(rootFd, rootPath, 0);
    if (cleanupLockFd < 0) {
        closeDescriptor(rootFd);
        return;
    }

    const QDir rootDir(rootPath);
    const QStringList folders =
        rootDir.entryList({QStringLiteral("result-*")},
                          QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : folders) {
        const QByteArray encoded = QFile::encodeName(name);
        // Links and folders of other users are never entered.
        int folderFd = media::openOwnFolder(rootFd, encoded.constData());
        if (folderFd < 0)
            continue;
        // A living owner holds the lock of its "owner.lock", a regular file of this user that it
        // created itself. No lock file at all: the folder's owner died before locking it
        // (creation holds "cleanup.lock" until then, so nobody is about to). Anything else under
        // the lock's name (a link, a folder, another user's or a special file) is no lock an
        // owner ever holds, so the folder is stale whatever stands there.
        int ownerLockFd = openOwnLockFile(folderFd, kOwnerLockName, false);
        const bool stale = ownerLockFd >= 0 ? media::lockExclusively(ownerLockFd, 0)
                                            : (errno == ENOENT || errno == EPERM);
        if (stale) {
            const QString folderPath = rootDir.filePath(name);
            removeFrameFile(folderFd, folderPath);
            if (ownerLockFd >= 0)
                ::unlinkat(folderFd, kOwnerLockName, 0);
            else
                putAside(folderFd, kOwnerLockName, folderPath, rootFd, rootPath);
            closeDescriptor(ownerLockFd);
            closeDescriptor(folderFd);
            ::unlinkat(rootFd, encoded.constData(), AT_REMOVEDIR);
        }
        closeDescriptor(ownerLockFd);
        closeDescriptor(folderFd);
    }
    closeDescriptor(cleanupLockFd);
    closeDescriptor(rootFd);
}

} // namespace

TemporaryVideo::TemporaryVideo(const VideoInfo& info)
    : m_info(info)
{
}

TemporaryVideo::~TemporaryVideo()
{
    if (m_frameFile.isOpen())
        m_frameFile.close();
    if (m_folderPath.isEmpty()) {
        closeDescriptor(m_ownerLockFd);
        closeDescriptor(m_folderFd);
        return;
    }
    removeFolderContents(m_folderFd, m_folderPath);
    closeDescriptor(m_ownerLockFd);
    closeDescriptor(m_folderFd);
    if (!QDir().rmdir(m_folderPath))
        qWarning().noquote() << "Temporary analysis directory retained for next cleanup:"
                             << m_folderPath;
}

QString TemporaryVideo::rootPath()
{
    const QString shared = sharedRootPath();
    int fd = openPrivateRoot(shared, false);
    if (fd < 0 && errno != ENOENT)
        return userRootPath();
    closeDescriptor(fd);
    return shared;
}

void TemporaryVideo::setFolderCreatedHookForTesting(FolderCreatedHook hook)
{
    folderCreatedHook.store(hook);
}

bool TemporaryVideo::create(QString* error)
{
    if (!m_folderPath.isEmpty())
        return fail(error, writeMessage());

    removeStaleResults();

    QString root;
    int rootFd = openRootForResult(&root);
    if (rootFd < 0)
        return fail(error, writeMessage());

    // Held until this function returns, so that no other instance's cleanup runs between
    // making the folder and locking it as ours.
    int cleanupLockFd = takeCleanupLock(rootFd, root, kCleanupLockWaitMs);
    const auto release = [&] {
        closeDescriptor(cleanupLockFd);
        closeDescriptor(rootFd);
    };
    if (cleanupLockFd < 0) {
        release();
        return fail(error, writeMessage());
    }

    // mkdtemp makes a new folder of its own, accessible to this user alone.
    QByteArray folderTemplate = QFile::encodeName(QDir(root).filePath(QStringLiteral("result-XXXXXX")));
    if (::mkdtemp(folderTemplate.data()) == nullptr) {
        release();
        return fail(error, writeMessage());
    }
    const QString folderPath = QFile::decodeName(folderTemplate);
    const QByteArray folderName = QFile::encodeName(QFileInfo(folderPath).fileName());
    if (const FolderCreatedHook hook = folderCreatedHook.load())
        hook(folderPath);

    // Everything inside is reached through this descriptor, so a folder renamed or replaced
    // under its name afterwards is never written to.
    int folderFd = media::openOwnFolder(rootFd, folderName.constData());
    int ownerLockFd = -1;
    if (folderFd >= 0)
        ownerLockFd = media::createExclusively(folderFd, kOwnerLockName, O_RDWR, 0600);
    if (ownerLockFd < 0 || !media::lockExclusively(ownerLockFd, 0)) {
        if (folderFd >= 0)
            ::unlinkat(folderFd, kOwnerLockName, 0);
        closeDescriptor(ownerLockFd);
        closeDescriptor(folderFd);
        ::unlinkat(rootFd, folderName.constData(), AT_REMOVEDIR);
        release();
        return fail(error, writeMessage());
    }

    // From here on the folder is ours to remove, in the destructor.
    m_folderPath = folderPath;
    m_folderFd = folderFd;
    m_ownerLockFd = ownerLockFd;

    const int frameFd = media::createExclusively(m_folderFd, kFrameFileName, O_WRONLY, 0600);
    release();
    if (frameFd < 0)
        return fail(error, writeMessage());
    m_frameFile.setFileName(QDir(m_folderPath).filePath(QString::fromLatin1(kFrameFileName)));
    if (!m_frameFile.open(frameFd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(frameFd);
        return fail(error, writeMessage());
    }
    return true;
}

bool TemporaryVideo::writeFrame(const media::VideoFrame& frame, QString* error)
{
    if (!m_frameFile.isOpen() || frame.image.isNull())
        return fail(error, writeMessage());

    const QImage image = frame.image.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return fail(error, writeMessage());

    const qint64 recordStart = m_frameFile.pos();
    QDataStream stream(&m_frameFile);
    stream << qint32(image.width()) << qint32(image.height()) << kStoredImageFormat
           << qint64(image.bytesPerLine()) << qint64(frame.timestampUs)
           << qint64(frame.frameIndex);
    if (stream.status() != QDataStream::Ok)
        return fail(error, writeMessage());

    const qint64 imageBytes = image.sizeInBytes();
    const qint64 written =
        m_frameFile.write(reinterpret_cast<const char*>(image.constBits()), imageBytes);
    if (written != imageBytes)
        return fail(error, writeMessage());

    m_offsets.push_back(recordStart);
    m_storedBytes = m_frameFile.pos();
    return true;
}

bool TemporaryVideo::finish(QString* error)
{
    if (!m_frameFile.isOpen() || !m_frameFile.flush())
        return fail(error, writeMessage());
    m_frameFile.close();
    m_completedAt = QDateTime::currentDateTime();
    return true;
}

bool TemporaryVideo::readFrame(qint64 index, media::VideoFrame* frame, QString* error) const
{
    if (frame == nullptr || m_completedAt.isNull() || index < 0 || index >= frameCount())
        return fail(error, readMessage());

    const int fd = ::openat(m_folderFd, kFrameFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(error, readMessage());
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(error, readMessage());
    }
    if (!file.seek(m_offsets[static_cast<size_t>(index)]))
        return fail(error, readMessage());

    QDataStream stream(&file);
    qint32 width = 0;
    qint32 height = 0;
    qint32 format = 0;
    qint64 bytesPerLine = 0;
    qint64 timestampUs = 0;
    qint64 frameIndex = 0;
    stream >> width >> height >> format >> bytesPerLine >> timestampUs >> frameIndex;
    if (stream.status() != QDataStream::Ok || width != m_info.frameSize.width()
        || height != m_info.frameSize.height() || bytesPerLine <= 0
        || format != kStoredImageFormat)
        return fail(error, readMessage());

    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull() || image.bytesPerLine() != bytesPerLine)
        return fail(error, readMessage());

    const qint64 imageBytes = image.sizeInBytes();
    if (file.read(reinterpret_cast<char*>(image.bits()), imageBytes) != imageBytes)
        return fail(error, readMessage());

    frame->image = std::move(image);
    frame->timestampUs = timestampUs;
    frame->frameIndex = frameIndex;
    return true;
}

void TemporaryVideo::removeStaleResults()
{
    // This user's results stand in the shared root, or in the own root beside it while the
    // shared name was taken: both are cleaned when they are this user's private folders.
    for (const QString& root : {sharedRootPath(), userRootPath()})
        removeStaleResultsIn(root);
}

} // namespace vexo::project_data
