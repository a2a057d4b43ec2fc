#pragma once

#include "app/pipeline_job.h"
#include "zavara/processing_progress.h"
#include "zavara/processing_result.h"
#include "zavara/processing_statistics.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QThread>
#include <QUrl>
#include <QtGlobal>

namespace vexo::ui::playback {
class PlaybackController;
} // namespace vexo::ui::playback

namespace vexo::ui::exporting {
class ExportWorker;
} // namespace vexo::ui::exporting

namespace vexo::ui::controllers {

class MediaRuntimeController;
class PreviewController;
class ProcessingSettingsController;
class VideoSessionController;

// Saves the preview controller's held analysis result as an MP4 file with its processing
// parameters JSON file beside it: keeps and checks the destination, suggests a file name,
// builds the saved-result export request and runs it. The pipeline re-encodes the stored
// frames, writes both files under staging names and publishes them by renames.
//
// Lives on the GUI thread. Each export goes as a queued call to the worker on the thread
// "Processed video export" and carries an operation id and its own cancel flag; replies of any
// other operation are dropped. The request holds its own reference to the frame store, so the
// stored frames stay alive even if the preview drops its result meanwhile.
class ExportController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl preferredDirectoryUrl READ preferredDirectoryUrl NOTIFY stateChanged)
    Q_PROPERTY(QString preferredDirectoryPath READ preferredDirectoryPath NOTIFY stateChanged)
    Q_PROPERTY(bool available READ available NOTIFY stateChanged)
    Q_PROPERTY(bool canStart READ canStart NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool cancelling READ cancelling NOTIFY stateChanged)
    Q_PROPERTY(bool completed READ completed NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(bool hasDestination READ hasDestination NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString stageName READ stageName NOTIFY progressChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(QString destinationFilePath READ destinationFilePath NOTIFY stateChanged)
    Q_PROPERTY(QString destinationFileName READ destinationFileName NOTIFY stateChanged)
    Q_PROPERTY(QString parametersFilePath READ parametersFilePath NOTIFY stateChanged)
    Q_PROPERTY(QUrl suggestedFileUrl READ suggestedFileUrl NOTIFY stateChanged)
    Q_PROPERTY(qlonglong frameCount READ frameCount NOTIFY stateChanged)
    Q_PROPERTY(qlonglong durationUs READ durationUs NOTIFY stateChanged)
    Q_PROPERTY(qlonglong remainingTimeUs READ remainingTimeUs NOTIFY progressChanged)
    Q_PROPERTY(qulonglong exportRevision READ exportRevision NOTIFY stateChanged)

public:
    // None of the five controllers is owned; all must outlive this one (the settings
    // controller is only listened to). Starts the worker thread.
    ExportController(VideoSessionController* videoSession, MediaRuntimeController* mediaRuntime,
                     ProcessingSettingsController* settings,
                     playback::PlaybackController* playback, PreviewController* preview,
                     QObject* parent = nullptr);
    // As above with another pipeline than the program's (a seam for tests).
    ExportController(VideoSessionController* videoSession, MediaRuntimeController* mediaRuntime,
                     ProcessingSettingsController* settings,
                     playback::PlaybackController* playback, PreviewController* preview,
                     PipelineFactory pipelineFactory, QObject* parent = nullptr);
    // Runs shutdown() when it has not run yet.
    ~ExportController() override;

    Q_INVOKABLE bool setPreferredDirectory(const QUrl& directory);
    Q_INVOKABLE bool setDestination(const QUrl& fileUrl);
    Q_INVOKABLE void startExport();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE bool openOutputFolder() const;

    // Checks and stores the destination MP4 path; a path without suffix gets ".mp4". On a
    // refusal the message goes to errorMessage and to error (may be null).
    bool setDestinationPath(const QString& path, QString* error = nullptr);
    // Called by the application controller's operation lock.
    void setSpectrumBusy(bool busy);
    const project_data::ProcessingStatistics& statistics() const { return m_statistics; }
    // Cancels a running export and stops the worker thread, waiting for it without time limit.
    // Nothing of the worker reaches the controller afterwards. A second call does nothing.
    void shutdown();

    QUrl preferredDirectoryUrl() const;
    QString preferredDirectoryPath() const;
    bool available() const;
    bool canStart() const;
    bool busy() const { return m_busy; }
    bool cancelling() const { return m_cancelling; }
    bool completed() const { return m_completed; }
    bool hasError() const { return !m_errorMessage.isEmpty(); }
    bool hasDestination() const { return !m_destinationFilePath.isEmpty(); }
    double progress() const { return m_progress; }
    QString stageName() const { return m_stageName; }
    QString errorMessage() const { return m_errorMessage; }
    QString destinationFilePath() const { return m_destinationFilePath; }
    QString destinationFileName() const;
    QString parametersFilePath() const { return m_parametersFilePath; }
    QUrl suggestedFileUrl() const;
    qlonglong frameCount() const { return m_frameCount; }
    qlonglong durationUs() const { return m_durationUs; }
    qlonglong remainingTimeUs() const { return m_remainingTimeUs; }
    qulonglong exportRevision() const { return m_exportRevision; }

signals:
    void stateChanged();
    void progressChanged();

private:
    // The first destination rule that path breaks, as the message to show; empty when it
    // passes them all. Reads the file system, so the answer can change between calls.
    QString destinationProblem(const QString& path) const;
    void onWorkerProgress(qulonglong operationId, const project_data::ProcessingProgress& progress);
    void onWorkerFinished(qulonglong operationId, const project_data::ProcessingResult& result);
    void onCollaboratorStateChanged();
    void onSourceChanged();
    void resetRunFigures();
    // New work has started: the message of an earlier refusal or failed save no longer applies
    // and is cleared, unless an export runs. True when there was one; emits nothing.
    bool dropSaveMessage();
    void fail(const QString& message);
    // Stores the recomputed availability and emits stateChanged.
    void announceState();

    bool m_spectrumBusy = false;
    VideoSessionController* m_videoSession = nullptr;
    MediaRuntimeController* m_mediaRuntime = nullptr;
    ProcessingSettingsController* m_settings = nullptr;
    playback::PlaybackController* m_playback = nullptr;
    PreviewController* m_preview = nullptr;
    // Owned by its thread: deleted there when the thread finishes.
    exporting::ExportWorker* m_worker = nullptr;
    QThread m_thread;
    RunCancelFlag m_cancelFlag;
    QString m_preferredDirectory;
    QDateTime m_exportedResultTime;
    QString m_destinationFilePath;
    QString m_parametersFilePath;
    QString m_stageName;
    QString m_errorMessage;
    project_data::ProcessingStatistics m_statistics;
    quint64 m_operationId = 0;
    quint64 m_exportRevision = 0;
    qint64 m_exportStartFrame = 0;
    qint64 m_exportEndFrame = 0;
    qint64 m_frameCount = 0;
    qint64 m_durationUs = 0;
    qint64 m_remainingTimeUs = 0;
    double m_playbackFrameRate = 0.0;
    double m_progress = 0.0;
    bool m_busy = false;
    bool m_cancelling = false;
    bool m_completed = false;
    bool m_shutDown = false;
    bool m_cachedAvailable = false;
    // The preview's busy state when it last announced a change: a start is new work.
    bool m_previewWasBusy = false;
    // Completion time of the preview result that suggestedFileUrl last announced.
    QDateTime m_suggestedResultTime;
};

} // namespace vexo::ui::controllers
