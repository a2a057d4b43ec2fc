#include "media/temporary_video.h"
#include "temporary_video_messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cstdio>
#include <memory>

using vexo::VideoInfo;
using vexo::media::VideoFrame;
using vexo::project_data::TemporaryVideo;

namespace {

VideoInfo infoOfSize(int width, int height)
{
    VideoInfo info;
    info.filePath = QStringLiteral("source.mp4");
    info.frameSize = QSize(width, height);
    info.nominalFrameRate = 30.0;
    info.frameCount = 100;
    return info;
}

// Every pixel different, so a shifted or truncated read shows.
QImage patternImage(int width, int height, int seed, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba((x * 7 + seed) & 0xff, (y * 13 + seed) & 0xff,
                                       (x + y + seed * 3) & 0xff, 0xff - (seed & 0x3f)));
    }
    return image;
}

VideoFrame frameOf(const QImage& image, qint64 timestampUs, qint64 index)
{
    VideoFrame frame;
    frame.image = image;
    frame.timestampUs = timestampUs;
    frame.frameIndex = index;
    return frame;
}

template <typename T>
T bigEndianAt(const QByteArray& bytes, qint64 offset)
{
    return qFromBigEndian<T>(bytes.constData() + offset);
}

// Child mode of this executable: keeps a finished result alive until its parent kills it or
// closes its standard input, printing the folder path first.
int holdResultForParent()
{
    TemporaryVideo video(infoOfSize(8, 8));
    QString error;
    if (!video.create(&error) || !video.writeFrame(frameOf(patternImage(8, 8, 1), 0, 0), &error)
        || !video.finish(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", qPrintable(video.folderPath()));
    std::fflush(stdout);
    char line[16];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
    }
    return 0;
}

} // namespace

class TemporaryVideoTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void recordLayoutIsByteExact();
    void roundTripsFramesExactly();
    void writeRefusals_data();
    void writeRefusals();
    void readRefusals_data();
    void readRefusals();
    void frameOfWrongSizeIsStoredButNotRead();
    void destructionRemovesFolder();
    void cleanupKeepsLiveResultOfThisProcess();
    void cleanupKeepsLiveOwnerAndRemovesDeadOne();
    void cleanupWaitsWhileCleanupLockIsHeld();
    void symlinkedRootIsRefused();

private:
    QTemporaryDir m_tempRoot;
};

void TemporaryVideoTest::initTestCase()
{
    QVERIFY(m_tempRoot.isValid());
    // Children started by the tests inherit this, so they share our temporary root.
    qputenv("TMPDIR", QFile::encodeName(m_tempRoot.path()));
    QCOMPARE(QDir::tempPath(), QDir::cleanPath(m_tempRoot.path()));
}

void TemporaryVideoTest::init()
{
    const QString root = TemporaryVideo::rootPath();
    if (QFileInfo(root).isSymLink())
        QVERIFY(QFile::remove(root));
    else
        QDir(root).removeRecursively();
}

void TemporaryVideoTest::recordLayoutIsByteExact()
{
    TemporaryVideo video(infoOfSize(1280, 720));
    QString error;
    QVERIFY2(video.create(&error), qPrintable(error));
    const QImage first = patternImage(1280, 720, 3);
    const QImage second = patternImage(1280, 720, 4);
    QVERIFY(video.writeFrame(frameOf(first, 1234567, 37), &error));
    QVERIFY(video.writeFrame(frameOf(second, -5, 38), &error));
    QVERIFY(video.finish(&error));

    const qint64 recordBytes = 36 + 720 * 5120;
    QCOMPARE(video.frameCount(), 2);
    QCOMPARE(video.storageBytes(), 2 * recordBytes);

    QFile file(QDir(video.folderPath()).filePath(QStringLiteral("frames.bin")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(bytes.size(), 2 * recordBytes);

    struct Expected {
        qint64 offset;
        qint64 timestampUs;
        qint64 index;
        const QImage* image;
    };
    for (const Expected& expected : {Expected{0, 1234567, 37, &first},
                                     Expected{recordBytes, -5, 38, &second}}) {
        const qint64 at = expected.offset;
        QCOMPARE(bigEndianAt<qint32>(bytes, at + 0), 1280);
        QCOMPARE(bigEndianAt<qint32>(bytes, at + 4), 720);
        QCOMPARE(bigEndianAt<qint32>(bytes, at + 8), 5);
        QCOMPARE(bigEndianAt<qint64>(bytes, at + 12), 5120);
        QCOMPARE(bigEndianAt<qint64>(bytes, at + 20), expected.timestampUs);
        QCOMPARE(bigEndianAt<qint64>(bytes, at + 28), expected.index);
        const QByteArray pixels = bytes.mid(at + 36, 720 * 5120);
        QVERIFY(pixels
                == QByteArray::fromRawData(
                    reinterpret_cast<const char*>(expected.image->constBits()),
                    expected.image->sizeInBytes()));
    }
}

void TemporaryVideoTest::roundTripsFramesExactly()
{
    TemporaryVideo video(infoOfSize(33, 17));
    QString error;
    QVERIFY2(video.create(&error), qPrintable(error));
    // RGBA8888 is what file sources deliver; the store keeps ARGB32.
    const QImage rgba = patternImage(33, 17, 9, QImage::Format_RGBA8888);
    const QImage argb = patternImage(33, 17, 10);
    const QImage indexed = patternImage(33, 17, 11).convertToFormat(QImage::Format_Indexed8);
    QVERIFY(video.writeFrame(frameOf(rgba, 100, 250), &error));
    QVERIFY(video.writeFrame(frameOf(argb, 200, 251), &error));
    QVERIFY(video.writeFrame(frameOf(indexed, 300, 252), &error));
    QVERIFY(video.completedAt().isNull());
    QVERIFY(video.finish(&error));
    QVERIFY(video.completedAt().isValid());

    const QImage expected[] = {rgba.convertToFormat(QImage::Format_ARGB32), argb,
                               indexed.convertToFormat(QImage::Format_ARGB32)};
    for (qint64 index : {2, 0, 1, 1}) {
        VideoFrame frame;
        error = QStringLiteral("stale");
        QVERIFY(video.readFrame(index, &frame, &error));
        QCOMPARE(frame.image.format(), QImage::Format_ARGB32);
        QCOMPARE(frame.image, expected[index]);
        QCOMPARE(frame.timestampUs, 100 * (index + 1));
        QCOMPARE(frame.frameIndex, 250 + index);
    }
}

void TemporaryVideoTest::writeRefusals_data()
{
    QTest::addColumn<QString>("stage");
    QTest::addRow("write before create") << "constructed";
    QTest::addRow("write after finish") << "finished";
    QTest::addRow("null image") << "null image";
}

void TemporaryVideoTest::writeRefusals()
{
    QFETCH(QString, stage);
    TemporaryVideo video(infoOfSize(8, 8));
    QString error;
    if (stage != QLatin1String("constructed")) {
        QVERIFY(video.create(&error));
        QVERIFY(video.writeFrame(frameOf(patternImage(8, 8, 1), 0, 0), &error));
    }
    if (stage == QLatin1String("finished"))
        QVERIFY(video.finish(&error));

    const QImage image = stage == QLatin1String("null image") ? QImage() : patternImage(8, 8, 2);
    const qint64 framesBefore = video.frameCount();
    const qint64 bytesBefore = video.storageBytes();
    QVERIFY(!video.writeFrame(frameOf(image, 33333, 1), &error));
    QCOMPARE(error, kTemporaryVideoWriteMessage);
    QCOMPARE(video.frameCount(), framesBefore);
    QCOMPARE(video.storageBytes(), bytesBefore);
    QVERIFY(!video.writeFrame(frameOf(image, 33333, 1), nullptr));

    if (stage == QLatin1String("finished")) {
        error.clear();
        QVERIFY(!video.finish(&error));
        QCOMPARE(error, kTemporaryVideoWriteMessage);
    }
}

void TemporaryVideoTest::readRefusals_data()
{
    QTest::addColumn<bool>("finish");
    QTest::addColumn<qint64>("index");
    QTest::addColumn<bool>("nullFrame");
    QTest::addRow("read before finish") << false << qint64(0) << false;
    QTest::addRow("index -1") << true << qint64(-1) << false;
    QTest::addRow("index frameCount") << true << qint64(2) << false;
    QTest::addRow("null frame") << true << qint64(0) << true;
}

void TemporaryVideoTest::readRefusals()
{
    QFETCH(bool, finish);
    QFETCH(qint64, index);
    QFETCH(bool, nullFrame);
    TemporaryVideo video(infoOfSize(8, 8));
    QString error;
    QVERIFY(video.create(&error));
    QVERIFY(video.writeFrame(frameOf(patternImage(8, 8, 1), 0, 0), &error));
    QVERIFY(video.writeFrame(frameOf(patternImage(8, 8, 2), 1, 1), &error));
    if (finish)
        QVERIFY(video.finish(&error));

    VideoFrame frame;
    frame.frameIndex = 77;
    QVERIFY(!video.readFrame(index, nullFrame ? nullptr : &frame, &error));
    QCOMPARE(error, kTemporaryVideoReadMessage);
    QCOMPARE(frame.frameIndex, 77);
    QVERIFY(frame.image.isNull());
}

void TemporaryVideoTest::frameOfWrongSizeIsStoredButNotRead()
{
    TemporaryVideo video(infoOfSize(16, 8));
    QString error;
    QVERIFY(video.create(&error));
    QVERIFY(video.writeFrame(frameOf(patternImage(16, 8, 1), 0, 0), &error));
    QVERIFY(video.writeFrame(frameOf(patternImage(8, 16, 2), 1, 1), &error));
    QVERIFY(video.writeFrame(frameOf(patternImage(16, 8, 3), 2, 2), &error));
    QVERIFY(video.finish(&error));
    QCOMPARE(video.frameCount(), 3);

    VideoFrame frame;
    QVERIFY(!video.readFrame(1, &frame, &error));
    QCOMPARE(error, kTemporaryVideoReadMessage);
    QVERIFY(video.readFrame(2, &frame, &error));
    QCOMPARE(frame.image, patternImage(16, 8, 3));
}

void TemporaryVideoTest::destructionRemovesFolder()
{
    QString folder;
    {
        TemporaryVideo video(infoOfSize(8, 8));
        QVERIFY(video.folderPath().isEmpty());
        QString error;
        QVERIFY(video.create(&error));
        folder = video.folderPath();
        QCOMPARE(QFileInfo(folder).absolutePath(), TemporaryVideo::rootPath());
        QVERIFY(QFileInfo(folder).fileName().startsWith(QLatin1String("result-")));
        QVERIFY(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("owner.lock"))));
        QVERIFY(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("frames.bin"))));
        QVERIFY(video.writeFrame(frameOf(patternImage(8, 8, 1), 0, 0), &error));
        // An unfinished result is removed just the same.
    }
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(QFileInfo::exists(TemporaryVideo::rootPath()));
}

void TemporaryVideoTest::cleanupKeepsLiveResultOfThisProcess()
{
    TemporaryVideo live(infoOfSize(8, 8));
    QString error;
    QVERIFY(live.create(&error));
    TemporaryVideo::removeStaleResults();
    QVERIFY(QFileInfo::exists(QDir(live.folderPath()).filePath(QStringLiteral("frames.bin"))));

    // Creating a second result runs the cleanup too.
    TemporaryVideo second(infoOfSize(8, 8));
    QVERIFY(second.create(&error));
    QVERIFY(QFileInfo::exists(live.folderPath()));
    QVERIFY(live.folderPath() != second.folderPath());
}

void TemporaryVideoTest::cleanupKeepsLiveOwnerAndRemovesDeadOne()
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-result")});
    QVERIFY(child.waitForStarted());
    while (!child.canReadLine() && child.state() == QProcess::Running)
        child.waitForReadyRead(10000);
    const QString folder = QString::fromLocal8Bit(child.readLine()).trimmed();
    QVERIFY2(QFileInfo(folder).isDir(), qPrintable(child.readAllStandardError()));

    TemporaryVideo::removeStaleResults();
    QVERIFY(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("frames.bin"))));

    // A killed owner leaves its folder and lock file behind, as a crash would.
    child.kill();
    QVERIFY(child.waitForFinished());
    QVERIFY(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("owner.lock"))));

    TemporaryVideo::removeStaleResults();
    QVERIFY(!QFileInfo::exists(folder));
}

void TemporaryVideoTest::cleanupWaitsWhileCleanupLockIsHeld()
{
    // A result folder without a living owner, as a crashed run leaves it.
    const QString root = TemporaryVideo::rootPath();
    const QString stale = QDir(root).filePath(QStringLiteral("result-abc123"));
    QVERIFY(QDir().mkpath(stale));
    QFile frames(QDir(stale).filePath(QStringLiteral("frames.bin")));
    QVERIFY(frames.open(QIODevice::WriteOnly));
    frames.close();

    // QLockFile treats a lock of this (living) process like one of any other living process.
    QLockFile cleanupLock(QDir(root).filePath(QStringLiteral("cleanup.lock")));
    cleanupLock.setStaleLockTime(0);
    QVERIFY(cleanupLock.tryLock(0));

    TemporaryVideo::removeStaleResults();
    QVERIFY(QFileInfo::exists(frames.fileName()));

    // create() waits 5 s for the lock before giving up.
    TemporaryVideo video(infoOfSize(8, 8));
    QString error;
    QVERIFY(!video.create(&error));
    QCOMPARE(error, kTemporaryVideoWriteMessage);
    QVERIFY(video.folderPath().isEmpty());
    QCOMPARE(QDir(root).entryList({QStringLiteral("result-*")}, QDir::Dirs).size(), 1);

    cleanupLock.unlock();
    TemporaryVideo::removeStaleResults();
    QVERIFY(!QFileInfo::exists(stale));
}

void TemporaryVideoTest::symlinkedRootIsRefused()
{
    const QString root = TemporaryVideo::rootPath();
    QTemporaryDir elsewhere(QDir(m_tempRoot.path()).filePath(QStringLiteral("target-XXXXXX")));
    QVERIFY(elsewhere.isValid());
    const QString staleInTarget = QDir(elsewhere.path()).filePath(QStringLiteral("result-old000"));
    QVERIFY(QDir().mkpath(staleInTarget));
    QVERIFY(QFile::link(elsewhere.path(), root));

    TemporaryVideo::removeStaleResults();
    QVERIFY(QFileInfo::exists(staleInTarget));

    TemporaryVideo video(infoOfSize(8, 8));
    QString error;
    QVERIFY(!video.create(&error));
    QCOMPARE(error, kTemporaryVideoWriteMessage);
    QVERIFY(video.folderPath().isEmpty());
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("result-old000")});
}

int main(int argc, char** argv)
{
    if (argc >= 2 && qstrcmp(argv[1], "--hold-result") == 0)
        return holdResultForParent();
    QCoreApplication app(argc, argv);
    TemporaryVideoTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_temporary_video.moc"
