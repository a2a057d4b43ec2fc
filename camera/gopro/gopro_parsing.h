#pragma once

#include "camera/camera_records.h"

#include <QJsonObject>
#include <QJsonValue>

namespace vexo::camera::gopro {

// A JSON number's integer value, or a base-10 numeric string; -1 for anything else
// (fractions, booleans, null, missing members, objects, arrays).
qint64 readInteger(const QJsonValue& value);

// The answer to the info request.
CameraIdentity parseCameraIdentity(const QJsonObject& answer);

// The answer to the state request, stamped with the monotonic clock.
CameraObservation parseCameraObservation(const QJsonObject& answer);

// Accepts only a complete identity of a HERO11 Black (model 58).
CameraError checkCameraIdentity(const CameraIdentity& identity);

// The answer to the version request must say "2.0" exactly; on success the identity gets
// API 2.0.
CameraError checkApiVersion(const QJsonObject& answer, CameraIdentity* identity);

} // namespace vexo::camera::gopro
