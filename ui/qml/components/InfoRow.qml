import QtQuick
import QtQuick.Layouts
import "../theme"

RowLayout {
    id: root

    property string label: ""
    property string value: ""
    property color valueColor: Theme.textPrimary

    spacing: 12

    Text {
        Layout.fillWidth: true
        text: root.label
        font.pixelSize: 12
        color: Theme.textSecondary
        elide: Text.ElideRight
    }

    Text {
        Layout.maximumWidth: root.width * 0.58
        text: root.value
        font.pixelSize: 12
        color: root.valueColor
        horizontalAlignment: Text.AlignRight
        elide: Text.ElideMiddle
    }
}
