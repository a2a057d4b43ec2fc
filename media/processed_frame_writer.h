#pragma once

#include "libav_video_sink.h"
#include "processing_callbacks.h"
#include "temporary_video.h"
#include "video_export_settings.h"
#include "video_frame.h"
#include "video_info.h"

#include <QString>

#include <memory>

namespace vexo::media {

// The single output of a processing run: the processed frames go into a stored result (a
// preview run) or, without one, into an H.264 sink opened on the staging file that the run has
// reserved for the exported MP4. Adds no messages of its own. Used once per run, on the run's
// thread; destroying it aborts an unfinished sink, which deletes the staging video.
class ProcessedFrameWriter {
public:
    // result may be empty (an export run); cancel is handed to the sink.
    ProcessedFrameWriter(std::shared_ptr<project_data::TemporaryVideo> result,
                         const project_data::CancellationCallback& cancel);

    ProcessedFrameWriter(const ProcessedFrameWriter&) = delete;
    ProcessedFrameWriter& operator=(const ProcessedFrameWriter&) = delete;

    // With a stored result the run has already created it, so this only marks the writer open.
    // stagingDescriptor is the run's descriptor on the staging video (-1: none), which the
    // sink writes through instead of opening the name again.
    bool open(const QString& outputPath, const VideoInfo& info,
              const project_data::VideoExportSettings& settings, QString* error,
              int stagingDescriptor = -1);
    bool writeFrame(const VideoFrame& frame, QString* error);
    bool finish(QString* error);
    // A stored result is left as it is for its owner to drop.
    void abort();
    bool isOpen() const;

    bool wasCancelled() const { return m_sink.wasCancelled(); }
    const QString& cleanupWarning() const { return m_sink.cleanupWarning(); }

private:
    std::shared_ptr<project_data::TemporaryVideo> m_result;
    libav::LibavVideoSink m_sink;
    bool m_open = false;
};

} // namespace vexo::media
