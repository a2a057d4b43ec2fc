/*
 * Drives ProcessedFrameWriter through open, writeFrame and then finish, abort, destruction or
 * cancellation, for both of its targets. Given a TemporaryVideo it stores preview frames there;
 * given null it encodes them into a staging file that must already exist and be empty. An
 * unfinished preview leaves the store to its owner, while an unfinished export removes its file.
 * Test frames carry their index in their pixels, so reading one back shows which frame was kept.
 */
#include "media/processed_frame_writer.h"
#include "media/temporary_video.h"
#include "temporary_video_messages.h"

#include "tests/support/frame_index_code.h"
#include "tests/support/libav_probe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

using vexo::VideoInfo;
using vexo::media::ProcessedFrameWriter;
using vexo::media::VideoFrame;
using vexo::project_data::TemporaryVideo;
using vexo::project_data::VideoExportSettings;
namespace support = vexo::test_support;

namespace {

const QSize kFrameSize(64, 48);

// Describes the source only: no test creates source.mp4.
VideoInfo sourceInfo()
{
    VideoInfo info;
    info.filePath = QStringLiteral("source.mp4");
    info.frameSize = kFrameSize;
    info.nominalFrameRate = 30.0;
    return info;
}

// Timestamps step by 33,333 µs to match the 30 fps of sourceInfo(), so frame 3 starts at 99,999
// µs.
VideoFrame frameOf(int index)
{
    VideoFrame frame;
    frame.image = QImage(kFrameSize, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, so it is filled before the index is painted.
    frame.image.fill(Qt::gray);
    support::paintFrameIndex(frame.image, index);
    frame.timestampUs = index * 33'333;
    frame.frameIndex = index;
    return frame;
}

// Reserves the staging file that an export's open() expects. The local QFile closes the file on
// return.
bool createEmptyFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

} // namespace

class ProcessedFrameWriterTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void previewRunStoresFrames();
    void previewFinishClosesEvenWhenItFails();
    void previewAbortLeavesResultToItsOwner();
    void exportRunFillsStagingFile();
    void exportRefusalComesFromSink();
    void unfinishedExportDeleted_data();
    void unfinishedExportDeleted();
    void exportCancellationReported();

private:
    // Usable only after init() has set m_dir. The leading dot makes the file hidden.
    QString stagingPath() const { return m_dir->filePath(QStringLiteral(".clip.mp4.staging.mp4")); }

    // Declared before m_dir so that it is destroyed after it, as the per-test folders lie inside.
    QTemporaryDir m_tempRoot;
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Points the process's temporary folder into m_tempRoot before a test creates a store, so
// leftovers go when the root is deleted. The last check stops the run if Qt does not pick up
// TMPDIR.
void ProcessedFrameWriterTest::initTestCase()
{
    QVERIFY(m_tempRoot.isValid());
    qputenv("TMPDIR", QFile::encodeName(m_tempRoot.path()));
    QCOMPARE(QDir::tempPath(), m_tempRoot.path());
}

// Runs before each test and each data row. Replacing m_dir deletes the previous folder, so no test
// sees another's files.
void ProcessedFrameWriterTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>(m_tempRoot.filePath(QStringLiteral("exports-XXXXXX")));
    QVERIFY(m_dir->isValid());
}

void ProcessedFrameWriterTest::previewRunStoresFrames()
{
    auto result = std::make_shared<TemporaryVideo>(sourceInfo());
    QString error;
    QVERIFY2(result->create(&error), qPrintable(error));

    ProcessedFrameWriter writer(result, {});
    QVERIFY(!writer.isOpen());
    QVERIFY2(writer.open(QString(), sourceInfo(), VideoExportSettings(), &error), qPrintable(error));
    QVERIFY(writer.isOpen());
    // Source indexes 10, 11 and 12 differ from the stored positions 0, 1 and 2, so reading
    // position 2 must give 12. Starting at 0 would hide a mix-up of the two.
    for (int i = 0; i < 3; ++i)
        QVERIFY2(writer.writeFrame(frameOf(10 + i), &error), qPrintable(error));
    QVERIFY2(writer.finish(&error), qPrintable(error));
    QVERIFY(!writer.isOpen());
    QVERIFY(!writer.wasCancelled());
    QVERIFY(writer.cleanupWarning().isEmpty());

    QCOMPARE(result->frameCount(), qint64(3));
    VideoFrame stored;
    QVERIFY(result->readFrame(2, &stored, &error));
    QCOMPARE(support::decodeFrameIndex(stored.image), qint64(12));
    // No video file is written for a preview.
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

void ProcessedFrameWriterTest::previewFinishClosesEvenWhenItFails()
{
    // Never created: every write and the finish fail with the store's message.
    auto result = std::make_shared<TemporaryVideo>(sourceInfo());
    ProcessedFrameWriter writer(result, {});
    QString error;
    // Opening succeeds even though the store was never created; the failure first shows at the
    // write.
    QVERIFY(writer.open(QString(), sourceInfo(), VideoExportSettings(), &error));
    QVERIFY(!writer.writeFrame(frameOf(0), &error));
    QCOMPARE(error, kTemporaryVideoWriteMessage);
    // A failed preview write leaves the writer open, so the caller still has to call finish() or
    // abort().
    QVERIFY(writer.isOpen());
    QVERIFY(!writer.finish(&error));
    QCOMPARE(error, kTemporaryVideoWriteMessage);
    QVERIFY(!writer.isOpen());
}

void ProcessedFrameWriterTest::previewAbortLeavesResultToItsOwner()
{
    auto result = std::make_shared<TemporaryVideo>(sourceInfo());
    QString error;
    QVERIFY2(result->create(&error), qPrintable(error));
    // The inner block ends the writer's life before the checks, so they cover its destructor as
    // well as abort().
    const QString folder = result->folderPath();
    {
        ProcessedFrameWriter writer(result, {});
        QVERIFY(writer.open(QString(), sourceInfo(), VideoExportSettings(), &error));
        QVERIFY2(writer.writeFrame(frameOf(0), &error), qPrintable(error));
        writer.abort();
        QVERIFY(!writer.isOpen());
    }
    QCOMPARE(result->frameCount(), qint64(1));
    QVERIFY(QFileInfo::exists(folder));
}

void ProcessedFrameWriterTest::exportRunFillsStagingFile()
{
    QVERIFY(createEmptyFile(stagingPath()));
    ProcessedFrameWriter writer(nullptr, {});
    QString error;
    QVERIFY2(writer.open(stagingPath(), sourceInfo(), VideoExportSettings(), &error), qPrintable(error));
    QVERIFY(writer.isOpen());
    for (int i = 0; i < 4; ++i)
        QVERIFY2(writer.writeFrame(frameOf(i), &error), qPrintable(error));
    QVERIFY2(writer.finish(&error), qPrintable(error));
    QVERIFY(!writer.isOpen());

    support::ProbedVideo probed;
    // Decoding the images, beyond reading the header, shows that the finished file is playable and
    // its frames are in order.
    QVERIFY2(support::probeVideo(stagingPath(), &probed, support::ProbeImages::Decode, &error), qPrintable(error));
    QCOMPARE(probed.codecName, QStringLiteral("h264"));
    QCOMPARE(probed.images.size(), 4);
    QCOMPARE(support::decodeFrameIndex(probed.images.at(3)), qint64(3));
    // Without QDir::Hidden the dot file would be left out of the list. The exact match also shows
    // that no extra file remains.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral(".clip.mp4.staging.mp4")});
}

// One byte is enough to make the staging file unacceptable.
void ProcessedFrameWriterTest::exportRefusalComesFromSink()
{
    QFile staging(stagingPath());
    QVERIFY(staging.open(QIODevice::WriteOnly));
    staging.write("x");
    staging.close();

    ProcessedFrameWriter writer(nullptr, {});
    QString error;
    QVERIFY(!writer.open(stagingPath(), sourceInfo(), VideoExportSettings(), &error));
    QCOMPARE(error, QStringLiteral("The reserved staging file is missing or is not empty."));
    QVERIFY(!writer.isOpen());
    // The size is still 1: a refused open() neither truncates nor deletes a file it did not take
    // over.
    QCOMPARE(QFileInfo(stagingPath()).size(), qint64(1));
}

void ProcessedFrameWriterTest::unfinishedExportDeleted_data()
{
    QTest::addColumn<bool>("destroy"); // else abort()

    QTest::addRow("aborted") << false;
    QTest::addRow("destroyed") << true;
}

void ProcessedFrameWriterTest::unfinishedExportDeleted()
{
    QFETCH(bool, destroy);

    QVERIFY(createEmptyFile(stagingPath()));
    // The callback type is spelled out because make_unique cannot deduce a type from {}. The
    // pointer lets one row destroy the writer before the file is checked.
    auto writer = std::make_unique<ProcessedFrameWriter>(nullptr, vexo::project_data::CancellationCallback());
    QString error;
    QVERIFY2(writer->open(stagingPath(), sourceInfo(), VideoExportSettings(), &error), qPrintable(error));
    QVERIFY2(writer->writeFrame(frameOf(0), &error), qPrintable(error));
    if (destroy) {
        writer.reset();
    } else {
        writer->abort();
        QVERIFY(!writer->isOpen());
        // The warning can be read only in this branch, as the other has no writer left to ask.
        QVERIFY(writer->cleanupWarning().isEmpty());
    }
    QVERIFY(!QFileInfo::exists(stagingPath()));
}

void ProcessedFrameWriterTest::exportCancellationReported()
{
    QVERIFY(createEmptyFile(stagingPath()));
    // Captured by reference in the callback, so it is declared before the writer and outlives it.
    std::atomic<bool> cancelled{false};
    ProcessedFrameWriter writer(nullptr, [&] { return cancelled.load(); });
    QString error;
    QVERIFY2(writer.open(stagingPath(), sourceInfo(), VideoExportSettings(), &error), qPrintable(error));
    QVERIFY2(writer.writeFrame(frameOf(0), &error), qPrintable(error));
    // Set between two frames: frame 0 is accepted and frame 1 refused.
    cancelled = true;
    QVERIFY(!writer.writeFrame(frameOf(1), &error));
    QVERIFY(writer.wasCancelled());
    // Unlike a failed preview write, a cancelled export write closes the writer and deletes the
    // file at once, with no call to abort().
    QVERIFY(!writer.isOpen());
    QVERIFY(!QFileInfo::exists(stagingPath()));
}

// QImage needs no GUI application, so the test also runs without a display.
QTEST_GUILESS_MAIN(ProcessedFrameWriterTest)
#include "tst_processed_frame_writer.moc"
