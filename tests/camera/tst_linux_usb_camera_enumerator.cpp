/*
 * Checks the Linux USB camera enumerator against a made-up machine. A temporary directory stands
 * in for sysfs and an in-memory table object stands in for the kernel's interface, address and
 * route lookups. Before each test a new tree and new tables are made; the test fills both, builds
 * an enumerator from them and compares the adapters or the error it returns. The tables are shared
 * with the enumerator by pointer, so a test sets up a fault simply by changing a field. The last
 * test uses the real system instead, to exercise the default tables.
 */
#include "camera/platform/linux_usb_camera_enumerator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <net/if.h>

using namespace vexo::camera;
using namespace vexo::platform::camera;

namespace {

// Replaces every kernel lookup with plain fields that a test sets directly. The overrides are
// const and never change the fields, so repeated calls give the same answers until the test alters
// something.
class FixtureTables : public LinuxNetworkTables {
public:
    QList<LinuxInterfaceAddress> entries;
    QMap<QString, unsigned int> indexes;
    QMap<unsigned int, unsigned int> routes; // destination last byte -> interface index
    // Zero stands for "no route"; real interface indexes start at 1, so the value cannot clash
    // with one.
    unsigned int routeTo = 0;
    // An errno value. Anything but 0 makes the address read fail with that code.
    int addressError = 0;

    bool interfaceAddresses(QList<LinuxInterfaceAddress>* out, int* nativeError) const override
    {
        // On failure the output list is left untouched, and only the native error is written.
        if (addressError != 0) {
            *nativeError = addressError;
            return false;
        }
        *out = entries;
        return true;
    }
    // QMap::value gives 0 for an unknown name, the same answer if_nametoindex gives for a missing
    // interface.
    unsigned int interfaceIndex(const QString& name) const override { return indexes.value(name); }
    QString interfaceName(unsigned int index, int* nativeError) const override
    {
        // A reverse search by value, so each index should appear once in the map. An index that is
        // not there gives an empty name, reported as ENXIO just as if_indextoname does.
        const QString name = indexes.key(index);
        if (name.isEmpty())
            *nativeError = ENXIO;
        return name;
    }
    bool routeInterface(const QHostAddress&, unsigned int* index, int* nativeError) const override
    {
        // The destination is ignored: one setting decides the route for all addresses.
        if (routeTo == 0) {
            *nativeError = ENETUNREACH;
            return false;
        }
        *index = routeTo;
        return true;
    }
};

// Builds one address-table row. A null address leaves the QHostAddress null, like the rows
// getifaddrs returns for an interface's link layer; callers pair it with prefix -1. The default
// flags describe a working link, and passing IFF_UP alone describes one that is enabled but has no
// carrier.
LinuxInterfaceAddress entry(const char* name, const char* address, int prefix, unsigned int flags = IFF_UP | IFF_RUNNING)
{
    LinuxInterfaceAddress e;
    e.name = QString::fromLatin1(name);
    e.flags = flags;
    if (address != nullptr)
        e.address = QHostAddress(QString::fromLatin1(address));
    e.prefixLength = prefix;
    return e;
}

} // namespace

class LinuxUsbCameraEnumeratorTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row, so no row sees the tree or
    // tables of another.
    void init();
    void enumeratesCameraAdapters();
    void scanFailures();
    void routeValidation_data();
    void routeValidation();
    void systemTables();

private:
    // A USB device node with its attributes and a network interface below `depth` nodes.
    void addUsbNetwork(const QString& interface, const QString& vendor, int depth, bool withProductFiles = true);
    void write(const QString& path, const QByteArray& content);

    // Owns the fake sysfs root; the directory is deleted when the next init() replaces the pointer
    // or the test object goes away.
    std::unique_ptr<QTemporaryDir> root_;
    std::shared_ptr<FixtureTables> tables_;
};

// The parent directory must exist already, since QFile does not create it. A failed QVERIFY here
// returns from this helper only; the calling test runs on but is still marked as failed.
void LinuxUsbCameraEnumeratorTest::write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Lays out one adapter the way sysfs does. For usb0 with depth 2 the device directory is 1-usb0,
// its child 1-usb0:1.1 holds net/usb0, and class/net/usb0/device links to that child. The
// enumerator then has to climb one parent to reach idVendor.
void LinuxUsbCameraEnumeratorTest::addUsbNetwork(const QString& interface, const QString& vendor, int depth,
                                                 bool withProductFiles)
{
    const QString usbDevice = root_->filePath(QStringLiteral("devices/pci0000:00/0000:00:14.0/usb1/1-") + interface);
    QVERIFY(QDir().mkpath(usbDevice));
    if (!vendor.isEmpty()) {
        write(usbDevice + QStringLiteral("/idVendor"), vendor.toLatin1() + "\n");
        // Without these files only the vendor is known, which tests the fallbacks for product id,
        // serial and display name.
        if (withProductFiles) {
            write(usbDevice + QStringLiteral("/idProduct"), "0059\n");
            write(usbDevice + QStringLiteral("/serial"), "C3461325" + interface.toLatin1() + "\n");
            write(usbDevice + QStringLiteral("/product"), "HERO11 Black\n");
        }
    }
    // depth 1: the interface's device node is the USB device; deeper: nodes without idVendor.
    QString node = usbDevice;
    // Adds depth - 1 nodes: none for depth 1, eleven for depth 12. Counting the link target as the
    // first node, the vendor file is then found at node number depth.
    for (int level = 1; level < depth; ++level)
        node += QStringLiteral("/1-%1:1.%2").arg(interface).arg(level);
    // mkpath also creates the nodes in between, so the link made below points at a directory that
    // exists.
    QVERIFY(QDir().mkpath(node + QStringLiteral("/net/") + interface));
    const QString classNet = root_->filePath(QStringLiteral("class/net/") + interface);
    QVERIFY(QDir().mkpath(classNet));
    QVERIFY(QFile::link(node, classNet + QStringLiteral("/device")));
}

void LinuxUsbCameraEnumeratorTest::init()
{
    root_ = std::make_unique<QTemporaryDir>();
    QVERIFY(root_->isValid());
    // Gives the tree a class/net directory even when a test adds no adapter. Like the real
    // loopback, this one has no device link.
    QVERIFY(QDir().mkpath(root_->filePath(QStringLiteral("class/net/lo"))));
    tables_ = std::make_shared<FixtureTables>();
}

void LinuxUsbCameraEnumeratorTest::enumeratesCameraAdapters()
{
    addUsbNetwork(QStringLiteral("usb0"), QStringLiteral("2672"), 2);       // usual: interface node under device
    addUsbNetwork(QStringLiteral("usb1"), QStringLiteral("0bda"), 2);       // another vendor's USB Ethernet
    addUsbNetwork(QStringLiteral("usb2"), QStringLiteral("2672"), 12);      // vendor node is the 12th node
    addUsbNetwork(QStringLiteral("usb3"), QStringLiteral("2672"), 13);      // one node too deep
    addUsbNetwork(QStringLiteral("usb4"), QStringLiteral("2672"), 2);       // down
    addUsbNetwork(QStringLiteral("usb5"), QStringLiteral("2672"), 1, false); // device node is the USB device
    // The indexes differ from the digits in the names, so a mix-up of the two would show in the
    // expected strings.
    tables_->indexes = {{QStringLiteral("lo"), 1}, {QStringLiteral("usb0"), 4}, {QStringLiteral("usb1"), 5},
                        {QStringLiteral("usb2"), 6}, {QStringLiteral("usb3"), 7}, {QStringLiteral("usb4"), 8},
                        {QStringLiteral("usb5"), 9}};
    // usb0 has a row without an address and four with one, of which prefixes 24 and 30 are
    // accepted while 31 and 32 are not. usb4 lacks IFF_RUNNING. usb5 has a loopback address, which
    // is dropped, and an ordinary one, which is kept.
    tables_->entries = {
        entry("lo", "127.0.0.1", 8),
        entry("usb0", nullptr, -1),
        entry("usb0", "172.24.151.53", 24),
        entry("usb0", "172.25.151.53", 30),
        entry("usb0", "172.26.151.53", 31),
        entry("usb0", "172.27.151.53", 32),
        entry("usb1", "172.20.1.53", 24),
        entry("usb2", "172.21.1.53", 24),
        entry("usb3", "172.22.1.53", 24),
        entry("usb4", "172.23.1.53", 24, IFF_UP),
        entry("usb5", "127.20.9.53", 24),
        entry("usb5", "10.9.9.53", 16),
    };

    LinuxUsbCameraEnumerator enumerator(root_->path(), tables_);
    const UsbEnumeration result = enumerator.enumerateAdapters();
    QCOMPARE(result.error.code, 0);
    // Each adapter becomes one string, so a mismatch is readable and the order is checked too. One
    // interface can appear several times, once per usable address.
    QStringList found;
    for (const UsbAdapter& adapter : result.adapters)
        found.append(QStringLiteral("%1 %2/%3 #%4").arg(adapter.adapterId, adapter.localAddress.toString())
                         .arg(adapter.prefixLength).arg(adapter.interfaceIndex));
    QCOMPARE(found, (QStringList{QStringLiteral("usb0 172.24.151.53/24 #4"), QStringLiteral("usb0 172.25.151.53/30 #4"),
                                 QStringLiteral("usb2 172.21.1.53/24 #6"), QStringLiteral("usb5 10.9.9.53/16 #9")}));
    // The newline that ends each attribute file must be trimmed, or it would turn up inside this
    // id and the display name.
    QCOMPARE(result.adapters[0].deviceInstanceId, QStringLiteral("USB\\VID_2672&PID_0059\\C3461325usb0"));
    QCOMPARE(result.adapters[0].displayName, QStringLiteral("HERO11 Black (usb0)"));
    // usb5 has no product files: product id and serial stay empty, and the display name falls back
    // to the interface name.
    QCOMPARE(result.adapters[3].deviceInstanceId, QStringLiteral("USB\\VID_2672&PID_\\"));
    QCOMPARE(result.adapters[3].displayName, QStringLiteral("usb5"));

    // No camera at all is an empty list, not an error.
    LinuxUsbCameraEnumerator empty(root_->path(), std::make_shared<FixtureTables>());
    // The tree still holds the camera nodes here; only the address table is empty, and that alone
    // must not count as a failure.
    QCOMPARE(empty.enumerateAdapters().error.code, 0);
}

// Both sources of a scan can fail. They share error code 2, the detail names the source, and the
// native code carries its errno.
void LinuxUsbCameraEnumeratorTest::scanFailures()
{
    LinuxUsbCameraEnumerator missing(root_->filePath(QStringLiteral("nowhere")), tables_);
    UsbEnumeration result = missing.enumerateAdapters();
    QCOMPARE(result.error.code, 2);
    QCOMPARE(result.error.detail, QStringLiteral("sysfs"));
    QCOMPARE(result.error.nativeCode, ENOENT);

    // With a camera node in place, the empty adapter list checked below cannot be put down to a
    // missing camera.
    addUsbNetwork(QStringLiteral("usb0"), QStringLiteral("2672"), 2);
    tables_->addressError = ENOMEM;
    LinuxUsbCameraEnumerator enumerator(root_->path(), tables_);
    result = enumerator.enumerateAdapters();
    QCOMPARE(result.error.code, 2);
    QCOMPARE(result.error.detail, QStringLiteral("getifaddrs"));
    QCOMPARE(result.error.nativeCode, ENOMEM);
    QVERIFY(result.adapters.isEmpty());
}

// Each row names one change to an otherwise valid setup. An empty detail means the route is
// accepted; the native code is non-zero only where a lookup itself failed.
void LinuxUsbCameraEnumeratorTest::routeValidation_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("nativeCode");
    QTest::addRow("valid") << "" << "" << 0;
    QTest::addRow("camera is the computer") << "same address" << "Invalid USB endpoint" << 0;
    QTest::addRow("camera outside subnet") << "outside" << "Invalid USB endpoint" << 0;
    QTest::addRow("prefix 31") << "prefix31" << "Invalid USB endpoint" << 0;
    QTest::addRow("port 0") << "port0" << "Invalid USB endpoint" << 0;
    QTest::addRow("interface gone") << "gone" << "USB interface is unavailable" << ENXIO;
    QTest::addRow("index reused by another adapter") << "renamed" << "USB adapter identity changed" << 0;
    QTest::addRow("adapter down") << "down" << "USB adapter identity changed" << 0;
    QTest::addRow("address moved") << "moved" << "USB source address changed" << 0;
    QTest::addRow("prefix changed") << "reprefixed" << "USB source address changed" << 0;
    // Here the route lookup succeeds but answers 1 instead of 4, so there is no native error,
    // unlike the next row.
    QTest::addRow("route through another interface") << "rerouted" << "Camera route is not the selected USB adapter" << 0;
    QTest::addRow("no route") << "unroutable" << "Camera route is not the selected USB adapter" << ENETUNREACH;
}

void LinuxUsbCameraEnumeratorTest::routeValidation()
{
    QFETCH(QString, change);
    QFETCH(QString, detail);
    QFETCH(int, nativeCode);

    tables_->indexes = {{QStringLiteral("lo"), 1}, {QStringLiteral("usb0"), 4}};
    tables_->entries = {entry("usb0", nullptr, -1), entry("usb0", "172.24.151.53", 24)};
    tables_->routeTo = 4;
    // The port is not set, so the "valid" row also relies on the default port being non-zero.
    UsbEndpoint endpoint;
    endpoint.adapterId = QStringLiteral("usb0");
    endpoint.interfaceIndex = 4;
    endpoint.localAddress = QHostAddress(QStringLiteral("172.24.151.53"));
    endpoint.prefixLength = 24;
    endpoint.address = QHostAddress(QStringLiteral("172.24.151.51"));

    // The row "valid" matches no branch. The first four changes spoil the endpoint, the rest alter
    // the tables as if the system had changed after the adapter was chosen. "outside" differs in
    // the third byte, which a /24 prefix still covers. "renamed" keeps index 4 but gives it to
    // usb1, so checking the index alone would miss it. "reprefixed" keeps the address and changes
    // only 24 to 16.
    if (change == QLatin1String("same address"))
        endpoint.address = endpoint.localAddress;
    else if (change == QLatin1String("outside"))
        endpoint.address = QHostAddress(QStringLiteral("172.24.152.51"));
    else if (change == QLatin1String("prefix31"))
        endpoint.prefixLength = 31;
    else if (change == QLatin1String("port0"))
        endpoint.port = 0;
    else if (change == QLatin1String("gone"))
        tables_->indexes.remove(QStringLiteral("usb0"));
    else if (change == QLatin1String("renamed"))
        tables_->indexes = {{QStringLiteral("usb1"), 4}};
    else if (change == QLatin1String("down"))
        tables_->entries = {entry("usb0", nullptr, -1, IFF_UP), entry("usb0", "172.24.151.53", 24, IFF_UP)};
    else if (change == QLatin1String("moved"))
        tables_->entries = {entry("usb0", nullptr, -1), entry("usb0", "172.24.151.54", 24)};
    else if (change == QLatin1String("reprefixed"))
        tables_->entries = {entry("usb0", nullptr, -1), entry("usb0", "172.24.151.53", 16)};
    else if (change == QLatin1String("rerouted"))
        tables_->routeTo = 1;
    else if (change == QLatin1String("unroutable"))
        tables_->routeTo = 0;

    LinuxUsbCameraEnumerator enumerator(root_->path(), tables_);
    const CameraError error = enumerator.validateRoute(endpoint);
    QCOMPARE(error.code, detail.isEmpty() ? 0 : 7);
    QCOMPARE(error.detail, detail);
    QCOMPARE(error.nativeCode, nativeCode);
    // A route error must not look like an HTTP reply or like a request whose outcome is unknown.
    QCOMPARE(error.httpStatus, 0);
    QVERIFY(!error.outcomeUnknown);
}

void LinuxUsbCameraEnumeratorTest::systemTables()
{
    // The kernel routes all of 127.0.0.0/8 through loopback.
    const LinuxNetworkTables tables;
    unsigned int index = 0;
    int nativeError = 0;
    QVERIFY2(tables.routeInterface(QHostAddress(QStringLiteral("127.20.7.51")), &index, &nativeError),
             qPrintable(QString::number(nativeError)));
    QCOMPARE(index, tables.interfaceIndex(QStringLiteral("lo")));
    QCOMPARE(tables.interfaceName(index, &nativeError), QStringLiteral("lo"));

    // No camera is attached here, and loopback is never a camera adapter.
    LinuxUsbCameraEnumerator system;
    // The default constructor reads the real machine, so this check fails where a matching camera
    // is plugged in.
    const UsbEnumeration result = system.enumerateAdapters();
    QCOMPARE(result.error.code, 0);
    QVERIFY(result.adapters.isEmpty());
}

QTEST_GUILESS_MAIN(LinuxUsbCameraEnumeratorTest)
#include "tst_linux_usb_camera_enumerator.moc"
