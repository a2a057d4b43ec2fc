/*
 * Carries out one video job, from opening the source to publishing the result, and returns
 * success, failure or cancellation together with statistics. run builds a Run object for the call,
 * and its execute follows one of three routes: a preview that keeps processed frames in a
 * temporary store, an export that processes the source, or an export that re-encodes a saved
 * result. Exports write to reserved staging files, which publish moves to their final names, the
 * video before its parameters. Cancellation is polled between steps, and the path slots in Run
 * tell the cleanup code which files to remove.
 */
#include "video_processing_pipeline.h"

#include "media/cleanup_warning.h"
#include "media/error_output.h"
#include "media/no_replace_rename.h"
#include "media/staging_entries.h"
#include "phase_zavara_processor.h"
#include "media/processed_frame_writer.h"
#include "processing_parameters_writer.h"
#include "media/temporary_video.h"
#include "media/temporary_video_source.h"
#include "media/libav_video_source_factory.h"
#include "video_watermark_renderer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>

#include <unistd.h>

namespace vexo::processing {

using project_data::ProcessingRequest;
using project_data::ProcessingResult;
using project_data::ProcessingState;
using project_data::ProcessingStatistics;

namespace {

using media::moveWithoutReplacing;
using media::setMessage;

// Whole microseconds with the remainder dropped: 1999 ns counts as 1.
qint64 elapsedUs(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1000;
}

// The cleanup warning travels inside the error message, so the caller learns of files left behind
// together with the cause.
ProcessingResult makeFailed(const QString& message, const QString& cleanupWarning,
                            const ProcessingStatistics& statistics)
{
    ProcessingResult result;
    result.state = ProcessingState::Failed;
    result.errorMessage = media::appendCleanupWarning(message, cleanupWarning);
    result.statistics = statistics;
    return result;
}

// A cancelled run also carries a message and the statistics gathered so far.
ProcessingResult makeCancelled(const QString& cleanupWarning,
                               const ProcessingStatistics& statistics)
{
    ProcessingResult result;
    result.state = ProcessingState::Cancelled;
    result.errorMessage = media::appendCleanupWarning(
        VideoProcessingPipeline::tr("Processing was cancelled by the user."), cleanupWarning);
    result.statistics = statistics;
    return result;
}

// ceil(us x rate / 1e6 - 1e-12) as a frame number: the first frame whose nominal time is at or
// after us. Empty when it does not fit a frame number.
std::optional<qint64> firstFrameAtOrAfter(qint64 us, double nominalFrameRate)
{
    // At 30 frames per second, 100000 us gives exactly 3 and so frame 3, while 100001 us gives
    // 3.00003 and so frame 4. The small subtraction keeps a product that rounding put a hair above
    // a whole number from moving on to the next frame.
    const double frame =
        std::ceil(static_cast<double>(us) * nominalFrameRate / 1000000.0 - 1e-12);
    // The limits lie inside the range of qint64 (about 9.22e18), so the cast below is always
    // defined.
    if (!std::isfinite(frame) || frame < -9.0e18 || frame > 9.0e18)
        return std::nullopt;
    return static_cast<qint64>(frame);
}

// Rounds to the nearest microsecond: frame 1 at 30 frames per second is 33333. An unusable rate
// gives 0 instead of a division by zero.
qint64 nominalTimeUs(qint64 frame, double nominalFrameRate)
{
    if (!std::isfinite(nominalFrameRate) || !(nominalFrameRate > 0.0))
        return 0;
    return std::llround(static_cast<double>(frame) * 1000000.0 / nominalFrameRate);
}

// The state of one call of run(). The four path slots name the files the run owns at each
// moment; whatever fails removes the ones still filled.
class Run {
    // Puts the texts of this helper class into the translation context of the pipeline.
    Q_DECLARE_TR_FUNCTIONS(VideoProcessingPipeline)

public:
    Run(const ProcessingRequest& request, const project_data::ProcessingProgressCallback& progress,
        const project_data::CancellationCallback& cancel)
        : m_request(request), m_progress(progress), m_cancel(cancel)
    {
    }

    ProcessingResult execute();

    // After an exception: drops the objects that may hold the files, then removes all four.
    ProcessingResult failUnexpectedly(const QString& message)
    {
        releaseObjects();
        // removeFiles skips empty slots, so this works at whatever step the exception came. The
        // published slots matter when it came after a file had already reached its final name.
        const QString warning = VideoProcessingPipeline::removeFiles(
            {m_stagingVideo, m_stagingJson, m_publishedVideo, m_publishedJson});
        m_stagingVideo.clear();
        m_stagingJson.clear();
        m_publishedVideo.clear();
        m_publishedJson.clear();
        return failed(message, warning);
    }

private:
    bool isPreview() const { return m_request.temporaryResult; }
    // execute refuses a request that asks for a preview and also brings a saved result, so after
    // that check the two cases exclude each other.
    bool isSavedExport() const { return m_request.savedResult != nullptr; }

    bool cancelled() const { return VideoProcessingPipeline::isCancellationRequested(m_cancel); }

    // The total is a snapshot, not a running value: it has to be refreshed before the statistics
    // are copied into a report or result.
    void refreshTotal() { m_statistics.totalElapsedUs = elapsedUs(m_totalTimer); }

    void report(const QString& stage, qint64 completed, qint64 total)
    {
        VideoProcessingPipeline::reportProgress(m_progress, stage, completed, total, m_statistics);
    }

    // Callers pass removeStaging() as the warning argument. It is evaluated before this body runs,
    // so the files are gone and their removal is counted by the time the total is taken.
    ProcessingResult failed(const QString& message, const QString& warning = QString())
    {
        refreshTotal();
        return makeFailed(message, warning, m_statistics);
    }

    ProcessingResult cancelledResult(const QString& warning = QString())
    {
        refreshTotal();
        return makeCancelled(warning, m_statistics);
    }

    // Removes both staging files; returns the removal warnings. A staging name that no longer
    // names the file this run created was taken over by someone else and is left alone; the
    // warning names it when the run's own file was moved away rather than deleted.
    QString removeStaging()
    {
        QStringList moved;
        // Gives back the path when it may be deleted and an empty string, which removeFiles skips,
        // when it may not. Without an open file there is nothing to compare, and the path is
        // passed on as it is.
        const auto ours = [&moved](const QString& path, const media::ExclusiveFile& held) {
            if (!held.isOpen() || held.namedBy(path))
                return path;
            if (!path.isEmpty() && media::isStillLinked(held.descriptor()))
                moved.append(VideoProcessingPipeline::movedAwayWarning(path));
            return QString();
        };
        const QString removal = VideoProcessingPipeline::removeFiles(
            {ours(m_stagingVideo, m_stagingVideoFile), ours(m_stagingJson, m_stagingJsonFile)});
        // moved is filled while the argument list of the removal is built, so it may be read only
        // after that statement.
        const QString warning =
            VideoProcessingPipeline::joinWarnings(removal, moved.join(QLatin1Char(' ')));
        m_stagingVideo.clear();
        m_stagingJson.clear();
        // Closed last, because the descriptors are what tells whether a staging name still leads
        // to this run's file.
        m_stagingVideoFile.close();
        m_stagingJsonFile.close();
        return warning;
    }

    // The frame writer's own leftovers first, then the staging files. The writer must have been
    // aborted or finished before, so that its sink no longer holds the staging video.
    QString removeStagingWithWriterWarning()
    {
        // Before the writer is created there is no warning of its own to report.
        const QString writerWarning = m_writer ? m_writer->cleanupWarning() : QString();
        return VideoProcessingPipeline::joinWarnings(writerWarning, removeStaging());
    }

    // Valid only once m_writer exists. Aborting comes first so that the writer lets go of the
    // staging video before it is removed.
    ProcessingResult abortFailed(const QString& message)
    {
        m_writer->abort();
        return failed(message, removeStagingWithWriterWarning());
    }

    // The counterpart of abortFailed for a cancellation, with the same order of steps and the same
    // need for a writer.
    ProcessingResult abortCancelled()
    {
        m_writer->abort();
        return cancelledResult(removeStagingWithWriterWarning());
    }

    // A source failure is a cancellation when the source gave up because of the callback.
    ProcessingResult sourceFailed(const QString& message)
    {
        // Opening and seeking both happen before the writer is created, so the staging files are
        // all there is to remove. In a preview the slots are empty and nothing is deleted.
        const QString warning = removeStaging();
        if (m_source->isCancelled())
            return cancelledResult(warning);
        return failed(message, warning);
    }

    void copyProcessorStatistics()
    {
        // The values are assigned, not added, so calling this after each frame replaces the
        // previous copy instead of counting it twice.
        const zavara_core::ZavaraCoreStatistics& core = m_processor->statistics();
        m_statistics.luminanceUs = core.luminanceUs;
        m_statistics.pyramidDecompositionUs = core.pyramidDecompositionUs;
        m_statistics.quadratureUs = core.quadratureUs;
        m_statistics.phaseAccumulationUs = core.phaseAccumulationUs;
        m_statistics.temporalFilterUs = core.temporalFilterUs;
        m_statistics.phaseDenoisingUs = core.phaseDenoisingUs;
        m_statistics.phaseShiftUs = core.phaseShiftUs;
        m_statistics.reconstructionUs = core.reconstructionUs;
        m_statistics.compositionUs = core.compositionUs;
        m_statistics.zavaraProcessingFrameWidth = core.zavaraProcessingFrameWidth;
        m_statistics.zavaraProcessingFrameHeight = core.zavaraProcessingFrameHeight;
        m_statistics.regionProcessingOptimizationApplied = core.regionProcessingOptimizationApplied;
    }

    // Draws the mark (unless re-encoding a saved result) and hands the frame to the writer.
    // Empty on success, else the result to return.
    std::optional<ProcessingResult> drawAndWrite(media::VideoFrame& frame)
    {
        QString error;
        // A preview stores its frames after this draw, so drawing again when they are exported
        // would put a second mark on them.
        if (!isSavedExport() && !m_watermark->draw(frame, &error))
            return abortFailed(error);
        QElapsedTimer timer;
        timer.start();
        const bool written = m_writer->writeFrame(frame, &error);
        // Added before the outcome is looked at, so a failed write counts towards the time as
        // well.
        m_statistics.encoderWriteUs += elapsedUs(timer);
        if (!written) {
            // The writer may already be closed after a failed write; abort is meant for one that
            // is still open.
            if (m_writer->isOpen())
                m_writer->abort();
            const QString warning = removeStagingWithWriterWarning();
            if (m_writer->wasCancelled())
                return cancelledResult(warning);
            return failed(error, warning);
        }
        // Counts successful writes only. execute compares the number with the frames read before
        // it finishes the video.
        ++m_framesWritten;
        return std::nullopt;
    }

    // Without an open descriptor the file is moved by name alone. With one, both a rename and a
    // link to the new name count as published, and every other outcome is a failure described by
    // reason.
    static bool publishHeld(const media::ExclusiveFile& held, const QString& from,
                            const QString& to, QString* reason)
    {
        if (!held.isOpen())
            return media::moveWithoutReplacing(from, to, reason);
        const media::NoReplaceRename outcome = media::publishHeldFile(held, from, to, reason);
        return outcome == media::NoReplaceRename::Moved || outcome == media::NoReplaceRename::Linked;
    }

    // Steps of this kind return an empty optional to go on. A filled one is the final result,
    // already cleaned up, and execute has to return it at once.
    std::optional<ProcessingResult> reserveExportFiles();
    std::optional<ProcessingResult> openSource();
    ProcessingResult publish();

    void releaseObjects()
    {
        // The writer goes before the store it was given. The store is shared, so the last line
        // gives up only this run's reference to it.
        m_writer.reset();
        m_watermark.reset();
        m_processor.reset();
        m_source.reset();
        m_store.reset();
    }

    // The request and both callbacks are held by reference, so they must outlive the object; run()
    // keeps it on its own stack for the length of the call.
    const ProcessingRequest& m_request;
    const project_data::ProcessingProgressCallback& m_progress;
    const project_data::CancellationCallback& m_cancel;

    QElapsedTimer m_totalTimer;
    ProcessingStatistics m_statistics;

    // A filled slot means that this run still has to remove the file on failure; it is cleared as
    // soon as the file is deleted or handed on. In a preview these stay empty.
    QString m_stagingVideo;
    QString m_stagingJson;
    // Held from the exclusive creation of the two staging files until they are published.
    media::ExclusiveFile m_stagingVideoFile;
    media::ExclusiveFile m_stagingJsonFile;
    QString m_publishedVideo;
    QString m_publishedJson;
    QString m_parametersPath;

    std::unique_ptr<media::IVideoSource> m_source;
    VideoInfo m_sourceInfo;
    std::unique_ptr<zavara_core::PhaseZavaraProcessor> m_processor;
    std::unique_ptr<VideoWatermarkRenderer> m_watermark;
    // Set in a preview only; null makes the run an export for the steps that look at it.
    std::shared_ptr<project_data::TemporaryVideo> m_store;
    std::unique_ptr<media::ProcessedFrameWriter> m_writer;

    // The range really processed, after alignment and clamping. publish records it in the
    // parameters file.
    VideoProcessingPipeline::AlignedFragment m_fragment;
    // Spacing of the time grid given to the processor; execute makes sure it is finite and above
    // zero before it divides by it.
    double m_captureFrameRate = 0.0;
    qint64 m_framesRead = 0;
    qint64 m_framesWritten = 0;
};

// Checks the output paths, clears old leftovers and creates both staging files. An empty return
// means that both are reserved; with any other outcome the files created here have gone through
// removeStaging.
std::optional<ProcessingResult> Run::reserveExportFiles()
{
    const QString& inputPath = m_request.videoInfo.filePath;
    const QString& videoPath = m_request.videoFilePath;
    if (VideoProcessingPipeline::isSameFile(inputPath, videoPath)
        || VideoProcessingPipeline::isSameFile(videoPath, m_parametersPath)
        || QFileInfo::exists(videoPath) || QFileInfo::exists(m_parametersPath)
        // A dangling link answers false to exists() but still blocks the final rename.
        || QFileInfo(videoPath).isSymLink() || QFileInfo(m_parametersPath).isSymLink()) {
        return failed(
            tr("An output path matches the input file or a result file already exists."));
    }
    // Nothing has been created yet, so there is nothing to remove.
    if (cancelled())
        return cancelledResult();

    // What exports killed before their publication left in the destination folders.
    VideoProcessingPipeline::removeAbandonedStagingFiles(QFileInfo(videoPath).absolutePath());
    // When both outputs go to one folder, a single scan is enough.
    if (QFileInfo(m_parametersPath).absolutePath() != QFileInfo(videoPath).absolutePath())
        VideoProcessingPipeline::removeAbandonedStagingFiles(QFileInfo(m_parametersPath).absolutePath());

    QString error;
    if (!VideoProcessingPipeline::reserveStagingFile(videoPath, QStringLiteral(".mp4"),
                                                     &m_stagingVideo, &error, &m_stagingVideoFile)) {
        m_stagingVideo.clear();
        return failed(error);
    }
    if (!VideoProcessingPipeline::reserveStagingFile(m_parametersPath, QStringLiteral(".json"),
                                                     &m_stagingJson, &error, &m_stagingJsonFile)) {
        m_stagingJson.clear();
        // The staging video exists by now and has to go too, unlike in the failure above, where
        // nothing had been reserved.
        return failed(error, removeStaging());
    }
    // From here on, every early return of the run has to take care of the two reserved files.
    if (cancelled())
        return cancelledResult(removeStaging());
    return std::nullopt;
}

// Chooses the source by the kind of request and opens it. On failure the staging files are already
// removed and the result tells a cancellation from an error.
std::optional<ProcessingResult> Run::openSource()
{
    if (isSavedExport()) {
        // The stored frames begin at the fragment's first frame, also when the fragment was
        // given by time (start frame -1): align it on the analysed record now.
        qint64 firstFrame = m_request.parameters.startFrame;
        if (!m_request.parameters.hasFrameRange()) {
            if (const auto fragment =
                    VideoProcessingPipeline::alignFragment(m_request.parameters, m_request.videoInfo))
                firstFrame = fragment->firstFrame;
        }
        // execute seeks by the frame numbers of the original video, so the source is told which of
        // them its first stored frame stands for.
        m_source = std::make_unique<media::TemporaryVideoSource>(m_request.savedResult, firstFrame);
    } else {
        // 0: the decoder picks its own thread count.
        m_source = media::libav::createVideoSource(m_cancel, 0);
    }

    // The analysed record of the session spares the source a second full decoding pass; it is
    // used only when it is complete enough for exact positioning.
    const VideoInfo& prepared = m_request.videoInfo;
    // With a constant rate, the rate alone places every frame. A variable rate record has no such
    // rule and is accepted only with its frame timestamps.
    const bool usePrepared = !prepared.filePath.isEmpty() && prepared.hasValidFrameSize()
        && prepared.nominalFrameRate > 0.0 && prepared.hasTimingInformation()
        && (!prepared.variableFrameRate || prepared.hasFrameTimestamps());

    QString error;
    QElapsedTimer timer;
    timer.start();
    bool opened = false;
    if (usePrepared) {
        opened = m_source->openPrepared(prepared, &error);
        // A refused record is not fatal: the file is then opened from scratch. After a
        // cancellation that second attempt is skipped, since it would only delay the end of the
        // run.
        if (!opened && !m_source->isCancelled()) {
            error.clear();
            opened = m_source->open(prepared.filePath, &error);
        }
    } else {
        opened = m_source->open(prepared.filePath, &error);
    }
    // Covers both attempts when the first one failed.
    m_statistics.sourceOpeningUs = elapsedUs(timer);
    if (!opened)
        return sourceFailed(error);
    return std::nullopt;
}

// Goes through the checks, reserving, opening, configuring, the frame loop, flushing and finishing
// in this order. Each early return has to undo what exists at that moment: nothing at first, then
// the staging files, and once the writer is open also the writer, which must be aborted before the
// files are removed.
ProcessingResult Run::execute()
{
    m_totalTimer.start();
    m_statistics = ProcessingStatistics();
    m_statistics.availableLogicalProcessorCount =
        project_data::ProcessingParameters::logicalProcessorCount();
    m_statistics.requestedZavaraWorkerThreadCount = m_request.parameters.workerThreadCount;
    m_statistics.zavaraWorkerThreadCount = m_request.parameters.effectiveWorkerThreadCount();

    if (!m_request.hasRequiredPaths())
        return failed(tr("The input and output video paths are required."));
    if (m_request.temporaryResult && m_request.savedResult)
        return failed(tr("Invalid analysis destination."));

    if (!isPreview()) {
        // With no path given, the parameters of clip.mp4 go to clip.mp4.json beside it.
        m_parametersPath = m_request.parametersFilePath.isEmpty()
            ? m_request.videoFilePath + QStringLiteral(".json")
            : m_request.parametersFilePath;
        if (auto result = reserveExportFiles())
            return std::move(*result);
    }

    refreshTotal();
    // The frame count is known only after the fragment has been aligned, so this stage reports a
    // total of 0.
    report(tr("Opening source video"), 0, 0);
    if (auto result = openSource())
        return std::move(*result);

    // The request to stop may have come while the source was being opened successfully.
    if (cancelled()) {
        m_source->close();
        return cancelledResult(removeStaging());
    }
    m_sourceInfo = m_source->videoInfo();
    const project_data::ProcessingParameters& parameters = m_request.parameters;

    // A frame range takes precedence over a time range; alignFragment below makes the same choice.
    if (parameters.hasFrameRange()) {
        if (!parameters.frameRangeValid(m_sourceInfo.frameCount))
            return failed(tr("The selected frame range is invalid."), removeStaging());
    } else if (!parameters.resolvedEndTimeUs(m_sourceInfo.durationUs)) {
        return failed(tr("The selected time range is invalid."), removeStaging());
    }

    // A rate in the request wins over the one found in the source. It can differ from the playback
    // rate: material captured at 240 frames per second and played at 30 has 1/240 s between its
    // frames, and that is the spacing the processor has to work with.
    m_captureFrameRate = m_request.videoInfo.captureFrameRate > 0.0
        ? m_request.videoInfo.captureFrameRate
        : m_sourceInfo.captureFrameRate;
    if (!std::isfinite(m_captureFrameRate) || !(m_captureFrameRate > 0.0)) {
        return failed(
            tr("The camera capture frame rate is required before motion processing."),
            removeStaging());
    }

    QString error;
    // Created for a saved export as well, because the frame loop reads its statistics after every
    // frame; only the configuration is skipped there.
    m_processor = std::make_unique<zavara_core::PhaseZavaraProcessor>();
    if (!isSavedExport()) {
        // The processor sees the frames on a uniform grid at the capture rate (see the frame
        // loop), whatever the playback timing of the file.
        VideoInfo processorInfo = m_sourceInfo;
        processorInfo.captureFrameRate = m_captureFrameRate;
        processorInfo.variableFrameRate = false;
        if (!m_processor->configure(processorInfo, parameters, &error))
            return failed(error, removeStaging());

        m_watermark = std::make_unique<VideoWatermarkRenderer>();
        if (!m_watermark->prepare(m_sourceInfo.frameSize, &error))
            return failed(error, removeStaging());
    }

    // Aligned against the record of the opened source, so the range is cut to the frame count that
    // this source reports.
    const std::optional<VideoProcessingPipeline::AlignedFragment> fragment =
        VideoProcessingPipeline::alignFragment(parameters, m_sourceInfo);
    if (!fragment) {
        return failed(tr("The time range contains no frames after alignment to frame "
                         "boundaries."),
                      removeStaging());
    }
    m_fragment = *fragment;
    const qint64 count = m_fragment.frameCount;

    if (!isSavedExport()) {
        // A saved result was held to the minimum when it was made.
        const qint64 minimum = parameters.minimumFrameCount(m_captureFrameRate);
        // A minimum below 1 sets no limit.
        if (minimum >= 1 && count < minimum) {
            return failed(tr("The selected fragment is too short for the configured "
                             "frequency band. Select at least %1 frames.")
                              .arg(minimum),
                          removeStaging());
        }
    }

    // A freshly opened source is read from frame 0, so only a later start needs a seek.
    if (m_fragment.firstFrame > 0) {
        QElapsedTimer timer;
        timer.start();
        const bool sought = m_source->seekToFrame(m_fragment.firstFrame, &error);
        m_statistics.sourceSeekUs = elapsedUs(timer);
        if (!sought)
            return sourceFailed(error);
    }

    if (isPreview()) {
        m_store = std::make_shared<project_data::TemporaryVideo>(m_sourceInfo);
        // A preview has reserved no files, so this failure has nothing to remove.
        if (!m_store->create(&error))
            return failed(error);
    }
    // The loop below reads exactly count frames. A store of another length would run out early or
    // lose its last frames without notice.
    if (isSavedExport() && m_request.savedResult->frameCount() != count)
        return failed(tr("The saved result does not match its frame range."),
                      removeStaging());

    // A preview gives the writer its store and, below, an empty staging path. An export gives a
    // null store, the staging path and the descriptor of the file already held.
    m_writer = std::make_unique<media::ProcessedFrameWriter>(m_store, m_cancel);
    {
        QElapsedTimer timer;
        timer.start();
        const bool opened =
            m_writer->open(m_stagingVideo, m_sourceInfo, m_request.exportSettings, &error,
                           m_stagingVideoFile.descriptor());
        m_statistics.encoderStartupUs = elapsedUs(timer);
        if (!opened) {
            const QString warning = removeStagingWithWriterWarning();
            if (m_writer->wasCancelled())
                return cancelledResult(warning);
            return failed(error, warning);
        }
    }

    refreshTotal();
    report(tr("Processing frames"), 0, count);
    QElapsedTimer loopTimer;
    loopTimer.start();

    QList<media::VideoFrame> output;
    for (qint64 i = 0;; ++i) {
        // Polled before every frame and once more after the last one.
        if (cancelled()) {
            m_writer->abort();
            m_source->close();
            return cancelledResult(removeStagingWithWriterWarning());
        }
        // The end test stands after the poll for cancellation, which is why the loop header has no
        // condition.
        if (i >= count)
            break;

        media::VideoFrame frame;
        QElapsedTimer timer;
        timer.start();
        const media::ReadStatus status = m_source->readFrame(&frame, &error);
        m_statistics.decoderUs += elapsedUs(timer);
        if (status == media::ReadStatus::Error) {
            m_writer->abort();
            const QString warning = removeStagingWithWriterWarning();
            if (m_source->isCancelled())
                return cancelledResult(warning);
            return failed(error, warning);
        }
        // count frames were announced, so an early end is an error and not a shorter result.
        if (status == media::ReadStatus::EndOfVideo) {
            return abortFailed(tr("The decoder reached the end of the stream before the "
                                  "calculated end of the time range."));
        }

        // The processor sees a uniform time grid at the capture rate.
        frame.frameIndex = i;
        // Computed from i each time, so rounding does not add up over the frames. At 240 frames
        // per second, frame 3 is at 12500 us.
        frame.timestampUs =
            std::llround(static_cast<double>(i) * 1000000.0 / m_captureFrameRate);

        // The list is shared by all rounds; frames left from the previous one must not be written
        // again.
        output.clear();
        timer.restart();
        bool processed = true;
        if (isSavedExport())
            output.append(frame);
        else
            processed = m_processor->processFrame(frame, &output, &error);
        m_statistics.zavaraProcessingUs += elapsedUs(timer);
        if (!processed)
            return abortFailed(error);
        copyProcessorStatistics();

        // One input need not give one output at once: an empty list writes nothing here, and
        // frames held back are collected by the flush after the loop.
        for (media::VideoFrame& processedFrame : output) {
            if (auto result = drawAndWrite(processedFrame))
                return std::move(*result);
        }

        // Counted only when everything this frame produced has been written, so the progress does
        // not run ahead of the writer.
        m_framesRead = i + 1;
        m_statistics.measuredFrames = i + 1;
        m_statistics.frameLoopElapsedUs = elapsedUs(loopTimer);
        refreshTotal();
        report(tr("Processing frames"), i + 1, count);
    }

    if (!isSavedExport()) {
        // The list still holds what the last round produced, and those frames are already written.
        output.clear();
        QElapsedTimer timer;
        timer.start();
        const bool flushed = m_processor->flushRemaining(&output, &error);
        m_statistics.zavaraProcessingUs += elapsedUs(timer);
        if (!flushed)
            return abortFailed(error);
        copyProcessorStatistics();
        for (media::VideoFrame& flushedFrame : output) {
            // The poll at the top of the frame loop no longer runs here, so each flushed frame
            // gets its own.
            if (cancelled())
                return abortCancelled();
            if (auto result = drawAndWrite(flushedFrame))
                return std::move(*result);
        }
    }

    m_statistics.frameLoopElapsedUs = elapsedUs(loopTimer);
    refreshTotal();
    m_source->close();

    // Every frame read must have led to exactly one frame written: with 100 read and 99 written,
    // the video would no longer match its recorded range, and the run is aborted.
    if (m_framesWritten != m_framesRead) {
        return abortFailed(
            tr("The number of frames returned by motion processing does not match the "
               "input."));
    }
    if (cancelled())
        return abortCancelled();

    if (isPreview())
        report(tr("Finalizing the analysis result"), count, count);
    else
        report(tr("Finalizing the staging video file"), count, count);
    {
        QElapsedTimer timer;
        timer.start();
        // After this call the exits no longer abort the writer; they only remove the staging
        // files.
        const bool finished = m_writer->finish(&error);
        m_statistics.encoderFinalizeUs += elapsedUs(timer);
        refreshTotal();
        if (!finished) {
            const QString warning = removeStagingWithWriterWarning();
            if (m_writer->wasCancelled())
                return cancelledResult(warning);
            return failed(error, warning);
        }
    }

    // A preview ends here. The result shares the store, which therefore outlives this run; when
    // the run is cancelled instead, the run's own reference is simply dropped.
    if (isPreview()) {
        if (cancelled())
            return cancelledResult();
        ProcessingResult result;
        result.state = ProcessingState::Succeeded;
        result.statistics = m_statistics;
        result.temporaryVideo = m_store;
        return result;
    }

    if (cancelled())
        return cancelledResult(removeStaging());
    return publish();
}

// Writes the parameters file, flushes the video to disk and then moves the video and the
// parameters to their final names. When the second move fails, the first is rolled back, so a
// video is not knowingly left without its parameters.
ProcessingResult Run::publish()
{
    const qint64 count = m_fragment.frameCount;
    report(tr("Preparing the parameters file"), count, count);

    // The copy records what was really processed. A requested start of 100001 us at 30 frames per
    // second becomes frame 4 and 133333 us.
    ProcessingRequest aligned = m_request;
    aligned.parameters.startFrame = m_fragment.firstFrame;
    aligned.parameters.endFrameExclusive = m_fragment.endFrameExclusive;
    aligned.parameters.startTimeUs =
        nominalTimeUs(m_fragment.firstFrame, m_sourceInfo.nominalFrameRate);
    aligned.parameters.endTimeUs =
        nominalTimeUs(m_fragment.endFrameExclusive, m_sourceInfo.nominalFrameRate);
    aligned.parametersFilePath = m_parametersPath;

    QString error;
    {
        QElapsedTimer timer;
        timer.start();
        const bool written = ProcessingParametersWriter().writeReserved(
            m_stagingJson, aligned, m_sourceInfo, m_captureFrameRate, count, &error,
            m_stagingJsonFile.descriptor());
        m_statistics.parametersWriteUs = elapsedUs(timer);
        refreshTotal();
        if (!written)
            return failed(error, removeStaging());
    }

    // The last point at which a cancellation is honoured. Once publication begins it runs through,
    // so that the two files are not separated.
    if (cancelled())
        return cancelledResult(removeStaging());

    const QString& videoPath = m_request.videoFilePath;
    // The check at the start may be long past. Looking again here ends the run before anything is
    // moved and would have to be rolled back.
    if (QFileInfo::exists(videoPath) || QFileInfo::exists(m_parametersPath)) {
        return failed(tr("A final output file appeared during processing; publishing "
                         "was cancelled."),
                      removeStaging());
    }

    report(tr("Publishing the result"), count, count);
    QElapsedTimer publicationTimer;
    publicationTimer.start();

    // The parameters file was made durable when it was written; the video is too before
    // either is published, so that a crash of the system never leaves a published pair of
    // which one file is empty or cut short.
    if (::fdatasync(m_stagingVideoFile.descriptor()) != 0) {
        // errno is turned into text at once, before another call can overwrite it.
        const QString reason = qt_error_string(errno);
        return failed(tr("Could not publish the video: %1").arg(reason), removeStaging());
    }

    // Both moves go through the held files: a staging name swapped for a link by someone who
    // can write the folder is refused, and what arrives at a final name is checked to be ours.
    QString reason;
    if (!publishHeld(m_stagingVideoFile, m_stagingVideo, videoPath, &reason))
        return failed(tr("Could not publish the video: %1").arg(reason), removeStaging());
    // The video has changed names, so the cleanup slots change with it: after an exception from
    // here on, the file to remove is the one at the final name.
    m_publishedVideo = videoPath;
    m_stagingVideo.clear();
    m_stagingVideoFile.close();

    if (!publishHeld(m_stagingJsonFile, m_stagingJson, m_parametersPath, &reason)) {
        const QString message = tr("Could not publish the JSON file: %1").arg(reason);
        QString warning;
        // The name has the prefix and suffix that removeAbandonedStagingFiles looks for, so a
        // later export to this folder can clear the file should its removal fail now.
        const QString rollbackPath =
            VideoProcessingPipeline::stagingFilePath(m_publishedVideo, QStringLiteral(".mp4"));
        // The video must not stay published without its parameters: move it away under a
        // staging name first (so the final name is free at once), else delete it in place.
        QString rollbackReason;
        if (moveWithoutReplacing(m_publishedVideo, rollbackPath, &rollbackReason)) {
            m_publishedVideo.clear();
            warning = VideoProcessingPipeline::removeFiles({rollbackPath, m_stagingJson});
        } else if (QFile published(m_publishedVideo); published.remove()) {
            m_publishedVideo.clear();
            warning = VideoProcessingPipeline::removeFiles({m_stagingJson});
        } else {
            // Both ways failed and the video stays at its final name, so the warning has to name
            // it.
            warning = VideoProcessingPipeline::joinWarnings(
                tr("Could not roll back the published video %1: %2")
                    .arg(m_publishedVideo, published.errorString()),
                VideoProcessingPipeline::removeFiles({m_stagingJson}));
        }
        m_stagingJson.clear();
        return failed(message, warning);
    }
    m_publishedJson = m_parametersPath;
    m_stagingJson.clear();
    m_stagingJsonFile.close();

    m_statistics.publicationUs += elapsedUs(publicationTimer);
    refreshTotal();
    report(tr("Publishing the result"), count, count);

    ProcessingResult result;
    result.state = ProcessingState::Succeeded;
    result.outputVideoPath = videoPath;
    result.parametersFilePath = m_parametersPath;
    result.statistics = m_statistics;
    // The files belong to the caller now. With empty slots, cleanup code has no name left by which
    // to delete them.
    m_publishedVideo.clear();
    m_publishedJson.clear();
    return result;
}

} // namespace

ProcessingResult VideoProcessingPipeline::run(
    const ProcessingRequest& request, const project_data::ProcessingProgressCallback& progress,
    const project_data::CancellationCallback& cancel)
{
    // Built outside the try block, so the handlers can still reach the path slots and remove the
    // files. Exceptions from execute thus become a failed result.
    Run state(request, progress, cancel);
    try {
        return state.execute();
    } catch (const std::exception& exception) {
        return state.failUnexpectedly(tr("Unexpected file processing error: %1")
                                          .arg(QString::fromLocal8Bit(exception.what())));
    } catch (...) {
        return state.failUnexpectedly(tr("Unknown file processing error."));
    }
}

// Turns either form of range into a half-open one. At 30 frames per second, 1 s to 2 s gives first
// frame 30, end 60 and a count of 30, so frame 60 is not part of it. Empty when no frame is left.
std::optional<VideoProcessingPipeline::AlignedFragment> VideoProcessingPipeline::alignFragment(
    const project_data::ProcessingParameters& parameters, const VideoInfo& sourceInfo)
{
    AlignedFragment fragment;
    if (parameters.hasFrameRange()) {
        fragment.firstFrame = parameters.startFrame;
        fragment.endFrameExclusive = parameters.endFrameExclusive;
    } else {
        const std::optional<qint64> first =
            firstFrameAtOrAfter(parameters.startTimeUs, sourceInfo.nominalFrameRate);
        if (!first)
            return std::nullopt;
        fragment.firstFrame = *first;
        // A negative end time means up to the end of the video. If the frame count is 0, the end
        // becomes 0 and the check below rejects the fragment.
        if (parameters.endTimeUs < 0) {
            fragment.endFrameExclusive = sourceInfo.frameCount;
        } else {
            const std::optional<qint64> end =
                firstFrameAtOrAfter(parameters.endTimeUs, sourceInfo.nominalFrameRate);
            if (!end)
                return std::nullopt;
            fragment.endFrameExclusive = *end;
        }
    }
    // An end of 120 in a video of 100 frames becomes 100. Without a positive frame count there is
    // nothing to clamp to, and the end stays as requested.
    if (sourceInfo.frameCount > 0 && fragment.endFrameExclusive > sourceInfo.frameCount)
        fragment.endFrameExclusive = sourceInfo.frameCount;
    // Checked after the clamp, which can empty a range: a start at frame 100 of a 100-frame video
    // has nothing left.
    if (fragment.firstFrame < 0 || fragment.endFrameExclusive <= fragment.firstFrame)
        return std::nullopt;
    fragment.frameCount = fragment.endFrameExclusive - fragment.firstFrame;
    return fragment;
}

// Without a callback the run cannot be cancelled.
bool VideoProcessingPipeline::isCancellationRequested(
    const project_data::CancellationCallback& cancel)
{
    if (!cancel)
        return false;
    try {
        return cancel();
    } catch (...) {
        // A callback that throws counts as a request to stop, so the run ends through the ordinary
        // cancellation path with its cleanup.
        return true;
    }
}

void VideoProcessingPipeline::reportProgress(
    const project_data::ProcessingProgressCallback& progress, const QString& stageName,
    qint64 completedFrames, qint64 totalFrames, const ProcessingStatistics& statistics)
{
    if (!progress)
        return;
    try {
        project_data::ProcessingProgress report;
        report.state = ProcessingState::Running;
        report.stageName = stageName;
        report.completedFrames = completedFrames;
        report.totalFrames = totalFrames;
        report.statistics = statistics;
        // Called directly on the thread of the run, so a slow listener slows the processing down.
        progress(report);
    } catch (...) {
        // A listener's failure must not end the run.
    }
}

// Goes on after a failure, so one stubborn file does not keep the others in place. Each file that
// could not be removed adds a warning; empty paths and missing files are skipped, and an empty
// return means no removal failed.
QString VideoProcessingPipeline::removeFiles(const QStringList& paths)
{
    QStringList warnings;
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        QFile file(path);
        if (!file.exists())
            continue;
        if (!file.remove()) {
            warnings.append(
                tr("A file may remain at %1: %2").arg(path, file.errorString()));
        }
    }
    return warnings.join(QLatin1Char(' '));
}

QString VideoProcessingPipeline::joinWarnings(const QString& first, const QString& second)
{
    if (first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    return first + QLatin1Char(' ') + second;
}

// Compares the cleaned absolute names first and asks the file system only when they differ. An
// empty path matches nothing, not even another empty one.
bool VideoProcessingPipeline::isSameFile(const QString& first, const QString& second)
{
    if (first.isEmpty() || second.isEmpty())
        return false;
    const QString cleanFirst = QDir::cleanPath(QFileInfo(first).absoluteFilePath());
    const QString cleanSecond = QDir::cleanPath(QFileInfo(second).absoluteFilePath());
    // Ignoring case errs on the cautious side: Clip.mp4 and clip.mp4 count as one file even where
    // the file system keeps them apart.
    if (cleanFirst.compare(cleanSecond, Qt::CaseInsensitive) == 0)
        return true;
    // Only files that exist can be compared by identity; for an output not yet created the names
    // have to decide.
    if (!QFileInfo::exists(first) || !QFileInfo::exists(second))
        return false;
    // Hard links, symbolic links and other names of one file.
    std::error_code code;
    const bool same = std::filesystem::equivalent(std::filesystem::path(first.toStdU16String()),
                                                  std::filesystem::path(second.toStdU16String()),
                                                  code);
    // A failed comparison counts as different files.
    return !code && same;
}

// Creates the staging file in the folder of the final path, so that the later rename stays within
// one directory. stagingPath and held are written only on success; on failure error holds the
// reason.
bool VideoProcessingPipeline::reserveStagingFile(const QString& finalPath, const QString& suffix,
                                                 QString* stagingPath, QString* error,
                                                 media::ExclusiveFile* held)
{
    const QFileInfo finalInfo(finalPath);
    const QString folder = finalInfo.absolutePath();
    if (finalInfo.fileName().isEmpty() || !QFileInfo(folder).isDir()) {
        setMessage(error, tr("The output directory does not exist: %1").arg(folder));
        return false;
    }

    // The final name is published later by its encoded form, which the system would cut at a
    // NUL: such a name is refused before anything is created beside it.
    if (QFile::encodeName(finalInfo.fileName()).contains('\0')) {
        setMessage(error, tr("Could not create a staging file in %1: %2").arg(folder, qt_error_string(EINVAL)));
        return false;
    }

    // Created exclusively and never through a link, and locked while the run holds it.
    media::ExclusiveFile file;
    QString path;
    QString reason;
    QString remaining;
    switch (media::createStagingFile(folder, media::videoStagingPrefix, QFile::encodeName(suffix), &file, &path,
                                     &reason, &remaining)) {
    case media::ExclusiveFile::Outcome::Created:
        break;
    case media::ExclusiveFile::Outcome::NameTaken:
        setMessage(error, tr("Could not choose a unique staging file name in %1.").arg(folder));
        return false;
    case media::ExclusiveFile::Outcome::Failed: {
        const QString message = tr("Could not create a staging file in %1: %2").arg(folder, reason);
        // A filled remaining means that the failed attempt may have left a file behind, so its
        // path is added to the message.
        setMessage(error, remaining.isEmpty() ? message : joinWarnings(message, movedAwayWarning(remaining)));
        return false;
    }
    }
    if (stagingPath != nullptr)
        *stagingPath = path;
    // Moving the open file out keeps it held after this function returns, which removeStaging and
    // publish rely on.
    if (held != nullptr)
        *held = std::move(file);
    return true;
}

// Only makes up a name; unlike reserveStagingFile it creates nothing on disk.
QString VideoProcessingPipeline::stagingFilePath(const QString& finalPath, const QString& suffix)
{
    const QFileInfo finalInfo(finalPath);
    return QDir(finalInfo.absolutePath())
        .absoluteFilePath(QString::fromLatin1(media::newStagingName(media::videoStagingPrefix,
                                                                    QFile::encodeName(suffix))));
}

// The suffixes have to match those that reserveExportFiles passes to reserveStagingFile, or
// leftovers of a new kind would stay in the folder.
QStringList VideoProcessingPipeline::removeAbandonedStagingFiles(const QString& folder)
{
    return media::removeAbandonedStagingFiles(folder, media::videoStagingPrefix, {".mp4", ".json"});
}

// Uses the wording of removeFiles, so both kinds of leftover read alike in the joined warning.
QString VideoProcessingPipeline::movedAwayWarning(const QString& path)
{
    return tr("A file may remain at %1: %2").arg(path, media::movedAwayText());
}

} // namespace vexo::processing
