/*
 * Checks that a stored analysis result can be read back as if it were the stretch of the original
 * video it came from, with source frame numbers and times in place of stored ones. A small store
 * of synthetic frames is built once and shared by most tests, each of which wraps it in its own
 * source so that read positions never mix. Every synthetic picture has its source index painted
 * into it, so a test can compare the reported number with the picture actually delivered. Tests
 * that need an empty, unfinished or solely owned store build their own.
 */
#include "media/temporary_video.h"
#include "temporary_video_messages.h"
#include "media/temporary_video_source.h"

#include "tests/support/frame_index_code.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using vexo::VideoInfo;
using vexo::media::ReadStatus;
using vexo::media::TemporaryVideoSource;
using vexo::media::VideoFrame;
using vexo::project_data::TemporaryVideo;
namespace support = vexo::test_support;

namespace {

// Compared for exact equality with the reported errors, so a change of wording in the source must
// be repeated here.
const QString kOutside = QStringLiteral("The requested frame is outside the analysis result.");
const QString kNoResult = QStringLiteral("No analysis result is available.");

// The fragment that the stored result was made from: source frames 250-349 at 30 fps.
constexpr qint64 kFirstFrame = 250;
// Accepted source indices are therefore 250 to 250 + 100 - 1 = 349.
constexpr int kStoredFrames = 100;
const QSize kFrameSize(32, 24);

VideoInfo resultInfo()
{
    VideoInfo info;
    info.filePath = QStringLiteral("processed result");
    info.frameSize = kFrameSize;
    info.nominalFrameRate = 30.0;
    // Stays at 100 even when makeResult() writes fewer frames. A refusal for lack of frames
    // therefore has to come from what is stored, not from the count in a prepared record.
    info.frameCount = kStoredFrames;
    return info;
}

// Each stored picture carries the source index it stands for; its header says otherwise.
VideoFrame storedFrame(int position)
{
    VideoFrame frame;
    frame.image = QImage(kFrameSize, QImage::Format_ARGB32);
    frame.image.fill(Qt::gray);
    support::paintFrameIndex(frame.image, kFirstFrame + position);
    // A constant that fits none of the source times, the first of which is 8,333,333 us, so a
    // header passed through unchanged fails the timestamp checks.
    frame.timestampUs = 42;
    frame.frameIndex = position;
    return frame;
}

// Writes the given number of frames in order from position 0. Returns null as soon as a step
// fails, with the reason left in error for the caller's QVERIFY2. With finished false the store is
// left in its writing state, which readFailureCarriesStoreMessage() relies on.
std::shared_ptr<TemporaryVideo> makeResult(int frames, bool finished, QString* error)
{
    auto result = std::make_shared<TemporaryVideo>(resultInfo());
    if (!result->create(error))
        return nullptr;
    for (int i = 0; i < frames; ++i) {
        if (!result->writeFrame(storedFrame(i), error))
            return nullptr;
    }
    if (finished && !result->finish(error))
        return nullptr;
    return result;
}

} // namespace

class TemporaryVideoSourceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void seekToFrame_data();
    void seekToFrame();
    void seekToTimeUs_data();
    void seekToTimeUs();
    void readsInSourceNumbering();
    void skipFrameReportsIndexAndTime();
    void openTakesTheStoredRecord();
    void openRefusedWithoutFrames_data();
    void openRefusedWithoutFrames();
    void closedSource();
    void readFailureCarriesStoreMessage();
    void keepsResultAlive();

private:
    std::unique_ptr<TemporaryVideoSource> openedSource();

    // Declared before m_result so that it is destroyed after it: the store is released while the
    // temporary root still exists.
    QTemporaryDir m_tempRoot;
    std::shared_ptr<TemporaryVideo> m_result;
};

void TemporaryVideoSourceTest::initTestCase()
{
    QVERIFY(m_tempRoot.isValid());
    // Has to happen before the first store is created, so that folders placed under
    // QDir::tempPath() land in this test's own directory. The comparison below confirms that Qt
    // picked up the variable.
    qputenv("TMPDIR", QFile::encodeName(m_tempRoot.path()));
    QCOMPARE(QDir::tempPath(), m_tempRoot.path());

    QString error;
    m_result = makeResult(kStoredFrames, true, &error);
    QVERIFY2(m_result, qPrintable(error));
}

void TemporaryVideoSourceTest::init()
{
    // Runs before each test row; a failure here skips the test body, so no test works on a null
    // result.
    QVERIFY(m_result);
}

// Gives each test a fresh source positioned at source frame 250. QVERIFY cannot be used in a
// function that returns a value, so a failed open is only logged and the source is returned
// closed; the caller's next check then fails.
std::unique_ptr<TemporaryVideoSource> TemporaryVideoSourceTest::openedSource()
{
    auto source = std::make_unique<TemporaryVideoSource>(m_result, kFirstFrame);
    QString error;
    if (!source->openPrepared(resultInfo(), &error))
        qWarning("openPrepared failed: %s", qPrintable(error));
    return source;
}

void TemporaryVideoSourceTest::seekToFrame_data()
{
    QTest::addColumn<qint64>("index");
    QTest::addColumn<bool>("accepted");

    QTest::addRow("first stored frame") << qint64(250) << true;
    QTest::addRow("middle frame") << qint64(300) << true;
    QTest::addRow("last stored frame") << qint64(349) << true;
    QTest::addRow("one past the end refused") << qint64(350) << false;
    QTest::addRow("one before the start refused") << qint64(249) << false;
    // Zero is a valid position inside the store, where it holds source frame 250, but callers must
    // use source numbering.
    QTest::addRow("stored numbering refused") << qint64(0) << false;
    QTest::addRow("negative refused") << qint64(-1) << false;
    // The extreme value checks that the range test holds at the limit of the type.
    QTest::addRow("far beyond refused") << std::numeric_limits<qint64>::max() << false;
}

void TemporaryVideoSourceTest::seekToFrame()
{
    QFETCH(qint64, index);
    QFETCH(bool, accepted);

    auto source = openedSource();
    QVERIFY(source->isOpen());
    // A refused seek keeps the position: the next read is still stored frame 1.
    VideoFrame frame;
    // Moves the position off the start, so that a refused seek which wrongly rewound to 250 would
    // be told apart from one that left the position at 251.
    QCOMPARE(source->readFrame(&frame, nullptr), ReadStatus::Frame);

    QString error;
    QCOMPARE(source->seekToFrame(index, &error), accepted);
    const qint64 expected = accepted ? index : kFirstFrame + 1;
    if (!accepted)
        QCOMPARE(error, kOutside);

    QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Frame);
    QCOMPARE(frame.frameIndex, expected);
    // The header number alone could be right while the wrong picture was loaded; the painted index
    // proves which one was read.
    QCOMPARE(support::decodeFrameIndex(frame.image), expected);
}

void TemporaryVideoSourceTest::seekToTimeUs_data()
{
    QTest::addColumn<qint64>("timeUs");
    QTest::addColumn<qint64>("frame"); // -1: refused

    // Nearest frame at 30 fps; the file source's ceiling would give 251 for both of the first two.
    QTest::addRow("250.5 rounds up") << qint64(8'350'000) << qint64(251);
    // 8,340,000 us * 30 / 1e6 = 250.2, so the nearest frame is 250.
    QTest::addRow("250.2 rounds down") << qint64(8'340'000) << qint64(250);
    // The time of frame 250 is 8,333,333.33 us, cut to whole microseconds. It maps back to
    // 249.99999, so rounding down would give 249 and refuse a frame's own timestamp.
    QTest::addRow("exact first frame time") << qint64(8'333'333) << qint64(250);
    QTest::addRow("349.49 is the last frame") << qint64(11'649'700) << qint64(349);
    // Exactly 349.5 rounds to 350, one past the last frame. The range is checked on the rounded
    // frame, with no clamping to 349.
    QTest::addRow("349.5 rounds past the end") << qint64(11'650'000) << qint64(-1);
    QTest::addRow("249.4 is before the start") << qint64(8'313'333) << qint64(-1);
    QTest::addRow("time zero is before the start") << qint64(0) << qint64(-1);
}

void TemporaryVideoSourceTest::seekToTimeUs()
{
    QFETCH(qint64, timeUs);
    QFETCH(qint64, frame);

    auto source = openedSource();
    QString error;
    QCOMPARE(source->seekToTimeUs(timeUs, &error), frame >= 0);
    if (frame < 0) {
        QCOMPARE(error, kOutside);
        return;
    }
    VideoFrame read;
    QCOMPARE(source->readFrame(&read, &error), ReadStatus::Frame);
    QCOMPARE(read.frameIndex, frame);
    QCOMPARE(support::decodeFrameIndex(read.image), frame);
}

void TemporaryVideoSourceTest::readsInSourceNumbering()
{
    auto source = openedSource();
    VideoFrame frame;
    QString error;
    QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Frame);
    // Whatever the stored header says (index 0, 42 us).
    QCOMPARE(frame.frameIndex, qint64(250));
    QCOMPARE(frame.timestampUs, qint64(8'333'333));
    QCOMPARE(frame.image.format(), QImage::Format_ARGB32);
    QCOMPARE(frame.image.size(), kFrameSize);

    for (int position = 1; position < kStoredFrames; ++position) {
        QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Frame);
        QCOMPARE(frame.frameIndex, kFirstFrame + position);
        // Each time is computed from the index itself, not by adding a rounded frame duration, so
        // errors do not build up: frame 251 gives 8,366,667 us.
        QCOMPARE(frame.timestampUs, qint64(std::llround((kFirstFrame + position) * 1e6 / 30.0)));
    }
    QCOMPARE(support::decodeFrameIndex(frame.image), qint64(349));

    // The end leaves the source open; seeking back works.
    QCOMPARE(source->readFrame(&frame, &error), ReadStatus::EndOfVideo);
    // Reading again at the end gives the same answer and is not an error.
    QCOMPARE(source->readFrame(&frame, &error), ReadStatus::EndOfVideo);
    QVERIFY(source->isOpen());
    QVERIFY(source->seekToFrame(300, &error));
    QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Frame);
    QCOMPARE(frame.frameIndex, qint64(300));
}

void TemporaryVideoSourceTest::skipFrameReportsIndexAndTime()
{
    auto source = openedSource();
    QString error;
    QVERIFY(source->seekToFrame(348, &error));

    qint64 index = -1;
    qint64 time = -1;
    QCOMPARE(source->skipFrame(&index, &time, &error), ReadStatus::Frame);
    QCOMPARE(index, qint64(348));
    QCOMPARE(time, qint64(11'600'000));
    // Both outputs may be null; the skip still advances past frame 349, which is why the next call
    // meets the end.
    QCOMPARE(source->skipFrame(nullptr, nullptr, &error), ReadStatus::Frame);
    QCOMPARE(source->skipFrame(&index, &time, &error), ReadStatus::EndOfVideo);
    // Reaching the end leaves the caller's index as the first skip set it.
    QCOMPARE(index, qint64(348));
}

void TemporaryVideoSourceTest::openTakesTheStoredRecord()
{
    TemporaryVideoSource source(m_result, kFirstFrame);
    QString error;
    // The path is not used: the record comes from the store, and an empty path is accepted further
    // down.
    QVERIFY(source.open(QStringLiteral("ignored.mp4"), &error));
    QCOMPARE(source.videoInfo().filePath, QStringLiteral("processed result"));

    // A prepared record replaces it, and its rate times the frames.
    VideoInfo prepared = resultInfo();
    prepared.filePath = QStringLiteral("source.mp4");
    prepared.nominalFrameRate = 60.0;
    QVERIFY(source.openPrepared(prepared, &error));
    QCOMPARE(source.videoInfo().filePath, QStringLiteral("source.mp4"));
    VideoFrame frame;
    QCOMPARE(source.readFrame(&frame, &error), ReadStatus::Frame);
    // At 60 fps frame 250 falls at 4,166,667 us, half its time at 30 fps, while the frame number
    // is unaffected by the rate.
    QCOMPARE(frame.timestampUs, qint64(std::llround(250 * 1e6 / 60.0)));

    // Opening again starts from the first stored frame.
    QVERIFY(source.open(QString(), &error));
    QCOMPARE(source.readFrame(&frame, &error), ReadStatus::Frame);
    QCOMPARE(frame.frameIndex, kFirstFrame);
}

void TemporaryVideoSourceTest::openRefusedWithoutFrames_data()
{
    QTest::addColumn<bool>("withResult");
    QTest::addColumn<bool>("prepared");

    QTest::addRow("no stored result") << false << false;
    QTest::addRow("no stored result, prepared record") << false << true;
    QTest::addRow("stored result without frames") << true << false;
    QTest::addRow("stored result without frames, prepared record") << true << true;
}

void TemporaryVideoSourceTest::openRefusedWithoutFrames()
{
    QFETCH(bool, withResult);
    QFETCH(bool, prepared);

    std::shared_ptr<TemporaryVideo> empty;
    QString error;
    if (withResult) {
        // Creating and finishing a store with no frames succeeds; it is opening a source on it
        // that must fail.
        empty = makeResult(0, true, &error);
        QVERIFY2(empty, qPrintable(error));
    }
    TemporaryVideoSource source(empty, kFirstFrame);
    QVERIFY(!(prepared ? source.openPrepared(resultInfo(), &error) : source.open(QString(), &error)));
    QCOMPARE(error, kNoResult);
    QVERIFY(!source.isOpen());
    // A refused open leaves the record at its default, whose size is invalid, even when a complete
    // prepared record was passed in.
    QVERIFY(!source.videoInfo().frameSize.isValid());
}

void TemporaryVideoSourceTest::closedSource()
{
    TemporaryVideoSource source(m_result, kFirstFrame);
    QString error = QStringLiteral("untouched");
    VideoFrame frame;
    // Reading while closed returns Error without writing a message, whereas a seek while closed
    // reports the out-of-range text.
    QCOMPARE(source.readFrame(&frame, &error), ReadStatus::Error);
    QCOMPARE(error, QStringLiteral("untouched"));
    QVERIFY(!source.seekToFrame(250, &error));
    QCOMPARE(error, kOutside);

    QVERIFY(source.openPrepared(resultInfo(), &error));
    error = QStringLiteral("untouched");
    // A null frame pointer is refused even on an open source, again with the message left alone.
    QCOMPARE(source.readFrame(nullptr, &error), ReadStatus::Error);
    QCOMPARE(error, QStringLiteral("untouched"));

    source.close();
    QVERIFY(!source.isOpen());
    QCOMPARE(source.videoInfo().frameSize, kFrameSize); // the record is kept
    QCOMPARE(source.skipFrame(nullptr, nullptr, &error), ReadStatus::Error);
    QVERIFY(!source.seekToTimeUs(8'333'333, &error));
    QCOMPARE(error, kOutside);
    QVERIFY(!source.isCancelled());
}

void TemporaryVideoSourceTest::readFailureCarriesStoreMessage()
{
    // Still being written: the store refuses reads until it is finished.
    QString error;
    auto unfinished = makeResult(2, false, &error);
    QVERIFY2(unfinished, qPrintable(error));
    TemporaryVideoSource source(unfinished, kFirstFrame);
    // Opening needs only stored frames, not a finished store, so the two frames are enough and the
    // failure first appears at the read.
    QVERIFY(source.open(QString(), &error));
    VideoFrame frame;
    QCOMPARE(source.readFrame(&frame, &error), ReadStatus::Error);
    QCOMPARE(error, kTemporaryVideoReadMessage);
}

void TemporaryVideoSourceTest::keepsResultAlive()
{
    QString error;
    // Uses its own store because the fixture holds a reference to the shared one, which would keep
    // that folder in place whatever the source did.
    auto result = makeResult(1, true, &error);
    QVERIFY2(result, qPrintable(error));
    const QString folder = result->folderPath();
    QVERIFY(QFileInfo::exists(folder));

    auto source = std::make_unique<TemporaryVideoSource>(result, 0);
    // From here the source is the sole owner of the store.
    result.reset();
    QVERIFY(source->open(QString(), &error));
    source->close();
    // Closing does not give up ownership, so the stored files remain for a later open.
    QVERIFY(QFileInfo::exists(folder));

    // Destroying the source drops the last reference, and the store removes its folder with it.
    source.reset();
    QVERIFY(!QFileInfo::exists(folder));
}

// No window system is needed, since QImage works without a GUI application. The .moc include after
// it is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TemporaryVideoSourceTest)
#include "tst_temporary_video_source.moc"
