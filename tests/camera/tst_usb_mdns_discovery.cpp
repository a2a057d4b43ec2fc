/*
 * Tests the mDNS search for USB cameras on two levels. Most tests build DNS messages byte by byte,
 * hand them straight to the parser and watch which endpoints are reported, without any network
 * traffic. The last one needs real multicast, so it starts this same program again through unshare
 * in a private network namespace. There a fake camera and a small responder answer real queries,
 * and the child reports its progress as marker words on its output. The parent reads those words
 * to decide between pass, fail and skip.
 */
#include "camera/discovery/camera_discovery.h"
#include "camera/discovery/usb_mdns_discovery.h"
#include "tests/support/fake_gopro_camera.h"
#include "tests/support/fake_usb_camera_enumerator.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QProcess>
#include <QUdpSocket>
#include <QtTest>

#include <cstdlib>
#include <iostream>
#include <net/if.h>

using namespace vexo::camera;
using namespace vexo::camera::discovery;

namespace {

// A non-empty value of this environment variable makes main() act as the namespace child instead
// of running the tests.
const char* const childVariable = "VEXO_TEST_MDNS_NAMESPACE_CHILD";

// Builders of DNS answer messages.
QByteArray name(const QString& text)
{
    QByteArray out;
    // Skipping empty parts drops the piece after a final dot, so "a.local." and "a.local" encode
    // alike: 1 a 5 local 0, nine bytes. Label lengths are not checked, so callers must keep them
    // below 64.
    for (const QString& label : text.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        out.append(static_cast<char>(label.size()));
        out.append(label.toLatin1());
    }
    // The zero-length root label ends every DNS name.
    out.append('\0');
    return out;
}

// Writes the high byte first, as DNS requires: 8080 is 0x1F90 and becomes 1F 90.
QByteArray u16(int v)
{
    QByteArray out(2, '\0');
    out[0] = static_cast<char>((v >> 8) & 0xFF);
    out[1] = static_cast<char>(v & 0xFF);
    return out;
}

// Lays out owner, type, class, time to live, data length and data. Class 0x8001 is IN with the
// mDNS cache-flush bit set. The time to live is 0x78, or 120 seconds; its length is passed
// explicitly because the literal starts with zero bytes. Names are never compressed, so a record
// can stand anywhere in a message.
QByteArray record(const QByteArray& owner, int type, const QByteArray& rdata, int recordClass = 0x8001)
{
    return owner + u16(type) + u16(recordClass) + QByteArray("\0\0\0\x78", 4) + u16(static_cast<int>(rdata.size())) + rdata;
}

// A PTR record (type 12) that leads from the service name to one instance.
QByteArray ptr(const QString& instance)
{
    return record(name(QStringLiteral("_gopro-web._tcp.local.")), 12, name(instance));
}

// An SRV record (type 33): priority and weight are 0, then come the port and the target host.
QByteArray srv(const QString& instance, int port, const QString& target)
{
    return record(name(instance), 33, u16(0) + u16(0) + u16(port) + name(target));
}

QByteArray a(const QString& host, const QHostAddress& address)
{
    const quint32 v = address.toIPv4Address();
    return record(name(host), 1, u16(static_cast<int>(v >> 16)) + u16(static_cast<int>(v & 0xFFFF)));
}

// Puts the 12-byte header in front of the records: id, flags, then the counts of questions,
// answers, authority and additional records. The default flags 0x8400 mean an authoritative
// response without error. The counts come from the lists, so a test that wants a wrong count has
// to patch the bytes afterwards.
QByteArray response(const QList<QByteArray>& answers, const QList<QByteArray>& additional = {}, int flags = 0x8400)
{
    QByteArray out = u16(0) + u16(flags) + u16(0) + u16(static_cast<int>(answers.size())) + u16(0)
                     + u16(static_cast<int>(additional.size()));
    for (const QByteArray& r : answers)
        out += r;
    for (const QByteArray& r : additional)
        out += r;
    return out;
}

UsbAdapter adapter(const char* local = "127.20.145.53", int prefix = 24, quint32 index = 1)
{
    UsbAdapter adapter;
    adapter.adapterId = QStringLiteral("usb0");
    adapter.interfaceIndex = index;
    adapter.localAddress = QHostAddress(QString::fromLatin1(local));
    adapter.prefixLength = prefix;
    return adapter;
}

// Mixed case and a space are deliberate test material: lookups must ignore case, and an instance
// label may hold more than host-name characters.
const QString instance = QStringLiteral("GoPro 1234._gopro-web._tcp.local.");
const QString host = QStringLiteral("GoPro-1234.local.");
// The form in which requested() lists an instance: interface index, a bar, then the name in lower
// case. The 1 is the default index of adapter().
const QString instanceEntry = QStringLiteral("1|gopro 1234._gopro-web._tcp.local.");

// ---- namespace child ----

// Answers each question the way the camera does, unicast to the asker, from its own address.
class Responder : public QObject {
public:
    // Holds each datagram that was received, including those that got no answer, so the test can
    // count and inspect them.
    QList<QByteArray> queries;
    quint16 port = 8080;

    // Uses two sockets on port 5353. The listener is bound to any address so that it gets the
    // multicast queries; the sender is bound to the camera's address, so replies carry that
    // source. Sharing must be enabled on both, or the second bind would fail.
    bool start(QString* error)
    {
        const QNetworkInterface lo = QNetworkInterface::interfaceFromName(QStringLiteral("lo"));
        if (!listener_.bind(QHostAddress::AnyIPv4, 5353, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)
            || !listener_.joinMulticastGroup(QHostAddress(QStringLiteral("224.0.0.251")), lo)) {
            *error = QStringLiteral("listener: ") + listener_.errorString();
            return false;
        }
        if (!sender_.bind(QHostAddress(QStringLiteral("127.20.145.51")), 5353,
                          QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
            *error = QStringLiteral("sender: ") + sender_.errorString();
            return false;
        }
        connect(&listener_, &QUdpSocket::readyRead, this, [this] {
            // Every waiting datagram is read, because QUdpSocket does not signal again while an
            // earlier one is still unread.
            while (listener_.hasPendingDatagrams()) {
                const QNetworkDatagram query = listener_.receiveDatagram();
                queries.append(query.data());
                answer(query);
            }
        });
        return true;
    }

private:
    void answer(const QNetworkDatagram& query)
    {
        // The question starts right after the 12-byte header. readDnsName moves the offset past
        // the name, where two bytes of type and two of class must follow.
        int offset = 12;
        bool ok = false;
        const QString asked = UsbMdnsDiscovery::readDnsName(query.data(), &offset, &ok);
        if (!ok || offset + 4 > query.data().size())
            return;
        // The casts to quint8 keep bytes of 0x80 and above from turning negative where char is
        // signed.
        const int type = (static_cast<quint8>(query.data().at(offset)) << 8) | static_cast<quint8>(query.data().at(offset + 1));
        QByteArray reply;
        // readDnsName returns lower case, hence the toLower() calls on the names compared below.
        // Each reply holds a single record, which forces the client through all three steps: PTR,
        // SRV, then A.
        if (type == 12 && asked == mdnsServiceName)
            reply = response({ptr(instance)});
        else if (type == 33 && asked == instance.toLower())
            reply = response({srv(instance, port, host)});
        else if (type == 1 && asked == host.toLower())
            reply = response({a(host, QHostAddress(QStringLiteral("127.20.145.51")))});
        // Anything that matches no branch gets no reply at all.
        if (!reply.isEmpty())
            sender_.writeDatagram(reply, query.senderAddress(), query.senderPort());
    }

    QUdpSocket listener_;
    QUdpSocket sender_;
};

// Runs inside the new namespace, where loopback starts out down and has no multicast route. If
// that cannot be set up, it returns 0 without printing the ready marker, and the parent skips the
// test. Once the marker is out, each problem ends in a FAIL line and exit code 1.
int runNamespaceChild(int argc, char** argv)
{
    // Still single-threaded: the namespace belongs to this process alone.
    if (std::system("ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo") != 0) {
        std::cout << "NAMESPACE-UNAVAILABLE ip setup failed" << std::endl;
        return 0;
    }
    QCoreApplication app(argc, argv);
    std::cout << "NAMESPACE-READY" << std::endl;
    // Returns the exit code as well, so callers can report and leave in one statement.
    const auto fail = [](const QString& message) {
        std::cout << "FAIL " << message.toStdString() << std::endl;
        return 1;
    };

    vexo::testing::FakeGoProCamera camera(145, 8080, true);
    QString error;
    if (!camera.start(&error))
        return fail(error);
    Responder responder;
    if (!responder.start(&error))
        return fail(error);

    // The real index is looked up because these queries go through the kernel, unlike the parser
    // tests with their fixed index.
    const quint32 lo = if_nametoindex("lo");
    // 1. The service is resolved step by step over the wire.
    {
        UsbMdnsDiscovery mdns;
        QList<UsbEndpoint> found;
        QObject::connect(&mdns, &UsbMdnsDiscovery::endpointFound, [&found](const UsbEndpoint& e) { found.append(e); });
        mdns.start({adapter("127.20.145.53", 24, lo)});
        // The loop below ends with the first endpoint or after eight seconds, so a lost reply
        // cannot hang the child.
        QDeadlineTimer wait(8000);
        while (found.isEmpty() && !wait.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (found.size() != 1)
            return fail(QStringLiteral("endpoints found: %1 after %2 queries").arg(found.size()).arg(responder.queries.size()));
        if (found[0].address != QHostAddress(QStringLiteral("127.20.145.51")) || found[0].port != 8080
            || found[0].interfaceIndex != lo)
            return fail(QStringLiteral("endpoint %1:%2").arg(found[0].address.toString()).arg(found[0].port));
        // One query each for PTR, SRV and A is the least that can succeed; repeats are allowed.
        if (responder.queries.size() < 3)
            return fail(QStringLiteral("queries: %1").arg(responder.queries.size()));
        for (const QByteArray& query : std::as_const(responder.queries)) {
            // A query ends with its class field. 0x8001 is class IN plus the bit that asks for a
            // unicast reply.
            if (!query.endsWith(QByteArray("\x80\x01", 2)))
                return fail(QStringLiteral("query without unicast bit"));
        }
        mdns.stop();
    }
    // 2. A camera on a /25 adapter is only found through mDNS.
    {
        auto enumerator = std::make_shared<vexo::testing::FakeUsbCameraEnumerator>();
        enumerator->setAdapters({adapter("127.20.145.53", 25, lo)});
        CameraTimeLimits limits;
        // Shorter than the eight seconds waited below, so discovery can finish by itself before
        // the loop gives up.
        limits.discoveryDeadlineMs = 4000;
        CameraDiscovery discovery(enumerator, nullptr, limits);
        QList<CameraCandidate> devices;
        bool finished = false;
        QObject::connect(&discovery, &CameraDiscovery::devicesChanged, [&devices](const QList<CameraCandidate>& d) { devices = d; });
        QObject::connect(&discovery, &CameraDiscovery::finished, [&finished](const CameraError&, bool) { finished = true; });
        discovery.start();
        QDeadlineTimer wait(8000);
        while (!finished && !wait.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // The size is tested first, which keeps devices[0] from being read in an empty list. The
        // serial number ties the candidate to the fake camera, and prefix 25 shows that the
        // adapter's own prefix was carried over.
        if (devices.size() != 1 || devices[0].identity.serialNumber != camera.serial()
            || devices[0].endpoint.port != 8080 || devices[0].endpoint.prefixLength != 25)
            return fail(QStringLiteral("discovery through mDNS gave %1 devices").arg(devices.size()));
    }
    std::cout << "PASS" << std::endl;
    return 0;
}

} // namespace

class UsbMdnsDiscoveryTest : public QObject {
    Q_OBJECT

private slots:
    void queryLayout();
    void unsendableNames_data();
    void unsendableNames();
    void names_data();
    void names();
    void completeAnswerInOneDatagram();
    void stepwiseResolution();
    void ignoredAnswers_data();
    void ignoredAnswers();
    void exchangeInOwnNetworkNamespace();
};

void UsbMdnsDiscoveryTest::queryLayout()
{
    const QByteArray query = UsbMdnsDiscovery::buildQuery(mdnsServiceName, 12);
    // The header has id 0, flags 0 and one question. After the name come type 12 and class 0x8001.
    // Pieces that contain zero bytes are given with their length, since a plain literal would end
    // at the first one.
    const QByteArray expected = QByteArray("\0\0\0\0\0\x01\0\0\0\0\0\0", 12) + "\x0a_gopro-web\x04_tcp\x05local" + QByteArray("\0", 1)
                                + QByteArray("\0\x0c\x80\x01", 4);
    QCOMPARE(query, expected);
    QVERIFY(UsbMdnsDiscovery::buildQuery(QStringLiteral("gopro-1234.local."), 1).endsWith(QByteArray("\0\x01\x80\x01", 4)));
    // 0x21 is 33, the SRV type.
    QVERIFY(UsbMdnsDiscovery::buildQuery(instance, 33).endsWith(QByteArray("\0\x21\x80\x01", 4)));
}

void UsbMdnsDiscoveryTest::unsendableNames_data()
{
    QTest::addColumn<QString>("text");
    // A label may have at most 63 bytes, because the two top bits of the length byte are used to
    // mark compression pointers.
    QTest::addRow("label of 64") << QString(64, QLatin1Char('x')) + QStringLiteral(".local.");
    QTest::addRow("empty") << QString();
}

void UsbMdnsDiscoveryTest::unsendableNames()
{
    QFETCH(QString, text);
    // The 17 bytes are 12 of header, one root label and four for type and class.
    if (text.isEmpty()) {
        // No labels at all is still a well-formed root query.
        QCOMPARE(UsbMdnsDiscovery::buildQuery(text, 12).size(), 17);
        return;
    }
    QVERIFY(UsbMdnsDiscovery::buildQuery(text, 12).isEmpty());
    // The longest label allowed still works: 87 bytes, with the terms in the order they appear in
    // the message.
    QCOMPARE(UsbMdnsDiscovery::buildQuery(QString(63, QLatin1Char('x')) + QStringLiteral(".local."), 12).size(),
             12 + 1 + 63 + 1 + 5 + 1 + 4);
}

// Each row gives the bytes, the offset to start at and the expected result. Rows that must fail
// expect an empty name, and their end offset is not compared.
void UsbMdnsDiscoveryTest::names_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("end");

    QTest::addRow("plain") << name(QStringLiteral("a.local.")) << 0 << true << "a.local." << 9;
    QTest::addRow("upper case") << name(QStringLiteral("GoPro.LOCAL")) << 0 << true << "gopro.local." << 13;
    QTest::addRow("root") << QByteArray(1, '\0') << 0 << true << "" << 1;
    // "x" then a pointer to "local." at offset 0: resumes after the pointer.
    const QByteArray compressed = name(QStringLiteral("local")) + QByteArray("\x01x\xc0\x00", 4);
    // "local" fills bytes 0 to 6. Reading starts at 7 with the label "x", meets the pointer at 9
    // and must go on at 11, not at the end of the name it jumped to.
    QTest::addRow("compressed") << compressed << 7 << true << "x.local." << 11;
    QTest::addRow("pointer loop") << QByteArray("\xc0\x00", 2) << 0 << false << "" << 0;
    // "a" at 0 points to 4, and "b" at 4 points back to 0. The literals are split because "\x01a"
    // would be read as the single byte 0x1A.
    QTest::addRow("two pointer loop") << QByteArray("\x01" "a\xc0\x04\x01" "b\xc0\x00", 8) << 0 << false << "" << 0;
    // Here and in the next row the two top bits are 01 and 10, which mean neither a plain length
    // nor a pointer.
    QTest::addRow("length 0x40") << QByteArray("\x40" "abc", 4) << 0 << false << "" << 0;
    QTest::addRow("length 0xbf") << QByteArray("\xbf" "abc", 4) << 0 << false << "" << 0;
    QTest::addRow("label past end") << QByteArray("\x05" "ab", 3) << 0 << false << "" << 0;
    QTest::addRow("no terminator") << QByteArray("\x02" "ab", 3) << 0 << false << "" << 0;
    QTest::addRow("pointer cut") << QByteArray("\xc0", 1) << 0 << false << "" << 0;
    QByteArray many;
    for (int i = 0; i < 63; ++i)
        many += QByteArray("\x01" "a", 2);
    // 63 labels of two bytes plus the root byte end at offset 127.
    QTest::addRow("63 labels") << many + QByteArray(1, '\0') << 0 << true << QString(QStringLiteral("a.")).repeated(63) << 127;
    // At 128 characters this name is well within the length limit, so only the limit on the number
    // of labels can reject it.
    QTest::addRow("64 labels") << many + QByteArray("\x01" "a", 2) + QByteArray(1, '\0') << 0 << false << "" << 0;
    QByteArray longName;
    // Five labels of 60 give 305 characters with their dots.
    for (int i = 0; i < 5; ++i)
        longName += char(60) + QByteArray(60, 'z');
    QTest::addRow("longer than 253") << longName + QByteArray(1, '\0') << 0 << false << "" << 0;
}

void UsbMdnsDiscoveryTest::names()
{
    QFETCH(QByteArray, data);
    QFETCH(int, start);
    QFETCH(bool, ok);
    QFETCH(QString, expected);
    QFETCH(int, end);
    int offset = start;
    // Starts with the opposite of the expected value, so a reader that forgets to set the flag
    // fails the test.
    bool read = !ok;
    const QString result = UsbMdnsDiscovery::readDnsName(data, &offset, &read);
    QCOMPARE(read, ok);
    QCOMPARE(result, expected);
    if (ok)
        QCOMPARE(offset, end);
}

void UsbMdnsDiscoveryTest::completeAnswerInOneDatagram()
{
    UsbMdnsDiscovery mdns;
    QSignalSpy found(&mdns, &UsbMdnsDiscovery::endpointFound);
    const QByteArray datagram = response({ptr(instance)}, {srv(instance, 8080, host), a(host, QHostAddress(QStringLiteral("127.20.145.51")))});
    // The parser is called without start(), so a complete answer has to work with no earlier
    // query.
    mdns.parseResponse(datagram, adapter());
    QCOMPARE(found.size(), 1);
    const auto endpoint = found.at(0).at(0).value<UsbEndpoint>();
    QCOMPARE(endpoint.address, QHostAddress(QStringLiteral("127.20.145.51")));
    QCOMPARE(endpoint.port, quint16(8080));
    QCOMPARE(endpoint.adapterId, QStringLiteral("usb0"));
    QCOMPARE(endpoint.localAddress, QHostAddress(QStringLiteral("127.20.145.53")));
    // With all records at hand nothing more has to be asked, so the entry has no "?srv" or "?a"
    // suffix.
    QCOMPARE(mdns.requested(), QSet<QString>{instanceEntry});

    // The same answers again report nothing new.
    mdns.parseResponse(datagram, adapter());
    QCOMPARE(found.size(), 1);
    // A new run reports again.
    mdns.stop();
    // The empty adapter list begins a new run, which must have forgotten what was already
    // reported.
    mdns.start({});
    mdns.parseResponse(datagram, adapter());
    QCOMPARE(found.size(), 2);
}

void UsbMdnsDiscoveryTest::stepwiseResolution()
{
    UsbMdnsDiscovery mdns;
    QSignalSpy found(&mdns, &UsbMdnsDiscovery::endpointFound);
    mdns.parseResponse(response({ptr(instance)}), adapter());
    // Only the PTR is known so far; the suffix names the record that is still wanted.
    QCOMPARE(mdns.requested(), QSet<QString>{instanceEntry + QStringLiteral("?srv")});
    mdns.parseResponse(response({srv(instance, 8081, host)}), adapter());
    QVERIFY(mdns.requested().contains(instanceEntry + QStringLiteral("?a")));
    QCOMPARE(found.size(), 0);
    // The host comes back in upper case and must still match the SRV target from the previous
    // datagram.
    mdns.parseResponse(response({a(host.toUpper(), QHostAddress(QStringLiteral("127.20.145.52")))}), adapter());
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.at(0).at(0).value<UsbEndpoint>().port, quint16(8081));

    // Another adapter's tables are kept apart.
    mdns.parseResponse(response({srv(instance, 8082, host), a(host, QHostAddress(QStringLiteral("127.20.145.50")))}),
                       adapter("127.20.145.53", 24, 2));
    // The second adapter has index 2 and received SRV and A but no PTR. An endpoint here would
    // mean that the PTR learnt on index 1 had leaked over.
    QCOMPARE(found.size(), 1);
}

// Each row spoils a set of PTR, SRV and A that would otherwise give an endpoint, so the named
// defect alone must stop it.
void UsbMdnsDiscoveryTest::ignoredAnswers_data()
{
    QTest::addColumn<QByteArray>("datagram");
    const QHostAddress camera(QStringLiteral("127.20.145.51"));
    QTest::addRow("srv port 0") << response({ptr(instance), srv(instance, 0, host), a(host, camera)});
    QTest::addRow("target not local") << response({ptr(instance), srv(instance, 8080, QStringLiteral("gopro.lan.")), a(QStringLiteral("gopro.lan."), camera)});
    QTest::addRow("own address") << response({ptr(instance), srv(instance, 8080, host), a(host, QHostAddress(QStringLiteral("127.20.145.53")))});
    QTest::addRow("outside subnet") << response({ptr(instance), srv(instance, 8080, host), a(host, QHostAddress(QStringLiteral("127.20.146.51")))});
    QTest::addRow("query not response") << response({ptr(instance), srv(instance, 8080, host), a(host, camera)}, {}, 0x0000);
    // The low four bits of the flags hold the response code, here 3.
    QTest::addRow("error rcode") << response({ptr(instance), srv(instance, 8080, host), a(host, camera)}, {}, 0x8403);
    // Only the PTR has class 3 instead of IN; the SRV and A records are intact but no longer have
    // an instance leading to them.
    QTest::addRow("class CH") << response({record(name(mdnsServiceName), 12, name(instance), 3), srv(instance, 8080, host), a(host, camera)});
    QTest::addRow("other service") << response({record(name(QStringLiteral("_http._tcp.local.")), 12, name(QStringLiteral("x._http._tcp.local."))),
                                                srv(QStringLiteral("x._http._tcp.local."), 8080, host), a(host, camera)});
    QByteArray cut = response({ptr(instance), srv(instance, 8080, host), a(host, camera)});
    // Removes half of the address: the last record still announces four bytes of data but only two
    // are left.
    cut.chop(2);
    QTest::addRow("record cut short") << cut;
    QByteArray many = response({ptr(instance), srv(instance, 8080, host), a(host, camera)});
    // Byte 11 is the low half of the additional-record count, the last field of the header.
    many[11] = char(127); // 3 answers + 127 additional records announced
    QTest::addRow("too many records") << many;
    // One byte less than a DNS header.
    QTest::addRow("short header") << QByteArray(11, '\0');
}

void UsbMdnsDiscoveryTest::ignoredAnswers()
{
    QFETCH(QByteArray, datagram);
    UsbMdnsDiscovery mdns;
    QSignalSpy found(&mdns, &UsbMdnsDiscovery::endpointFound);
    mdns.parseResponse(datagram, adapter());
    QCOMPARE(found.size(), 0);
}

void UsbMdnsDiscoveryTest::exchangeInOwnNetworkNamespace()
{
    QProcess child;
    // Starts from the full environment so that the child still finds its programs through PATH.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // Merging the channels puts error messages from unshare and ip into the text shown on a skip
    // or failure.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // -r maps the user to root inside a new user namespace and -n adds a network namespace, which
    // lets the child configure loopback without real root rights.
    child.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QCoreApplication::applicationFilePath()});
    if (!child.waitForStarted())
        QSKIP("unshare is not available: the namespace exchange cannot run here");
    // Leaves ample room for the child's two waits of eight seconds each.
    QVERIFY(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    if (!output.contains(QLatin1String("NAMESPACE-READY")))
        QSKIP(qPrintable(QStringLiteral("no network namespace could be made: ") + output.trimmed()));
    // The marker alone is not enough: the exit code must be zero as well.
    QVERIFY2(output.contains(QLatin1String("PASS")) && child.exitCode() == 0, qPrintable(output));
}

int main(int argc, char** argv)
{
    // Must come before the application object below, because the child creates its own after
    // setting up the network.
    if (!qEnvironmentVariableIsEmpty(childVariable))
        return runNamespaceChild(argc, argv);
    QCoreApplication app(argc, argv);
    // The tests read UsbEndpoint values out of QSignalSpy, which stores arguments by meta type, so
    // the types are registered before any test runs.
    registerCameraMetaTypes();
    qRegisterMetaType<UsbEndpoint>();
    UsbMdnsDiscoveryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_usb_mdns_discovery.moc"
