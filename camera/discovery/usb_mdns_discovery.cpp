/*
 * Finds camera endpoints by sending DNS queries from one UDP socket per adapter and piecing the
 * answers together. Each accepted datagram is parsed into tables of instances, services and host
 * addresses, and after that the tables are searched for complete chains. A missing link leads to
 * one follow-up query, and a complete chain is emitted as an endpoint. The tables last until
 * stop(), so the records of one camera may come in different datagrams and in any order. A
 * listener may call stop() from inside the signal, and the loops here are written to survive that.
 */
#include "camera/discovery/usb_mdns_discovery.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTimer>
#include <QVariant>
#include <QUdpSocket>
#include <QtEndian>

namespace vexo::camera::discovery {

namespace {

constexpr quint16 typeA = 1;
constexpr quint16 typePtr = 12;
constexpr quint16 typeSrv = 33;
// Bounds one pass over a socket, so that a burst of datagrams cannot hold the thread;
// readDatagrams() queues another pass for the rest.
constexpr int maximumDatagramsPerRead = 32;
constexpr int maximumDatagramBytes = 9000;

// Keeps equal names seen on different adapters apart in the shared tables. Interface 1 gives "1|"
// and interface 12 gives "12|"; without the bar, a prefix test for 1 would also match the entries
// of 12.
QString prefixOf(const UsbAdapter& adapter)
{
    return QString::number(adapter.interfaceIndex) + QLatin1Char('|');
}

// A negative prefix length matches no address, so an adapter without a usable one accepts nothing.
bool inAdapterSubnet(const QHostAddress& address, const UsbAdapter& adapter)
{
    return adapter.prefixLength >= 0 && address.isInSubnet(adapter.localAddress, adapter.prefixLength);
}

// Does no bounds check: the caller must know that offset + 2 lies within the data.
quint16 read16(const QByteArray& data, int offset)
{
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(data.constData()) + offset);
}

} // namespace

UsbMdnsDiscovery::UsbMdnsDiscovery(QObject* parent) : QObject(parent) {}

UsbMdnsDiscovery::~UsbMdnsDiscovery() = default;

// Writes a header with one question, then each label after its length byte, a zero byte, the type
// and the class. "_gopro-web._tcp.local." becomes labels of 10, 4 and 5 bytes, 39 bytes in all
// with the 12-byte header. The trailing dot adds no label, because empty parts are skipped.
QByteArray UsbMdnsDiscovery::buildQuery(const QString& name, quint16 type)
{
    QByteArray datagram(12, '\0');
    datagram[5] = 1; // QDCOUNT
    const QStringList labels = name.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    for (const QString& label : labels) {
        const QByteArray bytes = label.toLatin1();
        if (bytes.isEmpty() || bytes.size() > 63)
            return {};
        datagram.append(static_cast<char>(bytes.size()));
        datagram.append(bytes);
    }
    datagram.append('\0');
    datagram.append(static_cast<char>(type >> 8));
    datagram.append(static_cast<char>(type & 0xFF));
    datagram.append(static_cast<char>(0x80)); // class IN, unicast response wanted
    datagram.append(static_cast<char>(0x01));
    return datagram;
}

// Walks the labels and follows compression pointers, adding a dot after each label, so a full name
// ends in a dot and the root name is empty. On failure *ok is false and *offset keeps its old
// value.
QString UsbMdnsDiscovery::readDnsName(const QByteArray& data, int* offset, bool* ok)
{
    *ok = false;
    QString name;
    int position = *offset;
    int resumeAt = -1;
    int steps = 0;
    const int size = static_cast<int>(data.size());
    for (;;) {
        if (position < 0 || position >= size)
            return {};
        const auto b = static_cast<quint8>(data.at(position));
        if (b == 0) {
            ++position;
            break;
        }
        // Labels and pointers share this count, which ends a chain of pointers that loops: the
        // 64th step fails.
        if (++steps >= 64)
            return {};
        if (b >= 0xC0) {
            if (position + 1 >= size)
                return {};
            // The low 14 bits are an offset from the start of the message: the bytes C0 0C point
            // to offset 12, just after the header.
            const int target = ((b & 0x3F) << 8) | static_cast<quint8>(data.at(position + 1));
            // Only the first pointer sets where the caller resumes. A pointer at offset 40 gives
            // 42, however many jumps follow it.
            if (resumeAt < 0)
                resumeAt = position + 2;
            position = target;
            continue;
        }
        if (b >= 0x40)
            return {};
        if (position + 1 + b > size || name.size() + b > 253)
            return {};
        name += QString::fromLatin1(data.constData() + position + 1, b);
        name += QLatin1Char('.');
        position += 1 + b;
    }
    *offset = resumeAt >= 0 ? resumeAt : position;
    *ok = true;
    // DNS names ignore case, but the tables and suffix tests compare exactly, so names are folded
    // here.
    return name.toLower();
}

void UsbMdnsDiscovery::start(const QList<UsbAdapter>& adapters)
{
    stop();
    for (const UsbAdapter& adapter : adapters) {
        auto* socket = new QUdpSocket(this);
        // Port 0 lets the system choose a free port. An adapter whose address cannot be bound is
        // skipped and the others still run.
        if (!socket->bind(adapter.localAddress, 0)) {
            socket->deleteLater();
            continue;
        }
        socket->setMulticastInterface(QNetworkInterface::interfaceFromIndex(static_cast<int>(adapter.interfaceIndex)));
        socket->setSocketOption(QAbstractSocket::MulticastTtlOption, QVariant(255));
        sockets_.insert(socket, adapter);
        connect(socket, &QUdpSocket::readyRead, this, [this, socket] { readDatagrams(socket); });
        sendQuery(socket, mdnsServiceName, typePtr);
        // Repeats the question once after a second, since UDP may lose the first. The check covers
        // a stop() whose deferred deletion of the socket has not yet happened.
        QTimer::singleShot(1000, socket, [this, socket] {
            if (sockets_.contains(socket))
                sendQuery(socket, mdnsServiceName, typePtr);
        });
    }
}

void UsbMdnsDiscovery::stop()
{
    // The table is emptied before the sockets are closed, so code still running further up the
    // stack sees that its socket is gone. Deletion is deferred because stop() may be called while
    // one of these sockets is being read.
    const QList<QUdpSocket*> sockets = sockets_.keys();
    sockets_.clear();
    for (QUdpSocket* socket : sockets) {
        socket->disconnect(this);
        socket->close();
        socket->deleteLater();
    }
    instances_.clear();
    services_.clear();
    hostAddresses_.clear();
    requested_.clear();
}

void UsbMdnsDiscovery::sendQuery(QUdpSocket* socket, const QString& name, quint16 type)
{
    const QByteArray datagram = buildQuery(name, type);
    if (datagram.isEmpty())
        return;
    socket->writeDatagram(datagram, QHostAddress(QStringLiteral("224.0.0.251")), 5353);
}

void UsbMdnsDiscovery::sendToInterface(quint32 interfaceIndex, const QString& name, quint16 type)
{
    for (auto it = sockets_.cbegin(); it != sockets_.cend(); ++it) {
        if (it.value().interfaceIndex == interfaceIndex)
            sendQuery(it.key(), name, type);
    }
}

void UsbMdnsDiscovery::readDatagrams(QUdpSocket* socket)
{
    const auto found = sockets_.constFind(socket);
    if (found == sockets_.cend())
        return;
    // Copied, because a listener that calls stop() clears the table while the adapter is still in
    // use below.
    const UsbAdapter adapter = found.value();
    for (int taken = 0; taken < maximumDatagramsPerRead && socket->hasPendingDatagrams(); ++taken) {
        const QNetworkDatagram datagram = socket->receiveDatagram(maximumDatagramBytes);
        if (datagram.senderPort() == 5353 && inAdapterSubnet(datagram.senderAddress(), adapter))
            parseResponse(datagram.data(), adapter);
        if (!sockets_.contains(socket))
            return; // stopped by a listener of endpointFound
    }
    if (socket->hasPendingDatagrams())
        QTimer::singleShot(0, socket, [this, socket] { readDatagrams(socket); });
}

void UsbMdnsDiscovery::parseResponse(const QByteArray& data, const UsbAdapter& adapter)
{
    const int size = static_cast<int>(data.size());
    if (size < 12)
        return;
    // The top bit marks a response and the low four bits hold the result code: 0x8400 passes,
    // 0x8403 is dropped.
    const quint16 flags = read16(data, 2);
    if ((flags & 0x8000) == 0 || (flags & 0x000F) != 0)
        return;
    const int questions = read16(data, 4);
    // Answer, authority and additional records are read alike, since SRV and A records often
    // travel in the additional section.
    const int records = read16(data, 6) + read16(data, 8) + read16(data, 10);
    if (questions > 32 || records > 128)
        return;
    // Checked before a datagram is read, so one message can still carry a table past its limit.
    // After that, datagrams are ignored until stop() clears the tables.
    if (instances_.size() > 128 || services_.size() > 128 || hostAddresses_.size() > 256)
        return;

    int offset = 12;
    bool ok = false;
    for (int q = 0; q < questions; ++q) {
        readDnsName(data, &offset, &ok);
        if (!ok || offset + 4 > size)
            return;
        offset += 4;
    }
    const QString prefix = prefixOf(adapter);
    const QString serviceSuffix = QLatin1Char('.') + mdnsServiceName;
    for (int r = 0; r < records; ++r) {
        const QString owner = readDnsName(data, &offset, &ok);
        if (!ok || offset + 10 > size)
            return;
        const quint16 type = read16(data, offset);
        // In multicast DNS the top class bit is the cache-flush flag, so 0x8001 must count as
        // class 1.
        const quint16 recordClass = read16(data, offset + 2) & 0x7FFF;
        const int length = read16(data, offset + 8);
        const int rdata = offset + 10;
        if (rdata + length > size)
            return;
        // Moves to the next record before anything is skipped, so that each continue below resumes
        // in the right place.
        offset = rdata + length;
        if (recordClass != 1)
            continue;
        if (type == typePtr) {
            if (owner != mdnsServiceName)
                continue;
            int position = rdata;
            const QString target = readDnsName(data, &position, &ok);
            if (!ok || position > rdata + length)
                return;
            if (target.endsWith(serviceSuffix))
                instances_.insert(prefix + target);
        } else if (type == typeSrv) {
            // Priority, weight and port take six bytes, and the target name needs at least one
            // more.
            if (length < 7)
                continue;
            const quint16 port = read16(data, rdata + 4);
            int position = rdata + 6;
            const QString target = readDnsName(data, &position, &ok);
            if (!ok || position > rdata + length)
                return;
            if (owner.endsWith(serviceSuffix) && target.endsWith(QLatin1String(".local.")) && port != 0)
                services_.insert(prefix + owner, {target, port});
        } else if (type == typeA) {
            if (length != 4)
                continue;
            const quint32 address = qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(data.constData()) + rdata);
            hostAddresses_.insert(prefix + owner, QHostAddress(address));
        }
    }
    resolveEndpoints(adapter);
}

// Takes each instance of this adapter as far as its records allow. Markers in requested_ limit
// each instance to one SRV query, one A query and one report until stop(): "?srv" and "?a" stand
// for the queries, the bare entry for the report.
void UsbMdnsDiscovery::resolveEndpoints(const UsbAdapter& adapter)
{
    const QString prefix = prefixOf(adapter);
    // Iterates over a copy, because a listener may call stop() and clear the set during the loop.
    const QList<QString> instances(instances_.cbegin(), instances_.cend());
    for (const QString& entry : instances) {
        if (!entry.startsWith(prefix))
            continue;
        const auto service = services_.constFind(entry);
        if (service == services_.cend()) {
            const QString marker = entry + QStringLiteral("?srv");
            if (!requested_.contains(marker)) {
                sendToInterface(adapter.interfaceIndex, entry.mid(entry.indexOf(QLatin1Char('|')) + 1), typeSrv);
                requested_.insert(marker);
            }
            continue;
        }
        const auto address = hostAddresses_.constFind(prefix + service->first);
        if (address == hostAddresses_.cend()) {
            const QString marker = entry + QStringLiteral("?a");
            if (!requested_.contains(marker)) {
                sendToInterface(adapter.interfaceIndex, service->first, typeA);
                requested_.insert(marker);
            }
            continue;
        }
        // An advertised address counts only if it lies in the adapter's subnet and is not the
        // computer's own.
        if (requested_.contains(entry) || !inAdapterSubnet(*address, adapter) || *address == adapter.localAddress)
            continue;
        requested_.insert(entry);
        UsbEndpoint endpoint(adapter);
        // Address and port are copied out before the signal, since a stop() in a listener
        // invalidates both iterators.
        endpoint.address = *address;
        endpoint.port = service->second;
        emit endpointFound(endpoint);
    }
}

} // namespace vexo::camera::discovery
