#pragma once

#include "site_spectra.h"
#include "spectrum_analysis_request.h"
#include "spectrum_result.h"

#include "media/processing_callbacks.h"
#include "media/video_source.h"

#include <functional>
#include <memory>

namespace vexo::SpectrumAnalysis {

// Makes the file source an analysis decodes (a seam for tests; the program uses
// media::libav::createVideoSource). Called on the job's thread.
using AnalysisSourceFactory = std::function<std::unique_ptr<media::IVideoSource>(
    const project_data::CancellationCallback& cancel, int decoderThreadLimit)>;

// One whole spectral analysis of the request's fragment: validation, decoding, the site
// sampler and the spectrum stage. Never throws; every outcome is in the returned result.
// Progress rises from 0 to 0.9 over the frames, to 0.99 over the spectrum stage and ends with
// 1 on success; it may be empty. Runs on the calling thread (a global-pool thread in the
// program) with a worker pool, a source and a sampler of its own, all gone when it returns.
project_data::SpectrumResult runAnalysis(const project_data::SpectrumAnalysisRequest& request,
                                         const project_data::CancellationCallback& cancel,
                                         const SpectrumProgress& progress);

// As above with the given source factory.
project_data::SpectrumResult runAnalysis(const project_data::SpectrumAnalysisRequest& request,
                                         const project_data::CancellationCallback& cancel,
                                         const SpectrumProgress& progress,
                                         const AnalysisSourceFactory& sourceFactory);

} // namespace vexo::SpectrumAnalysis
