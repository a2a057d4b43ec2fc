#pragma once

#include "video_export_settings.h"
#include "video_frame.h"
#include "video_info.h"

#include <QString>

namespace vexo::media {

// An encoded frame sink. Used from one thread at a time.
class IVideoSink {
public:
    virtual ~IVideoSink() = default;
    virtual bool open(const QString& outputPath, const VideoInfo& source,
                      const project_data::VideoExportSettings& settings, QString* error) = 0;
    virtual bool writeFrame(const VideoFrame& frame, QString* error) = 0;
    virtual bool finish(QString* error) = 0;
    virtual void abort() = 0;
    virtual bool isOpen() const = 0;
};

} // namespace vexo::media
