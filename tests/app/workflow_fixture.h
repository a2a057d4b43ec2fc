#pragma once

#include "app/controllers/analysis_fragment_controller.h"
#include "app/controllers/export_controller.h"
#include "app/controllers/media_runtime_controller.h"
#include "app/pipeline_job.h"
#include "app/playback/playback_controller.h"
#include "app/controllers/preview_controller.h"
#include "zavara/processing_result.h"
#include "app/controllers/processing_settings_controller.h"
#include "app/controllers/video_session_controller.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <optional>

namespace vexo::test_app {

// The video workflow below the interface, wired as the application controller wires it, but
// without its operation lock: session, fragment, settings and playback, then preview and
// export. Members are destroyed in reverse order, export and preview first.
struct Workflow {
    explicit Workflow(ui::PipelineFactory previewPipeline = {},
                      ui::PipelineFactory exportPipeline = {});
    ~Workflow();

    ui::controllers::MediaRuntimeController runtime;
    ui::controllers::VideoSessionController session{&runtime};
    ui::controllers::AnalysisFragmentController fragment{&session};
    ui::controllers::ProcessingSettingsController settings{&session, &fragment};
    ui::playback::PlaybackController playback{&session, &fragment, &runtime};
    std::unique_ptr<ui::controllers::PreviewController> preview;
    std::unique_ptr<ui::controllers::ExportController> exporter;
};

// Opens a clip, sets the capture rate to 30 frames per second (so the default 9-14 Hz band
// needs only a short fragment) and waits until playback can navigate and the settings are
// valid. The message says what did not come.
bool openClip(Workflow& workflow, const QString& path, QString* error);

// Waits for a finished preview whose result playback has attached.
bool waitForPreviewResult(Workflow& workflow, QString* error);

// Points the system temporary directory, where the temporary result store lives, at root/"tmp"
// and writes the clips "first.mp4" and "second.mp4" into root: 64 x 64 H.264, frameCount frames
// at 30 frames per second, each carrying its index.
bool prepareClips(const QString& root, int frameCount, QString* error);

// Result folders of the temporary store that exist now.
QStringList resultFolders();

// A pipeline that holds every run at its start until the test opens the gate or the run is
// cancelled, and then hands it to the real pipeline, or returns the scripted outcome when one
// is set. It remembers each run's progress callback, the name of the thread it ran on, and how
// many runs have started and ended.
class GatedPipeline {
public:
    GatedPipeline();

    ui::PipelineFactory factory() const;

    // Lets the next held run (or the next one to come) go on.
    void release(int runs = 1);
    // Runs no longer wait.
    void openPermanently();
    // Runs that pass the gate from now on return this instead of processing the source.
    void scriptOutcome(const project_data::ProcessingResult& result);

    int started() const;
    int ended() const;
    QString lastThreadName() const;
    project_data::ProcessingProgressCallback progressCallback(int run) const;

    struct Shared {
        mutable QMutex mutex;
        QWaitCondition wake;
        int permits = 0;
        bool open = false;
        QList<project_data::ProcessingProgressCallback> callbacks;
        QString threadName;
        std::optional<project_data::ProcessingResult> outcome;
        std::atomic_int started{0};
        std::atomic_int ended{0};
    };

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace vexo::test_app
