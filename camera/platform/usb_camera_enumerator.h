#pragma once

#include "camera/camera_records.h"

namespace vexo::platform::camera {

// The camera side's only contact with the operating system's device and network tables.
// Implementations keep no state: one shared instance is called from a pool thread
// (enumeration) and from the camera thread (route checks) at the same time.
class IUsbCameraEnumerator {
public:
    virtual ~IUsbCameraEnumerator() = default;

    // Every usable IPv4 address of every camera USB network adapter, in the order the system
    // lists them, or an empty list with code 2 (enumeration_failed). No adapter is no error.
    virtual vexo::camera::UsbEnumeration enumerateAdapters() = 0;

    // Code 0 when traffic to the endpoint's camera still leaves through its adapter,
    // else code 7 (route_mismatch) with the failing check in the detail.
    virtual vexo::camera::CameraError validateRoute(const vexo::camera::UsbEndpoint& endpoint) = 0;
};

} // namespace vexo::platform::camera
