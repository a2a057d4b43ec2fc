// Staging files beside a result: their names, their lock, and the sweep that removes what a
// killed run left (and nothing else), also while other runs create and sweep at the same time.

#include "media/staging_entries.h"
#include "tests/support/folder_snapshot.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vexo;
using test_support::folderSnapshot;

namespace {

// Spelled from the module's own constant, while the tests write ".vexo-export-" out in full. A
// changed prefix therefore fails names() instead of passing unnoticed.
const QByteArray kPrefix = media::videoStagingPrefix;
// A bare number is enough for chown(), so no account with this id has to exist. The same value
// serves as user and group.
constexpr uid_t kOtherUser = 12345;

// startHolder() passes this as the first argument and main() looks for it there, before Qt Test
// can read the command line.
const char* const kHoldOption = "--hold-staging-file";

// A short write counts as failure, so a scenario does not go on with half a file. WriteOnly also
// empties a file that already stands at the path.
bool makeFile(const QString& path, const QByteArray& bytes = QByteArray("data"))
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The child of the killed-run case: creates one staging file in the folder, prints its path
// and waits until it is killed.
int runHolder(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    // The three are the program, the hold option and the folder. Exit code 2 tells a wrong call
    // from 1, a staging file that could not be created.
    if (arguments.size() != 3)
        return 2;
    // Has to stay in scope until the process ends, because its lock goes with it. The loop below
    // never returns, so no destructor runs and the kill leaves the file in the folder.
    media::ExclusiveFile file;
    QString path;
    QString error;
    if (media::createStagingFile(arguments.at(2), kPrefix, ".mp4", &file, &path, &error)
        != media::ExclusiveFile::Outcome::Created)
        return 1;
    std::printf("%s\n", qPrintable(path));
    // Standard output is a pipe here and so fully buffered. Without the flush the path would stay
    // in the child and startHolder() would wait its 10 seconds in vain.
    std::fflush(stdout);
    // pause() returns after a handled signal, hence the loop.
    for (;;)
        ::pause();
}

} // namespace

// Each test works in a folder of its own that init() makes. The sweep is driven by a table of
// scenarios, and cases that need a second process start this same executable again as the holder.
class TestStagingEntries : public QObject {
    Q_OBJECT

private:
    // Qt Test uses one object for all tests, so this outlives a single test. Assigning a new
    // folder in init() destroys the earlier one and removes its content, rows of a data table
    // included.
    std::unique_ptr<QTemporaryDir> m_dir;

    QString entry(const QString& name) const { return m_dir->filePath(name); }

    // A staging file made by another process, which holds it until killed.
    bool startHolder(QProcess* holder, QString* path)
    {
        holder->start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kHoldOption), m_dir->path()});
        // A child that fails exits without printing, which ends the wait for output with false.
        // The caller's QVERIFY then stops the test before any sweep runs.
        if (!holder->waitForStarted() || !holder->waitForReadyRead(10000))
            return false;
        *path = QString::fromLocal8Bit(holder->readLine()).trimmed();
        return !path->isEmpty();
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void names()
    {
        const QByteArray name = media::newStagingName(kPrefix, ".json");
        // The anchors matter: without them a longer name that merely contains a valid one would
        // match too.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\.vexo-export-[A-Za-z0-9]{6}\\.json$"))
                     .match(QString::fromLatin1(name))
                     .hasMatch(),
                 name.constData());
        QVERIFY(media::isStagingName(name, kPrefix, ".json"));
        // The suffix is part of the match, so a sweep for one kind of file leaves the other kind
        // alone.
        QVERIFY(!media::isStagingName(name, kPrefix, ".mp4"));
        // Near misses, one rule each: five characters instead of six, then seven, then an
        // underscore among them, then the leading dot missing.
        QVERIFY(!media::isStagingName(".vexo-export-abc12.mp4", kPrefix, ".mp4"));
        QVERIFY(!media::isStagingName(".vexo-export-abc1234.mp4", kPrefix, ".mp4"));
        QVERIFY(!media::isStagingName(".vexo-export-abc_12.mp4", kPrefix, ".mp4"));
        QVERIFY(!media::isStagingName("vexo-export-abc123.mp4", kPrefix, ".mp4"));
        QVERIFY(media::newStagingName(kPrefix, ".mp4") != media::newStagingName(kPrefix, ".mp4"));
    }

    // A new staging file is empty, private to this run by its lock, and nobody else's.
    void createdFileIsLocked()
    {
        media::ExclusiveFile file;
        QString path;
        QString error;
        QCOMPARE(media::createStagingFile(m_dir->path(), kPrefix, ".mp4", &file, &path, &error),
                 media::ExclusiveFile::Outcome::Created);
        QCOMPARE(QFileInfo(path).absolutePath(), m_dir->path());
        QVERIFY(file.namedBy(path));
        QCOMPARE(file.size(), qint64(0));
        // flock() locks belong to the open file description, not to the process. A second open()
        // in this same process therefore meets the lock just as another run would.
        const int other = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(other >= 0);
        // LOCK_NB turns a held lock into an immediate -1; without it the test would wait for
        // itself forever.
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), -1);
        ::close(other);
        // The sweep runs in the process that holds the file, so being this run's own file must not
        // make it look abandoned.
        QCOMPARE(media::removeAbandonedStagingFiles(m_dir->path(), kPrefix, {".mp4"}), QStringList());
        QVERIFY(file.namedBy(path));
    }

    // The first column selects the branch in sweep() that builds the entry, and a word without a
    // branch ends in QFAIL. Only the first three rows expect a removal.
    void sweep_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("removed");
        QTest::addRow("file of a run that was killed") << "killed" << true;
        QTest::addRow("leftover with no holder") << "leftover" << true;
        QTest::addRow("JSON leftover with no holder") << "leftoverJson" << true;
        QTest::addRow("file of a running export of another process") << "running" << false;
        QTest::addRow("another user's staging file") << "otherUser" << false;
        QTest::addRow("link under a staging name") << "link" << false;
        QTest::addRow("dangling link under a staging name") << "danglingLink" << false;
        QTest::addRow("file with a second name") << "hardLinked" << false;
        QTest::addRow("folder under a staging name") << "folder" << false;
        QTest::addRow("named pipe under a staging name") << "fifo" << false;
        QTest::addRow("other suffix") << "otherSuffix" << false;
        QTest::addRow("name one character too short") << "shortName" << false;
        QTest::addRow("the user's own file of a similar name") << "similar" << false;
    }

    // The sweep before an export removes exactly the staging files of this user that no
    // running export holds, and leaves everything else as it was.
    void sweep()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, removed);
        // Holds the target of the link scenarios, outside the swept folder, so that damage done
        // through a link shows up in a snapshot of its own. A hard link also needs both folders on
        // one file system.
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString victim = elsewhere.filePath(QStringLiteral("victim"));
        QVERIFY(makeFile(victim, "someone's file"));
        QProcess holder;
        // A failing QVERIFY or QCOMPARE returns from the function at once, so stopping the child
        // at the end of the body would miss those exits. In scenarios without a child there is
        // nothing to kill.
        const auto stopHolder = qScopeGuard([&holder] {
            holder.kill();
            holder.waitForFinished();
        });
        // The branches may change name, and the result is compared with it at the end. path keeps
        // the first name, so branches that pick another one go through entry(name).
        QString name = QStringLiteral(".vexo-export-abc123.mp4");
        const QString path = entry(name);
        if (scenario == "killed" || scenario == "running") {
            QString held;
            QVERIFY(startHolder(&holder, &held));
            // The holder chose its name itself. The sweep is expected to report bare file names,
            // hence fileName() on the full path.
            name = QFileInfo(held).fileName();
            if (scenario == "killed") {
                ::kill(pid_t(holder.processId()), SIGKILL);
                // The kernel drops the lock when the killed process is gone, not when the signal
                // is sent. Sweeping before that could still find the file held.
                QVERIFY(holder.waitForFinished());
            }
        } else if (scenario == "leftover") {
            QVERIFY(makeFile(path, "half an MP4"));
        } else if (scenario == "leftoverJson") {
            // Mixes capitals, small letters and digits, and uses the second suffix in the list
            // passed to the sweep.
            name = QStringLiteral(".vexo-export-Zz9Yy8.json");
            QVERIFY(makeFile(entry(name), "{"));
        } else if (scenario == "otherUser") {
            QVERIFY(makeFile(path));
            // Giving a file away needs root; run by an ordinary user, this row fails here.
            QCOMPARE(::chown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser), 0);
        } else if (scenario == "link") {
            QVERIFY(QFile::link(victim, path));
        } else if (scenario == "danglingLink") {
            // The target does not exist. An open that follows the link and may create files would
            // make "missing" appear in the other folder, where the snapshot shows it.
            QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("missing")), path));
        } else if (scenario == "hardLinked") {
            // The entry is a regular file of this user with a valid name and no lock. Its second
            // name is what must keep it from being removed.
            QCOMPARE(::link(QFile::encodeName(victim).constData(), QFile::encodeName(path).constData()), 0);
        } else if (scenario == "folder") {
            QVERIFY(QDir(m_dir->path()).mkdir(name));
            QVERIFY(makeFile(path + QStringLiteral("/inside")));
        } else if (scenario == "fifo") {
            // Opening a pipe just for reading blocks until a writer comes, so a sweep that opens
            // entries without care would hang here.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (scenario == "otherSuffix") {
            name = QStringLiteral(".vexo-export-abc123.txt");
            QVERIFY(makeFile(entry(name)));
        } else if (scenario == "shortName") {
            name = QStringLiteral(".vexo-export-abc12.mp4");
            QVERIFY(makeFile(entry(name)));
        } else if (scenario == "similar") {
            name = QStringLiteral("vexo-export-abc123.mp4");
            QVERIFY(makeFile(entry(name)));
        } else {
            QFAIL("unknown scenario");
        }
        // Both snapshots are taken after the scenario is built, so that the setup itself does not
        // count as a change.
        const QStringList before = folderSnapshot(m_dir->path());
        const QStringList victimBefore = folderSnapshot(elsewhere.path());

        const QStringList result = media::removeAbandonedStagingFiles(m_dir->path(), kPrefix, {".mp4", ".json"});

        QCOMPARE(folderSnapshot(elsewhere.path()), victimBefore);
        if (removed) {
            QCOMPARE(result, QStringList{name});
            // The folder held a single entry. With that gone the snapshot must shrink to its first
            // line, which relies on a snapshot not starting with the staging file.
            QCOMPARE(folderSnapshot(m_dir->path()), QStringList{before.first()});
        } else {
            QCOMPARE(result, QStringList());
            QCOMPARE(folderSnapshot(m_dir->path()), before);
        }
    }

    void folderSwappedAtOnce_data()
    {
        QTest::addColumn<bool>("link");
        QTest::addRow("folder moved aside, link planted") << true;
        QTest::addRow("folder moved aside, another folder of the user's put in its place") << false;
    }

    // Someone who may write the parent folder swaps the new staging folder at once: nothing
    // under the name is used, and the failure names the entry that may remain.
    void folderSwappedAtOnce()
    {
        QFETCH(bool, link);
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString victim = elsewhere.filePath(QStringLiteral("victim"));
        QVERIFY(QDir(elsewhere.path()).mkdir(QStringLiteral("victim")));
        QVERIFY(makeFile(victim + QStringLiteral("/notes.txt")));
        // The planted folder belongs to the same user and is closed to others, so a check of owner
        // and mode alone would accept it.
        QCOMPARE(::chmod(QFile::encodeName(victim).constData(), 0700), 0);
        const QStringList victimBefore = folderSnapshot(elsewhere.path());
        QString made;
        media::StagingFolder folder;
        // Runs inside create(), between making the folder and accepting it. The name is not known
        // beforehand, so the hook records it for the checks below.
        folder.setMadeHook([&](const QString& path) {
            made = path;
            QFile::rename(path, entry(QStringLiteral("aside")));
            if (link)
                QFile::link(victim, path);
            else
                QFile::rename(victim, path);
        });
        QString error;
        QString remaining;
        QVERIFY(!folder.create(m_dir->path(), ".vexo-test-", &error, &remaining));
        QVERIFY(!folder.isValid());
        QCOMPARE(error, QStringLiteral("The new staging entry was replaced by another entry."));
        QCOMPARE(remaining, made);
        // The folder that was really made survives under its new name, so a refusal does not go
        // looking for it.
        QVERIFY(QFileInfo(entry(QStringLiteral("aside"))).isDir());
        // Just the link row can compare the other folder with its snapshot; in the other row the
        // victim folder was moved out of it.
        if (link) {
            QCOMPARE(folderSnapshot(elsewhere.path()), victimBefore);
        } else {
            // The user's folder under the staging name keeps what it holds.
            QCOMPARE(QDir(made).entryList(QDir::Files), QStringList{"notes.txt"});
        }
    }

    // Runs that create staging files and sweep the folder at the same time never take a file
    // another run holds.
    void concurrentRunsKeepTheirFiles()
    {
        constexpr int kThreads = 6;
        // One end time for all threads, fixed before the first starts, so they stop together.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        // The threads only count, and the verdict comes after the join: a failing QCOMPARE inside
        // the lambda would return from that thread alone.
        std::atomic<int> created{0};
        std::atomic<int> refused{0};
        std::atomic<int> lost{0};
        const QString folder = m_dir->path();
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                while (std::chrono::steady_clock::now() < deadline) {
                    media::ExclusiveFile file;
                    QString path;
                    QString error;
                    // Other threads may sweep at any moment of this creation, also before the new
                    // file is locked. The final check for zero refusals demands that creation
                    // copes with that.
                    if (media::createStagingFile(folder, kPrefix, ".mp4", &file, &path, &error)
                        != media::ExclusiveFile::Outcome::Created) {
                        ++refused;
                        continue;
                    }
                    ++created;
                    media::removeAbandonedStagingFiles(folder, kPrefix, {".mp4"});
                    // If another thread's sweep took the file, its path no longer leads to the
                    // open file even though this thread still holds it.
                    if (!file.namedBy(path))
                        ++lost;
                    // Removed while file is still in scope and so still locked, which leaves no
                    // moment in which another sweep sees it abandoned.
                    QFile::remove(path);
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        qInfo("%d created, %d refused, %d lost", created.load(), refused.load(), lost.load());
        // Keeps the two zero counts below from passing on hardly any work: over 1000 files in 3
        // seconds is about 56 per thread and second.
        QVERIFY(created.load() > 1000);
        QCOMPARE(lost.load(), 0);
        QCOMPARE(refused.load(), 0);
    }
};

int main(int argc, char** argv)
{
    // Decided before the application object is made, because runHolder() creates its own and a
    // process may have just one.
    if (argc > 1 && qstrcmp(argv[1], kHoldOption) == 0)
        return runHolder(argc, argv);
    QCoreApplication application(argc, argv);
    TestStagingEntries test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_staging_entries.moc"
