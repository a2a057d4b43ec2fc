/*
 * Maps numeric camera error codes to text through a table indexed by the code, and gives Qt the
 * type information that queued signals need to carry the camera records.
 */
#include "camera/camera_records.h"

#include <array>

namespace vexo::camera {

QString cameraErrorCodeName(int code)
{
    // The index is the CameraErrorCode value, so order matters: 6 is Busy and gives "busy". A new
    // code needs its name at the same index and a larger array size.
    static constexpr std::array<const char*, 18> names = {
        "none",
        "unsupported_platform",
        "enumeration_failed",
        "no_usb_interface",
        "discovery_failed",
        "invalid_selection",
        "busy",
        "route_mismatch",
        "identity_mismatch",
        "unsupported_camera",
        "transport_lost",
        "http_rejected",
        "invalid_response",
        "control_not_confirmed",
        "external_control",
        "restore_pending",
        "journal_failed",
        "recording_active",
    };
    // The check on the signed value comes before the cast, since a negative code would become a
    // huge index.
    if (code < 0 || code >= static_cast<int>(names.size()))
        return QStringLiteral("unknown");
    return QString::fromLatin1(names[static_cast<std::size_t>(code)]);
}

void registerCameraMetaTypes()
{
    qRegisterMetaType<CameraSnapshot>("vexo::camera::CameraSnapshot");
    qRegisterMetaType<CameraOperationResult>("vexo::camera::CameraOperationResult");
    qRegisterMetaType<CameraCandidate>("vexo::camera::CameraCandidate");
    qRegisterMetaType<QList<CameraCandidate>>("QList<vexo::camera::CameraCandidate>");
    qRegisterMetaType<UsbEndpoint>("vexo::camera::UsbEndpoint");
    qRegisterMetaType<CameraCaptureSnapshot>("vexo::camera::CameraCaptureSnapshot");
}

} // namespace vexo::camera
