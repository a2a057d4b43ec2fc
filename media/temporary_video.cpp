#include "temporary_video.h"

#include "error_output.h"
#include "exclusive_file.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QtDebug>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexo::project_data {

namespace {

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

void closeDescriptor(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The shared root, made private to this user when it is new; -1 when it cannot be used (a
// link, not a folder, or another user's).
int openRoot(bool create)
{
    const QByteArray root = QFile::encodeName(TemporaryVideo::rootPath());
    if (create) {
        QDir().mkpath(QDir::tempPath());
        if (::mkdir(root.constData(), 0700) != 0 && errno != EEXIST)
            return -1;
    }
    const int fd = media::openOwnFolder(AT_FDCWD, root.constData());
    if (fd < 0 && errno != ENOENT)
        qWarning().noquote() << "Temporary analysis folder is a link, not a folder, or another user's:"
                             << TemporaryVideo::rootPath();
    return fd;
}

// Opens (creating when needed) the lock file name in the folder: a regular file of this user,
// never reached through a link. Anything else under that name (a link, a folder, another
// user's file) is not a lock anyone of this user can hold, so it is replaced by a fresh file.
int openLockFile(int folderFd, const char* name)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::openat(folderFd, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            struct stat status {};
            if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)
                && status.st_uid == ::geteuid())
                return fd;
            ::close(fd);
        } else if (errno != ELOOP && errno != EACCES && errno != EPERM && errno != EISDIR) {
            return -1;
        }
        if (::unlinkat(folderFd, name, 0) != 0 && errno != ENOENT)
            return -1;
    }
    return -1;
}

// "cleanup.lock" of the root, held while the returned descriptor is open; -1 when not taken.
int takeCleanupLock(int rootFd, int waitMs)
{
    int fd = openLockFile(rootFd, kCleanupLockName);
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
    return QDir(QDir::tempPath()).filePath(QString::fromLatin1(kRootFolderName));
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

    const QString root = rootPath();
    if (QFileInfo(root).isSymLink())
        return fail(error, writeMessage());
    int rootFd = openRoot(true);
    if (rootFd < 0)
        return fail(error, writeMessage());

    // Held until this function returns, so that no other instance's cleanup runs between
    // making the folder and locking it as ours.
    int cleanupLockFd = takeCleanupLock(rootFd, kCleanupLockWaitMs);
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
    if (QFileInfo(rootPath()).isSymLink())
        return;
    int rootFd = openRoot(false);
    if (rootFd < 0)
        return;

    // Another process holding the lock is creating a result right now; its folder may not be
    // locked yet, so stale folders wait for the next run.
    int cleanupLockFd = takeCleanupLock(rootFd, 0);
    if (cleanupLockFd < 0) {
        closeDescriptor(rootFd);
        return;
    }

    const QDir rootDir(rootPath());
    const QStringList folders =
        rootDir.entryList({QStringLiteral("result-*")},
                          QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : folders) {
        const QByteArray encoded = QFile::encodeName(name);
        // Links and folders of other users are never entered.
        int folderFd = media::openOwnFolder(rootFd, encoded.constData());
        if (folderFd < 0)
            continue;
        // No lock file at all: the folder's owner died before locking it (creation holds
        // "cleanup.lock" until then, so nobody is about to). A link under the lock's name is
        // no lock an owner ever holds: owners create a plain file of their own.
        int ownerLockFd = ::openat(folderFd, kOwnerLockName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        const bool unowned = ownerLockFd >= 0 ? media::lockExclusively(ownerLockFd, 0)
                                              : (errno == ENOENT || errno == ELOOP);
        if (unowned) {
            const QString folderPath = rootDir.filePath(name);
            removeFolderContents(folderFd, folderPath);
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

} // namespace vexo::project_data
