/*
 * Runs an export synchronously on the thread that calls process. Progress signals leave from
 * inside the pipeline run, and finished follows once the pipeline has returned, so no progress of
 * an operation is emitted after its result.
 */
#include "export_worker.h"

#include <QMetaType>

#include <utility>

namespace vexo::ui::exporting {

ExportWorker::ExportWorker(PipelineFactory pipelineFactory)
    : m_pipelineFactory(std::move(pipelineFactory))
{
    // Both records cross to the GUI thread in queued connections.
    qRegisterMetaType<project_data::ProcessingProgress>();
    qRegisterMetaType<project_data::ProcessingResult>();
}

void ExportWorker::process(quint64 operationId, const project_data::ProcessingRequest& request,
                           const RunCancelFlag& cancelFlag)
{
    project_data::ProcessingResult result = runThrottledPipeline(
        m_pipelineFactory, request, cancelFlag,
        [this, operationId](const project_data::ProcessingProgress& progress) {
            emit progressChanged(operationId, progress);
        });
    emit finished(operationId, std::move(result));
}

} // namespace vexo::ui::exporting
