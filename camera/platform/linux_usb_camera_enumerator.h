#pragma once

#include "camera/platform/usb_camera_enumerator.h"

#include <QHostAddress>
#include <QList>
#include <QString>

#include <memory>

namespace vexo::platform::camera {

// One entry of the system's interface address table (getifaddrs): every interface appears at
// least once, IPv4 entries carry their address and prefix length.
struct LinuxInterfaceAddress {
    QString name;                 // without an address label (":1")
    unsigned int flags = 0;       // IFF_*
    QHostAddress address;         // null for entries without an IPv4 address
    int prefixLength = -1;
};

// The network tables the enumerator reads. The system form reads getifaddrs, if_indextoname
// and the kernel routing table (rtnetlink); tests give their own. Calls may come from several
// threads at once, so implementations keep no mutable state.
class LinuxNetworkTables {
public:
    virtual ~LinuxNetworkTables() = default;
    // False with errno in *nativeError when the table cannot be read.
    virtual bool interfaceAddresses(QList<LinuxInterfaceAddress>* entries, int* nativeError) const;
    virtual unsigned int interfaceIndex(const QString& name) const;
    // Empty with errno in *nativeError when there is no interface of that index.
    virtual QString interfaceName(unsigned int index, int* nativeError) const;
    // The output interface the routing table chooses for an IPv4 destination.
    virtual bool routeInterface(const QHostAddress& destination, unsigned int* index, int* nativeError) const;
};

// Camera USB adapters on Linux: network interfaces whose sysfs device sits below a USB device
// of vendor 2672, with their IPv4 addresses; routes checked against the kernel's choice.
// Stateless apart from its configuration, so one instance serves several threads.
class LinuxUsbCameraEnumerator : public IUsbCameraEnumerator {
public:
    explicit LinuxUsbCameraEnumerator(QString sysfsRoot = QStringLiteral("/sys"),
                                      std::shared_ptr<const LinuxNetworkTables> tables = nullptr);

    vexo::camera::UsbEnumeration enumerateAdapters() override;
    vexo::camera::CameraError validateRoute(const vexo::camera::UsbEndpoint& endpoint) override;

    struct UsbNetworkDevice {
        QString interfaceName;
        QString deviceInstanceId; // "USB\VID_2672&PID_<idProduct>\<serial>"
        QString product;
    };
    // The camera network devices found below <sysfsRoot>/class/net, or false with errno.
    bool scanUsbNetworkDevices(QList<UsbNetworkDevice>* devices, int* nativeError) const;

private:
    QString sysfsRoot_;
    std::shared_ptr<const LinuxNetworkTables> tables_;
};

} // namespace vexo::platform::camera
