#pragma once

#include "app/pipeline_job.h"
#include "zavara/processing_progress.h"
#include "zavara/processing_request.h"
#include "zavara/processing_result.h"

#include <QObject>
#include <QtGlobal>

namespace vexo::ui::exporting {

// Saves processed videos. Lives on the export controller's thread "Processed video export"
// and runs one pipeline per request there; it keeps nothing between runs. Every reply carries
// the operation id of the request it answers, and the controller drops replies that are no
// longer current.
class ExportWorker : public QObject {
    Q_OBJECT

public:
    // Created without a parent: the owner moves it to its thread and has the thread's finished
    // signal delete it there.
    explicit ExportWorker(PipelineFactory pipelineFactory = {});

    // Worker thread. Runs the request to its end and then emits finished exactly once.
    void process(quint64 operationId, const project_data::ProcessingRequest& request,
                 const RunCancelFlag& cancelFlag);

signals:
    void progressChanged(qulonglong operationId, vexo::project_data::ProcessingProgress progress);
    void finished(qulonglong operationId, vexo::project_data::ProcessingResult result);

private:
    PipelineFactory m_pipelineFactory;
};

} // namespace vexo::ui::exporting
