/*
 * Exercises FakeGoProCamera from the outside, over real HTTP and UDP sockets, and compares what it
 * reports with what was asked of it. Every test starts with a fresh camera and network manager
 * from init(), sends its commands through get(), and mostly reads the outcome back through
 * state(). Both block in a local event loop, so a test reads as a plain sequence of requests. The
 * JSON state is addressed by numeric ids written as strings, split into "status" and "settings".
 */
#include "tests/support/fake_gopro_camera.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

using vexo::testing::FakeGoProCamera;

// The fake camera's own model, checked through plain HTTP so the camera tests can trust it.
class FakeGoProCameraTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void controlAndPresetsChangeState();
    void recordingEndsByItselfAndListsRealChapters();
    void streamSendsTransportStreamToAdapter();
    void addressStaysClaimedWhileRefusing();

private:
    QByteArray get(const QString& pathAndQuery, int* status = nullptr);
    QJsonObject state();

    std::unique_ptr<FakeGoProCamera> camera_;
    std::unique_ptr<QNetworkAccessManager> manager_;
};

void FakeGoProCameraTest::init()
{
    // 211 is the subnet asked for, not a promise: start() may settle on another one when it is
    // taken, as addressStaysClaimedWhileRefusing() shows. Tests therefore take addresses from the
    // camera instead of building them from this number.
    camera_ = std::make_unique<FakeGoProCamera>(211);
    QString error;
    QVERIFY2(camera_->start(&error), qPrintable(error));
    manager_ = std::make_unique<QNetworkAccessManager>();
    // A proxy configured on the machine could otherwise catch requests meant for the local camera.
    manager_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

void FakeGoProCameraTest::cleanup()
{
    // The client goes before the camera it talks to, the reverse of init().
    manager_.reset();
    camera_.reset();
}

// Sends one GET and spins a nested event loop until the reply finishes, so callers see it as
// synchronous. Error responses return their body like any other; pass status to tell them apart.
QByteArray FakeGoProCameraTest::get(const QString& pathAndQuery, int* status)
{
    QNetworkReply* reply = manager_->get(QNetworkRequest(QUrl(QStringLiteral("http://%1:8080").arg(camera_->address().toString()) + pathAndQuery)));
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Without any HTTP response the attribute is an invalid QVariant, which reads as 0.
    if (status != nullptr)
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

QJsonObject FakeGoProCameraTest::state()
{
    // Each call is a new request. A body that is not a JSON object becomes an empty object, whose
    // lookups give 0 through toInt().
    return QJsonDocument::fromJson(get(QStringLiteral("/gopro/camera/state"))).object();
}

void FakeGoProCameraTest::controlAndPresetsChangeState()
{
    QCOMPARE(state()[QLatin1String("status")][QLatin1String("116")].toInt(), 0);
    get(QStringLiteral("/gopro/camera/control/wired_usb?p=1"));
    get(QStringLiteral("/gopro/camera/control/set_ui_controller?p=2"));
    get(QStringLiteral("/gopro/camera/presets/load?id=65536"));
    get(QStringLiteral("/gopro/camera/setting?setting=134&option=2"));
    // One snapshot taken after all four commands serves the checks below.
    const QJsonObject s = state();
    QCOMPARE(s[QLatin1String("status")][QLatin1String("116")].toInt(), 1);
    QCOMPARE(s[QLatin1String("status")][QLatin1String("114")].toInt(), 2);
    QCOMPARE(s[QLatin1String("status")][QLatin1String("97")].toInt(), 65536);
    // No request above names 89 or 17; this value comes from the camera's own model.
    QCOMPARE(s[QLatin1String("status")][QLatin1String("89")].toInt(), 17);
    QCOMPARE(s[QLatin1String("settings")][QLatin1String("134")].toInt(), 2);
    QCOMPARE(QJsonDocument::fromJson(get(QStringLiteral("/gopro/version"))).object()[QLatin1String("version")].toString(),
             QStringLiteral("2.0"));
    QVERIFY(QJsonDocument::fromJson(get(QStringLiteral("/gp/gpControl/info")))
                .object()[QLatin1String("info")][QLatin1String("firmware_version")].toString().startsWith(QStringLiteral("H22.01.02.")));

    // Setting 2 keeps its old value for two state reads after a change: the reads below give 1, 1
    // and then 9. Each state() call counts as a read, so an extra one in between would shift the
    // sequence.
    camera_->setSettingAppliedAfterReads(2, 2);
    get(QStringLiteral("/gopro/camera/setting?setting=2&option=9"));
    QCOMPARE(state()[QLatin1String("settings")][QLatin1String("2")].toInt(), 1);
    QCOMPARE(state()[QLatin1String("settings")][QLatin1String("2")].toInt(), 1);
    QCOMPARE(state()[QLatin1String("settings")][QLatin1String("2")].toInt(), 9);
}

void FakeGoProCameraTest::recordingEndsByItselfAndListsRealChapters()
{
    // No stop request follows; the recording has to end by itself with this timing.
    camera_->setRecordingTiming(300, 200);
    camera_->setChaptersPerRecording(2);
    QVERIFY(state()[QLatin1String("status")][QLatin1String("37")].toInt() == 0);
    int status = 0;
    get(QStringLiteral("/gopro/camera/shutter/start"), &status);
    QCOMPARE(status, 200);
    // The chapters are real 1080p files: encoding them takes a while on a loaded machine.
    QTRY_COMPARE_WITH_TIMEOUT(state()[QLatin1String("status")][QLatin1String("10")].toInt(), 0, 30000);
    // Every retry evaluates state() again, so the wait is a series of HTTP reads. The media list
    // is fetched only after both 10 and 8 have returned to 0.
    QTRY_COMPARE_WITH_TIMEOUT(state()[QLatin1String("status")][QLatin1String("8")].toInt(), 0, 30000);
    const QJsonObject list = QJsonDocument::fromJson(get(QStringLiteral("/gopro/media/list"))).object();
    const QJsonArray files = list[QLatin1String("media")][0][QLatin1String("fs")].toArray();
    QCOMPARE(list[QLatin1String("media")][0][QLatin1String("d")].toString(), QStringLiteral("100GOPRO"));
    QCOMPARE(files.size(), 2);
    QCOMPARE(files[0][QLatin1String("n")].toString(), QStringLiteral("GX010001.MP4"));
    // Chapters of one recording differ in the two digits after GX and share the last four.
    QCOMPARE(files[1][QLatin1String("n")].toString(), QStringLiteral("GX020001.MP4"));
    // The size is listed as JSON text, not as a number, hence the comparison of strings below.
    QVERIFY(files[0][QLatin1String("s")].isString());
    const QByteArray chapter = get(QStringLiteral("/videos/DCIM/100GOPRO/GX010001.MP4"), &status);
    QCOMPARE(status, 200);
    QCOMPARE(QByteArray::number(chapter.size()), files[0][QLatin1String("s")].toString().toLatin1());
    // An MP4 box starts with a four-byte size, so the type of the first box sits at bytes 4 to 7.
    QCOMPARE(chapter.mid(4, 4), QByteArray("ftyp"));
    // Two chapter files raise this count from 0 to 1 only: it goes by recording, not by file.
    QCOMPARE(state()[QLatin1String("status")][QLatin1String("37")].toInt(), 1);
}

void FakeGoProCameraTest::streamSendsTransportStreamToAdapter()
{
    QUdpSocket receiver;
    // Bound before the stream starts, so that the first datagrams find an open port.
    QVERIFY(receiver.bind(camera_->adapterAddress(), 8554));
    get(QStringLiteral("/gopro/camera/stream/start?port=8554"));
    QCOMPARE(state()[QLatin1String("status")][QLatin1String("32")].toInt(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(receiver.hasPendingDatagrams(), 10000);
    const QNetworkDatagram datagram = receiver.receiveDatagram();
    QCOMPARE(datagram.senderAddress(), camera_->address());
    // 0x47 is the sync byte that opens every MPEG transport stream packet.
    QCOMPARE(datagram.data().at(0), char(0x47));
    get(QStringLiteral("/gopro/camera/stream/stop"));
    QCOMPARE(state()[QLatin1String("status")][QLatin1String("32")].toInt(), 0);
    QVERIFY(!camera_->streaming());
}

void FakeGoProCameraTest::addressStaysClaimedWhileRefusing()
{
    // A second camera asking for the same subnet gets another one, also while the first refuses
    // connections, and the first answers on its own address again afterwards.
    camera_->refuseConnections();
    // Asks for the very subnet the first camera holds.
    FakeGoProCamera second(camera_->subnet());
    QString error;
    QVERIFY2(second.start(&error), qPrintable(error));
    QVERIFY(second.subnet() != camera_->subnet());
    QVERIFY(second.address() != camera_->address());
    camera_->acceptConnections();
    int status = 0;
    get(QStringLiteral("/gopro/version"), &status);
    QCOMPARE(status, 200);
    // This test sent one version request, so 1 here and 0 on the second camera show which of them
    // answered.
    QCOMPARE(camera_->requestCount(QStringLiteral("/gopro/version")), 1);
    QCOMPARE(second.requestCount(QStringLiteral("/gopro/version")), 0);

    // With the third argument true, start() fails on a taken address instead of moving on as
    // `second` did, and its error must name that address.
    FakeGoProCamera fixed(camera_->subnet(), 8080, true);
    QVERIFY(!fixed.start(&error));
    QVERIFY2(error.contains(camera_->address().toString()), qPrintable(error));
}

// Sockets and timers need only a core event loop, so no GUI application is created.
QTEST_GUILESS_MAIN(FakeGoProCameraTest)
#include "tst_fake_gopro_camera.moc"
