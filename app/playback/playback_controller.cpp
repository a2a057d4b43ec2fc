/*
 * Keeps the playback state shown by the interface and turns user actions into requests queued to a
 * worker on its own thread. A request that replaces earlier work takes a new id and returns at
 * once; the worker answers by signal, and the handlers drop an answer whose id is no longer
 * current. Play and pause keep the current id, since they continue work on the same source. Frames
 * are stored before they are announced, so a view can either read them or wait for the signals.
 */
#include "playback_controller.h"

#include "app/controllers/analysis_fragment_controller.h"
#include "media/libav_video_source_factory.h"
#include "app/controllers/media_runtime_controller.h"
#include "app/controllers/video_session_controller.h"
#include "app/worker_thread.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vexo::ui::playback {

namespace {

// Speeds are factors of the nominal frame rate: at 25 frames per second the lowest one gives 1.25.
// Differences below the tolerance count as the same speed.
constexpr double kMinimumPlaybackSpeed = 0.05;
constexpr double kMaximumPlaybackSpeed = 1.0;
constexpr double kSpeedTolerance = 1e-9;

// Forgets a shown frame; false when there was none, so the caller has nothing to announce.
bool dropFrame(bool* shown, QImage* image)
{
    if (!*shown && image->isNull())
        return false;
    *shown = false;
    *image = QImage();
    return true;
}

} // namespace

// Plays through libav; the other constructor accepts any source factory.
PlaybackController::PlaybackController(controllers::VideoSessionController* videoSession,
                                       controllers::AnalysisFragmentController* analysisFragment,
                                       controllers::MediaRuntimeController* mediaRuntime,
                                       QObject* parent)
    : PlaybackController(videoSession, analysisFragment, mediaRuntime,
                         PlaybackSourceFactory(&media::libav::createVideoSource), parent)
{
}

PlaybackController::PlaybackController(controllers::VideoSessionController* videoSession,
                                       controllers::AnalysisFragmentController* analysisFragment,
                                       controllers::MediaRuntimeController* mediaRuntime,
                                       PlaybackSourceFactory sourceFactory, QObject* parent)
    : QObject(parent)
    , m_videoSession(videoSession)
    , m_analysisFragment(analysisFragment)
    , m_mediaRuntime(mediaRuntime)
    , m_worker(new PlaybackWorker(std::move(sourceFactory)))
{
    adoptWorker(m_thread, m_worker, QStringLiteral("Source video playback"));

    // The worker lives on the other thread, so these arrive queued on the GUI thread.
    connect(m_worker, &PlaybackWorker::framePairDecoded, this,
            &PlaybackController::onFramePairDecoded);
    connect(m_worker, &PlaybackWorker::previewConfigurationChanged, this,
            &PlaybackController::onPreviewConfigurationChanged);
    connect(m_worker, &PlaybackWorker::playingChanged, this, &PlaybackController::onPlayingChanged);
    connect(m_worker, &PlaybackWorker::operationFailed, this,
            &PlaybackController::onOperationFailed);
    connect(m_worker, &PlaybackWorker::endReached, this, &PlaybackController::onEndReached);

    if (m_videoSession != nullptr) {
        connect(m_videoSession, &controllers::VideoSessionController::stateChanged, this,
                &PlaybackController::syncWithSession);
        connect(m_videoSession, &controllers::VideoSessionController::sourceChanged, this,
                &PlaybackController::syncWithSession);
    }
    if (m_analysisFragment != nullptr) {
        connect(m_analysisFragment, &controllers::AnalysisFragmentController::rangeChanged, this,
                &PlaybackController::onFragmentRangeChanged);
    }
    if (m_videoSession != nullptr) {
        connect(m_videoSession, &controllers::VideoSessionController::firstFrameReady, this,
                &PlaybackController::onSessionFirstFrame);
    }

    // The connections are in place before the thread starts, so no reply can be missed. The sync
    // then picks up a video that the session had ready before this object existed.
    m_thread.start(QThread::LowPriority);
    syncWithSession();
}

PlaybackController::~PlaybackController()
{
    // Cut off first, so that no session signal can queue a request behind the closing one.
    if (m_videoSession != nullptr)
        m_videoSession->disconnect(this);
    if (m_analysisFragment != nullptr)
        m_analysisFragment->disconnect(this);
    // Raised before the closing request is queued, so that an open still under way can give up and
    // let the worker reach that request.
    raiseCancelFlag();
    const quint64 requestId = nextRequestId();
    // The last request: after it the thread's event loop ends and the thread's finished signal
    // deletes the worker there. Replies it still posts to this object are discarded with it.
    queueRequest([worker = m_worker, requestId, thread = &m_thread] {
        worker->closeSource(requestId);
        thread->quit();
    });
    // A QThread must not be destroyed while it runs, and m_thread is a member, so the destructor
    // blocks until the event loop has ended.
    m_thread.wait();
}

// Runs the request on the worker's thread, after those queued before it. The caller has usually
// returned by then, so a request must capture values and not references to locals.
template <typename Request>
void PlaybackController::queueRequest(Request&& request)
{
    QMetaObject::invokeMethod(m_worker, std::forward<Request>(request), Qt::QueuedConnection);
}

// Makes the replies to earlier requests stale, since each handler compares the id it receives with
// m_requestId. The restart mark belongs to a play request under the old id and is dropped with it.
quint64 PlaybackController::nextRequestId()
{
    m_restartBusy = false;
    return ++m_requestId;
}

// The flag is shared with the openSource request that was given it. It is never lowered again; the
// next open gets a new one.
void PlaybackController::raiseCancelFlag()
{
    if (m_cancelFlag)
        m_cancelFlag->store(true);
}

bool PlaybackController::canPlay() const
{
    return m_ready && !m_busy && !m_playPending && !m_pausePending && !m_previewGenerationActive
        && !m_exportActive && !hasError();
}

// Seeking and stepping need a known frame count and a stopped playback, besides all that playing
// needs.
bool PlaybackController::canNavigate() const
{
    return canPlay() && !m_playing && m_frameCount > 0;
}

// Prefers the frame index: with 101 frames, index 50 gives 0.5 and the last index, 100, gives
// exactly 1. With fewer than two frames, or before the first pair, it falls back to time, and to 0
// when the duration is unknown.
double PlaybackController::progress() const
{
    if (m_frameCount > 1 && m_currentFrameIndex >= 0)
        return static_cast<double>(m_currentFrameIndex) / static_cast<double>(m_frameCount - 1);
    if (m_durationUs <= 0)
        return 0.0;
    return std::clamp(static_cast<double>(m_positionUs) / static_cast<double>(m_durationUs), 0.0,
                      1.0);
}

bool PlaybackController::sourcePlayable(const VideoInfo& info) const
{
    return m_videoSession != nullptr && m_videoSession->ready() && m_mediaRuntime != nullptr
        && m_mediaRuntime->available() && info.hasValidFrameSize() && info.hasTimingInformation();
}

void PlaybackController::syncWithSession()
{
    if (m_videoSession == nullptr || !sourcePlayable(m_videoSession->videoInfo())) {
        resetSource();
        return;
    }
    // Session signals can repeat for the same file, and reopening it each time would interrupt
    // playback. After a failure neither flag is set, so the next signal does open the file again.
    if (m_sourcePath == m_videoSession->videoInfo().filePath && (m_ready || m_busy))
        return;
    openCurrentSource();
}

// Starts over with the session's video: cancels an earlier open, makes its replies stale, resets
// position, preview and error, and stays busy until the worker answers. m_ready is set only by the
// first decoded pair.
void PlaybackController::openCurrentSource()
{
    if (m_videoSession == nullptr)
        return;
    const VideoInfo info = m_videoSession->videoInfo();
    if (!sourcePlayable(info))
        return;

    raiseCancelFlag();
    const quint64 requestId = nextRequestId();
    m_cancelFlag = std::make_shared<std::atomic_bool>(false);
    m_sourcePath = info.filePath;
    m_durationUs = info.durationUs;
    m_frameCount = info.frameCount;
    m_positionUs = 0;
    m_currentFrameIndex = -1;
    m_ready = false;
    m_playPending = false;
    m_pausePending = false;
    setPlaying(false);
    setErrorMessage(QString());
    // A first frame shown during the analysis stays until the worker's first frame replaces it.
    if (!(m_hasFrame && m_videoSession->ready()))
        clearFrame();
    m_previewAvailable = false;
    m_previewErrorMessage.clear();
    clearPreviewFrame();
    emit previewStateChanged();
    setBusy(true);
    emit timelineChanged();
    emit positionChanged();

    // The request holds its own copy of the video information and a share of the flag, so a later
    // open can replace the members without affecting it.
    queueRequest([worker = m_worker, requestId, info, flag = m_cancelFlag] {
        worker->openSource(requestId, info, flag);
    });
}

void PlaybackController::resetSource()
{
    // Session signals can call this repeatedly without a playable source; when there is nothing to
    // reset, no request is queued and nothing is announced.
    if (m_sourcePath.isEmpty() && !m_busy && !m_ready && !m_hasFrame && !m_previewAvailable
        && !m_hasPreviewFrame && m_errorMessage.isEmpty())
        return;

    raiseCancelFlag();
    const quint64 requestId = nextRequestId();
    queueRequest([worker = m_worker, requestId] { worker->closeSource(requestId); });
    m_sourcePath.clear();
    m_durationUs = 0;
    m_frameCount = 0;
    m_positionUs = 0;
    m_currentFrameIndex = -1;
    m_ready = false;
    m_playPending = false;
    m_pausePending = false;
    setPlaying(false);
    setBusy(false);
    setErrorMessage(QString());
    // A session can be ready with a video that is not playable, for instance one without timing
    // information; a frame already shown then stays.
    if (!(m_hasFrame && m_videoSession != nullptr && m_videoSession->ready()))
        clearFrame();
    m_previewAvailable = false;
    m_previewErrorMessage.clear();
    clearPreviewFrame();
    emit previewStateChanged();
    emit timelineChanged();
    emit positionChanged();
}

// Shows a picture while the session is still analysing. Frames arriving after that are ignored, so
// they cannot replace one from the worker. m_ready stays untouched, as this frame does not make
// the source playable.
void PlaybackController::onSessionFirstFrame(const QImage& image)
{
    if (m_videoSession == nullptr || !m_videoSession->busy() || image.isNull())
        return;
    m_sourceFrame = image;
    m_hasFrame = true;
    emit frameReady(image);
    emit stateChanged();
}

void PlaybackController::onFragmentRangeChanged()
{
    if (m_playing)
        pause();
}

void PlaybackController::onFramePairDecoded(qulonglong requestId, const QImage& sourceImage,
                                            const QImage& previewImage, qlonglong frameIndex,
                                            qlonglong presentationTimeUs)
{
    if (requestId != m_requestId || sourceImage.isNull())
        return;

    // Both are taken before the members change, because the signals below depend on the old
    // values. All members are then set before the first signal, so a receiver that reads the
    // controller sees image, index and time of the same frame.
    const bool stateChangedNow = !m_ready || m_busy || !m_hasFrame;
    const bool hadPreviewFrame = m_hasPreviewFrame;
    m_sourceFrame = sourceImage;
    m_previewFrame = previewImage;
    m_currentFrameIndex = frameIndex;
    m_positionUs = presentationTimeUs;
    m_ready = true;
    m_busy = false;
    m_restartBusy = false;
    m_hasFrame = true;
    m_hasPreviewFrame = !previewImage.isNull();

    if (stateChangedNow)
        emit stateChanged();
    emit positionChanged();
    emit frameReady(m_sourceFrame);
    if (m_hasPreviewFrame)
        emit previewFrameReady(m_previewFrame);
    else if (hadPreviewFrame)
        emit previewFrameCleared();
    if (m_hasPreviewFrame != hadPreviewFrame)
        emit previewStateChanged();
}

void PlaybackController::onPlayingChanged(qulonglong requestId, bool playing)
{
    if (requestId != m_requestId)
        return;

    bool pendingCleared = false;
    // A stop that answers a pause settles both pending flags. In any other case only the play
    // request is settled, so a pause still waiting for its stop stays pending.
    if (m_pausePending && !playing) {
        pendingCleared = true;
        m_pausePending = false;
        m_playPending = false;
    } else {
        pendingCleared = m_playPending;
        m_playPending = false;
    }
    // A refused restart never sends the frame that would end its busy state.
    if (m_restartBusy)
        setBusy(false);
    setPlaying(playing);
    if (pendingCleared)
        emit stateChanged();
}

// The worker's answer to a change of the preview. It ends the busy state that setProcessedPreview
// began, whether or not the preview could be used.
void PlaybackController::onPreviewConfigurationChanged(qulonglong requestId, bool available,
                                                       const QString& errorMessage)
{
    if (requestId != m_requestId)
        return;
    m_previewAvailable = available;
    m_previewErrorMessage = errorMessage;
    if (!available)
        clearPreviewFrame();
    setBusy(false);
    emit previewStateChanged();
}

// Ends the current work and forgets both frames; the source has to be opened again before it can
// play.
void PlaybackController::onOperationFailed(qulonglong requestId, const QString& errorMessage)
{
    if (requestId != m_requestId)
        return;
    m_cancelFlag.reset();
    m_ready = false;
    m_playPending = false;
    m_pausePending = false;
    setPlaying(false);
    setBusy(false);
    clearFrame();
    m_previewAvailable = false;
    m_previewErrorMessage.clear();
    clearPreviewFrame();
    emit previewStateChanged();
    setErrorMessage(errorMessage.isEmpty() ? tr("Source video playback failed.") : errorMessage);
    // Announced after the message is set, because canPlay also reads hasError and setErrorMessage
    // emits only errorMessageChanged.
    emit stateChanged();
}

void PlaybackController::onEndReached(qulonglong requestId)
{
    if (requestId != m_requestId)
        return;
    // The end of the range can arrive while a play or pause is still pending, and with the
    // playback over neither should keep waiting.
    const bool pendingCleared = clearPendingFlags();
    setPlaying(false);
    setBusy(false);
    if (pendingCleared)
        emit stateChanged();
    // A pair of this source marks a normal end of the range. The shown frame is no proof: a
    // first frame of the analysis stays on screen until the worker's first pair replaces it.
    if (m_ready)
        return;
    m_ready = false;
    setErrorMessage(tr("Source video contains no decodable frames."));
    emit stateChanged();
}

double PlaybackController::playbackRate() const
{
    if (m_videoSession == nullptr)
        return 0.0;
    return m_videoSession->videoInfo().nominalFrameRate * m_playbackSpeed;
}

void PlaybackController::play()
{
    if (!canPlay() || m_playing || m_analysisFragment == nullptr
        || !m_analysisFragment->selectionValid())
        return;
    startPlayback();
}

// Precondition: m_analysisFragment is not null and its selection is valid, as play checks.
void PlaybackController::startPlayback()
{
    // The worker cannot run a clock at such a rate; refusing here keeps playPending from
    // waiting for a start that never comes.
    const double rate = playbackRate();
    if (!std::isfinite(rate) || rate <= 0.0)
        return;

    m_playPending = true;
    emit stateChanged();

    const qint64 rangeStart = m_analysisFragment->startFrame();
    const qint64 rangeEnd = m_analysisFragment->endFrameExclusive();
    qint64 start = m_currentFrameIndex;
    // The end is exclusive. For a range from 10 to 20, frame 18 plays on from where it is, while
    // frame 19 is the last one and has nothing after it, so playback restarts at 10, as it does
    // from any frame outside the range.
    if (start < rangeStart || start >= rangeEnd - 1) {
        // Restart at the range start: the worker seeks there and sends that frame first.
        start = rangeStart;
        setBusy(true);
        m_restartBusy = true;
    }
    // Keeps the current id, so that the frames and state changes of this playback match it. The
    // rate is fixed here for the whole run.
    queueRequest([worker = m_worker, requestId = m_requestId, start, rangeStart, rangeEnd, rate] {
        worker->play(requestId, start, rangeStart, rangeEnd, rate);
    });
}

// Only asks for the stop: m_playing stays true until the worker confirms it through
// onPlayingChanged. The interruption is requested directly, since a queued call would wait until
// the worker returns to its event loop.
void PlaybackController::pause()
{
    if (!m_ready || !m_playing || m_pausePending)
        return;
    m_worker->requestInterruption();
    m_pausePending = true;
    emit stateChanged();
    queueRequest([worker = m_worker, requestId = m_requestId] { worker->pause(requestId); });
}

void PlaybackController::togglePlayback()
{
    if (m_playPending || m_pausePending)
        return;
    if (m_playing)
        pause();
    else
        play();
}

void PlaybackController::seekToFraction(double fraction)
{
    if (!canNavigate() || !std::isfinite(fraction))
        return;
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    // With 100 frames a fraction of 0.25 gives 24.75 and so frame 25, and 1.0 gives the last
    // frame, 99.
    const qint64 target = std::llround(static_cast<double>(m_frameCount - 1) * clamped);
    const quint64 requestId = nextRequestId();
    m_worker->requestInterruption();
    const bool pendingCleared = clearPendingFlags();
    setPlaying(false);
    setBusy(true);
    if (pendingCleared)
        emit stateChanged();
    queueRequest([worker = m_worker, requestId, target] { worker->seekToFrame(requestId, target); });
}

void PlaybackController::stepForward()
{
    stepBy(1);
}

void PlaybackController::stepBackward()
{
    stepBy(-1);
}

// Sends a relative step, so the worker works out the target frame. The new id makes leftover
// replies stale, and busy blocks a further step until this one is answered.
void PlaybackController::stepBy(qint64 delta)
{
    if (!canNavigate())
        return;
    const quint64 requestId = nextRequestId();
    m_worker->requestInterruption();
    const bool pendingCleared = clearPendingFlags();
    setPlaying(false);
    setBusy(true);
    if (pendingCleared)
        emit stateChanged();
    queueRequest([worker = m_worker, requestId, delta] { worker->stepFrames(requestId, delta); });
}

void PlaybackController::setPlaybackSpeed(double speedFactor)
{
    // Not-a-number and infinite values are refused first, as the range comparisons alone would let
    // not-a-number through.
    if (!std::isfinite(speedFactor) || speedFactor < kMinimumPlaybackSpeed
        || speedFactor > kMaximumPlaybackSpeed || m_playPending || m_pausePending
        || std::abs(m_playbackSpeed - speedFactor) < kSpeedTolerance)
        return;
    // The new speed takes effect at the next play.
    if (m_playing)
        pause();
    m_playbackSpeed = speedFactor;
    emit playbackModeChanged();
}

void PlaybackController::setLoopPlayback(bool loop)
{
    if (m_loopPlayback == loop)
        return;
    m_loopPlayback = loop;
    // A direct call, so the change does not wait in the queue behind running work.
    m_worker->setLoopPlayback(loop);
    emit playbackModeChanged();
}

// Opens the source anew even if its path has not changed, which syncWithSession skips for a ready
// source.
void PlaybackController::retry()
{
    if (!m_busy && m_videoSession != nullptr && m_videoSession->ready())
        openCurrentSource();
}

void PlaybackController::setPreviewGenerationActive(bool active)
{
    setJobActive(&m_previewGenerationActive, active);
}

void PlaybackController::setExportActive(bool active)
{
    setJobActive(&m_exportActive, active);
}

// While either job flag is set canPlay is false, which blocks playing, seeking and stepping. A
// running playback is paused when a job starts and does not resume by itself when it ends.
void PlaybackController::setJobActive(bool* flag, bool active)
{
    if (*flag == active)
        return;
    if (active && m_playing)
        pause();
    *flag = active;
    emit stateChanged();
}

bool PlaybackController::setProcessedPreview(std::shared_ptr<project_data::TemporaryVideo> video,
                                             qint64 startFrame, qint64 endFrameExclusive)
{
    // The range is half-open within the source: with 100 frames, 90 to 100 is accepted and 90 to
    // 101 is refused. A return value of true means only that the request was queued; whether the
    // preview is available arrives later in onPreviewConfigurationChanged.
    if (!m_ready || m_busy || m_playing || !video || startFrame < 0
        || endFrameExclusive <= startFrame || endFrameExclusive > m_frameCount) {
        m_previewAvailable = false;
        m_previewErrorMessage = tr("The processed preview range is invalid.");
        clearPreviewFrame();
        emit previewStateChanged();
        return false;
    }

    const quint64 requestId = nextRequestId();
    m_worker->requestInterruption();
    const bool pendingCleared = clearPendingFlags();
    m_previewAvailable = false;
    m_previewErrorMessage.clear();
    clearPreviewFrame();
    emit previewStateChanged();
    setBusy(true);
    if (pendingCleared)
        emit stateChanged();
    // The queued request holds its own reference to the stored result.
    queueRequest([worker = m_worker, requestId, video = std::move(video), startFrame,
                  endFrameExclusive] {
        worker->setProcessedPreview(requestId, video, startFrame, endFrameExclusive);
    });
    return true;
}

void PlaybackController::clearProcessedPreview()
{
    // Read before the fields are reset below, as afterwards there would be no telling whether
    // anything had changed.
    const bool announce = m_previewAvailable || !m_previewErrorMessage.isEmpty();
    // While an open is on its way the worker has already let go of any preview with the old
    // source; a new id here would drop the open's first pair and leave it never ready.
    const bool openOutstanding = m_busy && !m_ready;
    if (!m_sourcePath.isEmpty() && m_worker != nullptr && !openOutstanding) {
        const quint64 requestId = nextRequestId();
        m_worker->requestInterruption();
        // The worker's tick stops at the interruption and reports it with the id just
        // replaced, so that report is dropped: the playback is stopped here, as a seek does.
        const bool pendingCleared = clearPendingFlags();
        setPlaying(false);
        if (pendingCleared)
            emit stateChanged();
        queueRequest(
            [worker = m_worker, requestId] { worker->clearProcessedPreview(requestId); });
    }
    m_previewAvailable = false;
    m_previewErrorMessage.clear();
    clearPreviewFrame();
    if (announce)
        emit previewStateChanged();
}

// Announces a loss only if a frame was there, so repeated calls emit nothing.
void PlaybackController::clearFrame()
{
    if (!dropFrame(&m_hasFrame, &m_sourceFrame))
        return;
    emit frameCleared();
    emit stateChanged();
}

void PlaybackController::clearPreviewFrame()
{
    if (!dropFrame(&m_hasPreviewFrame, &m_previewFrame))
        return;
    emit previewFrameCleared();
    emit previewStateChanged();
}

void PlaybackController::setErrorMessage(const QString& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void PlaybackController::setBusy(bool busy)
{
    // Done even when m_busy is already false, so that the mark cannot outlive the busy state it
    // explains and end a later one.
    if (!busy)
        m_restartBusy = false;
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit stateChanged();
}

void PlaybackController::setPlaying(bool playing)
{
    if (m_playing == playing)
        return;
    m_playing = playing;
    emit stateChanged();
}

// Returns whether a flag was set instead of emitting, so callers can finish their other changes
// before they announce stateChanged.
bool PlaybackController::clearPendingFlags()
{
    const bool wasPending = m_playPending || m_pausePending;
    m_playPending = false;
    m_pausePending = false;
    return wasPending;
}

} // namespace vexo::ui::playback
