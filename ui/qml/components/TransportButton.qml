import QtQuick
import QtQuick.Controls
import "../theme"

Button {
    id: control

    property url iconSource
    property string toolTipText: ""
    property bool primaryAction: false

    implicitWidth: 52
    implicitHeight: 48
    padding: 10
    hoverEnabled: true
    display: AbstractButton.IconOnly
    opacity: control.enabled ? 1.0 : 0.65

    icon.source: control.iconSource
    icon.width: 28
    icon.height: 28
    icon.color: !control.enabled ? Theme.textMuted
                                 : control.primaryAction ? Theme.textOnPrimary : Theme.textPrimary

    background: Rectangle {
        radius: Theme.radiusMedium
        color: {
            if (!control.enabled)
                return Theme.disabledSurface
            if (control.primaryAction) {
                if (control.pressed)
                    return Theme.primaryPressed
                return control.hovered ? Qt.lighter(Theme.primary, 1.12) : Theme.primary
            }
            if (control.pressed)
                return Theme.surface
            return control.hovered ? Theme.surfaceHover : Theme.surfaceRaised
        }
        border.width: control.activeFocus ? 2 : 1
        border.color: {
            const enabledPrimary = control.enabled && control.primaryAction
            if (control.activeFocus)
                return enabledPrimary ? Theme.textPrimary : Theme.primary
            return enabledPrimary ? Theme.primary : Theme.borderStrong
        }
    }

    ToolTip.visible: control.hovered && control.toolTipText.length > 0
    ToolTip.delay: 500
    ToolTip.text: control.toolTipText

    Accessible.name: control.toolTipText
    Accessible.description: control.toolTipText
}
