/*
 * Drives the playback controller end to end: a session opens a generated clip, the playback
 * controller picks up the ready session by itself, and a source from the scripted factory delivers
 * the frames. Results arrive through the event loop, so the tests check the immediate state after
 * a call and then poll for the final one. Clips and stored results carry the frame index in their
 * pixels, which lets a test compare the picture shown with the position reported. The four
 * controllers are rebuilt for each test and taken down in reverse order.
 */
#include "app/controllers/analysis_fragment_controller.h"
#include "tests/support/frame_index_code.h"
#include "tests/app/indexed_result.h"
#include "media/libav_video_source_factory.h"
#include "app/controllers/media_runtime_controller.h"
#include "app/playback/playback_controller.h"
#include "tests/app/scripted_video_source.h"
#include "tests/support/synthetic_video_writer.h"
#include "media/temporary_video.h"
#include "app/controllers/video_session_controller.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

using namespace vexo;
using namespace vexo::ui::controllers;
using vexo::ui::playback::PlaybackController;
namespace support = vexo::test_support;

namespace {

constexpr int kWaitMs = 10000;
// 101 frames make the last index 100, so a fraction maps straight to an index: 0.39 is frame 39
// and 1.0 is frame 100.
constexpr qint64 kLongClipFrames = 101;
constexpr qint64 kShortClipFrames = 20;
const QSize kLongClipSize(64, 48);
// Different from the long clip's size, so the size of a frame alone tells which clip it came from.
const QSize kShortClipSize(32, 24);
const QString kInvalidRange = QStringLiteral("The processed preview range is invalid.");

qint64 frameCode(const QImage& image)
{
    return support::decodeFrameIndex(image);
}

// The frame indices that frameReady showed, in order.
QList<qint64> shownFrames(const QSignalSpy& spy)
{
    // Decodes the pictures rather than asking the controller, so skipped, repeated or reordered
    // frames show up in the list.
    QList<qint64> frames;
    for (const QList<QVariant>& arguments : spy)
        frames.append(frameCode(arguments.at(0).value<QImage>()));
    return frames;
}

} // namespace

// Members are declared in order of dependence: even without cleanup() the playback controller
// would be destroyed first, and m_sources, whose factory it was given, outlives all four
// controllers.
class PlaybackControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensAndShowsTheFirstFrame();
    void seekToFraction_data();
    void seekToFraction();
    void stepsClampToTheVideo();
    void playAtTheEndRestartsAtTheFragmentStart();
    void playsToTheEndOfTheRange();
    void loopRestartsWhilePlaying();
    void speedLimits();
    void fragmentChangeWhilePlayingPauses();
    void lockedByAnotherJob_data();
    void lockedByAnotherJob();

    void processedPreviewPairsByFrame();
    void invalidProcessedRangeRefused_data();
    void invalidProcessedRangeRefused();
    void clearingThePreviewWhilePlaying();
    void clearingThePreviewWhileOpening();

    void secondOpenDropsLateRepliesOfTheFirst();
    void destructionWhilePlaying();

    void playRefusedWithoutAPositiveRate();
    void noDecodableFrames();
    void failureAndRetry();

private:
    // An empty runner selects the session's default analysis.
    void makeControllers(VideoAnalysisRunner runner = {});
    void openAndWait(const QString& path);
    void seekAndWait(double fraction);
    void playAndWait();
    void pauseAndWait();
    std::shared_ptr<project_data::TemporaryVideo> storedResult(int frames);

    QTemporaryDir m_dir;
    QString m_longClip;
    QString m_shortClip;
    // Wraps the real decoder or, with an empty inner factory, follows a script. Sources are
    // numbered from 0 in the order made, and cancel requests are remembered for each number.
    support::ScriptedSourceFactory m_sources;
    std::unique_ptr<MediaRuntimeController> m_runtime;
    std::unique_ptr<VideoSessionController> m_session;
    std::unique_ptr<AnalysisFragmentController> m_fragment;
    std::unique_ptr<PlaybackController> m_playback;
};

void PlaybackControllerTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // On Unix Qt takes its temporary directory from TMPDIR, so temporary files it places there by
    // default land in m_dir and are removed with it.
    qputenv("TMPDIR", QFile::encodeName(m_dir.path()));

    support::SyntheticVideoSettings settings;
    settings.width = kLongClipSize.width();
    settings.height = kLongClipSize.height();
    settings.frameCount = kLongClipFrames;
    m_longClip = m_dir.filePath(QStringLiteral("long.mp4"));
    QString error;
    QVERIFY2(support::writeSyntheticVideo(m_longClip, settings, nullptr, &error),
             qPrintable(error));

    settings.width = kShortClipSize.width();
    settings.height = kShortClipSize.height();
    settings.frameCount = kShortClipFrames;
    m_shortClip = m_dir.filePath(QStringLiteral("short.mp4"));
    QVERIFY2(support::writeSyntheticVideo(m_shortClip, settings, nullptr, &error),
             qPrintable(error));
}

void PlaybackControllerTest::init()
{
    cleanup();
    // Reset only once no controller is left that could still use a source. The count starts again,
    // which the checks of sourcesMade() and cancelRequested(0) rely on.
    m_sources.reset();
    m_sources.setInner(&media::libav::createVideoSource);
    makeControllers();
}

void PlaybackControllerTest::cleanup()
{
    // Reverse of the construction order: the playback controller was given raw pointers to the
    // other three, the fragment controller one to the session, and the session one to the runtime.
    m_playback.reset();
    m_fragment.reset();
    m_session.reset();
    m_runtime.reset();
}

void PlaybackControllerTest::makeControllers(VideoAnalysisRunner runner)
{
    // init() has already built a default set; a test that needs its own analysis calls this again,
    // and the old set has to go first.
    cleanup();
    m_runtime = std::make_unique<MediaRuntimeController>();
    QVERIFY2(m_runtime->available(), qPrintable(m_runtime->errorMessage()));
    m_session = runner ? std::make_unique<VideoSessionController>(m_runtime.get(), runner)
                       : std::make_unique<VideoSessionController>(m_runtime.get());
    m_fragment = std::make_unique<AnalysisFragmentController>(m_session.get());
    m_playback = std::make_unique<PlaybackController>(m_session.get(), m_fragment.get(),
                                                      m_runtime.get(), m_sources.factory());
}

void PlaybackControllerTest::openAndWait(const QString& path)
{
    m_session->openSource(QUrl::fromLocalFile(path));
    QTRY_VERIFY_WITH_TIMEOUT(m_session->ready(), kWaitMs);
    // The playback controller is not told the path: it follows the session, so its own opening is
    // still under way when the session becomes ready.
    QTRY_VERIFY_WITH_TIMEOUT(m_playback->ready() && !m_playback->busy(), kWaitMs);
}

void PlaybackControllerTest::seekAndWait(double fraction)
{
    m_playback->seekToFraction(fraction);
    // Without this check an ignored seek would pass the wait below at once. Use the helper only
    // for seeks that must be accepted.
    QVERIFY(m_playback->busy());
    QTRY_VERIFY_WITH_TIMEOUT(!m_playback->busy(), kWaitMs);
}

void PlaybackControllerTest::playAndWait()
{
    m_playback->play();
    // play() only files a request and playing() turns true later. Both flags are awaited so that
    // no request is left open for the next step.
    QVERIFY(m_playback->playPending());
    QTRY_VERIFY_WITH_TIMEOUT(m_playback->playing() && !m_playback->playPending(), kWaitMs);
}

void PlaybackControllerTest::pauseAndWait()
{
    m_playback->pause();
    QVERIFY(m_playback->pausePending());
    QTRY_VERIFY_WITH_TIMEOUT(!m_playback->playing() && !m_playback->pausePending(), kWaitMs);
}

// Stored frame k carries index k.
std::shared_ptr<project_data::TemporaryVideo> PlaybackControllerTest::storedResult(int frames)
{
    // Needs an open video: its info supplies the frame size, while the frame count is replaced by
    // the number given.
    return support::indexedResult(m_session->videoInfo(), frames);
}

void PlaybackControllerTest::opensAndShowsTheFirstFrame()
{
    QSignalSpy frames(m_playback.get(), &PlaybackController::frameReady);
    QVERIFY(!m_playback->ready());
    // -1 stands for no frame, since 0 is the index of the first real one.
    QCOMPARE(m_playback->currentFrameIndex(), qlonglong(-1));

    openAndWait(m_longClip);
    QCOMPARE(m_playback->sourcePath(), m_session->videoInfo().filePath);
    QCOMPARE(m_playback->frameCount(), kLongClipFrames);
    QCOMPARE(m_playback->durationUs(), m_session->videoInfo().durationUs);
    QCOMPARE(m_playback->currentFrameIndex(), qlonglong(0));
    QCOMPARE(m_playback->progress(), 0.0);
    QVERIFY(m_playback->hasFrame());
    QCOMPARE(frameCode(m_playback->sourceFrame()), qint64(0));
    QVERIFY(m_playback->canPlay());
    QVERIFY(m_playback->canNavigate());
    QVERIFY(!m_playback->previewAvailable());
    QVERIFY(!m_playback->hasPreviewFrame());
    QVERIFY(!frames.isEmpty());
    QCOMPARE(frameCode(frames.last().at(0).value<QImage>()), qint64(0));
}

void PlaybackControllerTest::seekToFraction_data()
{
    QTest::addColumn<double>("fraction");
    QTest::addColumn<qlonglong>("expectedFrame"); // -1: the seek is ignored
    QTest::addColumn<double>("expectedProgress");

    QTest::addRow("half") << 0.5 << qlonglong(50) << 0.5;
    QTest::addRow("beyond the end clamps to the last frame") << 2.0 << qlonglong(100) << 1.0;
    QTest::addRow("below the start clamps to the first frame") << -1.0 << qlonglong(0) << 0.0;
    // 0.333 * 100 = 33.3 is rounded to frame 33, and progress is reported from that frame, 33 /
    // 100, not from the fraction asked for.
    QTest::addRow("rounds to the nearest frame") << 0.333 << qlonglong(33) << 0.33;
    QTest::addRow("NaN is ignored") << std::numeric_limits<double>::quiet_NaN() << qlonglong(-1)
                                    << 0.0;
    QTest::addRow("infinity is ignored") << std::numeric_limits<double>::infinity()
                                         << qlonglong(-1) << 0.0;
}

void PlaybackControllerTest::seekToFraction()
{
    QFETCH(double, fraction);
    QFETCH(qlonglong, expectedFrame);
    QFETCH(double, expectedProgress);

    openAndWait(m_longClip);
    // Start away from the target so that the arrival of the right frame is seen.
    seekAndWait(0.75);
    QCOMPARE(m_playback->currentFrameIndex(), qlonglong(75));

    QSignalSpy state(m_playback.get(), &PlaybackController::stateChanged);
    m_playback->seekToFraction(fraction);
    // An ignored seek leaves no trace: no busy phase, no signal, and the position stays at 75.
    if (expectedFrame < 0) {
        QVERIFY(!m_playback->busy());
        QVERIFY(state.isEmpty());
        QCOMPARE(m_playback->currentFrameIndex(), qlonglong(75));
        return;
    }
    QVERIFY(m_playback->busy());
    QVERIFY(!m_playback->canNavigate());
    QTRY_VERIFY_WITH_TIMEOUT(!m_playback->busy(), kWaitMs);
    QCOMPARE(m_playback->currentFrameIndex(), expectedFrame);
    QCOMPARE(frameCode(m_playback->sourceFrame()), qint64(expectedFrame));
    QCOMPARE(m_playback->progress(), expectedProgress);
    // At 30 frames per second frame 50 starts at 50 * 1000000 / 30, rounded to 1666667
    // microseconds.
    QCOMPARE(m_playback->positionUs(), qlonglong(std::llround(expectedFrame * 1e6 / 30.0)));
}

void PlaybackControllerTest::stepsClampToTheVideo()
{
    openAndWait(m_longClip);
    // Steps are not limited to the fragment.
    QVERIFY(m_fragment->setRangeFrames(10, 20));

    // A step back from frame 0 still runs as a seek, to the clamped target 0, and has to end with
    // busy() cleared.
    m_playback->stepBackward();
    QVERIFY(m_playback->busy());
    QTRY_VERIFY_WITH_TIMEOUT(!m_playback->busy(), kWaitMs);
    QCOMPARE(m_playback->currentFrameIndex(), qlonglong(0));

    m_playback->stepForward();
    QTRY_VERIFY_WITH_TIMEOUT(!m_playback->busy(), kWaitMs);
    m_playback->stepForward();
    QTRY_VERIFY_WITH_TIMEOUT(!m_playback->busy(), kWaitMs);
    QCOMPARE(m_playback->currentFrameIndex(), qlonglong(2));
    QCOMPARE(frameCode(m_playback->sourceFrame()), qint64(2));

    seekAndWait(1.0);
    m_playback->stepForward();
    QTRY_VERIFY_WITH_TIMEOUT(!m_playback->busy(), kWaitMs);
    QCOMPARE(m_playback->currentFrameIndex(), qlonglong(100));
    QCOMPARE(m_playback->progress(), 1.0);
}

void PlaybackControllerTest::playAtTheEndRestartsAtTheFragmentStart()
{
    openAndWait(m_longClip);
    QVERIFY(m_fragment->setRangeFrames(10, 40));
    // The fragment covers frames 10 to 39, its end being exclusive; the seek puts the position at
    // 100, behind it.
    seekAndWait(1.0);

    QSignalSpy frames(m_playback.get(), &PlaybackController::frameReady);
    m_playback->play();
    QVERIFY(m_playback->playPending());
    // The restart needs a seek before playing, so the controller is busy and has a pending play at
    // the same time.
    QVERIFY(m_playback->busy());
    QVERIFY(!m_playback->canPlay());
    QTRY_VERIFY_WITH_TIMEOUT(m_playback->playing(), kWaitMs);
    QVERIFY(!frames.isEmpty());
    QCOMPARE(shownFrames(frames).first(), qint64(10));
    pauseAndWait();
    QVERIFY(m_playback->currentFrameIndex() >= 10 && m_playback->currentFrameIndex() < 40);

    // On the fragment's last frame a play restarts too.
    seekAndWait(0.39);
    QCOMPARE(m_playback->currentFrameIndex(), qlonglong(39));
    // Cleared after the seek, otherwise frame 39 would be the first one in the list.
    frames.clear();
    m_playback->play();
    QVERIFY(m_playback->busy());
    QTRY_VERIFY_WITH_TIMEOUT(m_playback->playing(), kWaitMs);
    QCOMPARE(shownFrames(frames).first(), qint64(10));
    pauseAndWait();
}

void PlaybackControllerTest::playsToTheEndOfTheRange()
{
    openAndWait(m_longClip);
    QVERIFY(m_fragment->setRangeFrames(90, kLongClipFrames));
    seekAndWait(0.9);

    QSignalSpy frames(m_playback.get(), &PlaybackController::frameReady);
    m_playback->play();
    // Not a restart: the shown frame is inside the range.
    QVERIFY(!m_playback->busy());
    // Several conditions are needed: not playing alone already holds before the start, and the
    // last index may show before the stop has been reported.
    QTRY_VERIFY_WITH_TIMEOUT(!m_playback->playing() && !m_playback->playPending()
                                 && !frames.isEmpty()
                                 && m_playback->currentFrameIndex() == kLongClipFrames - 1,
                             kWaitMs);
    const QList<qint64> shown = shownFrames(frames);
    // Strictly increasing but not necessarily consecutive: the check leaves room for skipped
    // frames, while none may repeat or go back.
    for (int i = 1; i < shown.size(); ++i)
        QVERIFY2(shown.at(i) > shown.at(i - 1), "frames went backwards");
    QCOMPARE(shown.last(), kLongClipFrames - 1);
    // Frame 90 was already shown before the spy existed, so playing goes on with a later one.
    QVERIFY(shown.first() > 90);
    QVERIFY(!m_playback->busy());
    QVERIFY(!m_playback->hasError());
    QVERIFY(m_playback->canPlay());
    QCOMPARE(m_playback->progress(), 1.0);
}

void PlaybackControllerTest::loopRestartsWhilePlaying()
{
    openAndWait(m_longClip);
    QVERIFY(m_fragment->setRangeFrames(95, kLongClipFrames));
    QSignalSpy mode(m_playback.get(), &PlaybackController::playbackModeChanged);
    m_playback->setLoopPlayback(true);
    m_playback->setLoopPlayback(true);
    QCOMPARE(mode.size(), 1);
    QVERIFY(m_playback->loopPlayback());

    QSignalSpy frames(m_playback.get(), &PlaybackController::frameReady);
    // Playing starts from frame 0, outside the fragment, so it jumps to 95 first. That is the
    // first of the two showings awaited below; the second proves the loop.
    playAndWait();
    // The range is played through at least once and starts again at its first frame.
    QTRY_VERIFY_WITH_TIMEOUT(shownFrames(frames).count(95) >= 2, kWaitMs);
    QVERIFY(m_playback->playing());
    for (qint64 frame : shownFrames(frames))
        QVERIFY(frame >= 95 && frame < kLongClipFrames);
    pauseAndWait();
}

void PlaybackControllerTest::speedLimits()
{
    openAndWait(m_longClip);
    QSignalSpy mode(m_playback.get(), &PlaybackController::playbackModeChanged);
    // 0.04 and 1.5 are out of range, and NaN and infinity are not usable speeds; 1.0 is valid but
    // already set, so it is silent too.
    for (double refused : {0.04, 1.5, 1.0, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity()}) {
        m_playback->setPlaybackSpeed(refused);
        QCOMPARE(m_playback->playbackSpeed(), 1.0);
    }
    QVERIFY(mode.isEmpty());
    m_playback->setPlaybackSpeed(0.05);
    QCOMPARE(m_playback->playbackSpeed(), 0.05);
    QCOMPARE(mode.size(), 1);
    m_playback->setPlaybackSpeed(1.0);

    // A new speed while playing pauses first.
    playAndWait();
    // The new value is taken at once, while the stop is still on its way.
    m_playback->setPlaybackSpeed(0.5);
    QCOMPARE(m_playback->playbackSpeed(), 0.5);
    QVERIFY(m_playback->pausePending());
    // Refused while the pause is pending.
    m_playback->setPlaybackSpeed(0.25);
    QCOMPARE(m_playback->playbackSpeed(), 0.5);
    QTRY_VERIFY_WITH_TIMEOUT(!m_playback->playing() && !m_playback->pausePending(), kWaitMs);
}

void PlaybackControllerTest::fragmentChangeWhilePlayingPauses()
{
    openAndWait(m_longClip);
    playAndWait();
    QVERIFY(m_fragment->setRangeFrames(20, 60));
    // Checked without waiting, so the pause has to be requested inside setRangeFrames().
    QVERIFY(m_playback->pausePending());
    QTRY_VERIFY_WITH_TIMEOUT(!m_playback->playing() && !m_playback->pausePending(), kWaitMs);
    QVERIFY(m_playback->canPlay());
}

void PlaybackControllerTest::lockedByAnotherJob_data()
{
    QTest::addColumn<bool>("exportJob");
    QTest::addRow("preview generation") << false;
    QTest::addRow("export") << true;
}

void PlaybackControllerTest::lockedByAnotherJob()
{
    QFETCH(bool, exportJob);
    // The two jobs have separate flags but must lock playback alike, so one body tests both.
    const auto setActive = [&](bool active) {
        if (exportJob)
            m_playback->setExportActive(active);
        else
            m_playback->setPreviewGenerationActive(active);
    };

    openAndWait(m_longClip);
    playAndWait();
    QSignalSpy state(m_playback.get(), &PlaybackController::stateChanged);
    // Locking does not wait: the flag and the pause request are visible on return, while playback
    // itself stops later.
    setActive(true);
    QVERIFY(!state.isEmpty());
    QVERIFY(m_playback->pausePending());
    QCOMPARE(exportJob ? m_playback->exportActive() : m_playback->previewGenerationActive(), true);
    QTRY_VERIFY_WITH_TIMEOUT(!m_playback->playing() && !m_playback->pausePending(), kWaitMs);
    const qlonglong frame = m_playback->currentFrameIndex();
    QVERIFY(!m_playback->canPlay());
    QVERIFY(!m_playback->canNavigate());

    // All five requests have to be dropped, not queued: nothing pending, nothing busy, and the
    // frame stays where the pause left it.
    m_playback->play();
    m_playback->togglePlayback();
    m_playback->seekToFraction(0.5);
    m_playback->stepForward();
    m_playback->stepBackward();
    QVERIFY(!m_playback->playPending());
    QVERIFY(!m_playback->busy());
    QCOMPARE(m_playback->currentFrameIndex(), frame);

    state.clear();
    setActive(true);
    QVERIFY(state.isEmpty());
    setActive(false);
    QCOMPARE(state.size(), 1);
    QVERIFY(m_playback->canPlay());
}

void PlaybackControllerTest::processedPreviewPairsByFrame()
{
    openAndWait(m_longClip);
    const auto result = storedResult(10);
    QVERIFY(result);

    QSignalSpy previewFrames(m_playback.get(), &PlaybackController::previewFrameReady);
    QSignalSpy previewCleared(m_playback.get(), &PlaybackController::previewFrameCleared);
    // Ten stored frames stand for the source frames 20 to 29; the end is exclusive. The controller
    // also moves from frame 0 to the start of that range.
    QVERIFY(m_playback->setProcessedPreview(result, 20, 30));
    QVERIFY(m_playback->busy());
    QVERIFY(!m_playback->previewAvailable());
    QTRY_VERIFY_WITH_TIMEOUT(m_playback->previewAvailable() && !m_playback->busy(), kWaitMs);
    QVERIFY(m_playback->previewErrorMessage().isEmpty());
    // The worker's stored-result source starts at 0: stored frame F - 20 is source frame F.
    QCOMPARE(m_playback->currentFrameIndex(), qlonglong(20));
    QVERIFY(m_playback->hasPreviewFrame());
    QCOMPARE(frameCode(m_playback->sourceFrame()), qint64(20));
    QCOMPARE(frameCode(m_playback->previewFrame()), qint64(0));
    QCOMPARE(previewFrames.size(), 1);

    seekAndWait(0.25);
    QCOMPARE(m_playback->currentFrameIndex(), qlonglong(25));
    QCOMPARE(frameCode(m_playback->previewFrame()), qint64(5));

    // Outside the processed range the pair carries no processed picture.
    previewCleared.clear();
    // Frame 50 lies behind the range, so the processed picture is cleared once, yet the preview
    // itself stays available.
    seekAndWait(0.5);
    QCOMPARE(m_playback->currentFrameIndex(), qlonglong(50));
    QVERIFY(!m_playback->hasPreviewFrame());
    QVERIFY(m_playback->previewFrame().isNull());
    QCOMPARE(previewCleared.size(), 1);
    QVERIFY(m_playback->previewAvailable());

    // Played across the end of the processed range: in step inside, null outside.
    QVERIFY(m_fragment->setRangeFrames(25, 35));
    QSignalSpy pairs(m_playback.get(), &PlaybackController::frameReady);
    previewFrames.clear();
    m_playback->play();
    QTRY_VERIFY_WITH_TIMEOUT(!m_playback->playing() && !m_playback->playPending()
                                 && m_playback->currentFrameIndex() == 34,
                             kWaitMs);
    QCOMPARE(shownFrames(pairs).first(), qint64(25));
    QList<qint64> processed;
    for (const QList<QVariant>& arguments : previewFrames)
        processed.append(frameCode(arguments.at(0).value<QImage>()));
    QCOMPARE(processed, (QList<qint64>{5, 6, 7, 8, 9}));
    QVERIFY(!m_playback->hasPreviewFrame());

    m_playback->clearProcessedPreview();
    QVERIFY(!m_playback->previewAvailable());
    QTRY_VERIFY_WITH_TIMEOUT(m_playback->canPlay(), kWaitMs);
}

void PlaybackControllerTest::invalidProcessedRangeRefused_data()
{
    QTest::addColumn<bool>("withResult");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");

    // The end is exclusive, so 101 would still fit the video; this row passes 102.
    QTest::addRow("end beyond the video") << true << qint64(95) << kLongClipFrames + 1;
    QTest::addRow("negative start") << true << qint64(-1) << qint64(9);
    QTest::addRow("empty range") << true << qint64(9) << qint64(9);
    // The range itself fits the video here, which leaves the missing result as the reason to
    // refuse.
    QTest::addRow("no stored result") << false << qint64(0) << qint64(10);
}

void PlaybackControllerTest::invalidProcessedRangeRefused()
{
    QFETCH(bool, withResult);
    QFETCH(qint64, start);
    QFETCH(qint64, end);

    openAndWait(m_longClip);
    const auto result = withResult ? storedResult(10) : nullptr;
    QSignalSpy preview(m_playback.get(), &PlaybackController::previewStateChanged);
    // The refusal is settled inside the call: false is returned, the message is set, and the
    // controller does not become busy.
    QVERIFY(!m_playback->setProcessedPreview(result, start, end));
    QCOMPARE(m_playback->previewErrorMessage(), kInvalidRange);
    QVERIFY(!m_playback->previewAvailable());
    QVERIFY(!m_playback->busy());
    QVERIFY(!preview.isEmpty());

    m_playback->clearProcessedPreview();
    QVERIFY(m_playback->previewErrorMessage().isEmpty());
}

void PlaybackControllerTest::clearingThePreviewWhilePlaying()
{
    openAndWait(m_longClip);
    const auto result = storedResult(10);
    QVERIFY(result);
    QVERIFY(m_playback->setProcessedPreview(result, 20, 30));
    QTRY_VERIFY_WITH_TIMEOUT(m_playback->previewAvailable() && !m_playback->busy(), kWaitMs);
    QVERIFY(m_fragment->setRangeFrames(20, 30));
    // Ten frames would soon be played through; looping keeps playback going until the preview is
    // cleared.
    m_playback->setLoopPlayback(true);
    playAndWait();

    // The worker's stop carries an id that this request replaces: the controller must not
    // stay "playing" waiting for it.
    m_playback->clearProcessedPreview();
    QVERIFY(!m_playback->playing());
    QVERIFY(!m_playback->playPending());
    QVERIFY(!m_playback->pausePending());
    QVERIFY(!m_playback->previewAvailable());
    QVERIFY(!m_playback->hasPreviewFrame());
    QTRY_VERIFY_WITH_TIMEOUT(m_playback->canPlay(), kWaitMs);

    QSignalSpy previewFrames(m_playback.get(), &PlaybackController::previewFrameReady);
    // The fragment still covers frames 20 to 29, the very ones that had processed pictures, so a
    // leftover of the old result would be seen.
    playAndWait();
    QVERIFY(previewFrames.isEmpty());
    pauseAndWait();
}

void PlaybackControllerTest::clearingThePreviewWhileOpening()
{
    // Cleared right after the playback controller has asked for the new source (its handler of
    // the session's change runs before this one).
    bool cleared = false;
    // The lambda refers to cleared, so the connection must not outlive it: guard is declared later
    // and is destroyed first, which ends the connection.
    QObject guard;
    connect(m_session.get(), &VideoSessionController::stateChanged, &guard, [&] {
        // Busy without being ready is the time between the request to open and its reply. The flag
        // limits the call to one time, as the session may signal again.
        if (!cleared && m_session->ready() && m_playback->busy() && !m_playback->ready()) {
            cleared = true;
            m_playback->clearProcessedPreview();
        }
    });
    m_session->openSource(QUrl::fromLocalFile(m_longClip));
    // Shows that the moment was caught; otherwise the rest would only test a plain opening.
    QTRY_VERIFY_WITH_TIMEOUT(cleared, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_playback->ready() && !m_playback->busy(), kWaitMs);
    QCOMPARE(m_playback->currentFrameIndex(), qlonglong(0));
    QVERIFY(m_playback->canPlay());
}

void PlaybackControllerTest::secondOpenDropsLateRepliesOfTheFirst()
{
    openAndWait(m_longClip);
    m_playback->setLoopPlayback(true);
    playAndWait();
    QCOMPARE(m_sources.sourcesMade(), 1);

    QSignalSpy frames(m_playback.get(), &PlaybackController::frameReady);
    // Once stopped by the reset, a late reply of the old video must not start it again.
    bool stopped = false;
    bool playingAgain = false;
    const QMetaObject::Connection watch =
        connect(m_playback.get(), &PlaybackController::stateChanged, this, [&] {
            if (!m_playback->playing())
                stopped = true;
            else if (stopped)
                playingAgain = true;
        });
    // The lambda holds references to two locals while its context, the test object, outlives the
    // function. The connection therefore has to be cut on every way out, including a failed check.
    const auto unwatch = qScopeGuard([&] { disconnect(watch); });
    m_session->openSource(QUrl::fromLocalFile(m_shortClip));
    // The analysis of the new file resets playback at once and gives up the old source.
    QVERIFY(!m_playback->playing());
    QVERIFY(!m_playback->ready());
    QCOMPARE(m_playback->frameCount(), qlonglong(0));
    QVERIFY(m_sources.cancelRequested(0));

    QTRY_VERIFY_WITH_TIMEOUT(m_session->ready(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_playback->ready() && !m_playback->busy(), kWaitMs);
    QCOMPARE(m_playback->frameCount(), kShortClipFrames);
    QCOMPARE(m_playback->currentFrameIndex(), qlonglong(0));
    QCOMPARE(m_sources.sourcesMade(), 2);
    QVERIFY(!m_sources.cancelRequested(1));
    QVERIFY(stopped);
    QVERIFY(!playingAgain);
    QVERIFY(!frames.isEmpty());
    // The spy covers the whole change of video, so a single late frame of the long clip, 64x48 in
    // size, would fail here.
    for (const QList<QVariant>& arguments : frames)
        QCOMPARE(arguments.at(0).value<QImage>().size(), kShortClipSize);
    QVERIFY(!m_playback->hasError());
}

void PlaybackControllerTest::destructionWhilePlaying()
{
    openAndWait(m_longClip);
    m_playback->setLoopPlayback(true);
    playAndWait();
    // Destroyed in the middle of a loop, the controller has to ask its source to stop; m_sources
    // lives on and can still report that.
    m_playback.reset();
    QVERIFY(m_sources.cancelRequested(0));
}

void PlaybackControllerTest::playRefusedWithoutAPositiveRate()
{
    // A record that has timing (a capture rate and a frame count) but no nominal rate.
    const QString path = m_dir.filePath(QStringLiteral("scripted.mp4"));
    // The runner replaces the analysis and returns this record directly, so the test writes no
    // file of that name.
    makeControllers([path](const QString&, const VideoAnalysisHooks&) {
        VideoInfo info;
        info.filePath = path;
        info.frameSize = QSize(32, 24);
        info.frameCount = 10;
        info.detectedCaptureFrameRate = 120.0;
        return VideoAnalysisResult::makeSucceeded(info);
    });
    // With no inner factory the sources are scripted, which suits a path without a real video
    // behind it.
    m_sources.setInner({});
    openAndWait(path);
    QVERIFY(m_playback->canPlay());

    QSignalSpy state(m_playback.get(), &PlaybackController::stateChanged);
    m_playback->play();
    m_playback->togglePlayback();
    QVERIFY(!m_playback->playPending());
    QVERIFY(!m_playback->busy());
    QVERIFY(state.isEmpty());
    QVERIFY(m_playback->canPlay());
}

void PlaybackControllerTest::noDecodableFrames()
{
    support::SourceScript script;
    script.endBeforeFirstFrame = true;
    m_sources.setInner({});
    m_sources.setScript(script);
    // The session is not given m_sources, so its analysis reads the real clip and only playback
    // fails. openAndWait() does not fit here, as it waits for a ready playback controller.
    m_session->openSource(QUrl::fromLocalFile(m_longClip));
    QTRY_VERIFY_WITH_TIMEOUT(m_playback->hasError(), kWaitMs);
    QCOMPARE(m_playback->errorMessage(),
             QStringLiteral("Source video contains no decodable frames."));
    QVERIFY(!m_playback->ready());
    QVERIFY(!m_playback->busy());
    QVERIFY(!m_playback->canPlay());
}

void PlaybackControllerTest::failureAndRetry()
{
    support::SourceScript script;
    // The very first read fails, so there is no frame to show, and the script's text has to reach
    // errorMessage() unchanged.
    script.readErrorAt = 0;
    script.readError = QStringLiteral("bad packet");
    m_sources.setInner({});
    m_sources.setScript(script);
    QSignalSpy errors(m_playback.get(), &PlaybackController::errorMessageChanged);
    m_session->openSource(QUrl::fromLocalFile(m_longClip));
    QTRY_VERIFY_WITH_TIMEOUT(m_playback->hasError(), kWaitMs);
    QCOMPARE(m_playback->errorMessage(), QStringLiteral("bad packet"));
    QVERIFY(!m_playback->ready());
    QVERIFY(!m_playback->busy());
    QVERIFY(!m_playback->hasFrame());
    QVERIFY(!m_playback->canPlay());

    // The default script has no read error. It is set before retry(), which acts at once: on
    // return the error is gone and the controller is busy.
    m_sources.setScript({});
    m_playback->retry();
    QVERIFY(m_playback->busy());
    QVERIFY(!m_playback->hasError());
    QTRY_VERIFY_WITH_TIMEOUT(m_playback->ready() && !m_playback->busy(), kWaitMs);
    QCOMPARE(m_playback->currentFrameIndex(), qlonglong(0));
    // One signal for the error and one for clearing it on the retry.
    QCOMPARE(errors.size(), 2);
}

QTEST_MAIN(PlaybackControllerTest)
#include "tst_playback_controller.moc"
