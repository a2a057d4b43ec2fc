import QtQuick
import QtQuick.Layouts
import "../theme"

// A dialog footer's buttons, right-aligned. The margins belong to the whole row, so every button
// stands on one line.
Item {
    id: root

    default property alias buttons: row.data

    implicitHeight: row.implicitHeight + Theme.spacing12 + Theme.spacing16

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: Theme.spacing16
        anchors.rightMargin: Theme.spacing16
        anchors.topMargin: Theme.spacing12
        spacing: Theme.spacing8

        Item { Layout.fillWidth: true }
    }
}
