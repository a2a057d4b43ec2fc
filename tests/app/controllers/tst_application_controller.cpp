/*
 * Tests how the application controller ties its child controllers together: which jobs lock the
 * session, fragment and settings, what an unsaved preview blocks, and that destruction ends work
 * still running. Each test gets a new controller whose analysis, preview and export pass through
 * gates, so a job can be held at a known point while the test checks the state, then let go.
 * Spectrum runs are replaced by a runner set inside the test. Cleanup opens the gates before it
 * destroys the controller and then checks that no result folder is left.
 */
#include "app/controllers/application_controller.h"

#include "app/controllers/analysis_fragment_controller.h"
#include "app/controllers/export_controller.h"
#include "app/controllers/media_runtime_controller.h"
#include "app/controllers/preview_controller.h"
#include "app/controllers/processing_settings_controller.h"
#include "app/controllers/spectrum_controller.h"
#include "capture/camera_controller.h"
#include "media/libav_video_analyzer.h"
#include "tests/app/workflow_fixture.h"

#include <QDir>
#include <QSemaphore>
#include <QThread>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWaitCondition>

#include <atomic>
#include <memory>

#include <malloc.h>

// The program's calls of malloc_trim come here: a definition in the executable takes the place
// of glibc's, so the test sees which thread each call runs on (and nothing is trimmed).
namespace {
std::atomic<int> g_trimCalls{0};
std::atomic<int> g_trimCallsOnGuiThread{0};
} // namespace

extern "C" int malloc_trim(size_t) noexcept
{
    ++g_trimCalls;
    // There may be no application object yet, or no longer, when memory is trimmed; such a call
    // counts in the total only.
    const QCoreApplication* application = QCoreApplication::instance();
    if (application != nullptr && QThread::currentThread() == application->thread())
        ++g_trimCallsOnGuiThread;
    return 0;
}

using namespace vexo;
using ui::controllers::ApplicationController;
using ui::controllers::ApplicationSeams;
using ui::controllers::VideoAnalysisHooks;
using ui::controllers::VideoAnalysisResult;

namespace {

constexpr int kClipFrames = 90;
const QString kUnsavedMessage =
    QStringLiteral("Save or discard the current analysis result before opening another video.");

// Holds every analysis at its start while closed, then runs the FFmpeg analyzer.
struct AnalysisGate {
    // Guards closed and waiting, which the analysis and the test thread both use.
    QMutex mutex;
    QWaitCondition wake;
    bool closed = false;
    // Analyses inside the gate now; an open gate lets them straight through, so the count is
    // useful only while it is closed.
    int waiting = 0;

    void setClosed(bool value)
    {
        QMutexLocker lock(&mutex);
        closed = value;
        wake.wakeAll();
    }
    int waitingCount()
    {
        QMutexLocker lock(&mutex);
        return waiting;
    }
};

// Runs in place of the session's own analysis. A cancelled run leaves the gate even while it is
// closed, and the analyzer then gets the same cancel callback, so the cancellation is still
// reported by way of the analyzer.
VideoAnalysisResult gatedAnalysis(const std::shared_ptr<AnalysisGate>& gate, const QString& path,
                                  const VideoAnalysisHooks& hooks)
{
    {
        // Locked for the wait only; the analysis below runs without the mutex, so setClosed() and
        // waitingCount() do not block on it.
        QMutexLocker lock(&gate->mutex);
        ++gate->waiting;
        // Cancelling does not signal the condition, so the wait wakes every 5 ms to look at the
        // callback. The callback may be empty and is tested before the call.
        while (gate->closed && !(hooks.cancelled && hooks.cancelled()))
            gate->wake.wait(&gate->mutex, 5);
        --gate->waiting;
    }
    LibavVideoAnalyzer analyzer(hooks.cancelled);
    VideoInfo info;
    QString error;
    if (analyzer.analyze(path, &info, &error, hooks.firstFrame, hooks.progress))
        return VideoAnalysisResult::makeSucceeded(info);
    // Asked before the error is used, so a cancelled run is not reported as a failure.
    if (analyzer.wasCancelled())
        return VideoAnalysisResult::makeCancelled();
    return VideoAnalysisResult::makeFailed(error);
}

} // namespace

class ApplicationControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void spectrumJobLocksTheSession();
    void destructionStopsARunningSpectrumAnalysis();
    void init();
    void cleanup();

    void childrenExistInTheirOrder();
    void busyJobLocksTheSessionSilently_data();
    void busyJobLocksTheSessionSilently();
    void analysisMakesFragmentAndSettingsReadOnly();
    void unsavedResultRefusesAnotherSourceUntilDiscarded();
    void destructionDuringAPreviewCancelsItAndJoins();
    void freedMemoryIsReleasedOffTheGuiThread();

private:
    QString clipPath(const QString& name) const { return m_root.filePath(name); }
    void openFirstClip();
    void makePreviewResult();
    // The fragment and settings setters refuse, or accept, the same small change.
    bool fragmentAndSettingsWritable();

    QTemporaryDir m_root;
    // Shared with the runner, whose copy keeps the gate alive as long as the runner exists.
    std::shared_ptr<AnalysisGate> m_analysisGate;
    std::unique_ptr<test_app::GatedPipeline> m_previewGate;
    std::unique_ptr<test_app::GatedPipeline> m_exportGate;
    // Declared last, so it is destroyed before the gates its jobs may be waiting on.
    std::unique_ptr<ApplicationController> m_app;
};

void ApplicationControllerTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    QString error;
    QVERIFY2(test_app::prepareClips(m_root.path(), kClipFrames, &error), qPrintable(error));
}

void ApplicationControllerTest::init()
{
    m_analysisGate = std::make_shared<AnalysisGate>();
    m_previewGate = std::make_unique<test_app::GatedPipeline>();
    m_exportGate = std::make_unique<test_app::GatedPipeline>();
    ApplicationSeams seams;
    seams.analysisRunner = [gate = m_analysisGate](const QString& path,
                                                   const VideoAnalysisHooks& hooks) {
        return gatedAnalysis(gate, path, hooks);
    };
    seams.previewPipeline = m_previewGate->factory();
    seams.exportPipeline = m_exportGate->factory();
    m_app = std::make_unique<ApplicationController>(seams);
}

// Opens the gates first, so that a job still held can finish when the controller is destroyed.
// m_app may already be empty, as after destructionStopsARunningSpectrumAnalysis(), and resetting
// it then does nothing.
void ApplicationControllerTest::cleanup()
{
    m_previewGate->openPermanently();
    m_exportGate->openPermanently();
    m_analysisGate->setClosed(false);
    m_app.reset();
    // Read only after the controller is gone, which must have removed its result folders by then.
    QCOMPARE(test_app::resultFolders(), QStringList());
}

void ApplicationControllerTest::openFirstClip()
{
    auto* session = m_app->videoSession();
    session->openSource(QUrl::fromLocalFile(clipPath(QStringLiteral("first.mp4"))));
    QTRY_VERIFY_WITH_TIMEOUT(session->ready(), 20000);
    // 30 frames per second lets the default band work on a short fragment.
    QVERIFY(session->setCaptureFrameRate(30.0));
    QTRY_VERIFY(m_app->playback()->canNavigate());
    QVERIFY2(m_app->processingSettings()->settingsValid(),
             qPrintable(m_app->processingSettings()->validationMessage()));
}

// Runs one preview to its end and leaves an unsaved result. The preview gate stays open
// afterwards, so a later preview cannot be held in the same test.
void ApplicationControllerTest::makePreviewResult()
{
    m_previewGate->openPermanently();
    m_app->preview()->createPreview();
    QTRY_VERIFY_WITH_TIMEOUT(!m_app->preview()->busy(), 20000);
    QVERIFY2(m_app->preview()->ready(), qPrintable(m_app->preview()->errorMessage()));
    QTRY_VERIFY(m_app->playback()->previewAvailable() && m_app->playback()->canNavigate());
    QVERIFY(m_app->preview()->unsaved());
}

// Probes both controllers with a change and takes it back: range [0, 89) of 90 frames, and 10 rpm
// more. The result is true only when both accept; if just one does, the warning shows which. Call
// it with the whole video selected, because clearRange() restores that and not an earlier custom
// range.
bool ApplicationControllerTest::fragmentAndSettingsWritable()
{
    auto* fragment = m_app->analysisFragment();
    auto* settings = m_app->processingSettings();
    const bool fragmentWritable = fragment->setRangeFrames(0, kClipFrames - 1);
    if (fragmentWritable)
        fragment->clearRange();
    const double rpm = settings->rotationSpeedRpm();
    settings->setRotationSpeedRpm(rpm + 10.0);
    const bool settingsWritable = settings->rotationSpeedRpm() != rpm;
    if (settingsWritable)
        settings->setRotationSpeedRpm(rpm);
    if (fragmentWritable != settingsWritable)
        qWarning("fragment writable %d, settings writable %d", fragmentWritable, settingsWritable);
    return fragmentWritable && settingsWritable;
}

void ApplicationControllerTest::childrenExistInTheirOrder()
{
    QCOMPARE(m_app->applicationDisplayName(), QStringLiteral("vexo-motion 0.3.37 build 74"));
    const QObjectList children = m_app->children();
    // QObject lists children in the order they were added, so this fixes the order of
    // construction, and the comparison also fails on a child too many.
    const QList<QObject*> expected{m_app->mediaRuntime(), m_app->videoSession(),
                                   m_app->analysisFragment(), m_app->processingSettings(),
                                   m_app->playback(), m_app->preview(), m_app->exporter(),
                                   m_app->spectrum(), m_app->camera()};
    QVERIFY(children.size() >= expected.size());
    QCOMPARE(children, expected);
    // QML reads the same objects through the constant properties.
    QCOMPARE(m_app->property("videoSession").value<QObject*>(), m_app->videoSession());
    QCOMPARE(m_app->property("exporter").value<QObject*>(), m_app->exporter());
    QCOMPARE(m_app->property("camera").value<QObject*>(), m_app->camera());
    QCOMPARE(m_app->property("spectrum").value<QObject*>(), m_app->spectrum());
    QCOMPARE(m_app->property("applicationDisplayName").toString(),
             QStringLiteral("vexo-motion 0.3.37 build 74"));
}

void ApplicationControllerTest::busyJobLocksTheSessionSilently_data()
{
    QTest::addColumn<bool>("exportJob");
    QTest::addRow("preview running") << false;
    QTest::addRow("export running") << true;
}

// Runs the same checks with a preview or an export in progress. The export needs a finished
// preview first, so makePreviewResult() opens the preview gate and the export gate holds the job
// instead.
void ApplicationControllerTest::busyJobLocksTheSessionSilently()
{
    QFETCH(bool, exportJob);
    openFirstClip();
    auto* session = m_app->videoSession();
    auto* preview = m_app->preview();
    auto* exporter = m_app->exporter();
    QVERIFY(fragmentAndSettingsWritable());

    test_app::GatedPipeline* gate = m_previewGate.get();
    if (exportJob) {
        makePreviewResult();
        QVERIFY(exporter->setPreferredDirectory(QUrl::fromLocalFile(m_root.path())));
        QVERIFY(exporter->setDestination(exporter->suggestedFileUrl()));
        exporter->startExport();
        QVERIFY(exporter->busy());
        gate = m_exportGate.get();
    } else {
        preview->createPreview();
        QVERIFY(preview->busy());
    }
    // busy() alone says the job was accepted; the count shows that it has reached the gate and
    // will stay there during the checks.
    QTRY_COMPARE(gate->started(), 1);

    // Another source is ignored without a word; so is a new capture rate.
    QSignalSpy sessionState(session, &ui::controllers::VideoSessionController::stateChanged);
    QSignalSpy sessionError(session, &ui::controllers::VideoSessionController::errorMessageChanged);
    session->openSource(QUrl::fromLocalFile(clipPath(QStringLiteral("second.mp4"))));
    QCOMPARE(session->filePath(), clipPath(QStringLiteral("first.mp4")));
    QVERIFY(session->ready());
    QCOMPARE(session->errorMessage(), QString());
    QCOMPARE(sessionState.count(), 0);
    QCOMPARE(sessionError.count(), 0);
    QVERIFY(!session->setCaptureFrameRate(60.0));
    QVERIFY(!fragmentAndSettingsWritable());

    gate->openPermanently();
    QTRY_VERIFY_WITH_TIMEOUT(!(exportJob ? exporter->busy() : preview->busy()), 20000);
    QVERIFY(fragmentAndSettingsWritable());
    QVERIFY(session->setCaptureFrameRate(30.0));
}

// Holds a spectrum run in a runner of its own. The runner uses local variables by reference, so
// the test lets it finish and waits for busy() to clear before it returns.
void ApplicationControllerTest::spectrumJobLocksTheSession()
{
    openFirstClip();
    auto* session = m_app->videoSession();
    auto* spectrum = m_app->spectrum();
    QVERIFY(m_app->preview()->available());
    QSemaphore release;
    std::atomic_int started{0};
    spectrum->setAnalysisRunner([&](const project_data::SpectrumAnalysisRequest& request,
                                    const project_data::CancellationCallback& cancel,
                                    const std::function<void(double)>&) {
        ++started;
        // Waits 5 ms at a time for the release, so that a cancellation also ends the loop.
        while (!release.tryAcquire(1, 5) && !cancel()) {
        }
        project_data::SpectrumResult result;
        result.request = request;
        result.cancelled = cancel();
        return result;
    });
    QVERIFY2(spectrum->startAnalysis(30.0, 0, 1), qPrintable(spectrum->errorMessage()));
    QTRY_COMPARE(started.load(), 1);
    // The lock holds while the analysis runs: no preview, no export, no other source.
    QVERIFY(!m_app->preview()->available());
    QVERIFY(!m_app->exporter()->available());
    QVERIFY(!fragmentAndSettingsWritable());
    session->openSource(QUrl::fromLocalFile(clipPath(QStringLiteral("second.mp4"))));
    QCOMPARE(session->filePath(), clipPath(QStringLiteral("first.mp4")));

    release.release();
    QTRY_VERIFY_WITH_TIMEOUT(!spectrum->busy(), 20000);
    QVERIFY(m_app->preview()->available());
    QVERIFY(fragmentAndSettingsWritable());
}

// The runner ends only on cancellation, so ended reads 1 right after the reset only if the
// destructor both cancelled the run and waited for it. Without the wait the thread would go on
// using a local variable of this function.
void ApplicationControllerTest::destructionStopsARunningSpectrumAnalysis()
{
    openFirstClip();
    std::atomic_int ended{0};
    m_app->spectrum()->setAnalysisRunner([&](const project_data::SpectrumAnalysisRequest&,
                                             const project_data::CancellationCallback& cancel,
                                             const std::function<void(double)>&) {
        while (!cancel())
            QThread::msleep(2);
        ++ended;
        project_data::SpectrumResult result;
        result.cancelled = true;
        return result;
    });
    QVERIFY(m_app->spectrum()->startAnalysis(30.0, 0, 1));
    m_app.reset();
    QCOMPARE(ended.load(), 1);
}

void ApplicationControllerTest::analysisMakesFragmentAndSettingsReadOnly()
{
    openFirstClip();
    auto* session = m_app->videoSession();
    QVERIFY(fragmentAndSettingsWritable());

    // Closed before the analysis starts, or it could finish before the checks below.
    m_analysisGate->setClosed(true);
    session->retryAnalysis();
    QVERIFY(session->busy());
    QTRY_COMPARE(m_analysisGate->waitingCount(), 1);
    QVERIFY(!fragmentAndSettingsWritable());

    // Not locked: the running analysis can still be cancelled, and afterwards the session
    // opens another file at once.
    session->cancelAnalysis();
    // The gate is still closed here: the run leaves it through the cancel callback.
    QTRY_VERIFY(!session->busy());
    QVERIFY(session->cancelled());
    // Opened before the next source, whose analysis would otherwise be held and not become ready.
    m_analysisGate->setClosed(false);
    session->openSource(QUrl::fromLocalFile(clipPath(QStringLiteral("second.mp4"))));
    QVERIFY(session->busy());
    QCOMPARE(session->filePath(), clipPath(QStringLiteral("second.mp4")));
    QTRY_VERIFY_WITH_TIMEOUT(session->ready(), 20000);
    QTRY_VERIFY(m_app->playback()->canNavigate());
    QVERIFY(fragmentAndSettingsWritable());
}

// Unlike a running job, an unsaved result refuses another source with a message. The first clip
// stays open and ready.
void ApplicationControllerTest::unsavedResultRefusesAnotherSourceUntilDiscarded()
{
    openFirstClip();
    makePreviewResult();
    auto* session = m_app->videoSession();

    session->openSource(QUrl::fromLocalFile(clipPath(QStringLiteral("second.mp4"))));
    QCOMPARE(session->errorMessage(), kUnsavedMessage);
    QCOMPARE(session->filePath(), clipPath(QStringLiteral("first.mp4")));
    QVERIFY(session->ready());

    // The discard is announced through the preview's stateChanged, which lifts the refusal.
    m_app->preview()->acknowledgeDiscard();
    QVERIFY(!m_app->preview()->unsaved());
    session->openSource(QUrl::fromLocalFile(clipPath(QStringLiteral("second.mp4"))));
    QCOMPARE(session->errorMessage(), QString());
    QCOMPARE(session->filePath(), clipPath(QStringLiteral("second.mp4")));
    QTRY_VERIFY_WITH_TIMEOUT(session->ready(), 20000);
}

void ApplicationControllerTest::destructionDuringAPreviewCancelsItAndJoins()
{
    openFirstClip();
    m_app->preview()->createPreview();
    QTRY_COMPARE(m_previewGate->started(), 1);
    QCOMPARE(m_previewGate->ended(), 0);

    // The run is held until it sees its cancel flag; the destructor returns only after the
    // preview thread has ended it.
    m_app.reset();
    QCOMPARE(m_previewGate->ended(), 1);
    init();
}

// Trimming the heap after a large run takes tens of milliseconds, during which the window
// could not repaint if the GUI thread did it.
void ApplicationControllerTest::freedMemoryIsReleasedOffTheGuiThread()
{
    // Earlier tests may have trimmed too, so the counts start from zero here.
    g_trimCalls = 0;
    g_trimCallsOnGuiThread = 0;
    openFirstClip();
    makePreviewResult();
    // Waits for at least one call; without it the check below would pass when nothing was trimmed
    // at all.
    QTRY_VERIFY(g_trimCalls.load() > 0);
    QCOMPARE(g_trimCallsOnGuiThread.load(), 0);
}

QTEST_MAIN(ApplicationControllerTest)
#include "tst_application_controller.moc"
