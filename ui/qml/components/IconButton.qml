import QtQuick
import QtQuick.Controls
import "../theme"

Button {
    id: control

    property url iconSource
    property string toolTipText: ""

    implicitWidth: 36
    implicitHeight: 36
    padding: 7
    hoverEnabled: true

    contentItem: Image {
        source: control.iconSource
        sourceSize: Qt.size(22, 22)
        fillMode: Image.PreserveAspectFit
        opacity: control.enabled ? 1.0 : 0.35
    }

    background: Rectangle {
        radius: Theme.radiusSmall
        color: control.checked || control.pressed || control.hovered ? Theme.surfaceHover : "transparent"
        border.width: control.activeFocus ? 2 : 1
        border.color: control.activeFocus || control.checked ? Theme.primary : "transparent"
    }

    ToolTip.visible: control.hovered && control.toolTipText.length > 0
    ToolTip.delay: 500
    ToolTip.text: control.toolTipText

    Accessible.name: control.toolTipText
}
