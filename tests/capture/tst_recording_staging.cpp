// The camera save's staging folder: what the cleanup before a save removes (only a folder that
// a save made and that no running save holds) and what it leaves whole; and saves of several
// instances that create and sweep staging folders in one folder at the same time.

#include "capture/recording_staging.h"
#include "tests/support/folder_snapshot.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using vexo::camera::transfer::RecordingStaging;
using vexo::test_support::folderSnapshot;

namespace {

// A user id that is not the test's (tests run as root, which may give files away).
constexpr uid_t kOtherUser = 12345;

bool makeFolder(const QString& path, mode_t mode)
{
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0
        && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

bool makeFile(const QString& path, const QByteArray& bytes = QByteArray("data"))
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool giveAway(const QString& path)
{
    return ::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) == 0;
}

const char* const kHammerOption = "--hammer-saves";
constexpr int kHammerSeconds = 4;

struct HammerCounts {
    int saves = 0;
    int refused = 0;
    int lost = 0;
};

// Four saves at a time into folder, one after another in each thread, until the time is up.
HammerCounts hammerSaves(const QString& folder, int seconds)
{
    constexpr int kThreads = 4;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::atomic<int> saves{0};
    std::atomic<int> refused{0};
    std::atomic<int> lost{0};
    const auto exists = [](const QString& path) {
        struct stat state {};
        return ::lstat(QFile::encodeName(path).constData(), &state) == 0;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            while (std::chrono::steady_clock::now() < deadline) {
                RecordingStaging staging;
                QString error;
                if (!staging.create(folder, &error)) {
                    ++refused;
                    continue;
                }
                ++saves;
                const int chapter = staging.createFile(QStringLiteral("chapter0000.mp4"), &error);
                const bool written = chapter >= 0 && ::write(chapter, "x", 1) == 1;
                if (chapter >= 0)
                    ::close(chapter);
                RecordingStaging::removeAbandoned(folder);
                // The folder is still there under its name, with its chapter and lock in it.
                if (!written || !exists(staging.path() + QStringLiteral("/chapter0000.mp4"))
                    || !exists(staging.path() + QStringLiteral("/lock")))
                    ++lost;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return {saves.load(), refused.load(), lost.load()};
}

// The other instance of the concurrent case: prints its counts.
int runHammer(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 4)
        return 2;
    const HammerCounts counts = hammerSaves(arguments.at(2), arguments.at(3).toInt());
    std::printf("%d %d %d\n", counts.saves, counts.refused, counts.lost);
    return 0;
}

} // namespace

class TestRecordingStaging : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_elsewhere;

    QString entry(const QString& name) const { return m_dir->filePath(name); }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_elsewhere = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid() && m_elsewhere->isValid());
    }

    void cleanupOverLookAlikes_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("removed");
        // Another user renamed a folder of this user's (0755, with a file of the user's) to a
        // staging name in a world-writable folder.
        QTest::addRow("renamed project folder of mode 0755") << "project" << false;
        QTest::addRow("folder of this user of mode 0755 holding only a lock file") << "openLockOnly" << false;
        QTest::addRow("private folder of mode 0750") << "groupReadable" << false;
        QTest::addRow("private folder with a foreign file beside the lock") << "foreignFile" << false;
        QTest::addRow("private folder with a sub-folder") << "subFolder" << false;
        QTest::addRow("private folder whose chapter is a link") << "chapterLink" << false;
        QTest::addRow("private folder with another user's chapter") << "foreignChapter" << false;
        QTest::addRow("link to a private staging-like folder") << "folderLink" << false;
        QTest::addRow("another user's staging folder") << "otherUsersFolder" << false;
        QTest::addRow("file under a staging name") << "plainFile" << false;
        QTest::addRow("name one character too long") << "longName" << false;
        QTest::addRow("name with a character mkdtemp never uses") << "oddCharacter" << false;
        QTest::addRow("staging folder of a running save") << "heldLock" << false;
        QTest::addRow("abandoned save with chapters and the joined file") << "abandoned" << true;
        QTest::addRow("abandoned save with its lock file only") << "abandonedEmpty" << true;
        // A save killed between making its folder and its lock file: no running save can be in
        // such a folder, whatever its age (a save makes its lock first and checks it kept it).
        QTest::addRow("abandoned save without its lock file") << "abandonedNoLock" << true;
        QTest::addRow("abandoned save without its lock file, made a moment ago") << "youngNoLock" << true;
    }

    // The cleanup before every save removes a folder only when everything shows that a save
    // made it and that no save holds it; anything else stays exactly as it was.
    void cleanupOverLookAlikes()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, removed);
        QString name = RecordingStaging::namePrefix + QStringLiteral("abc123");
        const QString victim = m_elsewhere->filePath(QStringLiteral("victim"));
        QVERIFY(makeFile(victim, "someone's file"));
        int held = -1;
        const auto release = qScopeGuard([&held] {
            if (held >= 0)
                ::close(held);
        });

        const auto staged = [this](const QString& folder, mode_t mode, const QStringList& files) {
            if (!makeFolder(folder, mode))
                return false;
            for (const QString& file : files) {
                if (!makeFile(folder + QLatin1Char('/') + file))
                    return false;
            }
            return true;
        };
        const QString folder = entry(name);
        if (scenario == "project") {
            QVERIFY(staged(folder, 0755, {"notes.txt"}));
        } else if (scenario == "openLockOnly") {
            QVERIFY(staged(folder, 0755, {"lock"}));
        } else if (scenario == "groupReadable") {
            QVERIFY(staged(folder, 0750, {"lock", "chapter0000.mp4"}));
        } else if (scenario == "foreignFile") {
            QVERIFY(staged(folder, 0700, {"lock", "chapter0000.mp4", "notes.txt"}));
        } else if (scenario == "subFolder") {
            QVERIFY(staged(folder, 0700, {"lock", "chapter0000.mp4"}));
            QVERIFY(staged(folder + QStringLiteral("/final.mp4"), 0700, {"kept.txt"}));
        } else if (scenario == "chapterLink") {
            QVERIFY(staged(folder, 0700, {"lock"}));
            QVERIFY(QFile::link(victim, folder + QStringLiteral("/chapter0000.mp4")));
        } else if (scenario == "foreignChapter") {
            QVERIFY(staged(folder, 0700, {"lock", "chapter0000.mp4"}));
            QVERIFY(giveAway(folder + QStringLiteral("/chapter0000.mp4")));
        } else if (scenario == "folderLink") {
            const QString target = m_elsewhere->filePath(QStringLiteral("private"));
            QVERIFY(staged(target, 0700, {"lock", "chapter0000.mp4"}));
            QVERIFY(QFile::link(target, folder));
        } else if (scenario == "otherUsersFolder") {
            QVERIFY(staged(folder, 0700, {"lock", "chapter0000.mp4"}));
            QVERIFY(giveAway(folder + QStringLiteral("/lock")) && giveAway(folder + QStringLiteral("/chapter0000.mp4"))
                    && giveAway(folder));
        } else if (scenario == "plainFile") {
            QVERIFY(makeFile(folder));
        } else if (scenario == "longName") {
            name += QLatin1Char('4');
            QVERIFY(staged(entry(name), 0700, {"lock"}));
        } else if (scenario == "oddCharacter") {
            name = RecordingStaging::namePrefix + QStringLiteral("abc-12");
            QVERIFY(staged(entry(name), 0700, {"lock"}));
        } else if (scenario == "heldLock") {
            QVERIFY(staged(folder, 0700, {"lock", "chapter0000.mp4"}));
            held = ::open(QFile::encodeName(folder + QStringLiteral("/lock")).constData(), O_RDWR | O_CLOEXEC);
            QVERIFY(held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0);
        } else if (scenario == "abandoned") {
            QVERIFY(staged(folder, 0700, {"lock", "chapter0000.mp4", "chapter0001.mp4", "final.mp4"}));
        } else if (scenario == "abandonedEmpty") {
            QVERIFY(staged(folder, 0700, {"lock"}));
        } else if (scenario == "abandonedNoLock" || scenario == "youngNoLock") {
            QVERIFY(staged(folder, 0700, {"chapter0000.mp4"}));
        } else {
            QFAIL("unknown scenario");
        }
        // What lies in a folder is mostly older than a minute: a user's project folder, what
        // a save killed long ago left.
        if (scenario != "youngNoLock") {
            const struct timespec hourAgo[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
            for (const QString& aged : QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
                QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(entry(aged)).constData(), hourAgo, AT_SYMLINK_NOFOLLOW), 0);
        }
        const QStringList before = folderSnapshot(m_dir->path());
        const QStringList elsewhere = folderSnapshot(m_elsewhere->path());

        const QStringList result = RecordingStaging::removeAbandoned(m_dir->path());

        QCOMPARE(folderSnapshot(m_elsewhere->path()), elsewhere);
        if (removed) {
            QCOMPARE(result, QStringList{name});
            QCOMPARE(folderSnapshot(m_dir->path()), QStringList{before.first()});
        } else {
            QCOMPARE(result, QStringList());
            QCOMPARE(folderSnapshot(m_dir->path()), before);
        }
    }

    // Saves of two instances into one folder: in each, several saves create their staging
    // folder, write a chapter and sweep the folder (as every save does first) while all others
    // do the same. No save may ever find its own folder or chapter gone.
    void concurrentSavesNeverLoseTheirFolder()
    {
        const QString folder = m_dir->path();
        QProcess other;
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        other.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kHammerOption), folder, QString::number(kHammerSeconds)});
        QVERIFY2(other.waitForStarted(), qPrintable(other.errorString()));
        const HammerCounts here = hammerSaves(folder, kHammerSeconds);
        QVERIFY(other.waitForFinished((kHammerSeconds + 30) * 1000));
        const QList<QByteArray> counts = other.readAllStandardOutput().trimmed().split(' ');
        QCOMPARE(counts.size(), 3);
        qInfo("this instance: %d saves, %d refused, %d lost; the other: %s saves, %s refused, %s lost",
              here.saves, here.refused, here.lost, counts[0].constData(), counts[1].constData(),
              counts[2].constData());
        QVERIFY(here.saves > 1000 && counts[0].toInt() > 1000);
        QCOMPARE(here.lost, 0);
        QCOMPARE(counts[2].toInt(), 0);
        QCOMPARE(here.refused, 0);
        QCOMPARE(counts[1].toInt(), 0);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
    }
};

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], kHammerOption) == 0)
        return runHammer(argc, argv);
    QCoreApplication application(argc, argv);
    TestRecordingStaging test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_recording_staging.moc"
