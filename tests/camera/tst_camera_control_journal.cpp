/*
 * Tests the journal that guards control of one camera: its JSON content, its file name derived
 * from the serial, the lock file beside it, the archiving of a leftover, and removal. The
 * executable plays two parts. Normally it runs the tests, but with the holder variable set it
 * takes one journal and keeps it until its input closes. main() chooses between them only after it
 * has switched to test paths and set the application name, because the journal folder depends on
 * both. init() deletes that folder, so each test starts without journals, locks or archives.
 */
#include "camera/storage/camera_control_journal.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <cstdio>
#include <iostream>

using namespace vexo::camera;
using vexo::camera::storage::CameraControlJournal;

namespace {

// Carries the serial whose journal the child should hold. main() takes an empty or missing value
// to mean a normal test run.
const char* const holderVariable = "VEXO_TEST_JOURNAL_HOLDER";

// Callers vary only the serial, which selects the journal file. The firmware string is compared
// with the written JSON in writesJournalUnderLock().
CameraIdentity identity(const QString& serial)
{
    CameraIdentity id;
    id.modelName = QStringLiteral("HERO11 Black");
    id.modelNumber = 58;
    id.serialNumber = serial;
    id.firmwareVersion = QStringLiteral("H22.01.02.32.00");
    return id;
}

// The two arguments end up in the journal as originalUsb and originalUi.
CameraObservation prior(int usb, int ui)
{
    CameraObservation o;
    o.valid = true;
    o.usbControlled = usb;
    o.uiController = ui;
    return o;
}

// Child process: takes the journal of the serial, reports, and holds it until stdin closes.
int holdJournal(const QString& serial)
{
    CameraControlJournal journal;
    const CameraError error = journal.begin(identity(serial), prior(0, 0));
    // std::endl flushes. Output to a pipe is buffered, so without the flush the parent would wait
    // for this line until the child exits.
    std::cout << (error.ok() ? "held" : "failed") << std::endl;
    std::string line;
    // Blocks until the parent closes the pipe. The journal is a local object, so it stays alive,
    // and its lock held, up to the return.
    std::getline(std::cin, line);
    return error.ok() ? 0 : 1;
}

} // namespace

class CameraControlJournalTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void writesJournalUnderLock();
    void fileNameDependsOnSerialOnly();
    void anotherProcessHoldsTheLock();
    void leftoverIsArchivedAfterLock();
    void removeWithoutBeginOrAfterManualDeletion();
    void cleanupTestCase();

private:
    // Read once in initTestCase(), after main() has set test mode and the application name. init()
    // deletes it recursively.
    QString folder_;
};

void CameraControlJournalTest::initTestCase()
{
    folder_ = CameraControlJournal::folder();
    // Guards the user's real data: if the folder is not a test path, this fails and no test runs,
    // so init() does not get to delete anything.
    QVERIFY(folder_.contains(QStringLiteral(".qttest")));
}

void CameraControlJournalTest::cleanupTestCase()
{
    // The application name contains a process id, so this location belongs to this run alone and
    // would otherwise stay behind after it.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).removeRecursively();
}

void CameraControlJournalTest::init()
{
    QDir(folder_).removeRecursively();
}

void CameraControlJournalTest::writesJournalUnderLock()
{
    CameraControlJournal journal;
    const CameraError error = journal.begin(identity(QStringLiteral("C3461325000001")), prior(0, 1));
    QVERIFY2(error.ok(), qPrintable(error.detail));
    QCOMPARE(journal.path(), folder_ + QLatin1Char('/') + CameraControlJournal::fileName(QStringLiteral("C3461325000001")));
    QVERIFY(QFile::exists(journal.path() + QStringLiteral(".lock")));

    QFile file(journal.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Compares raw text because parsing would hide the layout: an indent of four spaces with
    // createdUtc first.
    QVERIFY(text.startsWith("{\n    \"createdUtc\": \""));
    const QJsonObject object = QJsonDocument::fromJson(text).object();
    // keys() returns the names sorted, so the expected list is alphabetical. Comparing the whole
    // list also catches an unexpected extra field.
    QCOMPARE(object.keys(), (QStringList{"createdUtc", "firmware", "originalUi", "originalUsb", "plannedUi",
                                         "plannedUsb", "schemaVersion", "serialNumber"}));
    // prior(0, 1) comes back as the original pair 0 and 1, while the planned pair is 1 and 2.
    QCOMPARE(object.value("originalUsb").toInt(), 0);
    QCOMPARE(object.value("originalUi").toInt(), 1);
    QCOMPARE(object.value("plannedUsb").toInt(), 1);
    QCOMPARE(object.value("plannedUi").toInt(), 2);
    QCOMPARE(object.value("schemaVersion").toInt(), 1);
    QCOMPARE(object.value("firmware").toString(), QStringLiteral("H22.01.02.32.00"));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
                .match(object.value("createdUtc").toString()).hasMatch());

    // Another object in this process is refused too.
    CameraControlJournal second;
    // The same serial gives the same file name and therefore the same lock, which the first object
    // still holds.
    const CameraError refused = second.begin(identity(QStringLiteral("C3461325000001")), prior(0, 0));
    QCOMPARE(refused.code, 14);

    // Removing the journal also gives up the lock, so neither file may be left.
    QVERIFY(journal.remove().ok());
    QVERIFY(!QFile::exists(journal.path()));
    QVERIFY(!QFile::exists(journal.path() + QStringLiteral(".lock")));
}

void CameraControlJournalTest::fileNameDependsOnSerialOnly()
{
    const QString name = CameraControlJournal::fileName(QStringLiteral("C3461325000001"));
    // SHA-256 has 32 bytes, which makes 64 hexadecimal digits. The raw serial does not appear in
    // the file name.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}\\.json$")).match(name).hasMatch());
    QCOMPARE(CameraControlJournal::fileName(QStringLiteral("C3461325000001")), name);
    QVERIFY(CameraControlJournal::fileName(QStringLiteral("C3461325000002")) != name);
    // SHA-256 of "abc".
    QCOMPARE(CameraControlJournal::fileName(QStringLiteral("abc")),
             QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.json"));
}

void CameraControlJournalTest::anotherProcessHoldsTheLock()
{
    const QString serial = QStringLiteral("C3461325000077");
    QProcess holder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(holderVariable), serial);
    // The child builds its application name from this id instead of its own. Without it the child
    // would use another folder and the two journals would not collide.
    environment.insert(QStringLiteral("VEXO_TEST_JOURNAL_OWNER"), QString::number(QCoreApplication::applicationPid()));
    holder.setProcessEnvironment(environment);
    holder.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(holder.waitForStarted());
    // The child prints only after begin() has returned, so once the line is here the lock is
    // already taken. The long limit allows for a slow process start.
    QVERIFY(holder.waitForReadyRead(20000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));

    const QString path = folder_ + QLatin1Char('/') + CameraControlJournal::fileName(serial);
    QFile held(path);
    QVERIFY(held.open(QIODevice::ReadOnly));
    // Kept for comparison after the refused attempt. The holder wrote prior(0, 0) and this process
    // tries prior(1, 2), so an overwrite would show in the bytes.
    const QByteArray holdersJournal = held.readAll();
    held.close();

    CameraControlJournal journal;
    const CameraError error = journal.begin(identity(serial), prior(1, 2));
    QCOMPARE(error.code, 14);
    QCOMPARE(error.detail, QStringLiteral("Camera journal is locked"));
    QVERIFY(held.open(QIODevice::ReadOnly));
    QCOMPARE(held.readAll(), holdersJournal);
    // A refused begin() must not archive the holder's live journal as if it were a leftover.
    QCOMPARE(QDir(folder_).entryList(QDir::Files).filter(QStringLiteral("previous-run")).size(), 0);

    // End of input lets getline() in the child return. The child then exits with 0, because its
    // begin() succeeded.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(20000));
    QCOMPARE(holder.exitCode(), 0);
}

void CameraControlJournalTest::leftoverIsArchivedAfterLock()
{
    const QString serial = QStringLiteral("C3461325000005");
    // init() has deleted the folder, and QFile does not create missing directories.
    QVERIFY(QDir().mkpath(folder_));
    const QString path = folder_ + QLatin1Char('/') + CameraControlJournal::fileName(serial);
    {
        // The inner scope closes the file, so its content is on disk before begin() meets it.
        QFile leftover(path);
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.write("{\"left\": 1}");
    }
    CameraControlJournal journal;
    QVERIFY(journal.begin(identity(serial), prior(0, 0)).ok());
    const QStringList archived =
        QDir(folder_).entryList({CameraControlJournal::fileName(serial) + QStringLiteral(".previous-run-*")}, QDir::Files);
    QCOMPARE(archived.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("\\.previous-run-\\d{8}T\\d{9}$")).match(archived.first()).hasMatch());
    QFile old(folder_ + QLatin1Char('/') + archived.first());
    QVERIFY(old.open(QIODevice::ReadOnly));
    // The leftover must survive byte for byte, even though it is not a valid journal.
    QCOMPARE(old.readAll(), QByteArray("{\"left\": 1}"));
    QVERIFY(journal.remove().ok());
    // The archive stays.
    QVERIFY(old.exists());
}

void CameraControlJournalTest::removeWithoutBeginOrAfterManualDeletion()
{
    CameraControlJournal never;
    // With nothing begun there is nothing to remove, and that counts as success.
    QVERIFY(never.remove().ok());

    CameraControlJournal journal;
    QVERIFY(journal.begin(identity(QStringLiteral("C3461325000009")), prior(0, 0)).ok());
    // Simulates someone deleting the journal by hand. remove() must still succeed and release the
    // lock despite the missing file.
    QVERIFY(QFile::remove(journal.path()));
    QVERIFY(journal.remove().ok());
    QVERIFY(!journal.locked());
    QVERIFY(!QFile::exists(journal.path() + QStringLiteral(".lock")));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Must come before the first use of the journal folder, or the tests would work in the user's
    // real data location.
    QStandardPaths::setTestModeEnabled(true);
    const QByteArray holder = qgetenv(holderVariable);
    // One data folder per test process (the holder child shares its parent's), so runs of other
    // builds at the same time do not meet.
    const QByteArray owner = qgetenv("VEXO_TEST_JOURNAL_OWNER");
    // Parent and child are the same executable, so the first part is equal in both. If the
    // parent's process id is 4321, it takes the suffix from its own id and the child takes 4321
    // from the owner variable.
    QCoreApplication::setApplicationName(QStringLiteral("%1-%2").arg(QCoreApplication::applicationName())
                                             .arg(owner.isEmpty() ? QCoreApplication::applicationPid() : owner.toLongLong()));
    // Checked after the name is set, so that the child opens its journal in the parent's folder.
    if (!holder.isEmpty())
        return holdJournal(QString::fromUtf8(holder));
    CameraControlJournalTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_camera_control_journal.moc"
