/*
 * Answers adapter enumeration and route checks from values a test has scripted, and records what
 * was asked. Setters, counters and both overrides meet in one set of fields under a single mutex,
 * so a script change takes effect with the next call. The static helpers touch no shared state and
 * build matching adapter and endpoint records from a subnet number.
 */
#include "tests/support/fake_usb_camera_enumerator.h"

#include <QMutexLocker>

namespace vexo::testing {

using vexo::camera::CameraError;
using vexo::camera::UsbAdapter;
using vexo::camera::UsbEndpoint;
using vexo::camera::UsbEnumeration;

UsbAdapter FakeUsbCameraEnumerator::loopbackAdapter(int subnet, quint32 interfaceIndex)
{
    UsbAdapter adapter;
    adapter.adapterId = QStringLiteral("fake-usb%1").arg(subnet);
    // The subnet is padded to six decimal digits, so 145 ends the id in "000145" and each subnet
    // gets its own id.
    adapter.deviceInstanceId = QStringLiteral("USB\\VID_2672&PID_0059\\C3461325%1").arg(subnet, 6, 10, QLatin1Char('0'));
    adapter.displayName = QStringLiteral("GoPro RNDIS %1").arg(subnet);
    adapter.interfaceIndex = interfaceIndex;
    adapter.localAddress = QHostAddress(QStringLiteral("127.20.%1.53").arg(subnet));
    adapter.prefixLength = 24;
    return adapter;
}

UsbEndpoint FakeUsbCameraEnumerator::loopbackEndpoint(int subnet, quint32 interfaceIndex)
{
    UsbEndpoint endpoint(loopbackAdapter(subnet, interfaceIndex));
    endpoint.address = QHostAddress(QStringLiteral("127.20.%1.51").arg(subnet));
    endpoint.port = 8080;
    return endpoint;
}

void FakeUsbCameraEnumerator::setAdapters(const QList<UsbAdapter>& adapters)
{
    QMutexLocker lock(&mutex_);
    adapters_ = adapters;
}

void FakeUsbCameraEnumerator::setEnumerationError(const CameraError& error)
{
    QMutexLocker lock(&mutex_);
    enumerationError_ = error;
}

void FakeUsbCameraEnumerator::setRouteError(const CameraError& error)
{
    QMutexLocker lock(&mutex_);
    routeError_ = error;
}

void FakeUsbCameraEnumerator::failNextRouteChecks(int count, const CameraError& error)
{
    QMutexLocker lock(&mutex_);
    // Replaces whatever is left of an earlier count instead of adding to it.
    transientRouteFailures_ = count;
    transientRouteError_ = error;
}

int FakeUsbCameraEnumerator::pendingRouteFailures() const
{
    QMutexLocker lock(&mutex_);
    return transientRouteFailures_;
}

int FakeUsbCameraEnumerator::enumerationCount() const
{
    QMutexLocker lock(&mutex_);
    return enumerations_;
}

int FakeUsbCameraEnumerator::routeCheckCount() const
{
    QMutexLocker lock(&mutex_);
    return static_cast<int>(checked_.size());
}

QList<UsbEndpoint> FakeUsbCameraEnumerator::checkedEndpoints() const
{
    QMutexLocker lock(&mutex_);
    return checked_;
}

UsbEnumeration FakeUsbCameraEnumerator::enumerateAdapters()
{
    QMutexLocker lock(&mutex_);
    ++enumerations_;
    UsbEnumeration result;
    result.error = enumerationError_;
    // With an error set, the adapter list stays empty although adapters_ keeps its content for
    // later.
    if (enumerationError_.ok())
        result.adapters = adapters_;
    return result;
}

CameraError FakeUsbCameraEnumerator::validateRoute(const UsbEndpoint& endpoint)
{
    QMutexLocker lock(&mutex_);
    // Logged before the answer is chosen, so failing checks count in routeCheckCount() too.
    checked_.append(endpoint);
    // Pending failures win over routeError_: after a count of 2, two calls return the transient
    // error and the third returns routeError_.
    if (transientRouteFailures_ > 0) {
        --transientRouteFailures_;
        return transientRouteError_;
    }
    return routeError_;
}

} // namespace vexo::testing
