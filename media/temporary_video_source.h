#pragma once

#include "temporary_video.h"
#include "video_frame.h"
#include "video_info.h"
#include "video_source.h"

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace vexo::media {

// Plays a stored processing result back as a video source, numbered like the source video:
// stored frame 0 is source frame firstFrameIndex, so processed frame k is shown and exported as
// frame k of the source. Keeps the stored result alive for as long as it exists, even closed.
//
// Used by one thread (the playback worker or the pipeline); the result itself is only read
// once finished, so other holders may keep it at the same time.
class TemporaryVideoSource final : public IVideoSource {
    Q_DECLARE_TR_FUNCTIONS(TemporaryVideoSource)

public:
    TemporaryVideoSource(std::shared_ptr<project_data::TemporaryVideo> result, qint64 firstFrameIndex);

    TemporaryVideoSource(const TemporaryVideoSource&) = delete;
    TemporaryVideoSource& operator=(const TemporaryVideoSource&) = delete;

    // filePath is ignored: the source reads its stored result.
    bool open(const QString& filePath, QString* error) override;
    bool openPrepared(const VideoInfo& info, QString* error) override;
    // Keeps the record.
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    const VideoInfo& videoInfo() const override { return m_info; }
    // Rounds to the nearest frame (the file source rounds up).
    bool seekToTimeUs(qint64 timeUs, QString* error) override;
    bool seekToFrame(qint64 frameIndex, QString* error) override;
    ReadStatus readFrame(VideoFrame* frame, QString* error) override;
    ReadStatus skipFrame(qint64* frameIndex, qint64* timestampUs, QString* error) override;
    // A stored result never gives up on its own.
    bool isCancelled() const override { return false; }

    qint64 firstFrameIndex() const { return m_firstFrameIndex; }

private:
    bool hasFrames() const;
    ReadStatus readNext(VideoFrame* frame, QString* error);

    std::shared_ptr<project_data::TemporaryVideo> m_result;
    VideoInfo m_info;
    qint64 m_firstFrameIndex = 0;
    qint64 m_position = 0;
    bool m_open = false;
};

} // namespace vexo::media
