#include "temporary_video.h"

#include "error_output.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLockFile>
#include <QTemporaryDir>
#include <QtDebug>

namespace vexo::project_data {

namespace {

using media::fail;

constexpr auto kRootFolderName = "vexo-motion-results-v1";
constexpr auto kCleanupLockName = "cleanup.lock";
constexpr auto kOwnerLockName = "owner.lock";
constexpr auto kFrameFileName = "frames.bin";
constexpr int kCleanupLockWaitMs = 5000;
constexpr qint32 kStoredImageFormat = QImage::Format_ARGB32;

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

// A stale time of 0 means a lock is never broken because of its age: QLockFile then takes
// over a lock file only when the process recorded in it is no longer running.
std::unique_ptr<QLockFile> makeLock(const QString& path)
{
    auto lock = std::make_unique<QLockFile>(path);
    lock->setStaleLockTime(0);
    return lock;
}

void removeFrameFile(const QString& folderPath)
{
    const QString path = QDir(folderPath).filePath(QString::fromLatin1(kFrameFileName));
    if (QFileInfo::exists(path) && !QFile::remove(path))
        qWarning().noquote() << "Could not remove temporary analysis result:" << path;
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
    if (m_folderPath.isEmpty())
        return;
    removeFrameFile(m_folderPath);
    if (m_ownerLock)
        m_ownerLock->unlock();
    m_ownerLock.reset();
    if (!QDir().rmdir(m_folderPath))
        qWarning().noquote() << "Temporary analysis directory retained for next cleanup:"
                             << m_folderPath;
}

QString TemporaryVideo::rootPath()
{
    return QDir(QDir::tempPath()).filePath(QString::fromLatin1(kRootFolderName));
}

bool TemporaryVideo::create(QString* error)
{
    if (!m_folderPath.isEmpty())
        return fail(error, writeMessage());

    removeStaleResults();

    const QString root = rootPath();
    if (QFileInfo(root).isSymLink() || !QDir().mkpath(root))
        return fail(error, writeMessage());

    // Held until this function returns, so that no other instance's cleanup runs between
    // making the folder and locking it as ours.
    const auto cleanupLock = makeLock(QDir(root).filePath(QString::fromLatin1(kCleanupLockName)));
    if (!cleanupLock->tryLock(kCleanupLockWaitMs))
        return fail(error, writeMessage());

    QTemporaryDir folder(QDir(root).filePath(QStringLiteral("result-XXXXXX")));
    if (!folder.isValid())
        return fail(error, writeMessage());

    auto ownerLock = makeLock(QDir(folder.path()).filePath(QString::fromLatin1(kOwnerLockName)));
    if (!ownerLock->tryLock(0))
        return fail(error, writeMessage());

    // From here on the folder is ours to remove, in the destructor.
    m_folderPath = folder.path();
    m_ownerLock = std::move(ownerLock);
    folder.setAutoRemove(false);

    m_frameFile.setFileName(QDir(m_folderPath).filePath(QString::fromLatin1(kFrameFileName)));
    if (!m_frameFile.open(QIODevice::WriteOnly))
        return fail(error, writeMessage());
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

    QFile file(QDir(m_folderPath).filePath(QString::fromLatin1(kFrameFileName)));
    if (!file.open(QIODevice::ReadOnly) || !file.seek(m_offsets[static_cast<size_t>(index)]))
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
    const QString root = rootPath();
    const QFileInfo rootInfo(root);
    if (!rootInfo.exists() || rootInfo.isSymLink())
        return;

    // Another process holding the lock is creating a result right now; its folder may not be
    // locked yet, so stale folders wait for the next run.
    const auto cleanupLock = makeLock(QDir(root).filePath(QString::fromLatin1(kCleanupLockName)));
    if (!cleanupLock->tryLock(0))
        return;

    const QDir rootDir(root);
    const QStringList folders =
        rootDir.entryList({QStringLiteral("result-*")},
                          QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : folders) {
        const QString folderPath = rootDir.filePath(name);
        if (QFileInfo(folderPath).isSymLink())
            continue;
        const auto ownerLock =
            makeLock(QDir(folderPath).filePath(QString::fromLatin1(kOwnerLockName)));
        if (!ownerLock->tryLock(0))
            continue;
        removeFrameFile(folderPath);
        ownerLock->unlock();
        rootDir.rmdir(name);
    }
}

} // namespace vexo::project_data
