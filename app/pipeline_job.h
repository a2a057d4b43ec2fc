#pragma once

#include "zavara/processing_pipeline.h"
#include "zavara/processing_progress.h"
#include "zavara/processing_request.h"
#include "zavara/processing_result.h"

#include <atomic>
#include <functional>
#include <memory>

namespace vexo::ui {

// Raised on the GUI thread to stop one run; read on the worker thread through the run's
// cancellation callback. A new flag per run, so a late reply can never be confused with the
// next run's.
using RunCancelFlag = std::shared_ptr<std::atomic_bool>;

// Makes the pipeline one run uses; called on the worker thread. Empty: the program's
// processing::VideoProcessingPipeline. Tests put a scripted pipeline here.
using PipelineFactory = std::function<std::unique_ptr<processing::IProcessingPipeline>()>;

// Runs one request on the calling thread and passes on the progress reports that matter to
// the interface: every change of stage, the report that completes the frame count, and
// otherwise at most one report every 100 ms. Returns the pipeline's result.
//
// The progress callback handed to the pipeline owns its throttle state, so a pipeline that
// keeps a copy beyond the run cannot reach freed memory through it.
project_data::ProcessingResult runThrottledPipeline(
    const PipelineFactory& factory, const project_data::ProcessingRequest& request,
    const RunCancelFlag& cancelFlag,
    const std::function<void(const project_data::ProcessingProgress&)>& report);

} // namespace vexo::ui
