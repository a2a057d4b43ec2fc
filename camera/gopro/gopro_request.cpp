/*
 * Maps a request kind and its two integer arguments to the path, query and mutating flag of an
 * HTTP request. It is a pure lookup without state, so the same input gives the same target.
 */
#include "camera/gopro/gopro_request.h"

namespace vexo::camera::gopro {

GoProRequestTarget goProRequestTarget(int kind, int a, int b)
{
    // Builds the one-entry query named "p" that the control requests share.
    const auto p = [](const QString& value) { return QList<QPair<QString, QString>>{{QStringLiteral("p"), value}}; };
    const auto n = [](int value) { return QString::number(value); };
    // The switch has no default, which lets compilers warn when a new enumerator lacks a case. An
    // integer outside the enumeration matches nothing and falls through to the end.
    switch (static_cast<GoProRequestKind>(kind)) {
    case GoProRequestKind::CameraInfo:
        return {QStringLiteral("/gp/gpControl/info"), {}, false};
    case GoProRequestKind::ApiVersion:
        return {QStringLiteral("/gopro/version"), {}, false};
    case GoProRequestKind::CameraState:
        return {QStringLiteral("/gopro/camera/state"), {}, false};
    case GoProRequestKind::WiredUsbControlOn:
        return {QStringLiteral("/gopro/camera/control/wired_usb"), p(QStringLiteral("1")), true};
    case GoProRequestKind::WiredUsbControlOff:
        return {QStringLiteral("/gopro/camera/control/wired_usb"), p(QStringLiteral("0")), true};
    case GoProRequestKind::SetClientInfo:
        return {QStringLiteral("/gopro/camera/analytics/set_client_info"), {}, true};
    case GoProRequestKind::UiControllerExternal:
        return {QStringLiteral("/gopro/camera/control/set_ui_controller"), p(QStringLiteral("2")), true};
    case GoProRequestKind::UiControllerValue:
        // The value comes from `a` unchecked. The session uses this kind to put back the
        // controller value it read before taking control.
        return {QStringLiteral("/gopro/camera/control/set_ui_controller"), p(n(a)), true};
    case GoProRequestKind::KeepAlive:
        return {QStringLiteral("/gopro/camera/keep_alive"), {}, false};
    case GoProRequestKind::PresetsGet:
        return {QStringLiteral("/gopro/camera/presets/get"), {}, false};
    case GoProRequestKind::PresetsLoad:
        return {QStringLiteral("/gopro/camera/presets/load"), {{QStringLiteral("id"), n(a)}}, true};
    case GoProRequestKind::SetSetting:
        // The only kind that uses both arguments: a=2, b=9 gives setting=2 and option=9, in that
        // order.
        return {QStringLiteral("/gopro/camera/setting"),
                {{QStringLiteral("setting"), n(a)}, {QStringLiteral("option"), n(b)}}, true};
    case GoProRequestKind::MediaList:
        return {QStringLiteral("/gopro/media/list"), {}, false};
    case GoProRequestKind::StreamStart:
        return {QStringLiteral("/gopro/camera/stream/start"), {{QStringLiteral("port"), QStringLiteral("8554")}}, true};
    case GoProRequestKind::StreamStop:
        return {QStringLiteral("/gopro/camera/stream/stop"), {}, true};
    case GoProRequestKind::ShutterStart:
        return {QStringLiteral("/gopro/camera/shutter/start"), {}, true};
    }
    // An empty path marks the kind as unknown, and the caller has to test for it.
    return {};
}

} // namespace vexo::camera::gopro
