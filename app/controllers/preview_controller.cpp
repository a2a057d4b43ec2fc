/*
 * Runs one analysis at a time on a worker thread and holds its result for playback, for saving and
 * for comparison with the current settings. createPreview() snapshots the request and queues it;
 * the replies come back queued, and onWorkerFinished() keeps the frames only if playback accepts
 * them. A generation id ties replies to their run, and a flag shared with the worker carries
 * cancellation. Changed settings merely mark the result stale, while a changed source cancels the
 * run and clears the result. When playback reopens the source without the result, followPlayback()
 * attaches it again or drops it.
 */
#include "preview_controller.h"

#include "media_runtime_controller.h"
#include "app/playback/playback_controller.h"
#include "app/preview/preview_worker.h"
#include "processing_settings_controller.h"
#include "video_session_controller.h"
#include "app/worker_thread.h"

#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace vexo::ui::controllers {

namespace {

bool sameRegion(const std::optional<QRectF>& first, const std::optional<QRectF>& second)
{
    // Two absent regions match, and an absent one never matches a present one. The rectangles are
    // read only when both exist.
    if (first.has_value() != second.has_value())
        return false;
    return !first.has_value() || *first == *second;
}

} // namespace

PreviewController::PreviewController(VideoSessionController* videoSession,
                                     MediaRuntimeController* mediaRuntime,
                                     ProcessingSettingsController* settings,
                                     playback::PlaybackController* playback, QObject* parent)
    : PreviewController(videoSession, mediaRuntime, settings, playback, PipelineFactory(), parent)
{
}

PreviewController::PreviewController(VideoSessionController* videoSession,
                                     MediaRuntimeController* mediaRuntime,
                                     ProcessingSettingsController* settings,
                                     playback::PlaybackController* playback,
                                     PipelineFactory pipelineFactory, QObject* parent)
    : QObject(parent),
      m_videoSession(videoSession),
      m_mediaRuntime(mediaRuntime),
      m_settings(settings),
      m_playback(playback),
      m_worker(new preview::PreviewWorker(std::move(pipelineFactory)))
{
    adoptWorker(m_thread, m_worker, QStringLiteral("Processed video preview"));
    // Queued delivery runs the handlers in this object's thread, so they can change the members
    // without a lock.
    connect(m_worker, &preview::PreviewWorker::progressChanged, this,
            &PreviewController::onWorkerProgress, Qt::QueuedConnection);
    connect(m_worker, &preview::PreviewWorker::finished, this,
            &PreviewController::onWorkerFinished, Qt::QueuedConnection);
    connect(m_settings, &ProcessingSettingsController::settingsChanged, this,
            &PreviewController::onSettingsChanged);
    connect(m_videoSession, &VideoSessionController::sourceChanged, this,
            &PreviewController::onSourceChanged);
    connect(m_mediaRuntime, &MediaRuntimeController::statusChanged, this,
            &PreviewController::onCollaboratorStateChanged);
    connect(m_playback, &playback::PlaybackController::stateChanged, this,
            &PreviewController::onCollaboratorStateChanged);
    // The baseline for onCollaboratorStateChanged(), which emits only when availability differs
    // from it.
    m_cachedAvailable = available();
    m_thread.start(QThread::LowPriority);
}

PreviewController::~PreviewController()
{
    shutdown();
}

void PreviewController::shutdown()
{
    // The destructor calls this again after an explicit shutdown, when m_worker is already null.
    if (m_shutDown)
        return;
    stopWorkerThread(m_thread, m_worker, this, m_cancelFlag);
    m_worker = nullptr;
    m_shutDown = true;
}

qlonglong PreviewController::storageBytes() const
{
    return m_result ? m_result->storageBytes() : 0;
}

bool PreviewController::available() const
{
    // An unsaved result does not count here: createPreview() refuses it separately, with a
    // message.
    return !m_busy && !m_spectrumBusy && m_mediaRuntime->available() && m_videoSession->ready()
        && m_playback->canNavigate() && m_settings->settingsValid();
}

qlonglong PreviewController::frameCount() const
{
    // The end is exclusive: start 100 and end 250 give 150 frames. A cleared result has 0 and 0,
    // hence none.
    return std::max<qint64>(0, m_endFrameExclusive - m_startFrame);
}

// Drops only the unsaved mark, so that createPreview() accepts a new run. The result itself stays
// held, and a run that fails or is cancelled does not remove it.
void PreviewController::acknowledgeDiscard()
{
    if (m_busy)
        return;
    m_unsavedMark = false;
    announceState();
}

void PreviewController::discardResult()
{
    // Refused during an export as well as during a run.
    if (m_busy || m_playback->exportActive())
        return;
    m_playback->clearProcessedPreview();
    clearResult();
    announceState();
    // Clearing reset the stage text and the progress, which QML follows through this signal.
    emit progressChanged();
}

void PreviewController::createPreview()
{
    // These refusals are silent, the later ones leave a message. After shutdown() there is no
    // worker left to call.
    if (m_spectrumBusy || m_busy || m_shutDown)
        return;
    // A successful run replaces the held result, so an unsaved one must first be saved, discarded
    // or given up through acknowledgeDiscard().
    if (m_ready && m_unsavedMark) {
        m_errorMessage = tr("Save or discard the current result before starting another analysis.");
        announceState();
        return;
    }

    m_errorMessage.clear();
    project_data::ProcessingRequest request;
    QString error;
    if (!m_settings->buildProcessingRequest(&request, &error)) {
        m_errorMessage = error;
        announceState();
        return;
    }
    if (!m_mediaRuntime->available()) {
        m_errorMessage = tr("Source playback and FFmpeg must be ready before starting analysis.");
        announceState();
        return;
    }
    if (!m_playback->canNavigate()) {
        m_errorMessage = tr("Pause playback and wait until video navigation is ready before "
                            "starting analysis.");
        announceState();
        return;
    }

    // onWorkerFinished() expects the frames in temporaryVideo; currentResultRequest() turns the
    // flag off again for saving.
    request.temporaryResult = true;
    // The settings can change during the run, so the finished result is described by these copies
    // and not by what the settings say then.
    m_pendingRequest = request;
    m_pendingStartFrame = request.parameters.startFrame;
    m_pendingEndFrame = request.parameters.endFrameExclusive;
    m_pendingRevision = m_settingsRevision;
    m_discardOnFinish = false;
    // Each run gets its own flag, so a cancelled earlier run cannot stop this one.
    m_cancelFlag = std::make_shared<std::atomic_bool>(false);
    const quint64 generationId = ++m_generationId;

    m_busy = true;
    m_cancelling = false;
    m_progress = 0.0;
    m_statistics = project_data::ProcessingStatistics();
    m_stageName = tr("Preparing analysis result");
    // The held result stays visible during the run, but it cannot match what is being made.
    if (m_result)
        m_stale = true;

    announceState();
    emit progressChanged();
    // Taken back in onWorkerFinished(), whatever the outcome of the run.
    m_playback->setPreviewGenerationActive(true);

    // The queued call owns its copies; the worker outlives it because the thread is stopped
    // only through shutdown(), which waits for the running call.
    preview::PreviewWorker* worker = m_worker;
    // The call holds its own reference, because onWorkerFinished() resets m_cancelFlag.
    const RunCancelFlag flag = m_cancelFlag;
    QMetaObject::invokeMethod(
        worker, [worker, generationId, request, flag] { worker->process(generationId, request, flag); },
        Qt::QueuedConnection);
}

// Only asks the worker to stop. The controller stays busy until the reply arrives, and a run that
// succeeds before it notices the flag still delivers its result.
void PreviewController::cancel()
{
    if (!m_busy || m_cancelling || !m_cancelFlag)
        return;
    m_cancelling = true;
    m_stageName = tr("Cancelling analysis result");
    m_cancelFlag->store(true);
    announceState();
    emit progressChanged();
}

// While set, createPreview() does nothing and available() is false; an analysis already running
// goes on.
void PreviewController::setSpectrumBusy(bool busy)
{
    if (m_spectrumBusy == busy)
        return;
    m_spectrumBusy = busy;
    announceState();
}

// Builds the request for saving from the parameters that made the result, not from the current
// settings, and attaches the held frames. Without a ready result, or with a null pointer, it
// returns false and writes nothing.
bool PreviewController::currentResultRequest(project_data::ProcessingRequest* request) const
{
    if (!m_ready || !m_result || request == nullptr)
        return false;
    *request = m_resultRequest;
    request->temporaryResult = false;
    request->savedResult = m_result;
    return true;
}

void PreviewController::markResultSaved()
{
    m_unsavedMark = false;
    announceState();
}

QDateTime PreviewController::resultCompletedAt() const
{
    return m_result ? m_result->completedAt() : QDateTime();
}

// Compares values, not revisions, so undoing a change makes the result current again: made with
// amplification 10, it is stale at 20 and matches once more at 10. Even a different thread count
// makes it stale.
bool PreviewController::resultMatchesSettings() const
{
    if (!m_result)
        return false;
    const project_data::ProcessingParameters current = m_settings->processingParameters();
    const project_data::ProcessingParameters& made = m_resultRequest.parameters;
    // Doubles compare exactly, so a NaN never matches; the fragment times follow the frames.
    return m_resultRequest.videoInfo.filePath == m_videoSession->filePath()
        && m_resultRequest.videoInfo.captureFrameRate == m_videoSession->captureFrameRate()
        && current.startFrame == made.startFrame
        && current.endFrameExclusive == made.endFrameExclusive
        && current.lowerFrequencyHz == made.lowerFrequencyHz
        && current.upperFrequencyHz == made.upperFrequencyHz
        && current.amplificationFactor == made.amplificationFactor
        && current.regionOfInterest == made.regionOfInterest
        && sameRegion(current.stabilizationReferenceRegion, made.stabilizationReferenceRegion)
        && current.regionProcessingOptimizationEnabled == made.regionProcessingOptimizationEnabled
        && current.workerThreadCount == made.workerThreadCount
        && current.rotationSpeedRpm == made.rotationSpeedRpm;
}

// Accepts reports of the current run only; the id and the busy flag filter out the others.
void PreviewController::onWorkerProgress(qulonglong generationId,
                                         const project_data::ProcessingProgress& progress)
{
    // After cancel() the stage text says so until the run ends.
    if (generationId != m_generationId || !m_busy || m_cancelling)
        return;
    m_progress = progress.fraction();
    m_stageName = progress.stageName;
    m_statistics = progress.statistics;
    emit progressChanged();
}

// Ends the run for all outcomes, then sorts them. A failed or cancelled run leaves an earlier
// result in place.
void PreviewController::onWorkerFinished(qulonglong generationId,
                                         const project_data::ProcessingResult& result)
{
    if (generationId != m_generationId)
        return;

    // Cleared before playback is told, so that a state change it emits in answer finds available()
    // no longer blocked by the run.
    m_busy = false;
    m_cancelling = false;
    m_cancelFlag.reset();
    m_playback->setPreviewGenerationActive(false);

    if (m_discardOnFinish) {
        // The source changed during the run: nothing of it belongs to the current source.
        m_discardOnFinish = false;
        m_stageName.clear();
        m_progress = 0.0;
        m_unsavedMark = false;
    } else {
        // Without final measurements the figures from the last progress report stay.
        if (result.statistics.hasMeasurements())
            m_statistics = result.statistics;
        if (result.succeeded()) {
            // Playback has to accept the frames before any member describes them, so a refusal
            // leaves the earlier result and its range as they were.
            if (result.temporaryVideo
                && m_playback->setProcessedPreview(result.temporaryVideo, m_pendingStartFrame,
                                                   m_pendingEndFrame)) {
                m_result = result.temporaryVideo;
                m_resultRequest = m_pendingRequest;
                m_startFrame = m_pendingStartFrame;
                m_endFrameExclusive = m_pendingEndFrame;
                m_unsavedMark = true;
                const double rate = m_videoSession->playbackFrameRate();
                // Microseconds at the playback rate: 150 frames at 30 per second give 150 *
                // 1000000 / 30 = 5000000. A rate of zero or less gives 0 instead of a division by
                // zero.
                m_durationUs = rate > 0.0
                    ? std::llround(static_cast<double>(std::max<qint64>(
                                       0, m_endFrameExclusive - m_startFrame))
                                   * 1000000.0 / rate)
                    : 0;
                m_previewRevision = m_pendingRevision;
                m_ready = true;
                // The settings may have changed since the start, so a new result can be stale at
                // once.
                m_stale = !resultMatchesSettings();
                m_progress = 1.0;
                m_stageName = tr("Analysis result is ready");
                m_errorMessage.clear();
            } else {
                m_stageName = tr("Analysis result failed");
                m_errorMessage = tr("Could not prepare the analysis result for playback.");
            }
        } else if (result.state == project_data::ProcessingState::Cancelled) {
            m_stageName = tr("Analysis result was cancelled");
            m_progress = 0.0;
            // A cancelled run is not an error, so no message remains.
            m_errorMessage.clear();
        } else {
            m_stageName = tr("Analysis result failed");
            m_progress = 0.0;
            m_errorMessage = result.errorMessage.isEmpty()
                ? tr("Could not create the analysis result.")
                : result.errorMessage;
        }
    }
    // A successful run has already copied this to m_resultRequest.
    m_pendingRequest = project_data::ProcessingRequest();

    announceState();
    emit progressChanged();
}

void PreviewController::onSettingsChanged()
{
    ++m_settingsRevision;
    if (m_ready)
        m_stale = !resultMatchesSettings();
    announceState();
}

// The held result belongs to the former source and goes at once. A running analysis can only be
// asked to stop, so m_discardOnFinish makes onWorkerFinished() throw its outcome away even if it
// succeeded.
void PreviewController::onSourceChanged()
{
    ++m_settingsRevision;
    if (m_busy && m_cancelFlag) {
        m_discardOnFinish = true;
        m_cancelling = true;
        m_cancelFlag->store(true);
    }
    clearResult();
    m_statistics = project_data::ProcessingStatistics();
    m_errorMessage.clear();
    announceState();
    // Clearing reset the stage text and the progress, which QML follows through this signal.
    emit progressChanged();
}

void PreviewController::onCollaboratorStateChanged()
{
    // Goes first, because it can drop the result and refresh m_cachedAvailable through
    // announceState(); the comparison below then emits only for a change not yet announced.
    followPlayback();
    const bool now = available();
    if (now == m_cachedAvailable)
        return;
    m_cachedAvailable = now;
    emit stateChanged();
}

// Works in two steps across state changes: one call hands the result to playback and sets
// m_reattachPending, and a later call, once playback is no longer busy, judges whether the
// attachment held.
void PreviewController::followPlayback()
{
    if (!m_result || !m_ready || m_shutDown) {
        m_reattachPending = false;
        return;
    }
    if (m_reattachPending) {
        // Not settled yet; a later state change decides.
        if (m_playback->busy())
            return;
        m_reattachPending = false;
        // Attached; or the source failed again, and the next open tries once more.
        if (m_playback->previewAvailable() || m_playback->hasPreviewFrame() || !m_playback->ready())
            return;
        // Playback is ready and idle but shows no preview, so the attachment failed.
        dropDetachedResult();
        return;
    }
    // Playback shows the source alone: it opened it again since the result was attached. A
    // refused attachment leaves its message, and is not tried again.
    if (!m_playback->ready() || m_playback->busy() || m_playback->playing()
        || m_playback->previewAvailable() || m_playback->hasPreviewFrame()
        || !m_playback->previewErrorMessage().isEmpty())
        return;
    if (!heldResultFitsSource()) {
        dropDetachedResult();
        return;
    }
    // True only means that the attempt has begun; the pending branch above checks how it ended.
    if (m_playback->setProcessedPreview(m_result, m_startFrame, m_endFrameExclusive))
        m_reattachPending = true;
    else
        dropDetachedResult();
}

// The path alone is not enough, since a different file may now lie there. For a result over frames
// 100 to 250, the source needs at least 250 frames and the result must hold exactly 150. Needs a
// held result, which followPlayback() checks first.
bool PreviewController::heldResultFitsSource() const
{
    const VideoInfo& made = m_resultRequest.videoInfo;
    const VideoInfo& now = m_videoSession->videoInfo();
    return m_playback->sourcePath() == made.filePath && now.filePath == made.filePath
        && now.frameSize == made.frameSize && now.frameCount >= m_endFrameExclusive
        && m_result->frameCount() == m_endFrameExclusive - m_startFrame;
}

// Playback needs no call here, because followPlayback() comes to this point only when no preview
// is shown.
void PreviewController::dropDetachedResult()
{
    clearResult();
    // Set after clearResult(), which leaves the message alone.
    m_errorMessage = tr("Could not prepare the analysis result for playback.");
    announceState();
    emit progressChanged();
}

// Resets the result and what describes it, but emits nothing: callers announce the state and the
// progress themselves. The error message, the statistics and the flags of a running analysis are
// left to them too.
void PreviewController::clearResult()
{
    m_reattachPending = false;
    m_result.reset();
    m_resultRequest = project_data::ProcessingRequest();
    m_unsavedMark = false;
    m_ready = false;
    m_stale = false;
    m_previewRevision = 0;
    m_startFrame = 0;
    m_endFrameExclusive = 0;
    m_durationUs = 0;
    m_progress = 0.0;
    m_stageName.clear();
}

void PreviewController::announceState()
{
    // Refreshing the cache here keeps onCollaboratorStateChanged() from announcing the same
    // availability a second time.
    m_cachedAvailable = available();
    emit stateChanged();
}

} // namespace vexo::ui::controllers
