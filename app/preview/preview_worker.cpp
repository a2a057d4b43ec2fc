/*
 * Runs one pipeline request per call and turns its progress callbacks and its result into signals
 * that carry the generation id.
 */
#include "preview_worker.h"

#include <QMetaType>

#include <utility>

namespace vexo::ui::preview {

PreviewWorker::PreviewWorker(PipelineFactory pipelineFactory)
    : m_pipelineFactory(std::move(pipelineFactory))
{
    // Both records cross to the GUI thread in queued connections.
    qRegisterMetaType<project_data::ProcessingProgress>();
    qRegisterMetaType<project_data::ProcessingResult>();
}

void PreviewWorker::process(quint64 generationId, const project_data::ProcessingRequest& request,
                            const RunCancelFlag& cancelFlag)
{
    // Blocks this thread until the run ends, so a cancellation has to come through the shared
    // flag, not a queued call.
    project_data::ProcessingResult result = runThrottledPipeline(
        m_pipelineFactory, request, cancelFlag,
        [this, generationId](const project_data::ProcessingProgress& progress) {
            emit progressChanged(generationId, progress);
        });
    emit finished(generationId, std::move(result));
}

} // namespace vexo::ui::preview
