#include "application_controller.h"

#include "analysis_fragment_controller.h"
#include "export_controller.h"
#include "media_runtime_controller.h"
#include "preview_controller.h"
#include "processing_settings_controller.h"
#include "spectrum_controller.h"
#include "capture/camera_controller.h"

#include <QThreadPool>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vexo::ui::controllers {

ApplicationController::ApplicationController(QObject* parent)
    : ApplicationController(ApplicationSeams(), parent)
{
}

ApplicationController::ApplicationController(const ApplicationSeams& seams, QObject* parent)
    : QObject(parent)
{
    // The fixed order: each controller is given the earlier ones it works with.
    m_mediaRuntime = new MediaRuntimeController(this);
    m_videoSession = seams.analysisRunner
        ? new VideoSessionController(m_mediaRuntime, seams.analysisRunner, this)
        : new VideoSessionController(m_mediaRuntime, this);
    m_analysisFragment = new AnalysisFragmentController(m_videoSession, this);
    m_processingSettings = new ProcessingSettingsController(m_videoSession, m_analysisFragment, this);
    m_playback = seams.playbackSourceFactory
        ? new playback::PlaybackController(m_videoSession, m_analysisFragment, m_mediaRuntime,
                                           seams.playbackSourceFactory, this)
        : new playback::PlaybackController(m_videoSession, m_analysisFragment, m_mediaRuntime,
                                           this);
    m_preview = new PreviewController(m_videoSession, m_mediaRuntime, m_processingSettings,
                                      m_playback, seams.previewPipeline, this);
    m_exporter = new ExportController(m_videoSession, m_mediaRuntime, m_processingSettings,
                                      m_playback, m_preview, seams.exportPipeline, this);
    m_spectrum = new SpectrumController(m_videoSession, m_analysisFragment, m_processingSettings,
                                        m_mediaRuntime, m_playback, m_preview, m_exporter, this);
    m_camera = seams.cameraController ? seams.cameraController(this) : new CameraController(this);

    // Not computed here: every flag the lock sets starts false in its owner, which is right
    // while nothing runs.
    connect(m_preview, &PreviewController::stateChanged, this,
            &ApplicationController::updateOperationLocks);
    connect(m_exporter, &ExportController::stateChanged, this,
            &ApplicationController::updateOperationLocks);
    connect(m_videoSession, &VideoSessionController::stateChanged, this,
            &ApplicationController::updateOperationLocks);
    connect(m_spectrum, &SpectrumController::stateChanged, this,
            &ApplicationController::updateOperationLocks);
}

ApplicationController::~ApplicationController()
{
    // No lock computation may run while the collaborators go away.
    disconnect(m_spectrum, nullptr, this, nullptr);
    disconnect(m_preview, nullptr, this, nullptr);
    disconnect(m_exporter, nullptr, this, nullptr);
    disconnect(m_videoSession, nullptr, this, nullptr);

    // The spectrum controller reads preview and export: it goes first, after its jobs ended.
    m_spectrum->shutdown();
    delete m_spectrum;
    m_spectrum = nullptr;

    // Both raise their run's cancel flag and join their thread; their destructors find nothing
    // left to do.
    m_exporter->shutdown();
    m_preview->shutdown();

    delete m_exporter;
    m_exporter = nullptr;
    delete m_preview;
    m_preview = nullptr;
    delete m_playback;
    m_playback = nullptr;
    // The QObject base destroys the rest in creation order: media runtime, video session
    // (which cancels and waits for a running analysis), fragment, settings and last the camera
    // controller with its service.
}

QString ApplicationController::applicationDisplayName()
{
    return QStringLiteral("vexo-motion 0.3.37 build 74");
}

QObject* ApplicationController::videoSessionObject() const { return m_videoSession; }
QObject* ApplicationController::mediaRuntimeObject() const { return m_mediaRuntime; }
QObject* ApplicationController::analysisFragmentObject() const { return m_analysisFragment; }
QObject* ApplicationController::processingSettingsObject() const { return m_processingSettings; }
QObject* ApplicationController::playbackObject() const { return m_playback; }
QObject* ApplicationController::previewObject() const { return m_preview; }
QObject* ApplicationController::exporterObject() const { return m_exporter; }
QObject* ApplicationController::spectrumObject() const { return m_spectrum; }
QObject* ApplicationController::cameraObject() const { return m_camera; }

void ApplicationController::updateOperationLocks()
{
    const bool spectrumWork = m_spectrum->busy() || m_spectrum->phaseBusy() || m_spectrum->reportBusy();
    const bool locked = m_preview->busy() || m_exporter->busy() || spectrumWork;
    m_videoSession->setOperationLocked(locked);
    m_videoSession->setUnsavedResult(m_preview->unsaved());

    const bool readOnly = locked || m_videoSession->busy();
    m_analysisFragment->setLocked(readOnly);
    m_processingSettings->setLocked(readOnly);

    // Each may announce a change of availability, which can run this function again from
    // inside; the nested run finds nothing further to change.
    m_preview->setSpectrumBusy(spectrumWork);
    m_exporter->setSpectrumBusy(spectrumWork);

    const bool workRunning = readOnly;
    if (m_workRunning && !workRunning)
        QTimer::singleShot(0, this, &ApplicationController::releaseFreedMemory);
    m_workRunning = workRunning;
}

void ApplicationController::releaseFreedMemory()
{
#if defined(__GLIBC__)
    // Frame buffers of a finished run were freed on many worker threads, each with a heap arena
    // of its own; glibc keeps those pages mapped until asked, so a long session's resident memory
    // would stay at the level of its largest run. The trim walks every arena and takes tens of
    // milliseconds after a large run, so it runs on the global pool, never on the GUI thread,
    // which would stop repainting meanwhile. A trim that is queued and not yet started covers a
    // further request; the flag lives as long as the queued task that clears it.
    if (m_trimQueued->exchange(true))
        return;
    QThreadPool::globalInstance()->start([queued = m_trimQueued] {
        queued->store(false);
        ::malloc_trim(0);
    });
#endif
}

} // namespace vexo::ui::controllers
