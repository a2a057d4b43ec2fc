/*
 * Runs a processing request synchronously, with a filter in front of the progress receiver that
 * drops reports coming too soon after the last one passed on. The pipeline comes from the factory
 * if one is set; otherwise a standard one is built for this run alone.
 */
#include "pipeline_job.h"

#include "zavara/video_processing_pipeline.h"

#include <QElapsedTimer>
#include <QString>

namespace vexo::ui {

namespace {

constexpr qint64 kProgressIntervalMs = 100;

struct ThrottleState {
    QElapsedTimer sinceLastReport;
    QString lastStageName;
};

} // namespace

project_data::ProcessingResult runThrottledPipeline(
    const PipelineFactory& factory, const project_data::ProcessingRequest& request,
    const RunCancelFlag& cancelFlag,
    const std::function<void(const project_data::ProcessingProgress&)>& report)
{
    auto state = std::make_shared<ThrottleState>();
    state->sinceLastReport.start();

    const project_data::ProcessingProgressCallback progress =
        [state, report](const project_data::ProcessingProgress& value) {
            const bool stageChanged = value.stageName != state->lastStageName;
            const bool complete =
                value.totalFrames > 0 && value.completedFrames >= value.totalFrames;
            // The stored stage name starts empty, so a first report with a named stage passes at
            // once. Within that stage a report 40 ms later is dropped, while one 100 ms later
            // passes because the comparison is strict.
            if (!stageChanged && !complete
                && state->sinceLastReport.elapsed() < kProgressIntervalMs)
                return;
            if (report)
                report(value);
            state->lastStageName = value.stageName;
            state->sinceLastReport.restart();
        };
    const project_data::CancellationCallback cancel = [cancelFlag] {
        // A null flag means that this callback never asks for cancellation.
        return cancelFlag && cancelFlag->load();
    };

    if (factory) {
        const std::unique_ptr<processing::IProcessingPipeline> pipeline = factory();
        if (pipeline)
            return pipeline->run(request, progress, cancel);
        // The receiver words the failure; an empty message reads as a plain failure.
        project_data::ProcessingResult failed;
        failed.state = project_data::ProcessingState::Failed;
        return failed;
    }
    processing::VideoProcessingPipeline pipeline;
    return pipeline.run(request, progress, cancel);
}

} // namespace vexo::ui
