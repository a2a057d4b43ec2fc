/*
 * Finds the network interfaces that belong to USB devices of vendor 2672 and checks that traffic
 * to a camera still leaves through the chosen one. Enumeration joins two sources by interface
 * name: the sysfs scan says which interfaces sit below such a device, the address table supplies
 * flags, addresses and prefix lengths. Route validation does not read sysfs; it compares a stored
 * endpoint with the current network tables and then asks the kernel for its route. Network reads
 * go through the virtual LinuxNetworkTables, and errno travels from the failing call through
 * nativeError into the returned CameraError.
 */
#include "camera/platform/linux_usb_camera_enumerator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vexo::platform::camera {

using vexo::camera::CameraError;
using vexo::camera::CameraErrorCode;
using vexo::camera::UsbAdapter;
using vexo::camera::UsbEndpoint;
using vexo::camera::UsbEnumeration;

namespace {

// Limits the climb from an interface's device node towards the root. The starting node counts too,
// so the vendor id has to turn up within twelve nodes.
constexpr int maximumDeviceNodes = 12;
// Users compare the masked flags with the whole mask. A plain nonzero test would also accept an
// interface that is up but not running.
constexpr unsigned int usableFlags = IFF_UP | IFF_RUNNING;

int prefixOf(const sockaddr* mask)
{
    // An address entry can come without a netmask. The -1 then fails the range test of 1 to 30 in
    // enumerateAdapters.
    if (mask == nullptr || mask->sa_family != AF_INET)
        return -1;
    const quint32 bits = ntohl(reinterpret_cast<const sockaddr_in*>(mask)->sin_addr.s_addr);
    int prefix = 0;
    while (prefix < 32 && (bits & (0x80000000u >> prefix)) != 0)
        ++prefix;
    // A mask with holes is no prefix.
    const quint32 expected = prefix == 0 ? 0u : ~0u << (32 - prefix);
    return bits == expected ? prefix : -1;
}

// A missing, unreadable or empty attribute gives an empty string alike, so callers can probe nodes
// that lack the file. Trimming removes the newline that sysfs puts after a value; with it the
// vendor comparison would never match.
QString readAttribute(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

bool inSubnet(const QHostAddress& a, const QHostAddress& b, int prefix)
{
    return a.isInSubnet(b, prefix);
}

// The native code stays 0 where a check fails by comparison; errno is passed in where a table
// lookup itself failed.
CameraError routeFailure(const char* detail, int nativeCode = 0)
{
    return CameraError::make(CameraErrorCode::RouteMismatch, QString::fromLatin1(detail), 0, nativeCode);
}

} // namespace

bool LinuxNetworkTables::interfaceAddresses(QList<LinuxInterfaceAddress>* entries, int* nativeError) const
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        *nativeError = errno;
        return false;
    }
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_name == nullptr)
            continue;
        LinuxInterfaceAddress entry;
        // Cuts an alias label, so "usb0:1" becomes "usb0" and matches both the folder name in
        // sysfs and the name that belongs to the interface index.
        entry.name = QString::fromLocal8Bit(it->ifa_name).section(QLatin1Char(':'), 0, 0);
        entry.flags = it->ifa_flags;
        // Entries of other address families are still appended, with a null address and prefix -1,
        // because validateRoute also takes the interface flags from them.
        if (it->ifa_addr != nullptr && it->ifa_addr->sa_family == AF_INET) {
            // The socket structure holds the address in network byte order, while QHostAddress
            // takes a host-order number.
            entry.address = QHostAddress(ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr));
            entry.prefixLength = prefixOf(it->ifa_netmask);
        }
        entries->append(entry);
    }
    ::freeifaddrs(list);
    return true;
}

unsigned int LinuxNetworkTables::interfaceIndex(const QString& name) const
{
    // Gives 0 when no interface has this name; enumerateAdapters drops such an adapter.
    return ::if_nametoindex(name.toLocal8Bit().constData());
}

QString LinuxNetworkTables::interfaceName(unsigned int index, int* nativeError) const
{
    char buffer[IF_NAMESIZE + 1] = {};
    if (::if_indextoname(index, buffer) == nullptr) {
        *nativeError = errno;
        return {};
    }
    return QString::fromLocal8Bit(buffer);
}

// Sends one request on a short-lived netlink socket, reads one datagram and walks its messages for
// a route with an output interface. An answer without one ends as ENOENT.
bool LinuxNetworkTables::routeInterface(const QHostAddress& destination, unsigned int* index, int* nativeError) const
{
    // What "ip route get" asks: one RTM_GETROUTE request for the destination, answered with the
    // route the kernel would use, whose RTA_OIF names the output interface.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        *nativeError = errno;
        return false;
    }
    struct Request {
        nlmsghdr header;
        rtmsg route;
        char attributes[64];
    } request;
    // Clears the routing fields that are not set below, so the kernel sees zeros there and not
    // leftover stack bytes.
    std::memset(&request, 0, sizeof request);
    // The length is first set without the attribute, because the attribute's position is computed
    // from it, and is enlarged afterwards. With a 16-byte header and a 12-byte rtmsg it is 28; the
    // destination attribute of 4 + 4 bytes then brings it to 36.
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = AF_INET;
    // All 32 bits count: the question is about one host, not a network.
    request.route.rtm_dst_len = 32;
    auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) + NLMSG_ALIGN(request.header.nlmsg_len));
    attribute->rta_type = RTA_DST;
    attribute->rta_len = RTA_LENGTH(4);
    const quint32 address = htonl(destination.toIPv4Address());
    std::memcpy(RTA_DATA(attribute), &address, 4);
    request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);

    sockaddr_nl kernel;
    std::memset(&kernel, 0, sizeof kernel);
    // The port id stays 0 from the memset, which addresses the kernel itself.
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        *nativeError = errno;
        ::close(fd);
        return false;
    }
    // The bytes are read in place as nlmsghdr, so the buffer needs that type's alignment.
    alignas(nlmsghdr) char buffer[8192];
    const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
    // Saved before close, which may overwrite errno.
    const int receiveError = errno;
    ::close(fd);
    if (received < 0) {
        *nativeError = receiveError;
        return false;
    }
    auto length = static_cast<unsigned int>(received);
    for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, length);
         message = NLMSG_NEXT(message, length)) {
        if (message->nlmsg_type == NLMSG_ERROR) {
            // Netlink reports errors as negative errno values; the sign is turned so that callers
            // get an ordinary errno.
            const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
            *nativeError = -error->error;
            return false;
        }
        if (message->nlmsg_type != RTM_NEWROUTE)
            continue;
        auto* route = static_cast<rtmsg*>(NLMSG_DATA(message));
        int attributeLength = static_cast<int>(RTM_PAYLOAD(message));
        for (auto* a = RTM_RTA(route); RTA_OK(a, attributeLength); a = RTA_NEXT(a, attributeLength)) {
            // The payload size is checked before four bytes are copied out of it.
            if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= sizeof(int)) {
                int oif = 0;
                std::memcpy(&oif, RTA_DATA(a), sizeof oif);
                *index = static_cast<unsigned int>(oif);
                return true;
            }
        }
    }
    *nativeError = ENOENT;
    return false;
}

// Without given tables the enumerator creates the system ones, so tables_ is never null and the
// methods use it unchecked.
LinuxUsbCameraEnumerator::LinuxUsbCameraEnumerator(QString sysfsRoot, std::shared_ptr<const LinuxNetworkTables> tables)
    : sysfsRoot_(std::move(sysfsRoot)), tables_(tables ? std::move(tables) : std::make_shared<LinuxNetworkTables>())
{
}

// Resolves the device link of each interface and climbs its parents until one carries the vendor
// id. Interfaces without such a link, as virtual ones are, resolve to an empty path and are passed
// over. Failure is reported only if the interface folder cannot be opened; finding no camera
// leaves the list empty and returns true.
bool LinuxUsbCameraEnumerator::scanUsbNetworkDevices(QList<UsbNetworkDevice>* devices, int* nativeError) const
{
    const QString netFolder = sysfsRoot_ + QStringLiteral("/class/net");
    DIR* dir = ::opendir(QFile::encodeName(netFolder).constData());
    if (dir == nullptr) {
        *nativeError = errno;
        return false;
    }
    QStringList names;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.append(name);
    }
    ::closedir(dir);
    // readdir promises no order; sorting makes the device list the same from call to call.
    names.sort();

    // Made canonical because the nodes compared with it are canonical as well. If the folder does
    // not exist this is empty, and the climb is then bounded by the node count and the end of the
    // path.
    const QString devicesRoot = QFileInfo(sysfsRoot_ + QStringLiteral("/devices")).canonicalFilePath();
    for (const QString& name : std::as_const(names)) {
        // The interface's device node is the USB interface; the USB device with the vendor id
        // is one of its ancestors.
        QString node = QFileInfo(netFolder + QLatin1Char('/') + name + QStringLiteral("/device")).canonicalFilePath();
        for (int visited = 0; !node.isEmpty() && visited < maximumDeviceNodes; ++visited) {
            // The climb ends at the devices root or outside it. The added slash keeps a sibling
            // such as "/sys/devices2" from passing as a child of "/sys/devices".
            if (!devicesRoot.isEmpty() && (node == devicesRoot || !node.startsWith(devicesRoot + QLatin1Char('/'))))
                break;
            const QString vendor = readAttribute(node + QStringLiteral("/idVendor"));
            if (vendor.compare(QLatin1String("2672"), Qt::CaseInsensitive) == 0) {
                UsbNetworkDevice device;
                device.interfaceName = name;
                // A node without a serial attribute leaves the part after the last backslash
                // empty. Both values go in with one arg call, so a percent sign inside the first
                // cannot be taken for a placeholder.
                device.deviceInstanceId = QStringLiteral("USB\\VID_2672&PID_%1\\%2")
                                              .arg(readAttribute(node + QStringLiteral("/idProduct")).toUpper(),
                                                   readAttribute(node + QStringLiteral("/serial")));
                device.product = readAttribute(node + QStringLiteral("/product"));
                devices->append(device);
                // The nearest matching ancestor wins, so an interface is listed at most once.
                break;
            }
            // "/sys/devices/a/b" becomes "/sys/devices/a". A slash at position 0 or none at all
            // gives an empty node, which ends the loop.
            const int slash = node.lastIndexOf(QLatin1Char('/'));
            node = slash > 0 ? node.left(slash) : QString();
        }
    }
    return true;
}

// Adds one adapter per usable address, so an interface with two IPv4 addresses appears twice under
// the same adapterId. If either source cannot be read, the result holds an error naming that
// source and no adapters.
UsbEnumeration LinuxUsbCameraEnumerator::enumerateAdapters()
{
    UsbEnumeration result;
    QList<UsbNetworkDevice> devices;
    int nativeError = 0;
    if (!scanUsbNetworkDevices(&devices, &nativeError)) {
        result.error = CameraError::make(CameraErrorCode::EnumerationFailed, QStringLiteral("sysfs"), 0, nativeError);
        return result;
    }
    QList<LinuxInterfaceAddress> entries;
    if (!tables_->interfaceAddresses(&entries, &nativeError)) {
        result.error = CameraError::make(CameraErrorCode::EnumerationFailed, QStringLiteral("getifaddrs"), 0, nativeError);
        return result;
    }
    for (const LinuxInterfaceAddress& entry : std::as_const(entries)) {
        const auto device = std::find_if(devices.cbegin(), devices.cend(), [&entry](const UsbNetworkDevice& d) {
            return d.interfaceName == entry.name;
        });
        if (device == devices.cend() || (entry.flags & usableFlags) != usableFlags)
            continue;
        // A prefix of 30 still leaves two host addresses, one for the computer and one for the
        // camera; 31 and 32 are refused, as is the -1 of an unusable mask.
        if (entry.address.protocol() != QAbstractSocket::IPv4Protocol || entry.address.isNull()
            || entry.address.isLoopback() || entry.prefixLength < 1 || entry.prefixLength > 30)
            continue;
        UsbAdapter adapter;
        adapter.adapterId = entry.name;
        adapter.deviceInstanceId = device->deviceInstanceId;
        adapter.displayName = device->product.isEmpty() ? entry.name
                                                        : QStringLiteral("%1 (%2)").arg(device->product, entry.name);
        adapter.interfaceIndex = tables_->interfaceIndex(entry.name);
        adapter.localAddress = entry.address;
        adapter.prefixLength = entry.prefixLength;
        // The interface may have gone since the address table was read; its index is then 0 and
        // the entry is left out.
        if (adapter.interfaceIndex != 0)
            result.adapters.append(adapter);
    }
    return result;
}

// Runs the checks in order and returns the first failure. The later ones build on the earlier: the
// name found from the index selects the table entries, and the kernel is asked about the route
// once adapter and source address have proved unchanged.
CameraError LinuxUsbCameraEnumerator::validateRoute(const UsbEndpoint& endpoint)
{
    // 1: the endpoint itself.
    if (endpoint.address.protocol() != QAbstractSocket::IPv4Protocol
        || endpoint.localAddress.protocol() != QAbstractSocket::IPv4Protocol || endpoint.prefixLength < 1
        || endpoint.prefixLength > 30 || !inSubnet(endpoint.address, endpoint.localAddress, endpoint.prefixLength)
        || endpoint.address == endpoint.localAddress || endpoint.port == 0)
        return routeFailure("Invalid USB endpoint");

    // 2: the interface still exists.
    int nativeError = 0;
    const QString name = tables_->interfaceName(endpoint.interfaceIndex, &nativeError);
    if (name.isEmpty())
        return routeFailure("USB interface is unavailable", nativeError);

    // 3: it is still the same adapter, and it is up.
    QList<LinuxInterfaceAddress> entries;
    if (!tables_->interfaceAddresses(&entries, &nativeError))
        return routeFailure("USB interface is unavailable", nativeError);
    // Gathered separately over the interface's entries, since one interface can have several: an
    // entry without IPv4 can show that it is up, while the source address must come from an entry
    // with the same address and prefix.
    bool up = false;
    bool sourceKept = false;
    for (const LinuxInterfaceAddress& entry : std::as_const(entries)) {
        if (entry.name != name)
            continue;
        up = up || (entry.flags & usableFlags) == usableFlags;
        sourceKept = sourceKept || (entry.address == endpoint.localAddress && entry.prefixLength == endpoint.prefixLength);
    }
    // An interface index can pass to another interface after a replug, so the name found for it
    // must still be the stored adapterId.
    if (name != endpoint.adapterId || !up)
        return routeFailure("USB adapter identity changed");

    // 4: the computer's address on it is unchanged.
    if (!sourceKept)
        return routeFailure("USB source address changed");

    // 5: the kernel sends traffic for the camera through that interface.
    unsigned int routed = 0;
    // Another interface on an overlapping subnet can win the kernel's choice even though the
    // adapter itself passed the checks above.
    if (!tables_->routeInterface(endpoint.address, &routed, &nativeError))
        return routeFailure("Camera route is not the selected USB adapter", nativeError);
    if (routed != endpoint.interfaceIndex)
        return routeFailure("Camera route is not the selected USB adapter");
    return {};
}

} // namespace vexo::platform::camera
