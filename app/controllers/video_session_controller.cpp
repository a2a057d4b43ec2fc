/*
 * Opens a local video, runs its analysis as a single pool job and turns the outcome into a state,
 * an error text and a record. openSource and retryAnalysis both go through startAnalysis to
 * launchJob. The job posts its first frame and progress back as queued calls, and the watcher's
 * finished signal leads to onAnalysisFinished, which settles on Ready, Cancelled or Error. Each
 * run has its own cancel flag, shared with the job, and the flag's pointer also identifies the run
 * that a queued message belongs to.
 */
#include "video_session_controller.h"

#include "media/libav_video_analyzer.h"
#include "media/local_file_path.h"
#include "media_runtime_controller.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace vexo::ui::controllers {

namespace {

constexpr double kCaptureRateAfterAnalysis = 240.0;
constexpr double kMaximumCaptureFrameRate = 10000.0;
// A job reporting 1.0 is held at 0.99, so full progress appears only once onAnalysisFinished has
// taken over the record.
constexpr double kLastProgressBeforeResult = 0.99;

// Success is tested first, so a pass that completes despite a late cancellation counts as
// succeeded here; the job in launchJob then turns it into a cancelled result.
VideoAnalysisResult runLibavAnalysis(const QString& filePath, const VideoAnalysisHooks& hooks)
{
    LibavVideoAnalyzer analyzer(hooks.cancelled);
    VideoInfo info;
    QString error;
    if (analyzer.analyze(filePath, &info, &error, hooks.firstFrame, hooks.progress))
        return VideoAnalysisResult::makeSucceeded(info);
    if (analyzer.wasCancelled())
        return VideoAnalysisResult::makeCancelled();
    return VideoAnalysisResult::makeFailed(error);
}

} // namespace

VideoSessionController::VideoSessionController(MediaRuntimeController* mediaRuntime,
                                               QObject* parent)
    : VideoSessionController(mediaRuntime, runLibavAnalysis, parent)
{
}

VideoSessionController::VideoSessionController(MediaRuntimeController* mediaRuntime,
                                               VideoAnalysisRunner runner, QObject* parent)
    : QObject(parent)
    , m_mediaRuntime(mediaRuntime)
    , m_runner(std::move(runner))
{
    connect(&m_analysisWatcher, &QFutureWatcherBase::finished, this,
            &VideoSessionController::onAnalysisFinished);
}

VideoSessionController::~VideoSessionController()
{
    // Cut off first, so that the end of the run cannot reach onAnalysisFinished and emit signals
    // during destruction.
    m_analysisWatcher.disconnect(this);
    if (m_cancelFlag)
        m_cancelFlag->store(true);
    // The job only posts to this object; whatever it posts while we wait is discarded with
    // the object's pending events.
    m_analysisWatcher.waitForFinished();
}

int VideoSessionController::frameWidth() const
{
    // A default record has an invalid (-1 x -1) size; the properties read 0 for "none".
    return std::max(0, m_videoInfo.frameSize.width());
}

int VideoSessionController::frameHeight() const
{
    return std::max(0, m_videoInfo.frameSize.height());
}

bool VideoSessionController::captureFrameRateRequired() const
{
    // The record's own path is tested because m_filePath is already set while the analysis is
    // still running and no record exists yet.
    return !m_videoInfo.filePath.isEmpty() && !m_videoInfo.captureFrameRateKnown();
}

void VideoSessionController::openSource(const QUrl& fileUrl)
{
    if (m_operationLocked)
        return;
    // Unlike the lock and a running job, which refuse silently, this refusal leaves a message; the
    // current source, record and state stay as they are.
    if (m_unsavedResult) {
        setErrorMessage(
            tr("Save or discard the current analysis result before opening another video."));
        return;
    }
    if (busy())
        return;
    if (!fileUrl.isValid() || fileUrl.isEmpty()) {
        failOpen(QString(), tr("No video file was selected."));
        return;
    }
    const QString localPath = media::localPathFromSelection(fileUrl);
    // A local URL with an empty path, such as "file:", counts as no selection; other URLs without
    // a local path get the local-only message below.
    if (localPath.isEmpty() && fileUrl.isLocalFile() && fileUrl.toLocalFile().isEmpty()) {
        failOpen(QString(), tr("No video file was selected."));
        return;
    }
    if (localPath.isEmpty()) {
        failOpen(fileUrl.fileName(QUrl::FullyDecoded),
                 tr("Only local video files can be analyzed."));
        return;
    }
    const QFileInfo fileInfo(localPath);
    m_fileName = fileInfo.fileName();
    // Kept through a failed or cancelled analysis, so that retryAnalysis can run the same file
    // again.
    m_filePath = fileInfo.absoluteFilePath();
    setErrorMessage(QString());
    resetVideoInfo();
    emit sourceChanged();
    startAnalysis();
}

void VideoSessionController::retryAnalysis()
{
    if (m_operationLocked || busy() || m_filePath.isEmpty())
        return;
    setErrorMessage(QString());
    resetVideoInfo();
    startAnalysis();
}

void VideoSessionController::cancelAnalysis()
{
    if (m_state != Analyzing)
        return;
    // This only asks the job to stop. The session stays busy in Cancelling, which blocks a new
    // job, until the job returns and onAnalysisFinished sets Cancelled.
    if (m_cancelFlag)
        m_cancelFlag->store(true);
    setState(Cancelling);
}

bool VideoSessionController::setCaptureFrameRate(double framesPerSecond)
{
    if (m_operationLocked || m_videoInfo.filePath.isEmpty())
        return false;
    // NaN needs the isfinite test because it compares false with both limits and would pass them.
    // 10000 itself is accepted, 0 is not.
    if (!std::isfinite(framesPerSecond) || framesPerSecond <= 0.0
        || framesPerSecond > kMaximumCaptureFrameRate)
        return false;
    // An unchanged number still counts when the rate was not manual: entering 120 over a detected
    // 120 marks it as an override. Repeating a manual rate returns true without a signal.
    if (framesPerSecond != m_videoInfo.captureFrameRate || !m_videoInfo.captureFrameRateManual) {
        m_videoInfo.captureFrameRate = framesPerSecond;
        m_videoInfo.captureFrameRateManual = true;
        emit videoInfoChanged();
    }
    return true;
}

void VideoSessionController::clearCaptureFrameRateOverride()
{
    if (m_operationLocked || !m_videoInfo.captureFrameRateManual)
        return;
    m_videoInfo.captureFrameRate = m_videoInfo.detectedCaptureFrameRate;
    m_videoInfo.captureFrameRateManual = false;
    emit videoInfoChanged();
}

void VideoSessionController::failOpen(const QString& fileName, const QString& message)
{
    m_fileName = fileName;
    // With no path, hasSource turns false and retryAnalysis does nothing, while the file name can
    // still be shown beside the error.
    m_filePath.clear();
    setErrorMessage(message);
    resetVideoInfo();
    emit sourceChanged();
    setState(Error);
}

void VideoSessionController::startAnalysis()
{
    if (m_mediaRuntime != nullptr && m_mediaRuntime->available()) {
        // Set before the launch, so that a stateChanged handler already sees a busy session and
        // cannot start a second job.
        setState(Analyzing);
        launchJob(m_filePath);
        return;
    }
    setErrorMessage(m_mediaRuntime != nullptr
                        ? m_mediaRuntime->errorMessage()
                        : tr("The embedded FFmpeg libraries are unavailable."));
    setState(Error);
}

void VideoSessionController::launchJob(const QString& path)
{
    m_progress = 0.0;
    m_progressKnown = false;
    emit progressChanged();

    // The previous run's flag lives on in whatever of its messages are still queued.
    const auto flag = std::make_shared<std::atomic_bool>(false);
    m_cancelFlag = flag;

    // The job touches no member: it has its own copies of the path, the runner and the flag,
    // and reaches the session only through queued calls. The destructor waits for it, so the
    // session outlives every post; posts still pending then are dropped with the object.
    VideoSessionController* session = this;
    const VideoAnalysisRunner runner = m_runner;
    auto job = [session, runner, path, flag]() -> VideoAnalysisResult {
        VideoAnalysisHooks hooks;
        hooks.cancelled = [flag] { return flag->load(); };
        hooks.firstFrame = [session, flag](const QImage& image) {
            QMetaObject::invokeMethod(
                session, [session, flag, image] { session->onFirstFrame(image, flag); },
                Qt::QueuedConnection);
        };
        hooks.progress = [session, flag](double value) {
            QMetaObject::invokeMethod(
                session, [session, flag, value] { session->onProgress(value, flag); },
                Qt::QueuedConnection);
        };
        VideoAnalysisResult result;
        try {
            result = runner(path, hooks);
        } catch (...) {
            // Nothing may cross the pool boundary; an empty message reads as a plain failure.
            result = VideoAnalysisResult::makeFailed(QString());
        }
        // A cancellation that arrives after the pass last checked the flag overrides even a
        // success or an error, so an interrupted run does not show up as a failure.
        if (flag->load())
            return VideoAnalysisResult::makeCancelled();
        return result;
    };
    m_analysisWatcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), std::move(job)));
}

// A message belongs to the current run only while that run is still under way and has not
// been cancelled; anything else is left over from a run the user no longer waits for.
bool VideoSessionController::isCurrentRun(const CancelFlag& flag) const
{
    // The comparison is between pointers, not values, since the flags of two runs may both be
    // false. The null test matters because m_cancelFlag is null once a run has finished.
    return flag && flag == m_cancelFlag && busy() && !flag->load();
}

void VideoSessionController::onFirstFrame(const QImage& image, const CancelFlag& flag)
{
    if (!isCurrentRun(flag))
        return;
    emit firstFrameReady(image);
}

void VideoSessionController::onProgress(double value, const CancelFlag& flag)
{
    if (!isCurrentRun(flag))
        return;
    // A negative or non-finite value means the progress is unknown; the last number is kept. Known
    // values never move backwards: after 0.40, a report of 0.35 leaves 0.40.
    m_progressKnown = std::isfinite(value) && value >= 0.0;
    if (m_progressKnown)
        m_progress = std::max(m_progress, std::min(value, kLastProgressBeforeResult));
    emit progressChanged();
}

void VideoSessionController::onAnalysisFinished()
{
    const VideoAnalysisResult result = m_analysisWatcher.future().result();
    // Read before the flag is released below. It catches a cancellation raised after the job's
    // last check, while its finished signal was still on the way.
    const bool cancelledNow = m_state == Cancelling || (m_cancelFlag && m_cancelFlag->load());
    m_cancelFlag.reset();

    if (cancelledNow || result.cancelled()) {
        setErrorMessage(QString());
        resetVideoInfo();
        setState(Cancelled);
    } else if (result.succeeded()) {
        setErrorMessage(QString());
        m_videoInfo = result.info();
        // Every analysed source starts with a manual 240 fps capture rate; the detected rate
        // stays in the record so that clearing the override can restore it.
        m_videoInfo.captureFrameRate = kCaptureRateAfterAnalysis;
        m_videoInfo.captureFrameRateManual = true;
        m_progress = 1.0;
        m_progressKnown = true;
        emit progressChanged();
        emit videoInfoChanged();
        // The state comes last, so that stateChanged handlers find the new record and full
        // progress in place.
        setState(Ready);
    } else {
        setErrorMessage(result.errorMessage().isEmpty() ? tr("Video analysis failed.")
                                                        : result.errorMessage());
        resetVideoInfo();
        setState(Error);
    }
}

void VideoSessionController::setErrorMessage(const QString& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void VideoSessionController::resetVideoInfo()
{
    // Announced even if the record was already the default, unlike setErrorMessage and setState,
    // which stay silent when nothing changes.
    m_videoInfo = VideoInfo();
    emit videoInfoChanged();
}

void VideoSessionController::setState(AnalysisState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

} // namespace vexo::ui::controllers
