/*
 * Pins down the plain value types of the camera code: their defaults, copying, the trip through
 * QVariant, the names of error codes and the meta-type registration. It needs no camera, network
 * or event processing. Other code relies on the defaults, since a record that nobody has filled in
 * must not look like a real reading or a success.
 */
#include "camera/camera_records.h"

#include <QtTest>

using namespace vexo::camera;

class CameraRecordsTest : public QObject {
    Q_OBJECT

private slots:
    void defaultSnapshot();
    void defaultOperationResultIsFailure();
    void copiesKeepEveryField();
    void codeNames_data();
    void codeNames();
    void metaTypesRegistered();
};

void CameraRecordsTest::defaultSnapshot()
{
    const CameraSnapshot s;
    QCOMPARE(s.revision, 0u);
    QCOMPARE(s.discoveryState, 0);
    QCOMPARE(s.connectionState, 0);
    QCOMPARE(s.endpoint.port, quint16(8080));
    // Here and below, -1 means not known. Zero cannot serve for that, because it is a real value
    // for control states, battery charge and free space.
    QCOMPARE(s.endpoint.prefixLength, -1);
    QVERIFY(s.endpoint.address.isNull());
    QVERIFY(s.endpoint.localAddress.isNull());
    QVERIFY(s.identity.serialNumber.isEmpty());
    QCOMPARE(s.identity.modelNumber, -1);
    QCOMPARE(s.identity.apiMajor, -1);
    QCOMPARE(s.identity.apiMinor, -1);
    QVERIFY(!s.observation.valid);
    QCOMPARE(s.observation.usbControlled, -1);
    QCOMPARE(s.observation.uiController, -1);
    QCOMPARE(s.observation.batteryPercent, -1);
    QCOMPARE(s.observation.storageState, -1);
    QCOMPARE(s.observation.freeBytes, qint64(-1));
    QCOMPARE(s.observation.recordingDurationUs, qint64(-1));
    QCOMPARE(s.observation.receivedMonotonicMs, qint64(-1));
    // The flags start out false, safeToClose among them, so a snapshot that has not been filled in
    // does not permit closing.
    QVERIFY(!s.observationFresh && !s.externalRecording && !s.controlAcquired && !s.restorePending
            && !s.disconnecting && !s.shuttingDown && !s.safeToClose);
    QCOMPARE(s.discoveryError.code, 0);
    QCOMPARE(s.connectionError.code, 0);
    QCOMPARE(s.capture.phase, QStringLiteral("Idle"));
    QCOMPARE(s.capture.previewState, QStringLiteral("Off"));
    QCOMPARE(s.capture.sessionDurationSeconds, 15);
}

void CameraRecordsTest::defaultOperationResultIsFailure()
{
    // Status 0 is success, so a result returned without being filled in counts as failed.
    QCOMPARE(CameraOperationResult{}.status, 2);
}

void CameraRecordsTest::copiesKeepEveryField()
{
    // Fields get values that differ from their defaults, so one lost in copying would show.
    CameraCandidate candidate;
    candidate.id = QUuid::createUuid();
    candidate.endpoint.adapterId = QStringLiteral("usb0");
    candidate.endpoint.deviceInstanceId = QStringLiteral("USB\\VID_2672&PID_0059\\X");
    candidate.endpoint.displayName = QStringLiteral("GoPro");
    candidate.endpoint.interfaceIndex = 7;
    candidate.endpoint.localAddress = QHostAddress(QStringLiteral("172.24.151.53"));
    candidate.endpoint.prefixLength = 24;
    candidate.endpoint.address = QHostAddress(QStringLiteral("172.24.151.51"));
    candidate.endpoint.port = 8081;
    candidate.identity.serialNumber = QStringLiteral("C3461325000001");

    const CameraCandidate copy = candidate;
    QCOMPARE(copy.id, candidate.id);
    QVERIFY(copy.endpoint == candidate.endpoint);
    // Some fields are also compared one by one, so that the test does not rest on the endpoint's
    // equality operator alone.
    QCOMPARE(copy.endpoint.interfaceIndex, 7u);
    QCOMPARE(copy.endpoint.localAddress, candidate.endpoint.localAddress);
    QVERIFY(copy.identity == candidate.identity);

    CameraSnapshot snapshot;
    snapshot.revision = 9;
    snapshot.endpoint = candidate.endpoint;
    snapshot.connectionError = CameraError::make(CameraErrorCode::TransportLost, QStringLiteral("x"), 0, 5, true);
    snapshot.capture.phase = QStringLiteral("Recording");
    // Signal spies and property values carry snapshots inside a QVariant, so the nested endpoint,
    // error and capture parts must come back whole.
    const QVariant boxed = QVariant::fromValue(snapshot);
    const auto unboxed = boxed.value<CameraSnapshot>();
    QCOMPARE(unboxed.revision, 9u);
    QVERIFY(unboxed.endpoint == candidate.endpoint);
    QVERIFY(unboxed.connectionError == snapshot.connectionError);
    QCOMPARE(unboxed.capture.phase, QStringLiteral("Recording"));
}

void CameraRecordsTest::codeNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addRow("none") << 0 << "none";
    QTest::addRow("enumeration") << 2 << "enumeration_failed";
    QTest::addRow("route") << 7 << "route_mismatch";
    QTest::addRow("external") << 14 << "external_control";
    // The highest code with a name. The rows after it check both sides of the range: 18 and -1
    // must give "unknown" instead of reading outside the names.
    QTest::addRow("last") << 17 << "recording_active";
    QTest::addRow("beyond") << 18 << "unknown";
    QTest::addRow("negative") << -1 << "unknown";
}

void CameraRecordsTest::codeNames()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QCOMPARE(cameraErrorCodeName(code), name);
}

void CameraRecordsTest::metaTypesRegistered()
{
    // Must run before the lookups below, which find a type by its text name.
    registerCameraMetaTypes();
    // The name has to match in full, namespace included. A different spelling would give an
    // invalid type, and the list of candidates needs an entry of its own.
    QVERIFY(QMetaType::fromName("vexo::camera::CameraSnapshot").isValid());
    QVERIFY(QMetaType::fromName("QList<vexo::camera::CameraCandidate>").isValid());
    QVERIFY(QMetaType::fromName("vexo::camera::UsbEndpoint").isValid());
}

QTEST_GUILESS_MAIN(CameraRecordsTest)
#include "tst_camera_records.moc"
