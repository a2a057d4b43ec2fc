import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../theme"

// Asks before a re-initialisation would drop a recording that still waits to be saved. Only
// confirming leads to the controller's call; declining leaves everything as it was.
Dialog {
    id: confirmation

    required property var camera

    // Reinitializes at once, unless a recording waits to be saved: then the user is asked first.
    function request() {
        if (confirmation.camera.capturePhase === "AwaitingSave")
            confirmation.open()
        else
            confirmation.camera.reinitializeCamera()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(520, (parent ? parent.width : 552) - 32)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: Theme.spacing16
    title: qsTr("Reinitialize camera?")

    background: Rectangle {
        color: Theme.surface
        radius: Theme.radiusMedium
        border.width: 1
        border.color: Theme.borderStrong
    }

    header: Label {
        text: confirmation.title
        color: Theme.textPrimary
        font.pixelSize: 16
        font.bold: true
        padding: Theme.spacing16
        bottomPadding: 0
    }

    contentItem: ColumnLayout {
        spacing: Theme.spacing16

        Label {
            objectName: "reinitializeQuestion"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            text: qsTr("The recording has not been saved yet. It stays on the camera's memory card, but after the reinitialization it will no longer be offered for saving here.")
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: Theme.spacing8

            AppButton {
                objectName: "reinitializeConfirmButton"
                text: qsTr("Reinitialize")
                onClicked: {
                    confirmation.close()
                    confirmation.camera.reinitializeCamera()
                }
            }
            AppButton {
                objectName: "reinitializeCancelButton"
                text: qsTr("Keep recording")
                buttonKind: AppButton.Primary
                onClicked: confirmation.reject()
            }
        }
    }
}
