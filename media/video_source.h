#pragma once

#include "video_frame.h"
#include "video_info.h"

#include <QString>

namespace vexo::media {

// A frame source: a decoded file or a stored processing result. Used from one thread at a time.
class IVideoSource {
public:
    virtual ~IVideoSource() = default;
    virtual bool open(const QString& filePath, QString* error) = 0;
    virtual bool openPrepared(const VideoInfo& info, QString* error) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual const VideoInfo& videoInfo() const = 0;
    virtual bool seekToTimeUs(qint64 timeUs, QString* error) = 0;
    virtual bool seekToFrame(qint64 frameIndex, QString* error) = 0;
    virtual ReadStatus readFrame(VideoFrame* frame, QString* error) = 0;
    virtual ReadStatus skipFrame(qint64* frameIndex, qint64* timestampUs, QString* error) = 0;
    virtual bool isCancelled() const = 0;
};

} // namespace vexo::media
