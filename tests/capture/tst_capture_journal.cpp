/*
 * Exercises the life of a capture journal: its file name and JSON content, its writing, its
 * refusal when one exists already, and its archiving or removal together with the baseline file.
 * The free functions are called directly. The coordinator is driven in two ways: a probe sets its
 * fields and calls its journal steps, and a SessionFeed publishes camera snapshots, which also
 * sets off the sweep of leftover journals. The tests share one journal folder on disk, which is
 * emptied before and after each of them. That folder lies under Qt's test-mode data location, so
 * the test mode must be on before a path is asked for.
 */
#include "capture/capture_journal.h"
#include "capture/gopro_capture_coordinator.h"

#include "tests/capture/coordinator_probe.h"
#include "tests/capture/private_network.h"
#include "tests/capture/session_feed.h"
#include "tests/support/fake_usb_camera_enumerator.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace vexo::camera;
using namespace vexo::camera::gopro;
using vexo::test_support::SessionFeed;

namespace {

// The two serials differ in their last four digits only, yet their digests, and so their journal
// names, have nothing to do with each other.
const QString kSerial = QStringLiteral("C3461325150000");
const QString kOtherSerial = QStringLiteral("C3461325159999");

// Works out the expected digest apart from the code under test: SHA-256 gives 32 bytes, so the
// text is 64 lower-case hex digits.
QString digestOf(const QString& serial)
{
    return QString::fromLatin1(QCryptographicHash::hash(serial.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Replaces what the file held before. A short write counts as failure; the file is closed when the
// object leaves scope, so a following readFile() sees the content.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A file that cannot be opened gives an empty array, the same as an empty file. Comparing the
// result with non-empty text therefore also proves that the file exists.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Camera state with fixed members except status "97", which takes the argument. Equal arguments
// give equal objects, so a test can build its expected value by a second call.
QJsonObject state(int preset)
{
    return QJsonObject{{QStringLiteral("status"), QJsonObject{{QStringLiteral("97"), preset}, {QStringLiteral("37"), 0}}},
                       {QStringLiteral("settings"), QJsonObject{{QStringLiteral("2"), 1}, {QStringLiteral("3"), 5}}}};
}

} // namespace

// QtTest runs init() and cleanup() around each test function, and around each row of a data-driven
// one, so no row sees the files of the row before.
class TestCaptureJournal : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void nameIsDigestAndSession();
    void contentHasTheNineteenMembers();
    void textIsIndentedWithSortedMembers();
    void writeWithoutPath_data();
    void writeWithoutPath();
    void failedWriteKeepsTheOldFile();
    void existingJournalIsRefusedUntouched();
    void folderThatCannotBeMadeFailsTheStart();
    void archiveNamesNeverCollide();
    void previousRunJournalsArchivedOncePerCamera();
    void baselineFileWrittenOnceBesideTheJournal();
    void baselineFileFollowsItsJournal_data();
    void baselineFileFollowsItsJournal();

private:
    // Needs init() to have run, since it hands m_enumerator to the new coordinator. The caller
    // owns the result.
    std::unique_ptr<GoProCaptureCoordinator> makeCoordinator();

    // Journal folder of the running test, set and created in init().
    QString m_folder;
    std::shared_ptr<vexo::testing::FakeUsbCameraEnumerator> m_enumerator;
};

void TestCaptureJournal::initTestCase()
{
    // Without this, writableLocation() names the user's real data folder, and init() would delete
    // the "camera" folder there.
    QStandardPaths::setTestModeEnabled(true);
    // The signal spies keep their arguments as QVariant, so the types carried by signals have to
    // be registered before a spy reads them back.
    registerCameraMetaTypes();
}

void TestCaptureJournal::init()
{
    const QString root = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // "camera" may be a folder or, after folderThatCannotBeMadeFailsTheStart(), a plain file. Each
    // of the two calls deals with one kind and does nothing to the other, so both are needed and
    // their results are ignored.
    QDir(root + QStringLiteral("/camera")).removeRecursively();
    QFile::remove(root + QStringLiteral("/camera"));
    m_folder = captureJournalFolder();
    // Tests that place files by hand do not pass through beginJournal(), so the folder has to
    // exist for them already.
    QVERIFY(QDir().mkpath(m_folder));
    m_enumerator = std::make_shared<vexo::testing::FakeUsbCameraEnumerator>();
}

void TestCaptureJournal::cleanup()
{
    // Also runs after a failed check, so a plain file named "camera" does not stay behind and
    // block the next mkpath().
    const QString root = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QFile::remove(root + QStringLiteral("/camera"));
    QDir(root + QStringLiteral("/camera")).removeRecursively();
}

std::unique_ptr<GoProCaptureCoordinator> TestCaptureJournal::makeCoordinator()
{
    CaptureTimeLimits limits;
    limits.tickMs = 60'000; // no tick of its own during these tests
    return std::make_unique<GoProCaptureCoordinator>(m_enumerator, nullptr, limits);
}

// The name is 64 hex digits, a hyphen, the 36 characters of the session id without braces, and
// ".json". That is why the digest is left(64) and the session id starts at position 65.
void TestCaptureJournal::nameIsDigestAndSession()
{
    QVERIFY2(m_folder.endsWith(QStringLiteral("/camera/captures")), qPrintable(m_folder));
    QVERIFY(m_folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)));
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    const QString a = captureJournalFileName(kSerial, first);
    const QString b = captureJournalFileName(kSerial, second);
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.json$"));
    QVERIFY2(pattern.match(a).hasMatch(), qPrintable(a));
    QCOMPARE(a.left(64), digestOf(kSerial));
    QCOMPARE(a.mid(65, 36), first.toString(QUuid::WithoutBraces));
    // Two sessions of one camera differ only after the hyphen.
    QCOMPARE(a.left(65), b.left(65));
    // With the first 65 characters equal, the difference must come from the session id. Two
    // captures of one camera therefore never share a journal file.
    QVERIFY(a != b);
    // UTF-8, not Latin-1: a serial outside ASCII still names the same camera the same way.
    QCOMPARE(captureJournalFileName(QStringLiteral("Ç1"), first).left(64), digestOf(QStringLiteral("Ç1")));
}

// Some fields are set and others keep their defaults, so both forms are checked in one object. The
// total of 19 catches a member that was added or dropped without a check of its own.
void TestCaptureJournal::contentHasTheNineteenMembers()
{
    CaptureJournalContent content;
    content.serialNumber = kSerial;
    content.sessionId = QUuid(QStringLiteral("{0f6e5d4c-3b2a-4190-8f7e-6d5c4b3a2910}"));
    content.phase = QStringLiteral("Starting");
    content.durationSeconds = 300;
    content.originalState = state(1);
    content.settingsDirty = true;
    // The size is 2^32, one more than an unsigned 32-bit number can hold, so a narrowing on the
    // way into the JSON would show as 0.
    content.recorded = {CaptureMediaEntry{QStringLiteral("100GOPRO"), QStringLiteral("GX010042.MP4"), 4294967296LL, QStringLiteral("ab")}};
    // The arguments after the code come back below as detail, httpStatus 503, nativeCode 3 and
    // outcomeUnknown true.
    content.failure = CameraError::make(CameraErrorCode::HttpRejected, QStringLiteral("command=15: busy"), 503, 3, true);
    content.error = QStringLiteral("shutter_outcome_unknown");

    const QJsonObject object = captureJournalObject(content);
    QCOMPARE(object.size(), 19);
    // Comparing QJsonValue objects checks the type as well: the text "1" or a missing member would
    // not equal the number 1.
    QCOMPARE(object.value(QStringLiteral("schemaVersion")), QJsonValue(1));
    QCOMPARE(object.value(QStringLiteral("serialNumber")).toString(), kSerial);
    QCOMPARE(object.value(QStringLiteral("sessionId")).toString(), QStringLiteral("0f6e5d4c-3b2a-4190-8f7e-6d5c4b3a2910"));
    QCOMPARE(object.value(QStringLiteral("phase")).toString(), QStringLiteral("Starting"));
    QCOMPARE(object.value(QStringLiteral("durationSeconds")), QJsonValue(300));
    QCOMPARE(object.value(QStringLiteral("originalState")).toObject(), state(1));
    QCOMPARE(object.value(QStringLiteral("settingsDirty")), QJsonValue(true));
    // startSent was not set above. It must still be present as false, because a missing member
    // reads as undefined, which is not equal to false.
    QCOMPARE(object.value(QStringLiteral("startSent")), QJsonValue(false));
    for (const char* empty : {"standardState", "highestState", "readySettings", "lastOwnedState"}) {
        // isObject() has to come first: toObject() on a missing member also returns an empty
        // object, so the next check alone would pass without the member.
        QVERIFY(object.value(QLatin1String(empty)).isObject());
        QVERIFY(object.value(QLatin1String(empty)).toObject().isEmpty());
    }
    // No media before: the count is 0 and no baseline file is named.
    QCOMPARE(object.value(QStringLiteral("before")).toObject(),
             (QJsonObject{{QStringLiteral("count"), 0}, {QStringLiteral("file"), QString()}}));
    const QJsonObject chapter = object.value(QStringLiteral("recorded")).toArray().first().toObject();
    // The size is written as text, not as a JSON number, so a reader must convert it back.
    QCOMPARE(chapter.value(QStringLiteral("size")), QJsonValue(QStringLiteral("4294967296")));
    QCOMPARE(chapter.value(QStringLiteral("folder")).toString(), QStringLiteral("100GOPRO"));
    QCOMPARE(chapter.value(QStringLiteral("name")).toString(), QStringLiteral("GX010042.MP4"));
    QCOMPARE(chapter.value(QStringLiteral("fingerprint")).toString(), QStringLiteral("ab"));
    const QJsonObject failure = object.value(QStringLiteral("failure")).toObject();
    // The whole object is compared, so an extra or renamed member fails too. HttpRejected appears
    // as its number, 11.
    QCOMPARE(failure, (QJsonObject{{QStringLiteral("code"), 11},
                                   {QStringLiteral("detail"), QStringLiteral("command=15: busy")},
                                   {QStringLiteral("httpStatus"), 503},
                                   {QStringLiteral("nativeCode"), 3},
                                   {QStringLiteral("outcomeUnknown"), true}}));
    // An error that was not set is still written, with code 0, rather than left out.
    QCOMPARE(object.value(QStringLiteral("restoreFailure")).toObject().value(QStringLiteral("code")), QJsonValue(0));
    QCOMPARE(object.value(QStringLiteral("error")).toString(), QStringLiteral("shutter_outcome_unknown"));
    // Checks the type instead of the text, since toString() on a missing member would give an
    // empty string as well.
    QVERIFY(object.value(QStringLiteral("restoreError")).isString());
    // An unset failure has the same five members as the filled one, so a reader needs no special
    // case for it.
    QCOMPARE(object.value(QStringLiteral("startFailure")).toObject().size(), 5);
}

// Finds the top-level members by their indentation in the raw text, because parsing the text into
// a QJsonObject would sort the names and hide the order in the file.
void TestCaptureJournal::textIsIndentedWithSortedMembers()
{
    CaptureJournalContent content;
    content.serialNumber = kSerial;
    const QByteArray text = captureJournalText(content);
    const QList<QByteArray> lines = text.split('\n');
    QStringList topLevel;
    for (const QByteArray& line : lines) {
        // A top-level member has four spaces and then a quote at index 4, while nested ones are
        // indented further. For the line     "phase": "", the name starts at 5 and the next quote
        // is at 10, so mid(5, 5) gives phase.
        if (line.startsWith("    \"") && !line.startsWith("     "))
            topLevel.append(QString::fromUtf8(line.mid(5, line.indexOf('"', 5) - 5)));
    }
    // Guards the comparison below, which an empty list would pass.
    QCOMPARE(topLevel.size(), 19);
    QStringList sorted = topLevel;
    sorted.sort();
    QCOMPARE(topLevel, sorted);
    // Eight spaces mean one level down: this is the code of an unset failure.
    QVERIFY(text.contains("\n        \"code\": 0"));
}

void TestCaptureJournal::writeWithoutPath_data()
{
    // With no journal path the outcome depends on what has been done to the camera. Either flag
    // alone turns the write into a failure, because there would be no record of the change on
    // disk.
    QTest::addColumn<bool>("settingsDirty");
    QTest::addColumn<bool>("startSent");
    QTest::addColumn<bool>("expected");
    QTest::addRow("clean camera: nothing to journal") << false << false << true;
    QTest::addRow("changed settings without a journal") << true << false << false;
    QTest::addRow("shutter sent without a journal") << false << true << false;
}

void TestCaptureJournal::writeWithoutPath()
{
    QFETCH(bool, settingsDirty);
    QFETCH(bool, startSent);
    QFETCH(bool, expected);
    // The coordinator is new and its journal path is left untouched, which is the condition under
    // test.
    auto coordinator = makeCoordinator();
    GoProCaptureCoordinatorProbe probe(coordinator.get());
    probe.settingsDirty() = settingsDirty;
    probe.startSent() = startSent;
    QCOMPARE(probe.writeJournal(), expected);
    // Holds for the successful row too: success without a path means that nothing was written, not
    // that a file was made somewhere in the folder.
    QCOMPARE(QDir(m_folder).entryList(QDir::Files).size(), 0);
}

// Writes a good journal, makes the next write stop halfway, and then compares the file byte for
// byte with the first version. A journal must never be left half written, since it is the record
// that a later run finds.
void TestCaptureJournal::failedWriteKeepsTheOldFile()
{
    auto coordinator = makeCoordinator();
    GoProCaptureCoordinatorProbe probe(coordinator.get());
    const QString path = m_folder + QLatin1Char('/') + captureJournalFileName(kSerial, QUuid::createUuid());
    probe.journalPath() = path;
    probe.journalSerial() = kSerial;
    probe.capture().phase = QStringLiteral("Preparing");
    QVERIFY(probe.writeJournal());
    const QByteArray first = readFile(path);
    QCOMPARE(QJsonDocument::fromJson(first).object().value(QStringLiteral("phase")).toString(), QStringLiteral("Preparing"));

    probe.capture().phase = QStringLiteral("Starting");
    // Half of the text reaches the disk, then the write stops.
    coordinator->setJournalWriteFunction([](QIODevice& file, const QByteArray& text) {
        // Returns the number of bytes really written, which is less than the text size; the write
        // must be reported as failed and not be put in place of the old file.
        return file.write(text.left(text.size() / 2));
    });
    QVERIFY(!probe.writeJournal());
    QCOMPARE(readFile(path), first);
    // Hidden files are counted as well, so a temporary file left by the failed write would make
    // this 2.
    QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // An empty function brings back the normal writing. The failed attempt must not stop a later
    // one from replacing the file.
    coordinator->setJournalWriteFunction({});
    QVERIFY(probe.writeJournal());
    QCOMPARE(QJsonDocument::fromJson(readFile(path)).object().value(QStringLiteral("phase")).toString(), QStringLiteral("Starting"));
}

void TestCaptureJournal::existingJournalIsRefusedUntouched()
{
    auto coordinator = makeCoordinator();
    GoProCaptureCoordinatorProbe probe(coordinator.get());
    SessionFeed feed(coordinator.get(), vexo::testing::FakeUsbCameraEnumerator::loopbackEndpoint(150), kSerial);
    // Must come before the file is written below: publishing an idle camera archives leftover
    // journals of that serial, and the file would be moved away before beginJournal() could meet
    // it.
    feed.publish();
    QSignalSpy finished(coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    const QUuid session = QUuid::createUuid();
    // beginJournal() is called without the steps before it, so session, phase and operation are
    // set by hand. The session id has to be the one used in the path, or the coordinator would
    // look for another file.
    probe.capture().sessionId = session;
    probe.capture().phase = QStringLiteral("Preparing");
    probe.currentOperation() = QUuid::createUuid();
    const QString path = m_folder + QLatin1Char('/') + captureJournalFileName(kSerial, session);
    QVERIFY(writeFile(path, "an unfinished session"));

    probe.beginJournal(state(1));
    // The signal is checked without running the event loop, so the refusal has to be reported
    // before beginJournal() returns, and once.
    QCOMPARE(finished.count(), 1);
    const auto result = finished.first().first().value<CameraOperationResult>();
    QCOMPARE(result.status, 2);
    QCOMPARE(result.error.code, 12);
    QCOMPARE(result.error.detail, QStringLiteral("unfinished_capture_journal"));
    QCOMPARE(coordinator->snapshot().phase, QStringLiteral("Failed"));
    QCOMPARE(coordinator->snapshot().error, QStringLiteral("unfinished_capture_journal"));
    // The path stays empty, so later writes by this coordinator cannot land on the file of the
    // other session.
    QVERIFY(coordinator->journalPath().isEmpty());
    QCOMPARE(readFile(path), QByteArray("an unfinished session"));
}

void TestCaptureJournal::folderThatCannotBeMadeFailsTheStart()
{
    const QString root = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // init() made the folder, and a plain file cannot take its name until it is gone.
    QDir(root + QStringLiteral("/camera")).removeRecursively();
    // A plain file where the folder "camera" must be: mkpath fails even for root.
    QVERIFY(writeFile(root + QStringLiteral("/camera"), "not a folder"));
    auto coordinator = makeCoordinator();
    GoProCaptureCoordinatorProbe probe(coordinator.get());
    QSignalSpy finished(coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    probe.capture().sessionId = QUuid::createUuid();
    probe.capture().phase = QStringLiteral("Preparing");
    probe.currentOperation() = QUuid::createUuid();
    probe.beginJournal(state(1));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().value<CameraOperationResult>().error.detail,
             QStringLiteral("capture_journal_directory_failed"));
    QCOMPARE(coordinator->snapshot().phase, QStringLiteral("Failed"));
}

void TestCaptureJournal::archiveNamesNeverCollide()
{
    // A path with no file and an empty path both count as archived already: success, and nothing
    // is created.
    QVERIFY(archiveCaptureJournalFile(m_folder + QStringLiteral("/missing.json"), QStringLiteral("abandoned")));
    QVERIFY(archiveCaptureJournalFile(QString(), QStringLiteral("abandoned")));
    QCOMPARE(QDir(m_folder).entryList(QDir::Files).size(), 0);

    const QString path = m_folder + QLatin1Char('/') + captureJournalFileName(kSerial, QUuid::createUuid());
    // Archives the same path twice in quick succession. The two time stamps may be equal, so the
    // 36 characters after them have to keep the names apart; otherwise the second rename would
    // meet the first archive.
    for (int i = 0; i < 2; ++i) {
        QVERIFY(writeFile(path, QByteArray::number(i)));
        QVERIFY(archiveCaptureJournalFile(path, QStringLiteral("abandoned")));
        QVERIFY(!QFile::exists(path));
    }
    const QStringList archived = QDir(m_folder).entryList(QDir::Files, QDir::Name);
    QCOMPARE(archived.size(), 2);
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{64}-[0-9a-f-]{36}\\.json\\.abandoned-[0-9]{8}T[0-9]{9}-[0-9a-f-]{36}$"));
    for (const QString& name : archived)
        QVERIFY2(pattern.match(name).hasMatch(), qPrintable(name));
}

void TestCaptureJournal::previousRunJournalsArchivedOncePerCamera()
{
    const QString digest = digestOf(kSerial);
    // Three leftovers of one camera: a name made of the digest alone and two with a session id.
    // The sweep has to take both forms.
    const QStringList own{digest + QStringLiteral(".json"), digest + QStringLiteral("-") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".json"),
                          digest + QStringLiteral("-") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".json")};
    // Two files the sweep must leave: a journal with another camera's digest, and one with the
    // right digest but another ending.
    const QString other = digestOf(kOtherSerial) + QStringLiteral("-") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".json");
    const QString unrelated = digest + QStringLiteral(".txt");
    for (const QString& name : own + QStringList{other, unrelated})
        QVERIFY(writeFile(m_folder + QLatin1Char('/') + name, "{}"));

    auto coordinator = makeCoordinator();
    SessionFeed feed(coordinator.get(), vexo::testing::FakeUsbCameraEnumerator::loopbackEndpoint(150), kSerial);
    // A busy camera is not swept.
    feed.snapshot.observation.busy = true;
    feed.publish();
    QCOMPARE(QDir(m_folder).entryList({QStringLiteral("*previous-run*")}, QDir::Files).size(), 0);
    // Once the camera is idle, a single publish archives all three of its journals, before the
    // call returns.
    feed.snapshot.observation.busy = false;
    feed.publish();
    const auto previousRun = [this] { return QDir(m_folder).entryList({QStringLiteral("*.previous-run-*")}, QDir::Files); };
    QCOMPARE(previousRun().size(), 3);
    for (const QString& name : own)
        QVERIFY(!QFile::exists(m_folder + QLatin1Char('/') + name));
    QVERIFY(QFile::exists(m_folder + QLatin1Char('/') + other));
    QVERIFY(QFile::exists(m_folder + QLatin1Char('/') + unrelated));

    // The same camera again: not swept a second time.
    QVERIFY(writeFile(m_folder + QLatin1Char('/') + own.first(), "{}"));
    feed.publish();
    QCOMPARE(previousRun().size(), 3);
    // Another camera in between: the first one's leftovers are swept again afterwards.
    feed.snapshot.identity.serialNumber = kOtherSerial;
    feed.publish();
    // The one journal of the other camera makes 3 + 1 = 4. The file put back for the first camera
    // is not touched yet.
    QCOMPARE(previousRun().size(), 4);
    feed.snapshot.identity.serialNumber = kSerial;
    feed.publish();
    // Coming back to the first camera sweeps the file that was put back, giving 5. The coordinator
    // thus remembers the camera it swept last, not all it has seen.
    QCOMPARE(previousRun().size(), 5);
    QVERIFY(!QFile::exists(m_folder + QLatin1Char('/') + own.first()));
}

// The media on the card before the recording go into a baseline file beside the journal once;
// every later journal names it and gives the count, without the entries.
void TestCaptureJournal::baselineFileWrittenOnceBesideTheJournal()
{
    auto coordinator = makeCoordinator();
    GoProCaptureCoordinatorProbe probe(coordinator.get());
    const QUuid session = QUuid::createUuid();
    const QString path = m_folder + QLatin1Char('/') + captureJournalFileName(kSerial, session);
    // The path is set directly, so writeJournal() can be tested without beginJournal() and without
    // a camera.
    probe.journalPath() = path;
    probe.journalSerial() = kSerial;
    probe.capture().sessionId = session;
    probe.capture().phase = QStringLiteral("Preparing");
    const CaptureMediaEntry first{QStringLiteral("100GOPRO"), QStringLiteral("GX010001.MP4"), 4294967296LL, QStringLiteral("aa")};
    const CaptureMediaEntry second{QStringLiteral("101GOPRO"), QStringLiteral("GH010002.MP4"), 7, QStringLiteral("bb")};
    probe.baselineMedia().insert(captureMediaKey(first), first);
    probe.baselineMedia().insert(captureMediaKey(second), second);
    QStringList writes;
    coordinator->setJournalWriteFunction([&](QIODevice& file, const QByteArray& text) {
        // Records the target of each write in order. The cast is valid as long as the journal is
        // written through a QFileDevice, such as QFile or QSaveFile. The list is captured by
        // reference and must outlive this function's use.
        writes.append(static_cast<QFileDevice&>(file).fileName());
        return file.write(text);
    });

    QVERIFY(probe.writeJournal());
    probe.capture().phase = QStringLiteral("Starting");
    QVERIFY(probe.writeJournal());
    QVERIFY(probe.writeJournal());
    const QString baseline = captureJournalBaselinePath(path);
    // Chops the five characters of ".json", so x.json gets the baseline x.before.json.
    QCOMPARE(baseline, path.chopped(5) + QStringLiteral(".before.json"));
    // Three journal writes make four file writes. The baseline comes first, so a journal on disk
    // does not name a baseline file that is still to be written.
    QCOMPARE(writes, (QStringList{baseline, path, path, path}));

    const QJsonObject journal = QJsonDocument::fromJson(readFile(path)).object();
    QCOMPARE(journal.size(), 19);
    QCOMPARE(journal.value(QStringLiteral("phase")).toString(), QStringLiteral("Starting"));
    // The journal names the baseline without its folder; a reader looks for it beside the journal.
    QCOMPARE(journal.value(QStringLiteral("before")).toObject(),
             (QJsonObject{{QStringLiteral("count"), 2}, {QStringLiteral("file"), QFileInfo(baseline).fileName()}}));
    const QByteArray text = readFile(baseline);
    QVERIFY(text.startsWith("{\n    \""));       // indented like the journal
    const QJsonObject listed = QJsonDocument::fromJson(text).object();
    QCOMPARE(listed.value(QStringLiteral("serialNumber")).toString(), kSerial);
    QCOMPARE(listed.value(QStringLiteral("sessionId")).toString(), session.toString(QUuid::WithoutBraces));
    QCOMPARE(listed.value(QStringLiteral("count")), QJsonValue(2));
    const QJsonArray before = listed.value(QStringLiteral("before")).toArray();
    QCOMPARE(before.size(), 2);
    // Entries come in key order, where the folder decides first: 100GOPRO stands before 101GOPRO
    // although GX sorts after GH.
    QCOMPARE(before.at(0).toObject(), captureMediaEntryToJson(first));
    QCOMPARE(before.at(1).toObject(), captureMediaEntryToJson(second));
    QCOMPARE(before.at(0).toObject().value(QStringLiteral("size")), QJsonValue(QStringLiteral("4294967296")));

    // A baseline file that cannot be written fails the journal write, which writes no journal.
    const QString other = m_folder + QLatin1Char('/') + captureJournalFileName(kSerial, QUuid::createUuid());
    // A new path has no baseline yet, so the next write begins with that file and fails there,
    // after 10 bytes. Neither file may be left under its final name.
    probe.journalPath() = other;
    coordinator->setJournalWriteFunction([](QIODevice& file, const QByteArray& text) {
        return file.write(text.left(10));
    });
    QVERIFY(!probe.writeJournal());
    QVERIFY(!QFile::exists(other));
    QVERIFY(!QFile::exists(captureJournalBaselinePath(other)));
}

// However a journal ends, its baseline file goes with it: removed, resolved, abandoned or left
// over from an earlier run, each under the journal's own suffix.
void TestCaptureJournal::baselineFileFollowsItsJournal_data()
{
    // The value picks the branch in the test and, except for "removed", is also the word expected
    // in the archive names.
    QTest::addColumn<QString>("end");
    QTest::addRow("removed") << "removed";
    QTest::addRow("resolved") << "resolved";
    QTest::addRow("abandoned") << "abandoned";
    QTest::addRow("previous run") << "previous-run";
}

void TestCaptureJournal::baselineFileFollowsItsJournal()
{
    QFETCH(QString, end);
    const QString path = m_folder + QLatin1Char('/') + captureJournalFileName(kSerial, QUuid::createUuid());
    const QString baseline = captureJournalBaselinePath(path);
    // The two contents differ, so an exchange of the files during archiving would be noticed at
    // the end.
    QVERIFY(writeFile(path, "{\"journal\": 1}"));
    QVERIFY(writeFile(baseline, "{\"before\": []}"));
    const QString name = QFileInfo(path).fileName();
    const QString baselineName = QFileInfo(baseline).fileName();

    if (end == QLatin1String("removed")) {
        QVERIFY(removeCaptureJournal(path));
        QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        // Nothing left to remove is no failure.
        QVERIFY(removeCaptureJournal(path));
        // The checks below expect two archived files, and here there are none.
        return;
    }
    if (end == QLatin1String("resolved")) {
        QVERIFY(resolveCaptureJournal(path));
    } else if (end == QLatin1String("abandoned")) {
        QVERIFY(archiveCaptureJournalFile(path, end));
    } else {
        // No archive function is called here: publishing an idle camera with this serial makes the
        // coordinator sweep the pair.
        auto coordinator = makeCoordinator();
        SessionFeed feed(coordinator.get(), vexo::testing::FakeUsbCameraEnumerator::loopbackEndpoint(150), kSerial);
        feed.publish();
    }
    QVERIFY(!QFile::exists(path));
    QVERIFY(!QFile::exists(baseline));
    const QStringList names = QDir(m_folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    QCOMPARE(names.size(), 2);
    // Tells the two apart by prefix, not by sort order: an archived baseline starts with the stem
    // and ".before.json", so it cannot start with the journal's own name.
    const QString journalArchive = names.at(0).startsWith(name) ? names.at(0) : names.at(1);
    const QString baselineArchive = names.at(0).startsWith(name) ? names.at(1) : names.at(0);
    QVERIFY2(journalArchive.startsWith(name + QLatin1Char('.') + end + QLatin1Char('-')), qPrintable(journalArchive));
    QVERIFY2(baselineArchive.startsWith(baselineName), qPrintable(baselineArchive));
    // One suffix for both, so the pair stays recognisable.
    QCOMPARE(baselineArchive.mid(baselineName.size()), journalArchive.mid(name.size()));
    QCOMPARE(readFile(m_folder + QLatin1Char('/') + journalArchive), QByteArray("{\"journal\": 1}"));
    QCOMPARE(readFile(m_folder + QLatin1Char('/') + baselineArchive), QByteArray("{\"before\": []}"));
}

VEXO_TEST_MAIN_IN_PRIVATE_NETWORK(TestCaptureJournal)

#include "tst_capture_journal.moc"
