#pragma once

#include "video_frame.h"
#include "video_info.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

class QLockFile;

namespace vexo::project_data {

// The uncompressed frames of one processing result, kept in a folder of their own under the
// system temporary directory. Shared by everyone who needs the result; the folder goes with
// the last holder. The folder carries "owner.lock", held by this process from create() to
// destruction, so another instance's cleanup never removes a result that is still alive.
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

    // Removes result folders whose owner process is gone. Called at program start and before
    // each new result is created.
    static void removeStaleResults();
    static QString rootPath();

private:
    VideoInfo m_info;
    QString m_folderPath;
    std::unique_ptr<QLockFile> m_ownerLock;
    QFile m_frameFile;
    std::vector<qint64> m_offsets;
    QDateTime m_completedAt;
    qint64 m_storedBytes = 0;
};

} // namespace vexo::project_data
