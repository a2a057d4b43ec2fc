#pragma once

#include "camera/platform/usb_camera_enumerator.h"

#include <QList>
#include <QMutex>

namespace vexo::testing {

// A scriptable USB enumerator for camera tests. Enumeration runs on a pool thread and route
// checks on the camera thread, so every member is guarded by the fake's own lock.
class FakeUsbCameraEnumerator : public vexo::platform::camera::IUsbCameraEnumerator {
public:
    FakeUsbCameraEnumerator() = default;

    // One adapter of the camera subnet 127.20.<subnet>.0/24, computer address .53.
    static vexo::camera::UsbAdapter loopbackAdapter(int subnet, quint32 interfaceIndex = 1);
    // The endpoint of the fake camera on that adapter (.51, port 8080).
    static vexo::camera::UsbEndpoint loopbackEndpoint(int subnet, quint32 interfaceIndex = 1);

    void setAdapters(const QList<vexo::camera::UsbAdapter>& adapters);
    void setEnumerationError(const vexo::camera::CameraError& error);
    // Every later route check answers this (code 0 restores the passing check).
    void setRouteError(const vexo::camera::CameraError& error);
    // The next `count` route checks fail with `error`, later ones pass again.
    void failNextRouteChecks(int count, const vexo::camera::CameraError& error);
    // How many of those failures are still to come.
    int pendingRouteFailures() const;

    int enumerationCount() const;
    int routeCheckCount() const;
    QList<vexo::camera::UsbEndpoint> checkedEndpoints() const;

    vexo::camera::UsbEnumeration enumerateAdapters() override;
    vexo::camera::CameraError validateRoute(const vexo::camera::UsbEndpoint& endpoint) override;

private:
    mutable QMutex mutex_;
    QList<vexo::camera::UsbAdapter> adapters_;
    vexo::camera::CameraError enumerationError_;
    vexo::camera::CameraError routeError_;
    vexo::camera::CameraError transientRouteError_;
    int transientRouteFailures_ = 0;
    int enumerations_ = 0;
    QList<vexo::camera::UsbEndpoint> checked_;
};

} // namespace vexo::testing
