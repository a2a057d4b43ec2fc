import QtQuick
import QtQuick.Controls
import "../theme"

// The camera connection dialog; its owner opens and closes it.
Dialog {
    id: dialog

    required property var cameraController

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.CloseOnEscape
    width: Math.min(560, (parent ? parent.width : 592) - 32)
    padding: Theme.spacing16
    title: qsTr("Camera connection")

    background: Rectangle {
        color: Theme.surface
        radius: Theme.radiusMedium
        border.width: 1
        border.color: Theme.borderStrong
    }

    header: Label {
        text: dialog.title
        color: Theme.textPrimary
        font.pixelSize: 16
        font.bold: true
        padding: Theme.spacing16
        bottomPadding: 0
    }

    contentItem: Text {
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        text: dialog.cameraController.statusText.length > 0 ? dialog.cameraController.statusText
                                                            : dialog.cameraController.connectionState
    }

    footer: Item {
        implicitHeight: closeButton.implicitHeight + 12 + 16

        AppButton {
            id: closeButton
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.top: parent.top
            anchors.topMargin: 12
            text: qsTr("Close")
            onClicked: dialog.close()
        }
    }
}
