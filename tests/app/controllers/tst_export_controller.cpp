/*
 * Runs the export controller through a full workflow of session, playback and preview, from
 * choosing a destination to the published video and its parameters file. The export side gets a
 * pipeline that follows a shared script, so a test can let the real pipeline work, hold a run
 * until it is cancelled, or make it fail with a chosen message. The script is shared between the
 * test thread, which sets the mode and reads the counters, and the export thread, which runs the
 * pipeline. A fresh workflow, script and output folder are made before a test or data row and torn
 * down after it, and the teardown checks that no result folder is left. A test that exports first
 * needs a preview result, then a destination, then the start.
 */
#include "media/libav_video_analyzer.h"
#include "zavara/processing_progress.h"
#include "zavara/video_processing_pipeline.h"
#include "tests/app/workflow_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <memory>

using namespace vexo;
using namespace vexo::test_app;

namespace {

// Clip length that the expected numbers rest on: at 30 frames per second, 90 frames last 3,000,000
// microseconds. The held run reports a total of 90 as a literal, so the two have to be changed
// together.
constexpr int kClipFrames = 90;

// What the export pipeline does in a test: the real pipeline, a run that reports part of its
// frames and then waits for the cancellation before handing over to the real pipeline, or a
// failure with a given message.
struct ExportScript {
    // HoldUntilCancelled ends in the same code as Real, so a held run still gets its outcome from
    // the real pipeline.
    enum Mode { Real, HoldUntilCancelled, Fail };

    // Set by the test thread before an export starts and read by the export thread inside run(),
    // hence atomic. It holds an int, to which the unscoped enum converts by itself.
    std::atomic_int mode{Real};
    // Taken inside run() around both strings, since a QString may not be written in one thread
    // while another reads it. The atomics do without it.
    mutable QMutex mutex;
    QString failMessage;
    QString threadName;
    // Goes up on entry to run(), while ended goes up just before the return. A test that waits for
    // started to reach 1 knows the pipeline is really running, and ended reaching 1 shows that the
    // run was not abandoned.
    std::atomic_int started{0};
    std::atomic_int ended{0};
};

// The controller gets its pipeline from a factory, so the test never holds this object. What the
// test wants to set or observe therefore lives in the script, which both sides own through a
// shared pointer.
class ScriptedExport final : public processing::IProcessingPipeline {
public:
    explicit ScriptedExport(std::shared_ptr<ExportScript> script) : m_script(std::move(script)) {}

    project_data::ProcessingResult run(const project_data::ProcessingRequest& request,
                                       const project_data::ProcessingProgressCallback& progress,
                                       const project_data::CancellationCallback& cancel) override
    {
        // Counted before anything else, so refused starts can be told from failed runs: a refusal
        // leaves the count at 0.
        ++m_script->started;
        {
            QMutexLocker lock(&m_script->mutex);
            // Recorded inside the run because this is the place where the current thread is the
            // export's own. The test later compares the name.
            m_script->threadName = QThread::currentThread()->objectName();
        }
        project_data::ProcessingResult result;
        switch (m_script->mode.load()) {
        case ExportScript::Fail: {
            // The lock lasts until the end of this case, long enough to cover the copy of the
            // message.
            QMutexLocker lock(&m_script->mutex);
            result.state = project_data::ProcessingState::Failed;
            result.errorMessage = m_script->failMessage;
            break;
        }
        case ExportScript::HoldUntilCancelled: {
            // 30 of 90 frames in 30,000 microseconds gives 1,000 microseconds a frame, from which
            // the controller should work out 60,000 microseconds for the 60 frames left.
            project_data::ProcessingProgress report;
            report.state = project_data::ProcessingState::Running;
            report.stageName = QStringLiteral("Processing frames");
            report.completedFrames = 30;
            report.totalFrames = 90;
            report.statistics.frameLoopElapsedUs = 30000;
            progress(report);
            // Upper bound of 20 seconds on the wait. If no cancellation comes, the run goes on to
            // the real pipeline instead of blocking the thread for good, and the test then fails
            // on its own checks.
            const QDeadlineTimer deadline(20000);
            while (!cancel() && !deadline.hasExpired())
                QThread::msleep(2);
            // A stage report that was on its way when the flag went up (a stage change passes
            // the progress throttle).
            report.stageName = QStringLiteral("Finalizing the staging video file");
            // Sent after cancel() has turned true, and still marked Running with 30 of 90 frames.
            // It gives the controller a report that must not replace its cancelling text.
            progress(report);
            // The real pipeline receives the same cancel callback, which is already true after a
            // cancellation. The cancelled result and the clean-up of files are thus the real ones
            // and not imitated here.
            [[fallthrough]];
        }
        case ExportScript::Real: {
            processing::VideoProcessingPipeline pipeline;
            result = pipeline.run(request, progress, cancel);
            break;
        }
        }
        // All three modes leave the switch by break, so this line is passed whatever the outcome
        // was.
        ++m_script->ended;
        return result;
    }

private:
    std::shared_ptr<ExportScript> m_script;
};

// Creates an empty file, or empties an existing one, and closes it when the QFile goes out of
// scope. It does not create folders, so the result is false when the parent is missing.
bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

} // namespace

// Qt Test runs the private slots in the order of declaration, and pairs a slot with the one of the
// same name ending in _data to get its rows. init() and cleanup() surround each row, not just each
// function.
class ExportControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void wholeRoadFromOpenToExport();
    void destinationRules_data();
    void destinationRules();
    void destinationNeedsALocalUrl();
    void suggestedNameCarriesTheResultTimeAndANumber();
    void preferredDirectory();
    void startRefusals();
    void cancelLeavesNoFileAndEstimatesTheRest();
    void failedExportKeepsTheResultUnsaved_data();
    void failedExportKeepsTheResultUnsaved();
    void newSourceCancelsABusyExportAndClearsAnIdleOne();
    void newWorkClearsTheMessageOfASave_data();
    void newWorkClearsTheMessageOfASave();
    void destructionDuringAnExportWaitsForTheThread();

private:
    QString clipPath(const QString& name) const { return m_root.filePath(name); }
    // Valid once init() has pointed m_out at the output folder.
    QString outPath(const QString& name) const { return m_out.filePath(name); }
    void makeResult();

    // Declared first and so destroyed last: the folder is removed after the workflow that may have
    // files open in it.
    QTemporaryDir m_root;
    QDir m_out;
    std::shared_ptr<ExportScript> m_script;
    std::unique_ptr<Workflow> m_workflow;
};

// Writing the clips takes encoding time, so it is done once for all tests. Tests must leave the
// shared clips as they find them.
void ExportControllerTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    QString error;
    QVERIFY2(prepareClips(m_root.path(), kClipFrames, &error), qPrintable(error));
}

// Gives each test an empty output folder, a new script in Real mode with zeroed counters, and a
// workflow with the first clip open.
void ExportControllerTest::init()
{
    const QString out = m_root.filePath(QStringLiteral("out"));
    // Also succeeds when the folder does not exist yet, as before the first test. Emptying it lets
    // tests compare the whole folder listing with an exact list.
    QVERIFY(QDir(out).removeRecursively());
    QVERIFY(QDir().mkpath(out));
    m_out = QDir(out);

    m_script = std::make_shared<ExportScript>();
    // The first factory serves the preview and is left at its default; the second serves the
    // export. The lambda keeps its own reference to the script, so all pipelines it makes report
    // to the same one.
    m_workflow = std::make_unique<Workflow>(
        ui::PipelineFactory(),
        [script = m_script] { return std::make_unique<ScriptedExport>(script); });
    QString error;
    QVERIFY2(openClip(*m_workflow, clipPath(QStringLiteral("first.mp4")), &error),
             qPrintable(error));
}

// The workflow goes first because its parts hold references to the result, and the result folder
// lives as long as its last holder. Checking before the reset would find the folder of any test
// that made a result.
void ExportControllerTest::cleanup()
{
    m_workflow.reset();
    m_script.reset();
    QCOMPARE(resultFolders(), QStringList());
}

void ExportControllerTest::cleanupTestCase()
{
    QCOMPARE(resultFolders(), QStringList());
}

// Brings the workflow to the state an export needs: a finished, unsaved result and paused
// playback. The result comes from the preview's own pipeline, so the export script's started
// counter stays at 0.
void ExportControllerTest::makeResult()
{
    m_workflow->preview->createPreview();
    QString error;
    QVERIFY2(waitForPreviewResult(*m_workflow, &error), qPrintable(error));
    QVERIFY(m_workflow->exporter->available());
}

// Follows one clip through preview, playback, export, a second preview and a change of source. The
// order matters, since each part starts from the state the one before it left.
void ExportControllerTest::wholeRoadFromOpenToExport()
{
    auto& preview = *m_workflow->preview;
    auto& exporter = *m_workflow->exporter;
    auto& playback = m_workflow->playback;
    // The duration expected after the export is calculated from this rate.
    QCOMPARE(m_workflow->session.captureFrameRate(), 30.0);
    QVERIFY(!exporter.available());

    makeResult();
    QVERIFY(preview.ready());
    QVERIFY(preview.unsaved());
    QCOMPARE(preview.frameCount(), kClipFrames);

    // Source and processed frames play as pairs.
    playback.play();
    QTRY_VERIFY(playback.playing());
    // An index above 0 shows that playback has moved on. A processed frame alone would prove
    // nothing, as it can be there for the first frame already.
    QTRY_VERIFY(playback.hasPreviewFrame() && playback.currentFrameIndex() > 0);
    playback.pause();
    // Pausing takes effect later, on the playback side, and the export is not available before
    // navigation is possible again.
    QTRY_VERIFY(playback.canNavigate());
    QVERIFY(exporter.available());

    QVERIFY(exporter.setPreferredDirectory(QUrl::fromLocalFile(m_out.path())));
    // Asked for after the preferred folder is set; before that the suggestion would lie beside the
    // source clip.
    const QUrl suggested = exporter.suggestedFileUrl();
    QVERIFY(exporter.setDestination(suggested));
    QVERIFY(exporter.canStart());
    const QString target = exporter.destinationFilePath();
    QCOMPARE(QFileInfo(target).absolutePath(), m_out.path());

    QSignalSpy progressSpy(&exporter, &ui::controllers::ExportController::progressChanged);
    exporter.startExport();
    // Checked with no event loop in between: busy, the playback flag and the first stage text are
    // set by the time startExport() returns.
    QVERIFY(exporter.busy());
    QVERIFY(playback.exportActive());
    QCOMPARE(exporter.stageName(), QStringLiteral("Preparing processed video export"));
    // Real encoding may take longer than the five seconds that QTRY_VERIFY waits by default.
    QTRY_VERIFY_WITH_TIMEOUT(!exporter.busy(), 20000);
    {
        QMutexLocker lock(&m_script->mutex);
        QCOMPARE(m_script->threadName, QStringLiteral("Processed video export"));
    }
    QVERIFY2(exporter.completed(), qPrintable(exporter.errorMessage()));
    QVERIFY(!playback.exportActive());
    QCOMPARE(exporter.stageName(), QStringLiteral("Processed video was saved"));
    QCOMPARE(exporter.progress(), 1.0);
    QCOMPARE(exporter.remainingTimeUs(), 0);
    // Counts successful exports in this workflow; a failed one leaves it at 0.
    QCOMPARE(exporter.exportRevision(), 1);
    QCOMPARE(exporter.frameCount(), kClipFrames);
    // 90 * 1,000,000 / 30 = 3,000,000 microseconds.
    QCOMPARE(exporter.durationUs(), std::llround(kClipFrames * 1000000.0 / 30.0));
    QVERIFY(exporter.statistics().hasMeasurements());
    QVERIFY(progressSpy.count() >= 2);
    // Saving takes away the unsaved mark but keeps the result, which can still be played or
    // exported again.
    QVERIFY(!preview.unsaved());
    QVERIFY(preview.ready());

    // Published under the final names, nothing staged left beside them.
    QCOMPARE(exporter.destinationFilePath(), target);
    QCOMPARE(exporter.parametersFilePath(), target + QStringLiteral(".json"));
    // Hidden and system entries are listed too, so a leftover staging file would show up whatever
    // its attributes. The default order is by name, which puts the .mp4 before the longer
    // .mp4.json.
    const QStringList names = m_out.entryList(QDir::Files | QDir::Hidden | QDir::System);
    QCOMPARE(names, (QStringList{QFileInfo(target).fileName(),
                                 QFileInfo(target).fileName() + QStringLiteral(".json")}));

    // The exported video holds the fragment, frame for frame.
    VideoInfo info;
    QString error;
    // The cancellation callback is empty because nothing stops this analysis. Reading the file
    // back checks its content independently of what the controller reports.
    LibavVideoAnalyzer analyzer(project_data::CancellationCallback{});
    QVERIFY2(analyzer.analyze(target, &info, &error, {}, {}), qPrintable(error));
    QCOMPARE(info.frameCount, kClipFrames);
    QCOMPARE(info.frameSize, QSize(64, 64));

    // The same destination is now taken.
    QVERIFY(!exporter.canStart());

    // A new result is another result: the completed mark goes.
    preview.createPreview();
    // No acknowledgement is needed before this second preview, because the export has just marked
    // the first result as saved.
    QVERIFY2(waitForPreviewResult(*m_workflow, &error), qPrintable(error));
    QVERIFY(!exporter.completed());

    // Opening another source while idle forgets the destination.
    preview.acknowledgeDiscard();
    m_workflow->session.openSource(QUrl::fromLocalFile(clipPath(QStringLiteral("second.mp4"))));
    // Read straight after openSource(), before the new source is ready: the destination is
    // forgotten when the open begins, not when it succeeds.
    QVERIFY(!exporter.hasDestination());
    QCOMPARE(exporter.destinationFileName(), QString());
    QCOMPARE(exporter.stageName(), QString());
    QCOMPARE(exporter.frameCount(), 0);
    // Lets the open finish, so that the test does not end in the middle of it.
    QTRY_VERIFY(m_workflow->session.ready());
}

// An empty message marks a path that must be accepted, and storedName is then the file name
// expected in the output folder. In refused rows storedName is not looked at.
void ExportControllerTest::destinationRules_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("storedName");

    QTest::addRow("empty path") << QString() << "Choose where to save the processed MP4 file."
                                << QString();
    QTest::addRow("blank path") << "   " << "Choose where to save the processed MP4 file."
                                << QString();
    // A wrong suffix is refused and not replaced, while a name with no suffix at all is completed
    // to .mp4.
    QTest::addRow("suffix avi refused") << "out/clip.avi"
                                        << "The processed video must use the .mp4 extension."
                                        << QString();
    QTest::addRow("missing folder") << "out/missing/clip.mp4"
                                    << "The destination folder does not exist." << QString();
    QTest::addRow("folder is a file") << "out/plain-file/clip.mp4"
                                      << "The destination folder does not exist." << QString();
    // The source exists as well, so this row also fixes the order of the checks: the comparison
    // with the source comes before the one for an existing file.
    QTest::addRow("source itself") << "first.mp4"
                                   << "The output file must differ from the source video."
                                   << QString();
    QTest::addRow("source in another letter case")
        << "FIRST.MP4" << "The output file must differ from the source video." << QString();
    // Going into out and back up leads to the source again, so paths have to be compared after
    // they are resolved and not as typed.
    QTest::addRow("source through a detour")
        << "out/../first.mp4" << "The output file must differ from the source video."
        << QString();
    QTest::addRow("existing target") << "out/taken.mp4"
                                     << "The selected output file already exists." << QString();
    // half-taken.mp4 itself is free. What blocks it is half-taken.mp4.json, because the parameters
    // file takes the full video name and adds .json.
    QTest::addRow("existing parameters file")
        << "out/half-taken.mp4" << "The export parameters file already exists." << QString();
    QTest::addRow("no suffix gets mp4") << "out/clip" << QString() << "clip.mp4";
    QTest::addRow("capital suffix accepted") << "out/CLIP.MP4" << QString() << "CLIP.MP4";
    QTest::addRow("surrounding blanks trimmed") << "  out/clip.mp4  " << QString() << "clip.mp4";
}

void ExportControllerTest::destinationRules()
{
    QFETCH(QString, path);
    QFETCH(QString, message);
    QFETCH(QString, storedName);
    // Made again for each row, as init() has emptied the folder. They stand for a file used as a
    // folder, a taken video name and a taken parameters name.
    QVERIFY(touch(outPath(QStringLiteral("plain-file"))));
    QVERIFY(touch(outPath(QStringLiteral("taken.mp4"))));
    QVERIFY(touch(outPath(QStringLiteral("half-taken.mp4.json"))));

    auto& exporter = *m_workflow->exporter;
    // A valid destination comes first, so that a refused path can be shown to leave it in place.
    QVERIFY(exporter.setDestinationPath(outPath(QStringLiteral("previous.mp4"))));
    QCOMPARE(exporter.stageName(), QStringLiteral("Destination is ready"));

    // Relative rows are inside the test folder; blank rows stay as they are.
    const QString trimmed = path.trimmed();
    // Puts the test folder in front of the path but inside the surrounding blanks. For "
    // out/clip.mp4  " the trimmed text starts at 2 and is 12 long, so left(2) and mid(14) bring
    // back two blanks on each side.
    const QString given = trimmed.isEmpty()
        ? path
        : path.left(path.indexOf(trimmed)) + m_root.filePath(trimmed)
            + path.mid(path.indexOf(trimmed) + trimmed.size());
    // Created after the first destination was set, so it counts this attempt alone. Accepted and
    // refused paths both announce one change.
    QSignalSpy stateSpy(&exporter, &ui::controllers::ExportController::stateChanged);
    // A starting value that is neither empty nor a real message shows that an accepted path clears
    // the caller's string instead of leaving it alone.
    QString error = QStringLiteral("untouched");
    const bool accepted = exporter.setDestinationPath(given, &error);
    QCOMPARE(stateSpy.count(), 1);

    if (message.isEmpty()) {
        QVERIFY(accepted);
        QCOMPARE(error, QString());
        QVERIFY(!exporter.hasError());
        QCOMPARE(exporter.destinationFilePath(), outPath(storedName));
        QCOMPARE(exporter.destinationFileName(), storedName);
        QCOMPARE(exporter.parametersFilePath(), outPath(storedName) + QStringLiteral(".json"));
    } else {
        QVERIFY(!accepted);
        QCOMPARE(error, message);
        QCOMPARE(exporter.errorMessage(), message);
        QCOMPARE(exporter.destinationFilePath(), outPath(QStringLiteral("previous.mp4")));
    }
}

// Covers URLs that cannot name a local file: a web address, an empty URL, a relative path without
// a scheme, and a name with a null character inside. A good URL afterwards must also clear the
// error left by these.
void ExportControllerTest::destinationNeedsALocalUrl()
{
    auto& exporter = *m_workflow->exporter;
    QVERIFY(!exporter.setDestination(QUrl(QStringLiteral("https://example.com/clip.mp4"))));
    QCOMPARE(exporter.errorMessage(), QStringLiteral("Choose a local MP4 file."));
    QVERIFY(!exporter.setDestination(QUrl()));
    QCOMPARE(exporter.errorMessage(), QStringLiteral("Choose a local MP4 file."));
    QVERIFY(!exporter.setDestination(QUrl(QStringLiteral("out/clip.mp4"))));
    QCOMPARE(exporter.errorMessage(), QStringLiteral("Choose a local MP4 file."));
    QVERIFY(!exporter.setDestination(QUrl::fromLocalFile(outPath(QStringLiteral("clip")) + QChar(0)
                                                         + QStringLiteral(".mp4"))));
    QCOMPARE(exporter.errorMessage(), QStringLiteral("Choose a local MP4 file."));
    QVERIFY(!exporter.hasDestination());
    QVERIFY(exporter.setDestination(QUrl::fromLocalFile(outPath(QStringLiteral("clip.mp4")))));
    QVERIFY(!exporter.hasError());
    QVERIFY(exporter.hasDestination());
    // Qt's own Quick file dialog hands a typed name back without a scheme.
    QVERIFY(exporter.setDestination(QUrl(outPath(QStringLiteral("typed.mp4")))));
    // The path is absolute, which is what sets it apart from the refused out/clip.mp4: neither URL
    // has a file scheme.
    QVERIFY(!exporter.hasError());
    QCOMPARE(exporter.destinationFilePath(), QDir::cleanPath(outPath(QStringLiteral("typed.mp4"))));
}

// The suggested name is the source's base name, "_analysis_", the completion time of the result,
// and a number from 2 upwards when the name is taken.
void ExportControllerTest::suggestedNameCarriesTheResultTimeAndANumber()
{
    auto& exporter = *m_workflow->exporter;
    const QString folder = QFileInfo(clipPath(QStringLiteral("first.mp4"))).absolutePath();

    // No result yet: the time part is empty.
    QCOMPARE(exporter.suggestedFileUrl(),
             QUrl::fromLocalFile(folder + QStringLiteral("/first_analysis_.mp4")));
    QVERIFY(touch(folder + QStringLiteral("/first_analysis_.mp4")));
    QCOMPARE(exporter.suggestedFileUrl(),
             QUrl::fromLocalFile(folder + QStringLiteral("/first_analysis_-2.mp4")));
    // The parameters file alone is enough to make -2 count as taken, so the search goes on to -3
    // although first_analysis_-2.mp4 does not exist.
    QVERIFY(touch(folder + QStringLiteral("/first_analysis_-2.mp4.json")));
    QCOMPARE(exporter.suggestedFileUrl(),
             QUrl::fromLocalFile(folder + QStringLiteral("/first_analysis_-3.mp4")));
    // These files lie beside the clips, in the folder that init() does not empty, so they have to
    // be removed here.
    QFile::remove(folder + QStringLiteral("/first_analysis_.mp4"));
    QFile::remove(folder + QStringLiteral("/first_analysis_-2.mp4.json"));

    // Whenever the preview announces a change, what the exporter last announced is what it
    // suggests now (the exporter's own slot runs first: it was connected first).
    QUrl announced = exporter.suggestedFileUrl();
    QList<QPair<QUrl, QUrl>> mismatches;
    connect(&exporter, &ui::controllers::ExportController::stateChanged, this,
            [&] { announced = exporter.suggestedFileUrl(); });
    // Direct connections run in the order they were made, so the exporter has reacted and updated
    // announced before this check. A difference means the suggestion changed without the exporter
    // telling its listeners, and a bound view would show an old name.
    connect(m_workflow->preview.get(), &ui::controllers::PreviewController::stateChanged, this, [&] {
        if (exporter.suggestedFileUrl() != announced)
            mismatches.append({announced, exporter.suggestedFileUrl()});
    });
    makeResult();
    QCOMPARE(mismatches.size(), 0);
    QCOMPARE(announced, exporter.suggestedFileUrl());
    // The time is written with hyphens, as in 14-05-09, because a colon cannot be used in file
    // names on Windows.
    const QString stamp = m_workflow->preview->resultCompletedAt().toString(
        QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    QCOMPARE(exporter.suggestedFileUrl(),
             QUrl::fromLocalFile(folder + QStringLiteral("/first_analysis_") + stamp
                                 + QStringLiteral(".mp4")));

    // Without a source there is nothing to suggest.
    Workflow empty;
    QCOMPARE(empty.exporter->suggestedFileUrl(), QUrl());
    QCOMPARE(empty.exporter->preferredDirectoryPath(), QString());
}

// Without a choice the preferred folder is the source's own. A web address, a missing folder and a
// plain file are refused and leave the previous folder in place.
void ExportControllerTest::preferredDirectory()
{
    auto& exporter = *m_workflow->exporter;
    const QString sourceFolder = QFileInfo(clipPath(QStringLiteral("first.mp4"))).absolutePath();
    QCOMPARE(exporter.preferredDirectoryPath(), sourceFolder);
    QCOMPARE(exporter.preferredDirectoryUrl(), QUrl::fromLocalFile(sourceFolder));

    QVERIFY(!exporter.setPreferredDirectory(QUrl(QStringLiteral("https://example.com/"))));
    QVERIFY(!exporter.setPreferredDirectory(QUrl::fromLocalFile(outPath(QStringLiteral("none")))));
    QVERIFY(touch(outPath(QStringLiteral("plain-file"))));
    QVERIFY(!exporter.setPreferredDirectory(QUrl::fromLocalFile(outPath(QStringLiteral("plain-file")))));
    // Unlike a refused destination, a refused preferred folder gives just the return value and no
    // message.
    QVERIFY(!exporter.hasError());
    QCOMPARE(exporter.preferredDirectoryPath(), sourceFolder);

    // The trailing /./ checks that the folder is stored in its cleaned form.
    QVERIFY(exporter.setPreferredDirectory(QUrl::fromLocalFile(m_out.path() + QStringLiteral("/./"))));
    QCOMPARE(exporter.preferredDirectoryPath(), m_out.path());
    QCOMPARE(exporter.suggestedFileUrl(),
             QUrl::fromLocalFile(outPath(QStringLiteral("first_analysis_.mp4"))));
}

// Goes through the reasons for refusing a start, one at a time, by removing the obstacle named
// before. canStart() and startExport() are both asked, as the second must refuse with a message
// even if a caller ignores the first.
void ExportControllerTest::startRefusals()
{
    auto& exporter = *m_workflow->exporter;
    QVERIFY(!exporter.openOutputFolder());

    // Destination and result are both missing here, so the message also shows that the destination
    // is checked first.
    exporter.startExport();
    QVERIFY(!exporter.busy());
    QCOMPARE(exporter.errorMessage(), QStringLiteral("Choose where to save the processed MP4 file."));

    QVERIFY(exporter.setDestinationPath(outPath(QStringLiteral("clip.mp4"))));
    QVERIFY(!exporter.canStart());
    exporter.startExport();
    QCOMPARE(exporter.errorMessage(), QStringLiteral("Create an analysis result before saving."));

    makeResult();
    QVERIFY(exporter.canStart());
    m_workflow->playback.play();
    QVERIFY(!exporter.available());
    exporter.startExport();
    QVERIFY(!exporter.busy());
    QCOMPARE(exporter.errorMessage(),
             QStringLiteral("Pause playback and wait until video processing is ready before "
                            "exporting."));
    // Playback has to be really running before it is paused, because starting takes time.
    QTRY_VERIFY(m_workflow->playback.playing());
    m_workflow->playback.pause();
    QTRY_VERIFY(exporter.available());

    // A file that appears at the destination after it was chosen is caught at the start.
    QVERIFY(touch(outPath(QStringLiteral("clip.mp4.json"))));
    // canStart() looks at the disk again and does not rely on the check made when the destination
    // was chosen.
    QVERIFY(!exporter.canStart());
    exporter.startExport();
    QCOMPARE(exporter.errorMessage(), QStringLiteral("The export parameters file already exists."));

    // Spectrum work refuses silently.
    QVERIFY(QFile::remove(outPath(QStringLiteral("clip.mp4.json"))));
    exporter.setSpectrumBusy(true);
    QVERIFY(!exporter.available());
    exporter.startExport();
    QVERIFY(!exporter.busy());
    exporter.setSpectrumBusy(false);
    QVERIFY(exporter.canStart());
    // None of the refused starts got as far as running a pipeline.
    QCOMPARE(m_script->started.load(), 0);
}

// Holds an export in the middle, looks at what is blocked meanwhile, then cancels it and checks
// that files, flags and texts are back where a new attempt can begin.
void ExportControllerTest::cancelLeavesNoFileAndEstimatesTheRest()
{
    auto& exporter = *m_workflow->exporter;
    makeResult();
    QSignalSpy stateSpy(&exporter, &ui::controllers::ExportController::stateChanged);
    // With no export running, cancel() must do nothing and announce nothing.
    exporter.cancel();
    QCOMPARE(stateSpy.count(), 0);

    m_script->mode = ExportScript::HoldUntilCancelled;
    QVERIFY(exporter.setDestinationPath(outPath(QStringLiteral("clip.mp4"))));
    exporter.startExport();
    QVERIFY(exporter.busy());
    QVERIFY(!exporter.available());
    QVERIFY(m_workflow->playback.exportActive());
    // 30 of 90 frames in 30 ms: 60 frames at 1 ms each remain.
    QTRY_COMPARE(exporter.remainingTimeUs(), 60000);
    QCOMPARE(exporter.progress(), 30.0 / 90.0);

    // Busy: the destination cannot change, and the result cannot be discarded.
    QString error;
    QVERIFY(!exporter.setDestinationPath(outPath(QStringLiteral("other.mp4")), &error));
    QCOMPARE(error, QStringLiteral("Wait until the current export finishes."));
    // Refused although the folder exists: the reason is the running export.
    QVERIFY(!exporter.setPreferredDirectory(QUrl::fromLocalFile(m_out.path())));
    m_workflow->preview->discardResult();
    QVERIFY(m_workflow->preview->ready());

    // Reports of the run that still arrive while it stops leave the cancelling text alone.
    QStringList stagesWhileCancelling;
    // The connection is kept so that it can be cut after the run; its lambda refers to a local
    // list.
    const QMetaObject::Connection watch =
        connect(&exporter, &ui::controllers::ExportController::progressChanged, this, [&] {
            if (exporter.cancelling())
                stagesWhileCancelling << exporter.stageName();
        });
    exporter.cancel();
    QVERIFY(exporter.cancelling());
    QCOMPARE(exporter.stageName(), QStringLiteral("Cancelling processed video export"));
    QTRY_VERIFY(!exporter.busy());
    disconnect(watch);
    // Without this check the loop below would pass on an empty list and prove nothing.
    QVERIFY(!stagesWhileCancelling.isEmpty());
    for (const QString& stage : stagesWhileCancelling)
        QCOMPARE(stage, QStringLiteral("Cancelling processed video export"));
    QVERIFY(!exporter.cancelling());
    QVERIFY(!exporter.completed());
    QCOMPARE(exporter.stageName(), QStringLiteral("Processed video export was cancelled"));
    QVERIFY(!exporter.hasError());
    QCOMPARE(exporter.progress(), 0.0);
    QCOMPARE(exporter.remainingTimeUs(), 0);
    QVERIFY(!m_workflow->playback.exportActive());
    QVERIFY(m_workflow->preview->unsaved());
    // The real pipeline ran with the cancel flag already up, so this shows that it leaves neither
    // a video, a parameters file nor a hidden staging file.
    QCOMPARE(m_out.entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    // The destination stays for another try.
    QCOMPARE(exporter.destinationFilePath(), outPath(QStringLiteral("clip.mp4")));
    QVERIFY(exporter.canStart());
}

void ExportControllerTest::failedExportKeepsTheResultUnsaved_data()
{
    QTest::addColumn<QString>("pipelineMessage");
    QTest::addColumn<QString>("shown");
    QTest::addRow("message of the pipeline") << "Could not publish the video: disk full"
                                             << "Could not publish the video: disk full";
    // An empty message from the pipeline must not leave the user with a failure and no text, so
    // the controller puts in its own.
    QTest::addRow("no message") << QString() << "Could not export the processed video.";
}

void ExportControllerTest::failedExportKeepsTheResultUnsaved()
{
    QFETCH(QString, pipelineMessage);
    QFETCH(QString, shown);
    auto& exporter = *m_workflow->exporter;
    makeResult();
    m_script->mode = ExportScript::Fail;
    // Written before startExport(), so the value is complete before the export thread reads it.
    m_script->failMessage = pipelineMessage;
    QVERIFY(exporter.setDestinationPath(outPath(QStringLiteral("clip.mp4"))));
    exporter.startExport();
    QTRY_VERIFY(!exporter.busy());
    QCOMPARE(exporter.stageName(), QStringLiteral("Processed video export failed"));
    QCOMPARE(exporter.errorMessage(), shown);
    QVERIFY(!exporter.completed());
    QCOMPARE(exporter.exportRevision(), 0);
    // A failed export must not count as a save, or the result could be replaced without a warning.
    QVERIFY(m_workflow->preview->unsaved());
    QVERIFY(!m_workflow->playback.exportActive());
}

// The message of a refused or failed save stays until the user starts something new: another
// preview or spectrum work. Pausing and playing is no new work.
void ExportControllerTest::newWorkClearsTheMessageOfASave_data()
{
    // save chooses how the message comes about and work what the user does next; the test body
    // branches on both strings.
    QTest::addColumn<QString>("save");
    QTest::addColumn<QString>("work");
    QTest::addColumn<bool>("cleared");
    QTest::addRow("existing target, new preview") << "existing" << "preview" << true;
    QTest::addRow("existing target, spectrum work") << "existing" << "spectrum" << true;
    QTest::addRow("existing target, playback") << "existing" << "playback" << false;
    QTest::addRow("failed export, new preview") << "failed" << "preview" << true;
    QTest::addRow("failed export, spectrum work") << "failed" << "spectrum" << true;
}

void ExportControllerTest::newWorkClearsTheMessageOfASave()
{
    QFETCH(QString, save);
    QFETCH(QString, work);
    QFETCH(bool, cleared);
    auto& exporter = *m_workflow->exporter;
    makeResult();
    QString message;
    // One branch gets its message from a refused destination, without any run, and the other from
    // a pipeline that fails. Both leave the result unsaved.
    if (save == QLatin1String("existing")) {
        QVERIFY(touch(outPath(QStringLiteral("taken.mp4"))));
        QVERIFY(!exporter.setDestinationPath(outPath(QStringLiteral("taken.mp4"))));
        message = QStringLiteral("The selected output file already exists.");
    } else {
        m_script->mode = ExportScript::Fail;
        m_script->failMessage = QStringLiteral("Disk full.");
        QVERIFY(exporter.setDestinationPath(outPath(QStringLiteral("clip.mp4"))));
        exporter.startExport();
        QTRY_VERIFY(!exporter.busy());
        message = QStringLiteral("Disk full.");
    }
    QCOMPARE(exporter.errorMessage(), message);
    QVERIFY(exporter.hasError());

    // Starts counting after the message has appeared, so the signals belong to the new work.
    QSignalSpy stateSpy(&exporter, &ui::controllers::ExportController::stateChanged);
    if (work == QLatin1String("preview")) {
        // The result is still unsaved, and createPreview() would refuse to replace it without this
        // acknowledgement.
        m_workflow->preview->acknowledgeDiscard();
        m_workflow->preview->createPreview();
        QVERIFY(m_workflow->preview->busy());
    } else if (work == QLatin1String("spectrum")) {
        exporter.setSpectrumBusy(true);
    } else {
        m_workflow->playback.play();
        QTRY_VERIFY(m_workflow->playback.playing());
        m_workflow->playback.pause();
        QTRY_VERIFY(m_workflow->playback.canNavigate());
    }
    // Checked while the preview or spectrum work is still going on: the message goes when the work
    // starts, not when it ends.
    QCOMPARE(exporter.hasError(), !cleared);
    QCOMPARE(exporter.errorMessage(), cleared ? QString() : message);
    if (cleared)
        QVERIFY(stateSpy.count() >= 1);

    // Once the work is over, the message does not come back.
    if (work == QLatin1String("preview")) {
        QString error;
        QVERIFY2(waitForPreviewResult(*m_workflow, &error), qPrintable(error));
    } else if (work == QLatin1String("spectrum")) {
        exporter.setSpectrumBusy(false);
    }
    QCOMPARE(exporter.errorMessage(), cleared ? QString() : message);
}

// Opens a new source twice. The first time an export is running and is cancelled, keeping its
// destination; the second time nothing is running and the destination is forgotten.
void ExportControllerTest::newSourceCancelsABusyExportAndClearsAnIdleOne()
{
    auto& exporter = *m_workflow->exporter;
    makeResult();
    m_script->mode = ExportScript::HoldUntilCancelled;
    QVERIFY(exporter.setDestinationPath(outPath(QStringLiteral("clip.mp4"))));
    exporter.startExport();
    // Waits until the run is inside the pipeline, so that the new source interrupts a real run and
    // not one still about to start.
    QTRY_COMPARE(m_script->started.load(), 1);

    m_workflow->session.openSource(QUrl::fromLocalFile(clipPath(QStringLiteral("second.mp4"))));
    QVERIFY(exporter.cancelling());
    // The preview dropped its result; the running export still holds the frames.
    QVERIFY(!m_workflow->preview->ready());
    QTRY_VERIFY(!exporter.busy());
    QCOMPARE(exporter.stageName(), QStringLiteral("Processed video export was cancelled"));
    QCOMPARE(m_out.entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    // Retried because the folder disappears with the last holder of the result, and holders may
    // let go on other threads.
    QTRY_COMPARE(resultFolders(), QStringList());
    QVERIFY(exporter.hasDestination());

    QTRY_VERIFY(m_workflow->session.ready());
    m_workflow->session.openSource(QUrl::fromLocalFile(clipPath(QStringLiteral("first.mp4"))));
    QVERIFY(!exporter.hasDestination());
    QCOMPARE(exporter.parametersFilePath(), QString());
    QCOMPARE(exporter.stageName(), QString());
    QVERIFY(!exporter.hasError());
    QTRY_VERIFY(m_workflow->session.ready());
}

// The controller owns the export thread's lifetime: destroying it during a run has to cancel the
// run and wait for its end, or the thread would go on using a destroyed object.
void ExportControllerTest::destructionDuringAnExportWaitsForTheThread()
{
    makeResult();
    m_script->mode = ExportScript::HoldUntilCancelled;
    QVERIFY(m_workflow->exporter->setDestinationPath(outPath(QStringLiteral("clip.mp4"))));
    m_workflow->exporter->startExport();
    QTRY_COMPARE(m_script->started.load(), 1);
    // No separate cancel() is made; the destructor must raise the flag itself. Otherwise the held
    // run would wait out its 20 seconds.
    m_workflow->exporter.reset();
    // The run saw the cancel flag and ended before the destructor returned.
    QCOMPARE(m_script->ended.load(), 1);
    // Playback lives on after the exporter, so the flag must be taken back during destruction or
    // playback would stay marked as exporting.
    QVERIFY(!m_workflow->playback.exportActive());
    QCOMPARE(m_out.entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

QTEST_MAIN(ExportControllerTest)
#include "tst_export_controller.moc"
