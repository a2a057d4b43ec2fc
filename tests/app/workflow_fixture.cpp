/*
 * Builds preview and export controllers over one shared session and brings them to a state a test
 * can start from. prepareClips belongs first, as it moves the temporary folder; openClip then gets
 * a clip ready, and waitForPreviewResult follows a preview until playback has its result.
 * GatedPipeline supplies runs that stop at a gate until the test lets them pass. Test and runs
 * meet in one shared state, guarded by its mutex apart from the two counters.
 */
#include "workflow_fixture.h"

#include "tests/support/synthetic_video_writer.h"
#include "media/temporary_video.h"
#include "zavara/video_processing_pipeline.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QTest>
#include <QThread>
#include <QUrl>

namespace vexo::test_app {

namespace {

// Applies to each wait on its own: openClip has two and may take 40 seconds.
constexpr int kWaitMs = 20000;

class GatedRun final : public processing::IProcessingPipeline {
public:
    explicit GatedRun(std::shared_ptr<GatedPipeline::Shared> shared) : m_shared(std::move(shared)) {}

    project_data::ProcessingResult run(const project_data::ProcessingRequest& request,
                                       const project_data::ProcessingProgressCallback& progress,
                                       const project_data::CancellationCallback& cancel) override
    {
        // Counted ahead of the gate, so a test can see that a run has begun while it is still
        // held.
        ++m_shared->started;
        std::optional<project_data::ProcessingResult> scripted;
        {
            QMutexLocker lock(&m_shared->mutex);
            m_shared->callbacks.append(progress);
            m_shared->threadName = QThread::currentThread()->objectName();
            // A failed test must not hold the controller's destructor for long.
            const QDeadlineTimer deadline(kWaitMs);
            // Cancelling wakes nobody, so the flag is polled every 5 ms. The wait gives up the
            // mutex meanwhile, which lets release and openPermanently get in.
            while (!m_shared->open && m_shared->permits == 0 && !(cancel && cancel())
                   && !deadline.hasExpired())
                m_shared->wake.wait(&m_shared->mutex, 5);
            // A permit is used up whatever ended the wait, even a cancellation.
            if (m_shared->permits > 0)
                --m_shared->permits;
            // Read after the gate, so an outcome scripted while the run is held still counts. The
            // copy lets the real pipeline work without the mutex.
            scripted = m_shared->outcome;
        }
        project_data::ProcessingResult result;
        if (scripted) {
            result = *scripted;
        } else {
            processing::VideoProcessingPipeline pipeline;
            result = pipeline.run(request, progress, cancel);
        }
        // Raised before the result is returned, so a count of 1 does not mean that the controller
        // has it yet.
        ++m_shared->ended;
        return result;
    }

private:
    std::shared_ptr<GatedPipeline::Shared> m_shared;
};

bool writeClip(const QString& path, int frameCount, QString* error)
{
    test_support::SyntheticVideoSettings settings;
    settings.frameCount = frameCount;
    return test_support::writeSyntheticVideo(path, settings, nullptr, error);
}

} // namespace

Workflow::Workflow(ui::PipelineFactory previewPipeline, ui::PipelineFactory exportPipeline)
    : preview(std::make_unique<ui::controllers::PreviewController>(
          &session, &runtime, &settings, &playback, std::move(previewPipeline))),
      exporter(std::make_unique<ui::controllers::ExportController>(
          &session, &runtime, &settings, &playback, preview.get(), std::move(exportPipeline)))
{
}

Workflow::~Workflow()
{
    // The export controller was given a raw pointer to the preview controller, so it has to go
    // first.
    exporter.reset();
    preview.reset();
}

bool openClip(Workflow& workflow, const QString& path, QString* error)
{
    workflow.session.openSource(QUrl::fromLocalFile(path));
    // Being idle also follows a failed analysis, hence the separate look at ready.
    if (!QTest::qWaitFor([&] { return !workflow.session.busy(); }, kWaitMs)
        || !workflow.session.ready()) {
        *error = QStringLiteral("analysis did not succeed: ") + workflow.session.errorMessage();
        return false;
    }
    if (!workflow.session.setCaptureFrameRate(30.0)) {
        *error = QStringLiteral("capture rate refused");
        return false;
    }
    if (!QTest::qWaitFor([&] { return workflow.playback.canNavigate(); }, kWaitMs)) {
        *error = QStringLiteral("playback did not become navigable: ")
            + workflow.playback.errorMessage();
        return false;
    }
    if (!workflow.settings.settingsValid()) {
        *error = QStringLiteral("settings invalid: ") + workflow.settings.validationMessage();
        return false;
    }
    return true;
}

bool waitForPreviewResult(Workflow& workflow, QString* error)
{
    if (!QTest::qWaitFor([&] { return !workflow.preview->busy(); }, kWaitMs)) {
        *error = QStringLiteral("preview did not finish");
        return false;
    }
    if (!workflow.preview->ready()) {
        *error = QStringLiteral("no result: ") + workflow.preview->errorMessage();
        return false;
    }
    // A finished preview is not enough: playback attaches the result in a step of its own.
    if (!QTest::qWaitFor(
            [&] { return workflow.playback.previewAvailable() && workflow.playback.canNavigate(); },
            kWaitMs)) {
        *error = QStringLiteral("playback did not attach the result: ")
            + workflow.playback.previewErrorMessage();
        return false;
    }
    return true;
}

bool prepareClips(const QString& root, int frameCount, QString* error)
{
    const QString temp = QDir(root).filePath(QStringLiteral("tmp"));
    if (!QDir().mkpath(temp)) {
        *error = QStringLiteral("could not create ") + temp;
        return false;
    }
    // Qt reads TMPDIR at each tempPath call on Unix; the comparison below stops the test where the
    // change has no effect.
    qputenv("TMPDIR", QFile::encodeName(temp));
    if (QDir::tempPath() != temp) {
        *error = QStringLiteral("the temporary directory is %1, not %2").arg(QDir::tempPath(), temp);
        return false;
    }
    const QDir folder(root);
    return writeClip(folder.filePath(QStringLiteral("first.mp4")), frameCount, error)
        && writeClip(folder.filePath(QStringLiteral("second.mp4")), frameCount, error);
}

QStringList resultFolders()
{
    return QDir(project_data::TemporaryVideo::rootPath())
        .entryList({QStringLiteral("result-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

GatedPipeline::GatedPipeline() : m_shared(std::make_shared<Shared>()) {}

ui::PipelineFactory GatedPipeline::factory() const
{
    // Each run shares ownership of the state, so it stays valid for runs that outlive the
    // GatedPipeline.
    return [shared = m_shared] { return std::make_unique<GatedRun>(shared); };
}

// Permits add up and may be given in advance. With three runs waiting, release(2) lets two pass
// and the third stays.
void GatedPipeline::release(int runs)
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->permits += runs;
    m_shared->wake.wakeAll();
}

void GatedPipeline::openPermanently()
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->open = true;
    m_shared->wake.wakeAll();
}

void GatedPipeline::scriptOutcome(const project_data::ProcessingResult& result)
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->outcome = result;
}

int GatedPipeline::started() const
{
    return m_shared->started.load();
}

int GatedPipeline::ended() const
{
    return m_shared->ended.load();
}

QString GatedPipeline::lastThreadName() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->threadName;
}

project_data::ProcessingProgressCallback GatedPipeline::progressCallback(int run) const
{
    QMutexLocker lock(&m_shared->mutex);
    // Indexed in the order in which runs reached the gate; value gives an empty callback for a run
    // that has not.
    return m_shared->callbacks.value(run);
}

} // namespace vexo::test_app
