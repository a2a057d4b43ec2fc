import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../theme"

// Asks before a re-initialisation would drop a recording that still waits to be saved. Only
// confirming leads to the controller's call; declining leaves everything as it was.
QuestionDialog {
    id: confirmation

    required property var camera

    // Reinitializes at once, unless a recording waits to be saved: then the user is asked first.
    function request() {
        if (confirmation.camera.capturePhase === "AwaitingSave")
            confirmation.open()
        else
            confirmation.camera.reinitializeCamera()
    }

    title: qsTr("Reinitialize camera?")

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
