/*
 * Exercises a CameraController without a camera, by playing both sides around it. init() builds a
 * controller over a fake enumerator for each data row; a test then emits the service's own signals
 * through publish(), listCameras() and finish(), or calls the controller's commands, and compares
 * properties, operation records and signal counts. The real service stays alive behind the
 * injected signals and answers commands only once the event loop runs, so results injected
 * straight after a call come first. Several tests therefore end with drain() or wait for
 * shutdownReady(), which lets those late answers arrive under control. The starting states come by
 * name from snapshotNamed().
 */
#include "capture/camera_controller.h"

#include "camera/camera_service.h"
#include "tests/support/fake_usb_camera_enumerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <memory>

using namespace vexo;
using ui::controllers::CameraController;
using ui::controllers::CameraOperationRecord;

namespace {

// Fills in the id and leaves the other fields at their defaults, so the tests distinguish
// candidates by id alone. The text has to be a well-formed UUID: QUuid turns anything else into
// the null id, and two such candidates would be equal.
camera::CameraCandidate candidate(const QString& id)
{
    camera::CameraCandidate result;
    result.id = QUuid(id);
    return result;
}

// Written without braces because selectedCandidateId() and recordingSessionId() are compared with
// these texts directly. writersAcceptOnlyAllowedValues() adds the braces itself to test the other
// spelling.
const QString kFirst = QStringLiteral("11111111-1111-1111-1111-111111111111");
const QString kSecond = QStringLiteral("22222222-2222-2222-2222-222222222222");
const QString kThird = QStringLiteral("33333333-3333-3333-3333-333333333333");
// Has to equal the context that tr() passes for the class, which is its fully qualified name.
// Moving or renaming the class changes that context, orphans existing translations and fails
// everyTextIsTranslatedInTheClassContext().
const char* const kContext = "vexo::ui::controllers::CameraController";

// Marks every text it is asked for and notes the context it was asked in.
class RecordingTranslator : public QTranslator {
public:
    // Wraps the source text in angle brackets, so "Card busy" comes back as "<Card busy>" and a
    // caller can tell by the first character whether a text went through translation.
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override
    {
        contexts << QString::fromLatin1(context);
        // Restricted to the class's own context, because Qt's own texts may use disambiguations or
        // plurals. A call without a plural count passes n as -1, so another value means a plural
        // form was requested. Once set, the flag stays set.
        if (qstrcmp(context, kContext) == 0)
            disambiguated = disambiguated || (disambiguation != nullptr && *disambiguation != 0) || n != -1;
        return QStringLiteral("<") + QString::fromUtf8(sourceText) + QStringLiteral(">");
    }
    // The base class reports a translator with no loaded file as empty, and installTranslator()
    // returns false for an empty one. Without this override the QVERIFY around the installation
    // would fail.
    bool isEmpty() const override { return false; }

    // Mutable because translate() is const in QTranslator and still has to record its calls.
    mutable QStringList contexts;
    mutable bool disambiguated = false;
};

// The states the text and flag tables start from, by name.
camera::CameraSnapshot snapshotNamed(const QString& name)
{
    // A name that matches no branch below gives the same untouched snapshot as "initial".
    camera::CameraSnapshot s;
    // Captures the snapshot by reference, so a branch has to call this first and override
    // afterwards. In "recovering" it sets connectionState to 2 and the branch then raises it to 3;
    // in the opposite order the 3 would be lost.
    auto connected = [&s] {
        // The connection numbers used here read back, as snapshotStatesReadAsText() shows, as 1
        // Connecting, 2 Connected, 3 Recovering and 4 Failed. For discoveryState, 1 is Searching
        // and 2 is Failed.
        s.connectionState = 2;
        s.controlAcquired = true;
        s.observationFresh = true;
        s.observation.valid = true;
        // This firmware text is one the controller reports as confirmed in its status line.
        // "unverified firmware" differs from "preview" only in that field, so the two rows in
        // statusTextPrecedence_data() isolate the firmware check.
        s.identity = {QStringLiteral("HERO11 Black"), QStringLiteral("C3471325000001"),
                      QStringLiteral("H22.01.02.32.00"), 58, 2, 0};
        s.capture.phase = QStringLiteral("Preview");
        s.capture.previewState = QStringLiteral("Live");
        s.capture.canLeavePreview = true;
        s.capture.canStartRecording = true;
    };
    if (name == QLatin1String("initial"))
        return s;
    if (name == QLatin1String("searching")) {
        s.discoveryState = 1;
    } else if (name == QLatin1String("discovery failed")) {
        s.discoveryState = 2;
        s.discoveryError = camera::CameraError::make(camera::CameraErrorCode::NoUsbInterface);
    } else if (name == QLatin1String("connecting")) {
        s.connectionState = 1;
    } else if (name == QLatin1String("preview")) {
        connected();
    } else if (name == QLatin1String("encoding")) {
        connected();
        s.observation.encoding = true;
    } else if (name == QLatin1String("observation only")) {
        connected();
        // Both fields are changed because they are independent inputs: the status text reacts to
        // the missing control, while the start button follows the capture's own canStartRecording
        // flag.
        s.controlAcquired = false;
        s.capture.canStartRecording = false;
    } else if (name == QLatin1String("external recording")) {
        connected();
        s.externalRecording = true;
        s.observation.encoding = true;
    } else if (name == QLatin1String("unverified firmware")) {
        connected();
        s.identity.firmwareVersion = QStringLiteral("H22.01.02.10.00");
    } else if (name == QLatin1String("recovering")) {
        connected();
        s.connectionState = 3;
        s.capture.canReinitializeCamera = true;
    } else if (name == QLatin1String("failed with restore pending")) {
        // Does not use connected(): a failed connection holds no control and has no fresh
        // observation. The serial number is the one part of the identity that is set.
        s.connectionState = 4;
        s.restorePending = true;
        s.identity.serialNumber = QStringLiteral("C3471325000001");
    } else if (name == QLatin1String("recovering with restore pending")) {
        s.connectionState = 3;
        s.restorePending = true;
        s.identity.serialNumber = QStringLiteral("C3471325000001");
    } else if (name == QLatin1String("disconnecting")) {
        connected();
        s.disconnecting = true;
    } else if (name == QLatin1String("shutting down")) {
        connected();
        s.shuttingDown = true;
    } else if (name == QLatin1String("recording")) {
        connected();
        s.capture.phase = QStringLiteral("Recording");
        // Has to be cleared explicitly, since connected() has just set it. The other branches
        // whose capture cannot start a recording do the same.
        s.capture.canStartRecording = false;
        s.capture.canReinitializeCamera = true;
        s.capture.blocksDisconnect = true;
        s.observation.encoding = true;
    } else if (name == QLatin1String("awaiting save")) {
        connected();
        s.capture.phase = QStringLiteral("AwaitingSave");
        s.capture.canStartRecording = false;
        s.capture.canSaveRecording = true;
        s.capture.canRestoreCameraSettings = true;
    } else if (name == QLatin1String("downloading")) {
        connected();
        s.capture.phase = QStringLiteral("Downloading");
        s.capture.canStartRecording = false;
        s.capture.canCancelRecordingDownload = true;
        s.capture.blocksDisconnect = true;
    } else if (name == QLatin1String("preview failed")) {
        connected();
        // The phase stays "Preview" while previewState goes to "Stale". That lets the tests tell a
        // dead stream apart from a capture that has left the preview phase.
        s.capture.previewState = QStringLiteral("Stale");
        s.capture.previewError = QStringLiteral("no datagram for 10000 ms");
        s.capture.canRetryLivePreview = true;
    }
    return s;
}

// Read by name in trueFlags(). QObject::property() gives an invalid value for an unknown name,
// which converts to false, so a misspelt or renamed flag shows up as one that is off, not as an
// error. A new flag has to be added here before flagsFollowTheSnapshot() can see it.
const QStringList kFlags = {
    QStringLiteral("canDiscover"), QStringLiteral("canCancelDiscovery"),
    QStringLiteral("canSelectCandidate"), QStringLiteral("canConnect"),
    QStringLiteral("canDisconnect"), QStringLiteral("canRetryConnection"),
    QStringLiteral("canStartRecording"), QStringLiteral("canSelectRecordingDuration"),
    QStringLiteral("canSaveRecording"), QStringLiteral("canCancelRecordingDownload"),
    QStringLiteral("canRestoreCameraSettings"), QStringLiteral("canRetryLivePreview"),
    QStringLiteral("canReinitializeCamera"), QStringLiteral("closing"),
};

// The properties that everyTextIsTranslatedInTheClassContext() reads. An unknown name would read
// as empty, and empty texts are skipped there, so keep these names in step with the controller's
// properties.
const QStringList kTexts = {
    QStringLiteral("statusText"), QStringLiteral("errorText"), QStringLiteral("batteryText"),
    QStringLiteral("storageText"), QStringLiteral("recordingText"), QStringLiteral("previewError"),
    QStringLiteral("recordingStatusText"), QStringLiteral("recordingErrorText"),
};

} // namespace

// Qt Test runs the private slots as tests, apart from init() and cleanup(), which it runs around
// each test or data row, and the slots ending in _data, which supply the rows. No state is carried
// over in m_controller from one row to the next.
class CameraControllerTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void initialState();
    void closeWithoutCameraSucceedsOnALaterTurn_data();
    void closeWithoutCameraSucceedsOnALaterTurn();
    void secondCloseWhilePendingIsIgnored();
    void failedCloseAsksForConfirmationAfterTheOtherSignals_data();
    void failedCloseAsksForConfirmationAfterTheOtherSignals();
    void finishedRecordsAreBounded();
    void deviceListKeepsOrReplacesTheSelection_data();
    void deviceListKeepsOrReplacesTheSelection();
    void acceptedOperationsAreMarked();
    void saveRecordingNeedsAnAbsoluteLocalFile_data();
    void saveRecordingNeedsAnAbsoluteLocalFile();
    void suggestedRecordingFolderExists_data();
    void suggestedRecordingFolderExists();
    void recordingSignalsReachTheInterface();
    void snapshotStatesReadAsText_data();
    void snapshotStatesReadAsText();
    void flagsFollowTheSnapshot_data();
    void flagsFollowTheSnapshot();
    void pendingOperationsBlockCommands();
    void commandErrorIsResetOnStarts_data();
    void commandErrorIsResetOnStarts();
    void finishedHandlerRewritesAndPrunesRecords();
    void writersAcceptOnlyAllowedValues();
    void previewFramesNeedTheirGenerationAndALivePhase();
    void errorTextForEveryCode_data();
    void errorTextForEveryCode();
    void statusTextPrecedence_data();
    void statusTextPrecedence();
    void commandErrorIsHiddenWhenItNoLongerApplies();
    void storageAndRecordingTexts_data();
    void storageAndRecordingTexts();
    void recordingErrorTextPrecedence_data();
    void recordingErrorTextPrecedence();
    void everyTextIsTranslatedInTheClassContext();

private:
    // Emits the service's signal as if the session had produced the snapshot. The tests check the
    // controller right after this call, with no event loop in between, so they rely on its handler
    // running inside the emit.
    void publish(const camera::CameraSnapshot& snapshot)
    {
        emit m_controller->service()->snapshotChanged(snapshot);
    }
    // The order of the ids matters: with nothing selected yet, the controller picks the first one
    // listed.
    void listCameras(const QStringList& ids)
    {
        QList<camera::CameraCandidate> list;
        for (const QString& id : ids)
            list << candidate(id);
        emit m_controller->service()->devicesChanged(list);
    }
    // Answers an operation in place of the service. Status 0 is success; 1, 2 and 3 are rejected,
    // failed and cancelled, as named in the rows of the failed close test. Calling it before the
    // event loop runs puts this result ahead of the service's own.
    void finish(const QUuid& operation, int status, const camera::CameraError& error = {})
    {
        emit m_controller->service()->operationFinished(
            camera::CameraOperationResult{operation, status, error});
    }
    // Lets the real service answer everything started so far.
    void drain()
    {
        // Runs the event loop until no record is unfinished or the macro's time limit passes. A
        // record already completed through finish() counts as done, so this does not wait for the
        // service's own second answer to it. On a timeout the macro marks the test as failed but
        // returns only from this helper.
        QTRY_VERIFY(std::all_of(m_controller->operations().cbegin(), m_controller->operations().cend(),
                                [](const CameraOperationRecord& r) { return r.finished; }));
    }
    // Collects the names of the flags that are on, so one comparison covers the flags that must be
    // off as well, and a failure prints names.
    QStringList trueFlags() const
    {
        QStringList result;
        for (const QString& flag : kFlags) {
            if (m_controller->property(flag.toLatin1().constData()).toBool())
                result << flag;
        }
        return result;
    }

    std::unique_ptr<CameraController> m_controller;
};

void CameraControllerTest::init()
{
    // No camera adapter: a discovery the real session runs ends at once.
    ui::controllers::CameraControllerSeams seams;
    // Set before the controller is constructed, since the seams are handed over in its
    // constructor.
    seams.enumerator = std::make_shared<testing::FakeUsbCameraEnumerator>();
    m_controller = std::make_unique<CameraController>(seams);
    // The expected texts are written for US English: "1.50 GiB free" would carry a comma under
    // many other locales. The default locale is process-wide, so setting it here makes the result
    // independent of the machine running the test.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void CameraControllerTest::cleanup()
{
    // Also runs after a failed test, so operations still open there go away with their controller
    // before the next row starts.
    m_controller.reset();
}

void CameraControllerTest::initialState()
{
    // Reading through a const reference means the test stops compiling if one of these getters
    // loses its const.
    const CameraController& camera = *m_controller;
    QCOMPARE(camera.connectionState(), QStringLiteral("Disconnected"));
    QCOMPARE(camera.discoveryState(), QStringLiteral("Idle"));
    QCOMPARE(camera.capturePhase(), QStringLiteral("Idle"));
    QCOMPARE(camera.previewState(), QStringLiteral("Off"));
    QCOMPARE(camera.recordingDurationSeconds(), 15);
    QCOMPARE(camera.recordingSessionId(), QStringLiteral("00000000-0000-0000-0000-000000000000"));
    QCOMPARE(camera.shutdownReady(), false);
    QCOMPARE(camera.closing(), false);
    QCOMPARE(camera.canSaveRecording(), false);
    QCOMPARE(camera.statusText(), QString());
    QCOMPARE(camera.errorText(), QString());
    QCOMPARE(camera.selectedCandidateId(), QString());
    QVERIFY(camera.liveImage().isNull());
    QVERIFY(camera.pendingOperationId().isNull());
    QVERIFY(camera.shutdownOperationId().isNull());
    QVERIFY(camera.operations().isEmpty());
    // QML reads the same values through the properties.
    QCOMPARE(camera.property("connectionState").toString(), QStringLiteral("Disconnected"));
    QCOMPARE(camera.property("recordingDurationSeconds").toInt(), 15);
}

void CameraControllerTest::closeWithoutCameraSucceedsOnALaterTurn_data()
{
    QTest::addColumn<bool>("leaveUnchanged");
    QTest::addColumn<QString>("action");
    QTest::addRow("restoring the camera") << false << QStringLiteral("close_restore");
    QTest::addRow("leaving the camera unchanged") << true << QStringLiteral("close_unchanged");
}

// Follows one close from the call to its answer: the call records the operation and raises closing
// at once, while the finished signal and shutdownReady wait for a later turn of the event loop.
void CameraControllerTest::closeWithoutCameraSucceedsOnALaterTurn()
{
    QFETCH(bool, leaveUnchanged);
    QFETCH(QString, action);
    CameraController& camera = *m_controller;
    QSignalSpy state(&camera, &CameraController::stateChanged);
    QSignalSpy finished(&camera, &CameraController::operationFinished);
    QSignalSpy confirmation(&camera, &CameraController::closeConfirmationRequired);

    camera.prepareForClose(leaveUnchanged);
    // One signal for the whole call, although the closing flag, the shutdown id and the record
    // list have all changed. An extra emission would make the interface evaluate its bindings
    // again for nothing.
    QCOMPARE(state.count(), 1);
    QVERIFY(camera.closing());
    QVERIFY(!camera.shutdownReady());
    const QUuid operation = camera.shutdownOperationId();
    QVERIFY(!operation.isNull());
    QCOMPARE(camera.operations().size(), 1);
    QCOMPARE(camera.operations().first().action, action);
    QVERIFY(!camera.operations().first().finished);
    // Nothing is answered inside the call.
    QCOMPARE(finished.count(), 0);

    // The event loop first runs here. The checks above therefore describe the state before the
    // service could answer, and those below the state after it.
    QTRY_VERIFY(camera.shutdownReady());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().value<camera::CameraOperationResult>().operation, operation);
    QCOMPARE(confirmation.count(), 0);
    // closing goes back to false although the snapshot still says shuttingDown. The "shutting
    // down" row of flagsFollowTheSnapshot() has the same snapshot flag without a finished close,
    // and there closing is true.
    QVERIFY(!camera.closing());
    QVERIFY(camera.snapshot().shuttingDown);
    const CameraOperationRecord record = camera.operations().first();
    QVERIFY(record.finished);
    QCOMPARE(record.result.status, 0);
    QVERIFY(record.completedAtUtc.isValid());
    QVERIFY(camera.shutdownOperationId().isNull());
}

// A repeated close request must not start a second operation or replace the pending id, even if it
// asks for the other way of closing: the first call's choice stands. The signal count of 0 shows
// that the ignored calls change nothing visible.
void CameraControllerTest::secondCloseWhilePendingIsIgnored()
{
    CameraController& camera = *m_controller;
    camera.prepareForClose(false);
    const QUuid first = camera.shutdownOperationId();
    QSignalSpy state(&camera, &CameraController::stateChanged);
    camera.prepareForClose(true);
    camera.prepareForClose();
    QCOMPARE(camera.shutdownOperationId(), first);
    QCOMPARE(camera.operations().size(), 1);
    QCOMPARE(state.count(), 0);
    QTRY_VERIFY(camera.shutdownReady());
}

// These are the three outcomes other than success. Each has to lead to the same confirmation
// request, so a close that was merely rejected must not be dropped silently.
void CameraControllerTest::failedCloseAsksForConfirmationAfterTheOtherSignals_data()
{
    QTest::addColumn<int>("status");
    QTest::addRow("rejected") << 1;
    QTest::addRow("failed") << 2;
    QTest::addRow("cancelled") << 3;
}

// Checks the order of the three signals with a shared list, since separate signal spies would give
// counts but not the order between them. The confirmation comes last, so a handler that opens a
// dialog on it finds the finished record and the cleared shutdown id in place.
void CameraControllerTest::failedCloseAsksForConfirmationAfterTheOtherSignals()
{
    QFETCH(int, status);
    CameraController& camera = *m_controller;
    QStringList order;
    connect(&camera, &CameraController::operationFinished, this,
            [&order] { order << QStringLiteral("finished"); });
    connect(&camera, &CameraController::stateChanged, this,
            [&order] { order << QStringLiteral("state"); });
    connect(&camera, &CameraController::closeConfirmationRequired, this,
            [&order] { order << QStringLiteral("confirm"); });

    camera.prepareForClose(false);
    // Drops the "state" entry written by prepareForClose(), leaving only what the injected result
    // causes.
    order.clear();
    camera::CameraOperationResult result;
    result.operation = camera.shutdownOperationId();
    result.status = status;
    result.error = camera::CameraError::make(camera::CameraErrorCode::RecordingActive);
    emit camera.service()->operationFinished(result);
    QCOMPARE(order, (QStringList{QStringLiteral("finished"), QStringLiteral("state"),
                                 QStringLiteral("confirm")}));
    QVERIFY(camera.shutdownOperationId().isNull());
    // A close's failure never becomes the command error.
    QCOMPARE(camera.commandError().code, 0);

    // The service's own late answer for the same id no longer matches the close.
    order.clear();
    // Waits for the real service, whose close still goes through after the injected failure.
    // shutdownReady turns true then, and no second confirmation may follow for a close that has
    // already been reported.
    QTRY_VERIFY(camera.shutdownReady());
    QVERIFY(!order.contains(QStringLiteral("confirm")));
}

// Finishes two more closes than the limit allows. Each finished record beyond the limit pushes out
// the oldest, so the records of closes 0 and 1 are gone and the list starts with close 2.
void CameraControllerTest::finishedRecordsAreBounded()
{
    CameraController& camera = *m_controller;
    // Every operation is answered by the camera service now (a refusal too), so all records
    // finish; only the newest finished ones are kept.
    const int closes = CameraController::kFinishedRecordLimit + 2;
    QList<QUuid> ids;
    for (int i = 0; i < closes; ++i) {
        camera.prepareForClose(i % 2 == 0);
        // The id has to be read straight after the call: it is cleared when the answer arrives,
        // which is what the wait below relies on.
        ids << camera.shutdownOperationId();
        QVERIFY(!ids.last().isNull());
        // Without this wait the next prepareForClose() would be ignored as a repeat, and the same
        // id would be collected twice.
        QTRY_VERIFY(camera.shutdownOperationId().isNull());
    }
    const QList<CameraOperationRecord> records = camera.operations();
    QCOMPARE(records.size(), CameraController::kFinishedRecordLimit);
    // The oldest finished ones went first.
    QCOMPARE(records.first().operationId, ids.at(2));
    QCOMPARE(records.last().operationId, ids.last());
}

void CameraControllerTest::deviceListKeepsOrReplacesTheSelection_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("selected");
    QTest::addRow("first candidate chosen") << QStringList() << QStringList{kFirst, kSecond} << kFirst;
    // The first list puts kSecond in front, so it becomes the selection. The second list puts
    // kFirst in front, and the selection has to stay on kSecond. Taking the first entry on each
    // update would pass the other rows and fail this one.
    QTest::addRow("selection still listed stays")
        << QStringList{kSecond, kFirst} << QStringList{kFirst, kSecond} << kSecond;
    QTest::addRow("selection gone") << QStringList{kThird} << QStringList{kFirst, kSecond} << kFirst;
    QTest::addRow("empty list clears") << QStringList{kFirst} << QStringList() << QString();
}

void CameraControllerTest::deviceListKeepsOrReplacesTheSelection()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QString, selected);
    auto list = [](const QStringList& ids) {
        QList<camera::CameraCandidate> result;
        for (const QString& id : ids)
            result << candidate(id);
        return result;
    };
    CameraController& camera = *m_controller;
    // Emitted before the spy exists, so the count below covers the second list alone.
    emit camera.service()->devicesChanged(list(before));
    QSignalSpy state(&camera, &CameraController::stateChanged);
    emit camera.service()->devicesChanged(list(after));
    QCOMPARE(camera.selectedCandidateId(), selected);
    QCOMPARE(camera.devices().size(), after.size());
    // Replacing the list and changing the selection are announced together, so a listener does not
    // see a new list paired with a selection that is no longer in it.
    QCOMPARE(state.count(), 1);
}

// Acceptance marks the record and is passed on with the operation's id, but it does not finish the
// operation: shutdownReady still has to be waited for at the end.
void CameraControllerTest::acceptedOperationsAreMarked()
{
    CameraController& camera = *m_controller;
    camera.prepareForClose(false);
    const QUuid operation = camera.shutdownOperationId();
    QSignalSpy accepted(&camera, &CameraController::operationAccepted);
    QSignalSpy state(&camera, &CameraController::stateChanged);
    emit camera.service()->operationAccepted(operation);
    QVERIFY(camera.operations().first().acceptedByBackend);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(accepted.first().first().toUuid(), operation);
    QCOMPARE(state.count(), 1);
    QTRY_VERIFY(camera.shutdownReady());
}

void CameraControllerTest::saveRecordingNeedsAnAbsoluteLocalFile_data()
{
    QTest::addColumn<QUrl>("target");
    QTest::addColumn<bool>("saveAllowed");
    QTest::addColumn<bool>("started");
    // A path below the temporary folder is absolute on each platform. The "captures" folder is not
    // created here, and the target is accepted all the same, so the check concerns the form of the
    // path and not its existence.
    const QString absolute = QDir::temp().filePath(QStringLiteral("captures/clip.mp4"));
    QTest::addRow("absolute local file") << QUrl::fromLocalFile(absolute) << true << true;
    // Qt's own Quick file dialog hands a typed name back without a scheme.
    QTest::addRow("bare absolute path") << QUrl(absolute) << true << true;
    QTest::addRow("bare relative path") << QUrl(QStringLiteral("captures/clip.mp4")) << true << false;
    // A path handed to a system call ends at the first NUL, so this one would name "clip.mp4"
    // there while the program shows a name ending in ".txt". It has to be refused although it is
    // absolute and local.
    QTest::addRow("nul in path")
        << QUrl::fromLocalFile(absolute + QChar(0) + QStringLiteral(".txt")) << true << false;
    QTest::addRow("web address") << QUrl(QStringLiteral("http://127.0.0.1/clip.mp4")) << true << false;
    QTest::addRow("relative path") << QUrl::fromLocalFile(QStringLiteral("clip.mp4")) << true << false;
    QTest::addRow("empty") << QUrl() << true << false;
    // The target itself is good. This row separates the capture's permission to save from the
    // check of the path.
    QTest::addRow("nothing to save") << QUrl::fromLocalFile(absolute) << false << false;
}

// A refused target must leave no trace: no operation record, no signal and no change to the
// suggested folder. An accepted one changes all three within the call, before the service has
// answered.
void CameraControllerTest::saveRecordingNeedsAnAbsoluteLocalFile()
{
    QFETCH(QUrl, target);
    QFETCH(bool, saveAllowed);
    QFETCH(bool, started);
    CameraController& camera = *m_controller;
    camera::CameraSnapshot snapshot;
    snapshot.capture.canSaveRecording = saveAllowed;
    snapshot.capture.recordedFileName = QStringLiteral("GX010042.MP4");
    publish(snapshot);
    // The suggestion takes its file name from the camera's recordedFileName; its folder is
    // whatever the machine offers. It is kept to prove that a refused target does not move it.
    const QUrl suggestedBefore = camera.suggestedRecordingFileUrl();
    QCOMPARE(suggestedBefore.fileName(), QStringLiteral("GX010042.MP4"));

    QSignalSpy state(&camera, &CameraController::stateChanged);
    camera.saveRecording(target);
    QCOMPARE(camera.operations().size(), started ? 1 : 0);
    QCOMPARE(state.count(), started ? 1 : 0);
    if (started) {
        QCOMPARE(camera.operations().first().action, QStringLiteral("save_recording"));
        // The next suggestion lies in the folder of the accepted target.
        QCOMPARE(camera.suggestedRecordingFileUrl(),
                 QUrl::fromLocalFile(QDir::temp().filePath(QStringLiteral("captures/GX010042.MP4"))));
    } else {
        QCOMPARE(camera.suggestedRecordingFileUrl(), suggestedBefore);
    }
}

void CameraControllerTest::suggestedRecordingFolderExists_data()
{
    QTest::addColumn<bool>("videosFolder");
    QTest::addColumn<QString>("lastFolder");
    QTest::addColumn<QString>("suggestedFolder");
    QTest::addRow("no videos folder: home") << false << "" << "";
    QTest::addRow("videos folder") << true << "" << "Videos";
    QTest::addRow("last folder") << true << "captures" << "captures";
    QTest::addRow("last folder without a videos folder") << false << "captures" << "captures";
}

// The save dialog opens on the suggested folder: one that exists.
void CameraControllerTest::suggestedRecordingFolderExists()
{
    // The environment is changed after init() has built the controller. The expected folders can
    // only come out if the suggestion is worked out when it is asked for, not when the controller
    // is constructed.
    QFETCH(bool, videosFolder);
    QFETCH(QString, lastFolder);
    QFETCH(QString, suggestedFolder);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // qgetenv() returns a null array for an unset variable and an empty one for a variable set to
    // nothing. The guard below needs that difference to put XDG_CONFIG_HOME back as it was.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    // Qt looks in this folder for the user's own directory settings, which could send the movies
    // location elsewhere. An empty configuration below the temporary home leaves the default, a
    // "Videos" folder in HOME.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    // A failing check returns from the function at once, so the variables are restored by a guard
    // and not at the end. Otherwise the tests that follow would run with a HOME that has been
    // deleted.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        if (oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
    });
    // Checks the set-up and not the controller: if the location does not follow HOME, the rows
    // below would be meaningless.
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation), home.filePath(QStringLiteral("Videos")));
    if (videosFolder)
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Videos")));

    CameraController& camera = *m_controller;
    camera::CameraSnapshot snapshot;
    snapshot.capture.canSaveRecording = true;
    snapshot.capture.recordedFileName = QStringLiteral("GX010042.MP4");
    publish(snapshot);
    // The last folder can be set only through an accepted save, so the test creates the folder and
    // starts one. The record count confirms that the target was taken before the suggestion is
    // judged.
    if (!lastFolder.isEmpty()) {
        QVERIFY(QDir(home.path()).mkdir(lastFolder));
        camera.saveRecording(QUrl::fromLocalFile(home.filePath(lastFolder + QStringLiteral("/GX010042.MP4"))));
        QCOMPARE(camera.operations().size(), 1);
    }
    // An empty name in the table stands for the home folder itself, which is what the suggestion
    // falls back to when no videos folder exists.
    const QString folder = suggestedFolder.isEmpty() ? home.path() : home.filePath(suggestedFolder);
    QCOMPARE(camera.suggestedRecordingFileUrl(),
             QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("GX010042.MP4"))));
}

void CameraControllerTest::recordingSignalsReachTheInterface()
{
    CameraController& camera = *m_controller;
    QSignalSpy ready(&camera, &CameraController::recordingReadyToSave);
    QSignalSpy saved(&camera, &CameraController::recordingSaved);
    emit camera.service()->recordingReadyToSave();
    QCOMPARE(ready.count(), 1);
    // The space in the name is deliberate. The service hands over a plain path and the interface
    // receives a URL, so the conversion has to go through fromLocalFile(), which copes with
    // characters that a URL encodes.
    const QString path = QDir::temp().filePath(QStringLiteral("joined recording.mp4"));
    emit camera.service()->recordingSaved(path);
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.first().first().toUrl(), QUrl::fromLocalFile(path));
}

void CameraControllerTest::snapshotStatesReadAsText_data()
{
    QTest::addColumn<int>("discovery");
    QTest::addColumn<int>("connection");
    QTest::addColumn<QString>("discoveryText");
    QTest::addColumn<QString>("connectionText");
    QTest::addRow("searching, connecting") << 1 << 1 << "Searching" << "Connecting";
    QTest::addRow("failed, connected") << 2 << 2 << "Failed" << "Connected";
    QTest::addRow("idle, recovering") << 0 << 3 << "Idle" << "Recovering";
    // A number outside the known range must give a usable text and not an empty one. Discovery
    // falls back to "Idle", and the row below shows that the connection falls back to
    // "Disconnected".
    QTest::addRow("out of range, failed") << 7 << 4 << "Idle" << "Failed";
    QTest::addRow("negative") << -1 << -1 << "Idle" << "Disconnected";
}

void CameraControllerTest::snapshotStatesReadAsText()
{
    QFETCH(int, discovery);
    QFETCH(int, connection);
    QFETCH(QString, discoveryText);
    QFETCH(QString, connectionText);
    camera::CameraSnapshot snapshot;
    snapshot.discoveryState = discovery;
    snapshot.connectionState = connection;
    snapshot.capture.sessionId = QUuid(kFirst);
    snapshot.capture.phase = QStringLiteral("Preview");
    QSignalSpy state(m_controller.get(), &CameraController::stateChanged);
    publish(snapshot);
    QCOMPARE(state.count(), 1);
    QCOMPARE(m_controller->discoveryState(), discoveryText);
    QCOMPARE(m_controller->connectionState(), connectionText);
    QCOMPARE(m_controller->recordingSessionId(), kFirst);
    QCOMPARE(m_controller->capturePhase(), QStringLiteral("Preview"));
}

void CameraControllerTest::flagsFollowTheSnapshot_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("cameras");
    QTest::addColumn<QStringList>("expected");
    // Choosing a duration needs no camera, so this flag is on in all rows but three: shutting
    // down, recording and downloading.
    const QString duration = QStringLiteral("canSelectRecordingDuration");
    QTest::addRow("nothing found") << "initial" << QStringList() << QStringList{"canDiscover", duration};
    QTest::addRow("a camera found")
        << "initial" << QStringList{kFirst}
        << QStringList{"canDiscover", "canSelectCandidate", "canConnect", duration};
    QTest::addRow("searching") << "searching" << QStringList() << QStringList{"canCancelDiscovery", duration};
    // A running search does not have to end before the user may connect. Only discovery itself is
    // swapped, from canDiscover to canCancelDiscovery.
    QTest::addRow("searching with a camera")
        << "searching" << QStringList{kFirst}
        << QStringList{"canCancelDiscovery", "canSelectCandidate", "canConnect", duration};
    QTest::addRow("discovery failed") << "discovery failed" << QStringList() << QStringList{"canDiscover", duration};
    QTest::addRow("connecting") << "connecting" << QStringList{kFirst} << QStringList{duration};
    QTest::addRow("live preview")
        << "preview" << QStringList() << QStringList{"canDisconnect", "canStartRecording", duration};
    // The camera encodes although the capture knows of no recording of its own. That takes
    // canDisconnect away, while canStartRecording stays because it follows the capture's flag.
    QTest::addRow("camera encoding") << "encoding" << QStringList() << QStringList{"canStartRecording", duration};
    QTest::addRow("recovering")
        << "recovering" << QStringList()
        << QStringList{"canRetryConnection", "canStartRecording", duration, "canReinitializeCamera"};
    // A camera is listed, yet canConnect, canSelectCandidate and canDiscover are off. While
    // control of the old camera still has to be restored, the retry is the only connection command
    // left.
    QTest::addRow("failed, control to restore")
        << "failed with restore pending" << QStringList{kFirst} << QStringList{"canRetryConnection", duration};
    QTest::addRow("disconnecting") << "disconnecting" << QStringList() << QStringList{"canStartRecording", duration};
    // The snapshot still carries canStartRecording and canLeavePreview from connected(). Shutting
    // down overrides them, so the controller must not simply pass the capture's flags through.
    QTest::addRow("shutting down") << "shutting down" << QStringList() << QStringList{"closing"};
    QTest::addRow("recording") << "recording" << QStringList() << QStringList{"canReinitializeCamera"};
    QTest::addRow("awaiting save")
        << "awaiting save" << QStringList()
        << QStringList{"canDisconnect", duration, "canSaveRecording", "canRestoreCameraSettings"};
    QTest::addRow("downloading") << "downloading" << QStringList() << QStringList{"canCancelRecordingDownload"};
    QTest::addRow("preview failed")
        << "preview failed" << QStringList()
        << QStringList{"canDisconnect", "canStartRecording", duration, "canRetryLivePreview"};
}

// Compares the complete set of flags that are on, so a flag that is on without being expected
// fails the row as much as a missing one.
void CameraControllerTest::flagsFollowTheSnapshot()
{
    QFETCH(QString, state);
    QFETCH(QStringList, cameras);
    QFETCH(QStringList, expected);
    // Listed before the spy is created, because a new device list emits stateChanged too and would
    // make the count 2.
    listCameras(cameras);
    QSignalSpy changed(m_controller.get(), &CameraController::stateChanged);
    publish(snapshotNamed(state));
    QCOMPARE(changed.count(), 1);
    // Both lists are sorted, so the rows may name their flags in whatever order reads best.
    QStringList sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    QStringList actual = trueFlags();
    std::sort(actual.begin(), actual.end());
    QCOMPARE(actual, sorted);
}

// Walks through which commands may overtake a pending one. No event loop runs before drain(), so
// the service's own answers cannot slip in between the injected results.
void CameraControllerTest::pendingOperationsBlockCommands()
{
    CameraController& camera = *m_controller;
    // "recovering" is used because it allows a start, a retry and a re-initialisation at the same
    // time. Each flag that turns off below is therefore turned off by the pending operation and
    // not by the snapshot.
    publish(snapshotNamed(QStringLiteral("recovering")));
    camera.startRecording();
    const QUuid start = camera.pendingOperationId();
    QVERIFY(!start.isNull());
    QCOMPARE(camera.operations().last().action, QStringLiteral("start_recording"));
    QVERIFY(!camera.canStartRecording());
    QVERIFY(!camera.canSelectRecordingDuration());
    // A start in progress can still be overtaken by a retry or a re-initialisation.
    QVERIFY(camera.canRetryConnection());
    QVERIFY(camera.canReinitializeCamera());

    const QUuid retry = camera.requestRetryConnection();
    QVERIFY(!retry.isNull());
    // The retry takes over the single pending slot, while the start's record stays in the list,
    // still unfinished. A refused request gives a null id, as the repeated retry shows a few lines
    // down.
    QCOMPARE(camera.pendingOperationId(), retry);
    QVERIFY(!camera.canRetryConnection());
    QVERIFY(!camera.canReinitializeCamera());
    QVERIFY(camera.requestRetryConnection().isNull());

    // The replaced start's late result is recorded but leaves the retry pending.
    finish(start, 2, camera::CameraError::make(camera::CameraErrorCode::InvalidResponse, QStringLiteral("x")));
    QCOMPARE(camera.pendingOperationId(), retry);
    QCOMPARE(camera.commandError().code, 0);
    // The start's record is the last but one and the retry's the last. The result has to be
    // matched by operation id; matching by position would have finished the retry.
    QVERIFY(camera.operations().at(camera.operations().size() - 2).finished);
    QVERIFY(!camera.operations().last().finished);

    finish(retry, 2, camera::CameraError::make(camera::CameraErrorCode::TransportLost));
    QVERIFY(camera.pendingOperationId().isNull());
    // The number is the value of TransportLost. It is also the row in errorTextForEveryCode_data()
    // with the text about lost USB communication.
    QCOMPARE(camera.commandError().code, 10);
    QCOMPARE(camera.errorText(), CameraController::errorTextFor(camera.commandError()));

    // A pending save still lets the download be cancelled, and nothing else start.
    camera::CameraSnapshot saving = snapshotNamed(QStringLiteral("awaiting save"));
    saving.capture.canCancelRecordingDownload = true;
    publish(saving);
    camera.saveRecording(QUrl::fromLocalFile(QDir::temp().filePath(QStringLiteral("clip.mp4"))));
    const QUuid save = camera.pendingOperationId();
    QVERIFY(!save.isNull());
    // The failed retry left code 10 here; accepting the save has cleared it, before the save has
    // any result.
    QCOMPARE(camera.commandError().code, 0);
    QVERIFY(camera.canCancelRecordingDownload());
    QVERIFY(!camera.canStartRecording() && !camera.canRestoreCameraSettings() && !camera.canSaveRecording());
    const int records = camera.operations().size();
    camera.cancelRecordingDownload();
    QCOMPARE(camera.operations().size(), records + 1);
    QCOMPARE(camera.operations().last().action, QStringLiteral("cancel_recording_download"));
    // The cancellation gets a record of its own but does not take the pending slot. If it did, the
    // save's result would later be treated as that of a replaced operation.
    QCOMPARE(camera.pendingOperationId(), save);
    camera.startRecording();
    QCOMPARE(camera.operations().size(), records + 1);
    drain();
}

// Commands that start something clear the previous error; the two cancelling ones, of discovery
// and of a download, leave it alone. The method column holds names to invoke, apart from
// "closeUnchanged", which the test maps to prepareForClose(true).
void CameraControllerTest::commandErrorIsResetOnStarts_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("cameras");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("reset");
    QTest::addRow("discover") << "findCameras" << "initial" << QStringList() << "discover" << true;
    QTest::addRow("cancel discovery") << "cancelDiscovery" << "searching" << QStringList() << "cancel_discovery" << false;
    QTest::addRow("connect") << "connectSelectedCamera" << "initial" << QStringList{kFirst} << "connect" << true;
    QTest::addRow("disconnect") << "disconnectCamera" << "preview" << QStringList() << "disconnect" << true;
    QTest::addRow("retry connection") << "retryConnection" << "recovering" << QStringList() << "retry_connection" << true;
    QTest::addRow("start recording") << "startRecording" << "preview" << QStringList() << "start_recording" << true;
    QTest::addRow("save recording") << "saveRecording" << "awaiting save" << QStringList() << "save_recording" << true;
    QTest::addRow("cancel download") << "cancelRecordingDownload" << "downloading" << QStringList()
                                     << "cancel_recording_download" << false;
    QTest::addRow("restore settings") << "restoreCameraSettings" << "awaiting save" << QStringList()
                                      << "restore_camera_settings" << true;
    QTest::addRow("retry live view") << "retryLivePreview" << "preview failed" << QStringList() << "retry_live_preview" << true;
    QTest::addRow("reinitialize") << "reinitializeCamera" << "recovering" << QStringList() << "reinitialize_camera" << true;
    QTest::addRow("close unchanged") << "closeUnchanged" << "preview" << QStringList() << "close_unchanged" << true;
    QTest::addRow("close restoring") << "prepareForClose" << "preview" << QStringList() << "close_restore" << true;
}

void CameraControllerTest::commandErrorIsResetOnStarts()
{
    QFETCH(QString, method);
    QFETCH(QString, state);
    QFETCH(QStringList, cameras);
    QFETCH(QString, action);
    QFETCH(bool, reset);
    CameraController& camera = *m_controller;
    // A failed save leaves its error behind.
    publish(snapshotNamed(QStringLiteral("awaiting save")));
    camera.saveRecording(QUrl::fromLocalFile(QDir::temp().filePath(QStringLiteral("first.mp4"))));
    // Completing the save also frees the pending slot, without which most commands in the table
    // would be refused and add no record.
    finish(camera.pendingOperationId(), 2, camera::CameraError::make(camera::CameraErrorCode::HttpRejected, {}, 500));
    QCOMPARE(camera.commandError().code, 11);

    listCameras(cameras);
    publish(snapshotNamed(state));
    const int records = camera.operations().size();
    QSignalSpy changed(&camera, &CameraController::stateChanged);
    // Two rows need an argument and are handled apart. The rest are called by name, as QML does,
    // so a command that is no longer invokable fails here although a direct C++ call would still
    // compile.
    if (method == QLatin1String("saveRecording"))
        camera.saveRecording(QUrl::fromLocalFile(QDir::temp().filePath(QStringLiteral("second.mp4"))));
    else if (method == QLatin1String("closeUnchanged"))
        QVERIFY(QMetaObject::invokeMethod(&camera, "prepareForClose", Q_ARG(bool, true)));
    else
        QVERIFY(QMetaObject::invokeMethod(&camera, method.toLatin1().constData()));
    QCOMPARE(camera.operations().size(), records + 1);
    QCOMPARE(camera.operations().last().action, action);
    QCOMPARE(changed.count(), 1);
    // 11 is the value of HttpRejected, left by the failed save. The check comes before drain(), so
    // it sees the effect of the call itself and not of the service's answer to it.
    QCOMPARE(camera.commandError().code, reset ? 0 : 11);
    drain();
}

void CameraControllerTest::finishedHandlerRewritesAndPrunesRecords()
{
    CameraController& camera = *m_controller;
    // Download cancellations suit this test because they do not occupy the pending slot, so many
    // unfinished records can exist side by side.
    publish(snapshotNamed(QStringLiteral("downloading")));
    const int total = CameraController::kFinishedRecordLimit + 8;
    for (int i = 0; i < total; ++i)
        camera.cancelRecordingDownload();
    QList<QUuid> ids;
    for (const CameraOperationRecord& record : camera.operations())
        ids << record.operationId;
    // The count is 8 above the limit and nothing has been removed: the limit applies to finished
    // records, since an unfinished one is still needed to receive its result.
    QCOMPARE(ids.size(), total);
    // The two oldest stay unfinished while every later one finishes.
    for (int i = 2; i < total; ++i)
        finish(ids.at(i), 0);
    QList<CameraOperationRecord> records = camera.operations();
    // Results 2 to limit + 7 have come in, which makes limit + 6 finished records. The oldest six
    // of them are dropped, and the two unfinished records stay in front of the rest.
    QCOMPARE(records.size(), CameraController::kFinishedRecordLimit + 2);
    QCOMPARE(records.at(0).operationId, ids.at(0));
    QCOMPARE(records.at(1).operationId, ids.at(1));
    QVERIFY(!records.at(0).finished && !records.at(1).finished);
    // total minus the limit is 8, so the first finished record left is number 8. Records 2 to 7
    // were removed from behind the two unfinished ones, which keeps the list in its original
    // order.
    QCOMPARE(records.at(2).operationId, ids.at(total - CameraController::kFinishedRecordLimit));
    QCOMPARE(records.last().operationId, ids.last());

    // Appending with the limit reached removes nothing.
    camera.cancelRecordingDownload();
    QCOMPARE(camera.operations().size(), CameraController::kFinishedRecordLimit + 3);

    // A second result for a finished record replaces the first.
    const QDateTime firstCompletion = camera.operations().at(camera.operations().size() - 2).completedAtUtc;
    finish(ids.last(), 3, camera::CameraError::make(camera::CameraErrorCode::Busy, QStringLiteral("save_cancelled")));
    // The cancellation appended above is last, so the record being rewritten is the last but one.
    // The count below stays the same, showing that the second result was written into the old
    // record.
    const CameraOperationRecord rewritten = camera.operations().at(camera.operations().size() - 2);
    QCOMPARE(rewritten.operationId, ids.last());
    QCOMPARE(rewritten.result.status, 3);
    QCOMPARE(rewritten.result.error.detail, QStringLiteral("save_cancelled"));
    // Not a strict comparison, because both results can fall within the same millisecond.
    QVERIFY(rewritten.completedAtUtc >= firstCompletion);
    QCOMPARE(camera.operations().size(), CameraController::kFinishedRecordLimit + 3);
    // Download cancellations are only recorded.
    QCOMPARE(camera.commandError().code, 0);

    drain();
    // The three records still open are finished by the service during drain(). Pruning runs as
    // they finish, which brings the list back to the limit exactly.
    QCOMPARE(camera.operations().size(), CameraController::kFinishedRecordLimit);
}

void CameraControllerTest::writersAcceptOnlyAllowedValues()
{
    CameraController& camera = *m_controller;
    QSignalSpy changed(&camera, &CameraController::stateChanged);
    // Not among the allowed durations, so the default of 15 stays. A value is refused without a
    // signal, which the count of 1 after the next change confirms.
    camera.setRecordingDurationSeconds(45);
    QCOMPARE(camera.recordingDurationSeconds(), 15);
    QVERIFY(camera.setProperty("recordingDurationSeconds", 30));
    QCOMPARE(camera.recordingDurationSeconds(), 30);
    QCOMPARE(changed.count(), 1);
    // Writing the current value again must stay silent, otherwise a two-way binding in the
    // interface would be notified for nothing.
    camera.setRecordingDurationSeconds(30);
    QCOMPARE(changed.count(), 1);
    publish(snapshotNamed(QStringLiteral("recording")));
    camera.setRecordingDurationSeconds(60);
    QCOMPARE(camera.recordingDurationSeconds(), 30);
    publish(snapshotNamed(QStringLiteral("preview")));
    // The snapshot is a plain preview here and would allow a change. It is the pending start that
    // blocks it, so the duration cannot change under a recording that is about to begin.
    camera.startRecording();
    camera.setRecordingDurationSeconds(300);
    QCOMPARE(camera.recordingDurationSeconds(), 30);
    drain();

    publish(snapshotNamed(QStringLiteral("initial")));
    listCameras({kFirst, kSecond});
    QCOMPARE(camera.selectedCandidateId(), kFirst);
    changed.clear();
    // Two writes that must have no effect: an id that is not in the list, and the id that is
    // selected already.
    camera.setSelectedCandidateId(kThird);
    camera.setSelectedCandidateId(kFirst);
    QCOMPARE(changed.count(), 0);
    // The braced form of a listed id is taken as written.
    const QString braced = QLatin1Char('{') + kSecond + QLatin1Char('}');
    QVERIFY(camera.setProperty("selectedCandidateId", braced));
    QCOMPARE(camera.selectedCandidateId(), braced);
    QCOMPARE(changed.count(), 1);
    // The selection now holds the braced text while the list holds a UUID, so finding the camera
    // again has to compare ids and not their spelling.
    QVERIFY(camera.canConnect());
    const QUuid connectId = camera.requestConnectSelectedCamera();
    QVERIFY(!connectId.isNull());
    QVERIFY(camera.requestConnectSelectedCamera().isNull());
    drain();
    // With the close pending, a selection that is listed and different is still refused, and so is
    // a new discovery.
    camera.prepareForClose(false);
    camera.setSelectedCandidateId(kFirst);
    QCOMPARE(camera.selectedCandidateId(), braced);
    QVERIFY(camera.requestFindCameras().isNull());
    drain();
}

void CameraControllerTest::previewFramesNeedTheirGenerationAndALivePhase()
{
    CameraController& camera = *m_controller;
    // The receiver is a child object of the controller, found by its type. That gives the test a
    // way to emit frames and failures itself, without any video stream.
    auto* receiver = camera.findChild<media::live::LivePreviewReceiver*>();
    QVERIFY(receiver);
    QImage frame(64, 36, QImage::Format_RGB888);
    frame.fill(Qt::darkCyan);
    publish(snapshotNamed(QStringLiteral("preview")));
    camera.setPreviewWanted(true);
    // The receiver really listens: on a loopback address of this test's own.
    camera::UsbEndpoint endpoint(testing::FakeUsbCameraEnumerator::loopbackEndpoint(251));
    // The second argument is the generation. The receiver's signals carry one too, and from here
    // on only 7 is accepted; a 6 stands for a late frame from an earlier stream.
    emit camera.service()->preparePreviewReceiver(endpoint, 7);
    QSignalSpy images(&camera, &CameraController::liveImageChanged);
    QSignalSpy changed(&camera, &CameraController::stateChanged);

    emit receiver->frameReady(6, frame);
    QVERIFY(camera.liveImage().isNull());
    emit receiver->frameReady(7, frame);
    QCOMPARE(camera.liveImage(), frame);
    // The same pixels, not a copy.
    QCOMPARE(camera.liveImage().constBits(), frame.constBits());
    // A frame is announced through its own signal and leaves stateChanged alone. At video rate, a
    // stateChanged per frame would make the interface read all the other properties again each
    // time.
    QCOMPARE(images.count(), 1);
    QCOMPARE(changed.count(), 0);

    // Giving up the preview drops the held picture at once and announces it, and frames of the
    // right generation are refused from then on.
    camera.setPreviewWanted(false);
    QVERIFY(camera.liveImage().isNull());
    QCOMPARE(images.count(), 2);
    emit receiver->frameReady(7, frame);
    QVERIFY(camera.liveImage().isNull());

    camera.setPreviewWanted(true);
    // previewState is still "Live" in these snapshots, as connected() sets it. The phase alone
    // must be enough to refuse frames.
    for (const char* phase : {"Idle", "Recording", "Finalizing"}) {
        camera::CameraSnapshot s = snapshotNamed(QStringLiteral("preview"));
        s.capture.phase = QString::fromLatin1(phase);
        publish(s);
        emit receiver->frameReady(7, frame);
        QVERIFY2(camera.liveImage().isNull(), phase);
    }
    // Here the phase and the preview state both permit frames, and the pending restoration of the
    // camera settings is what refuses them.
    camera::CameraSnapshot restoring = snapshotNamed(QStringLiteral("preview"));
    restoring.capture.settingsRestorePending = true;
    publish(restoring);
    emit receiver->frameReady(7, frame);
    QVERIFY(camera.liveImage().isNull());

    publish(snapshotNamed(QStringLiteral("preview")));
    emit receiver->frameReady(7, frame);
    QVERIFY(!camera.liveImage().isNull());
    // A failure reported by an older stream must not blank the picture of the current one, so
    // failures are filtered by generation in the same way as frames.
    emit receiver->streamFailed(6, QStringLiteral("other generation"));
    QVERIFY(!camera.liveImage().isNull());
    emit receiver->streamFailed(7, QStringLiteral("no datagram"));
    QVERIFY(camera.liveImage().isNull());

    // A snapshot that is no longer live drops the held picture.
    emit receiver->frameReady(7, frame);
    QVERIFY(!camera.liveImage().isNull());
    publish(snapshotNamed(QStringLiteral("preview failed")));
    QVERIFY(camera.liveImage().isNull());
}

void CameraControllerTest::errorTextForEveryCode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("expected");
    // The position in this list is the error code, so a text inserted in the middle shifts all the
    // later codes. Code 3 is the one whose wording depends on the platform.
    const QStringList texts = {
        QString(),
        "USB camera discovery is currently available on Windows only.",
        "Could not read USB network adapters (system code 1234).",
#ifdef Q_OS_WIN
        "No active GoPro USB network adapter. Check the data cable and the NCM driver installed with "
        "GoPro Webcam; close the Webcam application.",
#else
        "No active GoPro USB network adapter. Check the data cable, set the camera's USB connection to "
        "GoPro Connect and check that the kernel's cdc_ncm driver is loaded.",
#endif
        "Camera discovery failed. Check the USB connection and try again.",
        "The selected camera is no longer available. Search again.",
        "Wait for the current camera operation to finish.",
        "The camera address is not routed through the selected USB adapter. Check conflicting network "
        "connections.",
        "A different camera answered. Search again before connecting.",
        "This camera or API version is not supported. HERO11 Black with Open GoPro 2.0 is required.",
        "USB communication was lost. The camera may still be recording. Reconnect the same camera and "
        "retry.",
        "The camera rejected the request (HTTP 403).",
        "The camera returned an incomplete or invalid response.",
        "USB camera control was not confirmed. Original control may still need to be restored.",
        "The camera is controlled by another client or is in a menu. Close other camera applications "
        "and return to the normal camera screen.",
        "Camera control has not been restored. Retry the connection to the same camera.",
        "Could not save the camera control journal. Check access to the application data folder.",
        "The camera is recording, busy, or its state is unknown. No stop command was sent.",
    };
    for (int code = 0; code < texts.size(); ++code)
        QTest::addRow("code %d", code) << code << texts.at(code);
    // One past the last code in the list. Codes outside the range give an empty text, so an
    // unknown error leaves the line blank instead of showing a wrong explanation.
    QTest::addRow("code 18") << 18 << QString();
    QTest::addRow("negative code") << -1 << QString();
}

void CameraControllerTest::errorTextForEveryCode()
{
    QFETCH(int, code);
    QFETCH(QString, expected);
    // One error serves all codes: 403 is the HTTP status that code 11 prints, and 1234 the system
    // code that code 2 prints. The other texts must ignore both. The detail is meant for logs and
    // must not reach the user, which the contains() check below makes sure of.
    camera::CameraError error{code, QStringLiteral("GET /gopro/camera/state: detail for logs"), 403, 1234, true};
    const QString text = CameraController::errorTextFor(error);
    QCOMPARE(text, expected);
    QVERIFY(!text.contains(QStringLiteral("detail for logs")));

    // The same text reaches the error line through a failed discovery.
    camera::CameraSnapshot s = snapshotNamed(QStringLiteral("discovery failed"));
    s.discoveryError = error;
    publish(s);
    QCOMPARE(m_controller->errorText(), expected);
}

void CameraControllerTest::statusTextPrecedence_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("cameras");
    QTest::addColumn<QString>("expected");
    QTest::addRow("nothing") << "initial" << QStringList() << QString();
    QTest::addRow("cameras listed") << "initial" << QStringList{kFirst} << "Select a camera and click Connect.";
    // The count comes from the device list, two entries here. Once the search is over, the row
    // above shows the same advice without the count.
    QTest::addRow("cameras found while searching")
        << "searching" << QStringList{kFirst, kSecond} << "Cameras found: 2. Select a camera and click Connect.";
    QTest::addRow("searching, none yet") << "searching" << QStringList() << QString();
    // A listed camera would normally bring the advice to select one. After a failed discovery the
    // status line stays empty, leaving the error line to speak.
    QTest::addRow("discovery failed") << "discovery failed" << QStringList{kFirst} << QString();
    QTest::addRow("connecting") << "connecting" << QStringList{kFirst} << QString();
    QTest::addRow("confirmed firmware") << "preview" << QStringList() << "USB camera control confirmed.";
    QTest::addRow("other firmware")
        << "unverified firmware" << QStringList() << "Connected. This firmware has not been verified with VEXO Vidizi.";
    QTest::addRow("observation only")
        << "observation only" << QStringList() << "Connected for observation. Camera settings are not changed.";
    QTest::addRow("external recording")
        << "external recording" << QStringList()
        << "The camera is already recording. Observation only; recording is not interrupted.";
    // This row and the next differ only in the connection state, 3 against 4. While recovery is
    // under way the user is told to wait; once it has failed, to reconnect and retry.
    QTest::addRow("restoring the connection")
        << "recovering with restore pending" << QStringList() << QString::fromUtf8("Restoring the camera connection\u2026");
    QTest::addRow("reconnect to restore")
        << "failed with restore pending" << QStringList{kFirst} << "Reconnect the same camera and click Retry connection.";
    QTest::addRow("disconnecting") << "disconnecting" << QStringList() << "Restoring camera control...";
    QTest::addRow("shutting down") << "shutting down" << QStringList() << "Releasing camera control before closing...";
}

void CameraControllerTest::statusTextPrecedence()
{
    QFETCH(QString, state);
    QFETCH(QStringList, cameras);
    QFETCH(QString, expected);
    listCameras(cameras);
    publish(snapshotNamed(state));
    QCOMPARE(m_controller->statusText(), expected);
    // Read again through the property, which is the path QML takes, so that both agree on the same
    // text.
    QCOMPARE(m_controller->property("statusText").toString(), expected);
}

// The command error itself is kept; what changes is whether errorText() shows it. Each part fails
// a command, then publishes snapshots in which that failure has or has not been overtaken by
// events.
void CameraControllerTest::commandErrorIsHiddenWhenItNoLongerApplies()
{
    CameraController& camera = *m_controller;
    listCameras({kFirst});
    camera.connectSelectedCamera();
    finish(camera.pendingOperationId(), 2, camera::CameraError::make(camera::CameraErrorCode::IdentityMismatch));
    const QString mismatch = CameraController::errorTextFor(camera.commandError());
    QCOMPARE(camera.errorText(), mismatch);
    // Connected after all, without a connection error: the failed connect no longer shows.
    publish(snapshotNamed(QStringLiteral("preview")));
    QCOMPARE(camera.errorText(), QString());
    camera::CameraSnapshot lost = snapshotNamed(QStringLiteral("preview"));
    lost.connectionError = camera::CameraError::make(camera::CameraErrorCode::TransportLost);
    publish(lost);
    // The old connect error shows again and not the text of TransportLost, so it had only been
    // hidden, and it takes precedence over the connection error once it applies. A pending
    // restoration has the same effect further down.
    QCOMPARE(camera.errorText(), mismatch);
    lost.connectionError = {};
    lost.restorePending = true;
    publish(lost);
    QCOMPARE(camera.errorText(), mismatch);
    drain();

    // A failed start whose capture is back in live preview with control held.
    publish(snapshotNamed(QStringLiteral("preview")));
    camera.startRecording();
    finish(camera.pendingOperationId(), 2, camera::CameraError::make(camera::CameraErrorCode::InvalidResponse));
    // Starts from "preview", so previewState is still "Live" and control is held. Those make the
    // failed capture count as recovered, and both error lines go quiet.
    camera::CameraSnapshot recovered = snapshotNamed(QStringLiteral("preview"));
    recovered.capture.phase = QStringLiteral("Failed");
    recovered.capture.error = QStringLiteral("shutter_start_failed");
    recovered.capture.sessionId = QUuid(kThird);
    publish(recovered);
    QCOMPARE(camera.errorText(), QString());
    QCOMPARE(camera.recordingErrorText(), QString());
    // The same capture error stays recovered when the preview goes stale ...
    camera::CameraSnapshot stale = recovered;
    // Only the preview state changes; the session id and the error stay. The controller has to
    // remember that this failure was recovered, or the old message would pop up whenever the
    // stream falters.
    stale.capture.previewState = QStringLiteral("Stale");
    publish(stale);
    QCOMPARE(camera.errorText(), QString());
    // ... and a new capture session ends it.
    stale.capture.sessionId = QUuid(kSecond);
    publish(stale);
    QCOMPARE(camera.errorText(), CameraController::errorTextFor(camera.commandError()));
    // The preview is stale and this session has not been seen recovered, so the general recording
    // failure shows next to the command's own error.
    QCOMPARE(camera.recordingErrorText(),
             QStringLiteral("Camera operation failed. Check the connection and camera state before trying again."));
    drain();

    // A start refused for a card with too many files: the recording error line says so and
    // what to do, and the command's code-12 text ("invalid response") does not show beside it.
    publish(snapshotNamed(QStringLiteral("preview")));
    camera.startRecording();
    finish(camera.pendingOperationId(), 2,
           camera::CameraError::make(camera::CameraErrorCode::InvalidResponse, QStringLiteral("media_card_too_many_files")));
    camera::CameraSnapshot full = snapshotNamed(QStringLiteral("preview"));
    full.capture.phase = QStringLiteral("Failed");
    full.capture.error = QStringLiteral("media_card_too_many_files");
    full.capture.cardFileEntries = 100'001;
    full.capture.sessionId = QUuid(kFirst);
    full.capture.previewState = QStringLiteral("Off");     // not back in live view
    publish(full);
    QCOMPARE(camera.errorText(), QString());
    // The number comes from cardFileEntries in the snapshot, 100001 here, and not from a fixed
    // limit in the text.
    QVERIFY2(camera.recordingErrorText().contains(QLatin1String("holds 100001 files")), qPrintable(camera.recordingErrorText()));
    drain();
}

void CameraControllerTest::storageAndRecordingTexts_data()
{
    QTest::addColumn<bool>("fresh");
    QTest::addColumn<int>("storage");
    QTest::addColumn<qlonglong>("freeBytes");
    QTest::addColumn<bool>("encoding");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("external");
    QTest::addColumn<QString>("storageText");
    QTest::addColumn<QString>("recordingText");
    // The snapshot carries a good card and a running recording, yet all the texts read "Unknown":
    // values from an observation that is not fresh must not be presented as current.
    QTest::addRow("stale observation") << false << 0 << 1024LL << true << false << false << "Unknown" << "Unknown";
    QTest::addRow("storage unknown") << true << -1 << 1024LL << false << false << false << "Unknown" << "Not recording";
    // A free size of -1 means it is not known. The card is still reported, without a number.
    QTest::addRow("card without free size") << true << 0 << -1LL << false << true << false << "Card available" << "Camera busy";
    // 1610612736 is 1.5 times 1024 to the third power, hence "1.50 GiB"; the size units are
    // binary. The camera is both encoding and busy here, and encoding wins in the recording text.
    QTest::addRow("gibibytes") << true << 0 << 1610612736LL << true << true << false << "1.50 GiB free"
                               << "Recording on camera";
    QTest::addRow("kibibytes") << true << 0 << 1536LL << true << false << true << "1.50 KiB free"
                               << "Recording on camera (external)";
    // 5767168 is 5.5 times 1024 squared. The external flag is set while nothing is being encoded,
    // and it must not turn the text into a recording on its own.
    QTest::addRow("mebibytes") << true << 0 << 5767168LL << false << false << true << "5.50 MiB free" << "Not recording";
    QTest::addRow("card full") << true << 1 << 0LL << false << false << false << "Card full" << "Not recording";
    QTest::addRow("no card") << true << 2 << 0LL << false << false << false << "No memory card" << "Not recording";
    QTest::addRow("format error") << true << 3 << 0LL << false << false << false << "Card format error" << "Not recording";
    QTest::addRow("card busy") << true << 4 << 0LL << false << false << false << "Card busy" << "Not recording";
    QTest::addRow("card changed") << true << 8 << 0LL << false << false << false << "Memory card changed" << "Not recording";
    // A status number without a wording of its own is shown as a number, so it is not mistaken for
    // a usable card.
    QTest::addRow("other status") << true << 5 << 0LL << false << false << false << "Card status: 5" << "Not recording";
}

void CameraControllerTest::storageAndRecordingTexts()
{
    QFETCH(bool, fresh);
    QFETCH(int, storage);
    QFETCH(qlonglong, freeBytes);
    QFETCH(bool, encoding);
    QFETCH(bool, busy);
    QFETCH(bool, external);
    QFETCH(QString, storageText);
    QFETCH(QString, recordingText);
    camera::CameraSnapshot s = snapshotNamed(QStringLiteral("preview"));
    s.observationFresh = fresh;
    s.observation.storageState = storage;
    s.observation.freeBytes = freeBytes;
    s.observation.encoding = encoding;
    s.observation.busy = busy;
    s.observation.batteryPercent = 57;
    s.externalRecording = external;
    publish(s);
    QCOMPARE(m_controller->storageText(), storageText);
    QCOMPARE(m_controller->recordingText(), recordingText);
    // The battery reading is the same 57 in all rows, so the freshness of the observation alone
    // decides between "57%" and "Unknown".
    QCOMPARE(m_controller->batteryText(), fresh ? QStringLiteral("57%") : QStringLiteral("Unknown"));
}

void CameraControllerTest::recordingErrorTextPrecedence_data()
{
    QTest::addColumn<QString>("phase");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("restorePending");
    QTest::addColumn<bool>("blocksDisconnect");
    QTest::addColumn<QString>("previewState");
    QTest::addColumn<QString>("expected");
    const QString restore = QStringLiteral("Camera settings could not be restored. Restore them or reinitialize "
                                           "the camera using its current settings.");
    const QString failed = QStringLiteral("Camera operation failed. Check the connection and camera state before "
                                          "trying again.");
    // Settings are still to be restored in this row and the next, which on its own would give the
    // restore message. These two errors are more specific and have to be tested for first.
    QTest::addRow("reinitialisation failed")
        << "Idle" << "camera_reinitialize_failed" << true << false << "Off"
        << "Could not reinitialize the camera. Check the USB connection and try again.";
    QTest::addRow("unfinished capture")
        << "Failed" << "unfinished_capture_requires_recovery" << true << false << "Live"
        << "An unfinished camera session requires recovery. The capture journal has been preserved.";
    QTest::addRow("settings left changed after a failure") << "Failed" << "" << true << false << "Off" << restore;
    QTest::addRow("settings left changed, completed") << "Completed" << "x" << true << false << "Off" << restore;
    // The same pending restoration as above is not reported while the capture is in its preview
    // phase. The message belongs to a capture that has ended.
    QTest::addRow("settings pending while previewing") << "Preview" << "" << true << false << "Live" << QString();
    QTest::addRow("no error") << "Failed" << "" << false << false << "Off" << QString();
    QTest::addRow("error while restoring") << "Restoring" << "restore_failed" << false << true << "Off" << QString();
    // In the phase where a recording waits to be saved, the text has to make clear that the
    // recording is not lost. The row below has a failed download in the same phase and gives
    // advice about the target instead.
    QTest::addRow("save possible, settings not restored")
        << "AwaitingSave" << "settings_restore_failed" << false << true << "Off"
        << "Camera settings could not be restored. The recording can still be saved.";
    QTest::addRow("save failed")
        << "AwaitingSave" << "download_failed" << false << false << "Off"
        << "Recording could not be saved. Choose a new file name in a writable folder and try again.";
    // With the live view back, the failure is over for the user and the line stays empty. The next
    // row changes only the preview state to "Stale", and the message appears.
    QTest::addRow("failure recovered into live view") << "Failed" << "shutter_failed" << false << false << "Live" << QString();
    QTest::addRow("failure without live view") << "Failed" << "shutter_failed" << false << false << "Stale" << failed;
    // An exception to the rule above: the live view is back, but a journal that could not be
    // cleaned up is not cured by that, so the message stays.
    QTest::addRow("failure with journal cleanup") << "Failed" << "capture_journal_cleanup_failed" << false << false
                                                  << "Live" << failed;
    // Also once the preview is back: the card must be emptied before the next start.
    const QString full = QStringLiteral("The camera's memory card holds 100000 files, too many to find a new "
                                        "recording among them. Remove files from the card, then start the "
                                        "recording again.");
    QTest::addRow("card too full, live view back") << "Failed" << "media_card_too_many_files" << false << false
                                                   << "Live" << full;
    QTest::addRow("card too full") << "Failed" << "media_card_too_many_files" << false << false << "Off" << full;
}

void CameraControllerTest::recordingErrorTextPrecedence()
{
    QFETCH(QString, phase);
    QFETCH(QString, error);
    QFETCH(bool, restorePending);
    QFETCH(bool, blocksDisconnect);
    QFETCH(QString, previewState);
    QFETCH(QString, expected);
    camera::CameraSnapshot s = snapshotNamed(QStringLiteral("preview"));
    s.capture.phase = phase;
    s.capture.error = error;
    s.capture.settingsRestorePending = restorePending;
    s.capture.blocksDisconnect = blocksDisconnect;
    s.capture.previewState = previewState;
    // Set in all rows, though only the error about too many files puts it into its text.
    s.capture.cardFileEntries = 100'000;
    publish(s);
    QCOMPARE(m_controller->recordingErrorText(), expected);
}

void CameraControllerTest::everyTextIsTranslatedInTheClassContext()
{
    RecordingTranslator translator;
    // Installed after init() has built the controller, so the texts have to be looked up when a
    // property is read. One translated and stored at construction would lack the mark.
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // Installing asks for the application's own texts.
    translator.contexts.clear();
    CameraController& camera = *m_controller;
    QStringList untranslated;
    // Collects the texts that lack the mark instead of failing at the first one, so a single run
    // names each property together with the state it was read in. Empty texts are skipped, which
    // is why the states below are chosen to fill the different lines.
    auto readAll = [&](const QString& where) {
        for (const QString& name : kTexts) {
            const QString text = camera.property(name.toLatin1().constData()).toString();
            if (!text.isEmpty() && !text.startsWith(QLatin1Char('<')))
                untranslated << where + QLatin1Char('/') + name + QStringLiteral(": ") + text;
        }
    };
    const QStringList states = {
        "initial", "searching", "discovery failed", "preview", "encoding", "observation only",
        "external recording", "unverified firmware", "failed with restore pending",
        "recovering with restore pending", "disconnecting", "shutting down", "awaiting save",
        "preview failed",
    };
    listCameras({kFirst});
    for (const QString& state : states) {
        camera::CameraSnapshot s = snapshotNamed(state);
        // Gives the storage and battery lines real values, with exactly 1 MiB free, so the text
        // with a formatted size is read as well as the fixed ones.
        s.observation.storageState = 0;
        s.observation.freeBytes = 1 << 20;
        s.observation.batteryPercent = 80;
        publish(s);
        readAll(state);
    }
    // Covers each code that has a text. The error is placed as a connection error in an otherwise
    // good snapshot, and the failed download makes the recording error line speak at the same
    // time.
    for (int code = 1; code <= 17; ++code) {
        camera::CameraSnapshot s = snapshotNamed(QStringLiteral("preview"));
        s.connectionError = camera::CameraError::make(static_cast<camera::CameraErrorCode>(code));
        s.capture.phase = QStringLiteral("AwaitingSave");
        s.capture.error = QStringLiteral("download_failed");
        publish(s);
        readAll(QStringLiteral("code %1").arg(code));
    }
    camera::CameraSnapshot full = snapshotNamed(QStringLiteral("preview"));
    full.capture.phase = QStringLiteral("Failed");
    full.capture.error = QStringLiteral("media_card_too_many_files");
    publish(full);
    readAll(QStringLiteral("card too full"));
    // Removed before the checks, since each of them may leave the function early and the
    // translator is a local object.
    QCoreApplication::removeTranslator(&translator);
    QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join(QLatin1Char('\n'))));
    QVERIFY(!translator.contexts.isEmpty());
    // The lists must be reduced before the comparison below, which demands exactly one remaining
    // context. A text looked up under another class's name would remain here as a second entry.
    translator.contexts.removeDuplicates();
    // Qt names the units of a data size in its own context.
    translator.contexts.removeAll(QStringLiteral("QLocale"));
    QCOMPARE(translator.contexts, QStringList{QString::fromLatin1(kContext)});
    // No text of the class may rely on a disambiguation or a plural form. The number in "Cameras
    // found: 2" therefore has to be inserted as an ordinary argument and not passed as a plural
    // count.
    QVERIFY(!translator.disambiguated);
}

// Supplies main() with an application object, which the event loop waits and the translator need.
// The generated moc code is included after it because the class with Q_OBJECT is defined in a
// source file and not in a header.
QTEST_MAIN(CameraControllerTest)
#include "tst_camera_controller.moc"
