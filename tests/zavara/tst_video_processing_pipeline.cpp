// The pipeline end to end on small generated clips: what lands on disk (and what never does),
// the fragment it processes, the stages it reports, and every way a run ends early.

#include "zavara/video_processing_pipeline.h"

#include "tests/support/frame_index_code.h"
#include "tests/support/link_planting_racer.h"
#include "tests/support/long_file_names.h"
#include "tests/support/moving_texture.h"
#include "zavara/processing_parameters.h"
#include "zavara/processing_progress.h"
#include "zavara/processing_request.h"
#include "zavara/processing_result.h"
#include "tests/support/synthetic_video_writer.h"
#include "media/temporary_video.h"
#include "media/libav_video_source_factory.h"
#include "zavara/video_watermark_renderer.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

#include <unistd.h>

using namespace vexo;
using processing::VideoProcessingPipeline;
using project_data::ProcessingProgress;
using project_data::ProcessingRequest;
using project_data::ProcessingResult;
using project_data::ProcessingState;

namespace {

// Frames 0 to 89 at 30 frames per second fill exactly 3 seconds. The frame ranges and times in the
// cases below are worked out from these two values.
constexpr int kClipFrames = 90;
constexpr double kRate = 30.0;

const QString kCancelled = QStringLiteral("Processing was cancelled by the user.");
const QString kPathClash =
    QStringLiteral("An output path matches the input file or a result file already exists.");

// The request with its fragment given by time only: 0.5 s to 2.5 s, frames 15 to 75 of the
// 30 fps clip.
ProcessingRequest timedFragment(ProcessingRequest request)
{
    // Negative frame numbers leave the choice to the times. Both have to be cleared, because
    // previewRequestOf sets them to 15 and 75.
    request.parameters.startFrame = -1;
    request.parameters.endFrameExclusive = -1;
    request.parameters.startTimeUs = 500000;
    request.parameters.endTimeUs = 2500000;
    return request;
}

// One progress report as runPipeline records it.
struct Stage {
    QString name;
    qint64 completed = 0;
    qint64 total = 0;
    bool operator==(const Stage& other) const
    {
        return name == other.name && completed == other.completed && total == other.total;
    }
};

// Gives one line per report, such as "Processing frames 20/60". Lists are compared in this form so
// that a failed QCOMPARE prints readable text for both sides.
QString describe(const QList<Stage>& stages)
{
    QStringList lines;
    for (const Stage& stage : stages)
        lines << QStringLiteral("%1 %2/%3").arg(stage.name).arg(stage.completed).arg(stage.total);
    return lines.join(QLatin1Char('\n'));
}

// Every entry below folder, relative, hidden ones included.
QStringList entriesBelow(const QString& folder)
{
    QStringList entries;
    // Staging names begin with a dot, so Hidden is needed to see them. System is needed for links
    // whose target doesn't exist, which Qt otherwise leaves out; the cases with dangling links
    // depend on it.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order. verifyNoStrayFiles sorts its expected list in the same way
    // before comparing.
    entries.sort();
    return entries;
}

// A file that can't be opened or parsed gives an empty object, so the failure surfaces in the
// caller's comparison of values.
QJsonObject readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // NewOnly makes the call fail when the name is already taken. A planted file can therefore not
    // overwrite one the pipeline has made, and the tests can use the result to tell whether the
    // planting worked.
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        && file.write(bytes) == bytes.size();
}

// An unreadable or absent file gives the same empty array as an empty one. A caller for whom that
// difference matters has to check the existence separately.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opens a file the way the program does and decodes every frame.
bool decodeAll(const QString& path, VideoInfo* info, QList<media::VideoFrame>* frames,
               QString* error)
{
    std::unique_ptr<media::IVideoSource> source = media::libav::createVideoSource({}, 0);
    if (!source->open(path, error))
        return false;
    *info = source->videoInfo();
    // The loop has one good way out, the end of the video. A file that breaks off with a decoding
    // error gives false even if frames were read before, so a true result also says that the whole
    // file is readable. The frames list may be null, in which case the frames are decoded and
    // dropped; info must not be null.
    for (;;) {
        media::VideoFrame frame;
        const media::ReadStatus status = source->readFrame(&frame, error);
        if (status == media::ReadStatus::EndOfVideo)
            return true;
        if (status == media::ReadStatus::Error)
            return false;
        if (frames != nullptr)
            frames->append(frame);
    }
}

ProcessingRequest previewRequestOf(const VideoInfo& info)
{
    ProcessingRequest request;
    request.videoInfo = info;
    // 60 frames: the shortest fragment the 4-8 Hz band accepts at 30 frames per second.
    request.parameters.startFrame = 15;
    request.parameters.endFrameExclusive = 75;
    request.parameters.lowerFrequencyHz = 4.0;
    request.parameters.upperFrequencyHz = 8.0;
    request.parameters.amplificationFactor = 10.0;
    // Below the frame index band: the changing index bits are temporal change too, and
    // amplified they would no longer read back.
    request.parameters.regionOfInterest = QRectF(0.0, 0.375, 1.0, 0.625);
    request.parameters.workerThreadCount = 2;
    request.temporaryResult = true;
    return request;
}

// As the first argument this turns the test executable into the second program; main looks for it
// before anything else.
const char* const kExportChildOption = "--export-child";

// The other program of the killed-export case: exports the clip into the folder and, once
// the first frame is written, says so and waits until it is killed, holding its staging.
int runExportChild(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    // The four are the program itself, the option, the clip and the output folder. Exit code 2
    // stands for a wrong call, 1 for an export that didn't get as far as waiting.
    if (arguments.size() != 4)
        return 2;
    VideoInfo info;
    QString error;
    if (!decodeAll(arguments.at(2), &info, nullptr, &error))
        return 1;
    // Decoding alone doesn't give the record its manual capture rate, so it is set here just as
    // initTestCase does for the parent. Without a capture rate the request would be refused.
    info.captureFrameRate = kRate;
    info.captureFrameRateManual = true;
    ProcessingRequest request = previewRequestOf(info);
    request.temporaryResult = false;
    // The name differs from the parent's clip.mp4, so the two exports don't compete for a final
    // name and share nothing but the folder.
    request.videoFilePath = QDir(arguments.at(3)).filePath(QStringLiteral("child.mp4"));
    VideoProcessingPipeline().run(
        request,
        [](const ProcessingProgress& progress) {
            // Reports with a count of 0 come before the first frame is finished, so they pass
            // without blocking.
            if (progress.completedFrames < 1)
                return;
            std::printf("ready\n");
            // Standard output is a pipe here and so fully buffered. Without the flush the line
            // would stay in this process and the parent would wait until its timeout.
            std::fflush(stdout);
            // Never returning from the callback holds the run in the middle of its work. pause()
            // comes back after a handled signal, hence the loop.
            for (;;)
                ::pause();
        },
        {});
    // Reached only when the run ended before its first finished frame, which the parent sees as a
    // missing "ready".
    return 1;
}

} // namespace

// Lets the link kind be a test data column in the shared folder case.
Q_DECLARE_METATYPE(vexo::test_support::LinkPlantingRacer::Link)

class TestVideoProcessingPipeline : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void alignsTimeRangeToFrames_data();
    void alignsTimeRangeToFrames();
    void stagingNames();
    void sameFileDetection();

    void previewStoresOnlyInsideItsStore();
    void exportPublishesVideoAndParameters();
    void savedResultExportReencodesStoredFrames();
    void savedResultExportOfTimeRange();
    void smallFrameSizesRunThrough_data();
    void smallFrameSizesRunThrough();
    void exportStageSequence();

    void refusedRequests_data();
    void refusedRequests();
    void cancellationMidRun_data();
    void cancellationMidRun();
    void fileAppearingAtFinalPath_data();
    void fileAppearingAtFinalPath();
    void failedJsonPublicationRollsBackVideo();
    void publicationNeverWritesThroughFinalName_data();
    void publicationNeverWritesThroughFinalName();
    void sharedFolderWithPlantedLinks_data();
    void sharedFolderWithPlantedLinks();
    void sourceEndingBeforeComputedEnd();
    void throwingProgressCallbackIsHarmless();
    void longFinalNamesSave_data();
    void longFinalNamesSave();
    void stagingOfOtherRuns_data();
    void stagingOfOtherRuns();

private:
    ProcessingRequest exportRequest(const QString& name = QStringLiteral("clip.mp4")) const;
    ProcessingRequest previewRequest() const;
    ProcessingResult runPipeline(const ProcessingRequest& request,
                                 const project_data::CancellationCallback& cancel = {});
    void verifyNoStrayFiles(const QStringList& allowed = {});

    // Holds the folders tmp and input and the output folders of the tests. It lasts for the whole
    // program run, so anything put directly into it is still there in later rows.
    QTemporaryDir m_root;
    QString m_clipPath;
    // The analysed record of the clip. It is filled once in initTestCase, and the requests receive
    // copies, so a case may alter its own without affecting others.
    VideoInfo m_info;
    // A fresh output folder for each test row, which lets verifyNoStrayFiles demand an exact
    // listing.
    std::unique_ptr<QTemporaryDir> m_out;
    // Reports of all runs since init() or the last explicit clear, in the order they arrived.
    QList<Stage> m_stages;
    // Extra step a test hangs into the progress callback, called after the report has been
    // recorded. The tests' lambdas capture locals by reference, so one must not outlive its test;
    // init() drops it before the next row.
    std::function<void(const ProcessingProgress&)> m_onProgress;
};

void TestVideoProcessingPipeline::initTestCase()
{
    QVERIFY(m_root.isValid());
    // Temporary results go below the test's own folder.
    QVERIFY(QDir(m_root.path()).mkpath(QStringLiteral("tmp")));
    // Qt takes its temporary folder from TMPDIR on Unix. It has to be set before the first run
    // creates a store, and the folder must exist by then.
    qputenv("TMPDIR", QDir(m_root.path()).filePath(QStringLiteral("tmp")).toUtf8());

    QVERIFY(QDir(m_root.path()).mkpath(QStringLiteral("input")));
    m_clipPath = QDir(m_root.path()).filePath(QStringLiteral("input/clip.mp4"));
    test_support::SyntheticVideoSettings settings;
    settings.frameCount = kClipFrames;
    settings.frameRate = {30, 1};
    test_support::MovingTexture texture;
    texture.displacement = test_support::sinusoidalDisplacement(0.25, 6.0, kRate);
    // Away from the bottom-right corner, where the watermark goes.
    texture.region = QRect(4, 24, 24, 24);
    settings.painter = test_support::movingTexturePainter(texture);
    QString error;
    QVERIFY2(test_support::writeSyntheticVideo(m_clipPath, settings, nullptr, &error),
             qPrintable(error));

    // The record the video session would hand over: analysed, capture rate set by hand.
    QVERIFY2(decodeAll(m_clipPath, &m_info, nullptr, &error), qPrintable(error));
    // The ranges and expected frame numbers below assume 90 frames, so a clip of another length
    // should fail here and not in some later comparison.
    QCOMPARE(m_info.frameCount, qint64(kClipFrames));
    m_info.captureFrameRate = kRate;
    m_info.captureFrameRateManual = true;
}

void TestVideoProcessingPipeline::init()
{
    // Qt replaces the XXXXXX by random characters. Placing the folder below m_root keeps it on the
    // same file system as the clip and has leftovers removed with the rest.
    m_out = std::make_unique<QTemporaryDir>(
        QDir(m_root.path()).filePath(QStringLiteral("out-XXXXXX")));
    QVERIFY(m_out->isValid());
    m_stages.clear();
    m_onProgress = nullptr;
}

void TestVideoProcessingPipeline::cleanup()
{
    // Destroying the object deletes the folder with whatever the test left in it.
    m_out.reset();
}

ProcessingRequest TestVideoProcessingPipeline::previewRequest() const
{
    return previewRequestOf(m_info);
}

// Differs from the preview only in its destination, so both kinds of run cover the same 60 frames.
// parametersFilePath stays unset, which makes the pipeline name the JSON file after the video:
// clip.mp4 gives clip.mp4.json.
ProcessingRequest TestVideoProcessingPipeline::exportRequest(const QString& name) const
{
    ProcessingRequest request = previewRequest();
    request.temporaryResult = false;
    request.videoFilePath = m_out->filePath(name);
    return request;
}

ProcessingResult TestVideoProcessingPipeline::runPipeline(
    const ProcessingRequest& request, const project_data::CancellationCallback& cancel)
{
    VideoProcessingPipeline pipeline;
    return pipeline.run(
        request,
        [this](const ProcessingProgress& progress) {
            // Only a warning, since a QVERIFY in this lambda would leave the lambda and not the
            // test. How a run ended is told by the returned result, not by a progress report.
            if (progress.state != ProcessingState::Running)
                qWarning("progress in state %d", int(progress.state));
            // The report is stored before the hook runs, so m_stages already contains the report
            // to which the hook reacts.
            m_stages.append({progress.stageName, progress.completedFrames, progress.totalFrames});
            if (m_onProgress)
                m_onProgress(progress);
        },
        cancel);
}

void TestVideoProcessingPipeline::verifyNoStrayFiles(const QStringList& allowed)
{
    QStringList expected = allowed;
    expected.sort();
    // The listing has to match exactly, so an expected file that is missing fails just like an
    // extra one. A failure returns from this helper only: it is recorded, but the calling test
    // goes on.
    QCOMPARE(entriesBelow(m_out->path()), expected);
    // The input folder is checked too, because nothing may be written beside the source clip.
    QCOMPARE(entriesBelow(QFileInfo(m_clipPath).absolutePath()), QStringList{"clip.mp4"});
}

void TestVideoProcessingPipeline::alignsTimeRangeToFrames_data()
{
    QTest::addColumn<qint64>("startTimeUs");
    QTest::addColumn<qint64>("endTimeUs");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("end");

    // The end is exclusive and compared with the start of each frame. Before 10 000 us only frame
    // 0 has started, as frame 1 follows at 33 333, so the range is 0 to 1.
    QTest::addRow("ten milliseconds hold frame 0") << 0LL << 10000LL << 0LL << 1LL;
    // Frame 1 starts at 33 333.3 us, which is 33 333 in whole microseconds. A start of 33 333
    // still includes it; 33 334 has just missed it and moves on to frame 2 at 66 667. Frame 30
    // starts exactly at the end of 1 000 000 and is left out.
    QTest::addRow("33333 us is frame 1") << 33333LL << 1000000LL << 1LL << 30LL;
    QTest::addRow("33334 us is frame 2") << 33334LL << 1000000LL << 2LL << 30LL;
    QTest::addRow("negative end runs to the last frame") << 500000LL << -1LL << 15LL << 90LL;
    QTest::addRow("end beyond the video is lowered") << 0LL << 9000000LL << 0LL << 90LL;
    // A first frame of -1 tells the test to expect no fragment at all.
    QTest::addRow("range between two frames is empty") << 40000LL << 60000LL << -1LL << -1LL;
}

void TestVideoProcessingPipeline::alignsTimeRangeToFrames()
{
    QFETCH(qint64, startTimeUs);
    QFETCH(qint64, endTimeUs);
    QFETCH(qint64, first);
    QFETCH(qint64, end);

    project_data::ProcessingParameters parameters;
    parameters.startTimeUs = startTimeUs;
    parameters.endTimeUs = endTimeUs;
    VideoInfo info;
    // Only the rate and the frame count are filled in and no frame timestamps are set, so the
    // expected values can be worked out from a spacing of 1/30 s.
    info.nominalFrameRate = kRate;
    info.frameCount = kClipFrames;
    const auto fragment = VideoProcessingPipeline::alignFragment(parameters, info);
    // An empty range comes back as no value rather than as a fragment of zero frames. Callers have
    // to test for it before reading the fields.
    if (first < 0) {
        QVERIFY(!fragment.has_value());
        return;
    }
    QVERIFY(fragment.has_value());
    QCOMPARE(fragment->firstFrame, first);
    QCOMPARE(fragment->endFrameExclusive, end);
    QCOMPARE(fragment->frameCount, end - first);
}

void TestVideoProcessingPipeline::stagingNames()
{
    // The folder path goes into regular expressions below, where a dot or plus sign in it would
    // otherwise act as a pattern.
    const QString folder = QRegularExpression::escape(m_out->path());

    // Hidden, of fixed length, whatever the final name.
    const QString video = m_out->filePath(QStringLiteral("clip.mp4"));
    const QString staged = VideoProcessingPipeline::stagingFilePath(video, QStringLiteral(".mp4"));
    QVERIFY2(QRegularExpression(QStringLiteral("^%1/\\.vexo-export-[A-Za-z0-9]{6}\\.mp4$").arg(folder))
                 .match(staged)
                 .hasMatch(),
             qPrintable(staged));
    // The six characters are drawn anew on each call, so two runs for the same video get separate
    // staging names.
    QVERIFY(staged != VideoProcessingPipeline::stagingFilePath(video, QStringLiteral(".mp4")));
    // A final name of 204 characters gives the same 23 as clip.mp4 does: 13 for ".vexo-export-", 6
    // random ones and 4 for ".mp4". If the staging name were built from the final one, names near
    // the file system's limit of 255 bytes could no longer be saved.
    QCOMPARE(QFileInfo(VideoProcessingPipeline::stagingFilePath(m_out->filePath(QString(200, QLatin1Char('c'))
                                                                                 + QStringLiteral(".mp4")),
                                                                 QStringLiteral(".mp4")))
                 .fileName()
                 .size(),
             QFileInfo(staged).fileName().size());

    const QString json = VideoProcessingPipeline::stagingFilePath(video + QStringLiteral(".json"),
                                                                  QStringLiteral(".json"));
    QVERIFY2(QRegularExpression(QStringLiteral("^%1/\\.vexo-export-[A-Za-z0-9]{6}\\.json$").arg(folder))
                 .match(json)
                 .hasMatch(),
             qPrintable(json));

    // Relative final paths still give absolute staging paths.
    QVERIFY(QFileInfo(VideoProcessingPipeline::stagingFilePath(QStringLiteral("clip.mp4"),
                                                               QStringLiteral(".mp4")))
                .isAbsolute());

    QString reserved;
    QString error;
    QVERIFY2(VideoProcessingPipeline::reserveStagingFile(video, QStringLiteral(".mp4"), &reserved, &error),
             qPrintable(error));
    QCOMPARE(QFileInfo(reserved).size(), 0);
    // Staging has to lie beside the final file, because a rename can't cross from one file system
    // to another.
    QCOMPARE(QFileInfo(reserved).absolutePath(), QFileInfo(video).absolutePath());
    QVERIFY2(QRegularExpression(QStringLiteral("^\\.vexo-export-[A-Za-z0-9]{6}\\.mp4$"))
                 .match(QFileInfo(reserved).fileName())
                 .hasMatch(),
             qPrintable(reserved));
    // Reserving a staging name must not claim the final one; that happens at publication.
    QVERIFY(!QFileInfo::exists(video));
}

void TestVideoProcessingPipeline::sameFileDetection()
{
    const QString a = m_out->filePath(QStringLiteral("a.mp4"));
    const QString hardLink = m_out->filePath(QStringLiteral("b.mp4"));
    QVERIFY(writeFile(a, "x"));
    // A hard link is the same file under an unrelated name. Comparing paths can't show that, it
    // takes the identity of the file itself.
    QCOMPARE(::link(QFile::encodeName(a).constData(), QFile::encodeName(hardLink).constData()), 0);
    QVERIFY(QFile::link(a, m_out->filePath(QStringLiteral("link.mp4"))));
    QVERIFY(writeFile(m_out->filePath(QStringLiteral("other.mp4")), "x"));

    // No A.MP4 was created, yet it counts as the same file: names that differ only in letter case
    // are treated as equal. On a file system that ignores case they would meet in one file.
    QVERIFY(VideoProcessingPipeline::isSameFile(a, m_out->filePath(QStringLiteral("A.MP4"))));
    // There is no folder "sub", so the path has to be simplified as text before it is compared.
    QVERIFY(VideoProcessingPipeline::isSameFile(
        a, m_out->path() + QStringLiteral("/sub/../a.mp4")));
    QVERIFY(VideoProcessingPipeline::isSameFile(a, m_out->filePath(QStringLiteral("link.mp4"))));
    // Both files contain the same byte, which shows that equal content doesn't make them the same
    // file.
    QVERIFY(!VideoProcessingPipeline::isSameFile(a, m_out->filePath(QStringLiteral("other.mp4"))));
    QVERIFY(VideoProcessingPipeline::isSameFile(a, hardLink));
    QVERIFY(!VideoProcessingPipeline::isSameFile(a, m_out->filePath(QStringLiteral("none.mp4"))));
    QVERIFY(!VideoProcessingPipeline::isSameFile(a, QString()));
}

void TestVideoProcessingPipeline::previewStoresOnlyInsideItsStore()
{
    // Taken before the run, so that the loop further down can tell what the preview added anywhere
    // below m_root, the redirected temporary folder included.
    const QStringList before = entriesBelow(m_root.path());
    ProcessingResult result = runPipeline(previewRequest());
    QVERIFY2(result.succeeded(), qPrintable(result.errorMessage));
    QVERIFY(result.outputVideoPath.isEmpty());
    QVERIFY(result.parametersFilePath.isEmpty());
    QVERIFY(result.errorMessage.isEmpty());
    QVERIFY(result.temporaryVideo);
    QCOMPARE(result.temporaryVideo->frameCount(), qint64(60));
    QCOMPARE(result.statistics.measuredFrames, qint64(60));
    QVERIFY(result.statistics.measuredZavaraStagesUs() > 0);
    QCOMPARE(result.statistics.zavaraWorkerThreadCount,
             previewRequest().parameters.effectiveWorkerThreadCount());

    // Nothing new outside the result's own folder.
    const QString storeFolder =
        QDir(m_root.path()).relativeFilePath(result.temporaryVideo->folderPath());
    QStringList added;
    for (const QString& entry : entriesBelow(m_root.path())) {
        // Three kinds of new entries are expected: the result's own folder with its content, the
        // common root of such folders, and the lock file. Anything else is collected and makes the
        // comparison fail with its name.
        if (!before.contains(entry) && !entry.startsWith(storeFolder)
            && entry != QDir(m_root.path()).relativeFilePath(
                            project_data::TemporaryVideo::rootPath())
            && !entry.endsWith(QStringLiteral("cleanup.lock")))
            added << entry;
    }
    QCOMPARE(added, QStringList());
    verifyNoStrayFiles();

    // Stored frame k is source frame 15 + k, with the mark drawn where the renderer puts it.
    VideoInfo info;
    QList<media::VideoFrame> sourceFrames;
    QString error;
    QVERIFY2(decodeAll(m_clipPath, &info, &sourceFrames, &error), qPrintable(error));
    VideoWatermarkRenderer mark;
    // The renderer is prepared for the clip's frame size of 64 x 64, so position and size of the
    // mark agree with those in the processed frames.
    QVERIFY(mark.prepare(QSize(64, 64)));
    const QRect markRect(mark.position(), mark.image().size());
    // The first, second and last of the 60 stored frames, which are source frames 15, 16 and 74.
    // An offset or a repeated frame would show in at least one of them.
    for (qint64 k : {qint64(0), qint64(1), qint64(59)}) {
        media::VideoFrame stored;
        QVERIFY2(result.temporaryVideo->readFrame(k, &stored, &error), qPrintable(error));
        QCOMPARE(test_support::decodeFrameIndex(stored.image), 15 + k);
        const QImage processed = stored.image.convertToFormat(QImage::Format_RGBA8888);
        const QImage& source = sourceFrames.at(15 + k).image;
        // The moving texture was kept out of this corner, so a large difference from the source
        // comes from the mark. One pixel whose red value moved by more than 40 is enough; the
        // limit leaves room for small changes.
        int largestChange = 0;
        for (int y = markRect.top(); y <= markRect.bottom(); ++y) {
            for (int x = markRect.left(); x <= markRect.right(); ++x)
                largestChange = qMax(largestChange,
                                     qAbs(qRed(processed.pixel(x, y)) - qRed(source.pixel(x, y))));
        }
        QVERIFY2(largestChange > 40, qPrintable(QString::number(largestChange)));
    }

    // Only the end of the list is compared, since exportStageSequence covers a complete one. A
    // preview closes with its own finalizing stage and reports no publication.
    QCOMPARE(describe(m_stages.mid(m_stages.size() - 2)),
             describe({{"Processing frames", 60, 60}, {"Finalizing the analysis result", 60, 60}}));

    const QString folder = result.temporaryVideo->folderPath();
    // The store's folder lives as long as the object does. The result is not const here so that
    // the pointer can be released and the removal observed.
    result.temporaryVideo.reset();
    QVERIFY(!QFileInfo::exists(folder));
}

void TestVideoProcessingPipeline::exportPublishesVideoAndParameters()
{
    // Time form: 0.5 s to 2.5 s of a 30 fps clip are frames 15 to 75.
    const ProcessingRequest request = timedFragment(exportRequest());

    const ProcessingResult result = runPipeline(request);
    QVERIFY2(result.succeeded(), qPrintable(result.errorMessage));
    const QString video = m_out->filePath(QStringLiteral("clip.mp4"));
    const QString json = m_out->filePath(QStringLiteral("clip.mp4.json"));
    QCOMPARE(result.outputVideoPath, video);
    QCOMPARE(result.parametersFilePath, json);
    QVERIFY(!result.temporaryVideo);
    verifyNoStrayFiles({"clip.mp4", "clip.mp4.json"});

    const QJsonObject root = readJson(json);
    const QJsonObject fragment =
        root.value("processing").toObject().value("fragment").toObject();
    // The request carried times only, so these frame numbers show that the file records the range
    // after alignment.
    QCOMPARE(fragment.value("startFrame"), QJsonValue(15));
    QCOMPARE(fragment.value("endFrameExclusive"), QJsonValue(75));
    QCOMPARE(fragment.value("startTimeUs"), QJsonValue(500000));
    QCOMPARE(fragment.value("endTimeUs"), QJsonValue(2500000));
    QCOMPARE(fragment.value("processedFrameCount"), QJsonValue(60));
    const QJsonObject exported = root.value("export").toObject();
    // The parameters are prepared before the video is published, yet they must name its final
    // path, as the staging name is gone once the run ends.
    QCOMPARE(exported.value("videoFilePath"), QJsonValue(video));
    QCOMPARE(root.value("source").toObject().value("filePath"), QJsonValue(m_clipPath));
    QCOMPARE(root.value("source").toObject().value("captureFrameRate"), QJsonValue(kRate));
    QVERIFY(!fileBytes(json).contains(".staging"));

    VideoInfo exportedInfo;
    QList<media::VideoFrame> frames;
    QString error;
    QVERIFY2(decodeAll(video, &exportedInfo, &frames, &error), qPrintable(error));
    QCOMPARE(exportedInfo.frameCount, qint64(60));
    QCOMPARE(exportedInfo.nominalFrameRate, kRate);
    QCOMPARE(exportedInfo.frameSize, QSize(64, 64));
    QCOMPARE(test_support::decodeFrameIndex(frames.first().image), qint64(15));
    // The end frame 75 is exclusive, so the last of the 60 frames is 74.
    QCOMPARE(test_support::decodeFrameIndex(frames.last().image), qint64(74));

    const project_data::ProcessingStatistics& statistics = result.statistics;
    QCOMPARE(statistics.measuredFrames, qint64(60));
    // The total also covers the work before and after the frame loop, so it can't be smaller than
    // the loop's own time.
    QVERIFY(statistics.totalElapsedUs >= statistics.frameLoopElapsedUs);
    QCOMPARE(statistics.decoderThreadLimit, 0);
    QCOMPARE(statistics.encoderThreadLimit, 0);
}

void TestVideoProcessingPipeline::savedResultExportReencodesStoredFrames()
{
    const ProcessingResult preview = runPipeline(previewRequest());
    QVERIFY2(preview.succeeded(), qPrintable(preview.errorMessage));

    ProcessingRequest request = exportRequest();
    // The stored frames are now the source. The preview keeps its own pointer, so the store stays
    // alive for both exports in this test.
    request.savedResult = preview.temporaryVideo;
    // A saved result is not held to the band's minimum again.
    request.parameters.lowerFrequencyHz = 0.5;
    request.parameters.upperFrequencyHz = 1.0;
    // Makes sure the new band really asks for more than the 60 stored frames. Otherwise the export
    // would succeed without showing that the minimum is skipped for a saved result.
    QVERIFY(request.parameters.minimumFrameCount(kRate) > 60);
    m_stages.clear();
    const ProcessingResult result = runPipeline(request);
    QVERIFY2(result.succeeded(), qPrintable(result.errorMessage));
    // No time in the motion stages means the frames were encoded as stored and not processed, and
    // so not amplified, a second time.
    QCOMPARE(result.statistics.measuredZavaraStagesUs(), qint64(0));
    verifyNoStrayFiles({"clip.mp4", "clip.mp4.json"});

    VideoInfo exportedInfo;
    QList<media::VideoFrame> frames;
    QString error;
    QVERIFY2(decodeAll(result.outputVideoPath, &exportedInfo, &frames, &error), qPrintable(error));
    QCOMPARE(exportedInfo.frameCount, qint64(60));
    QCOMPARE(test_support::decodeFrameIndex(frames.first().image), qint64(15));
    // Frame 30 of the export is source frame 15 + 30. A check in the middle catches dropped or
    // doubled frames that leave both ends in place.
    QCOMPARE(test_support::decodeFrameIndex(frames.at(30).image), qint64(45));

    const QJsonObject fragment = readJson(result.parametersFilePath)
                                     .value("processing").toObject().value("fragment").toObject();
    QCOMPARE(fragment.value("startFrame"), QJsonValue(15));
    QCOMPARE(fragment.value("endFrameExclusive"), QJsonValue(75));

    // A saved result of another length than the requested range is refused.
    ProcessingRequest mismatched = exportRequest(QStringLiteral("other.mp4"));
    mismatched.savedResult = preview.temporaryVideo;
    // The range 15 to 80 has 65 frames while the store has 60.
    mismatched.parameters.endFrameExclusive = 80;
    const ProcessingResult refused = runPipeline(mismatched);
    QCOMPARE(refused.state, ProcessingState::Failed);
    QCOMPARE(refused.errorMessage,
             QStringLiteral("The saved result does not match its frame range."));
    verifyNoStrayFiles({"clip.mp4", "clip.mp4.json"});
}

void TestVideoProcessingPipeline::savedResultExportOfTimeRange()
{
    // The fragment given by time only, as the saved-result export of a session may carry it:
    // frames 15 .. 75 at 30 frames per second.
    const ProcessingRequest timed = timedFragment(previewRequest());
    const ProcessingResult preview = runPipeline(timed);
    QVERIFY2(preview.succeeded(), qPrintable(preview.errorMessage));

    // The frame numbers are still -1 in this copy. The comparison of the stored length with the
    // range therefore has to use the aligned range, 75 - 15 = 60, and not the raw fields.
    ProcessingRequest request = timed;
    request.temporaryResult = false;
    request.videoFilePath = m_out->filePath(QStringLiteral("clip.mp4"));
    request.savedResult = preview.temporaryVideo;
    const ProcessingResult result = runPipeline(request);
    QVERIFY2(result.succeeded(), qPrintable(result.errorMessage));
    verifyNoStrayFiles({"clip.mp4", "clip.mp4.json"});

    VideoInfo exportedInfo;
    QList<media::VideoFrame> frames;
    QString error;
    QVERIFY2(decodeAll(result.outputVideoPath, &exportedInfo, &frames, &error), qPrintable(error));
    QCOMPARE(exportedInfo.frameCount, qint64(60));
    QCOMPARE(test_support::decodeFrameIndex(frames.first().image), qint64(15));
    const QJsonObject fragment = readJson(result.parametersFilePath)
                                     .value("processing").toObject().value("fragment").toObject();
    QCOMPARE(fragment.value("startFrame"), QJsonValue(15));
    QCOMPARE(fragment.value("endFrameExclusive"), QJsonValue(75));
}

void TestVideoProcessingPipeline::smallFrameSizesRunThrough_data()
{
    QTest::addColumn<QSize>("size");
    // Widths whose rows are not a multiple of 16 pixels: swscale's fast paths write past them.
    QTest::addRow("40 x 40") << QSize(40, 40);
    QTest::addRow("42 x 34") << QSize(42, 34);
}

void TestVideoProcessingPipeline::smallFrameSizesRunThrough()
{
    QFETCH(QSize, size);
    const QString path = m_out->filePath(QStringLiteral("small.mp4"));
    test_support::SyntheticVideoSettings settings;
    settings.width = size.width();
    settings.height = size.height();
    // Leaves 5 unused frames on either side of the range 5 to 65, which is again the 60 frames the
    // band needs.
    settings.frameCount = 70;
    test_support::MovingTexture texture;
    texture.displacement = test_support::sinusoidalDisplacement(0.25, 6.0, kRate);
    texture.region = QRect(4, 4, size.width() - 8, size.height() - 8);
    settings.painter = test_support::movingTexturePainter(texture);
    QString error;
    QVERIFY2(test_support::writeSyntheticVideo(path, settings, nullptr, &error), qPrintable(error));
    VideoInfo info;
    QVERIFY2(decodeAll(path, &info, nullptr, &error), qPrintable(error));
    info.captureFrameRate = kRate;
    info.captureFrameRateManual = true;

    ProcessingRequest preview = previewRequest();
    preview.videoInfo = info;
    preview.parameters.startFrame = 5;
    preview.parameters.endFrameExclusive = 65;
    // The frame index is not read back in this case, so the whole frame may be amplified and the
    // full width of each row is processed.
    preview.parameters.regionOfInterest = QRectF(0.0, 0.0, 1.0, 1.0);
    const ProcessingResult stored = runPipeline(preview);
    QVERIFY2(stored.succeeded(), qPrintable(stored.errorMessage));
    QCOMPARE(stored.temporaryVideo->frameCount(), qint64(60));

    // The same settings run once into the store and once into a file, so that both kinds of output
    // handle the odd row widths.
    ProcessingRequest request = preview;
    request.temporaryResult = false;
    request.videoFilePath = m_out->filePath(QStringLiteral("result.mp4"));
    const ProcessingResult exported = runPipeline(request);
    QVERIFY2(exported.succeeded(), qPrintable(exported.errorMessage));
    VideoInfo exportedInfo;
    QList<media::VideoFrame> frames;
    QVERIFY2(decodeAll(exported.outputVideoPath, &exportedInfo, &frames, &error), qPrintable(error));
    QCOMPARE(exportedInfo.frameSize, size);
    QCOMPARE(frames.size(), 60);
}

void TestVideoProcessingPipeline::exportStageSequence()
{
    const ProcessingResult result = runPipeline(exportRequest());
    QVERIFY2(result.succeeded(), qPrintable(result.errorMessage));

    QList<Stage> expected{{"Opening source video", 0, 0}};
    // Starts at 0 because the stage is reported once before the first frame is done, which makes
    // 61 reports for 60 frames.
    for (qint64 i = 0; i <= 60; ++i)
        expected.append({"Processing frames", i, 60});
    expected.append({"Finalizing the staging video file", 60, 60});
    expected.append({"Preparing the parameters file", 60, 60});
    // Publication is reported twice with the same counts. With the opening report, the 61 of the
    // frame loop and the two stages before this one, that makes 66, the number
    // throwingProgressCallbackIsHarmless expects.
    expected.append({"Publishing the result", 60, 60});
    expected.append({"Publishing the result", 60, 60});
    QCOMPARE(describe(m_stages), describe(expected));
}

void TestVideoProcessingPipeline::refusedRequests_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("message");
    // Names of the entries the scenario itself puts into the output folder. They have to be the
    // only ones there after the refusal, and unchanged.
    QTest::addColumn<QStringList>("remaining");

    const int failed = int(ProcessingState::Failed);
    const int cancelled = int(ProcessingState::Cancelled);
    QTest::addRow("no output path") << "noOutput" << failed
                                    << "The input and output video paths are required."
                                    << QStringList();
    QTest::addRow("both destination flags set")
        << "bothFlags" << failed << "Invalid analysis destination." << QStringList();
    QTest::addRow("output is the input") << "outputIsInput" << failed << kPathClash
                                         << QStringList();
    QTest::addRow("output is the input in another letter case")
        << "outputIsInputOtherCase" << failed << kPathClash << QStringList();
    QTest::addRow("parameters file is the video")
        << "parametersIsVideo" << failed << kPathClash << QStringList();
    QTest::addRow("video already exists") << "videoExists" << failed << kPathClash
                                          << QStringList{"clip.mp4"};
    QTest::addRow("parameters file already exists")
        << "jsonExists" << failed << kPathClash << QStringList{"clip.mp4.json"};
    // An ordinary existence check follows the link and reports nothing there. The name is taken
    // all the same, so it has to be refused like an existing file.
    QTest::addRow("video path is a dangling link")
        << "videoDangling" << failed << kPathClash << QStringList{"clip.mp4"};
    QTest::addRow("parameters path is a dangling link")
        << "jsonDangling" << failed << kPathClash << QStringList{"clip.mp4.json"};
    // The %1 is filled in by refusedRequests: the data function runs before init(), when the row's
    // output folder doesn't exist yet.
    QTest::addRow("output folder missing")
        << "missingFolder" << failed << "The output directory does not exist: %1"
        << QStringList();
    QTest::addRow("parameters folder missing")
        << "missingJsonFolder" << failed << "The output directory does not exist: %1"
        << QStringList();
    // Cut at the NUL, the name would be "clip.mp4": nothing may be created under it.
    QTest::addRow("NUL in the video path")
        << "nulInVideo" << failed << "Could not create a staging file in %1: Invalid argument"
        << QStringList();
    QTest::addRow("fragment one frame too short")
        << "tooShort" << failed
        << "The selected fragment is too short for the configured frequency band. Select at "
           "least 60 frames."
        << QStringList();
    QTest::addRow("frame range beyond the video")
        << "rangeBeyond" << failed << "The selected frame range is invalid." << QStringList();
    QTest::addRow("time range beyond the video")
        << "timeBeyond" << failed << "The selected time range is invalid." << QStringList();
    QTest::addRow("time range between two frames")
        << "noFrameInRange" << failed
        << "The time range contains no frames after alignment to frame boundaries."
        << QStringList();
    QTest::addRow("capture rate unknown")
        << "noCaptureRate" << failed
        << "The camera capture frame rate is required before motion processing." << QStringList();
    // The capture rate of 30 puts Nyquist at 15 Hz, and the scenario sets the upper edge to
    // exactly that, so the limit itself is excluded.
    QTest::addRow("band above Nyquist")
        << "badBand" << failed
        << "The amplification band must lie between 0 Hz and the Nyquist frequency."
        << QStringList();
    QTest::addRow("cancelled before the start") << "earlyCancel" << cancelled << kCancelled
                                                << QStringList();
    QTest::addRow("throwing cancellation callback")
        << "throwingCancel" << cancelled << kCancelled << QStringList();
    QTest::addRow("preview cancelled before the start")
        << "previewCancel" << cancelled << kCancelled << QStringList();
}

void TestVideoProcessingPipeline::refusedRequests()
{
    QFETCH(QString, scenario);
    QFETCH(int, state);
    QFETCH(QString, message);
    QFETCH(QStringList, remaining);

    // Each branch below spoils this valid export in one respect, so that the message can be traced
    // to one cause.
    ProcessingRequest request = exportRequest();
    project_data::CancellationCallback cancel;
    QByteArray existingBytes("not ours");
    if (scenario == "noOutput") {
        request.videoFilePath.clear();
    } else if (scenario == "bothFlags") {
        request.temporaryResult = true;
        // A request can't both store a temporary result and export a saved one. The contents of
        // the store don't matter here, so an empty one will do.
        request.savedResult = std::make_shared<project_data::TemporaryVideo>(m_info);
    } else if (scenario == "outputIsInput") {
        request.videoFilePath = m_clipPath;
    } else if (scenario == "outputIsInputOtherCase") {
        request.videoFilePath = QFileInfo(m_clipPath).absolutePath() + QStringLiteral("/CLIP.MP4");
    } else if (scenario == "parametersIsVideo") {
        request.parametersFilePath = request.videoFilePath;
    } else if (scenario == "videoExists") {
        QVERIFY(writeFile(request.videoFilePath, existingBytes));
    } else if (scenario == "jsonExists") {
        QVERIFY(writeFile(request.videoFilePath + ".json", existingBytes));
    } else if (scenario == "videoDangling") {
        QVERIFY(QFile::link(m_out->filePath(QStringLiteral("gone.mp4")), request.videoFilePath));
    } else if (scenario == "jsonDangling") {
        QVERIFY(QFile::link(m_out->filePath(QStringLiteral("gone.json")), request.videoFilePath + ".json"));
    } else if (scenario == "missingFolder") {
        request.videoFilePath = m_out->filePath(QStringLiteral("missing/clip.mp4"));
        message = message.arg(m_out->filePath(QStringLiteral("missing")));
    } else if (scenario == "missingJsonFolder") {
        request.parametersFilePath = m_out->filePath(QStringLiteral("missing/clip.json"));
        message = message.arg(m_out->filePath(QStringLiteral("missing")));
    } else if (scenario == "nulInVideo") {
        request.videoFilePath = m_out->filePath(QStringLiteral("clip.mp4")) + QChar(0) + QStringLiteral(".mp4");
        message = message.arg(m_out->path());
    } else if (scenario == "tooShort") {
        // The range 15 to 74 has 59 frames, one less than the 60 named in the message.
        request.parameters.endFrameExclusive = 74;
    } else if (scenario == "rangeBeyond") {
        request.parameters.endFrameExclusive = kClipFrames + 1;
    } else if (scenario == "timeBeyond") {
        request.parameters.startFrame = -1;
        request.parameters.endFrameExclusive = -1;
        // The clip ends at 3 s, so a start at 4 s lies wholly outside. A late end alone would
        // merely be lowered, as alignsTimeRangeToFrames shows.
        request.parameters.startTimeUs = 4000000;
    } else if (scenario == "noFrameInRange") {
        // Frames 1 and 2 lie at 33 333 and 66 667 us: nothing starts in 40 000 .. 60 000.
        request.parameters.startFrame = -1;
        request.parameters.endFrameExclusive = -1;
        request.parameters.startTimeUs = 40000;
        request.parameters.endTimeUs = 60000;
    } else if (scenario == "noCaptureRate") {
        // The detected rate has to go as well as the one set by hand, so that no capture rate is
        // left in the record.
        request.videoInfo.captureFrameRate = 0.0;
        request.videoInfo.detectedCaptureFrameRate = 0.0;
        request.videoInfo.captureFrameRateManual = false;
    } else if (scenario == "badBand") {
        request.parameters.upperFrequencyHz = 15.0;
    } else if (scenario == "earlyCancel") {
        cancel = [] { return true; };
    } else if (scenario == "throwingCancel") {
        // An exception from the callback counts as a request to stop: the run ends as cancelled,
        // with the usual message, and the exception doesn't reach the caller.
        cancel = []() -> bool { throw std::runtime_error("cancel flag unreadable"); };
    } else if (scenario == "previewCancel") {
        request = previewRequest();
        cancel = [] { return true; };
    } else {
        // Catches a scenario name that was added to the table without a branch here, which would
        // otherwise run as a valid export.
        QFAIL("unknown scenario");
    }

    const ProcessingResult result = runPipeline(request, cancel);
    QCOMPARE(int(result.state), state);
    QCOMPARE(result.errorMessage, message);
    QVERIFY(result.outputVideoPath.isEmpty());
    QVERIFY(!result.temporaryVideo);
    verifyNoStrayFiles(remaining);
    for (const QString& name : remaining) {
        const QFileInfo entry(m_out->filePath(name));
        // QFileInfo::exists follows the link, so it stays false as long as the target was not
        // created. A regular file is compared by its bytes instead.
        if (entry.isSymLink())
            QVERIFY(!entry.exists());   // still dangling: nothing was written through it
        else
            QCOMPARE(fileBytes(entry.filePath()), existingBytes);
    }
    // With no stage reported, the taken name was noticed before the source was opened, not after
    // the encoding work.
    if (scenario.endsWith(QLatin1String("Dangling")))
        QVERIFY2(m_stages.isEmpty(), qPrintable(describe(m_stages)));
}

void TestVideoProcessingPipeline::cancellationMidRun_data()
{
    QTest::addColumn<bool>("preview");
    QTest::addColumn<QString>("stage");
    // Together with the stage name this picks the one report at which the stop flag is set. In the
    // frame loop 20 is a point midway and 60 the report after the last frame.
    QTest::addColumn<qint64>("completed");
    QTest::addRow("export in the frame loop") << false << "Processing frames" << 20LL;
    QTest::addRow("export after the last frame") << false << "Processing frames" << 60LL;
    QTest::addRow("export while finalizing the video")
        << false << "Finalizing the staging video file" << 60LL;
    QTest::addRow("export while writing the parameters")
        << false << "Preparing the parameters file" << 60LL;
    QTest::addRow("preview in the frame loop") << true << "Processing frames" << 20LL;
    QTest::addRow("preview while finalizing") << true << "Finalizing the analysis result" << 60LL;
}

void TestVideoProcessingPipeline::cancellationMidRun()
{
    QFETCH(bool, preview);
    QFETCH(QString, stage);
    QFETCH(qint64, completed);

    // The flag the worker's cancel button would set; the source and the encoder read it too.
    std::atomic_bool stop{false};
    // The flag is set from inside the run, so the pipeline meets it at its next check after this
    // report. A stop during the last stages listed must still prevent publication.
    m_onProgress = [&](const ProcessingProgress& progress) {
        if (progress.stageName == stage && progress.completedFrames == completed)
            stop = true;
    };
    const ProcessingRequest request = preview ? previewRequest() : exportRequest();
    const ProcessingResult result = runPipeline(request, [&stop] { return stop.load(); });
    // Shows that the chosen report did arrive; a renamed stage would otherwise go unnoticed as the
    // reason for a wrong state.
    QVERIFY(stop);
    QCOMPARE(result.state, ProcessingState::Cancelled);
    QCOMPARE(result.errorMessage, kCancelled);
    QVERIFY(!result.temporaryVideo);
    // Neither final nor staging files may remain, whichever stage was interrupted.
    verifyNoStrayFiles();
}

void TestVideoProcessingPipeline::fileAppearingAtFinalPath_data()
{
    QTest::addColumn<QString>("intruder");
    QTest::addColumn<QString>("stage");
    QTest::addRow("video while encoding") << "clip.mp4" << "Processing frames";
    QTest::addRow("parameters file while finalizing")
        << "clip.mp4.json" << "Finalizing the staging video file";
}

void TestVideoProcessingPipeline::fileAppearingAtFinalPath()
{
    QFETCH(QString, intruder);
    QFETCH(QString, stage);

    const QString path = m_out->filePath(intruder);
    m_onProgress = [&](const ProcessingProgress& progress) {
        // The frame loop reports many times, so one moment is picked, after 10 frames. The other
        // stage is reported once and needs no count.
        const bool now = stage == QLatin1String("Processing frames")
            ? progress.completedFrames == 10
            : true;
        if (progress.stageName == stage && now && !QFileInfo::exists(path))
            writeFile(path, "intruder");
    };
    const ProcessingResult result = runPipeline(exportRequest());
    QCOMPARE(result.state, ProcessingState::Failed);
    QCOMPARE(result.errorMessage,
             QStringLiteral("A final output file appeared during processing; publishing was "
                            "cancelled."));
    // The staging files are gone and the other file of the pair was not published either: the run
    // delivers both files or none.
    verifyNoStrayFiles({intruder});
    QCOMPARE(fileBytes(path), QByteArray("intruder"));
}

void TestVideoProcessingPipeline::failedJsonPublicationRollsBackVideo()
{
    // The parameters file appears after the last check, between the two renames: its rename
    // must not replace it, and the video published a moment before must go again.
    const QString json = m_out->filePath(QStringLiteral("clip.mp4.json"));
    bool planted = false;
    m_onProgress = [&](const ProcessingProgress& progress) {
        // The first of the two publishing reports is the moment to plant the file; the flag keeps
        // the second from trying again.
        if (!planted && progress.stageName == QLatin1String("Publishing the result"))
            planted = writeFile(json, "intruder");
    };
    const ProcessingResult result = runPipeline(exportRequest());
    QVERIFY(planted);
    QCOMPARE(result.state, ProcessingState::Failed);
    // Only the beginning is compared, as the rest of the message is the reason for the failed
    // rename.
    QVERIFY2(result.errorMessage.startsWith(QStringLiteral("Could not publish the JSON file: ")),
             qPrintable(result.errorMessage));
    QVERIFY(result.outputVideoPath.isEmpty());
    // clip.mp4 is not in the list, which shows that the video was taken back.
    verifyNoStrayFiles({"clip.mp4.json"});
    QCOMPARE(fileBytes(json), QByteArray("intruder"));
}

void TestVideoProcessingPipeline::publicationNeverWritesThroughFinalName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::addRow("dangling link at the video path")
        << "clip.mp4" << "Could not publish the video: ";
    QTest::addRow("dangling link at the parameters path")
        << "clip.mp4.json" << "Could not publish the JSON file: ";
}

void TestVideoProcessingPipeline::publicationNeverWritesThroughFinalName()
{
    QFETCH(QString, name);
    QFETCH(QString, message);

    // A link to nothing that appears after the checks before the run: the name is taken, and a
    // rename that falls back to copying would create the link's target and publish through it.
    const QString target = m_out->filePath(QStringLiteral("elsewhere"));
    bool planted = false;
    m_onProgress = [&](const ProcessingProgress& progress) {
        // Planted while encoding, so the checks at the start have already passed. Unlike the
        // regular file in fileAppearingAtFinalPath, the link is not reported as a file that
        // appeared: the run gets as far as publishing and fails there.
        if (!planted && progress.stageName == QLatin1String("Processing frames") && progress.completedFrames == 10)
            planted = QFile::link(target, m_out->filePath(name));
    };

    const ProcessingResult result = runPipeline(exportRequest());
    QVERIFY(planted);
    QCOMPARE(result.state, ProcessingState::Failed);
    QVERIFY2(result.errorMessage.startsWith(message), qPrintable(result.errorMessage));
    QVERIFY(result.outputVideoPath.isEmpty());
    // The target must not have come into being, which is what writing through the link would do.
    // The link itself has to remain, since it isn't the pipeline's to remove.
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(QFileInfo(m_out->filePath(name)).isSymLink());
    // In the row with the parameters path the video is published first, so this also checks that
    // it was withdrawn.
    verifyNoStrayFiles({name});
}

void TestVideoProcessingPipeline::sharedFolderWithPlantedLinks_data()
{
    using Link = test_support::LinkPlantingRacer::Link;
    QTest::addColumn<Link>("link");
    QTest::addColumn<QByteArray>("precious");
    QTest::addRow("symbolic links to a file with content")
        << Link::Symbolic << QByteArray("owned by someone else, must stay as it is\n");
    // An empty regular file that is not a symbolic link: it passes any check made by name.
    QTest::addRow("hard links to an empty file") << Link::Hard << QByteArray();
}

void TestVideoProcessingPipeline::sharedFolderWithPlantedLinks()
{
    using Link = test_support::LinkPlantingRacer::Link;
    QFETCH(Link, link);
    QFETCH(QByteArray, precious);
    // Another user who may write the export folder replaces every new entry (the staging video
    // and JSON file) by a link to a file of someone else's. The export must not write through
    // such a link nor publish one: it fails cleanly or publishes its own regular files.
    const QString victim = QDir(m_root.path()).filePath(QStringLiteral("victim-pipeline.txt"));
    // The file lies in m_root, which outlasts the row, and writeFile refuses an existing name.
    // Without this line the second row would fail.
    QFile::remove(victim);
    QVERIFY(writeFile(victim, precious));
    // Gives read, write and search rights to owner, group and everybody else, as a folder shared
    // between users would have.
    QVERIFY(QFile::setPermissions(m_out->path(), QFileDevice::Permissions(0x7777)));

    const QStringList finals{QStringLiteral("clip.mp4"), QStringLiteral("clip.mp4.json")};
    test_support::LinkPlantingRacer racer(m_out->path(), victim, finals, link);
    QString error;
    QVERIFY2(racer.start(&error), qPrintable(error));
    const ProcessingResult result = runPipeline(exportRequest());
    // The racer has to be stopped before anything is inspected, or the folder could change between
    // two checks.
    racer.stop();

    // If nothing was replaced, the run met no planted link and the checks below would pass without
    // proving anything.
    QVERIFY2(!racer.replacedNames().isEmpty(), "the racer replaced nothing");
    QCOMPARE(fileBytes(victim), precious);
    // In the hard link row the expected content is empty, and fileBytes returns the same for a
    // file that is gone. This line tells the two apart.
    QVERIFY(QFileInfo(victim).isFile());
    for (const QString& name : finals) {
        QVERIFY2(!QFileInfo(m_out->filePath(name)).isSymLink(), qPrintable(name));
        // Not the victim under another name either.
        QVERIFY(!VideoProcessingPipeline::isSameFile(m_out->filePath(name), victim));
    }
    // Which side wins depends on timing, so both outcomes are accepted. Success means two regular,
    // readable files with all 60 frames; failure means neither final name exists.
    if (result.succeeded()) {
        VideoInfo exported;
        for (const QString& name : finals)
            QVERIFY(QFileInfo(m_out->filePath(name)).isFile());
        QVERIFY2(decodeAll(m_out->filePath(finals[0]), &exported, nullptr, &error), qPrintable(error));
        QCOMPARE(exported.frameCount, qint64(60));
        QVERIFY(!readJson(m_out->filePath(finals[1])).isEmpty());
    } else {
        QCOMPARE(result.state, ProcessingState::Failed);
        QVERIFY(!result.errorMessage.isEmpty());
        QVERIFY(result.outputVideoPath.isEmpty());
        for (const QString& name : finals)
            QVERIFY2(!QFileInfo::exists(m_out->filePath(name)), qPrintable(name));
        // The run's own staging files went on under names the racer chose: the message names
        // every staging name they were taken from.
        for (const QString& name : racer.replacedNames()) {
            QVERIFY2(result.errorMessage.contains(
                         QStringLiteral("A file may remain at %1: ").arg(m_out->filePath(name))),
                     qPrintable(result.errorMessage));
        }
    }
    // Only the racer's own entries are left besides a published result.
    for (const QString& entry : entriesBelow(m_out->path())) {
        const QFileInfo info(m_out->filePath(entry));
        QVERIFY2(finals.contains(entry) || racer.replacedNames().contains(entry)
                     || entry.startsWith(QLatin1String(".racer-")),
                 qPrintable(entry));
    }
}

void TestVideoProcessingPipeline::sourceEndingBeforeComputedEnd()
{
    // The record promises more frames than the file holds.
    ProcessingRequest request = exportRequest();
    // The record claims 100 frames, and count and duration are raised together. The timestamps are
    // cleared because they describe the real 90 frames and would contradict the claim.
    request.videoInfo.frameCount = kClipFrames + 10;
    request.videoInfo.durationUs = (kClipFrames + 10) * 1000000LL / 30;
    request.videoInfo.frameTimestamps.clear();
    // The range 30 to 100 has 70 frames, enough for the band and within the claimed length, so the
    // request is accepted. The file then delivers only frames 30 to 89, and the run has to notice
    // the missing ones itself.
    request.parameters.startFrame = 30;
    request.parameters.endFrameExclusive = kClipFrames + 10;

    const ProcessingResult result = runPipeline(request);
    QCOMPARE(result.state, ProcessingState::Failed);
    QCOMPARE(result.errorMessage,
             QStringLiteral("The decoder reached the end of the stream before the calculated end "
                            "of the time range."));
    verifyNoStrayFiles();
}

void TestVideoProcessingPipeline::throwingProgressCallbackIsHarmless()
{
    // Calls the pipeline directly instead of through runPipeline, because here the callback itself
    // has to throw.
    VideoProcessingPipeline pipeline;
    int calls = 0;
    const ProcessingResult result = pipeline.run(
        exportRequest(),
        [&calls](const ProcessingProgress&) {
            ++calls;
            throw std::runtime_error("listener failed");
        },
        {});
    QVERIFY2(result.succeeded(), qPrintable(result.errorMessage));
    // All 66 reports of a complete export arrive, see exportStageSequence. An exception neither
    // ends the run nor silences the later reports.
    QCOMPARE(calls, 66);
    verifyNoStrayFiles({"clip.mp4", "clip.mp4.json"});
}

void TestVideoProcessingPipeline::longFinalNamesSave_data()
{
    QTest::addColumn<QString>("video");
    QTest::addColumn<QString>("parameters");
    for (const bool cyrillic : {false, true}) {
        const char* script = cyrillic ? "Cyrillic" : "ASCII";
        for (const int bytes : test_support::longNameBytes) {
            // The parameters file is named by the video's name and ".json" where that fits in
            // 255 bytes; a longer video name needs a parameters path of its own.
            const bool ownParameters = bytes + 5 > 255;
            // The limit counts bytes of UTF-8, where a Cyrillic letter takes two, so both scripts
            // are tried at the same byte lengths. A video name of 250 bytes just leaves room for
            // ".json"; one of 251 doesn't.
            QTest::addRow("%s video name of %d bytes", script, bytes)
                << test_support::nameOfBytes(bytes, cyrillic, QStringLiteral(".mp4"))
                << (ownParameters ? test_support::nameOfBytes(bytes, cyrillic, QStringLiteral(".json")) : QString());
        }
        // The longest default name: 250 bytes plus the 5 of ".json" fill the 255 exactly.
        QTest::addRow("%s parameters name of 255 bytes", script)
            << test_support::nameOfBytes(250, cyrillic, QStringLiteral(".mp4")) << QString();
    }
}

// Every name the file system accepts saves: the staging names do not grow with it.
void TestVideoProcessingPipeline::longFinalNamesSave()
{
    QFETCH(QString, video);
    QFETCH(QString, parameters);
    ProcessingRequest request = exportRequest(video);
    // An empty column means the default name. The variable is then set to the name the pipeline
    // should choose, so that the checks below hold for both forms.
    if (!parameters.isEmpty())
        request.parametersFilePath = m_out->filePath(parameters);
    else
        parameters = video + QStringLiteral(".json");
    QVERIFY(parameters.toUtf8().size() <= 255);

    const ProcessingResult result = runPipeline(request);
    QVERIFY2(result.succeeded(), qPrintable(result.errorMessage));
    QCOMPARE(result.outputVideoPath, m_out->filePath(video));
    QCOMPARE(result.parametersFilePath, m_out->filePath(parameters));
    verifyNoStrayFiles({video, parameters});
    VideoInfo exported;
    QString error;
    QVERIFY2(decodeAll(m_out->filePath(video), &exported, nullptr, &error), qPrintable(error));
    QCOMPARE(exported.frameCount, qint64(60));
    QCOMPARE(readJson(m_out->filePath(parameters)).value("export").toObject().value("videoFilePath").toString(),
             m_out->filePath(video));
}

void TestVideoProcessingPipeline::stagingOfOtherRuns_data()
{
    QTest::addColumn<bool>("killed");
    QTest::addRow("export of a program that was killed") << true;
    QTest::addRow("export of a program that still runs") << false;
}

// Another program exports into the same folder and holds its two staging files. When it was
// killed, the next export into the folder removes them; while it runs, they stay.
void TestVideoProcessingPipeline::stagingOfOtherRuns()
{
    QFETCH(bool, killed);
    QProcess child;
    // Sends the child's error output on to this test's own, while its standard output stays
    // readable for the "ready" line.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The second program is this same executable. It has to be a process of its own, because the
    // case depends on one that can be killed in mid-export.
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kExportChildOption), m_clipPath, m_out->path()});
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    // Declared after child, so it runs before the QProcess is destroyed, also when a failed check
    // returns early. Without it the child would wait in its callback for ever. In the killed row
    // it finds a finished process and changes nothing.
    const auto stopChild = qScopeGuard([&child] {
        child.kill();
        child.waitForFinished();
    });
    // The child decodes the whole clip and starts its export before it answers, hence the generous
    // limit of 60 seconds.
    QVERIFY(child.waitForReadyRead(60000));
    QCOMPARE(child.readLine().trimmed(), QByteArray("ready"));
    const QStringList staging = entriesBelow(m_out->path());
    // By the first finished frame both staging files exist, the one for the video and the one for
    // the parameters. Their names are kept for the comparison at the end.
    QCOMPARE(staging.size(), 2);
    if (killed) {
        ::kill(pid_t(child.processId()), SIGKILL);
        // The next export must not start while the child is still ending, or its files could still
        // count as those of a running program. SIGKILL gives the child no chance to remove them
        // itself.
        QVERIFY(child.waitForFinished());
    }

    const ProcessingResult result = runPipeline(exportRequest());
    QVERIFY2(result.succeeded(), qPrintable(result.errorMessage));
    QStringList expected{"clip.mp4", "clip.mp4.json"};
    // These two belong to a program that is still at work; removing them would spoil its export.
    if (!killed)
        expected << staging;
    verifyNoStrayFiles(expected);
}

// The watermark shapes its text with the font database, which needs a GUI application.
int main(int argc, char** argv)
{
    // Checked before the test object exists and before QTest reads the arguments, which it
    // wouldn't understand. The child creates its own application, and a process may have only one.
    if (argc > 1 && qstrcmp(argv[1], kExportChildOption) == 0)
        return runExportChild(argc, argv);
    QGuiApplication application(argc, argv);
    TestVideoProcessingPipeline test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_video_processing_pipeline.moc"
