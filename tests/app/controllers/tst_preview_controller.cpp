/*
 * Checks how the preview controller makes, keeps, replaces and drops an analysis result, together
 * with the throttle that thins out progress reports. Most tests use a pipeline behind a gate: a
 * run starts on its own thread and is held until the test releases it, which makes the states
 * during a run observable. The test also calls the progress callbacks of earlier runs to imitate
 * reports that arrive late. A result is stored in a folder that lives as long as something holds
 * it, so the number of result folders tells whether old results have been let go. Teardown opens
 * the gate, destroys the workflow and then the gate, and expects no folder to remain.
 */
#include "app/pipeline_job.h"
#include "zavara/processing_progress.h"
#include "media/temporary_video.h"
#include "tests/app/workflow_fixture.h"
#include "tests/support/synthetic_video_writer.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace vexo;
using namespace vexo::test_app;

namespace {

// Frame ranges, durations and storage sizes below are worked out from this length. At 30 frames
// per second it is three seconds.
constexpr int kClipFrames = 90;

// Sends a burst of reports through the throttle: one stage change, many frame reports in a
// tight loop, the completing report, and a last stage.
class BurstPipeline final : public processing::IProcessingPipeline {
public:
    project_data::ProcessingResult run(const project_data::ProcessingRequest&,
                                       const project_data::ProcessingProgressCallback& progress,
                                       const project_data::CancellationCallback&) override
    {
        // Hands over a new progress value each time, marked Running, so reports differ just in
        // stage and frame counts.
        auto report = [&](const QString& stage, qint64 done, qint64 total) {
            project_data::ProcessingProgress value;
            value.state = project_data::ProcessingState::Running;
            value.stageName = stage;
            value.completedFrames = done;
            value.totalFrames = total;
            progress(value);
        };
        // A total of 0 stands for a stage that has no frame count yet.
        report(QStringLiteral("Opening source video"), 0, 0);
        // The upper bound is included, which makes 2,001 reports, from 0 to 2000. The last has
        // completed equal to total and is the one the throttle has to let through.
        for (int i = 0; i <= kFrames; ++i)
            report(QStringLiteral("Processing frames"), i, kFrames);
        // Has the same counts as the report just before it, so the change of stage is the one
        // reason to deliver it.
        report(QStringLiteral("Finalizing the analysis result"), kFrames, kFrames);
        project_data::ProcessingResult result;
        // The outcome plays no part in the throttle test, which looks at the delivered reports
        // alone.
        result.state = project_data::ProcessingState::Failed;
        return result;
    }

    // Large enough that a tight loop gets through it in few throttle windows, which leaves a wide
    // margin to the test's limit of half the frames.
    static constexpr int kFrames = 2000;
};

} // namespace

// As Qt Test calls init() and cleanup() around each test and data row, no test sees a result, a
// setting or a gate state left by another.
class PreviewControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void progressIsThrottledButKeepsStagesAndCompletion();
    void previewMakesAnUnsavedResultOnItsThread();
    void unsavedResultRefusesANewRunUntilAcknowledged();
    void staleFollowsTheSettingsWhileTheRevisionCounts();
    void repliesOfAnotherGenerationAreIgnored();
    void cancelEndsTheRunAndKeepsTheOldResult();
    void failedRunKeepsTheOldResultStale_data();
    void failedRunKeepsTheOldResultStale();
    void newSourceDuringARunCancelsItAndKeepsNothing();
    void discardWaitsForTheExportAndDropsTheResult();
    void refusalsWhenPlaybackCannotNavigate();
    void destructionDuringARunWaitsForTheThread();
    void reopenOfTheSourceAttachesTheHeldResultAgain_data();
    void reopenOfTheSourceAttachesTheHeldResultAgain();
    void reanalysedSourceThatNoLongerFitsDropsTheResult();
    void lateProgressKeepsTheCancellingText();

private:
    QString clipPath(const QString& name) const { return m_root.filePath(name); }
    // Lets one run through the gate and waits for its result.
    bool makeResult(QString* error);
    // Changes a setting and puts it back, so the held result is compared with them again.
    void revisitSettings();

    QTemporaryDir m_root;
    // Declared before the workflow and so destroyed after it, since a run of the workflow may
    // still be using the gate while it ends.
    std::unique_ptr<GatedPipeline> m_gate;
    std::unique_ptr<Workflow> m_workflow;
};

void PreviewControllerTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    QString error;
    QVERIFY2(prepareClips(m_root.path(), kClipFrames, &error), qPrintable(error));
}

// The gate starts closed: a test that calls createPreview() without releasing it gets a run that
// stays held.
void PreviewControllerTest::init()
{
    m_gate = std::make_unique<GatedPipeline>();
    m_workflow = std::make_unique<Workflow>(m_gate->factory());
    QString error;
    QVERIFY2(openClip(*m_workflow, clipPath(QStringLiteral("first.mp4")), &error),
             qPrintable(error));
}

void PreviewControllerTest::cleanup()
{
    // Opened first, so that a run left waiting by a failed test can move on and the workflow's
    // destruction is not held up by it.
    if (m_gate)
        m_gate->openPermanently();
    m_workflow.reset();
    m_gate.reset();
    // Every holder of a result is gone with the workflow, and with it every result folder.
    QCOMPARE(resultFolders(), QStringList());
}

void PreviewControllerTest::cleanupTestCase()
{
    QCOMPARE(resultFolders(), QStringList());
}

// Released before the run exists: the gate keeps the permission for the next run, which uses it
// up. A later createPreview() is therefore held again. The helper needs a state where a start is
// allowed, so an unsaved result has to be acknowledged before it.
bool PreviewControllerTest::makeResult(QString* error)
{
    m_gate->release();
    m_workflow->preview->createPreview();
    return waitForPreviewResult(*m_workflow, error);
}

// After a cancelled or failed run the old result is marked stale without being compared. Two
// changes that end at the old value force the comparison, at the price of two steps in the
// settings revision.
void PreviewControllerTest::revisitSettings()
{
    const double amplification = m_workflow->settings.amplificationFactor();
    m_workflow->settings.setAmplificationFactor(amplification + 1.0);
    m_workflow->settings.setAmplificationFactor(amplification);
}

// The throttle may drop frame reports but not a change of stage or the report that completes the
// frames, because a user would otherwise miss a step or see the count stop short of its end.
void PreviewControllerTest::progressIsThrottledButKeepsStagesAndCompletion()
{
    QList<project_data::ProcessingProgress> delivered;
    const ui::PipelineFactory factory = [] { return std::make_unique<BurstPipeline>(); };
    // The cancel flag of the run; it stays false throughout this test.
    const auto flag = std::make_shared<std::atomic_bool>(false);
    // Called directly, without a controller or a thread of its own. The run is over when the call
    // returns, so the list can be read right after it.
    ui::runThrottledPipeline(factory, project_data::ProcessingRequest(), flag,
                             [&](const project_data::ProcessingProgress& progress) {
                                 delivered.append(progress);
                             });

    QStringList stages;
    bool completionSeen = false;
    int frameReports = 0;
    for (const project_data::ProcessingProgress& progress : delivered) {
        // Adds a name when it differs from the last one, which folds repeats together but would
        // still reveal a stage that came back later or out of order.
        if (stages.isEmpty() || stages.last() != progress.stageName)
            stages.append(progress.stageName);
        if (progress.stageName == QLatin1String("Processing frames")) {
            ++frameReports;
            // Counted within the frame stage alone. The finalizing report also carries 2000 frames
            // and would hide a lost completion if it were accepted here.
            completionSeen = completionSeen
                || progress.completedFrames == BurstPipeline::kFrames;
        }
    }
    QCOMPARE(stages, (QStringList{"Opening source video", "Processing frames",
                                  "Finalizing the analysis result"}));
    QVERIFY(completionSeen);
    // The frame reports came in a tight loop: nearly all of them fall inside 100 ms windows.
    QVERIFY2(frameReports < BurstPipeline::kFrames / 2, qPrintable(QString::number(frameReports)));
}

// Walks through one successful run: the state at the start, the facts recorded about the result,
// what an export receives, and the paired frames in playback.
void PreviewControllerTest::previewMakesAnUnsavedResultOnItsThread()
{
    auto& preview = *m_workflow->preview;
    m_gate->openPermanently();
    QVERIFY(preview.available());
    QVERIFY(!preview.ready());

    QSignalSpy progressSpy(&preview, &ui::controllers::PreviewController::progressChanged);
    preview.createPreview();
    // Checked right after the call, before any event is handled: busy, the stage text and the
    // playback flag are set by createPreview() itself.
    QVERIFY(preview.busy());
    QVERIFY(!preview.available());
    QCOMPARE(preview.stageName(), QStringLiteral("Preparing analysis result"));
    QVERIFY(m_workflow->playback.previewGenerationActive());

    QString error;
    QVERIFY2(waitForPreviewResult(*m_workflow, &error), qPrintable(error));
    QCOMPARE(m_gate->lastThreadName(), QStringLiteral("Processed video preview"));
    QVERIFY(!m_workflow->playback.previewGenerationActive());
    QVERIFY(preview.unsaved());
    QVERIFY(!preview.stale());
    QVERIFY(!preview.hasError());
    QCOMPARE(preview.progress(), 1.0);
    QCOMPARE(preview.stageName(), QStringLiteral("Analysis result is ready"));
    QCOMPARE(preview.startFrame(), 0);
    // The end frame is exclusive, so the range from 0 to 90 holds exactly 90 frames.
    QCOMPARE(preview.endFrameExclusive(), kClipFrames);
    QCOMPARE(preview.frameCount(), kClipFrames);
    QCOMPARE(preview.durationUs(), std::llround(kClipFrames * 1000000.0 / 30.0));
    // Equal because no setting changed between the start of the run and its end.
    QCOMPARE(preview.previewRevision(), preview.settingsRevision());
    // Each frame counts 36 + 64 * 64 * 4 = 16,420 bytes, which makes 1,477,800 bytes for 90
    // frames. A change in how frames are stored has to be followed here.
    QCOMPARE(preview.storageBytes(), qlonglong(kClipFrames) * (36 + 64 * 64 * 4));
    QVERIFY(preview.resultCompletedAt().isValid());
    QVERIFY(preview.statistics().hasMeasurements());
    QCOMPARE(preview.statistics().measuredFrames, kClipFrames);
    QVERIFY(progressSpy.count() >= 2);
    QCOMPARE(resultFolders().size(), 1);

    // The export gets the result as a saved-result request of the same frame store.
    project_data::ProcessingRequest request;
    // A null request is answered with false, even though a result exists.
    QVERIFY(!preview.currentResultRequest(nullptr));
    QVERIFY(preview.currentResultRequest(&request));
    // The request carries the frames as a saved result and leaves the temporary one unset, so the
    // export reads finished frames instead of starting a new analysis.
    QVERIFY(!request.temporaryResult);
    QVERIFY(request.savedResult);
    QCOMPARE(request.savedResult->frameCount(), kClipFrames);
    QCOMPARE(request.parameters.startFrame, 0);
    QCOMPARE(request.parameters.endFrameExclusive, kClipFrames);

    // Playback pairs source and processed frames.
    m_workflow->playback.stepForward();
    // The step is carried out by playback on its own time, so the index has to be waited for.
    QTRY_COMPARE(m_workflow->playback.currentFrameIndex(), 1);
    QTRY_VERIFY(m_workflow->playback.hasPreviewFrame());
    QCOMPARE(m_workflow->playback.previewFrame().size(), QSize(64, 64));

    // Clears the unsaved mark and nothing else: the result stays ready.
    preview.markResultSaved();
    QVERIFY(!preview.unsaved());
    QVERIFY(preview.ready());
}

// An unsaved result is guarded against being overwritten. A new run is refused until the user has
// agreed to lose it, and even then the old result stays until the new one is complete.
void PreviewControllerTest::unsavedResultRefusesANewRunUntilAcknowledged()
{
    auto& preview = *m_workflow->preview;
    QString error;
    QVERIFY2(makeResult(&error), qPrintable(error));
    const QDateTime firstCompletion = preview.resultCompletedAt();
    const qlonglong firstBytes = preview.storageBytes();

    preview.createPreview();
    QVERIFY(!preview.busy());
    QCOMPARE(preview.errorMessage(),
             QStringLiteral("Save or discard the current result before starting another analysis."));
    QVERIFY(preview.hasError());
    // Still the one run made by makeResult(), so the refusal came before a pipeline was started.
    QCOMPARE(m_gate->started(), 1);

    // The acknowledgement removes the guard but not the result, and is announced once.
    QSignalSpy stateSpy(&preview, &ui::controllers::PreviewController::stateChanged);
    preview.acknowledgeDiscard();
    QCOMPARE(stateSpy.count(), 1);
    QVERIFY(!preview.unsaved());
    QVERIFY(preview.ready());

    preview.createPreview();
    QVERIFY(preview.busy());
    QVERIFY(!preview.hasError());
    // makeResult() has used up its release, so this run stops at the gate and the state during a
    // run can be examined.
    QTRY_COMPARE(m_gate->started(), 2);
    // Held at the gate: the old result stays visible, counted as stale.
    QVERIFY(preview.ready());
    QVERIFY(preview.stale());
    // Size and completion time are those noted before, which shows that the visible result is the
    // first one and not a half-made second.
    QCOMPARE(preview.storageBytes(), firstBytes);
    QCOMPARE(preview.resultCompletedAt(), firstCompletion);
    QVERIFY(m_workflow->playback.previewAvailable());
    QCOMPARE(resultFolders().size(), 1);
    // Busy blocks the acknowledgement.
    preview.acknowledgeDiscard();
    QVERIFY(preview.busy());

    m_gate->release();
    QVERIFY2(waitForPreviewResult(*m_workflow, &error), qPrintable(error));
    QVERIFY(preview.unsaved());
    QVERIFY(!preview.stale());
    // Not strictly later, because two short runs may complete within the same step of the clock.
    QVERIFY(preview.resultCompletedAt() >= firstCompletion);
    // The first store went with its last holder.
    QTRY_COMPARE(resultFolders().size(), 1);
}

// Two different measures: stale compares the current settings with those the result was made from,
// while the revision counts changes. Going back to an old value makes the result fit again but
// does not turn the revision back.
void PreviewControllerTest::staleFollowsTheSettingsWhileTheRevisionCounts()
{
    auto& preview = *m_workflow->preview;
    auto& settings = m_workflow->settings;
    m_gate->openPermanently();
    preview.createPreview();
    QString error;
    QVERIFY2(waitForPreviewResult(*m_workflow, &error), qPrintable(error));
    const quint64 madeAt = preview.previewRevision();
    QCOMPARE(madeAt, preview.settingsRevision());

    const double amplification = settings.amplificationFactor();
    settings.setAmplificationFactor(amplification + 1.0);
    QVERIFY(preview.stale());
    // One change, one step: the revision is madeAt + 1 with the new value and madeAt + 2 after the
    // old value is restored.
    QCOMPARE(preview.settingsRevision(), madeAt + 1);

    settings.setAmplificationFactor(amplification);
    QVERIFY(!preview.stale());
    QCOMPARE(preview.settingsRevision(), madeAt + 2);
    QCOMPARE(preview.previewRevision(), madeAt);

    // The fragment is part of the match too.
    QVERIFY(m_workflow->fragment.setRangeFrames(5, kClipFrames));
    QVERIFY(preview.stale());
    // Moving the start to 5 and back to 0 gives the same fragment as before, so the result fits
    // again.
    QVERIFY(m_workflow->fragment.setRangeFrames(0, kClipFrames));
    QVERIFY(!preview.stale());

    // So is the capture rate the result was made for.
    QVERIFY(m_workflow->session.setCaptureFrameRate(31.0));
    QVERIFY(preview.stale());
    // Restoring 30 removes the staleness that a rate of 31 caused, although the source and the
    // fragment never changed.
    QVERIFY(m_workflow->session.setCaptureFrameRate(30.0));
    QVERIFY(!preview.stale());
    QVERIFY(preview.settingsRevision() > madeAt + 2);
}

// Runs are told apart by a generation, and a report from an earlier one must leave text and
// progress alone, both when nothing is running and while a newer run is under way.
void PreviewControllerTest::repliesOfAnotherGenerationAreIgnored()
{
    auto& preview = *m_workflow->preview;
    QStringList stagesSeen;
    connect(&preview, &ui::controllers::PreviewController::progressChanged, this,
            [&] { stagesSeen.append(preview.stageName()); });

    QString error;
    QVERIFY2(makeResult(&error), qPrintable(error));

    // 1 of 2 frames would show as a progress of 0.5, which none of the expected states has, so an
    // accepted late report could not go unnoticed.
    const auto late = [](const QString& stage) {
        project_data::ProcessingProgress progress;
        progress.state = project_data::ProcessingState::Running;
        progress.stageName = stage;
        progress.completedFrames = 1;
        progress.totalFrames = 2;
        return progress;
    };
    // A report of the finished run arrives after its end.
    const auto firstRun = m_gate->progressCallback(0);
    QVERIFY(firstRun);
    firstRun(late(QStringLiteral("late after finish")));
    // Handles what the callback posted. Without it the checks below would pass simply because the
    // report had not been delivered yet.
    QCoreApplication::processEvents();
    QCOMPARE(preview.stageName(), QStringLiteral("Analysis result is ready"));
    QCOMPARE(preview.progress(), 1.0);

    preview.acknowledgeDiscard();
    preview.createPreview();
    QTRY_COMPARE(m_gate->started(), 2);
    // While the next run is held, the old run reports once more.
    firstRun(late(QStringLiteral("late of old generation")));
    QCoreApplication::processEvents();
    QCOMPARE(preview.stageName(), QStringLiteral("Preparing analysis result"));
    QCOMPARE(preview.progress(), 0.0);

    m_gate->release();
    QVERIFY2(waitForPreviewResult(*m_workflow, &error), qPrintable(error));
    // The list holds the text at each progress signal, so it would also reveal a late stage that
    // appeared briefly and was then overwritten.
    QVERIFY(!stagesSeen.contains(QStringLiteral("late after finish")));
    QVERIFY(!stagesSeen.contains(QStringLiteral("late of old generation")));
    // Shows that the recording works at all; otherwise the two checks before it could pass on an
    // empty list.
    QVERIFY(stagesSeen.contains(QStringLiteral("Processing frames")));
}

void PreviewControllerTest::reopenOfTheSourceAttachesTheHeldResultAgain_data()
{
    QTest::addColumn<bool>("analyseAgain");
    QTest::addRow("playback retry") << false;
    QTest::addRow("analysis retry") << true;
}

// Opening the same source again takes the processed frames away from playback, but the controller
// still holds the result and must give it back without a new run and without losing the unsaved
// mark.
void PreviewControllerTest::reopenOfTheSourceAttachesTheHeldResultAgain()
{
    QFETCH(bool, analyseAgain);
    auto& preview = *m_workflow->preview;
    auto& playback = m_workflow->playback;
    QString error;
    QVERIFY2(makeResult(&error), qPrintable(error));
    const QDateTime completion = preview.resultCompletedAt();
    QVERIFY(playback.hasPreviewFrame());

    if (analyseAgain)
        m_workflow->session.retryAnalysis();
    else
        playback.retry();
    // The open (or the reset before it) lets go of the processed half first ...
    QVERIFY(!playback.previewAvailable());
    // Analysing again passes through a state where the session is not ready; a playback retry
    // leaves the session alone, so there is nothing to wait for.
    if (analyseAgain)
        QTRY_VERIFY(m_workflow->session.ready());
    // ... and once the source is shown again the held result is attached again.
    QTRY_VERIFY(playback.previewAvailable() && playback.canNavigate());
    QVERIFY(playback.hasPreviewFrame());
    QVERIFY(!playback.previewFrame().isNull());
    // Playback starts over at the first frame of the result, so the first pair is complete.
    QCOMPARE(playback.currentFrameIndex(), preview.startFrame());
    QVERIFY(preview.ready());
    QVERIFY(preview.unsaved());
    QVERIFY(!preview.hasError());
    // The same completion time means the same result was attached again, not a new one made.
    QCOMPARE(preview.resultCompletedAt(), completion);

    // The pair moves together again.
    playback.stepForward();
    QTRY_COMPARE(playback.currentFrameIndex(), preview.startFrame() + 1);
    QVERIFY(playback.hasPreviewFrame());
}

void PreviewControllerTest::reanalysedSourceThatNoLongerFitsDropsTheResult()
{
    // The file changes on disk between two analyses: fewer frames than the result covers.
    const QString path = m_root.filePath(QStringLiteral("changing.mp4"));
    // QFile::copy() does not overwrite, so a file left at this path would make it fail.
    QFile::remove(path);
    QVERIFY(QFile::copy(clipPath(QStringLiteral("first.mp4")), path));
    QString error;
    QVERIFY2(openClip(*m_workflow, path, &error), qPrintable(error));
    auto& preview = *m_workflow->preview;
    QVERIFY2(makeResult(&error), qPrintable(error));
    const qint64 end = preview.endFrameExclusive();

    test_support::SyntheticVideoSettings shorter;
    // The result ends at frame 90, exclusive, and the new file has 89 frames. Being one frame
    // short is the smallest difference that makes the result no longer fit.
    shorter.frameCount = int(end) - 1;
    QVERIFY(QFile::remove(path));
    QVERIFY2(test_support::writeSyntheticVideo(path, shorter, nullptr, &error), qPrintable(error));
    m_workflow->session.retryAnalysis();
    QTRY_VERIFY(m_workflow->session.ready());
    QTRY_VERIFY(m_workflow->playback.canNavigate());
    // The controller finds out when it tries to attach the result to the newly opened source,
    // which happens after the analysis, so this is waited for.
    QTRY_VERIFY(!preview.ready());
    QVERIFY(!preview.unsaved());
    QCOMPARE(preview.errorMessage(), QStringLiteral("Could not prepare the analysis result for playback."));
    QVERIFY(!m_workflow->playback.previewAvailable());
    project_data::ProcessingRequest request;
    // A dropped result must not be offered to the export either.
    QVERIFY(!preview.currentResultRequest(&request));
    QTRY_COMPARE(resultFolders(), QStringList());
}

// The report is posted before the cancel but handled after it. The user has already been told that
// the run is being cancelled, and an ordinary stage name must not take the place of that text.
void PreviewControllerTest::lateProgressKeepsTheCancellingText()
{
    auto& preview = *m_workflow->preview;
    // The gate is never released here, so the run stays held until the cancellation ends it.
    preview.createPreview();
    QTRY_COMPARE(m_gate->started(), 1);
    const project_data::ProcessingProgressCallback report = m_gate->progressCallback(0);
    QVERIFY(bool(report));

    QStringList stagesWhileCancelling;
    connect(&preview, &ui::controllers::PreviewController::progressChanged, this, [&] {
        if (preview.cancelling())
            stagesWhileCancelling << preview.stageName();
    });
    // A report of the run, posted before the cancel and handled after it.
    project_data::ProcessingProgress progress;
    progress.state = project_data::ProcessingState::Running;
    progress.stageName = QStringLiteral("Processing frames");
    progress.completedFrames = 5;
    progress.totalFrames = 60;
    report(progress);
    preview.cancel();
    QCOMPARE(preview.stageName(), QStringLiteral("Cancelling analysis result"));
    QTRY_VERIFY(!preview.busy());
    // The report has to have been handled during cancelling; with an empty list the loop below
    // would check nothing.
    QVERIFY(!stagesWhileCancelling.isEmpty());
    for (const QString& stage : stagesWhileCancelling)
        QCOMPARE(stage, QStringLiteral("Cancelling analysis result"));
    QCOMPARE(preview.stageName(), QStringLiteral("Analysis result was cancelled"));
}

void PreviewControllerTest::cancelEndsTheRunAndKeepsTheOldResult()
{
    auto& preview = *m_workflow->preview;
    QSignalSpy stateSpy(&preview, &ui::controllers::PreviewController::stateChanged);
    // No run exists yet, so cancel() must have no effect and send no signal.
    preview.cancel();
    QCOMPARE(stateSpy.count(), 0);

    QString error;
    QVERIFY2(makeResult(&error), qPrintable(error));
    const QDateTime firstCompletion = preview.resultCompletedAt();
    preview.acknowledgeDiscard();

    preview.createPreview();
    // The run has to be inside the pipeline, so that the cancellation reaches a running one.
    QTRY_COMPARE(m_gate->started(), 2);
    preview.cancel();
    QVERIFY(preview.cancelling());
    QCOMPARE(preview.stageName(), QStringLiteral("Cancelling analysis result"));
    QTRY_VERIFY(!preview.busy());
    QVERIFY(!preview.cancelling());
    QCOMPARE(preview.stageName(), QStringLiteral("Analysis result was cancelled"));
    // Goes back to 0 even though a finished result is still held: progress belongs to the run, not
    // to the result.
    QCOMPARE(preview.progress(), 0.0);
    QVERIFY(!preview.hasError());
    QVERIFY(!m_workflow->playback.previewGenerationActive());
    // The earlier result is still held, still stale until the settings are looked at again.
    QVERIFY(preview.ready());
    QVERIFY(preview.stale());
    QCOMPARE(preview.resultCompletedAt(), firstCompletion);
    QCOMPARE(resultFolders().size(), 1);

    revisitSettings();
    QVERIFY(!preview.stale());
}

// The state travels as an int and is cast back in the test. The last row reports success but
// brings no frames, which the controller has to treat as a failure because there would be nothing
// to play.
void PreviewControllerTest::failedRunKeepsTheOldResultStale_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("pipelineMessage");
    QTest::addColumn<QString>("shown");
    QTest::addRow("message of the pipeline")
        << int(project_data::ProcessingState::Failed) << "The selected frame range is invalid."
        << "The selected frame range is invalid.";
    QTest::addRow("no message") << int(project_data::ProcessingState::Failed) << QString()
                                << "Could not create the analysis result.";
    QTest::addRow("success without frames for playback")
        << int(project_data::ProcessingState::Succeeded) << QString()
        << "Could not prepare the analysis result for playback.";
}

// Makes a real result first, then a second run with a scripted outcome. The failure must end the
// run and show its message without costing the user the result that was there before.
void PreviewControllerTest::failedRunKeepsTheOldResultStale()
{
    QFETCH(int, state);
    QFETCH(QString, pipelineMessage);
    QFETCH(QString, shown);
    auto& preview = *m_workflow->preview;
    QString error;
    QVERIFY2(makeResult(&error), qPrintable(error));
    const QDateTime firstCompletion = preview.resultCompletedAt();
    const quint64 firstRevision = preview.previewRevision();
    preview.acknowledgeDiscard();

    // Holds just a state and a message, with no frames. It is scripted after the first result, so
    // it applies to the second run.
    project_data::ProcessingResult outcome;
    outcome.state = static_cast<project_data::ProcessingState>(state);
    outcome.errorMessage = pipelineMessage;
    m_gate->scriptOutcome(outcome);
    preview.createPreview();
    m_gate->release();
    QTRY_VERIFY(!preview.busy());
    // Two runs have ended: the real one that made the result and the scripted one.
    QCOMPARE(m_gate->ended(), 2);
    QCOMPARE(preview.stageName(), QStringLiteral("Analysis result failed"));
    QCOMPARE(preview.errorMessage(), shown);
    QVERIFY(preview.hasError());
    QVERIFY(!m_workflow->playback.previewGenerationActive());
    // The earlier result is still held and playable, stale until the settings are looked at.
    QVERIFY(preview.ready());
    // Not unsaved, because the acknowledgement before the second run stays valid when that run
    // fails.
    QVERIFY(!preview.unsaved());
    QVERIFY(preview.stale());
    QCOMPARE(preview.resultCompletedAt(), firstCompletion);
    QCOMPARE(preview.previewRevision(), firstRevision);
    QVERIFY(m_workflow->playback.previewAvailable());

    revisitSettings();
    QVERIFY(!preview.stale());
}

// A new source makes both the held result and the running analysis worthless. The result goes at
// once, while the run needs time to stop, so for a while the controller is busy without being
// ready.
void PreviewControllerTest::newSourceDuringARunCancelsItAndKeepsNothing()
{
    auto& preview = *m_workflow->preview;
    QString error;
    QVERIFY2(makeResult(&error), qPrintable(error));
    preview.acknowledgeDiscard();
    const quint64 revision = preview.settingsRevision();

    preview.createPreview();
    QTRY_COMPARE(m_gate->started(), 2);
    // Created after the run has started, so that a signal counted straight after openSource()
    // comes from that call.
    QSignalSpy progressSpy(&preview, &ui::controllers::PreviewController::progressChanged);
    m_workflow->session.openSource(QUrl::fromLocalFile(clipPath(QStringLiteral("second.mp4"))));
    // The old result is gone at once; the run is told to stop.
    QVERIFY(progressSpy.count() >= 1);
    QCOMPARE(preview.stageName(), QString());
    QVERIFY(preview.busy());
    // The thread is still working at this point: openSource() asks it to stop and does not wait
    // for it.
    QVERIFY(preview.cancelling());
    QVERIFY(!preview.ready());
    QCOMPARE(preview.storageBytes(), 0);
    QVERIFY(preview.settingsRevision() > revision);

    QTRY_VERIFY(!preview.busy());
    QTRY_COMPARE(m_gate->ended(), 2);
    QVERIFY(!preview.ready());
    QVERIFY(!preview.unsaved());
    QVERIFY(!preview.stale());
    // The text stays empty and does not report a cancellation, unlike after cancel(): the run
    // belonged to a source that is no longer open.
    QCOMPARE(preview.stageName(), QString());
    QCOMPARE(preview.progress(), 0.0);
    QVERIFY(!preview.hasError());
    QCOMPARE(preview.previewRevision(), 0);
    QCOMPARE(preview.durationUs(), 0);
    QVERIFY(!preview.resultCompletedAt().isValid());
    project_data::ProcessingRequest request;
    QVERIFY(!preview.currentResultRequest(&request));
    QTRY_COMPARE(resultFolders(), QStringList());

    // The new source can be analysed.
    QTRY_VERIFY(m_workflow->session.ready());
    QVERIFY(m_workflow->session.setCaptureFrameRate(30.0));
    QTRY_VERIFY(m_workflow->playback.canNavigate());
    // The gate stays shut until here, so the earlier run was ended by the cancellation and not by
    // being let through.
    m_gate->openPermanently();
    preview.createPreview();
    QVERIFY2(waitForPreviewResult(*m_workflow, &error), qPrintable(error));
    QVERIFY(preview.unsaved());
}

// An export reads the frames of the held result, so discarding is ignored while one is active and
// works again afterwards.
void PreviewControllerTest::discardWaitsForTheExportAndDropsTheResult()
{
    auto& preview = *m_workflow->preview;
    m_gate->openPermanently();
    preview.createPreview();
    QString error;
    QVERIFY2(waitForPreviewResult(*m_workflow, &error), qPrintable(error));

    // Sets the flag directly, which creates the blocking state without running an export.
    m_workflow->playback.setExportActive(true);
    preview.discardResult();
    QVERIFY(preview.ready());
    QVERIFY(preview.unsaved());
    m_workflow->playback.setExportActive(false);

    QSignalSpy progressSpy(&preview, &ui::controllers::PreviewController::progressChanged);
    preview.discardResult();
    // One signal for the whole reset, by which time stage text and progress are already cleared.
    QCOMPARE(progressSpy.count(), 1);
    QCOMPARE(preview.stageName(), QString());
    QCOMPARE(preview.progress(), 0.0);
    QVERIFY(!preview.ready());
    QVERIFY(!preview.unsaved());
    QCOMPARE(preview.storageBytes(), 0);
    QCOMPARE(preview.frameCount(), 0);
    QVERIFY(!m_workflow->playback.previewAvailable());
    // Playback releases its reference on its own thread.
    QTRY_COMPARE(resultFolders(), QStringList());
}

// Three reasons to refuse a run: playback that is not paused, spectrum work going on, and invalid
// settings. The first and last give a message.
void PreviewControllerTest::refusalsWhenPlaybackCannotNavigate()
{
    auto& preview = *m_workflow->preview;
    m_workflow->playback.play();
    QVERIFY(!m_workflow->playback.canNavigate());
    QVERIFY(!preview.available());
    preview.createPreview();
    QVERIFY(!preview.busy());
    QCOMPARE(preview.errorMessage(),
             QStringLiteral("Pause playback and wait until video navigation is ready before "
                            "starting analysis."));
    // Pausing is tried after playback has really started, since play() returns before that.
    QTRY_VERIFY(m_workflow->playback.playing());
    m_workflow->playback.pause();
    QTRY_VERIFY(m_workflow->playback.canNavigate());
    QTRY_VERIFY(preview.available());

    // Spectrum work refuses silently.
    preview.setSpectrumBusy(true);
    QVERIFY(!preview.available());
    preview.createPreview();
    QVERIFY(!preview.busy());
    preview.setSpectrumBusy(false);
    QVERIFY(preview.available());

    // Invalid settings are refused with their own message.
    m_workflow->settings.setAmplificationFactor(-5.0);
    QVERIFY(!m_workflow->settings.settingsValid());
    preview.createPreview();
    QVERIFY(!preview.busy());
    // Compared with the settings' own text and not with a literal, because the controller passes
    // that message on unchanged.
    QCOMPARE(preview.errorMessage(), m_workflow->settings.validationMessage());
    // None of the refusals reached the pipeline.
    QCOMPARE(m_gate->started(), 0);
}

// Destroying the controller during a run has to cancel it and wait for the thread, which would
// otherwise report to an object that no longer exists.
void PreviewControllerTest::destructionDuringARunWaitsForTheThread()
{
    auto& preview = *m_workflow->preview;
    preview.createPreview();
    QTRY_COMPARE(m_gate->started(), 1);
    // The exporter listens to the preview's state, so it is destroyed before it. The local
    // reference to the preview must not be used after these two resets.
    m_workflow->exporter.reset();
    m_workflow->preview.reset();
    // The run saw the cancel flag and ended before the destructor returned.
    QCOMPARE(m_gate->ended(), 1);
    QCOMPARE(resultFolders(), QStringList());
}

QTEST_MAIN(PreviewControllerTest)
#include "tst_preview_controller.moc"
