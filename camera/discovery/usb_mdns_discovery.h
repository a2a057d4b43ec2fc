#pragma once

#include "camera/camera_records.h"

#include <QHash>
#include <QObject>
#include <QPair>
#include <QSet>

class QUdpSocket;

namespace vexo::camera::discovery {

inline const QString mdnsServiceName = QStringLiteral("_gopro-web._tcp.local.");

// Finds the camera's HTTP endpoint on each USB adapter by multicast DNS service discovery
// (PTR, then SRV, then A), asking for unicast answers on a socket bound to the adapter's own
// address. Lives on the camera thread as a child of the camera discovery.
class UsbMdnsDiscovery : public QObject {
    Q_OBJECT

public:
    explicit UsbMdnsDiscovery(QObject* parent = nullptr);
    ~UsbMdnsDiscovery() override;

    void start(const QList<UsbAdapter>& adapters);
    void stop();

    // One query datagram; empty when a label of the name is empty or longer than 63 bytes.
    static QByteArray buildQuery(const QString& name, quint16 type);
    // An RFC 1035 name with compression, lower-cased; on success *offset moves past it.
    static QString readDnsName(const QByteArray& data, int* offset, bool* ok);

    // Reads one answer datagram received on the adapter's socket.
    void parseResponse(const QByteArray& data, const UsbAdapter& adapter);

    const QSet<QString>& requested() const { return requested_; }
    int socketCount() const { return static_cast<int>(sockets_.size()); }

signals:
    void endpointFound(const vexo::camera::UsbEndpoint& endpoint);

private:
    void sendQuery(QUdpSocket* socket, const QString& name, quint16 type);
    void sendToInterface(quint32 interfaceIndex, const QString& name, quint16 type);
    void readDatagrams(QUdpSocket* socket);
    void resolveEndpoints(const UsbAdapter& adapter);

    QHash<QUdpSocket*, UsbAdapter> sockets_;
    QSet<QString> instances_;
    QHash<QString, QPair<QString, quint16>> services_;
    QHash<QString, QHostAddress> hostAddresses_;
    QSet<QString> requested_;
};

} // namespace vexo::camera::discovery
