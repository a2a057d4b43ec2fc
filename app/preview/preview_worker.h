#pragma once

#include "app/pipeline_job.h"
#include "zavara/processing_progress.h"
#include "zavara/processing_request.h"
#include "zavara/processing_result.h"

#include <QObject>
#include <QtGlobal>

namespace vexo::ui::preview {

// Makes analysis results. Lives on the preview controller's thread "Processed video preview"
// and runs one pipeline per request there; it keeps nothing between runs. Every reply carries
// the generation id of the request it answers, and the controller drops replies that are no
// longer current.
class PreviewWorker : public QObject {
    Q_OBJECT

public:
    // Created without a parent: the owner moves it to its thread and has the thread's finished
    // signal delete it there.
    explicit PreviewWorker(PipelineFactory pipelineFactory = {});

    // Worker thread. Runs the request to its end and then emits finished exactly once.
    void process(quint64 generationId, const project_data::ProcessingRequest& request,
                 const RunCancelFlag& cancelFlag);

signals:
    void progressChanged(qulonglong generationId, vexo::project_data::ProcessingProgress progress);
    void finished(qulonglong generationId, vexo::project_data::ProcessingResult result);

private:
    PipelineFactory m_pipelineFactory;
};

} // namespace vexo::ui::preview
