import QtQuick
import QtQuick.Controls
import "../theme"

Button {
    id: control

    enum ButtonKind { Primary, Secondary, Ghost }

    property int buttonKind: AppButton.Secondary
    property string toolTipText: ""

    readonly property bool primaryKind: control.buttonKind === AppButton.Primary

    implicitHeight: Theme.controlHeight
    implicitWidth: Math.max(112, control.implicitContentWidth + control.leftPadding + control.rightPadding)
    leftPadding: 16
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8
    hoverEnabled: true
    font.pixelSize: 14
    font.weight: control.primaryKind ? Font.DemiBold : Font.Medium

    contentItem: Text {
        text: control.text
        font: control.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: !control.enabled ? Theme.textMuted
                                : control.primaryKind ? Theme.textOnPrimary : Theme.textPrimary
    }

    background: Rectangle {
        radius: Theme.radiusSmall
        color: {
            if (!control.enabled)
                return Theme.disabledSurface
            if (control.primaryKind)
                return control.pressed ? Theme.primaryPressed : Theme.primary
            if (control.pressed || control.hovered)
                return Theme.surfaceHover
            return control.buttonKind === AppButton.Ghost ? "transparent" : Theme.surfaceRaised
        }
        border.width: control.activeFocus ? 2 : 1
        border.color: {
            const enabledPrimary = control.enabled && control.primaryKind
            if (control.activeFocus)
                return enabledPrimary ? Theme.textOnPrimary : Theme.primary
            return enabledPrimary ? Theme.primary : Theme.border
        }
    }

    ToolTip.visible: control.hovered && control.toolTipText.length > 0
    ToolTip.delay: 500
    ToolTip.text: control.toolTipText

    Accessible.name: control.text
    Accessible.description: control.toolTipText
}
