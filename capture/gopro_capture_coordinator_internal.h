#pragma once

// What the source files of the capture coordinator share: the preview state names, the status
// codes of an operation and the readers of a camera state. Not for use outside the coordinator.

#include "camera/camera_records.h"
#include "camera/capture_phase.h"
#include "camera/gopro/gopro_request.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <limits>

namespace vexo::camera::gopro::coordinator_internal {

inline const QString kPreviewOff = QStringLiteral("Off");
inline const QString kPreviewStarting = QStringLiteral("Starting");
inline const QString kPreviewLive = QStringLiteral("Live");
inline const QString kPreviewStale = QStringLiteral("Stale");
inline const QString kPreviewFailed = QStringLiteral("Failed");
inline const QString kPreviewSuspended = QStringLiteral("Suspended");

inline const QString kShutterOutcomeUnknown = QStringLiteral("shutter_outcome_unknown");

inline constexpr int kStatusOk = 0;
inline constexpr int kStatusRejected = 1;
inline constexpr int kStatusFailed = 2;
inline constexpr int kStatusCancelled = 3;

inline int kindOf(GoProRequestKind kind)
{
    return static_cast<int>(kind);
}

inline qint64 monotonicNowMs()
{
    QElapsedTimer timer;
    timer.start();
    return timer.msecsSinceReference();
}

inline CameraError codeError(CameraErrorCode code, const QString& detail)
{
    return CameraError::make(code, detail);
}

// The integer rule of the camera state: a whole JSON number that fits an int, else decimal
// text; -1 for anything else and for a missing member.
inline int readJsonInt(const QJsonObject& object, const QString& name)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined())
        return -1;
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::isfinite(number) && number == std::floor(number)
            && number >= double(std::numeric_limits<int>::min())
            && number <= double(std::numeric_limits<int>::max()))
            return int(number);
        return -1;
    }
    bool ok = false;
    const int parsed = value.toString().toInt(&ok, 10);
    return ok ? parsed : -1;
}

inline QJsonObject settingsOf(const QJsonObject& state)
{
    return state.value(QLatin1String("settings")).toObject();
}

inline QJsonObject statusOf(const QJsonObject& state)
{
    return state.value(QLatin1String("status")).toObject();
}

inline int settingOf(const QJsonObject& state, int id)
{
    return readJsonInt(settingsOf(state), QString::number(id));
}

inline int statusValue(const QJsonObject& state, int id)
{
    return readJsonInt(statusOf(state), QString::number(id));
}

inline bool isFlatVideoPreset(const QJsonObject& preset)
{
    if (preset.value(QLatin1String("mode")).toString() == QLatin1String("FLAT_MODE_VIDEO"))
        return true;
    return readJsonInt(preset, QStringLiteral("mode")) == 12;
}

// The duration option of setting 156 for a clip length, -1 for an unsupported one.
inline int durationOption(int seconds)
{
    switch (seconds) {
    case 15:
        return 1;
    case 30:
        return 2;
    case 60:
        return 3;
    case 300:
        return 4;
    default:
        return -1;
    }
}

} // namespace vexo::camera::gopro::coordinator_internal
