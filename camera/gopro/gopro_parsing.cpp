/*
 * Turns the camera's JSON answers into plain records and judges whether they describe a supported
 * camera. Integer fields go through readInteger, whose -1 for unusable input lets the parse
 * functions finish without an error path. Callers therefore look at `valid`, at fields equal to
 * -1, or at the CameraError from the two check functions. No state is kept between calls.
 */
#include "camera/gopro/gopro_parsing.h"

#include <QElapsedTimer>

#include <limits>

namespace vexo::camera::gopro {

qint64 readInteger(const QJsonValue& value)
{
    // A number such as 1.5 has no exact integer value, so toInteger returns the given default of
    // -1.
    if (value.isDouble())
        return value.toInteger(-1);
    if (!value.isString())
        return -1;
    bool ok = false;
    const qint64 parsed = value.toString().toLongLong(&ok, 10);
    return ok ? parsed : -1;
}

namespace {

int narrow(qint64 value)
{
    // A plain cast could turn a large value into a plausible small one, for example 4294967297
    // into 1.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return -1;
    return static_cast<int>(value);
}

bool inRange(qint64 raw, quint64 upper)
{
    // A negative value wraps to a huge unsigned one, so the single comparison also rejects the -1
    // of a missing field.
    return static_cast<quint64>(raw) <= upper;
}

} // namespace

CameraIdentity parseCameraIdentity(const QJsonObject& answer)
{
    const QJsonObject info = answer.value(QLatin1String("info")).toObject();
    CameraIdentity identity;
    identity.modelName = info.value(QLatin1String("model_name")).toString();
    identity.serialNumber = info.value(QLatin1String("serial_number")).toString();
    identity.firmwareVersion = info.value(QLatin1String("firmware_version")).toString();
    identity.modelNumber = narrow(readInteger(info.value(QLatin1String("model_number"))));
    return identity;
}

CameraObservation parseCameraObservation(const QJsonObject& answer)
{
    const QJsonObject status = answer.value(QLatin1String("status")).toObject();
    const auto raw = [&status](const char* id) { return readInteger(status.value(QLatin1String(id))); };

    CameraObservation observation;
    const qint64 encoding = raw("10");
    const qint64 busy = raw("8");
    observation.encoding = encoding == 1;
    observation.busy = busy == 1;
    // Both flags must read exactly 0 or 1. A missing one reads as -1 and makes the observation
    // invalid, so absence is not mistaken for an idle camera.
    observation.valid = (encoding == 0 || encoding == 1) && (busy == 0 || busy == 1);
    observation.usbControlled = narrow(raw("116"));
    observation.uiController = narrow(raw("114"));
    const qint64 battery = raw("70");
    observation.batteryPercent = inRange(battery, 100) ? static_cast<int>(battery) : -1;
    observation.storageState = narrow(raw("33"));
    const qint64 freeKiB = raw("54");
    // The bound keeps the conversion to bytes within qint64: 9000000000000 * 1024 is about 9.2e15.
    observation.freeBytes = inRange(freeKiB, 9000000000000ULL) ? freeKiB * 1024 : -1;
    const qint64 durationSeconds = raw("13");
    observation.recordingDurationUs = inRange(durationSeconds, 999999999ULL) ? durationSeconds * 1000000 : -1;
    // The clock is started only to read its reference time; the session later subtracts this stamp
    // from a new reading to get the observation's age.
    QElapsedTimer clock;
    clock.start();
    observation.receivedMonotonicMs = clock.msecsSinceReference();
    return observation;
}

CameraError checkCameraIdentity(const CameraIdentity& identity)
{
    // Tested before the model, so an incomplete answer is reported as InvalidResponse and not as
    // an unsupported camera.
    if (identity.serialNumber.isEmpty() || identity.firmwareVersion.isEmpty() || identity.modelName.isEmpty())
        return CameraError::make(CameraErrorCode::InvalidResponse, QStringLiteral("Incomplete camera identity"));
    if (identity.modelNumber == 58 && identity.modelName == QLatin1String("HERO11 Black"))
        return {};
    return CameraError::make(CameraErrorCode::UnsupportedCamera, identity.modelName);
}

CameraError checkApiVersion(const QJsonObject& answer, CameraIdentity* identity)
{
    const QJsonValue version = answer.value(QLatin1String("version"));
    if (!version.isString() || version.toString() != QLatin1String("2.0"))
        return CameraError::make(CameraErrorCode::UnsupportedCamera, QStringLiteral("Open GoPro API is not 2.0"));
    // A null identity is allowed when only the check matters.
    if (identity != nullptr) {
        identity->apiMajor = 2;
        identity->apiMinor = 0;
    }
    return {};
}

} // namespace vexo::camera::gopro
