#include "capture/camera_controller.h"

#include "camera/camera_service.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace vexo;
using ui::controllers::CameraController;
using ui::controllers::CameraOperationRecord;

namespace {

camera::CameraCandidate candidate(const QString& id)
{
    camera::CameraCandidate result;
    result.id = QUuid(id);
    return result;
}

const QString kFirst = QStringLiteral("11111111-1111-1111-1111-111111111111");
const QString kSecond = QStringLiteral("22222222-2222-2222-2222-222222222222");
const QString kThird = QStringLiteral("33333333-3333-3333-3333-333333333333");

} // namespace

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
    void recordingSignalsReachTheInterface();
    void snapshotStatesReadAsText_data();
    void snapshotStatesReadAsText();

private:
    void publish(const camera::CameraSnapshot& snapshot)
    {
        emit m_controller->service()->snapshotChanged(snapshot);
    }

    std::unique_ptr<CameraController> m_controller;
};

void CameraControllerTest::init()
{
    m_controller = std::make_unique<CameraController>();
}

void CameraControllerTest::cleanup()
{
    m_controller.reset();
}

void CameraControllerTest::initialState()
{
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

void CameraControllerTest::closeWithoutCameraSucceedsOnALaterTurn()
{
    QFETCH(bool, leaveUnchanged);
    QFETCH(QString, action);
    CameraController& camera = *m_controller;
    QSignalSpy state(&camera, &CameraController::stateChanged);
    QSignalSpy finished(&camera, &CameraController::operationFinished);
    QSignalSpy confirmation(&camera, &CameraController::closeConfirmationRequired);

    camera.prepareForClose(leaveUnchanged);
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

    QTRY_VERIFY(camera.shutdownReady());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().value<camera::CameraOperationResult>().operation, operation);
    QCOMPARE(confirmation.count(), 0);
    QVERIFY(!camera.closing());
    QVERIFY(camera.snapshot().shuttingDown);
    const CameraOperationRecord record = camera.operations().first();
    QVERIFY(record.finished);
    QCOMPARE(record.result.status, 0);
    QVERIFY(record.completedAtUtc.isValid());
    QVERIFY(camera.shutdownOperationId().isNull());
}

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

void CameraControllerTest::failedCloseAsksForConfirmationAfterTheOtherSignals_data()
{
    QTest::addColumn<int>("status");
    QTest::addRow("rejected") << 1;
    QTest::addRow("failed") << 2;
    QTest::addRow("cancelled") << 3;
}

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
    QTRY_VERIFY(camera.shutdownReady());
    QVERIFY(!order.contains(QStringLiteral("confirm")));
}

void CameraControllerTest::finishedRecordsAreBounded()
{
    CameraController& camera = *m_controller;
    // Every operation is answered by the camera service now (a refusal too), so all records
    // finish; only the newest finished ones are kept.
    const int closes = CameraController::kFinishedRecordLimit + 2;
    QList<QUuid> ids;
    for (int i = 0; i < closes; ++i) {
        camera.prepareForClose(i % 2 == 0);
        ids << camera.shutdownOperationId();
        QVERIFY(!ids.last().isNull());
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
    emit camera.service()->devicesChanged(list(before));
    QSignalSpy state(&camera, &CameraController::stateChanged);
    emit camera.service()->devicesChanged(list(after));
    QCOMPARE(camera.selectedCandidateId(), selected);
    QCOMPARE(camera.devices().size(), after.size());
    QCOMPARE(state.count(), 1);
}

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
    const QString absolute = QDir::temp().filePath(QStringLiteral("captures/clip.mp4"));
    QTest::addRow("absolute local file") << QUrl::fromLocalFile(absolute) << true << true;
    QTest::addRow("web address") << QUrl(QStringLiteral("http://127.0.0.1/clip.mp4")) << true << false;
    QTest::addRow("relative path") << QUrl::fromLocalFile(QStringLiteral("clip.mp4")) << true << false;
    QTest::addRow("empty") << QUrl() << true << false;
    QTest::addRow("nothing to save") << QUrl::fromLocalFile(absolute) << false << false;
}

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

void CameraControllerTest::recordingSignalsReachTheInterface()
{
    CameraController& camera = *m_controller;
    QSignalSpy ready(&camera, &CameraController::recordingReadyToSave);
    QSignalSpy saved(&camera, &CameraController::recordingSaved);
    emit camera.service()->recordingReadyToSave();
    QCOMPARE(ready.count(), 1);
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

QTEST_MAIN(CameraControllerTest)
#include "tst_camera_controller.moc"
