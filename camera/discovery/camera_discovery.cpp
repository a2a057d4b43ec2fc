/*
 * Searches USB network adapters for cameras and publishes those that identify themselves over
 * HTTP. A run lists the adapters on the thread pool, then finds endpoints in two ways, by mDNS and
 * by a computed address, and both lead into probe. Each accepted answer adds a candidate and emits
 * the whole list. The run ends through end, on cancel, enumeration error, lack of adapters or
 * deadline. The running flag and a generation number make late results from an earlier run
 * harmless.
 */
#include "camera/discovery/camera_discovery.h"

#include "camera/gopro/gopro_parsing.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace vexo::camera::discovery {

// The enumerator parameter has been moved from, so the HTTP client is handed the member instead.
// Members initialize in declaration order, so enumerator_ must be declared before httpClient_.
CameraDiscovery::CameraDiscovery(std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator, QObject* parent,
                                 const CameraTimeLimits& limits)
    : QObject(parent), enumerator_(std::move(enumerator)), limits_(limits),
      httpClient_(new gopro::GoProHttpClient(enumerator_, this, limits.requestTimeoutMs)),
      mdns_(new UsbMdnsDiscovery(this)), deadline_(new QTimer(this))
{
    deadline_->setSingleShot(true);
    connect(deadline_, &QTimer::timeout, this, &CameraDiscovery::onDeadline);
    connect(mdns_, &UsbMdnsDiscovery::endpointFound, this, &CameraDiscovery::onEndpointFound);
}

CameraDiscovery::~CameraDiscovery() = default;

// The interface index is part of the key, so the same camera address seen through two adapters
// counts as two endpoints.
QString CameraDiscovery::probeKey(const UsbEndpoint& endpoint)
{
    return QStringLiteral("%1|%2:%3").arg(endpoint.interfaceIndex).arg(endpoint.address.toString()).arg(endpoint.port);
}

void CameraDiscovery::start()
{
    if (running_)
        return;
    running_ = true;
    // Both start and end raise the number. If a start makes it 5, its end makes it 6 and the next
    // start 7, so a late answer carrying 5 is dropped even though a run is active.
    const quint64 runGeneration = ++generation_;
    candidates_.clear();
    probeKeys_.clear();
    lastError_ = CameraError{};
    // Publishes the empty list so that listeners drop the previous run's candidates.
    emit devicesChanged(candidates_);
    // Started before the enumeration, whose time therefore counts against the limit.
    deadline_->start(limits_.discoveryDeadlineMs);

    // The enumeration blocks on system tables: it runs on the pool and comes back through the
    // watcher on this thread. A task still running when the discovery dies reports into a
    // future nobody watches.
    auto* watcher = new QFutureWatcher<UsbEnumeration>(this);
    // Connected before setFuture, so a task that finishes at once is still noticed.
    connect(watcher, &QFutureWatcher<UsbEnumeration>::finished, this, [this, watcher, runGeneration] {
        const UsbEnumeration enumeration = watcher->result();
        watcher->deleteLater();
        onEnumerationFinished(enumeration, runGeneration);
    });
    // The task holds its own shared pointer and not this, so the enumerator outlives the discovery
    // if needed.
    std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator = enumerator_;
    watcher->setFuture(QtConcurrent::run([enumerator] { return enumerator->enumerateAdapters(); }));
}

void CameraDiscovery::cancel()
{
    if (running_)
        end(CameraError{}, true);
}

void CameraDiscovery::end(const CameraError& error, bool cancelled)
{
    // The state changes before abortAll, so a callback fired by the abort fails the running check.
    // The signal comes last, when a receiver may already call start again.
    running_ = false;
    ++generation_;
    deadline_->stop();
    mdns_->stop();
    httpClient_->abortAll();
    emit finished(error, cancelled);
}

void CameraDiscovery::onEnumerationFinished(const UsbEnumeration& enumeration, quint64 runGeneration)
{
    if (!running_ || runGeneration != generation_)
        return;
    if (!enumeration.error.ok()) {
        end(enumeration.error, false);
        return;
    }
    if (enumeration.adapters.isEmpty()) {
        end(CameraError::make(CameraErrorCode::NoUsbInterface, QStringLiteral("No active GoPro USB IPv4 adapter")),
            false);
        return;
    }
    const QList<UsbAdapter> adapters = enumeration.adapters.mid(0, maximumAdapters);
    mdns_->start(adapters);
    for (const UsbAdapter& adapter : adapters) {
        // The computed address below assumes a 24-bit prefix; adapters with another prefix rely on
        // mDNS alone.
        if (adapter.prefixLength != 24)
            continue;
        UsbEndpoint endpoint(adapter);
        // Keeps the first three octets and sets the last to 51: a local address ending in .17 is
        // masked to .0 and becomes .51.
        endpoint.address = QHostAddress((adapter.localAddress.toIPv4Address() & 0xFFFFFF00u) | 51u);
        endpoint.port = 8080;
        probe(endpoint);
    }
}

void CameraDiscovery::onEndpointFound(const UsbEndpoint& endpoint)
{
    probe(endpoint);
}

void CameraDiscovery::probe(const UsbEndpoint& endpoint)
{
    // Keys stay until the next start, so failed probes count towards the limit too and an endpoint
    // is asked at most once per run.
    if (!running_ || probeKeys_.size() >= maximumProbes)
        return;
    const QString key = probeKey(endpoint);
    if (probeKeys_.contains(key))
        return;
    probeKeys_.insert(key);
    const quint64 runGeneration = generation_;
    httpClient_->send(endpoint, gopro::GoProRequestKind::CameraInfo,
                      [this, runGeneration, endpoint](const QJsonObject& answer, const CameraError& error) {
                          onIdentityAnswer(runGeneration, endpoint, answer, error);
                      });
}

void CameraDiscovery::onIdentityAnswer(quint64 runGeneration, const UsbEndpoint& endpoint, const QJsonObject& answer,
                                       const CameraError& error)
{
    if (!running_ || runGeneration != generation_)
        return;
    if (!error.ok()) {
        // A failed probe does not end the run. The latest error is kept and reported at the
        // deadline if no camera was found.
        lastError_ = error;
        return;
    }
    const CameraIdentity identity = gopro::parseCameraIdentity(answer);
    if (identity.serialNumber.isEmpty() || identity.modelName.isEmpty()) {
        lastError_ = CameraError::make(CameraErrorCode::InvalidResponse, QStringLiteral("Camera identity missing"));
        return;
    }
    // One camera can answer through several endpoints; the serial number identifies it, and the
    // first answer keeps its place.
    for (const CameraCandidate& candidate : std::as_const(candidates_)) {
        if (candidate.identity.serialNumber == identity.serialNumber)
            return;
    }
    CameraCandidate candidate;
    candidate.id = QUuid::createUuid();
    candidate.endpoint = endpoint;
    candidate.identity = identity;
    candidates_.append(candidate);
    emit devicesChanged(candidates_);
}

void CameraDiscovery::onDeadline()
{
    // This is the normal end of a run with adapters, as finding a camera does not stop it. One
    // candidate is enough to discard earlier probe errors.
    if (running_)
        end(candidates_.isEmpty() ? lastError_ : CameraError{}, false);
}

} // namespace vexo::camera::discovery
