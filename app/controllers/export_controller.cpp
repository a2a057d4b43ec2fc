/*
 * Writes the held preview result to an MP4 with a JSON parameters file beside it, using a worker
 * on its own thread. A destination is checked and stored first; startExport checks it again, takes
 * the request from the preview and queues it with a new operation number and a cancel flag that
 * both threads share. Progress and outcome come back as queued signals, and those carrying another
 * operation number are dropped. Collaborator changes are reduced to one cached availability value
 * plus a few stale-state checks, so listeners hear of real changes. Shutdown still calls the
 * playback controller, which must therefore outlive the export.
 */
#include "export_controller.h"

#include "app/exporting/export_worker.h"
#include "media/local_file_path.h"
#include "media_runtime_controller.h"
#include "app/playback/playback_controller.h"
#include "preview_controller.h"
#include "zavara/processing_request.h"
#include "processing_settings_controller.h"
#include "video_session_controller.h"
#include "app/worker_thread.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace vexo::ui::controllers {

namespace {

// Makes two paths comparable as text: "/a/b/../c.mp4" becomes "/a/c.mp4", and a relative path is
// resolved against the working directory. Symbolic links are not followed, and the file need not
// exist.
QString cleanAbsolutePath(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

ExportController::ExportController(VideoSessionController* videoSession,
                                   MediaRuntimeController* mediaRuntime,
                                   ProcessingSettingsController* settings,
                                   playback::PlaybackController* playback,
                                   PreviewController* preview, QObject* parent)
    : ExportController(videoSession, mediaRuntime, settings, playback, preview, PipelineFactory(),
                       parent)
{
}

ExportController::ExportController(VideoSessionController* videoSession,
                                   MediaRuntimeController* mediaRuntime,
                                   ProcessingSettingsController* settings,
                                   playback::PlaybackController* playback,
                                   PreviewController* preview, PipelineFactory pipelineFactory,
                                   QObject* parent)
    : QObject(parent),
      m_videoSession(videoSession),
      m_mediaRuntime(mediaRuntime),
      m_settings(settings),
      m_playback(playback),
      m_preview(preview),
      m_worker(new exporting::ExportWorker(std::move(pipelineFactory)))
{
    adoptWorker(m_thread, m_worker, QStringLiteral("Processed video export"));
    // The worker emits on its own thread. The queued connections bring both slots onto this
    // object's thread, so the members they write need no lock.
    connect(m_worker, &exporting::ExportWorker::progressChanged, this,
            &ExportController::onWorkerProgress, Qt::QueuedConnection);
    connect(m_worker, &exporting::ExportWorker::finished, this,
            &ExportController::onWorkerFinished, Qt::QueuedConnection);
    connect(m_mediaRuntime, &MediaRuntimeController::statusChanged, this,
            &ExportController::onCollaboratorStateChanged);
    connect(m_settings, &ProcessingSettingsController::settingsChanged, this,
            &ExportController::onCollaboratorStateChanged);
    connect(m_playback, &playback::PlaybackController::stateChanged, this,
            &ExportController::onCollaboratorStateChanged);
    connect(m_preview, &PreviewController::stateChanged, this,
            &ExportController::onCollaboratorStateChanged);
    connect(m_videoSession, &VideoSessionController::sourceChanged, this,
            &ExportController::onSourceChanged);
    // Both remembered values are seeded from the live state, so the first collaborator signal is
    // compared with what really holds and not with the defaults.
    m_cachedAvailable = available();
    m_previewWasBusy = m_preview->busy();
    m_thread.start(QThread::LowPriority);
}

ExportController::~ExportController()
{
    shutdown();
}

// May be called repeatedly: the application controller calls it before deleting this object, and
// the destructor calls it again.
void ExportController::shutdown()
{
    if (m_shutDown)
        return;
    stopWorkerThread(m_thread, m_worker, this, m_cancelFlag);
    m_worker = nullptr;
    // From here on startExport returns early, so the null worker pointer is never used for a new
    // run.
    m_shutDown = true;
    // The run's final report may no longer be delivered once the thread has stopped, so playback
    // is released here as well as in onWorkerFinished.
    m_playback->setExportActive(false);
}

QUrl ExportController::preferredDirectoryUrl() const
{
    const QString path = preferredDirectoryPath();
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

// A folder the user chose wins over the source's own folder; with neither, the path is empty.
QString ExportController::preferredDirectoryPath() const
{
    if (!m_preferredDirectory.isEmpty())
        return m_preferredDirectory;
    const QString source = m_videoSession->filePath();
    return source.isEmpty() ? QString() : QFileInfo(source).absolutePath();
}

// Says nothing about the destination; canStart adds that. Callers cache the value in
// m_cachedAvailable to detect a flip.
bool ExportController::available() const
{
    return !m_busy && !m_spectrumBusy && m_mediaRuntime->available() && m_videoSession->ready()
        && m_preview->ready() && !m_preview->busy() && m_playback->canNavigate();
}

// Looks at the file system on each call that gets past the first two tests, so the answer can
// change without any signal from this class.
bool ExportController::canStart() const
{
    return available() && hasDestination() && destinationProblem(m_destinationFilePath).isEmpty();
}

QString ExportController::destinationFileName() const
{
    return m_destinationFilePath.isEmpty() ? QString() : QFileInfo(m_destinationFilePath).fileName();
}

// For clip.mov the name is "clip_analysis_", the result's completion time and ".mp4". A source
// name with nothing before its last dot falls back to "processed-video".
QUrl ExportController::suggestedFileUrl() const
{
    if (!m_videoSession->hasSource())
        return QUrl();
    const QFileInfo source(m_videoSession->filePath());
    const QString sourceBase = source.completeBaseName();
    const QString base = sourceBase.isEmpty()
        ? QStringLiteral("processed-video")
        : sourceBase + QStringLiteral("_analysis_")
            + m_preview->resultCompletedAt().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    const QDir folder(m_preferredDirectory.isEmpty() ? source.absolutePath() : m_preferredDirectory);

    QString candidate = folder.filePath(base + QStringLiteral(".mp4"));
    // A name counts as taken if either the video or its parameters file exists, the same two tests
    // destinationProblem makes. With base.mp4.json present but no base.mp4, the suggestion still
    // moves on to base-2.mp4.
    for (int number = 2;
         QFileInfo::exists(candidate) || QFileInfo::exists(candidate + QStringLiteral(".json"));
         ++number)
        candidate = folder.filePath(base + QStringLiteral("-%1.mp4").arg(number));
    return QUrl::fromLocalFile(candidate);
}

// Returns the first problem found, as text for the user, or an empty string when the path is
// acceptable. It changes no state, so canStart can use it as a plain test.
QString ExportController::destinationProblem(const QString& path) const
{
    if (path.trimmed().isEmpty())
        return tr("Choose where to save the processed MP4 file.");
    const QFileInfo target(path);
    if (target.suffix().compare(QStringLiteral("mp4"), Qt::CaseInsensitive) != 0)
        return tr("The processed video must use the .mp4 extension.");
    const QFileInfo folder(target.absolutePath());
    if (!folder.exists() || !folder.isDir())
        return tr("The destination folder does not exist.");
    if (!folder.isWritable())
        return tr("The destination folder is not writable.");
    // Case is ignored, so Clip.mp4 is refused for a source named clip.mp4 even on a file system
    // that tells them apart. This keeps the source from being overwritten where it does not.
    if (m_videoSession->hasSource()
        && cleanAbsolutePath(path).compare(cleanAbsolutePath(m_videoSession->filePath()),
                                           Qt::CaseInsensitive)
            == 0)
        return tr("The output file must differ from the source video.");
    if (QFileInfo::exists(path))
        return tr("The selected output file already exists.");
    if (QFileInfo::exists(path + QStringLiteral(".json")))
        return tr("The export parameters file already exists.");
    return QString();
}

// Affects the suggested name and the preferred folder only; a destination already stored stays as
// it is. Refusal is silent, without an error message.
bool ExportController::setPreferredDirectory(const QUrl& directory)
{
    if (m_busy || !directory.isValid() || !directory.isLocalFile())
        return false;
    const QFileInfo folder(directory.toLocalFile());
    if (!folder.exists() || !folder.isDir())
        return false;
    m_preferredDirectory = QDir::cleanPath(folder.absoluteFilePath());
    announceState();
    return true;
}

bool ExportController::setDestination(const QUrl& fileUrl)
{
    const QString path = media::localPathFromSelection(fileUrl);
    if (!path.isEmpty())
        return setDestinationPath(path);
    m_errorMessage = tr("Choose a local MP4 file.");
    announceState();
    return false;
}

// On refusal the earlier destination stays in force and only the message changes. The message goes
// both to m_errorMessage and, if given, to the caller's string.
bool ExportController::setDestinationPath(const QString& path, QString* error)
{
    if (m_busy) {
        m_errorMessage = tr("Wait until the current export finishes.");
        if (error)
            *error = m_errorMessage;
        announceState();
        return false;
    }

    QString candidate = path.trimmed();
    if (!candidate.isEmpty()) {
        candidate = cleanAbsolutePath(candidate);
        // The extension is added only where there is none: "clip" becomes clip.mp4, while
        // "clip.mov" and "take.1" keep their suffix and are refused below.
        if (QFileInfo(candidate).suffix().isEmpty())
            candidate += QStringLiteral(".mp4");
    }

    const QString problem = destinationProblem(candidate);
    if (!problem.isEmpty()) {
        m_errorMessage = problem;
        if (error)
            *error = problem;
        announceState();
        return false;
    }

    m_destinationFilePath = candidate;
    m_parametersFilePath = candidate + QStringLiteral(".json");
    m_completed = false;
    // Figures of an earlier export must not be shown beside the new destination.
    resetRunFigures();
    m_stageName = tr("Destination is ready");
    m_errorMessage.clear();
    if (error)
        error->clear();
    announceState();
    emit progressChanged();
    return true;
}

void ExportController::setSpectrumBusy(bool busy)
{
    if (m_spectrumBusy == busy)
        return;
    m_spectrumBusy = busy;
    if (busy)
        dropSaveMessage();
    announceState();
}

// The checks run from the most specific to the most general, so a missing result gets its own
// message before available(), which also covers playback and the media runtime.
void ExportController::startExport()
{
    if (m_spectrumBusy || m_busy || m_shutDown)
        return;
    m_errorMessage.clear();

    // Files and folders may have changed since the destination was stored, so it is checked again.
    const QString problem = destinationProblem(m_destinationFilePath);
    if (!problem.isEmpty()) {
        fail(problem);
        return;
    }
    project_data::ProcessingRequest request;
    if (!m_preview->currentResultRequest(&request)) {
        fail(tr("Create an analysis result before saving."));
        return;
    }
    if (!available()) {
        fail(tr("Pause playback and wait until video processing is ready before exporting."));
        return;
    }

    request.videoFilePath = m_destinationFilePath;
    request.parametersFilePath = m_parametersFilePath;
    request.exportSettings.container = QStringLiteral("mp4");
    request.exportSettings.codec = QStringLiteral("h264");
    request.exportSettings.qualityPercent = 75;
    request.exportSettings.includeAudio = false;
    request.exportSettings.preserveFrameSize = true;
    request.exportSettings.preserveFrameRate = true;
    // currentResultRequest attached the held frame store as the saved result, so the
    // pipeline re-encodes the stored frames instead of processing the source again.
    request.temporaryResult = false;

    // The range and rate are kept from the request, so the figures computed at the end describe
    // this run even if the settings have changed by then.
    m_exportStartFrame = request.parameters.startFrame;
    m_exportEndFrame = request.parameters.endFrameExclusive;
    m_playbackFrameRate = request.videoInfo.playbackFrameRate();
    // Each run gets its own flag; a cancelled run keeps seeing its raised flag, and the next one
    // starts with a lowered one.
    m_cancelFlag = std::make_shared<std::atomic_bool>(false);
    const quint64 operationId = ++m_operationId;

    m_busy = true;
    m_cancelling = false;
    m_completed = false;
    resetRunFigures();
    m_stageName = tr("Preparing processed video export");
    announceState();
    emit progressChanged();
    m_playback->setExportActive(true);

    // The queued call owns its copies; the worker outlives it because the thread is stopped
    // only through shutdown(), which waits for the running call.
    exporting::ExportWorker* worker = m_worker;
    const RunCancelFlag flag = m_cancelFlag;
    QMetaObject::invokeMethod(
        worker, [worker, operationId, request, flag] { worker->process(operationId, request, flag); },
        Qt::QueuedConnection);
}

// Only asks the worker to stop. The export stays busy until onWorkerFinished arrives, and further
// calls meanwhile do nothing.
void ExportController::cancel()
{
    if (!m_busy || m_cancelling || !m_cancelFlag)
        return;
    m_cancelling = true;
    m_stageName = tr("Cancelling processed video export");
    m_cancelFlag->store(true);
    announceState();
    emit progressChanged();
}

bool ExportController::openOutputFolder() const
{
    if (m_destinationFilePath.isEmpty())
        return false;
    return QDesktopServices::openUrl(
        QUrl::fromLocalFile(QFileInfo(m_destinationFilePath).absolutePath()));
}

void ExportController::onWorkerProgress(qulonglong operationId,
                                        const project_data::ProcessingProgress& progress)
{
    // After cancel() the stage text says so until the run ends.
    if (operationId != m_operationId || !m_busy || m_cancelling)
        return;
    m_progress = progress.fraction();
    m_stageName = progress.stageName;
    m_statistics = progress.statistics;
    const qint64 completed = progress.completedFrames;
    const qint64 total = progress.totalFrames;
    const qint64 elapsed = progress.statistics.frameLoopElapsedUs;
    // Average time per finished frame times the frames left: 50 of 200 frames in 10,000,000 us
    // gives 200,000 us each, so 30,000,000 us remain. Zero stands both for no estimate yet and for
    // nothing left.
    m_remainingTimeUs = completed > 0 && total > completed && elapsed > 0
        ? std::llround(static_cast<double>(elapsed) / static_cast<double>(completed)
                       * static_cast<double>(total - completed))
        : 0;
    emit progressChanged();
}

void ExportController::onWorkerFinished(qulonglong operationId,
                                        const project_data::ProcessingResult& result)
{
    if (operationId != m_operationId)
        return;

    m_cancelling = false;
    m_cancelFlag.reset();
    m_remainingTimeUs = 0;
    // A result without measurements leaves the statistics of the last progress report in place.
    if (result.statistics.hasMeasurements())
        m_statistics = result.statistics;

    if (result.succeeded()) {
        m_destinationFilePath = result.outputVideoPath;
        m_parametersFilePath = result.parametersFilePath;
        m_frameCount = std::max<qint64>(0, m_exportEndFrame - m_exportStartFrame);
        // 300 frames at 25 frames per second give 12,000,000 us.
        m_durationUs = m_playbackFrameRate > 0.0
            ? std::llround(static_cast<double>(m_frameCount) * 1000000.0 / m_playbackFrameRate)
            : 0;
        m_progress = 1.0;
        // Stored before m_completed is set, because onCollaboratorStateChanged withdraws the
        // completed state when this time differs from the preview's.
        m_exportedResultTime = m_preview->resultCompletedAt();
        m_completed = true;
        m_preview->markResultSaved();
        ++m_exportRevision;
        m_stageName = tr("Processed video was saved");
        m_errorMessage.clear();
    } else {
        m_progress = 0.0;
        m_completed = false;
        if (result.state == project_data::ProcessingState::Cancelled) {
            m_stageName = tr("Processed video export was cancelled");
            m_errorMessage.clear();
        } else {
            m_stageName = tr("Processed video export failed");
            m_errorMessage = result.errorMessage.isEmpty()
                ? tr("Could not export the processed video.")
                : result.errorMessage;
        }
    }

    // Cleared only after the outcome is stored and before the announcement: the application
    // controller reads busy() inside stateChanged to release its operation locks.
    m_busy = false;
    m_playback->setExportActive(false);
    announceState();
    emit progressChanged();
}

void ExportController::onCollaboratorStateChanged()
{
    bool changed = false;
    const bool previewBusy = m_preview->busy();
    // Only the step from idle to busy drops an old message; later signals from the same preview
    // run leave newer messages alone.
    if (previewBusy && !m_previewWasBusy)
        changed = dropSaveMessage();
    m_previewWasBusy = previewBusy;

    const QDateTime resultTime = m_preview->resultCompletedAt();
    if (m_completed && resultTime != m_exportedResultTime) {
        // The result that was saved is no longer the one held.
        m_completed = false;
        m_suggestedResultTime = resultTime;
        changed = true;
    } else if (resultTime != m_suggestedResultTime) {
        // The suggested file name carries the held result's completion time.
        m_suggestedResultTime = resultTime;
        changed = true;
    }
    // announceState also refreshes the cached availability, so returning here avoids a second
    // signal for the same change.
    if (changed) {
        announceState();
        return;
    }
    const bool now = available();
    if (now == m_cachedAvailable)
        return;
    m_cachedAvailable = now;
    emit stateChanged();
}

void ExportController::onSourceChanged()
{
    // The running job keeps its destination fields and ends through onWorkerFinished; they are
    // cleared here only when nothing runs.
    if (m_busy) {
        cancel();
        return;
    }
    m_destinationFilePath.clear();
    m_parametersFilePath.clear();
    m_stageName.clear();
    m_completed = false;
    resetRunFigures();
    m_errorMessage.clear();
    announceState();
    emit progressChanged();
}

// Emits nothing; callers send progressChanged once their other fields are set.
void ExportController::resetRunFigures()
{
    m_frameCount = 0;
    m_durationUs = 0;
    m_remainingTimeUs = 0;
    m_progress = 0.0;
    m_statistics = project_data::ProcessingStatistics();
}

// Returns whether a message was removed and leaves the announcement to the caller.
bool ExportController::dropSaveMessage()
{
    if (m_busy || m_errorMessage.isEmpty())
        return false;
    m_errorMessage.clear();
    return true;
}

void ExportController::fail(const QString& message)
{
    m_errorMessage = message;
    announceState();
}

// The cache is refreshed before the signal, so a collaborator signal that follows does not
// announce the same availability again.
void ExportController::announceState()
{
    m_cachedAvailable = available();
    emit stateChanged();
}

} // namespace vexo::ui::controllers
