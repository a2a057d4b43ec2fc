/*
 * Tests the store that keeps a preview's frames on disk, from the bytes of a record to who may own
 * the folders around it. A result is created, written, finished and then read, and its folder goes
 * when the object is destroyed; a cleanup, run on its own or by the next creation, removes folders
 * whose owner is gone. Cases that need a second process or user start this executable again in a
 * child mode, which reports on standard output and, where it holds something, ends when its input
 * closes. The tests share TMPDIR and the roots below it, which are reset before each test.
 */
#include "media/temporary_video.h"
#include "temporary_video_messages.h"
#include "tests/support/ended_program.h"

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

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using vexo::VideoInfo;
using vexo::media::VideoFrame;
using vexo::project_data::TemporaryVideo;

namespace {

// Just the size varies. The frame count of 100 is far from the two or three frames the tests
// write, so a count taken from here instead of from the writes would show.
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
        // With seed 3 the pixel at (1, 0) is red 10, green 3, blue 10 and alpha 252. Alpha stays
        // between 192 and 255 and is below 255 for the seeds used, so a store that drops it is
        // caught as well.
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

// The caller makes sure that the offset plus the size of T lies within bytes. The address need not
// be aligned, which matters for the 64-bit fields at offsets 12, 20 and 28.
template <typename T>
T bigEndianAt(const QByteArray& bytes, qint64 offset)
{
    return qFromBigEndian<T>(bytes.constData() + offset);
}

// The user that stands for a second user of the machine ("nobody").
constexpr uid_t kOtherUser = 65534;

// The root names of the temporary folder: the one all users share first, and this user's own.
QString sharedRoot()
{
    // Worked out anew at each call, because init() and useSharedTemporaryFolder() change TMPDIR
    // between tests. The name is written out here, so the tests do not depend on rootPath() for
    // what they expect.
    return QDir(QDir::tempPath()).filePath(QStringLiteral("vexo-motion-results-v1"));
}

// For user 65534 this gives "vexo-motion-results-v1-65534". The default is the effective user at
// the time of the call.
QString userRoot(uid_t user = ::geteuid())
{
    return sharedRoot() + QLatin1Char('-') + QString::number(user);
}

// lstat() looks at the entry itself, so a link is not mistaken for its target. The mask keeps the
// sticky and set-id bits, and -1 on failure equals no mode.
int modeOf(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// An entry that cannot be read yields uid_t(-1), which is no user's id, so the comparison fails
// instead of matching by accident.
uid_t ownerOf(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_uid : uid_t(-1);
}

// lchown() changes a link itself, not what it points to, and it does not descend into folders:
// each entry has to be handed over by its own call. It needs root.
bool handToOtherUser(const QString& path)
{
    return ::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) == 0;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The marker keeps a missing or closed file from looking like an empty one in a comparison.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Removes whatever stands at path, a link or a folder included.
void removeEntry(const QString& path)
{
    // The link test comes first because removing a link to a folder recursively would empty the
    // target. A path where nothing stands falls to the second branch, which then has nothing to
    // do.
    if (QFileInfo(path).isSymLink() || QFileInfo(path).isFile())
        QFile::remove(path);
    else
        QDir(path).removeRecursively();
}

// Starts this executable in a child mode as the other user, in the temporary folder given.
void startAsOtherUser(QProcess& process, const QStringList& arguments, const QString& temporaryFolder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child finds its temporary folder through this variable alone, so the parent's own
    // setting stays as it is.
    environment.insert(QStringLiteral("TMPDIR"), temporaryFolder);
    process.setProcessEnvironment(environment);
    // Runs in the child between fork and exec. The groups have to go before the user, since after
    // setresuid() the process may no longer change them. Setting real, effective and saved ids
    // leaves no way back to root.
    process.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0
            || ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
            ::_exit(99);
    });
    process.start(QCoreApplication::applicationFilePath(), arguments);
}

// Runs a child mode as the other user to its end; its exit code, or -1 when it did not end.
int runAsOtherUser(const QStringList& arguments, const QString& temporaryFolder, QByteArray* output = nullptr)
{
    // A result of -1 covers a child that did not start, one still running after 60 seconds and one
    // that crashed. Exit code 99 means the change of user failed; the child modes themselves
    // return 0 or 1.
    QProcess process;
    startAsOtherUser(process, arguments, temporaryFolder);
    if (!process.waitForStarted() || !process.waitForFinished(60000))
        return -1;
    if (output != nullptr)
        *output = process.readAllStandardOutput();
    // The child's messages go to the test log, since the exit code alone does not say which step
    // failed.
    const QByteArray errors = process.readAllStandardError();
    if (!errors.isEmpty())
        qInfo("child: %s", errors.constData());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// What a preview does with the store: the result made, one frame written, finished and read
// back. True when all of it worked and the frame came back as written.
bool previewOneFrame(TemporaryVideo& video, QString* error, int seed = 1)
{
    // The chain stops at the first step that fails, which leaves that step's message in error.
    // error must not be null, because the comparison below writes to it. The caller keeps the
    // video, so its folder can still be examined afterwards.
    VideoFrame frame;
    if (!video.create(error) || !video.writeFrame(frameOf(patternImage(8, 8, seed), 0, 0), error)
        || !video.finish(error) || !video.readFrame(0, &frame, error))
        return false;
    if (frame.image == patternImage(8, 8, seed))
        return true;
    *error = QStringLiteral("the frame read back differs");
    return false;
}

// Child mode: one preview's result; prints its folder.
int previewOnce()
{
    // The video is destroyed on return and takes its folder along. By the time the parent reads
    // the printed path, just the root above it can still be examined.
    TemporaryVideo video(infoOfSize(8, 8));
    QString error;
    if (!previewOneFrame(video, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", qPrintable(video.folderPath()));
    return 0;
}

// Child mode of this executable: keeps a finished result alive until its parent kills it or
// closes its standard input, printing the folder path first.
int holdResultForParent()
{
    // When the input closes, the function returns and the destructor removes the folder. When the
    // process is killed no destructor runs and the folder stays, so the parent chooses between the
    // two endings.
    TemporaryVideo video(infoOfSize(8, 8));
    QString error;
    if (!video.create(&error) || !video.writeFrame(frameOf(patternImage(8, 8, 1), 0, 0), &error)
        || !video.finish(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", qPrintable(video.folderPath()));
    // The parent waits for this line, and a pipe is not flushed at each line end.
    std::fflush(stdout);
    char line[16];
    // What the parent sends does not matter; fgets() returns null once the write end is closed, or
    // when the parent is gone.
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
    }
    return 0;
}

// Child mode: holds the advisory lock of root/"cleanup.lock" until stdin closes, printing a
// line once it is held.
int holdCleanupLockForParent()
{
    // init() has removed the roots, so this child may be the first to need the folder.
    QDir().mkpath(TemporaryVideo::rootPath());
    const QByteArray path = QFile::encodeName(QDir(TemporaryVideo::rootPath()).filePath(QStringLiteral("cleanup.lock")));
    // No O_EXCL, as an existing lock file is just as good. The descriptor is not closed by hand:
    // the lock lasts until the process exits.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Waits if another process holds the lock, so the line printed below is true when the parent
    // reads it.
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
        return 1;
    std::printf("locked\n");
    std::fflush(stdout);
    char line[16];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
    }
    return 0;
}

// What the planted-link hook does to a freshly made result folder.
QString g_plantMode;
// The hook receives nothing but the folder, so its mode and its target are handed over in these
// two variables. They have to be set before the hook is installed.
QString g_victimPath;

// Acts within create(), after the folder is made. An unknown or empty mode leaves the folder as it
// is.
void plantLinkInFolder(const QString& folder)
{
    if (g_plantMode == QLatin1String("link in folder")) {
        QFile::link(g_victimPath, QDir(folder).filePath(QStringLiteral("frames.bin")));
    } else if (g_plantMode == QLatin1String("folder swapped")) {
        // The path stays the same but now leads to another folder that holds a link. Code that
        // goes on by path would open the link, while code that kept hold of the first folder would
        // still work in the moved one.
        QDir().rename(folder, folder + QStringLiteral("-moved"));
        QDir().mkdir(folder);
        QFile::link(g_victimPath, QDir(folder).filePath(QStringLiteral("frames.bin")));
    }
}

// A stale result folder as a crashed run leaves it: a frame file and a lock file with the
// given content.
QString plantStaleFolder(const QString& name, const QByteArray& lockContent, const QString& root = sharedRoot())
{
    // Nothing holds a lock on the files it leaves, which is what makes the owner count as dead. An
    // empty result means that a step failed, so callers check it before building paths from it.
    const QString folder = QDir(root).filePath(name);
    if (!QDir().mkpath(folder))
        return {};
    QFile frames(QDir(folder).filePath(QStringLiteral("frames.bin")));
    if (!frames.open(QIODevice::WriteOnly) || frames.write(QByteArray(4096, 'f')) != 4096)
        return {};
    QFile lock(QDir(folder).filePath(QStringLiteral("owner.lock")));
    if (!lock.open(QIODevice::WriteOnly) || lock.write(lockContent) != lockContent.size())
        return {};
    return folder;
}

} // namespace

// The order of the tests does not matter, because init() restores TMPDIR and removes the roots
// before each one, also between the rows of a data table.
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
    void deadLockFilesNeverBlock_data();
    void deadLockFilesNeverBlock();
    void lockEntriesThatAreNoLockFiles_data();
    void lockEntriesThatAreNoLockFiles();
    void lockEntriesOfANonRootUser_data();
    void lockEntriesOfANonRootUser();
    void liveResultWithUnreadableLockIsKept();
    void cleanupLockOfLiveProcessIsRespected();
    void folderAndFilesArePrivate();
    void rootOfAnotherUserIsNotEntered_data();
    void rootOfAnotherUserIsNotEntered();
    void cleanupCoversTheOwnRoot_data();
    void cleanupCoversTheOwnRoot();
    void twoUsersShareOneTemporaryFolder_data();
    void twoUsersShareOneTemporaryFolder();
    void frameFileNeverWrittenThroughPlantedLink_data();
    void frameFileNeverWrittenThroughPlantedLink();

private:
    // Points TMPDIR at the folder that every user may write, as /tmp is.
    void useSharedTemporaryFolder();

    // QTemporaryDir opens this to its owner alone, so a child running as another user cannot enter
    // it. Tests with a second user switch to m_sharedTemp.
    QTemporaryDir m_tempRoot;
    // Placed directly in /tmp and not wherever TMPDIR points, since the second user must be able
    // to walk every folder on the way to it.
    QTemporaryDir m_sharedTemp{QStringLiteral("/tmp/vxt-XXXXXX")};
};

void TemporaryVideoTest::initTestCase()
{
    QVERIFY(m_tempRoot.isValid());
    QVERIFY(m_sharedTemp.isValid());
    // Write access for all with the sticky bit: each user may add entries but may rename or delete
    // just their own, which is the ground the rules on roots are built for.
    QCOMPARE(::chmod(QFile::encodeName(m_sharedTemp.path()).constData(), 01777), 0);
}

void TemporaryVideoTest::init()
{
    // Children started by the tests inherit this, so they share our temporary root.
    qputenv("TMPDIR", QFile::encodeName(m_tempRoot.path()));
    // Everything below trusts QDir::tempPath() to follow the variable. If it did not, the tests
    // would work on the real temporary folder.
    QCOMPARE(QDir::tempPath(), QDir::cleanPath(m_tempRoot.path()));
    // Both folders are cleaned, whichever the last test used. For root the "-0" name and the one
    // built from geteuid() are the same, and the second removal then finds nothing.
    for (const QString& folder : {m_tempRoot.path(), m_sharedTemp.path()}) {
        const QString shared = QDir(folder).filePath(QStringLiteral("vexo-motion-results-v1"));
        for (const QString& root : {shared, shared + QStringLiteral("-0"),
                                    shared + QLatin1Char('-') + QString::number(::geteuid()),
                                    shared + QLatin1Char('-') + QString::number(kOtherUser)})
            removeEntry(root);
    }
}

void TemporaryVideoTest::useSharedTemporaryFolder()
{
    // Stays in force until the next init() sets the variable back.
    qputenv("TMPDIR", QFile::encodeName(m_sharedTemp.path()));
}

void TemporaryVideoTest::recordLayoutIsByteExact()
{
    TemporaryVideo video(infoOfSize(1280, 720));
    QString error;
    QVERIFY2(video.create(&error), qPrintable(error));
    const QImage first = patternImage(1280, 720, 3);
    const QImage second = patternImage(1280, 720, 4);
    QVERIFY(video.writeFrame(frameOf(first, 1234567, 37), &error));
    // A negative time shows that the field is signed and survives the round through the file.
    QVERIFY(video.writeFrame(frameOf(second, -5, 38), &error));
    QVERIFY(video.finish(&error));

    // The header takes 4 + 4 + 4 + 8 + 8 + 8 = 36 bytes and the pixels 720 rows of 1280 * 4 = 5120
    // bytes. One record is thus 3,686,436 bytes and both are 7,372,872.
    const qint64 recordBytes = 36 + 720 * 5120;
    QCOMPARE(video.frameCount(), 2);
    QCOMPARE(video.storageBytes(), 2 * recordBytes);

    // Read after finish(), when all frames have to be in the file, and while video still lives,
    // since its destructor removes the folder.
    QFile file(QDir(video.folderPath()).filePath(QStringLiteral("frames.bin")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Also guards the reads below, which take fixed offsets without checking them.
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
        // 5 is the value of QImage::Format_ARGB32. The enum value is written to the file, so a
        // reader depends on it.
        QCOMPARE(bigEndianAt<qint32>(bytes, at + 8), 5);
        // The row length is a 64-bit field right after three 32-bit ones, without padding;
        // aligning it to 8 would move it to offset 16.
        QCOMPARE(bigEndianAt<qint64>(bytes, at + 12), 5120);
        QCOMPARE(bigEndianAt<qint64>(bytes, at + 20), expected.timestampUs);
        QCOMPARE(bigEndianAt<qint64>(bytes, at + 28), expected.index);
        const QByteArray pixels = bytes.mid(at + 36, 720 * 5120);
        // The header is big-endian, but the pixels are compared with the image's memory as it
        // stands, so they must not be swapped.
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
    // An indexed image has at most 256 colours for the 561 pixels here, so this conversion already
    // loses some. The expected image further down is therefore made from indexed, not from the
    // pattern.
    const QImage indexed = patternImage(33, 17, 11).convertToFormat(QImage::Format_Indexed8);
    QVERIFY(video.writeFrame(frameOf(rgba, 100, 250), &error));
    QVERIFY(video.writeFrame(frameOf(argb, 200, 251), &error));
    QVERIFY(video.writeFrame(frameOf(indexed, 300, 252), &error));
    // No completion time before finish(), so a caller can tell a result still being written from a
    // complete one.
    QVERIFY(video.completedAt().isNull());
    QVERIFY(video.finish(&error));
    QVERIFY(video.completedAt().isValid());

    const QImage expected[] = {rgba.convertToFormat(QImage::Format_ARGB32), argb,
                               indexed.convertToFormat(QImage::Format_ARGB32)};
    // Goes back, forward and to the same frame twice, so each read has to find its own record
    // instead of continuing after the last one.
    for (qint64 index : {2, 0, 1, 1}) {
        VideoFrame frame;
        // Text left over from an earlier failure must not make a good read fail.
        error = QStringLiteral("stale");
        QVERIFY(video.readFrame(index, &frame, &error));
        QCOMPARE(frame.image.format(), QImage::Format_ARGB32);
        QCOMPARE(frame.image, expected[index]);
        // Frame 2 must come back with time 300 and index 252: the index passed to readFrame()
        // counts stored frames, while frameIndex keeps the number from the source.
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
    // The "constructed" stage skips create(), so it meets a store without a folder. The other two
    // already hold one good frame.
    if (stage != QLatin1String("constructed")) {
        QVERIFY(video.create(&error));
        QVERIFY(video.writeFrame(frameOf(patternImage(8, 8, 1), 0, 0), &error));
    }
    if (stage == QLatin1String("finished"))
        QVERIFY(video.finish(&error));

    const QImage image = stage == QLatin1String("null image") ? QImage() : patternImage(8, 8, 2);
    // Taken before the refused write and compared after it, since a failed write must leave
    // neither a counted frame nor counted bytes.
    const qint64 framesBefore = video.frameCount();
    const qint64 bytesBefore = video.storageBytes();
    QVERIFY(!video.writeFrame(frameOf(image, 33333, 1), &error));
    QCOMPARE(error, kTemporaryVideoWriteMessage);
    QCOMPARE(video.frameCount(), framesBefore);
    QCOMPARE(video.storageBytes(), bytesBefore);
    // error may be null; the refusal is then told by the return value alone.
    QVERIFY(!video.writeFrame(frameOf(image, 33333, 1), nullptr));

    if (stage == QLatin1String("finished")) {
        // Cleared so that the message has to come from the second finish() and not from the
        // refused write above.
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
    // Two frames are written, so 2 is the first index past the end.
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
    // A value the store would not produce from the frames written here. Finding it unchanged shows
    // that a refused read does not touch the caller's frame.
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
    // Both shapes take the same space, 16 * 4 * 8 = 512 and 8 * 4 * 16 = 512 bytes. A check of the
    // byte count cannot tell them apart; width and height have to be compared.
    QVERIFY(video.writeFrame(frameOf(patternImage(8, 16, 2), 1, 1), &error));
    QVERIFY(video.writeFrame(frameOf(patternImage(16, 8, 3), 2, 2), &error));
    QVERIFY(video.finish(&error));
    QCOMPARE(video.frameCount(), 3);

    VideoFrame frame;
    QVERIFY(!video.readFrame(1, &frame, &error));
    QCOMPARE(error, kTemporaryVideoReadMessage);
    // The refused read before it must not disturb the position or state needed for the next frame.
    QVERIFY(video.readFrame(2, &frame, &error));
    QCOMPARE(frame.image, patternImage(16, 8, 3));
}

void TemporaryVideoTest::destructionRemovesFolder()
{
    QString folder;
    {
        // The inner block ends the video's life while the test goes on, so the folder can be
        // looked for afterwards.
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
    // The result's own folder goes but the root stays, as other results may live in it.
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(QFileInfo::exists(TemporaryVideo::rootPath()));
}

void TemporaryVideoTest::cleanupKeepsLiveResultOfThisProcess()
{
    TemporaryVideo live(infoOfSize(8, 8));
    QString error;
    QVERIFY(live.create(&error));
    // The owner is this very process, so the cleanup must recognise a lock held through another
    // object in it, not just one held by another process.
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
    // One wait may end with part of a line or with nothing, hence the loop. It also ends when the
    // child has died; the path is then empty and the check below prints what the child wrote to
    // standard error.
    while (!child.canReadLine() && child.state() == QProcess::Running)
        child.waitForReadyRead(10000);
    const QString folder = QString::fromLocal8Bit(child.readLine()).trimmed();
    QVERIFY2(QFileInfo(folder).isDir(), qPrintable(child.readAllStandardError()));

    TemporaryVideo::removeStaleResults();
    QVERIFY(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("frames.bin"))));

    // A killed owner leaves its folder and lock file behind, as a crash would.
    child.kill();
    // The lock is freed when the process is gone, so cleaning up before this wait could still find
    // a living owner.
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
    // Zero turns off expiry by age, so the lock holds for as long as this process lives.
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
    // The one folder left is the stale one planted above: the failed create() left none of its own
    // behind.
    QCOMPARE(QDir(root).entryList({QStringLiteral("result-*")}, QDir::Dirs).size(), 1);

    cleanupLock.unlock();
    // The same call that did nothing before now removes the folder, so the held lock was what kept
    // it.
    TemporaryVideo::removeStaleResults();
    QVERIFY(!QFileInfo::exists(stale));
}

void TemporaryVideoTest::deadLockFilesNeverBlock_data()
{
    QTest::addColumn<QString>("lockName");
    QTest::addColumn<QString>("kind");
    for (const char* lock : {"cleanup.lock", "owner.lock"}) {
        for (const char* kind : {"empty", "garbage", "other host", "other user", "link"})
            QTest::addRow("%s %s", lock, kind) << QString::fromLatin1(lock) << QString::fromLatin1(kind);
    }
}

// A lock file that no living process holds, whatever it contains or whoever owns it, neither
// delays a new result nor keeps a dead one on disk.
void TemporaryVideoTest::deadLockFilesNeverBlock()
{
    QFETCH(QString, lockName);
    QFETCH(QString, kind);
    QByteArray content;
    // The length is given because the text holds a zero byte, at which a plain conversion would
    // stop. The other content has the form QLockFile writes, a process number, a program name and
    // a host name, here of a host that is not this one.
    if (kind == QLatin1String("garbage"))
        content = QByteArray("\x7f\x00\xff not a lock\n", 16);
    else if (kind == QLatin1String("other host"))
        content = "4242\nvexo-motion\nsome-other-host\n";

    QVERIFY(QDir().mkpath(TemporaryVideo::rootPath()));
    // The target for the "link" rows. It has to keep its content, so a lock opened through a link
    // must be neither emptied nor written.
    const QString victim = QDir(m_tempRoot.path()).filePath(QStringLiteral("victim.txt"));
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }

    const QString stale = plantStaleFolder(QStringLiteral("result-dead01"),
                                           lockName == QLatin1String("owner.lock") ? content : QByteArray());
    QVERIFY(!stale.isEmpty());
    // An owner lock lies in the stale result folder, the cleanup lock directly in the root.
    const QString lockPath = lockName == QLatin1String("owner.lock")
        ? QDir(stale).filePath(lockName)
        : QDir(TemporaryVideo::rootPath()).filePath(lockName);
    if (kind == QLatin1String("link")) {
        // QFile::link() does not replace an existing entry, and plantStaleFolder() has already put
        // an owner.lock there. For the cleanup lock there is nothing to remove.
        QFile::remove(lockPath);
        QVERIFY(QFile::link(victim, lockPath));
    } else {
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        QCOMPARE(lock.write(content), content.size());
        lock.close();
        // The tests run as root: handing the file to "nobody" makes it another user's.
        if (kind == QLatin1String("other user"))
            QCOMPARE(::chown(QFile::encodeName(lockPath).constData(), 65534, 65534), 0);
    }

    TemporaryVideo video(infoOfSize(8, 8));
    QString error;
    // create() runs the cleanup, so one preview tests both halves: it must succeed itself and take
    // the dead folder with it.
    QVERIFY2(previewOneFrame(video, &error), qPrintable(error));
    QVERIFY2(!QFileInfo::exists(stale), "the dead folder was kept");

    QFile kept(victim);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep me"));
}

void TemporaryVideoTest::lockEntriesThatAreNoLockFiles_data()
{
    QTest::addColumn<QString>("lockName");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("setAside");
    for (const char* lock : {"cleanup.lock", "owner.lock"}) {
        QTest::addRow("%s an empty folder", lock) << QString::fromLatin1(lock) << "empty folder" << false;
        QTest::addRow("%s a folder holding a file", lock) << QString::fromLatin1(lock) << "folder with a file" << true;
        QTest::addRow("%s a socket", lock) << QString::fromLatin1(lock) << "socket" << true;
        QTest::addRow("%s a named pipe", lock) << QString::fromLatin1(lock) << "named pipe" << true;
    }
}

// An entry under a lock's name that is no lock file (a folder, a socket, a pipe) never blocks a
// preview and never keeps a dead result on disk: an empty folder is removed, anything else is
// renamed out of the way, keeping what it holds.
void TemporaryVideoTest::lockEntriesThatAreNoLockFiles()
{
    QFETCH(QString, lockName);
    QFETCH(QString, kind);
    QFETCH(bool, setAside);
    const QString shared = sharedRoot();
    const QString stale = plantStaleFolder(QStringLiteral("result-dead05"), QByteArray());
    QVERIFY(!stale.isEmpty());
    const QString lockPath = QDir(lockName == QLatin1String("owner.lock") ? stale : shared).filePath(lockName);
    // Clears the name for the odd entry. The owner.lock from plantStaleFolder() stands there,
    // while the cleanup lock does not exist yet.
    QFile::remove(lockPath);
    if (kind == QLatin1String("empty folder")) {
        QVERIFY(QDir().mkdir(lockPath));
    } else if (kind == QLatin1String("folder with a file")) {
        QVERIFY(QDir().mkdir(lockPath));
        QVERIFY(writeFile(QDir(lockPath).filePath(QStringLiteral("notes.txt")), "keep me"));
    } else if (kind == QLatin1String("socket")) {
        // open() fails on a socket whatever its permissions are, so this stands for entries that
        // cannot be opened at all.
        QVERIFY(vexo::test_support::plantRefusingSocket(lockPath));
    } else {
        // On Linux a pipe can be opened for reading and writing at once, so an open that succeeds
        // does not yet prove a lock file.
        QCOMPARE(::mkfifo(QFile::encodeName(lockPath).constData(), 0600), 0);
    }

    TemporaryVideo video(infoOfSize(8, 8));
    QString error;
    QVERIFY2(previewOneFrame(video, &error), qPrintable(error));
    QVERIFY2(!QFileInfo::exists(stale), "the dead folder was kept");

    // The search is in the root for both locks: an odd owner.lock has to leave its result folder
    // before that folder can be deleted. QDir::System is needed because Qt does not list sockets
    // and pipes without it.
    const QStringList aside = QDir(shared).entryList({lockName + QStringLiteral(".aside-*")},
                                                     QDir::AllEntries | QDir::System | QDir::Hidden);
    QCOMPARE(aside.size(), setAside ? 1 : 0);
    // value(0) gives an empty name for an empty list, where at(0) would abort the run.
    if (kind == QLatin1String("folder with a file"))
        QCOMPARE(readFile(QDir(shared).filePath(aside.value(0) + QStringLiteral("/notes.txt"))), QByteArray("keep me"));
    // A regular file must now stand in place of the odd entry. isFile() follows links, hence the
    // second test. In the owner.lock rows the path has gone with its folder.
    if (lockName == QLatin1String("cleanup.lock"))
        QVERIFY(QFileInfo(lockPath).isFile() && !QFileInfo(lockPath).isSymLink());
    // The next preview finds everything in order.
    TemporaryVideo next(infoOfSize(8, 8));
    QVERIFY2(next.create(&error), qPrintable(error));
}

void TemporaryVideoTest::lockEntriesOfANonRootUser_data()
{
    QTest::addColumn<QString>("lockName");
    QTest::addColumn<QString>("kind");
    for (const char* lock : {"cleanup.lock", "owner.lock"}) {
        for (const char* kind : {"unreadable", "another user's"})
            QTest::addRow("%s %s", lock, kind) << QString::fromLatin1(lock) << QString::fromLatin1(kind);
    }
}

// An ordinary user cannot open a lock file without read and write permission, nor one of another
// user: a stale result of theirs is removed all the same, and previews go on.
void TemporaryVideoTest::lockEntriesOfANonRootUser()
{
    QFETCH(QString, lockName);
    QFETCH(QString, kind);
    // Root may open files whatever their mode, so the case needs a child without root's rights,
    // and only root can start one.
    if (::geteuid() != 0)
        QSKIP("running as another user needs root");
    useSharedTemporaryFolder();
    const QString shared = sharedRoot();
    QVERIFY(QDir().mkdir(shared));
    const QString stale = plantStaleFolder(QStringLiteral("result-dead06"), QByteArray(), shared);
    QVERIFY(!stale.isEmpty());
    const QString lockPath = QDir(lockName == QLatin1String("owner.lock") ? stale : shared).filePath(lockName);
    // Written for both lock names, so that the handover below finds every entry it lists.
    QVERIFY(writeFile(QDir(shared).filePath(QStringLiteral("cleanup.lock")), QByteArray()));
    // The root, the stale folder and their files all become the other user's, each by its own call
    // since lchown() does not descend. Otherwise the child would see a root that is not its own
    // and go elsewhere.
    for (const QString& path : {shared, stale, QDir(stale).filePath(QStringLiteral("frames.bin")),
                                QDir(stale).filePath(QStringLiteral("owner.lock")),
                                QDir(shared).filePath(QStringLiteral("cleanup.lock"))})
        QVERIFY(handToOtherUser(path));
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 0700), 0);
    QCOMPARE(::chmod(QFile::encodeName(stale).constData(), 0700), 0);
    // Either mode 0 on a file the child owns, or a file given back to root inside a folder the
    // child owns. In both cases open() fails, yet renaming or deleting needs just write access to
    // the folder, which the child has.
    if (kind == QLatin1String("unreadable"))
        QCOMPARE(::chmod(QFile::encodeName(lockPath).constData(), 0), 0);
    else
        QCOMPARE(::lchown(QFile::encodeName(lockPath).constData(), 0, 0), 0);

    QByteArray folder;
    QCOMPARE(runAsOtherUser({QStringLiteral("--preview")}, m_sharedTemp.path(), &folder), 0);
    // The result must lie in the shared root itself. A child that gave up on the lock and moved to
    // its own root would not have shown that the entry was dealt with.
    QCOMPARE(QFileInfo(QString::fromLocal8Bit(folder.trimmed())).absolutePath(), shared);
    QVERIFY2(!QFileInfo::exists(stale), "the dead folder was kept");
}

// A living owner holds its lock whatever the file's permissions: its result stays.
void TemporaryVideoTest::liveResultWithUnreadableLockIsKept()
{
    if (::geteuid() != 0)
        QSKIP("running as another user needs root");
    useSharedTemporaryFolder();
    QProcess holder;
    startAsOtherUser(holder, {QStringLiteral("--hold-result")}, m_sharedTemp.path());
    QVERIFY(holder.waitForStarted());
    while (!holder.canReadLine() && holder.state() == QProcess::Running)
        holder.waitForReadyRead(10000);
    const QString folder = QString::fromLocal8Bit(holder.readLine()).trimmed();
    QVERIFY2(QFileInfo(folder).isDir(), qPrintable(holder.readAllStandardError()));
    // The holder opened the file before this, and a change of mode does not affect an open
    // descriptor or its lock. From here on another process of that user can no longer open it to
    // test the lock.
    QCOMPARE(::chmod(QFile::encodeName(QDir(folder).filePath(QStringLiteral("owner.lock"))).constData(), 0), 0);

    // The counterpart of the "unreadable" rows in lockEntriesOfANonRootUser(): the open fails here
    // too, but the owner lives. A failed open must therefore not be taken as proof of a dead
    // owner.
    QCOMPARE(runAsOtherUser({QStringLiteral("--remove-stale")}, m_sharedTemp.path()), 0);
    QVERIFY(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("frames.bin"))));

    // Ends the holder in the orderly way: its read loop stops, its destructor runs, and the folder
    // goes in spite of the lock's mode.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished());
    QCOMPARE(holder.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(folder));
}

void TemporaryVideoTest::cleanupLockOfLiveProcessIsRespected()
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-cleanup-lock")});
    QVERIFY(child.waitForStarted());
    while (!child.canReadLine() && child.state() == QProcess::Running)
        child.waitForReadyRead(10000);
    // From this line on the child holds the lock, so the cleanup below cannot get in before it.
    QCOMPARE(child.readLine().trimmed(), QByteArray("locked"));

    const QString stale = plantStaleFolder(QStringLiteral("result-dead02"), QByteArray());
    QVERIFY(!stale.isEmpty());
    // The folder is plainly stale, but without the cleanup lock the call has to leave it.
    TemporaryVideo::removeStaleResults();
    QVERIFY(QFileInfo::exists(QDir(stale).filePath(QStringLiteral("frames.bin"))));

    // The child ends when its input closes, and the lock ends with it. Waiting for that makes the
    // second cleanup certain to find the lock free.
    child.closeWriteChannel();
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitCode(), 0);
    TemporaryVideo::removeStaleResults();
    QVERIFY(!QFileInfo::exists(stale));
}

void TemporaryVideoTest::folderAndFilesArePrivate()
{
    TemporaryVideo video(infoOfSize(8, 8));
    QString error;
    QVERIFY2(video.create(&error), qPrintable(error));
    const auto mode = [](const QString& path) {
        struct stat status {};
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
    };
    // Exact values, so a missing right for the owner fails as well as an extra one for group or
    // others.
    QCOMPARE(mode(TemporaryVideo::rootPath()), 0700);
    QCOMPARE(mode(video.folderPath()), 0700);
    QCOMPARE(mode(QDir(video.folderPath()).filePath(QStringLiteral("frames.bin"))), 0600);
    QCOMPARE(mode(QDir(video.folderPath()).filePath(QStringLiteral("owner.lock"))), 0600);
}

void TemporaryVideoTest::rootOfAnotherUserIsNotEntered_data()
{
    // Four things that can stand in place of the shared root, each with the own root free and with
    // it taken.
    QTest::addColumn<QString>("taken");
    QTest::addColumn<bool>("ownRootTaken");
    for (const char* taken : {"another user's root", "a link", "a file", "a root open to other users"}) {
        QTest::addRow("%s in place of the shared root", taken) << QString::fromLatin1(taken) << false;
        QTest::addRow("%s, and the own root another user's", taken) << QString::fromLatin1(taken) << true;
    }
}

// Whatever stands under the shared root's name, when it is not this user's private folder, could
// be changed under us at any time: nothing is created in it, nothing in it is removed, and no
// link is followed. This user's results then go to the own root beside it, under the same checks.
void TemporaryVideoTest::rootOfAnotherUserIsNotEntered()
{
    QFETCH(QString, taken);
    QFETCH(bool, ownRootTaken);
    const QString shared = sharedRoot();
    QTemporaryDir elsewhere(QDir(m_tempRoot.path()).filePath(QStringLiteral("target-XXXXXX")));
    QVERIFY(elsewhere.isValid());
    // Stays empty in the "a file" row, where no folder exists to hold a stale result; the check
    // after the cleanup is skipped there.
    QString stale;
    // The target is a private folder of this user and would pass as a root by itself. The link
    // alone has to rule it out.
    if (taken == QLatin1String("a link")) {
        stale = QDir(elsewhere.path()).filePath(QStringLiteral("result-old000"));
        QVERIFY(QDir().mkpath(stale));
        QVERIFY(QFile::link(elsewhere.path(), shared));
    } else if (taken == QLatin1String("a file")) {
        QVERIFY(writeFile(shared, "not a folder"));
    } else {
        // The dead result inside belongs to this user and would be removed in a proper root. Only
        // the owner or the mode of the root, changed after planting, stands against it.
        stale = plantStaleFolder(QStringLiteral("result-dead03"), QByteArray());
        QVERIFY(!stale.isEmpty());
        if (taken == QLatin1String("another user's root"))
            QVERIFY(handToOtherUser(shared));
        else
            QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    }
    const QString own = userRoot();
    if (ownRootTaken) {
        QVERIFY(QDir().mkdir(own));
        QVERIFY(handToOtherUser(own));
    }
    // In the "a link" row the target is listed directly. For a plain file the list is empty, and
    // its content is compared at the end instead.
    const QStringList entriesBefore = QDir(QFileInfo(shared).isSymLink() ? elsewhere.path() : shared)
                                          .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    TemporaryVideo::removeStaleResults();
    if (!stale.isEmpty())
        QVERIFY(QFileInfo::exists(stale));

    TemporaryVideo video(infoOfSize(8, 8));
    QString error;
    if (ownRootTaken) {
        // There is no third place to go: with both roots taken, creation fails and the other
        // user's folder stays empty.
        QVERIFY(!video.create(&error));
        QCOMPARE(error, kTemporaryVideoWriteMessage);
        QVERIFY(video.folderPath().isEmpty());
        QCOMPARE(QDir(own).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    } else {
        QVERIFY2(previewOneFrame(video, &error), qPrintable(error));
        // rootPath() has to name the root really in use, not the shared one that was refused.
        QCOMPARE(TemporaryVideo::rootPath(), own);
        QCOMPARE(QFileInfo(video.folderPath()).absolutePath(), own);
        QCOMPARE(modeOf(own), 0700);
        QCOMPARE(ownerOf(own), ::geteuid());
    }
    // Compared after both the cleanup and the preview, so neither may have added or removed
    // anything.
    QCOMPARE(QDir(QFileInfo(shared).isSymLink() ? elsewhere.path() : shared)
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             entriesBefore);
    if (taken == QLatin1String("a file"))
        QCOMPARE(readFile(shared), QByteArray("not a folder"));
}

void TemporaryVideoTest::cleanupCoversTheOwnRoot_data()
{
    QTest::addColumn<bool>("sharedTaken");
    QTest::addRow("shared root another user's") << true;
    QTest::addRow("shared root this user's again") << false;
}

// Results in the own root are removed by the same cleanup once their owner is gone, also after
// the shared root has become this user's again (its former holder's folder went with a reboot).
void TemporaryVideoTest::cleanupCoversTheOwnRoot()
{
    QFETCH(bool, sharedTaken);
    // The shared root exists in both rows and differs just in its owner. Handed over, it is out of
    // bounds; kept, it is the first choice and the own root is the one easily forgotten.
    QVERIFY(QDir().mkdir(sharedRoot()));
    if (sharedTaken)
        QVERIFY(handToOtherUser(sharedRoot()));
    const QString own = userRoot();
    QVERIFY(QDir().mkdir(own));
    // Set by hand because mkdir() leaves the mode to the umask, and a root open to others would be
    // refused instead of cleaned.
    QCOMPARE(::chmod(QFile::encodeName(own).constData(), 0700), 0);
    const QString stale = QDir(own).filePath(QStringLiteral("result-dead07"));
    QVERIFY(QDir().mkdir(stale));
    QVERIFY(writeFile(QDir(stale).filePath(QStringLiteral("frames.bin")), QByteArray(4096, 'f')));
    QVERIFY(writeFile(QDir(stale).filePath(QStringLiteral("owner.lock")), QByteArray()));

    // One call has to cover the own root in both rows, also when new results would go to the
    // shared one.
    TemporaryVideo::removeStaleResults();
    QVERIFY(!QFileInfo::exists(stale));
}

void TemporaryVideoTest::twoUsersShareOneTemporaryFolder_data()
{
    QTest::addColumn<bool>("otherUserFirst");
    QTest::addRow("this user first") << false;
    QTest::addRow("the other user first") << true;
}

// Two ordinary users of one machine with one temporary folder: whoever previews first owns the
// shared root, and the other's previews go to a root of their own.
void TemporaryVideoTest::twoUsersShareOneTemporaryFolder()
{
    QFETCH(bool, otherUserFirst);
    if (::geteuid() != 0)
        QSKIP("running a preview as another user needs root");
    useSharedTemporaryFolder();
    QByteArray otherFolder;
    if (otherUserFirst)
        QCOMPARE(runAsOtherUser({QStringLiteral("--preview")}, m_sharedTemp.path(), &otherFolder), 0);

    // Lives until the end of the test, so in the "this user first" row the other user's preview
    // runs while a result is alive in the shared root.
    TemporaryVideo video(infoOfSize(8, 8));
    QString error;
    QVERIFY2(previewOneFrame(video, &error, 2), qPrintable(error));

    if (!otherUserFirst)
        QCOMPARE(runAsOtherUser({QStringLiteral("--preview")}, m_sharedTemp.path(), &otherFolder), 0);
    const QString firstRoot = sharedRoot();
    const QString ours = QFileInfo(video.folderPath()).absolutePath();
    // The child's result folder is already gone, so its root is taken from the printed path as
    // text.
    const QString theirs = QFileInfo(QString::fromLocal8Bit(otherFolder.trimmed())).absolutePath();
    QCOMPARE(otherUserFirst ? theirs : ours, firstRoot);
    // With this user, root, first, the other's results lie under the name ending in "-65534". With
    // the other first, this user's lie under "-0".
    QCOMPARE(otherUserFirst ? ours : theirs, otherUserFirst ? userRoot() : userRoot(kOtherUser));
    QCOMPARE(ownerOf(firstRoot), otherUserFirst ? kOtherUser : ::geteuid());
}

void TemporaryVideoTest::frameFileNeverWrittenThroughPlantedLink_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addRow("link planted in the new folder") << "link in folder";
    QTest::addRow("folder swapped for one holding a link") << "folder swapped";
}

void TemporaryVideoTest::frameFileNeverWrittenThroughPlantedLink()
{
    QFETCH(QString, mode);
    // Both variables are set before the hook is installed, since create() calls it right after
    // making the folder.
    g_plantMode = mode;
    g_victimPath = QDir(m_tempRoot.path()).filePath(QStringLiteral("victim.bin"));
    {
        QFile file(g_victimPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("precious");
    }
    TemporaryVideo::setFolderCreatedHookForTesting(plantLinkInFolder);
    {
        // The inner block destroys the video before the victim is read, so the removal of the
        // folder is tested too: it must not reach through the link either.
        TemporaryVideo video(infoOfSize(8, 8));
        QString error;
        // Refusing is as good as writing elsewhere; writing through the link is not.
        if (video.create(&error)) {
            QVERIFY(video.writeFrame(frameOf(patternImage(8, 8, 1), 0, 0), &error));
            QVERIFY(video.finish(&error));
            VideoFrame frame;
            // A store that accepts the folder must also have its frame in a file of its own, as
            // the read has to return what was written.
            QVERIFY2(video.readFrame(0, &frame, &error), qPrintable(error));
            QCOMPARE(frame.image, patternImage(8, 8, 1));
        } else {
            QCOMPARE(error, kTemporaryVideoWriteMessage);
        }
    }
    // The hook belongs to the class, not to one object, so it would go on tampering with the
    // results of later tests.
    TemporaryVideo::setFolderCreatedHookForTesting(nullptr);
    QFile victim(g_victimPath);
    QVERIFY(victim.open(QIODevice::ReadOnly));
    // Holds in either outcome: the planted link must not have led to the file being emptied,
    // overwritten or extended.
    QCOMPARE(victim.readAll(), QByteArray("precious"));
}

int main(int argc, char** argv)
{
    // The child modes are handled before Qt Test sees the arguments, which it would reject as
    // unknown options. They return without creating an application object.
    if (argc >= 2 && qstrcmp(argv[1], "--hold-result") == 0)
        return holdResultForParent();
    if (argc >= 2 && qstrcmp(argv[1], "--hold-cleanup-lock") == 0)
        return holdCleanupLockForParent();
    if (argc >= 2 && qstrcmp(argv[1], "--preview") == 0)
        return previewOnce();
    // Returns 0 whatever the cleanup did, so the parent has to look at the folders to learn the
    // result.
    if (argc >= 2 && qstrcmp(argv[1], "--remove-stale") == 0) {
        TemporaryVideo::removeStaleResults();
        return 0;
    }
    QCoreApplication app(argc, argv);
    TemporaryVideoTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_temporary_video.moc"
