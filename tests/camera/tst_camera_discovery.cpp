/*
 * Runs camera discovery against fake cameras and a fake adapter list on loopback addresses. A
 * search announces an empty list, probes the camera address on the usable adapters and accepts
 * further endpoints from its mDNS child. A camera that answers with a serial number becomes a
 * candidate through devicesChanged, and finished closes the search with an error and a flag for
 * cancellation. Adapters are put into the shared fake enumerator before start(), and the tests
 * then wait on signal spies while the event loop runs.
 */
#include "camera/discovery/camera_discovery.h"
#include "tests/support/fake_gopro_camera.h"
#include "tests/support/fake_usb_camera_enumerator.h"

#include <QtTest>

using namespace vexo::camera;
using namespace vexo::camera::discovery;
using vexo::testing::FakeGoProCamera;
using vexo::testing::FakeUsbCameraEnumerator;

class CameraDiscoveryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void probesTheCameraAddressOfEachAdapter();
    void onlyFirstEightAdaptersAndSlashTwentyFour();
    void probeAndMdnsGiveOneCandidate();
    void probeKeysAreLimited();
    void emptySerialEndsAtDeadline();
    void cancelFinishesOnce();
    void earlyEnds_data();
    void earlyEnds();

private:
    // A deadline that leaves a loaded machine time for the probes' answers.
    std::unique_ptr<CameraDiscovery> discovery(int deadlineMs = 3000);

    // Replaced by init(), so adapters or an error set in one test do not reach the next.
    std::shared_ptr<FakeUsbCameraEnumerator> enumerator_;
};

void CameraDiscoveryTest::initTestCase()
{
    // QSignalSpy stores signal arguments as QVariant, so the camera types are registered before a
    // test creates a spy.
    registerCameraMetaTypes();
}

void CameraDiscoveryTest::init()
{
    enumerator_ = std::make_shared<FakeUsbCameraEnumerator>();
}

std::unique_ptr<CameraDiscovery> CameraDiscoveryTest::discovery(int deadlineMs)
{
    CameraTimeLimits limits;
    limits.discoveryDeadlineMs = deadlineMs;
    // Shorter than the deadlines used in these tests, which run from 3 to 60 seconds, so an
    // unanswered probe can fail before the search is over.
    limits.requestTimeoutMs = 2000;
    return std::make_unique<CameraDiscovery>(enumerator_, nullptr, limits);
}

void CameraDiscoveryTest::probesTheCameraAddressOfEachAdapter()
{
    FakeGoProCamera camera(41);
    QString error;
    QVERIFY2(camera.start(&error), qPrintable(error));
    UsbAdapter local = camera.adapter(3);
    local.localAddress = QHostAddress(QStringLiteral("127.20.%1.7").arg(camera.subnet())); // whatever the computer's last byte
    enumerator_->setAdapters({local});

    auto d = discovery();
    QSignalSpy devices(d.get(), &CameraDiscovery::devicesChanged);
    QSignalSpy finished(d.get(), &CameraDiscovery::finished);
    d->start();
    // start() announces the empty list before it returns, so a list from an earlier search does
    // not linger. The found camera is therefore the second signal.
    QCOMPARE(devices.size(), 1);
    QVERIFY(devices.at(0).at(0).value<QList<CameraCandidate>>().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(devices.size(), 2, 15000);
    const auto list = devices.at(1).at(0).value<QList<CameraCandidate>>();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].endpoint.address, camera.address());
    QCOMPARE(list[0].endpoint.port, quint16(8080));
    QCOMPARE(list[0].endpoint.interfaceIndex, 3u);
    QCOMPARE(list[0].identity.serialNumber, camera.serial());
    QVERIFY(!list[0].id.isNull());
    // Finding a camera takes one read of its information and sends no other request, so nothing on
    // the camera is changed.
    QCOMPARE(camera.requestPaths(), QStringList{QStringLiteral("/gp/gpControl/info")});

    // A second start while running changes nothing.
    d->start();
    // A restarted search would have announced an empty list at once and raised this to 3.
    QCOMPARE(devices.size(), 2);

    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
    // One camera was found, so the search ends without an error.
    QCOMPARE(finished.at(0).at(0).value<CameraError>().code, 0);
    QCOMPARE(finished.at(0).at(1).toBool(), false);
}

void CameraDiscoveryTest::onlyFirstEightAdaptersAndSlashTwentyFour()
{
    QList<UsbAdapter> adapters;
    // Nine /24 adapters on subnets 50 to 58, with interface indexes 10 to 18.
    for (int i = 0; i < 9; ++i)
        adapters.append(FakeUsbCameraEnumerator::loopbackAdapter(50 + i, static_cast<quint32>(10 + i)));
    // Stands first in the list with a /16 prefix. It gets no probe but still uses up one of the
    // eight places.
    UsbAdapter wide = FakeUsbCameraEnumerator::loopbackAdapter(49, 9);
    wide.prefixLength = 16;
    adapters.prepend(wide);
    enumerator_->setAdapters(adapters);

    auto d = discovery();
    QSignalSpy finished(d.get(), &CameraDiscovery::finished);
    d->start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
    QSet<QString> expected;
    for (int i = 0; i < 7; ++i)
        expected.insert(QStringLiteral("%1|127.20.%2.51:8080").arg(10 + i).arg(50 + i));
    QCOMPARE(d->probeKeys(), expected);
    // Nobody answered: the last probe's failure.
    QCOMPARE(finished.at(0).at(0).value<CameraError>().code, 10);
}

void CameraDiscoveryTest::probeAndMdnsGiveOneCandidate()
{
    FakeGoProCamera camera(42);
    QString error;
    QVERIFY2(camera.start(&error), qPrintable(error));
    // A second server on the same subnet but on port 8081: a different endpoint, so it is probed
    // separately, yet it must merge with the candidate already found.
    FakeGoProCamera sameCameraOtherPort(camera.subnet(), 8081, true);
    QVERIFY2(sameCameraOtherPort.start(&error), qPrintable(error));
    enumerator_->setAdapters({camera.adapter()});

    auto d = discovery();
    QSignalSpy devices(d.get(), &CameraDiscovery::devicesChanged);
    QSignalSpy finished(d.get(), &CameraDiscovery::finished);
    d->start();
    // Waiting for the first candidate before announcing the other endpoint settles which port the
    // candidate keeps.
    QTRY_COMPARE_WITH_TIMEOUT(devices.size(), 2, 15000);
    auto* mdns = d->findChild<UsbMdnsDiscovery*>();
    QVERIFY(mdns != nullptr);
    // Emitting the child's signal directly stands for an mDNS answer, so the test needs no
    // multicast on the network.
    emit mdns->endpointFound(sameCameraOtherPort.endpoint());
    QTRY_COMPARE(sameCameraOtherPort.requestCount(QStringLiteral("/gp/gpControl/info")), 1);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
    // Still the empty list and the first candidate: a duplicate is not announced again. Both ports
    // keep a probe key, although there is one candidate.
    QCOMPARE(devices.size(), 2);
    QCOMPARE(d->candidates().size(), 1);
    QCOMPARE(d->candidates()[0].endpoint.port, quint16(8080));
    QCOMPARE(d->probeKeys().size(), 2);
}

void CameraDiscoveryTest::probeKeysAreLimited()
{
    enumerator_->setAdapters({FakeUsbCameraEnumerator::loopbackAdapter(43)});
    auto d = discovery();
    QSignalSpy finished(d.get(), &CameraDiscovery::finished);
    d->start();
    QTRY_COMPARE(d->probeKeys().size(), 1);
    auto* mdns = d->findChild<UsbMdnsDiscovery*>();
    // Offers 40 endpoints that differ only in port. The adapter's own probe already holds one key,
    // so 31 more fit under the limit of 32 and the last nine are dropped.
    for (int port = 9000; port < 9040; ++port) {
        UsbEndpoint endpoint = FakeUsbCameraEnumerator::loopbackEndpoint(43);
        endpoint.port = static_cast<quint16>(port);
        emit mdns->endpointFound(endpoint);
    }
    QCOMPARE(d->probeKeys().size(), 32);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
}

void CameraDiscoveryTest::emptySerialEndsAtDeadline()
{
    FakeGoProCamera camera(44);
    QString error;
    QVERIFY2(camera.start(&error), qPrintable(error));
    // The camera answers, but without the serial that identifies it, so it cannot become a
    // candidate.
    camera.setSerial(QString());
    enumerator_->setAdapters({camera.adapter()});

    auto d = discovery(10000); // the product's deadline
    QSignalSpy devices(d.get(), &CameraDiscovery::devicesChanged);
    QSignalSpy finished(d.get(), &CameraDiscovery::finished);
    d->start();
    QTRY_COMPARE(camera.requestCount(QStringLiteral("/gp/gpControl/info")), 1);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
    // Only the empty list from the start was announced.
    QCOMPARE(devices.size(), 1);
    const auto result = finished.at(0).at(0).value<CameraError>();
    // Code 12 tells a camera that answered without identity from silence, which gives code 10 in
    // the adapter limit test.
    QCOMPARE(result.code, 12);
    QCOMPARE(result.detail, QStringLiteral("Camera identity missing"));
}

void CameraDiscoveryTest::cancelFinishesOnce()
{
    FakeGoProCamera camera(45);
    QString error;
    QVERIFY2(camera.start(&error), qPrintable(error));
    vexo::testing::FakeCameraFault hang;
    // Keeps the request open, so that cancel() meets a probe that is still running.
    hang.hang = true;
    camera.setFault(QStringLiteral("/gp/gpControl/info"), hang);
    enumerator_->setAdapters({camera.adapter()});

    auto d = discovery(5000);
    QSignalSpy devices(d.get(), &CameraDiscovery::devicesChanged);
    QSignalSpy finished(d.get(), &CameraDiscovery::finished);
    d->start();
    QTRY_COMPARE(camera.requestCount(QStringLiteral("/gp/gpControl/info")), 1);
    // Cancelling finishes the search before the call returns, which is why the next check does not
    // wait. The result has no error, and the flag is true.
    d->cancel();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).value<CameraError>().code, 0);
    QCOMPARE(finished.at(0).at(1).toBool(), true);
    // A second cancel must do nothing. The pause that follows gives a late end of the dropped
    // request time to show up as an extra signal.
    d->cancel();
    QTest::qWait(100);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(devices.size(), 1);
    QVERIFY(!d->running());
}

void CameraDiscoveryTest::earlyEnds_data()
{
    QTest::addColumn<bool>("enumerationFails");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("detail");
    // Needs no setup, because the enumerator is new for each row and has no adapters.
    QTest::addRow("no adapter") << false << 3 << "No active GoPro USB IPv4 adapter";
    QTest::addRow("enumeration failed") << true << 2 << "sysfs";
}

void CameraDiscoveryTest::earlyEnds()
{
    QFETCH(bool, enumerationFails);
    QFETCH(int, code);
    QFETCH(QString, detail);
    if (enumerationFails)
        enumerator_->setEnumerationError(CameraError::make(CameraErrorCode::EnumerationFailed, QStringLiteral("sysfs"), 0, 2));
    // QTRY_COMPARE gives up after five seconds by default, so with a deadline of 60 seconds this
    // passes only if the search ends early.
    auto d = discovery(60000);
    QSignalSpy finished(d.get(), &CameraDiscovery::finished);
    d->start();
    QTRY_COMPARE(finished.size(), 1);
    const auto result = finished.at(0).at(0).value<CameraError>();
    QCOMPARE(result.code, code);
    QCOMPARE(result.detail, detail);
    QCOMPARE(finished.at(0).at(1).toBool(), false);
    QVERIFY(!d->running());
}

QTEST_GUILESS_MAIN(CameraDiscoveryTest)
#include "tst_camera_discovery.moc"
