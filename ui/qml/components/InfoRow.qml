import QtQuick
import "../theme"

// The value's width follows the row's own width through a plain binding: a width that was
// taken before the row was laid out never sticks.
Item {
    id: root

    property string label: ""
    property string value: ""
    property color valueColor: Theme.textPrimary

    readonly property int spacing: 12

    implicitWidth: labelText.implicitWidth + root.spacing + valueText.implicitWidth
    implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight)

    Text {
        id: labelText
        anchors.left: parent.left
        anchors.right: valueText.left
        anchors.rightMargin: root.spacing
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        font.pixelSize: 12
        color: Theme.textSecondary
        elide: Text.ElideRight
    }

    Text {
        id: valueText
        objectName: "infoRowValue"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, Math.max(0, root.width * 0.58))
        text: root.value
        font.pixelSize: 12
        color: root.valueColor
        horizontalAlignment: Text.AlignRight
        elide: Text.ElideMiddle
    }
}
