/*
 * Tests the recording cycle against a simulated camera: changing the settings, writing the
 * journal, pressing the shutter, finding the new files, restoring the settings and saving, plus
 * the re-initialization that gives up a stuck session. Most tests use the coordinator's public
 * calls and let the feed supply observations, either fixed ones through start or ones read from
 * the fake camera through startPolling. Others put the coordinator into a phase through the probe.
 * Outcomes arrive through operationFinished, where status 0 is success, 1 refused, 2 failed and 3
 * cancelled. The camera's request log and the journal files show in which order things happened.
 */
#include "camera/gopro/gopro_control_renewal.h"
#include "capture/gopro_capture_coordinator.h"

#include "tests/capture/coordinator_probe.h"
#include "tests/capture/coordinator_rig.h"
#include "tests/capture/private_network.h"
#include "tests/capture/session_feed.h"
#include "tests/support/fake_gopro_camera.h"
#include "tests/support/fake_usb_camera_enumerator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace vexo::camera;
using namespace vexo::camera::gopro;
using vexo::test_support::SessionFeed;
using vexo::test_support::buildCoordinator;
using vexo::test_support::startControlledCamera;
using vexo::testing::FakeCameraFault;
using vexo::testing::FakeGoProCamera;
using vexo::testing::FakeMediaFile;
using vexo::testing::FakeUsbCameraEnumerator;

namespace {

// The stream target in init uses the same number as its third octet, so the two change together.
constexpr int kSubnet = 154;
const QString kState = QStringLiteral("/gopro/camera/state");
const QString kMedia = QStringLiteral("/gopro/media/list");
const QString kShutter = QStringLiteral("/gopro/camera/shutter/start");
const QString kPresets = QStringLiteral("/gopro/camera/presets/get");
const QString kStreamStop = QStringLiteral("/gopro/camera/stream/stop");

// Builds the path of a settings write as the camera logs it, for comparison with requestPaths():
// setting(180, 0) gives "/gopro/camera/setting?setting=180&option=0".
QString setting(int id, int option)
{
    return QStringLiteral("/gopro/camera/setting?setting=%1&option=%2").arg(id).arg(option);
}

// The index counts finished operations from 0 and must be below spy.count(), so wait for the count
// before calling this for an operation that ends later.
CameraOperationResult resultOf(const QSignalSpy& spy, int index = 0)
{
    return spy.at(index).first().value<CameraOperationResult>();
}

// A state reply that passes the verification for a 30 s recording. Setting 156 depends on the
// duration: 2 belongs to 30 s, while a 15 s recording ends up with 1.
QJsonObject readyState()
{
    QJsonObject settings{{QStringLiteral("2"), 9}, {QStringLiteral("3"), 0}, {QStringLiteral("121"), 4},
                         {QStringLiteral("180"), 0}, {QStringLiteral("134"), 2}, {QStringLiteral("156"), 2}};
    QJsonObject status{{QStringLiteral("89"), 12}, {QStringLiteral("96"), 1000}, {QStringLiteral("97"), 1}};
    return QJsonObject{{QStringLiteral("settings"), settings}, {QStringLiteral("status"), status}};
}

// Gives an empty object when the file cannot be opened or holds no JSON object, so a missing
// journal shows up as a failed comparison in the test.
QJsonObject readFileObject(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

class TestCaptureRecording : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startSendsTheFixedSequence();
    void renewalRunsThroughItsOwnClientBeforeTheStart();
    void emptyBaseline_data();
    void emptyBaseline();
    void verification_data();
    void verification();
    void journalBeforeTheShutter();
    void noShutterWhenTheJournalCannotBeWritten();
    void recordingThroughRestorationToSave();
    void failedRestorationStillAwaitsSave();
    void cancelledSaveReturnsToAwaitingSaveThenSaves();
    void shutterTimeoutUntilEncodingIsSeen();
    void mediaPolledOnlyAfterTwoDistinctIdleObservations_data();
    void mediaPolledOnlyAfterTwoDistinctIdleObservations();
    void linkLossDuringTheRestorationKeepsTheRecording();
    void reinitializeRefusedWhenTheCameraIsBusy();
    void reinitializeAcceptedWhenBusyOnlyWithItsOwnStream();
    void reinitializeNeedsTwoIdleReadsInARow();
    void reinitializeCheckReadBusy();
    void reinitializeEndsTheUnresolvedStart();
    void reinitializeTimesOut();
    void recordingOnABigCard();
    void cardAtTheEntryLimit_data();
    void cardAtTheEntryLimit();
    void failureAfterTheShutterLeavesRestorationOffered();
    void linkLossWhileThePreviewStopsForAStart();

private:
    // Replaces the coordinator, probe and feed that init built. Tests with limits of their own
    // call it before connecting signals or starting the feed, since both belong to the old
    // objects.
    void makeCoordinator(const CaptureTimeLimits& limits);
    CaptureTimeLimits quickLimits() const;

    std::unique_ptr<FakeGoProCamera> m_camera;
    std::shared_ptr<FakeUsbCameraEnumerator> m_enumerator;
    std::unique_ptr<GoProCaptureCoordinator> m_coordinator;
    std::unique_ptr<GoProCaptureCoordinatorProbe> m_probe;
    std::unique_ptr<SessionFeed> m_feed;
    // Counts calls to the renewal handler that makeCoordinator installs. A test that sets its own
    // handler leaves it at 0.
    int m_renewals = 0;
};

void TestCaptureRecording::initTestCase()
{
    // Must run before the first init, which deletes the application data folder recursively.
    QStandardPaths::setTestModeEnabled(true);
    registerCameraMetaTypes();
}

CaptureTimeLimits TestCaptureRecording::quickLimits() const
{
    return vexo::test_support::quickCaptureLimits();
}

void TestCaptureRecording::makeCoordinator(const CaptureTimeLimits& limits)
{
    buildCoordinator(m_enumerator, limits, *m_camera, m_coordinator, m_probe, m_feed);
    // The session's renewal runs through its own client; here it answers at once.
    m_coordinator->setControlRenewalHandler([this](GoProCaptureCoordinator::ErrorCallback completion) {
        ++m_renewals;
        // The completion runs from the event loop, not inside the handler call, as the answer of a
        // real client would. With the coordinator as context object, Qt drops the call if the
        // coordinator is destroyed first. The empty error means success.
        QTimer::singleShot(0, m_coordinator.get(), [completion] { completion({}); });
    });
}

void TestCaptureRecording::init()
{
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).removeRecursively();
    m_camera = std::make_unique<FakeGoProCamera>(kSubnet);
    QString error;
    QVERIFY2(startControlledCamera(*m_camera, &error), qPrintable(error));
    // Recording writes 0 to setting 180. Starting from 101 makes both the change and its later
    // restoration visible.
    m_camera->setSetting(180, 101);
    m_camera->setStreamTarget(QHostAddress(QStringLiteral("127.20.154.99")));
    m_enumerator = std::make_shared<FakeUsbCameraEnumerator>();
    m_renewals = 0;
    makeCoordinator(quickLimits());
}

void TestCaptureRecording::cleanup()
{
    m_feed.reset();
    m_probe.reset();
    m_coordinator.reset();
    m_camera.reset();
}

void TestCaptureRecording::startSendsTheFixedSequence()
{
    // A still camera (the feed's own observation): the cycle runs up to the shutter.
    m_feed->start();
    QTRY_VERIFY(m_coordinator->snapshot().canStartRecording);
    QSignalSpy accepted(m_coordinator.get(), &GoProCaptureCoordinator::operationAccepted);
    const QUuid operation = QUuid::createUuid();
    m_coordinator->startRecording(operation, 30);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("Preparing"));
    QTRY_COMPARE_WITH_TIMEOUT(m_camera->requestCount(kShutter), 1, 15000);
    // Leaves time for stray requests after the shutter, which the exact comparison of the whole
    // list would then reveal.
    QTest::qWait(200);
    // Each settings write stands between two state reads, such as kState, setting(2, 9), kState:
    // one before the change and one to confirm it. The comparison is exact, so an added, dropped
    // or moved request in the coordinator has to be mirrored here.
    const QStringList expected{
        kState, kMedia,                                 // journal start, baseline
        kState,                                         // settings about to change
        kState, kPresets, kState, kState,               // video preset: choice, re-read, confirmation
        kState,                                         // standard state
        kState, setting(180, 0), kState,                // highest quality
        kState,                                         // highest state
        kState, setting(134, 2), kState,
        kState,                                         // lens 0 needed: resolution and rate differ
        kState, setting(121, 0), kState,
        kState, setting(2, 9), kState,
        kState, setting(3, 0), kState,
        kState, setting(121, 4), kState,
        kState, setting(156, 2), kState,
        kState,                                         // verification
        kShutter};
    QCOMPARE(m_camera->requestPaths(), expected);
    // The renewal handler of these tests sends no request, so the list above cannot show it; the
    // counter proves that it ran once for this start.
    QCOMPARE(m_renewals, 1);
    // The feed keeps reporting a camera that is not encoding, so the phase stays at Starting after
    // the shutter.
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("Starting"));
    QCOMPARE(m_coordinator->snapshot().sessionDurationSeconds, 30);
    QVERIFY(!m_coordinator->snapshot().sessionId.isNull());
}

void TestCaptureRecording::renewalRunsThroughItsOwnClientBeforeTheStart()
{
    // The session's control renewal, with its own HTTP client.
    CameraTimeLimits renewalLimits;
    renewalLimits.renewalPollMs = 20;
    GoProControlRenewal renewal(m_enumerator, renewalLimits);
    bool renewalUsed = false;
    // Takes the place of the handler from makeCoordinator, so this time the renewal sends real
    // requests that appear in the camera's log.
    m_coordinator->setControlRenewalHandler([&](GoProCaptureCoordinator::ErrorCallback completion) {
        renewalUsed = true;
        // The observation the renewal gathered is dropped. Its error alone goes to the
        // coordinator, and an empty one lets the start continue.
        renewal.start(m_camera->endpoint(), m_camera->serial(),
                      [completion](const CameraObservation&, const CameraError& error) { completion(error); });
    });
    m_feed->start();
    QTRY_VERIFY(m_coordinator->snapshot().canStartRecording);
    m_coordinator->startRecording(QUuid::createUuid(), 30);
    QTRY_COMPARE_WITH_TIMEOUT(m_camera->requestCount(kShutter), 1, 20000);
    QVERIFY(renewalUsed);
    const QStringList paths = m_camera->requestPaths();
    // The renewal's requests all come first; the coordinator's own sequence starts after them,
    // with its first state read, once the renewal has reported.
    const int firstMedia = paths.indexOf(kMedia);
    // The request just before the first media list is the coordinator's own state read. With no
    // renewal requests the list would be at index 1, so an index above 1 means that at least one
    // came earlier.
    QVERIFY(firstMedia > 1);
    const QStringList renewalPart = paths.mid(0, firstMedia - 1);
    QVERIFY2(renewalPart.join(QLatin1Char(' ')).contains(QLatin1String("wired_usb")), qPrintable(renewalPart.join(QLatin1Char(' '))));
    // The opposite check: from the coordinator's first state read onwards, no request of the kind
    // the renewal sends may appear.
    for (const QString& path : paths.mid(firstMedia - 1)) {
        QVERIFY2(!path.contains(QLatin1String("wired_usb")) && !path.contains(QLatin1String("ui_controller"))
                     && !path.contains(QLatin1String("/gp/gpControl/info")),
                 qPrintable(path));
    }
    QCOMPARE(paths.at(firstMedia - 1), kState);
}

void TestCaptureRecording::emptyBaseline_data()
{
    // Status 37 is the card's own count of its media. An empty list is believed only if that count
    // is 0; a count of 3 contradicts it, and an unknown count cannot confirm it.
    QTest::addColumn<QJsonValue>("status37");
    QTest::addColumn<bool>("valid");
    QTest::addRow("empty card that says it holds no media") << QJsonValue(0) << true;
    QTest::addRow("empty list, card says it holds media") << QJsonValue(3) << false;
    QTest::addRow("empty list, count unknown") << QJsonValue(QJsonValue::Undefined) << false;
}

void TestCaptureRecording::emptyBaseline()
{
    QFETCH(QJsonValue, status37);
    QFETCH(bool, valid);
    m_camera->clearMedia();
    m_camera->setStatus(37, status37);
    m_feed->start();
    QTRY_VERIFY(m_coordinator->snapshot().canStartRecording);
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    m_coordinator->startRecording(QUuid::createUuid(), 15);
    // The valid row is done once the shutter is pressed. The operation must still be open then,
    // because the recording has only begun.
    if (valid) {
        QTRY_COMPARE_WITH_TIMEOUT(m_camera->requestCount(kShutter), 1, 15000);
        QCOMPARE(finished.count(), 0);
        return;
    }
    // The baseline later tells new files from old ones. With an incomplete one an old file could
    // pass for the new recording, so the start ends here.
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(resultOf(finished).error.code, 12);
    QCOMPARE(resultOf(finished).error.detail, QStringLiteral("baseline_media_list_incomplete"));
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("Failed"));
    // Nothing was changed on the camera, and no journal is left behind.
    QCOMPARE(m_camera->requestPaths(), (QStringList{kState, kMedia}));
    QVERIFY(m_coordinator->journalPath().isEmpty());
    QCOMPARE(QDir(captureJournalFolder()).entryList(QDir::Files).size(), 0);
}

void TestCaptureRecording::verification_data()
{
    // member names one value of readyState() as group/key, and value replaces it. Every failing
    // row spoils a single value, so its error text can be traced to that value. Wrong status
    // values and wrong settings give different texts.
    QTest::addColumn<QString>("member");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("detail");
    QTest::addRow("all confirmed") << QString() << 0 << QString();
    QTest::addRow("status 89 not video") << "status/89" << 13 << "normal_video_mode_not_confirmed";
    QTest::addRow("status 96 not 1000") << "status/96" << 1 << "normal_video_mode_not_confirmed";
    QTest::addRow("lens 0 with a good mode") << "settings/121" << 0 << "1080p240_linear_duration_not_confirmed";
    QTest::addRow("resolution") << "settings/2" << 1 << "1080p240_linear_duration_not_confirmed";
    QTest::addRow("frame rate") << "settings/3" << 5 << "1080p240_linear_duration_not_confirmed";
    QTest::addRow("system video mode") << "settings/180" << 101 << "1080p240_linear_duration_not_confirmed";
    QTest::addRow("setting 134") << "settings/134" << 3 << "1080p240_linear_duration_not_confirmed";
    QTest::addRow("duration of another clip length") << "settings/156" << 1 << "1080p240_linear_duration_not_confirmed";
}

void TestCaptureRecording::verification()
{
    QFETCH(QString, member);
    QFETCH(int, value);
    QFETCH(QString, detail);
    // One snapshot is published and the feed is not started, so the phase moves only through the
    // direct call below.
    m_feed->publish();
    QJsonObject state = readyState();
    // QJsonObject has value semantics: inner is a copy, so the changed group must be inserted into
    // state again. "status/89" with 13 replaces the 12 of readyState() and leaves the rest alone.
    if (!member.isEmpty()) {
        const QString group = member.section(QLatin1Char('/'), 0, 0);
        QJsonObject inner = state.value(group).toObject();
        inner.insert(member.section(QLatin1Char('/'), 1, 1), value);
        state.insert(group, inner);
    }
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    // Puts the coordinator where a real start stands when it verifies: an open operation, the
    // Preparing phase and a session of 30 s, which matches option 2 of setting 156.
    m_probe->currentOperation() = QUuid::createUuid();
    m_probe->capture().phase = QStringLiteral("Preparing");
    m_probe->capture().sessionDurationSeconds = 30;
    m_probe->capture().sessionId = QUuid::createUuid();
    // The journal is written before the shutter. Without the folder and a path, the confirmed row
    // would fail on the journal instead of testing the verification.
    QVERIFY(QDir().mkpath(captureJournalFolder()));
    m_probe->journalPath() = captureJournalFolder() + QLatin1Char('/') + captureJournalFileName(m_camera->serial(), m_probe->capture().sessionId);
    m_probe->verifyRecordingState(state);
    if (detail.isEmpty()) {
        // Compared without waiting: a confirmed state moves the phase to Starting within the call,
        // and the shutter request follows.
        QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("Starting"));
        QVERIFY(m_probe->startSent());
        QCOMPARE(m_probe->readySettings(), state.value(QStringLiteral("settings")).toObject());
        QTRY_COMPARE(m_camera->requestCount(kShutter), 1);
        return;
    }
    QCOMPARE(finished.count(), 1);
    QCOMPARE(resultOf(finished).error.code, 12);
    QCOMPARE(resultOf(finished).error.detail, detail);
    QVERIFY(!m_probe->startSent());
    // Gives a wrongly sent shutter request time to arrive before the count is read.
    QTest::qWait(50);
    QCOMPARE(m_camera->requestCount(kShutter), 0);
}

void TestCaptureRecording::journalBeforeTheShutter()
{
    m_feed->start();
    QTRY_VERIFY(m_coordinator->snapshot().canStartRecording);
    // What the journal said, and how many shutter starts the camera had seen, at every write.
    QList<QPair<QJsonObject, int>> writes;
    // The function still writes the text to the file, so the journal behaves as usual. Each entry
    // pairs the text with the number of shutter requests at that moment, which makes the order of
    // the two provable.
    m_coordinator->setJournalWriteFunction([&](QIODevice& file, const QByteArray& text) {
        writes.append({QJsonDocument::fromJson(text).object(), m_camera->requestCount(kShutter)});
        return file.write(text);
    });
    m_coordinator->startRecording(QUuid::createUuid(), 15);
    QTRY_COMPARE_WITH_TIMEOUT(m_camera->requestCount(kShutter), 1, 15000);
    // The shutter's answer is journalled as well, so the list of writes is complete only after the
    // command has ended.
    QTRY_VERIFY(!m_probe->commandInFlight());
    int firstStart = -1;
    for (int i = 0; i < writes.size(); ++i) {
        if (writes.at(i).first.value(QStringLiteral("startSent")).toBool()) {
            firstStart = i;
            break;
        }
    }
    // -1 would mean that startSent was never written, and 0 that nothing was journalled before it.
    // The first write has to be the one made before any change.
    QVERIFY(firstStart > 0);
    // The intent to start is on disk while the camera has seen no shutter request. If the program
    // ended between the two, the journal would still tell of a start that may have happened.
    QCOMPARE(writes.at(firstStart).second, 0);
    const QJsonObject journal = writes.at(firstStart).first;
    QCOMPARE(journal.value(QStringLiteral("phase")).toString(), QStringLiteral("Starting"));
    // Option 1 of setting 156 belongs to the 15 s asked for here.
    QCOMPARE(journal.value(QStringLiteral("readySettings")).toObject().value(QStringLiteral("156")), QJsonValue(1));
    QVERIFY(!journal.value(QStringLiteral("highestState")).toObject().isEmpty());
    QVERIFY(!journal.value(QStringLiteral("standardState")).toObject().isEmpty());
    // The first write came before any change: baseline stored, settings still clean.
    QCOMPARE(writes.first().first.value(QStringLiteral("settingsDirty")), QJsonValue(false));
    QCOMPARE(writes.first().second, 0);
    // The shutter answer is journalled too.
    QCOMPARE(writes.last().second, 1);
    // Code 0 in startFailure records a shutter that was answered without an error.
    QCOMPARE(writes.last().first.value(QStringLiteral("startFailure")).toObject().value(QStringLiteral("code")), QJsonValue(0));
}

void TestCaptureRecording::noShutterWhenTheJournalCannotBeWritten()
{
    m_feed->start();
    QTRY_VERIFY(m_coordinator->snapshot().canStartRecording);
    // Fails just the writes that carry startSent, by reporting that no bytes were written. Earlier
    // writes succeed, so the settings on the camera have already been changed when the failure
    // comes.
    m_coordinator->setJournalWriteFunction([](QIODevice& file, const QByteArray& text) -> qint64 {
        if (QJsonDocument::fromJson(text).object().value(QStringLiteral("startSent")).toBool())
            return 0;
        return file.write(text);
    });
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    m_coordinator->startRecording(QUuid::createUuid(), 15);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(m_camera->requestCount(kShutter), 0);
    const CameraOperationResult result = resultOf(finished);
    QCOMPARE(result.status, 2);
    QCOMPARE(result.error.detail, QStringLiteral("capture_journal_failed"));
    // The changed settings were walked back before the start ended.
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("Failed"));
    QVERIFY(!m_coordinator->snapshot().settingsRestorePending);
    // These are the values from before the start; recording would have left 9 and 0.
    QCOMPARE(m_camera->setting(2), 1);
    QCOMPARE(m_camera->setting(180), 101);
}

void TestCaptureRecording::recordingThroughRestorationToSave()
{
    m_camera->setRecordingTiming(1200, 400);
    m_camera->setChaptersPerRecording(2);
    // One old video gives the baseline one entry, and status 37 is set to 1 below so that the
    // card's count agrees with its list.
    m_camera->addMediaFile(FakeMediaFile{QStringLiteral("100GOPRO"), QStringLiteral("GX010090.MP4"), 5000, 1, 2, {}});
    m_camera->setStatus(37, 1);
    const QJsonObject original = m_camera->settings();
    // The feed reads the fake camera here. The cycle gets past Starting only if the encoding is
    // seen to begin and to end, which a fixed observation cannot show.
    m_feed->startPolling(m_enumerator);
    QTRY_VERIFY(m_coordinator->snapshot().canStartRecording);
    QStringList phases;
    connect(m_coordinator.get(), &GoProCaptureCoordinator::changed, this, [&](const CameraCaptureSnapshot& s) {
        // changed can fire several times within a phase, so a phase is noted only when it differs
        // from the last one.
        if (phases.isEmpty() || phases.last() != s.phase)
            phases.append(s.phase);
    });
    QSignalSpy ready(m_coordinator.get(), &GoProCaptureCoordinator::recordingReadyToSave);
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    const QUuid operation = QUuid::createUuid();
    m_coordinator->startRecording(operation, 15);
    // The start operation stays open until the settings are restored and the files are known, so
    // this one result covers the whole cycle.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QCOMPARE(resultOf(finished).operation, operation);
    QCOMPARE(resultOf(finished).status, 0);
    QCOMPARE(ready.count(), 1);
    const CameraCaptureSnapshot s = m_coordinator->snapshot();
    QCOMPARE(s.phase, QStringLiteral("AwaitingSave"));
    QVERIFY(!s.settingsRestorePending);
    QVERIFY(s.canSaveRecording);
    QVERIFY(s.recordedFileName.endsWith(QLatin1String(".MP4")));
    // Tests that each phase was passed through, not in which order.
    for (const QString& phase : {QStringLiteral("Preparing"), QStringLiteral("Starting"), QStringLiteral("Recording"),
                                 QStringLiteral("Finalizing"), QStringLiteral("Restoring"), QStringLiteral("AwaitingSave")})
        QVERIFY2(phases.contains(phase), qPrintable(phases.join(QLatin1Char(' '))));
    QCOMPARE(m_camera->settings(), original);
    // Baseline, then at least two identical polls.
    QVERIFY(m_camera->requestCount(kMedia) >= 3);
    // The journal is kept for the save and lists both chapters.
    const QJsonObject journal = readFileObject(m_coordinator->journalPath());
    QCOMPARE(journal.value(QStringLiteral("recorded")).toArray().size(), 2);
    QCOMPARE(journal.value(QStringLiteral("before")).toObject().value(QStringLiteral("count")), QJsonValue(1));
    // The baseline list has a file of its own. The journal holds just its count and file name, so
    // rewriting the journal does not repeat the list.
    const QString baseline = captureJournalBaselinePath(m_coordinator->journalPath());
    QCOMPARE(journal.value(QStringLiteral("before")).toObject().value(QStringLiteral("file")).toString(),
             QFileInfo(baseline).fileName());
    const QJsonArray before = readFileObject(baseline).value(QStringLiteral("before")).toArray();
    QCOMPARE(before.size(), 1);
    QCOMPARE(before.first().toObject().value(QStringLiteral("name")).toString(), QStringLiteral("GX010090.MP4"));
    QCOMPARE(journal.value(QStringLiteral("settingsDirty")), QJsonValue(false));
    QCOMPARE(journal.value(QStringLiteral("phase")).toString(), QStringLiteral("AwaitingSave"));

    // The card changed before the save: refused, nothing downloaded.
    QList<FakeMediaFile> files = m_camera->mediaFiles();
    const FakeMediaFile first = *std::find_if(files.begin(), files.end(), [&](const FakeMediaFile& f) { return f.name == s.recordedFileName; });
    m_camera->removeMediaFile(first.folder, first.name);
    FakeMediaFile changed = first;
    // Folder, name and times stay the same. One byte more must be enough to recognize that this is
    // no longer the recorded file.
    changed.size += 1;
    m_camera->addMediaFile(changed);
    const QString target = QDir::temp().filePath(QStringLiteral("vexo-recording-%1.mp4").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    m_coordinator->saveRecording(QUuid::createUuid(), target);
    // The phase changes within the call, before the card has been compared with the journal.
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("Downloading"));
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(resultOf(finished, 1).status, 2);
    QCOMPARE(resultOf(finished, 1).error.code, 12);
    QCOMPARE(resultOf(finished, 1).error.detail, QStringLiteral("recording_media_changed_or_unavailable"));
    // A refused save does not give the recording up: the phase goes back so that it can be tried
    // again.
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("AwaitingSave"));
    for (const QString& path : m_camera->requestPaths())
        QVERIFY2(!path.startsWith(QLatin1String("/videos/")), qPrintable(path));
    QVERIFY(!QFile::exists(target));
}

void TestCaptureRecording::cancelledSaveReturnsToAwaitingSaveThenSaves()
{
    m_camera->setRecordingTiming(800, 300);
    m_camera->setChaptersPerRecording(2);
    m_feed->startPolling(m_enumerator);
    QTRY_VERIFY(m_coordinator->snapshot().canStartRecording);
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    QSignalSpy saved(m_coordinator.get(), &GoProCaptureCoordinator::recordingSaved);
    m_coordinator->startRecording(QUuid::createUuid(), 15);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QCOMPARE(resultOf(finished).status, 0);
    QTRY_VERIFY(m_coordinator->snapshot().canSaveRecording);
    const QString journal = m_coordinator->journalPath();
    QVERIFY(QFile::exists(journal));

    // The first chapter stalls: the user cancels the save.
    const QString first = m_coordinator->snapshot().recordedFileName;
    FakeCameraFault stall;
    // The camera sends 4096 bytes of the chapter and then hangs, so the save cannot finish and
    // stays open to be cancelled.
    stall.stallAfterBytes = 4096;
    m_camera->setFault(QStringLiteral("/videos/DCIM/100GOPRO/") + first, stall);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString target = folder.filePath(QStringLiteral("recording.mp4"));
    const QUuid save = QUuid::createUuid();
    m_coordinator->saveRecording(save, target);
    QTRY_COMPARE(m_camera->requestCount(QStringLiteral("/videos/DCIM/100GOPRO/") + first), 1);
    // The total size is known while the first chapter is still loading, and the cancel is offered
    // from then on.
    QVERIFY(m_coordinator->snapshot().totalBytes > 0);
    QVERIFY(m_coordinator->snapshot().canCancelRecordingDownload);
    const QUuid cancel = QUuid::createUuid();
    m_coordinator->cancelRecordingDownload(cancel);
    // Three results: the recording start from before, the save and the cancel.
    QTRY_COMPARE(finished.count(), 3);
    // The cancel operation succeeds at once, the save ends cancelled.
    const bool saveFirst = resultOf(finished, 1).operation == save;
    const CameraOperationResult saveResult = resultOf(finished, saveFirst ? 1 : 2);
    const CameraOperationResult cancelResult = resultOf(finished, saveFirst ? 2 : 1);
    QCOMPARE(cancelResult.operation, cancel);
    QCOMPARE(cancelResult.status, 0);
    QCOMPARE(saveResult.operation, save);
    QCOMPARE(saveResult.status, 3);
    QCOMPARE(saveResult.error.detail, QStringLiteral("save_cancelled"));
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("AwaitingSave"));
    // A cancelled save leaves nothing under the target name, and the journal stays because it is
    // needed for the next attempt.
    QVERIFY(!QFile::exists(target));
    QVERIFY(QFile::exists(journal));

    // The next save starts again from the first chapter and publishes the joined file.
    m_camera->clearFaults();
    // The request of the cancelled save is already counted. Taking the count as a base shows that
    // the second save fetches this chapter exactly once more.
    const int firstRequests = m_camera->requestCount(QStringLiteral("/videos/DCIM/100GOPRO/") + first);
    QTRY_VERIFY(m_coordinator->snapshot().canSaveRecording);
    m_coordinator->saveRecording(QUuid::createUuid(), target);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 4, 60000);
    QCOMPARE(resultOf(finished, 3).status, 0);
    QCOMPARE(m_camera->requestCount(QStringLiteral("/videos/DCIM/100GOPRO/") + first), firstRequests + 1);
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.first().first().toString(), target);
    const CameraCaptureSnapshot s = m_coordinator->snapshot();
    QCOMPARE(s.phase, QStringLiteral("Completed"));
    QCOMPARE(s.savedFilePath, target);
    QVERIFY(QFile::exists(target));
    // Saved with the settings restored: the journal has done its work.
    QVERIFY(!QFile::exists(journal));
    QVERIFY(m_coordinator->journalPath().isEmpty());
}

void TestCaptureRecording::failedRestorationStillAwaitsSave()
{
    m_camera->setRecordingTiming(800, 300);
    // A system video mode that the program will not set back: the restoration must fail.
    m_camera->setSetting(180, 1);
    m_feed->startPolling(m_enumerator);
    QTRY_VERIFY(m_coordinator->snapshot().canStartRecording);
    QSignalSpy ready(m_coordinator.get(), &GoProCaptureCoordinator::recordingReadyToSave);
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    m_coordinator->startRecording(QUuid::createUuid(), 15);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    // The operation fails because of the restoration, yet the recording exists.
    // recordingReadyToSave is still emitted and the save is offered, so a settings problem does
    // not cost the user the video.
    QCOMPARE(resultOf(finished).status, 2);
    QCOMPARE(resultOf(finished).error.detail, QStringLiteral("unsupported_system_video_mode"));
    QCOMPARE(ready.count(), 1);
    const CameraCaptureSnapshot s = m_coordinator->snapshot();
    QCOMPARE(s.phase, QStringLiteral("AwaitingSave"));
    // restoreError gives the precise reason and error the general one. settingsRestorePending
    // stays set because the camera does not have its old settings back.
    QCOMPARE(s.restoreError, QStringLiteral("unsupported_system_video_mode"));
    QCOMPARE(s.error, QStringLiteral("settings_restore_failed"));
    QVERIFY(s.settingsRestorePending);
    QVERIFY(s.canSaveRecording);
    QVERIFY(!s.recordedFileName.isEmpty());
}

void TestCaptureRecording::shutterTimeoutUntilEncodingIsSeen()
{
    CaptureTimeLimits limits = quickLimits();
    // The client gives up after 500 ms and the shutter is answered after 900 ms, so the answer
    // comes 400 ms too late although the camera did receive the request.
    limits.requestTimeoutMs = 500;
    makeCoordinator(limits);
    m_camera->setRecordingTiming(1500, 300);
    FakeCameraFault late;
    late.delayMs = 900;
    m_camera->setFault(kShutter, late);
    m_feed->startPolling(m_enumerator);
    QTRY_VERIFY(m_coordinator->snapshot().canStartRecording);
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    // Phase, error text and failure code of every published change.
    QStringList published;
    bool unknownWithOutcome = false;
    connect(m_coordinator.get(), &GoProCaptureCoordinator::changed, this, [&](const CameraCaptureSnapshot& s) {
        // With no error text the middle part is empty, which leaves two spaces: "Recording  0".
        // The searches below depend on this exact form.
        const QString line = QStringLiteral("%1 %2 %3").arg(s.phase, s.error).arg(s.failure.code);
        if (published.isEmpty() || published.last() != line)
            published.append(line);
        // The doubt must also be visible in startFailure, not just in the phase.
        if (s.phase == QLatin1String("Unknown") && s.startFailure.outcomeUnknown)
            unknownWithOutcome = true;
    });
    m_coordinator->startRecording(QUuid::createUuid(), 15);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QCOMPARE(resultOf(finished).status, 0);
    QVERIFY(unknownWithOutcome);
    // The shutter answer timed out; the camera did start after all, and encoding cleared the doubt.
    const int unknown = published.indexOf(QStringLiteral("Unknown shutter_outcome_unknown 10"));
    QVERIFY2(unknown > 0, qPrintable(published.join(QLatin1String(" | "))));
    const int recording = published.indexOf(QStringLiteral("Recording  0"), unknown);
    QVERIFY2(recording > unknown, qPrintable(published.join(QLatin1String(" | "))));
    // Directly after the doubt comes the clean Recording line. Phase, error text and code
    // therefore change in one publication; clearing them one by one would leave a mixed line in
    // between.
    QCOMPARE(published.at(unknown + 1), QStringLiteral("Recording  0"));
}

void TestCaptureRecording::mediaPolledOnlyAfterTwoDistinctIdleObservations_data()
{
    QTest::addColumn<bool>("encodingSeen");
    // An idle reading means the recording is over once encoding has been seen. If it was never
    // seen, idle might also mean not yet started, so the clip length has to pass first.
    QTest::addRow("after the camera was seen recording") << true;
    QTest::addRow("never seen recording: after the clip length") << false;
}

void TestCaptureRecording::mediaPolledOnlyAfterTwoDistinctIdleObservations()
{
    QFETCH(bool, encodingSeen);
    m_feed->publish();
    m_probe->currentOperation() = QUuid::createUuid();
    m_probe->capture().phase = QStringLiteral("Recording");
    m_probe->capture().sessionDurationSeconds = 15; // 1.5 s with the test's second
    m_probe->startSent() = true;
    m_probe->recordingObserved() = encodingSeen;
    // The clip length is measured from this clock, which a real start sets going at the shutter.
    m_probe->startClock().start();
    // The same reading, published again and again, counts once.
    CameraSnapshot snapshot = m_feed->snapshot;
    snapshot.observation.receivedMonotonicMs = SessionFeed::nowMs();
    QElapsedTimer waited;
    waited.start();
    // Two seconds are longer than the clip length of 1.5 s. In the second row the time condition
    // is therefore met as well, and the repeated receive time is all that holds the poll back.
    while (waited.elapsed() < 2000) {
        m_coordinator->onSessionSnapshot(snapshot);
        QTest::qWait(50);
    }
    QCOMPARE(m_camera->requestCount(kMedia), 0);
    // A second reading with its own receive time: the card is polled.
    snapshot.observation.receivedMonotonicMs = SessionFeed::nowMs();
    m_coordinator->onSessionSnapshot(snapshot);
    QTRY_VERIFY(m_camera->requestCount(kMedia) >= 1);
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("Finalizing"));
}

void TestCaptureRecording::linkLossDuringTheRestorationKeepsTheRecording()
{
    m_feed->publish();
    m_probe->currentOperation() = QUuid::createUuid();
    m_probe->capture().phase = QStringLiteral("Restoring");
    m_probe->startSent() = true;
    m_probe->settingsDirty() = true;
    // One known file is enough for a failure during the restoration to lead to AwaitingSave.
    m_probe->recordedMedia() = {CaptureMediaEntry{QStringLiteral("100GOPRO"), QStringLiteral("GX010042.MP4"), 10, QStringLiteral("f")}};
    m_feed->snapshot.connectionState = int(CameraConnectionState::Recovering);
    m_feed->publish();
    // Losing the link alone does not end the restoration; the phase changes when a step of it
    // fails.
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("Restoring"));
    // The restoration then fails on the lost link: the recording can still be saved.
    QSignalSpy ready(m_coordinator.get(), &GoProCaptureCoordinator::recordingReadyToSave);
    // Reports the failure directly, in place of a state read that fails on the lost link.
    m_probe->fail(QStringLiteral("camera_state_unavailable"), CameraError::make(CameraErrorCode::TransportLost, QStringLiteral("command=2: lost")));
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("AwaitingSave"));
    QCOMPARE(ready.count(), 1);
    m_feed->snapshot.connectionState = int(CameraConnectionState::Connected);
    // Marks the journal as belonging to the connected camera before the save is expected to be
    // offered.
    m_probe->journalSerial() = m_camera->serial();
    m_feed->publish();
    QVERIFY(m_coordinator->snapshot().canSaveRecording);
}

void TestCaptureRecording::reinitializeRefusedWhenTheCameraIsBusy()
{
    // Busy without a preview of the coordinator's own: something else is going on at the camera,
    // so the re-initialization must be refused.
    m_feed->snapshot.observation.busy = true;
    m_feed->publish();
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    QSignalSpy accepted(m_coordinator.get(), &GoProCaptureCoordinator::operationAccepted);
    m_coordinator->reinitializeCamera(QUuid::createUuid());
    QCOMPARE(accepted.count(), 0);
    // Read without waiting, since a refusal finishes within the call. No operationAccepted comes
    // before it.
    QCOMPARE(resultOf(finished).status, 1);
    QCOMPARE(resultOf(finished).error.code, 6);
    QCOMPARE(resultOf(finished).error.detail, QStringLiteral("camera_reinitialize_unavailable"));
    // The refusal rests on the last published snapshot alone; the camera is not asked.
    QCOMPARE(m_camera->requestPaths(), QStringList{});
}

void TestCaptureRecording::reinitializeAcceptedWhenBusyOnlyWithItsOwnStream()
{
    m_feed->start();
    m_coordinator->setPreviewWanted(true);
    QSignalSpy prepare(m_coordinator.get(), &GoProCaptureCoordinator::prepareReceiver);
    QTRY_COMPARE(prepare.count(), 1);
    m_coordinator->onPreviewReady(1, true, QString());
    QTRY_VERIFY(m_camera->streaming());
    QTRY_VERIFY(!m_probe->commandInFlight());
    // The camera says busy while it streams.
    m_feed->snapshot.observation.busy = true;
    m_feed->publish();
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    QSignalSpy stopReceiver(m_coordinator.get(), &GoProCaptureCoordinator::stopReceiver);
    // The state as the operation ends: the next tick may already start the wished preview again.
    CameraCaptureSnapshot s;
    // Context object of the connection below. Declared after s, it is destroyed first and takes
    // the connection with it, so the lambda cannot write to s once s is gone.
    QObject atFinish;
    connect(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished, &atFinish,
            [&] { s = m_coordinator->snapshot(); });
    const QUuid operation = QUuid::createUuid();
    m_coordinator->reinitializeCamera(operation);
    // The stream is stopped as part of the operation, first at the camera and then at the
    // receiver, while the phase already says Reinitializing.
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("Reinitializing"));
    QTRY_COMPARE(stopReceiver.count(), 1);
    QVERIFY(!m_camera->streaming());
    // The feed does not read the camera in this test, so the end of busy has to be set by hand
    // once the stream is down.
    m_feed->snapshot.observation.busy = false;
    m_coordinator->onPreviewStopped(1);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(resultOf(finished).operation, operation);
    QCOMPARE(resultOf(finished).status, 0);
    QCOMPARE(s.phase, QStringLiteral("Idle"));
    QVERIFY(s.previewWanted);
    // The re-initialization uses up generation 2 without preparing a receiver, so late reports for
    // the old preview no longer match. The next prepareReceiver therefore carries 3.
    QCOMPARE(s.previewGeneration, 2ULL);
    // The preview wish survives: the preview is prepared again with the next generation.
    QTRY_COMPARE(prepare.count(), 2);
    QCOMPARE(prepare.last().at(1).toULongLong(), 3ULL);
}

void TestCaptureRecording::reinitializeNeedsTwoIdleReadsInARow()
{
    // This feed sends no requests to the camera, so the state reads scripted and counted below are
    // the coordinator's alone.
    m_feed->start();
    // A journal of an abandoned session.
    QVERIFY(QDir().mkpath(captureJournalFolder()));
    // Builds a failed session by hand: changed settings, the original state to go back to, and a
    // journal path made from the camera's serial and the session id.
    m_probe->capture().sessionId = QUuid::createUuid();
    m_probe->capture().phase = QStringLiteral("Failed");
    m_probe->capture().error = QStringLiteral("new_media_not_resolved");
    m_probe->settingsDirty() = true;
    m_probe->originalState() = readyState();
    m_probe->journalSerial() = m_camera->serial();
    const QString journal = captureJournalFolder() + QLatin1Char('/') + captureJournalFileName(m_camera->serial(), m_probe->capture().sessionId);
    m_probe->journalPath() = journal;
    // The file has to exist on disk, because the test checks later that it was set aside under
    // another name.
    QVERIFY(m_probe->writeJournal());
    // Check read idle, then busy, idle, idle.
    m_camera->changeStatusAfterReads(1, 8, 1);
    m_camera->changeStatusAfterReads(2, 8, 0);
    QTRY_VERIFY(m_coordinator->snapshot().canReinitializeCamera);
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    m_coordinator->reinitializeCamera(QUuid::createUuid());
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(resultOf(finished).status, 0);
    // One check read and three more. The busy read breaks the row, so the idle check read before
    // it does not count and the third and fourth reads are the two needed.
    QCOMPARE(m_camera->requestCount(kState), 4);
    // The control is renewed once, as part of bringing the camera back to a known state.
    QCOMPARE(m_renewals, 1);
    const CameraCaptureSnapshot s = m_coordinator->snapshot();
    QCOMPARE(s.phase, QStringLiteral("Idle"));
    // The re-initialization gives up the old session: no restoration is pending any longer, and
    // the settings remain as the camera has them.
    QVERIFY(!s.settingsRestorePending);
    QVERIFY(s.error.isEmpty());
    QVERIFY(s.sessionId.isNull());
    QVERIFY(m_coordinator->journalPath().isEmpty());
    QVERIFY(!QFile::exists(journal));
    // The journal is renamed, not deleted, so the record of the abandoned session remains on disk.
    QCOMPARE(QDir(captureJournalFolder()).entryList({QStringLiteral("*.abandoned-*")}, QDir::Files).size(), 1);
    // Nothing was written to the camera.
    for (const QString& path : m_camera->requestPaths())
        QCOMPARE(path, kState);
}

void TestCaptureRecording::reinitializeCheckReadBusy()
{
    m_feed->start();
    // Set without publishing; the running feed leads to the next publication, which the wait below
    // relies on.
    m_probe->capture().phase = QStringLiteral("Failed");
    QTRY_VERIFY(m_coordinator->snapshot().canReinitializeCamera);
    // The session has not seen it yet, the check read does.
    m_camera->setBusy(true);
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    m_coordinator->reinitializeCamera(QUuid::createUuid());
    QTRY_COMPARE(finished.count(), 1);
    // Status 2 and not 1: the published state allowed the operation, so it was accepted and failed
    // on its own check.
    QCOMPARE(resultOf(finished).status, 2);
    QCOMPARE(resultOf(finished).error.code, 17);
    QCOMPARE(resultOf(finished).error.detail, QStringLiteral("camera_reinitialize_requires_idle"));
    // The phase returns to what it was before the attempt, while error names the failed
    // re-initialization.
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("Failed"));
    QCOMPARE(m_coordinator->snapshot().error, QStringLiteral("camera_reinitialize_failed"));
    // A busy check read ends the operation at once. Waiting for idle begins only after the check
    // has passed.
    QCOMPARE(m_camera->requestCount(kState), 1);
}

void TestCaptureRecording::reinitializeEndsTheUnresolvedStart()
{
    m_feed->start();
    const QUuid start = QUuid::createUuid();
    // An open start whose shutter outcome is unknown, the case in which the user has no other
    // result to wait for.
    m_probe->currentOperation() = start;
    m_probe->capture().phase = QStringLiteral("Unknown");
    m_probe->startSent() = true;
    // The last argument sets outcomeUnknown: the request may have reached the camera although no
    // answer came.
    m_probe->capture().startFailure = CameraError::make(CameraErrorCode::TransportLost, QStringLiteral("command=15: timeout"), 0, 0, true);
    QTRY_VERIFY(m_coordinator->snapshot().canReinitializeCamera);
    QList<QPair<QString, QUuid>> events;
    connect(m_coordinator.get(), &GoProCaptureCoordinator::operationAccepted, this,
            [&](const QUuid& id) { events.append({QStringLiteral("accepted"), id}); });
    connect(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished, this,
            [&](const CameraOperationResult& r) {
                events.append({QStringLiteral("finished %1 %2").arg(r.status).arg(r.error.code), r.operation});
            });
    // The camera turns out to be busy: the re-initialisation fails and the phase is "Unknown".
    m_camera->setBusy(true);
    const QUuid reinit = QUuid::createUuid();
    m_coordinator->reinitializeCamera(reinit);
    // The order is part of the rule: the new operation is accepted, the old start is ended, and
    // then the new operation gets its own result.
    QTRY_COMPARE(events.size(), 3);
    QCOMPARE(events.at(0), qMakePair(QStringLiteral("accepted"), reinit));
    // Status 3 with code 0: the start is given up, not failed. It has to end here, because no
    // later step would finish it once another operation has taken over.
    QCOMPARE(events.at(1), qMakePair(QStringLiteral("finished 3 0"), start));
    QCOMPARE(events.at(2), qMakePair(QStringLiteral("finished 2 17"), reinit));
    // The failed attempt has not settled whether the camera recorded, so the doubt stays
    // published.
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("Unknown"));
}

void TestCaptureRecording::reinitializeTimesOut()
{
    CaptureTimeLimits limits = quickLimits();
    // Long enough for several state reads, so the operation ends through this limit while it waits
    // for the camera to become idle.
    limits.reinitializeLimitMs = 1200;
    makeCoordinator(limits);
    m_feed->start();
    m_probe->capture().phase = QStringLiteral("Failed");
    QTRY_VERIFY(m_coordinator->snapshot().canReinitializeCamera);
    // Idle at the check, busy ever after.
    m_camera->changeStatusAfterReads(1, 8, 1);
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    QSignalSpy cancelRenewal(m_coordinator.get(), &GoProCaptureCoordinator::cancelControlRenewal);
    m_coordinator->reinitializeCamera(QUuid::createUuid());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
    QCOMPARE(resultOf(finished).status, 2);
    QCOMPARE(resultOf(finished).error.code, 10);
    QCOMPARE(resultOf(finished).error.detail, QStringLiteral("camera_reinitialize_timeout"));
    // The renewal is told to stop when the limit is reached, even though none has been started
    // here.
    QCOMPARE(cancelRenewal.count(), 1);
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("Failed"));
    // The count must stand still after the timeout. A read loop that went on would disturb
    // whatever the user does next.
    const int reads = m_camera->requestCount(kState);
    QTest::qWait(200);
    QCOMPARE(m_camera->requestCount(kState), reads);
    // The renewal comes after the two idle reads, and this test does not get that far.
    QCOMPARE(m_renewals, 0);
}

// A card with 20 000 files: the media list is far beyond 1 MiB, and still the recording is
// found, restored after and saved. The journal files of the recording hold that list about
// once, however many times the journal is written.
void TestCaptureRecording::recordingOnABigCard()
{
    m_camera->setRecordingTiming(800, 300);
    QJsonArray oneCopy;
    // Each folder takes 9000 names. Index 8999 is 101GOPRO/GX019000.MP4 and index 9000 is
    // 102GOPRO/GX010001.MP4, so 20 000 files fill folders 101 to 103 and leave 100GOPRO to the new
    // recording.
    for (int i = 0; i < 20000; ++i) {
        const QString folder = QStringLiteral("%1GOPRO").arg(101 + i / 9000);
        const QString name = QStringLiteral("GX01%1.MP4").arg(1 + i % 9000, 4, 10, QLatin1Char('0'));
        m_camera->addMediaFile(FakeMediaFile{folder, name, 5000 + i, 1000 + i, 2000 + i, {}});
        // The same entries as the journal code would write them. Their size as one document is the
        // measure for the bytes written.
        oneCopy.append(captureMediaEntryToJson(CaptureMediaEntry{folder, name, 5000 + i, QString(64, QLatin1Char('f'))}));
    }
    m_camera->setStatus(37, 20000);
    const qint64 listBytes = QJsonDocument(QJsonObject{{QStringLiteral("before"), oneCopy}}).toJson().size();
    qint64 journalBytes = 0;
    int journalWrites = 0;
    // Counts the writes and their bytes and passes the text on unchanged.
    m_coordinator->setJournalWriteFunction([&](QIODevice& file, const QByteArray& text) {
        journalBytes += text.size();
        ++journalWrites;
        return file.write(text);
    });
    const QJsonObject original = m_camera->settings();
    m_feed->startPolling(m_enumerator);
    QTRY_VERIFY(m_coordinator->snapshot().canStartRecording);
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    QSignalSpy saved(m_coordinator.get(), &GoProCaptureCoordinator::recordingSaved);
    m_coordinator->startRecording(QUuid::createUuid(), 15);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    // Compared before the status, so a failed run prints the reason and not just a number.
    QCOMPARE(resultOf(finished).error.detail, QString());
    QCOMPARE(resultOf(finished).status, 0);
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("AwaitingSave"));
    // Folders 101 to 103 each hold a file of this name already. The new one is found only if
    // folder and name are compared together.
    QCOMPARE(m_coordinator->snapshot().recordedFileName, QStringLiteral("GX010001.MP4"));
    QCOMPARE(m_camera->settings(), original);
    qInfo("%d journal writes, %lld bytes; one copy of the media list %lld bytes", journalWrites, journalBytes,
          listBytes);
    // At least 20 writes within one and a quarter copies of the list: had each write contained the
    // list, the total would be 20 copies or more. The lower limit keeps the check from passing
    // just because little was written.
    QVERIFY(journalWrites >= 20);
    QVERIFY2(journalBytes <= listBytes + listBytes / 4,
             qPrintable(QStringLiteral("%1 bytes written, the list is %2").arg(journalBytes).arg(listBytes)));
    // The whole list is still beside the journal, which names it.
    const QString baseline = captureJournalBaselinePath(m_coordinator->journalPath());
    QCOMPARE(readFileObject(m_coordinator->journalPath()).value(QStringLiteral("before")).toObject().value(QStringLiteral("count")),
             QJsonValue(20000));
    QCOMPARE(readFileObject(baseline).value(QStringLiteral("before")).toArray().size(), 20000);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString target = folder.filePath(QStringLiteral("big-card.mp4"));
    QTRY_VERIFY(m_coordinator->snapshot().canSaveRecording);
    m_coordinator->saveRecording(QUuid::createUuid(), target);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 60000);
    QCOMPARE(resultOf(finished, 1).error.detail, QString());
    QCOMPARE(resultOf(finished, 1).status, 0);
    QCOMPARE(saved.count(), 1);
    QVERIFY(QFileInfo(target).size() > 0);
}

// A card so full that the new chapters could not be listed under the media list's entry limit:
// the start ends before anything on the camera is changed, and says how many files the card
// holds. Each recording may add one chapter per minute begun.
void TestCaptureRecording::cardAtTheEntryLimit_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("durationSeconds");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("startAgain");     // after ten files are removed
    // The rows put the limit at 100 000 entries, with one chapter for each minute begun. 99 996
    // files and 300 s need 99 996 + 5 = 100 001 and are refused; 99 995 + 5 gives exactly 100 000
    // and fits. 60 s is one chapter, so 99 999 + 1 fits too, while 15 s also counts as one and no
    // longer fits beside 100 000 files.
    QTest::addRow("100 000 files, 15 s") << 100'000 << 15 << true << true;
    QTest::addRow("100 001 files, 15 s") << 100'001 << 15 << true << false;
    QTest::addRow("99 996 files, 300 s") << 99'996 << 300 << true << false;
    QTest::addRow("99 999 files, 60 s: room for one chapter") << 99'999 << 60 << false << false;
    QTest::addRow("99 995 files, 300 s: room for five chapters") << 99'995 << 300 << false << false;
}

void TestCaptureRecording::cardAtTheEntryLimit()
{
    QFETCH(int, files);
    QFETCH(int, durationSeconds);
    QFETCH(bool, refused);
    QFETCH(bool, startAgain);
    CaptureTimeLimits limits = quickLimits();
    limits.requestTimeoutMs = 30000;   // a list of 100 000 files takes a while under load
    makeCoordinator(limits);
    // Files in several folders, with photographs among the videos: every entry counts.
    for (int i = 0; i < files; ++i) {
        const QString folder = QStringLiteral("%1GOPRO").arg(100 + i / 9000);
        // Every tenth file is a photograph: index 9 becomes GOPR0010.JPG and index 19
        // GOPR0020.JPG. The removal at the end of the test depends on this pattern.
        const QString pattern = i % 10 == 9 ? QStringLiteral("GOPR%1.JPG") : QStringLiteral("GX01%1.MP4");
        const QString name = pattern.arg(1 + i % 9000, 4, 10, QLatin1Char('0'));
        m_camera->addMediaFile(FakeMediaFile{folder, name, 5000 + i, 1000 + i, 2000 + i, {}});
    }
    m_camera->setStatus(37, files);
    const QJsonObject original = m_camera->settings();
    // The feed sends no requests of its own, which allows the exact comparison of the request log
    // below.
    m_feed->start();
    QTRY_VERIFY(m_coordinator->snapshot().canStartRecording);
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    m_coordinator->startRecording(QUuid::createUuid(), durationSeconds);
    if (!refused) {
        QTRY_COMPARE_WITH_TIMEOUT(m_camera->requestCount(kShutter), 1, 60000);
        QCOMPARE(finished.count(), 0);
        // The count is published for an accepted start as well, not just with the refusal.
        QCOMPARE(m_coordinator->snapshot().cardFileEntries, files);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    const CameraOperationResult result = resultOf(finished);
    QCOMPARE(result.status, 2);
    QCOMPARE(result.error.code, 12);
    QCOMPARE(result.error.detail, QStringLiteral("media_card_too_many_files"));
    const CameraCaptureSnapshot s = m_coordinator->snapshot();
    QCOMPARE(s.phase, QStringLiteral("Failed"));
    QCOMPARE(s.error, QStringLiteral("media_card_too_many_files"));
    // The number of files on the card is published beside the error, so the interface can name it.
    QCOMPARE(s.cardFileEntries, files);
    QVERIFY(!s.settingsRestorePending);
    // Nothing on the camera was changed, and no journal is left behind.
    QCOMPARE(m_camera->requestPaths(), (QStringList{kState, kMedia}));
    QCOMPARE(m_camera->settings(), original);
    QVERIFY(m_coordinator->journalPath().isEmpty());
    // Hidden files are listed too, so a leftover temporary file would be noticed as well as a
    // journal.
    QCOMPARE(QDir(captureJournalFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    if (!startAgain)
        return;
    // Once files are gone from the card, the next start goes ahead.
    for (int i = 0; i < 10; ++i)
        m_camera->removeMediaFile(QStringLiteral("100GOPRO"), QStringLiteral("GOPR%1.JPG").arg(10 + 10 * i, 4, 10, QLatin1Char('0')));
    QTRY_VERIFY(m_coordinator->snapshot().canStartRecording);
    m_coordinator->startRecording(QUuid::createUuid(), 15);
    QTRY_COMPARE_WITH_TIMEOUT(m_camera->requestCount(kShutter), 1, 60000);
    QCOMPARE(m_coordinator->snapshot().cardFileEntries, files - 10);
}

// The camera stops answering the media list once the shutter was pressed: the recording cannot
// be identified, but the settings it changed can still be restored.
void TestCaptureRecording::failureAfterTheShutterLeavesRestorationOffered()
{
    CaptureTimeLimits limits = quickLimits();
    // Shortens the time the coordinator goes on asking for the new files, so it gives up after 1.5
    // s.
    limits.mediaPollLimitMs = 1500;
    makeCoordinator(limits);
    m_camera->setRecordingTiming(800, 300);
    const QJsonObject original = m_camera->settings();
    m_feed->startPolling(m_enumerator);
    QTRY_VERIFY(m_coordinator->snapshot().canStartRecording);
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    m_coordinator->startRecording(QUuid::createUuid(), 15);
    QTRY_COMPARE_WITH_TIMEOUT(m_camera->requestCount(kShutter), 1, 15000);
    FakeCameraFault refused;
    refused.httpStatus = 503;
    // The fault is set only after the shutter. Set earlier, it would also hit the baseline, which
    // reads the same list, and the start would end before any setting was changed.
    m_camera->setFault(kMedia, refused);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QCOMPARE(resultOf(finished).status, 2);
    QCOMPARE(resultOf(finished).error.detail, QStringLiteral("new_media_not_resolved"));
    // Shows that the failed recording really left changed settings behind; otherwise the
    // restoration below would prove nothing.
    QVERIFY(m_camera->settings() != original);
    QVERIFY(m_coordinator->snapshot().settingsRestorePending);
    QTRY_VERIFY_WITH_TIMEOUT(m_coordinator->snapshot().canRestoreCameraSettings, 5000);
    // No new recording is offered while the restoration is pending. The last line of the test
    // shows the offer coming back once the settings are restored.
    QVERIFY(!m_coordinator->snapshot().canStartRecording);

    m_camera->clearFault(kMedia);
    const QUuid restore = QUuid::createUuid();
    // The restoration is an operation of its own with its own id and result, separate from the
    // start that failed.
    m_coordinator->restoreCameraSettings(restore);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 30000);
    QCOMPARE(resultOf(finished, 1).operation, restore);
    QCOMPARE(resultOf(finished, 1).status, 0);
    QCOMPARE(m_camera->settings(), original);
    QVERIFY(!m_coordinator->snapshot().settingsRestorePending);
    QVERIFY(!m_coordinator->snapshot().canRestoreCameraSettings);
    QTRY_VERIFY_WITH_TIMEOUT(m_coordinator->snapshot().canStartRecording, 5000);
}

// The link drops while the live preview is being stopped for a recording: the stop's answer is
// never taken, yet the start ends with an error, and a later recording works.
void TestCaptureRecording::linkLossWhileThePreviewStopsForAStart()
{
    m_camera->setRecordingTiming(800, 300);
    m_feed->startPolling(m_enumerator);
    QSignalSpy prepare(m_coordinator.get(), &GoProCaptureCoordinator::prepareReceiver);
    QSignalSpy stopReceiver(m_coordinator.get(), &GoProCaptureCoordinator::stopReceiver);
    m_coordinator->setPreviewWanted(true);
    QTRY_COMPARE(prepare.count(), 1);
    m_coordinator->onPreviewReady(1, true, QString());
    QTRY_VERIFY(m_camera->streaming());
    m_coordinator->onPreviewLiveness(1, true, QString());
    // A live preview does not stand in the way of a recording: the start is offered and stops the
    // preview itself.
    QTRY_VERIFY(m_coordinator->snapshot().canStartRecording);

    FakeCameraFault slow;
    // Keeps the stream stop unanswered for 800 ms, which leaves time to take the link away in the
    // middle of it.
    slow.delayMs = 800;
    slow.remaining = 1;
    m_camera->setFault(kStreamStop, slow);
    QSignalSpy finished(m_coordinator.get(), &GoProCaptureCoordinator::operationFinished);
    const QUuid start = QUuid::createUuid();
    m_coordinator->startRecording(start, 15);
    // Waits until the camera has the stop request, so that the failing route checks set up next
    // cost the answer and not the request.
    QTRY_COMPARE(m_camera->requestCount(kStreamStop), 1);
    // The route check fails for a moment and the session sees the link go.
    m_enumerator->failNextRouteChecks(2, CameraError::make(CameraErrorCode::RouteMismatch, QStringLiteral("gone")));
    m_feed->snapshot.connectionState = int(CameraConnectionState::Recovering);
    m_feed->publish();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
    QCOMPARE(resultOf(finished).operation, start);
    QCOMPARE(resultOf(finished).status, 2);
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("Failed"));
    // The failed start must let go of the camera; a blocksDisconnect left behind would keep the
    // user from disconnecting.
    QVERIFY(!m_coordinator->snapshot().blocksDisconnect);
    // The receiver reports its stop; the link comes back.
    QTRY_VERIFY(stopReceiver.count() >= 1);
    m_coordinator->onPreviewStopped(1);
    // Withdraws the wish, because a preview starting again on the returned link would hold back
    // canStartRecording while it is Starting.
    m_coordinator->setPreviewWanted(false);
    // The link is back once the session's polling has met both failing route checks; before
    // that, the next start's own request could meet the second one.
    QTRY_COMPARE_WITH_TIMEOUT(m_enumerator->pendingRouteFailures(), 0, 10000);
    // Only the feed's snapshot is changed; the running feed passes it on with its next
    // publication.
    m_feed->snapshot.connectionState = int(CameraConnectionState::Connected);
    QTRY_VERIFY_WITH_TIMEOUT(m_coordinator->snapshot().canStartRecording, 10000);

    // A complete second recording shows that nothing of the interrupted preview stop is left to
    // block the commands.
    m_coordinator->startRecording(QUuid::createUuid(), 15);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 30000);
    QCOMPARE(resultOf(finished, 1).error.detail, QString());
    QCOMPARE(resultOf(finished, 1).status, 0);
    QCOMPARE(m_coordinator->snapshot().phase, QStringLiteral("AwaitingSave"));
}

VEXO_TEST_MAIN_IN_PRIVATE_NETWORK(TestCaptureRecording)

#include "tst_capture_recording.moc"
