#pragma once

#include "camera/camera_records.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

namespace vexo::camera::gopro {

// Every request the program sends to the camera, by kind. Values are stable: they are the
// `kind` argument of GoProHttpClient::send and appear in logs of the callers.
enum class GoProRequestKind : int {
    CameraInfo = 0,
    ApiVersion = 1,
    CameraState = 2,
    WiredUsbControlOn = 3,
    WiredUsbControlOff = 4,
    SetClientInfo = 5,
    UiControllerExternal = 6,
    UiControllerValue = 7,
    KeepAlive = 8,
    PresetsGet = 9,
    PresetsLoad = 10,
    SetSetting = 11,
    MediaList = 12,
    StreamStart = 13,
    StreamStop = 14,
    ShutterStart = 15,
};

// Completion of one request: the answer object (empty on most failures) and the outcome.
using GoProResponseCallback = std::function<void(const QJsonObject& answer, const CameraError& error)>;

struct GoProRequestTarget {
    QString path;                             // empty for an unknown kind
    QList<QPair<QString, QString>> query;     // in the order sent
    bool mutating = false;                    // the camera's state may change because of it
};

// The path, query and mutating flag of a request kind; `a` and `b` fill the kinds' arguments.
GoProRequestTarget goProRequestTarget(int kind, int a = 0, int b = 0);

} // namespace vexo::camera::gopro
