/*
 * Drives a PlaybackWorker by direct calls, with no event loop or timer, and compares the exact
 * sequence of signals it sends with an expected list. Each test builds a worker, attaches a
 * WorkerLog before opening a source, then calls requests and _decodeNextFrame() in place of timer
 * ticks. Playback tests use a short synthetic clip whose pictures carry their own frame index, so
 * a reported frame number can be checked against the picture that came with it. Failure and
 * cancellation tests use a scripted source instead, because a real file cannot fail at a chosen
 * frame. The clip and its VideoInfo are made once and shared by the tests, while the worker is
 * replaced for each.
 */
#include "tests/support/frame_index_code.h"
#include "tests/app/indexed_result.h"
#include "media/libav_video_analyzer.h"
#include "app/playback/playback_worker.h"
#include "tests/app/scripted_video_source.h"
#include "tests/support/synthetic_video_writer.h"
#include "media/temporary_video.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

// Makes SourceScript usable as a test data column in sourceFailures_data(). The macro specializes
// a Qt template, so it has to stay outside any namespace.
Q_DECLARE_METATYPE(vexo::test_support::SourceScript)

using namespace vexo;
using vexo::ui::playback::PlaybackTickAdvance;
using vexo::ui::playback::PlaybackWorker;
namespace support = vexo::test_support;

namespace {

// Compared with the worker's answer character by character, so the worker's wording and this copy
// have to change together.
const QString kInvalidRange = QStringLiteral("The processed preview range is invalid.");
// Valid frames are 0-39 and range ends are exclusive: 40 is the largest accepted end and 41 is
// refused. The 240 fps tests also depend on this length, since 7 + 4 * 8 lands exactly on frame
// 39.
constexpr qint64 kClipFrames = 40;

// Filled by brace initialization in WorkerLog, so the order of the fields matters.
struct Pair {
    quint64 requestId = 0;
    qint64 frameIndex = -1;
    qint64 sourceCode = -1;  // the index painted into the source picture
    qint64 previewCode = -1; // the index painted into the processed picture; -1 when null
    qint64 timeUs = -1;
};

// Everything the worker said, in order, one line per signal ("<id> pair <frame>",
// "<id> playing 0|1", "<id> end", "<id> failed <text>", "<id> preview 0|1 <text>"), and the
// frame pairs with what their pictures show. The worker lives on the test thread, so the
// signals arrive directly.
class WorkerLog : public QObject {
public:
    // Passing this as context ends the connections with the log. A test's local log is destroyed
    // before cleanup() resets the worker, so nothing the worker might send while being destroyed
    // reaches a dead object.
    explicit WorkerLog(PlaybackWorker* worker)
    {
        connect(worker, &PlaybackWorker::framePairDecoded, this,
                [this](qulonglong id, const QImage& source, const QImage& preview,
                       qlonglong frame, qlonglong timeUs) {
                    lines.append(QStringLiteral("%1 pair %2").arg(id).arg(frame));
                    // The reported frame number and the painted index are kept apart, so a picture
                    // sent under the wrong number shows up as a mismatch.
                    pairs.append({id, frame, support::decodeFrameIndex(source),
                                  preview.isNull() ? -1 : support::decodeFrameIndex(preview),
                                  timeUs});
                });
        connect(worker, &PlaybackWorker::playingChanged, this, [this](qulonglong id, bool on) {
            lines.append(QStringLiteral("%1 playing %2").arg(id).arg(on ? 1 : 0));
        });
        connect(worker, &PlaybackWorker::endReached, this,
                [this](qulonglong id) { lines.append(QStringLiteral("%1 end").arg(id)); });
        connect(worker, &PlaybackWorker::operationFailed, this,
                [this](qulonglong id, const QString& text) {
                    // The text is inserted last, so a percent sequence inside it is not taken for
                    // another placeholder.
                    lines.append(QStringLiteral("%1 failed %2").arg(id).arg(text));
                });
        connect(worker, &PlaybackWorker::previewConfigurationChanged, this,
                [this](qulonglong id, bool available, const QString& text) {
                    // An empty text leaves a trailing space, which is why expected lines read "2
                    // preview 1 " with a blank at the end.
                    lines.append(
                        QStringLiteral("%1 preview %2 %3").arg(id).arg(available ? 1 : 0).arg(text));
                });
    }

    // Returns the frame numbers as reported by the signal, not as painted; tests that care about
    // the picture compare sourceCode as well.
    QList<qint64> pairFrames() const
    {
        QList<qint64> frames;
        for (const Pair& pair : pairs)
            frames.append(pair.frameIndex);
        return frames;
    }

    // Called after the setup steps so that the next comparison holds only the signals of the
    // action under test.
    void clear()
    {
        lines.clear();
        pairs.clear();
    }

    QStringList lines;
    QList<Pair> pairs;
};

// Starts lowered, meaning not cancelled. Each open gets a flag of its own, so raising one cannot
// cancel another open.
ui::playback::PlaybackCancelFlag newFlag()
{
    return std::make_shared<std::atomic_bool>(false);
}

} // namespace

// Qt Test runs initTestCase() once and cleanup() after each test function or data row. A slot
// ending in _data fills the table for the slot of the same name without that ending.
class PlaybackWorkerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void tickAdvance_data();
    void tickAdvance();
    void processedPreviewInfo();

    void openSendsTheFirstFrame();
    void ticksSendTheLastFrameReached();
    void loopRestartsAtTheRangeStart();
    void pairsWithTheStoredResult();
    void ticksSkipTheStoredResultInStep();
    void invalidPreviewRange_data();
    void invalidPreviewRange();
    void previewFailureKeepsTheSource();
    void clearingThePreviewStopsAndDetaches();
    void staleRequests();
    void refusedPlayIsAnswered_data();
    void refusedPlayIsAnswered();

    void sourceFailures_data();
    void sourceFailures();
    void endBeforeTheFirstFrame();
    void cancelledOpenIsSilent();
    void lostSourceIsReportedAgain();

private:
    void openClip(PlaybackWorker& worker, quint64 requestId);
    std::shared_ptr<project_data::TemporaryVideo> storedResult(int frames);
    VideoInfo scriptedInfo() const;

    // Holds the clip and is removed with its contents when the test object is destroyed.
    QTemporaryDir m_dir;
    // Filled once by initTestCase() and shared afterwards; a test that needs other values changes
    // a copy.
    VideoInfo m_info;
    // A member rather than a local so that cleanup() can destroy it even when a failed check
    // returns early from the test.
    std::unique_ptr<PlaybackWorker> m_worker;
    // Declared after m_worker and therefore destroyed before it; by then cleanup() has already
    // released the worker that uses its factory.
    support::ScriptedSourceFactory m_scripted;
};

void PlaybackWorkerTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // On Unix Qt takes its temporary directory from TMPDIR, so temporary files created through Qt
    // land in m_dir and disappear with it. It has to be set before the first such file is made.
    qputenv("TMPDIR", QFile::encodeName(m_dir.path()));

    // The frame rate keeps its default, yet later tests count on 30 frames per second: frame 15 is
    // expected at 500000 us.
    support::SyntheticVideoSettings settings;
    settings.width = 64;
    settings.height = 48;
    settings.frameCount = kClipFrames;
    const QString path = m_dir.filePath(QStringLiteral("clip.mp4"));
    QString error;
    QVERIFY2(support::writeSyntheticVideo(path, settings, nullptr, &error), qPrintable(error));

    LibavVideoAnalyzer analyzer({});
    QVERIFY2(analyzer.analyze(path, &m_info, &error, {}, {}), qPrintable(error));
    // The ranges in the tests are built on this count. A failed check in initTestCase() keeps Qt
    // Test from running the tests at all, instead of letting them fail one by one for the same
    // reason.
    QCOMPARE(m_info.frameCount, kClipFrames);
}

void PlaybackWorkerTest::cleanup()
{
    m_worker.reset();
}

void PlaybackWorkerTest::openClip(PlaybackWorker& worker, quint64 requestId)
{
    // The flag is not kept, so a test using this helper has no way to cancel the open.
    worker.openSource(requestId, m_info, newFlag());
}

VideoInfo PlaybackWorkerTest::scriptedInfo() const
{
    // Describes a video that exists only in the script; the path names no real file. Ten frames at
    // 30 fps last 333333 us, rounded down.
    VideoInfo info;
    info.filePath = QStringLiteral("scripted.mp4");
    info.frameSize = QSize(32, 24);
    info.nominalFrameRate = 30.0;
    info.frameCount = 10;
    info.durationUs = 333333;
    return info;
}

// Stored frame k carries index k, so a pair shows which stored frame came with it.
std::shared_ptr<project_data::TemporaryVideo> PlaybackWorkerTest::storedResult(int frames)
{
    return support::indexedResult(m_info, frames);
}

void PlaybackWorkerTest::tickAdvance_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("intervalMs");
    // One entry per tick, so the length of the list also sets how many ticks tickAdvance()
    // simulates.
    QTest::addColumn<QList<qint64>>("framesPerTick");
    // The fraction of a frame left over after the first tick.
    QTest::addColumn<double>("firstAccumulator");

    // 33 ms at 240 fps is 7.92 frames: 7 are taken and 0.92 is carried. The next tick has 8.84, so
    // it takes 8 and carries 0.84, then 8.76 and 8.68 give 8 again.
    QTest::addRow("240 fps advances several frames a tick") << 240.0 << 33
                                                            << QList<qint64>{7, 8, 8, 8} << 0.92;
    // 33 ms at 30 fps is only 0.99 of a frame, but a tick still advances by one. The carry stays
    // at 0 rather than becoming -0.01.
    QTest::addRow("30 fps advances one frame a tick") << 30.0 << 33
                                                      << QList<qint64>{1, 1, 1, 1} << 0.0;
    // 1000 / 24 is 41.67, rounded to 42 ms; 42 ms then holds 1.008 frames, which leaves 0.008.
    QTest::addRow("24 fps") << 24.0 << 42 << QList<qint64>{1, 1, 1, 1} << 0.008;
    // 666.67 ms rounds to 667, which holds 1.0005 frames.
    QTest::addRow("1.5 fps (speed 0.05 at 30)") << 1.5 << 667 << QList<qint64>{1, 1, 1, 1}
                                                << 0.0005;
    // A zero rate has no frame interval to derive, so the expected interval is 33 ms, with one
    // frame per tick and nothing carried.
    QTest::addRow("0 fps still ticks") << 0.0 << 33 << QList<qint64>{1, 1, 1, 1} << 0.0;
    QTest::addRow("NaN rate ticks like 0") << std::numeric_limits<double>::quiet_NaN() << 33
                                           << QList<qint64>{1, 1, 1, 1} << 0.0;
}

void PlaybackWorkerTest::tickAdvance()
{
    QFETCH(double, rate);
    QFETCH(int, intervalMs);
    QFETCH(QList<qint64>, framesPerTick);
    QFETCH(double, firstAccumulator);

    QCOMPARE(PlaybackWorker::timerIntervalMs(rate), intervalMs);
    double accumulator = 0.0;
    QList<qint64> frames;
    for (int tick = 0; tick < framesPerTick.size(); ++tick) {
        const PlaybackTickAdvance advance =
            PlaybackWorker::advanceForTick(intervalMs, rate, accumulator);
        QVERIFY(advance.accumulator >= 0.0);
        // Later carries are checked only through the frame counts they lead to. The tolerance is
        // there because values such as 0.92 have no exact binary form; 17 digits in the message
        // show the actual double in full.
        if (tick == 0)
            QVERIFY2(std::abs(advance.accumulator - firstAccumulator) < 1e-9,
                     qPrintable(QString::number(advance.accumulator, 'g', 17)));
        frames.append(advance.frames);
        // The carry goes into the next tick, as it would during playback; without it 240 fps would
        // give 7 frames on every tick.
        accumulator = advance.accumulator;
    }
    QCOMPARE(frames, framesPerTick);
}

void PlaybackWorkerTest::processedPreviewInfo()
{
    VideoInfo source = m_info;
    // Set to true so that the false expected below proves the flag is reset rather than copied.
    source.variableFrameRate = true;
    source.nominalFrameRate = 30.0;
    // Source frames 10-39 make 30 stored frames, which last 1000000 us at 30 fps.
    const VideoInfo preview = PlaybackWorker::processedPreviewInfo(source, 10, 40);
    QCOMPARE(preview.filePath, QStringLiteral("temporary-result"));
    QCOMPARE(preview.containerName, QStringLiteral("vexo-frame-store"));
    QCOMPARE(preview.codecName, QStringLiteral("raw-image"));
    QCOMPARE(preview.frameCount, qint64(30));
    QCOMPARE(preview.durationUs, qint64(1000000));
    QCOMPARE(preview.variableFrameRate, false);
    QCOMPARE(preview.frameSize, source.frameSize);
    QCOMPARE(preview.nominalFrameRate, 30.0);

    // Without a positive nominal rate the duration is not available rather than infinite.
    source.nominalFrameRate = 0.0;
    QCOMPARE(PlaybackWorker::processedPreviewInfo(source, 10, 40).durationUs, qint64(0));
    source.nominalFrameRate = -30.0;
    QCOMPARE(PlaybackWorker::processedPreviewInfo(source, 10, 40).durationUs, qint64(0));
    // NaN makes every ordering comparison false, so a guard written as "rate <= 0" would let it
    // through; the rate has to be tested for being positive.
    source.nominalFrameRate = std::numeric_limits<double>::quiet_NaN();
    QCOMPARE(PlaybackWorker::processedPreviewInfo(source, 10, 40).durationUs, qint64(0));

    // The stored frames read through such a record are timed 0 (not available) as well.
    source.nominalFrameRate = 0.0;
    const auto result = storedResult(3);
    QVERIFY(result);
    media::TemporaryVideoSource stored(result, 0);
    QVERIFY(stored.openPrepared(PlaybackWorker::processedPreviewInfo(source, 10, 13), nullptr));
    media::VideoFrame frame;
    QVERIFY(stored.seekToFrame(2, nullptr));
    QCOMPARE(stored.readFrame(&frame, nullptr), media::ReadStatus::Frame);
    // The index counts from the start of the stored result, not from source frame 10.
    QCOMPARE(frame.frameIndex, qint64(2));
    QCOMPARE(frame.timestampUs, qint64(0));
}

void PlaybackWorkerTest::openSendsTheFirstFrame()
{
    m_worker = std::make_unique<PlaybackWorker>();
    // The log has to exist before the open, because the first pair is sent during openSource()
    // itself.
    WorkerLog log(m_worker.get());
    openClip(*m_worker, 1);
    QCOMPARE(log.lines, QStringList{QStringLiteral("1 pair 0")});
    QCOMPARE(log.pairs.first().sourceCode, qint64(0));
    // Without a processed preview the second picture is null, which the log records as -1.
    QCOMPARE(log.pairs.first().previewCode, qint64(-1));
    QCOMPARE(log.pairs.first().timeUs, qint64(0));
    QCOMPARE(m_worker->frameRate(), 30.0);
    QVERIFY(!m_worker->isPlaying());
}

void PlaybackWorkerTest::ticksSendTheLastFrameReached()
{
    m_worker = std::make_unique<PlaybackWorker>();
    WorkerLog log(m_worker.get());
    openClip(*m_worker, 1);
    log.clear();

    // Played at 240 frames per second: 7, then 8 frames a tick, one pair per tick.
    m_worker->play(1, 0, 0, kClipFrames, 240.0);
    // Starting sends no picture: frame 0 is already current, so the first new pair comes with the
    // first tick.
    QCOMPARE(log.lines, QStringList{QStringLiteral("1 playing 1")});
    log.clear();
    for (int tick = 0; tick < 5; ++tick)
        m_worker->_decodeNextFrame();
    QCOMPARE(log.pairFrames(), (QList<qint64>{7, 15, 23, 31, 39}));
    for (const Pair& pair : log.pairs)
        QCOMPARE(pair.sourceCode, pair.frameIndex);
    // The time is the frame's place in the source, 15 / 30 s, and does not depend on the 240 fps
    // playback rate.
    QCOMPARE(log.pairs.at(1).timeUs, qint64(500000));
    // The last frame of the range is sent before playback stops.
    QCOMPARE(log.lines.mid(5),
             (QStringList{QStringLiteral("1 playing 0"), QStringLiteral("1 end")}));
    QVERIFY(!m_worker->isPlaying());

    // A tick after the end must do nothing. The seven lines are the five pairs plus the stop and
    // the end.
    m_worker->_decodeNextFrame();
    QCOMPARE(log.lines.size(), 7);
    QCOMPARE(m_worker->currentFrameIndex(), kClipFrames - 1);
}

void PlaybackWorkerTest::loopRestartsAtTheRangeStart()
{
    m_worker = std::make_unique<PlaybackWorker>();
    WorkerLog log(m_worker.get());
    openClip(*m_worker, 1);
    // Makes frame 18 current beforehand, so play() starts there without sending it again.
    m_worker->seekToFrame(2, 18);
    m_worker->setLoopPlayback(true);
    log.clear();

    m_worker->play(2, 18, 10, 20, 30.0);
    for (int tick = 0; tick < 3; ++tick)
        m_worker->_decodeNextFrame();
    // The range is 10-19: one frame forward reaches 19, the next tick wraps to 10, and the one
    // after goes on to 11.
    QCOMPARE(log.pairFrames(), (QList<qint64>{19, 10, 11}));
    QCOMPARE(log.pairs.at(1).sourceCode, qint64(10));
    QVERIFY(m_worker->isPlaying());
    QCOMPARE(log.lines.first(), QStringLiteral("2 playing 1"));
    QVERIFY(!log.lines.contains(QStringLiteral("2 end")));

    // Loop cleared during playback: the run ends at the range's last frame.
    m_worker->setLoopPlayback(false);
    // The seek adopts id 3 while playback goes on, so the closing signals carry 3 and not 2. Its
    // own signals are dropped by the clear below.
    m_worker->seekToFrame(3, 18);
    log.clear();
    m_worker->_decodeNextFrame();
    // The tick that reaches the last frame also ends the run, as in
    // ticksSendTheLastFrameReached(), so this one must add nothing.
    m_worker->_decodeNextFrame();
    QCOMPARE(log.lines, (QStringList{QStringLiteral("3 pair 19"), QStringLiteral("3 playing 0"),
                                     QStringLiteral("3 end")}));
}

void PlaybackWorkerTest::pairsWithTheStoredResult()
{
    m_worker = std::make_unique<PlaybackWorker>();
    WorkerLog log(m_worker.get());
    openClip(*m_worker, 1);
    const auto result = storedResult(10);
    QVERIFY(result);
    log.clear();

    // The result covers source frames 20-29; stored frame F - 20 belongs to source frame F.
    m_worker->setProcessedPreview(2, result, 20, 30);
    // Attaching moves to the start of the range and sends that pair before announcing that the
    // preview is available.
    QCOMPARE(log.lines,
             (QStringList{QStringLiteral("2 pair 20"), QStringLiteral("2 preview 1 ")}));
    QCOMPARE(log.pairs.first().sourceCode, qint64(20));
    QCOMPARE(log.pairs.first().previewCode, qint64(0));
    QVERIFY(m_worker->hasPreview());

    struct Expected {
        qint64 seekTo;
        qint64 previewCode;
    };
    // The order matters: 35 and 19 lie on either side of the range and 29 and 20 are its edges, so
    // returning to them shows that leaving the range neither detaches the result nor upsets the
    // mapping.
    for (const Expected& expected : {Expected{25, 5}, Expected{35, -1}, Expected{19, -1},
                                     Expected{29, 9}, Expected{20, 0}}) {
        log.clear();
        m_worker->seekToFrame(3, expected.seekTo);
        QCOMPARE(log.pairs.size(), 1);
        QCOMPARE(log.pairs.first().sourceCode, expected.seekTo);
        QCOMPARE(log.pairs.first().previewCode, expected.previewCode);
    }

    log.clear();
    // Steps across the exclusive end of the range: 29 still has stored frame 9, while 30 has none.
    m_worker->seekToFrame(4, 29);
    m_worker->stepFrames(5, 1);
    QCOMPARE(log.pairFrames(), (QList<qint64>{29, 30}));
    QCOMPARE(log.pairs.at(0).previewCode, qint64(9));
    QCOMPARE(log.pairs.at(1).previewCode, qint64(-1));
}

void PlaybackWorkerTest::ticksSkipTheStoredResultInStep()
{
    m_worker = std::make_unique<PlaybackWorker>();
    WorkerLog log(m_worker.get());
    openClip(*m_worker, 1);
    const auto result = storedResult(10);
    QVERIFY(result);
    m_worker->setProcessedPreview(2, result, 20, 30);
    log.clear();

    // Frames 21-26 and their stored frames are skipped; 27 is shown with stored frame 7.
    m_worker->play(2, 20, 0, kClipFrames, 240.0);
    m_worker->_decodeNextFrame();
    m_worker->_decodeNextFrame();
    m_worker->_decodeNextFrame();
    // Attaching left frame 20 current. The ticks advance 7, 8 and 8 frames; the last would reach
    // 43 and is held at 39.
    QCOMPARE(log.pairFrames(), (QList<qint64>{27, 35, 39}));
    QCOMPARE(log.pairs.at(0).previewCode, qint64(7));
    QCOMPARE(log.pairs.at(1).previewCode, qint64(-1));
    QCOMPARE(log.lines.last(), QStringLiteral("2 end"));
    // Playing out of the covered range, and even to the end, does not detach the result.
    QVERIFY(m_worker->hasPreview());
}

void PlaybackWorkerTest::invalidPreviewRange_data()
{
    QTest::addColumn<bool>("openFirst");
    QTest::addColumn<bool>("withResult");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");

    // Ends at 41, one past the largest end the 40-frame clip allows.
    QTest::addRow("end beyond the video") << true << true << qint64(35) << kClipFrames + 1;
    QTest::addRow("negative start") << true << true << qint64(-1) << qint64(5);
    QTest::addRow("empty range") << true << true << qint64(5) << qint64(5);
    QTest::addRow("no stored result") << true << false << qint64(0) << qint64(5);
    // The range would fit the clip; only the open source is missing.
    QTest::addRow("no source") << false << true << qint64(0) << qint64(5);
}

void PlaybackWorkerTest::invalidPreviewRange()
{
    QFETCH(bool, openFirst);
    QFETCH(bool, withResult);
    QFETCH(qint64, start);
    QFETCH(qint64, end);

    m_worker = std::make_unique<PlaybackWorker>();
    WorkerLog log(m_worker.get());
    if (openFirst)
        openClip(*m_worker, 1);
    const auto result = withResult ? storedResult(10) : nullptr;
    log.clear();

    m_worker->setProcessedPreview(2, result, start, end);
    // The single line also shows what must not happen: no seek to the range start, no pair and no
    // failure of the source.
    QCOMPARE(log.lines, QStringList{QStringLiteral("2 preview 0 ") + kInvalidRange});
    QVERIFY(!m_worker->hasPreview());
}

void PlaybackWorkerTest::previewFailureKeepsTheSource()
{
    m_worker = std::make_unique<PlaybackWorker>();
    WorkerLog log(m_worker.get());
    openClip(*m_worker, 1);
    // Claims to cover 20-29 but holds only five frames.
    const auto result = storedResult(5);
    QVERIFY(result);
    m_worker->setProcessedPreview(2, result, 20, 30);
    // Attaching succeeds because only stored frame 0 is needed at this point; the shortage shows
    // later.
    QCOMPARE(log.lines.last(), QStringLiteral("2 preview 1 "));
    log.clear();

    // Source frame 27 needs stored frame 7, but the result ends at 4. The worker gives up the
    // preview and sends no pair, and the source is not reported as failed.
    m_worker->seekToFrame(3, 27);
    QCOMPARE(log.lines, QStringList{QStringLiteral(
                            "3 preview 0 The requested frame is outside the analysis result.")});
    QVERIFY(!m_worker->hasPreview());
    // Frame 27 was read from the source although it was never sent.
    QCOMPARE(m_worker->currentFrameIndex(), qint64(27));

    // The source is still open and plays on without the preview.
    log.clear();
    m_worker->play(3, 27, 0, kClipFrames, 30.0);
    m_worker->_decodeNextFrame();
    QCOMPARE(log.lines,
             (QStringList{QStringLiteral("3 playing 1"), QStringLiteral("3 pair 28")}));
    QCOMPARE(log.pairs.first().sourceCode, qint64(28));

    // A play whose start seek fails on the processed side is answered: it does not play.
    log.clear();
    m_worker->setProcessedPreview(4, result, 20, 30);
    QCOMPARE(log.lines, (QStringList{QStringLiteral("4 playing 0"), QStringLiteral("4 pair 20"),
                                     QStringLiteral("4 preview 1 ")}));
    log.clear();
    m_worker->play(4, 27, 0, kClipFrames, 30.0);
    QCOMPARE(log.lines,
             (QStringList{QStringLiteral(
                              "4 preview 0 The requested frame is outside the analysis result."),
                          QStringLiteral("4 playing 0")}));
    QVERIFY(!m_worker->isPlaying());
}

void PlaybackWorkerTest::clearingThePreviewStopsAndDetaches()
{
    m_worker = std::make_unique<PlaybackWorker>();
    WorkerLog log(m_worker.get());
    openClip(*m_worker, 1);
    const auto result = storedResult(10);
    QVERIFY(result);
    m_worker->setProcessedPreview(2, result, 0, 10);
    // Playback has to be running here, otherwise the clearing below would have nothing to stop.
    m_worker->play(2, 0, 0, kClipFrames, 30.0);
    log.clear();

    m_worker->clearProcessedPreview(3);
    QCOMPARE(log.lines,
             (QStringList{QStringLiteral("3 playing 0"), QStringLiteral("3 preview 0 ")}));
    QVERIFY(!m_worker->hasPreview());
    log.clear();
    // Frame 5 lies inside the former range 0-9, so a result still attached would supply a picture.
    m_worker->seekToFrame(4, 5);
    QCOMPARE(log.pairs.size(), 1);
    QCOMPARE(log.pairs.first().previewCode, qint64(-1));
}

void PlaybackWorkerTest::staleRequests()
{
    m_worker = std::make_unique<PlaybackWorker>();
    WorkerLog log(m_worker.get());
    // Opening with 5 leaves room for lower ids that count as old.
    openClip(*m_worker, 5);
    log.clear();

    // Play and pause with an old id are ignored without a reply.
    m_worker->play(4, 0, 0, kClipFrames, 30.0);
    QVERIFY(log.lines.isEmpty());
    QVERIFY(!m_worker->isPlaying());
    m_worker->play(5, 0, 0, kClipFrames, 30.0);
    m_worker->pause(4);
    QVERIFY(m_worker->isPlaying());
    QCOMPARE(log.lines, QStringList{QStringLiteral("5 playing 1")});
    log.clear();

    // Requests that adopt ids run whatever id they carry; a seek keeps playing.
    m_worker->seekToFrame(3, 12);
    // A seek during playback is reported as stop, new frame, restart, all under the adopted id,
    // although 3 is lower than the earlier 5.
    QCOMPARE(log.lines, (QStringList{QStringLiteral("3 playing 0"), QStringLiteral("3 pair 12"),
                                     QStringLiteral("3 playing 1")}));
    log.clear();
    // Id 5 is higher than 3 but no longer current: ids are matched for equality, not by order.
    m_worker->pause(5);
    QVERIFY(m_worker->isPlaying());
    m_worker->pause(3);
    QCOMPARE(log.lines, QStringList{QStringLiteral("3 playing 0")});
    log.clear();

    // Steps back from 12 to 11 and adopts 2, again a lower id.
    m_worker->stepFrames(2, -1);
    QCOMPARE(log.lines, QStringList{QStringLiteral("2 pair 11")});
    m_worker->closeSource(1);
    log.clear();
    // After the close there is no source to seek in, and the request is dropped without an answer.
    m_worker->seekToFrame(6, 3);
    QVERIFY(log.lines.isEmpty());
}

void PlaybackWorkerTest::refusedPlayIsAnswered_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("rangeStart");
    QTest::addColumn<qint64>("rangeEnd");
    QTest::addColumn<double>("rate");

    QTest::addRow("zero rate") << qint64(0) << qint64(0) << kClipFrames << 0.0;
    QTest::addRow("NaN rate") << qint64(0) << qint64(0) << kClipFrames
                              << std::numeric_limits<double>::quiet_NaN();
    // Infinity is greater than zero, so a check for a positive rate alone would not refuse it.
    QTest::addRow("infinite rate") << qint64(0) << qint64(0) << kClipFrames
                                   << std::numeric_limits<double>::infinity();
    QTest::addRow("range beyond the video") << qint64(0) << qint64(0) << kClipFrames + 1 << 30.0;
    QTest::addRow("start before the range") << qint64(4) << qint64(5) << kClipFrames << 30.0;
    QTest::addRow("negative range start") << qint64(0) << qint64(-1) << kClipFrames << 30.0;
    // The start is inside the range, but no later frame is left to play and looping has not been
    // switched on.
    QTest::addRow("start on the last frame") << kClipFrames - 1 << qint64(0) << kClipFrames
                                             << 30.0;
}

void PlaybackWorkerTest::refusedPlayIsAnswered()
{
    QFETCH(qint64, start);
    QFETCH(qint64, rangeStart);
    QFETCH(qint64, rangeEnd);
    QFETCH(double, rate);

    m_worker = std::make_unique<PlaybackWorker>();
    WorkerLog log(m_worker.get());
    openClip(*m_worker, 1);
    log.clear();

    m_worker->play(1, start, rangeStart, rangeEnd, rate);
    // The id is the current one, so the refusal has to be answered; only a play with an old id
    // stays silent, as in staleRequests().
    QCOMPARE(log.lines, QStringList{QStringLiteral("1 playing 0")});
    QVERIFY(!m_worker->isPlaying());

    // Already playing: the answer is the actual state.
    m_worker->play(1, 0, 0, kClipFrames, 30.0);
    log.clear();
    // The refused request must leave the running playback alone, so the answer says 1 even though
    // its own arguments were rejected.
    m_worker->play(1, start, rangeStart, rangeEnd, rate);
    QCOMPARE(log.lines, QStringList{QStringLiteral("1 playing 1")});
}

void PlaybackWorkerTest::sourceFailures_data()
{
    // The row stores a copy of the script, so one script object can be altered and reused for the
    // next row.
    QTest::addColumn<support::SourceScript>("script");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("expected");

    support::SourceScript openFails;
    openFails.failOpen = true;
    openFails.openError = QStringLiteral("disk gone");
    QTest::addRow("open fails with its text")
        << openFails << QString() << QStringList{QStringLiteral("1 failed disk gone")};
    openFails.openError.clear();
    QTest::addRow("open fails without text")
        << openFails << QString()
        << QStringList{QStringLiteral("1 failed Could not prepare source video playback.")};

    support::SourceScript readFails;
    // Opening succeeds and the very first read, made while opening, fails.
    readFails.readErrorAt = 0;
    readFails.readError = QStringLiteral("bad packet");
    QTest::addRow("first read fails with its text")
        << readFails << QString() << QStringList{QStringLiteral("1 failed bad packet")};
    readFails.readError.clear();
    QTest::addRow("first read fails without text")
        << readFails << QString()
        << QStringList{QStringLiteral("1 failed Could not decode the next video frame.")};

    support::SourceScript skipFails;
    // A tick at 240 fps wants frame 7 and has to read past frame 3 on the way. The error there
    // stops playback before a second pair is sent, and the stop is reported ahead of the failure.
    skipFails.readErrorAt = 3;
    QTest::addRow("skipping in a tick fails")
        << skipFails << QStringLiteral("tick")
        << QStringList{QStringLiteral("1 pair 0"), QStringLiteral("1 playing 1"),
                       QStringLiteral("1 playing 0"),
                       QStringLiteral("1 failed Could not decode the next video frame.")};

    support::SourceScript seekFails;
    // The pair for frame 0 still arrives, so opening has to work without a seek.
    seekFails.failSeek = true;
    QTest::addRow("seek fails without text")
        << seekFails << QStringLiteral("seek")
        << QStringList{QStringLiteral("1 pair 0"),
                       QStringLiteral("2 failed Could not seek to the requested video frame.")};
}

void PlaybackWorkerTest::sourceFailures()
{
    QFETCH(support::SourceScript, script);
    QFETCH(QString, action);
    QFETCH(QStringList, expected);

    // An empty action leaves the open as the only request, for rows whose failure happens there.
    m_scripted.setScript(script);
    m_worker = std::make_unique<PlaybackWorker>(m_scripted.factory());
    WorkerLog log(m_worker.get());
    m_worker->openSource(1, scriptedInfo(), newFlag());
    if (action == QLatin1String("tick")) {
        m_worker->play(1, 0, 0, 10, 240.0);
        m_worker->_decodeNextFrame();
    } else if (action == QLatin1String("seek")) {
        m_worker->seekToFrame(2, 5);
    }
    QCOMPARE(log.lines, expected);
    QVERIFY(!m_worker->isPlaying());
    // A failed source loses its position, unlike the failed preview in
    // previewFailureKeepsTheSource(), where the current frame stays 27.
    QCOMPARE(m_worker->currentFrameIndex(), qint64(-1));
}

void PlaybackWorkerTest::endBeforeTheFirstFrame()
{
    support::SourceScript script;
    script.endBeforeFirstFrame = true;
    m_scripted.setScript(script);
    m_worker = std::make_unique<PlaybackWorker>(m_scripted.factory());
    WorkerLog log(m_worker.get());
    m_worker->openSource(1, scriptedInfo(), newFlag());
    // A source without a single frame counts as ended, not as failed.
    QCOMPARE(log.lines, QStringList{QStringLiteral("1 end")});
}

void PlaybackWorkerTest::cancelledOpenIsSilent()
{
    m_scripted.setScript({});
    m_worker = std::make_unique<PlaybackWorker>(m_scripted.factory());
    WorkerLog log(m_worker.get());
    const auto flag = newFlag();
    // Raised before the open, so neither a pair nor a failure may follow.
    flag->store(true);
    m_worker->openSource(1, scriptedInfo(), flag);
    QVERIFY(log.lines.isEmpty());

    // A read error after the flag was raised is silent too.
    support::SourceScript readFails;
    readFails.readErrorAt = 1;
    // The worker was built with the factory earlier; the next open has to pick up this new script.
    m_scripted.setScript(readFails);
    const auto second = newFlag();
    m_worker->openSource(2, scriptedInfo(), second);
    // Raised only after frame 0 was sent. The flag given to openSource() also covers later
    // requests, so the seek that runs into the error at frame 1 reports nothing under id 3.
    second->store(true);
    m_worker->seekToFrame(3, 1);
    QCOMPARE(log.lines, QStringList{QStringLiteral("2 pair 0")});
}

void PlaybackWorkerTest::lostSourceIsReportedAgain()
{
    support::SourceScript script;
    script.readErrorAt = 1;
    script.readError = QStringLiteral("bad packet");
    m_scripted.setScript(script);
    m_worker = std::make_unique<PlaybackWorker>(m_scripted.factory());
    WorkerLog log(m_worker.get());
    m_worker->openSource(1, scriptedInfo(), newFlag());
    // Reads frame 1, where the script fails; from here on the source is lost.
    m_worker->stepFrames(2, 1);
    QCOMPARE(log.lines.last(), QStringLiteral("2 failed bad packet"));

    // A newer request than the failure report must not wait for a frame that never comes.
    log.clear();
    // Frame 0 could be read before, but the lost source is not opened again: the remembered text
    // is sent under the new id.
    m_worker->seekToFrame(3, 0);
    m_worker->stepFrames(4, 1);
    QCOMPARE(log.lines, (QStringList{QStringLiteral("3 failed bad packet"),
                                     QStringLiteral("4 failed bad packet")}));

    // The preview requests give their own answer first; the controller must not go on showing
    // a source that is gone.
    log.clear();
    m_worker->clearProcessedPreview(5);
    // The range 0-2 would suit a ten-frame video; it is refused because no source is open any
    // more.
    m_worker->setProcessedPreview(6, storedResult(3), 0, 3);
    QCOMPARE(log.lines,
             (QStringList{QStringLiteral("5 preview 0 "), QStringLiteral("5 failed bad packet"),
                          QStringLiteral("6 preview 0 ") + kInvalidRange,
                          QStringLiteral("6 failed bad packet")}));

    // After a close there is nothing to report.
    m_worker->closeSource(7);
    log.clear();
    m_worker->seekToFrame(8, 0);
    // Clearing the preview is answered even with no source, but the earlier failure is forgotten
    // and not repeated.
    m_worker->clearProcessedPreview(9);
    QCOMPARE(log.lines, QStringList{QStringLiteral("9 preview 0 ")});
}

// The test class is declared in a .cpp file, so the generated moc code has to be included here
// after it.
QTEST_MAIN(PlaybackWorkerTest)
#include "tst_playback_worker.moc"
