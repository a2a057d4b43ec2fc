/*
 * Routes a run's frames to the stored result if there is one, otherwise to the sink. The choice is
 * fixed at construction, so open, writeFrame and finish agree on the target.
 */
#include "processed_frame_writer.h"

namespace vexo::media {

ProcessedFrameWriter::ProcessedFrameWriter(std::shared_ptr<project_data::TemporaryVideo> result,
                                           const project_data::CancellationCallback& cancel)
    : m_result(std::move(result))
    , m_sink(cancel)
{
}

bool ProcessedFrameWriter::open(const QString& outputPath, const VideoInfo& info,
                                const project_data::VideoExportSettings& settings, QString* error,
                                int stagingDescriptor)
{
    m_open = m_result ? true
                      : m_sink.openReserved(outputPath, info, settings, error, stagingDescriptor);
    return m_open;
}

bool ProcessedFrameWriter::writeFrame(const VideoFrame& frame, QString* error)
{
    if (m_result)
        return m_result->writeFrame(frame, error);
    return m_sink.writeFrame(frame, error);
}

bool ProcessedFrameWriter::finish(QString* error)
{
    if (!m_result)
        return m_sink.finish(error);
    const bool finished = m_result->finish(error);
    // Cleared even when finishing failed, so isOpen() turns false either way.
    m_open = false;
    return finished;
}

void ProcessedFrameWriter::abort()
{
    m_open = false;
    // Called in a stored-result run too, where open never reached the sink.
    m_sink.abort();
}

bool ProcessedFrameWriter::isOpen() const
{
    // An export asks the sink itself, because finish leaves m_open unchanged on that route.
    return m_result ? m_open : m_sink.isOpen();
}

} // namespace vexo::media
