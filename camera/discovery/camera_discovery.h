#pragma once

#include "camera/camera_records.h"
#include "camera/camera_time_limits.h"
#include "camera/discovery/usb_mdns_discovery.h"
#include "camera/gopro/gopro_http_client.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <memory>

namespace vexo::camera::discovery {

// One discovery run: enumerate the camera USB adapters on the pool, probe the camera's address
// on each /24 adapter, listen for its mDNS advertisement, ask every endpoint for its identity,
// and list one candidate per serial number until the deadline. Lives on the camera thread.
class CameraDiscovery : public QObject {
    Q_OBJECT

public:
    static constexpr int maximumAdapters = 8;
    static constexpr int maximumProbes = 32;

    explicit CameraDiscovery(std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator,
                             QObject* parent = nullptr, const CameraTimeLimits& limits = {});
    ~CameraDiscovery() override;

    void start();
    void cancel();

    bool running() const { return running_; }
    QList<CameraCandidate> candidates() const { return candidates_; }
    QSet<QString> probeKeys() const { return probeKeys_; }

    static QString probeKey(const UsbEndpoint& endpoint);

signals:
    void devicesChanged(const QList<vexo::camera::CameraCandidate>& devices);
    void finished(const vexo::camera::CameraError& error, bool cancelled);

private:
    void onEnumerationFinished(const UsbEnumeration& enumeration, quint64 runGeneration);
    void onEndpointFound(const UsbEndpoint& endpoint);
    void probe(const UsbEndpoint& endpoint);
    void onIdentityAnswer(quint64 runGeneration, const UsbEndpoint& endpoint, const QJsonObject& answer,
                          const CameraError& error);
    void onDeadline();
    void end(const CameraError& error, bool cancelled);

    std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator_;
    CameraTimeLimits limits_;
    gopro::GoProHttpClient* httpClient_;
    UsbMdnsDiscovery* mdns_;
    QTimer* deadline_;
    bool running_ = false;
    quint64 generation_ = 0;
    QList<CameraCandidate> candidates_;
    QSet<QString> probeKeys_;
    CameraError lastError_;
};

} // namespace vexo::camera::discovery
