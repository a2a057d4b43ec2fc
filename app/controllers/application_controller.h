#pragma once

#include "app/controllers/video_session_controller.h"
#include "app/pipeline_job.h"
#include "app/playback/playback_controller.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace vexo::ui::controllers {

class AnalysisFragmentController;
class CameraController;
class ExportController;
class MediaRuntimeController;
class PreviewController;
class ProcessingSettingsController;
class SpectrumController;

// Replacements for the program's own collaborators, for tests only. An empty member keeps the
// program's choice.
struct ApplicationSeams {
    VideoAnalysisRunner analysisRunner;
    playback::PlaybackSourceFactory playbackSourceFactory;
    PipelineFactory previewPipeline;
    PipelineFactory exportPipeline;
    // Makes the camera controller with the given parent (a fake camera behind it).
    std::function<CameraController*(QObject* parent)> cameraController;
};

// The root of the application's logic: creates every workflow controller in a fixed order,
// publishes them to QML, keeps jobs from running into each other through the operation lock
// and takes everything down in a fixed order. Lives on the GUI thread.
class ApplicationController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString applicationDisplayName READ applicationDisplayName CONSTANT)
    Q_PROPERTY(QObject* videoSession READ videoSessionObject CONSTANT)
    Q_PROPERTY(QObject* mediaRuntime READ mediaRuntimeObject CONSTANT)
    Q_PROPERTY(QObject* analysisFragment READ analysisFragmentObject CONSTANT)
    Q_PROPERTY(QObject* processingSettings READ processingSettingsObject CONSTANT)
    Q_PROPERTY(QObject* playback READ playbackObject CONSTANT)
    Q_PROPERTY(QObject* preview READ previewObject CONSTANT)
    Q_PROPERTY(QObject* exporter READ exporterObject CONSTANT)
    Q_PROPERTY(QObject* spectrum READ spectrumObject CONSTANT)
    Q_PROPERTY(QObject* camera READ cameraObject CONSTANT)

public:
    explicit ApplicationController(QObject* parent = nullptr);
    ApplicationController(const ApplicationSeams& seams, QObject* parent = nullptr);
    // Stops every job and joins every worker thread, without time limit.
    ~ApplicationController() override;

    static QString applicationDisplayName();

    MediaRuntimeController* mediaRuntime() const { return m_mediaRuntime; }
    VideoSessionController* videoSession() const { return m_videoSession; }
    AnalysisFragmentController* analysisFragment() const { return m_analysisFragment; }
    ProcessingSettingsController* processingSettings() const { return m_processingSettings; }
    playback::PlaybackController* playback() const { return m_playback; }
    PreviewController* preview() const { return m_preview; }
    ExportController* exporter() const { return m_exporter; }
    SpectrumController* spectrum() const { return m_spectrum; }
    CameraController* camera() const { return m_camera; }

private:
    QObject* videoSessionObject() const;
    QObject* mediaRuntimeObject() const;
    QObject* analysisFragmentObject() const;
    QObject* processingSettingsObject() const;
    QObject* playbackObject() const;
    QObject* previewObject() const;
    QObject* exporterObject() const;
    QObject* spectrumObject() const;
    QObject* cameraObject() const;

    // Runs synchronously inside every stateChanged of the preview, export, video session and
    // spectrum controllers; stores plain flags in the collaborators and announces nothing itself.
    void updateOperationLocks();
    // Hands the heap memory that the finished work freed back to the system, on a thread of the
    // global pool.
    void releaseFreedMemory();

    MediaRuntimeController* m_mediaRuntime = nullptr;
    VideoSessionController* m_videoSession = nullptr;
    AnalysisFragmentController* m_analysisFragment = nullptr;
    ProcessingSettingsController* m_processingSettings = nullptr;
    playback::PlaybackController* m_playback = nullptr;
    PreviewController* m_preview = nullptr;
    ExportController* m_exporter = nullptr;
    SpectrumController* m_spectrum = nullptr;
    CameraController* m_camera = nullptr;
    bool m_workRunning = false;
    // Set while a trim of the heap waits in the pool; shared with that task.
    std::shared_ptr<std::atomic<bool>> m_trimQueued = std::make_shared<std::atomic<bool>>(false);
};

} // namespace vexo::ui::controllers
