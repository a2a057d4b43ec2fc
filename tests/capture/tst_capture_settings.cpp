/*
 * Exercises the capture coordinator's setting writes, its preset choice and its restoration of the
 * user's profile against a fake camera. A probe calls the coordinator's inner steps and edits its
 * state directly, so a test can begin in the middle of a start or after a failed one. Each step
 * ends in a continuation callback or in the operationFinished signal, and the tests wait for one
 * of the two. The camera's request log then shows what was sent and in which order. init builds a
 * fresh camera and coordinator for each test run, and the restoration tests add a journal file on
 * disk.
 */
#include "capture/gopro_capture_coordinator.h"

#include "tests/capture/coordinator_probe.h"
#include "tests/capture/coordinator_rig.h"
#include "tests/capture/private_network.h"
#include "tests/capture/session_feed.h"
#include "tests/support/fake_gopro_camera.h"
#include "tests/support/fake_usb_camera_enumerator.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace vexo::camera;
using namespace vexo::camera::gopro;
using vexo::test_support::SessionFeed;
using vexo::test_support::buildCoordinator;
using vexo::test_support::startControlledCamera;
using vexo::testing::FakeCameraFault;
using vexo::testing::FakeGoProCamera;
using vexo::testing::FakeUsbCameraEnumerator;

namespace {

constexpr int kSubnet = 152;
const QString kSettingPath = QStringLiteral("/gopro/camera/setting");
const QString kPresetLoadPath = QStringLiteral("/gopro/camera/presets/load");

// Keys are the ids as decimal text, because JSON object keys are strings: {2, 9} becomes "2": 9. A
// repeated id would keep the last option, since insert replaces.
QJsonObject settingsObject(std::initializer_list<std::pair<int, int>> values)
{
    QJsonObject object;
    for (const auto& [id, option] : values)
        object.insert(QString::number(id), option);
    return object;
}

// The user's camera before a recording, in the highest-quality step and ready to record.
const auto kOriginal = {std::pair{2, 1}, {3, 5}, {121, 3}, {134, 3}, {156, 1}, {180, 101}};
// Differs from kOriginal only in 180, which is 0 here and 101 there. The walk from this step back
// to the user's profile therefore costs a single write. The first element spells out std::pair so
// that auto can deduce the list type; the bare braces after it have no type of their own.
const auto kHighest = {std::pair{2, 1}, {3, 5}, {121, 3}, {134, 3}, {156, 1}, {180, 0}};
// Differs from kHighest in 2, 3, 121 and 134 but not in 156 or 180, so a walk back to kHighest has
// exactly these four ids to change.
const auto kReady = {std::pair{2, 9}, {3, 0}, {121, 4}, {134, 2}, {156, 1}, {180, 0}};

// Builds a state in the form that the coordinator's original, standard, highest and last owned
// states are compared in: "settings" beside "status". Status 97 carries the preset id; its default
// 1 matches the default of setCamera, so a crafted state and the fake camera agree unless a test
// changes one of them.
QJsonObject stateWith(std::initializer_list<std::pair<int, int>> settings, int preset = 1)
{
    return QJsonObject{{QStringLiteral("settings"), settingsObject(settings)},
                       {QStringLiteral("status"), QJsonObject{{QStringLiteral("97"), preset}, {QStringLiteral("89"), 12}}}};
}

// Reads the first argument of the emission at the given index. The emission must already be
// recorded, since QSignalSpy::at does not wait or check in release builds; callers count first, or
// rely on a signal sent during the call.
CameraOperationResult resultOf(const QSignalSpy& spy, int index = 0)
{
    return spy.at(index).first().value<CameraOperationResult>();
}

// A file that cannot be opened gives an empty array. Parsed as JSON that becomes an empty object,
// so the comparison that follows fails on its values.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the private slots as tests, in the order of their declaration. The class lives in a
// .cpp file, so its generated moc code has to be included at the end of that file.
class TestCaptureSettings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs with cleanup around each row of a data-driven test, not just around each function, so
    // one row cannot see the requests or settings of another.
    void init();
    void cleanup();

    // A slot named like a test plus "_data" fills the table for that test. QFETCH finds a column
    // by its name and type, so both must match the addColumn call.
    void applySettingOutcomes_data();
    void applySettingOutcomes();
    void optionAlreadySetIsRecordedNotSent();
    void presetChoice_data();
    void presetChoice();
    void restoreOrder_data();
    void restoreOrder();
    void restorePassesAreLimited();
    void targetThatIsNoWholeNumberSendsNothing();
    void userRestorationWalksBackAndResolvesTheJournal();
    void automaticRestorationAfterFailedStart();
    void outsideChangeEndsTheRestoration();
    void photoPresetWithUnreadable134SendsNothing();

private:
    QStringList settingSends() const;
    void setCamera(std::initializer_list<std::pair<int, int>> settings, int preset = 1);
    // Dirty settings of a failed start, journalled, the camera as the program left it.
    void craftFailedStart(const QString& error);

    std::unique_ptr<FakeGoProCamera> m_camera;
    // Shared, as the test keeps its own handle beside the one passed to buildCoordinator.
    std::shared_ptr<FakeUsbCameraEnumerator> m_enumerator;
    std::unique_ptr<GoProCaptureCoordinator> m_coordinator;
    // Its accessors return references into the coordinator, so assigning to them changes the live
    // state without any of the coordinator's own steps running.
    std::unique_ptr<GoProCaptureCoordinatorProbe> m_probe;
    std::unique_ptr<SessionFeed> m_feed;
};

// Test mode must be on before the first init, which deletes the app's local data folder
// recursively. Without the redirection that would be the real folder of whoever runs the tests.
// The meta types are needed for QSignalSpy to store a CameraOperationResult and for resultOf to
// get it back out.
void TestCaptureSettings::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    registerCameraMetaTypes();
}

void TestCaptureSettings::init()
{
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).removeRecursively();
    m_camera = std::make_unique<FakeGoProCamera>(kSubnet);
    // Filled by startControlledCamera and printed if it fails. QVERIFY2 then returns from init,
    // and Qt Test skips the test body.
    QString error;
    QVERIFY2(startControlledCamera(*m_camera, &error), qPrintable(error));
    setCamera(kOriginal);
    m_enumerator = std::make_shared<FakeUsbCameraEnumerator>();
    // Short waits let the cases that use up all their retries finish well inside the five seconds
    // that the QTRY macros allow by default.
    CaptureTimeLimits limits;
    limits.tickMs = 50;
    limits.busyRetryMs = 10;
    limits.previewStopRetryMs = 10;
    limits.settingRereadMs = 10;
    limits.presetConfirmMs = 10;
    buildCoordinator(m_enumerator, limits, *m_camera, m_coordinator, m_probe, m_feed);
    m_feed->start();
    // Puts the coordinator in the middle of a start, with an operation for a result to belong to,
    // because most tests call an inner step without a public call before it. The serial is the one
    // that the journal file names are built from.
    m_probe->capture().phase = QStringLiteral("Preparing");
    m_probe->currentOperation() = QUuid::createUuid();
    m_probe->journalSerial() = m_camera->serial();
}

// Releases in the reverse order of construction, the camera last. Resetting an empty pointer does
// nothing, so this also works after an init that returned before buildCoordinator.
void TestCaptureSettings::cleanup()
{
    m_feed.reset();
    m_probe.reset();
    m_coordinator.reset();
    m_camera.reset();
}

// Changes the fake camera directly, not through a request, so nothing set here shows up in
// settingSends. Ids that are not named keep their option.
void TestCaptureSettings::setCamera(std::initializer_list<std::pair<int, int>> settings, int preset)
{
    for (const auto& [id, option] : settings)
        m_camera->setSetting(id, option);
    m_camera->setStatus(97, preset);
}

// Turns the request log into short texts in the order of arrival: a write of option 9 to setting 2
// becomes "2:9", loading preset 0 becomes "preset:0". Requests to other paths, such as reads, are
// left out. A repeated write is listed again, which is how the tests count retries.
QStringList TestCaptureSettings::settingSends() const
{
    QStringList sends;
    for (const vexo::testing::FakeCameraRequest& request : m_camera->requests()) {
        if (request.path == kSettingPath)
            sends.append(request.queryItem(QStringLiteral("setting")) + QLatin1Char(':') + request.queryItem(QStringLiteral("option")));
        else if (request.path == kPresetLoadPath)
            sends.append(QStringLiteral("preset:") + request.queryItem(QStringLiteral("id")));
    }
    return sends;
}

// The session id comes first because the journal's file name contains it, and the folder must
// exist before the journal is written. The last owned state equals what the camera is set to at
// the end; a difference between them would count as a change from outside. The standard and the
// original profile are the same here.
void TestCaptureSettings::craftFailedStart(const QString& error)
{
    m_probe->capture().sessionId = QUuid::createUuid();
    m_probe->originalState() = stateWith(kOriginal);
    m_probe->standardState() = stateWith(kOriginal);
    m_probe->highestState() = stateWith(kHighest);
    m_probe->readySettings() = settingsObject(kReady);
    m_probe->lastOwnedState() = stateWith(kReady);
    m_probe->settingsDirty() = true;
    m_probe->capture().error = error;
    QVERIFY(QDir().mkpath(captureJournalFolder()));
    m_probe->journalPath() = captureJournalFolder() + QLatin1Char('/') + captureJournalFileName(m_camera->serial(), m_probe->capture().sessionId);
    QVERIFY(m_probe->writeJournal());
    setCamera(kReady);
}

// The calling test allows two repeats, so a camera that never takes the option sees three sends,
// while a 400 is not repeated. A 503 does not prove that the write was lost: in the "503 applied"
// row the option is found in effect and no second send follows. The detail is only a prefix, since
// text may follow it.
void TestCaptureSettings::applySettingOutcomes_data()
{
    QTest::addColumn<QString>("camera");
    QTest::addColumn<int>("sends");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QString>("detail");
    QTest::addRow("taken at once") << "normal" << 1 << 0 << 0 << "";
    QTest::addRow("503 that took effect") << "503 applied" << 1 << 0 << 0 << "";
    QTest::addRow("503 that never takes effect") << "503" << 3 << 11 << 503 << "setting=2 option=9: ";
    QTest::addRow("400 fails at once") << "400" << 1 << 11 << 400 << "setting=2 option=9: ";
    QTest::addRow("silent camera") << "ignored" << 3 << 13 << 0 << "setting=2 option=9 was not confirmed";
    QTest::addRow("taken late, within the re-read") << "late" << 1 << 0 << 0 << "";
}

// Exactly one of the two ends is expected: the continuation for a confirmed option, or a finished
// operation with an error. The wait accepts either, so an unexpected end fails at once at a
// comparison instead of running into the timeout.
void TestCaptureSettings::applySettingOutcomes()
{
    QFETCH(QString, camera);
    QFETCH(int, sends);
    QFETCH(int, code);
    QFETCH(int, httpStatus);
    QFETCH(QString, detail);
    FakeCameraFault fault;
    if (camera.startsWith(QLatin1String("503"))) {
        fault.httpStatus = 503;
        // Tells "503 applied", where the camera refuses but still changes the setting, from plain
        // "503", where it does not.
        fault.applyEffect = camera.endsWith(QLatin1String("applied"));
        m_camera->setFault(kSettingPath, fault);
    } else if (camera == QLatin1String("400")) {
        fault.httpStatus = 400;
        m_camera->setFault(kSettingPath, fault);
    } else if (camera == QLatin1String("ignored")) {
        m_camera->setSettingIgnored(2, true);
    } else if (camera == QLatin1String("late")) {
        m_camera->setSettingAppliedAfterReads(2, 0);
    }
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    bool continued = false;
    m_probe->applySetting(2, 9, QStringLiteral("recording_setting_rejected"), [&] { continued = true; }, 2);
    QTRY_VERIFY(continued || finished.count() == 1);
    // Checks number and content together: with sends at 3 the log must be "2:9" three times and
    // nothing else.
    QCOMPARE(settingSends(), QStringList(sends, QStringLiteral("2:9")));
    if (code == 0) {
        QVERIFY(continued);
        QCOMPARE(m_camera->setting(2), 9);
        // The confirmed state is the program's own now.
        QCOMPARE(m_probe->lastOwnedState().value(QStringLiteral("settings")).toObject().value(QStringLiteral("2")), QJsonValue(9));
        return;
    }
    QVERIFY(!continued);
    const CameraOperationResult result = resultOf(finished);
    QCOMPARE(result.error.code, code);
    QCOMPARE(result.error.httpStatus, httpStatus);
    QVERIFY2(result.error.detail.startsWith(detail), qPrintable(result.error.detail));
    // The snapshot carries the error key handed to applySetting, while the result above carries
    // the technical detail.
    QCOMPARE(m_coordinator->snapshot().error, QStringLiteral("recording_setting_rejected"));
}

// init left 134 at 3, so asking for 3 needs no write. The camera's state must still be recorded as
// the program's own, in memory and in the journal, because a later restoration compares the camera
// with it.
void TestCaptureSettings::optionAlreadySetIsRecordedNotSent()
{
    m_probe->capture().sessionId = QUuid::createUuid();
    QVERIFY(QDir().mkpath(captureJournalFolder()));
    const QString journal = captureJournalFolder() + QLatin1Char('/') + captureJournalFileName(m_camera->serial(), m_probe->capture().sessionId);
    m_probe->journalPath() = journal;
    bool continued = false;
    m_probe->applySetting(134, 3, QStringLiteral("recording_setting_rejected"), [&] { continued = true; }, 2);
    QTRY_VERIFY(continued);
    QCOMPARE(settingSends(), QStringList{});
    const QJsonObject owned = QJsonDocument::fromJson(readFile(journal)).object().value(QStringLiteral("lastOwnedState")).toObject();
    // All the camera's settings are recorded, not just the 134 that was asked for.
    QCOMPARE(owned.value(QStringLiteral("settings")).toObject(), m_camera->settings());
    QCOMPARE(m_probe->lastOwnedState(), owned);
}

// A wanted id of -1 leaves the choice to the coordinator: it keeps an active flat video preset and
// otherwise loads the first one listed. Any other id is taken as given, and the flag passed to the
// continuation then tells whether that preset is flat video. The last row ends in a failure, so
// its flag is not looked at.
void TestCaptureSettings::presetChoice_data()
{
    QTest::addColumn<int>("active");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<QStringList>("sends");
    QTest::addColumn<bool>("flatVideo");
    QTest::addColumn<QString>("failure");
    // The fake lists the video presets 0, 1, 2, 3, then photo and time-lapse presets.
    QTest::addRow("active flat video preset kept") << 2 << -1 << QStringList{} << true << "";
    QTest::addRow("photo active: first video preset") << 65536 << -1 << QStringList{QStringLiteral("preset:0")} << true << "";
    QTest::addRow("time-lapse video is no flat video") << 131072 << -1 << QStringList{QStringLiteral("preset:0")} << true << "";
    QTest::addRow("a given preset, whatever its mode") << 1 << 65536 << QStringList{QStringLiteral("preset:65536")} << false << "";
    QTest::addRow("a given preset already active") << 65536 << 65536 << QStringList{} << false << "";
    QTest::addRow("a preset the camera does not have") << 1 << 77 << QStringList{} << false << "required_preset_unavailable";
}

void TestCaptureSettings::presetChoice()
{
    QFETCH(int, active);
    QFETCH(int, wanted);
    QFETCH(QStringList, sends);
    QFETCH(bool, flatVideo);
    QFETCH(QString, failure);
    m_camera->setStatus(97, active);
    // Both the photo preset 65536 and the time-lapse preset 131072 get 17 here, the low video ids
    // 12.
    m_camera->setStatus(89, active >= 65536 ? 17 : 12);
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    bool continued = false;
    bool reportedFlat = false;
    m_probe->ensureVideoPreset(wanted, [&](bool flat) {
        continued = true;
        reportedFlat = flat;
    });
    QTRY_VERIFY(continued || finished.count() == 1);
    QCOMPARE(settingSends(), sends);
    if (!failure.isEmpty()) {
        QCOMPARE(resultOf(finished).error.detail, failure);
        return;
    }
    QVERIFY(continued);
    QCOMPARE(reportedFlat, flatVideo);
}

// When 2 or 3 has to change, 121 first goes to 0 and gets its target after both. The order of 2
// and 3 depends on the direction: a target of 8 for setting 3 is written before setting 2, a
// target of 0 after it. 134 comes before these two and 156 comes last. In the first row 121 goes
// 4, 0, 3 and so appears twice.
void TestCaptureSettings::restoreOrder_data()
{
    QTest::addColumn<QJsonObject>("current");
    QTest::addColumn<QJsonObject>("target");
    QTest::addColumn<QStringList>("sends");
    QTest::addRow("towards a low frame rate: lens 0, 134, rate, resolution, lens, duration")
        << settingsObject({{2, 9}, {3, 0}, {121, 4}, {134, 2}, {156, 1}}) << settingsObject({{2, 1}, {3, 8}, {121, 3}, {134, 3}, {156, 2}})
        << QStringList{"121:0", "134:3", "3:8", "2:1", "121:3", "156:2"};
    QTest::addRow("towards a high frame rate: resolution before rate")
        << settingsObject({{2, 1}, {3, 8}, {121, 3}, {134, 3}, {156, 2}}) << settingsObject({{2, 9}, {3, 0}, {121, 4}, {134, 2}, {156, 1}})
        << QStringList{"121:0", "134:2", "2:9", "3:0", "121:4", "156:1"};
    QTest::addRow("lens already 0: no lens step first")
        << settingsObject({{2, 9}, {3, 0}, {121, 0}, {134, 2}, {156, 1}}) << settingsObject({{2, 1}, {3, 8}, {121, 0}, {134, 2}, {156, 1}})
        << QStringList{"3:8", "2:1"};
    QTest::addRow("resolution and rate equal: the lens directly")
        << settingsObject({{2, 9}, {3, 0}, {121, 4}, {134, 2}, {156, 1}}) << settingsObject({{2, 9}, {3, 0}, {121, 3}, {134, 2}, {156, 4}})
        << QStringList{"121:3", "156:4"};
    // Resolution and rate missing from the target count as different: the lens goes to 0 first.
    QTest::addRow("ids the target lacks are skipped, others never written")
        << settingsObject({{2, 9}, {3, 0}, {121, 4}, {134, 2}, {156, 1}, {59, 4}}) << settingsObject({{134, 3}, {59, 1}})
        << QStringList{"121:0", "134:3"};
    // Even with nothing to send the continuation has to run, which restoreOrder checks for every
    // row.
    QTest::addRow("nothing differs") << settingsObject({{2, 1}, {3, 5}}) << settingsObject({{2, 1}, {3, 5}}) << QStringList{};
}

void TestCaptureSettings::restoreOrder()
{
    QFETCH(QJsonObject, current);
    QFETCH(QJsonObject, target);
    QFETCH(QStringList, sends);
    // Ids missing from the row keep the option that init gave them.
    for (auto it = current.constBegin(); it != current.constEnd(); ++it)
        m_camera->setSetting(it.key().toInt(), it.value().toInt());
    bool continued = false;
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    // 32 passes are far more than the six writes of the longest row, so the limit plays no part
    // here.
    m_probe->restoreSettingsObject(target, [&] { continued = true; }, 32);
    QTRY_VERIFY(continued || finished.count() == 1);
    QVERIFY2(continued, finished.isEmpty() ? "" : qPrintable(resultOf(finished).error.detail));
    QCOMPARE(settingSends(), sends);
}

// Each pass makes one write. 121 is written twice, to 0 and later to 3, which makes six writes for
// five ids. With two passes only 121:0 and 134:3 go out, and then the operation fails without
// calling the continuation.
void TestCaptureSettings::restorePassesAreLimited()
{
    setCamera(kReady);
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    bool continued = false;
    // Six settings to write, passes for two.
    m_probe->restoreSettingsObject(settingsObject({{2, 1}, {3, 8}, {121, 3}, {134, 3}, {156, 2}}), [&] { continued = true; }, 2);
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(!continued);
    QCOMPARE(resultOf(finished).error.detail, QStringLiteral("settings_restore_not_confirmed"));
    QCOMPARE(settingSends(), (QStringList{"121:0", "134:3"}));
}

// The whole target is checked before the first write. 2, 121 and 134 are valid and differ from the
// camera, yet the 8.5 for setting 3 keeps them from being sent too, so the camera is not left half
// restored.
void TestCaptureSettings::targetThatIsNoWholeNumberSendsNothing()
{
    setCamera(kReady);
    QJsonObject target = settingsObject({{2, 1}, {121, 3}, {134, 3}});
    target.insert(QStringLiteral("3"), 8.5);
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    m_probe->restoreSettingsObject(target, [] { QFAIL("a target that is no whole number was restored"); }, 32);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(resultOf(finished).error.detail, QStringLiteral("settings_restore_not_confirmed"));
    // Leaves time for a write that might still go out after the failure was reported; without the
    // wait the empty log would prove little.
    QTest::qWait(50);
    QCOMPARE(settingSends(), QStringList{});
    QCOMPARE(m_camera->setting(3), 0);
}

void TestCaptureSettings::userRestorationWalksBackAndResolvesTheJournal()
{
    // Clears the operation set by init, because restoreCameraSettings is a public entry that
    // brings its own id.
    m_probe->currentOperation() = QUuid();
    craftFailedStart(QStringLiteral("shutter_start_rejected"));
    m_probe->capture().phase = QStringLiteral("Failed");
    m_probe->capture().failure = CameraError::make(CameraErrorCode::HttpRejected, QStringLiteral("command=15: no"));
    const QString journal = m_probe->journalPath();
    QTRY_VERIFY(m_coordinator->snapshot().canRestoreCameraSettings);
    QSignalSpy accepted(m_coordinator.get(), &GoProCaptureCoordinator::operationAccepted);
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    const QUuid operation = QUuid::createUuid();
    m_coordinator->restoreCameraSettings(operation);
    // No event loop runs between the call and these checks, so both the acceptance and the change
    // of phase must happen inside the call.
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("Restoring"));
    // The walk passes through several profiles, each write with its own confirmation, hence a
    // longer limit than the default.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    const CameraOperationResult result = resultOf(finished);
    QCOMPARE(result.operation, operation);
    QCOMPARE(result.status, 0);
    QCOMPARE(result.error.code, 0);
    // highest, then standard, then the user's profile.
    QCOMPARE(settingSends(), (QStringList{"121:0", "134:3", "3:5", "2:1", "121:3", "180:101"}));
    QCOMPARE(m_camera->settings(), settingsObject(kOriginal));
    const CameraCaptureSnapshot& s = m_coordinator->snapshot();
    // The phase returns to "Failed": getting the settings back does not turn the failed start into
    // a success.
    QCOMPARE(s.phase, QStringLiteral("Failed"));
    QVERIFY(!s.settingsRestorePending);
    QCOMPARE(s.previewState, QStringLiteral("Off"));
    // The journal was written once more, copied to its resolved name and removed.
    QVERIFY(!QFile::exists(journal));
    QVERIFY(m_coordinator->journalPath().isEmpty());
    // The resolved copy keeps the journal's name and adds a varying ending, so it is searched for
    // by pattern. Exactly one may exist.
    const QStringList resolved = QDir(captureJournalFolder()).entryList({QFileInfo(journal).fileName() + QStringLiteral(".resolved-*")}, QDir::Files);
    QCOMPARE(resolved.size(), 1);
    const QJsonObject written = QJsonDocument::fromJson(readFile(captureJournalFolder() + QLatin1Char('/') + resolved.first())).object();
    QCOMPARE(written.value(QStringLiteral("settingsDirty")), QJsonValue(false));
    QCOMPARE(written.value(QStringLiteral("phase")).toString(), QStringLiteral("Failed"));
    // Refused when nothing is left to restore.
    m_coordinator->restoreCameraSettings(QUuid::createUuid());
    // Read without a wait, so the refusal has to be signalled during the call. Status 1 marks a
    // refused operation; 0 was the success above, and 2 is a failure in the tests below.
    QCOMPARE(resultOf(finished, 1).status, 1);
    QCOMPARE(resultOf(finished, 1).error.detail, QStringLiteral("settings_restore_unavailable"));
}

// A failure while settings are dirty starts the restoration by itself, and the operation finishes
// only once that is over. The result must still carry the error that caused the failure, with its
// HTTP status 400, and the successful restoration must not replace it.
void TestCaptureSettings::automaticRestorationAfterFailedStart()
{
    craftFailedStart(QString());
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    const CameraError primary = CameraError::make(CameraErrorCode::HttpRejected, QStringLiteral("setting=3 option=0: refused"), 400);
    m_probe->fail(QStringLiteral("recording_setting_rejected"), primary);
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("Restoring"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    const CameraOperationResult result = resultOf(finished);
    QCOMPARE(result.status, 2);
    QCOMPARE(result.error, primary);
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("Failed"));
    QCOMPARE(m_coordinator->snapshot().error, QStringLiteral("recording_setting_rejected"));
    QVERIFY(m_coordinator->snapshot().restoreError.isEmpty());
    QVERIFY(!m_coordinator->snapshot().settingsRestorePending);
    QCOMPARE(m_camera->settings(), settingsObject(kOriginal));
}

// The last owned state has 121 at 4 but the camera now says 2. The restoration must stop before
// its first write, so that the user's own choice is not overwritten, and the settings stay
// pending.
void TestCaptureSettings::outsideChangeEndsTheRestoration()
{
    craftFailedStart(QString());
    // The user turned the lens dial after the program's last step.
    m_camera->setSetting(121, 2);
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    m_probe->fail(QStringLiteral("recording_setting_rejected"), {});
    QTRY_COMPARE(finished.count(), 1);
    const CameraOperationResult result = resultOf(finished);
    QCOMPARE(result.status, 2);
    const CameraCaptureSnapshot& s = m_coordinator->snapshot();
    // Kept apart from the error of the failed start, so the snapshot can report both.
    QCOMPARE(s.restoreError, QStringLiteral("settings_changed_externally"));
    QCOMPARE(s.phase, QStringLiteral("Failed"));
    QVERIFY(s.settingsRestorePending);
    QCOMPARE(settingSends(), QStringList{});
    QCOMPARE(m_camera->setting(121), 2);
    // The journal still tells what is owed.
    const QJsonObject written = QJsonDocument::fromJson(readFile(m_coordinator->journalPath())).object();
    QCOMPARE(written.value(QStringLiteral("settingsDirty")), QJsonValue(true));
    QCOMPARE(written.value(QStringLiteral("restoreError")).toString(), QStringLiteral("settings_changed_externally"));
}

// An id missing from the saved profile must be left out, not sent with a placeholder option. The
// camera is on preset 1, so loading 65536 is the one request expected.
void TestCaptureSettings::photoPresetWithUnreadable134SendsNothing()
{
    // The user's own preset was a photo preset and "134" could not be read from it.
    QJsonObject original = stateWith({{2, 1}, {3, 5}, {121, 3}, {156, 1}, {180, 101}}, 65536);
    m_probe->originalState() = original;
    m_camera->setSetting(180, 101);
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    bool continued = false;
    m_probe->restoreOriginalProfile([&] { continued = true; });
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(!continued);
    // The preset was loaded, no "134" (least of all -1) was sent; the final check decided.
    QCOMPARE(settingSends(), QStringList{QStringLiteral("preset:65536")});
    // The failure is reported after the preset was loaded, so a load request alone does not count
    // as a restored profile.
    QCOMPARE(resultOf(finished).error.detail, QStringLiteral("original_preset_not_confirmed"));
}

VEXO_TEST_MAIN_IN_PRIVATE_NETWORK(TestCaptureSettings)

#include "tst_capture_settings.moc"
