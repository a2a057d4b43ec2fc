import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../theme"

// Finds, chooses, connects, disconnects, retries and re-initialises the camera. Every row is a
// binding on the camera controller; every action is one controller call.
Dialog {
    id: dialog

    required property var cameraController

    readonly property var camera: dialog.cameraController
    readonly property bool searching: dialog.camera.discoveryState === "Searching"
    readonly property bool busy: dialog.searching
                                 || dialog.camera.connectionState === "Connecting"
                                 || dialog.camera.connectionState === "Recovering"
                                 || dialog.camera.capturePhase === "Reinitializing"
    readonly property string operationText: {
        if (dialog.camera.capturePhase === "Reinitializing")
            return qsTr("Reinitializing camera…")
        if (dialog.camera.connectionState === "Connecting")
            return qsTr("Connecting…")
        if (dialog.camera.connectionState === "Recovering")
            return qsTr("Recovering connection…")
        return cameraCombo.count > 0 ? qsTr("Searching for other cameras…") : qsTr("Searching for cameras…")
    }

    // The model's ids carry no braces; a selection written with them still finds its row.
    function plainId(id) {
        return String(id).replace(/^\{/, "").replace(/\}$/, "").toLowerCase()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    width: Math.min(560, (parent ? parent.width : 592) - 32)
    height: Math.min(implicitHeight, (parent ? parent.height : implicitHeight + 32) - 32)
    padding: Theme.spacing16
    title: qsTr("Camera connection")
    standardButtons: Dialog.Close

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

    contentItem: ScrollView {
        id: scroll
        objectName: "cameraDialogScroll"
        clip: true
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            width: scroll.availableWidth
            spacing: Theme.spacing12

            Label {
                Layout.fillWidth: true
                text: qsTr("Turn on the camera and connect it with a USB data cable.")
                color: Theme.textSecondary
                wrapMode: Text.Wrap
            }

            Flow {
                Layout.fillWidth: true
                spacing: Theme.spacing8

                AppButton {
                    objectName: "findCameraButton"
                    text: qsTr("Find camera")
                    enabled: dialog.camera.canDiscover
                    onClicked: dialog.camera.findCameras()
                }
                AppButton {
                    objectName: "cancelSearchButton"
                    text: qsTr("Cancel search")
                    visible: dialog.searching
                    enabled: dialog.camera.canCancelDiscovery
                    onClicked: dialog.camera.cancelDiscovery()
                }
            }

            AppComboBox {
                id: cameraCombo
                objectName: "cameraCombo"

                readonly property int boundIndex: {
                    // Re-evaluated when the rows or the selection change.
                    const rows = cameraCombo.count
                    const wanted = dialog.plainId(dialog.camera.selectedCandidateId)
                    return rows > 0 && wanted.length > 0 ? cameraCombo.indexOfValue(wanted) : -1
                }

                Layout.fillWidth: true
                Layout.preferredHeight: Theme.controlHeight
                model: dialog.camera.devicesModel
                textRole: "displayName"
                valueRole: "candidateId"
                enabled: dialog.camera.canSelectCandidate
                currentIndex: cameraCombo.boundIndex
                displayText: {
                    if (cameraCombo.count === 0)
                        return dialog.searching ? qsTr("Searching for cameras…") : qsTr("No cameras found")
                    if (cameraCombo.currentIndex < 0)
                        return qsTr("Select a camera")
                    return cameraCombo.currentText
                }
                Accessible.name: qsTr("Detected camera")
                onActivated: (index) => {
                    dialog.camera.selectedCandidateId = cameraCombo.valueAt(index)
                    // Back to the controller's choice, which may have refused this one.
                    cameraCombo.currentIndex = Qt.binding(function() { return cameraCombo.boundIndex })
                }
            }

            Flow {
                Layout.fillWidth: true
                spacing: Theme.spacing8

                AppButton {
                    objectName: "connectButton"
                    text: qsTr("Connect")
                    buttonKind: AppButton.Primary
                    enabled: dialog.camera.canConnect
                    onClicked: dialog.camera.connectSelectedCamera()
                }
                AppButton {
                    objectName: "disconnectButton"
                    text: qsTr("Disconnect")
                    enabled: dialog.camera.canDisconnect
                    onClicked: dialog.camera.disconnectCamera()
                }
                AppButton {
                    objectName: "retryConnectionButton"
                    text: qsTr("Retry connection")
                    visible: dialog.camera.canRetryConnection
                    onClicked: dialog.camera.retryConnection()
                }
                AppButton {
                    objectName: "reinitializeButton"
                    text: qsTr("Reinitialize camera")
                    toolTipText: qsTr("Use the camera's current settings and start a new session. Existing videos are kept.")
                    visible: dialog.camera.canReinitializeCamera
                    enabled: dialog.camera.canReinitializeCamera
                    onClicked: reinitializeConfirmation.request()
                }
            }

            RowLayout {
                objectName: "busyRow"
                Layout.fillWidth: true
                visible: dialog.busy
                spacing: Theme.spacing8

                BusyIndicator {
                    objectName: "busyIndicator"
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                    running: dialog.busy
                    Accessible.name: dialog.operationText
                }
                Label {
                    objectName: "operationText"
                    Layout.fillWidth: true
                    text: dialog.operationText
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                }
            }

            Label {
                objectName: "statusText"
                Layout.fillWidth: true
                text: dialog.camera.statusText
                visible: text.length > 0
                color: Theme.textSecondary
                wrapMode: Text.Wrap
            }

            Label {
                objectName: "errorText"
                Layout.fillWidth: true
                text: dialog.camera.errorText
                visible: text.length > 0
                color: Theme.error
                wrapMode: Text.Wrap
            }
        }
    }

    CameraReinitializeConfirmation {
        id: reinitializeConfirmation
        objectName: "reinitializeConfirmation"
        camera: dialog.camera
    }
}
