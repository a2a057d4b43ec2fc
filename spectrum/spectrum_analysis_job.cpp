/*
 * Turns a range of video frames into a spectrum: decodes the frames one by one, feeds each to a
 * site sampler, then passes the sampled signals to the spectrum stage. The public calls end in the
 * overload that validates the request and runs analyse inside a catch-all. Each step writes into
 * one shared result, and the first failure returns early with what was gathered so far. The same
 * cancel callback reaches the source, the frame loop and the spectrum stage.
 */
#include "spectrum_analysis_job.h"

#include "site_sampler.h"

#include "media/libav_video_source_factory.h"
#include "zavara/processing_parameters.h"
#include "zavara/worker_pool.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace vexo::SpectrumAnalysis {

namespace {

// Bounds the decoder apart from the worker pool, whose size comes from the request.
constexpr int kDecoderThreadLimit = 2;

// An empty callback counts as not cancelled, so callers may leave it out.
bool isCancelled(const project_data::CancellationCallback& cancel)
{
    return cancel && cancel();
}

// Calling an empty std::function throws std::bad_function_call, hence the test.
void report(const SpectrumProgress& progress, double value)
{
    if (progress)
        progress(value);
}

// Everything after validation; may throw (memory exhaustion, a throwing callback). The pool,
// source and sampler are locals, so they are gone on every path out, thrown or not.
void analyse(project_data::SpectrumResult& result,
             const project_data::CancellationCallback& cancel, const SpectrumProgress& progress,
             const AnalysisSourceFactory& sourceFactory)
{
    // Refers to the copy inside result, so result.request must not be reassigned while the
    // analysis runs.
    const project_data::SpectrumAnalysisRequest& request = result.request;
    QElapsedTimer timer;
    timer.start();

    // The request may hold 0 for automatic, so the count is resolved here before it sizes the
    // pool.
    project_data::ProcessingParameters parameters;
    parameters.workerThreadCount = request.workerThreadCount;
    zavara_core::WorkerPool pool;
    pool.setThreadCount(parameters.effectiveWorkerThreadCount());

    std::unique_ptr<media::IVideoSource> source = sourceFactory(cancel, kDecoderThreadLimit);
    if (!source) {
        result.errorMessage = QCoreApplication::translate(
            "SpectrumAnalysis", "Spectrum analysis failed while allocating or processing data.");
        return;
    }
    // The short circuit means a source that failed to open is never asked to seek.
    if (!source->openPrepared(request.videoInfo, &result.errorMessage)
        || !source->seekToFrame(request.startFrame, &result.errorMessage)) {
        // The source only reports failure; asking the callback tells a cancelled open or seek from
        // a real error.
        result.cancelled = isCancelled(cancel);
        return;
    }

    // Validation keeps frames within 65 to 65537, so the cast to int fits. The sampler is given
    // one less than the frame count, 64 for the shortest range, as in the memory budget of
    // maximumFrameCount.
    const qint64 frames = request.endFrameExclusive - request.startFrame;
    SiteSampler sampler(request.roi, int(frames - 1), request.effectiveGrid(), pool);
    media::VideoFrame frame;
    qint64 previousTimestamp = -1;
    for (qint64 i = 0; i < frames; ++i) {
        if (isCancelled(cancel)) {
            result.cancelled = true;
            return;
        }
        QString readError;
        if (source->readFrame(&frame, &readError) != media::ReadStatus::Frame) {
            result.cancelled = isCancelled(cancel);
            // A read given up for a cancellation is a cancellation, not a failure to report.
            if (result.cancelled)
                result.errorMessage.clear();
            else if (readError.isEmpty())
                result.errorMessage = QCoreApplication::translate(
                    "SpectrumAnalysis",
                    "The selected frame range could not be decoded completely.");
            else
                result.errorMessage = readError;
            return;
        }
        // The spectrum stage receives one sample rate for all samples, so a skipped, repeated or
        // reordered frame would put later samples at the wrong time. Indices must follow on
        // without gaps and timestamps must rise strictly. The first frame has no predecessor and
        // may carry any timestamp.
        if (!frame.isValid() || frame.image.size() != request.videoInfo.frameSize
            || frame.frameIndex != request.startFrame + i
            || (i > 0 && frame.timestampUs <= previousTimestamp)) {
            result.errorMessage = QCoreApplication::translate(
                "SpectrumAnalysis", "Decoded frames do not match the selected uniform range.");
            return;
        }
        previousTimestamp = frame.timestampUs;
        // Kept as a still for the result. A 3840 x 2160 frame is stored as 1920 x 1080, while one
        // that already fits is never enlarged.
        if (i == 0) {
            if (frame.image.width() > 1920 || frame.image.height() > 1920)
                result.firstFrame = frame.image.scaled(1920, 1920, Qt::KeepAspectRatio,
                                                       Qt::SmoothTransformation);
            else
                result.firstFrame = frame.image;
        }
        if (!sampler.addFrame(frame.image)) {
            result.errorMessage = QCoreApplication::translate(
                "SpectrumAnalysis", "The analysis region is too narrow after spatial reduction.");
            return;
        }
        // Reports every 16th frame, and also the last one, so that this stage ends at 0.9 for any
        // length: 100 frames report at i = 0, 16 and so on to 96, then 99.
        if (i % 16 == 0 || i + 1 == frames)
            report(progress, double(i + 1) * 0.9 / double(frames));
    }
    // Drops the decoder and the last frame before the spectrum stage, so their memory is not held
    // during it. A first frame kept in the result has its own reference to its pixels.
    source->close();
    source.reset();
    frame = media::VideoFrame();

    result.selectedSites = int(sampler.siteCount());
    result.analysisSize = sampler.analysisSize();
    const std::vector<std::vector<float>> segments =
        sampler.extractSegments(result.siteSpectra, result.sites);
    // Each site contributes an X and a Y signal, so 10 segments mean 5 valid sites.
    result.validSites = int(segments.size() / 2);
    if (result.validSites == 0) {
        result.errorMessage = QCoreApplication::translate(
            "SpectrumAnalysis", "No continuous reliable phase signals were found. Select a "
                                "textured region or a shorter stable fragment.");
        return;
    }

    // Maps the stage's own 0 to 1 onto 0.9 to 0.99, so its halfway point shows as 0.945. The last
    // step to 1 is left for a confirmed success.
    result.succeeded = computeSpectrum(
        segments, request.videoInfo.captureFrameRate, &result, cancel, &pool,
        [&progress](double p) { report(progress, 0.9 + 0.09 * p); });
    // A cancellation that arrives as the stage finishes still wins over a computed spectrum, so
    // succeeded and cancelled are never both set here.
    if (isCancelled(cancel)) {
        result.succeeded = false;
        result.cancelled = true;
    }
    // Early returns above do not get here and leave the elapsed time at 0.
    result.elapsedMs = timer.elapsed();
    if (result.succeeded)
        report(progress, 1.0);
}

} // namespace

project_data::SpectrumResult runAnalysis(const project_data::SpectrumAnalysisRequest& request,
                                         const project_data::CancellationCallback& cancel,
                                         const SpectrumProgress& progress)
{
    return runAnalysis(request, cancel, progress, &media::libav::createVideoSource);
}

project_data::SpectrumResult runAnalysis(const project_data::SpectrumAnalysisRequest& request,
                                         const project_data::CancellationCallback& cancel,
                                         const SpectrumProgress& progress,
                                         const AnalysisSourceFactory& sourceFactory)
{
    project_data::SpectrumResult result;
    // The final progress report is made with succeeded already true, so the handler has to clear
    // it if that callback throws. Copying the request is inside the block because it may allocate.
    try {
        result.request = request;
        // An empty message means the request passed; otherwise the run ends before any source is
        // created.
        result.errorMessage = request.validate();
        if (!result.errorMessage.isEmpty())
            return result;
        analyse(result, cancel, progress, sourceFactory);
    } catch (...) {
        // Memory exhaustion or a throwing callback: a failed run, never an exception that
        // would cross into the pool thread.
        result.succeeded = false;
        result.errorMessage = QCoreApplication::translate(
            "SpectrumAnalysis", "Spectrum analysis failed while allocating or processing data.");
    }
    return result;
}

} // namespace vexo::SpectrumAnalysis
