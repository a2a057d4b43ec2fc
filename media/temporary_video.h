#pragma once

#include "video_frame.h"
#include "video_info.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <vector>

namespace vexo::project_data {

// The uncompressed frames of one processing result, kept in a folder of their own under the
// system temporary directory. Shared by everyone who needs the result; the folder goes with
// the last holder. The folder carries "owner.lock", held by this process from create() to
// destruction, so another instance's cleanup never removes a result that is still alive.
//
// The locks are advisory locks of the operating system on the open lock files: they end with
// the process that holds them, so a lock file left by a crash, with any content or none, never
// blocks anyone; whatever else stands under a lock's name (a folder, a link, another user's
// file) is put aside. The folder is private to this user and its files are created through the
// folder's descriptor, never by following a link.
//
// The results go below a root in the temporary folder: "vexo-motion-results-v1", shared by
// all users, while it is absent or this user's private folder; when the name is taken by
// anything else (another user's root, a link), this user's own "vexo-motion-results-v1-<uid>"
// beside it, under the same checks.
//
// Written by one thread (the pipeline) until finish(); afterwards only read, possibly from
// another thread. Every read opens its own file handle, so concurrent reads are safe.
class TemporaryVideo {
public:
    explicit TemporaryVideo(const VideoInfo& info);
    ~TemporaryVideo();

    TemporaryVideo(const TemporaryVideo&) = delete;
    TemporaryVideo& operator=(const TemporaryVideo&) = delete;

    bool create(QString* error);
    bool writeFrame(const media::VideoFrame& frame, QString* error);
    bool finish(QString* error);
    bool readFrame(qint64 index, media::VideoFrame* frame, QString* error) const;

    qint64 frameCount() const { return static_cast<qint64>(m_offsets.size()); }
    qint64 storageBytes() const { return m_storedBytes; }
    const QDateTime& completedAt() const { return m_completedAt; }
    const VideoInfo& videoInfo() const { return m_info; }
    // Empty until create() succeeds.
    const QString& folderPath() const { return m_folderPath; }

    // Removes result folders whose owner process is gone, in both roots this user's results
    // may stand in. Called at program start and before each new result is created.
    static void removeStaleResults();
    // The root a new result goes to (see above); made by create() when absent.
    static QString rootPath();

    // Test seam: called by create() with the new folder's path right after the folder is made
    // and before anything is created in it. Null (the default) does nothing.
    using FolderCreatedHook = void (*)(const QString& folderPath);
    static void setFolderCreatedHookForTesting(FolderCreatedHook hook);

private:
    VideoInfo m_info;
    QString m_folderPath;
    // Descriptor of the result folder, and of the open, locked "owner.lock"; -1 when absent.
    int m_folderFd = -1;
    int m_ownerLockFd = -1;
    QFile m_frameFile;
    std::vector<qint64> m_offsets;
    QDateTime m_completedAt;
    qint64 m_storedBytes = 0;
};

} // namespace vexo::project_data
