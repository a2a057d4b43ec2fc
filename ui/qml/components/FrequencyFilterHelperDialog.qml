import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../theme"
import "../panels"

// Derives the filter band from the shaft speed. "Apply band" changes only the band; the user
// then starts the amplification from the processing dialog.
Dialog {
    id: dialog

    required property var processingSettings

    property bool acceptingEdits: false

    readonly property alias rotationPanel: rotationPanel

    // Ends editing first, so that a deferred "Apply band" still pending does nothing.
    function finishAndClose() {
        if (!dialog.visible)
            return
        dialog.stopEditing()
        dialog.close()
    }

    function stopEditing() {
        footerRow.forceActiveFocus()
        dialog.acceptingEdits = false
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(720, parent ? parent.width - 32 : 720)
    height: Math.min(640, parent ? parent.height - 32 : 640)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: Theme.spacing16
    title: qsTr("Frequency filter helper")

    background: Rectangle {
        color: Theme.surface
        radius: Theme.radiusMedium
        border.width: 1
        border.color: Theme.borderStrong
    }

    header: Text {
        leftPadding: Theme.spacing16
        rightPadding: Theme.spacing16
        topPadding: Theme.spacing16
        text: dialog.title
        font.pixelSize: 16
        font.weight: Font.DemiBold
        color: Theme.textPrimary
    }

    onAboutToShow: {
        dialog.acceptingEdits = true
        rotationPanel.bandApplicationFailed = false
    }
    onAboutToHide: dialog.stopEditing()

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacing12

        Text {
            Layout.fillWidth: true
            text: qsTr("Choose a filter band around the shaft rotation frequency: enter the speed, select a harmonic and half-width, then apply the band.")
            font.pixelSize: 12
            wrapMode: Text.Wrap
            color: Theme.textSecondary
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth

            RotationPanel {
                id: rotationPanel
                objectName: "rotationPanel"
                width: scroll.availableWidth
                processingSettings: dialog.processingSettings
                enabled: dialog.acceptingEdits
            }
        }
    }

    footer: Item {
        implicitHeight: footerRow.implicitHeight + 2 * Theme.spacing16

        RowLayout {
            id: footerRow
            objectName: "helperFooter"
            anchors.fill: parent
            anchors.margins: Theme.spacing16
            spacing: Theme.spacing8
            focus: true

            Text {
                Layout.fillWidth: true
                text: qsTr("Apply band changes the filter settings only. Close this helper, then choose Start amplification in Vibration amplification.")
                font.pixelSize: 12
                wrapMode: Text.Wrap
                color: Theme.textSecondary
            }

            AppButton {
                objectName: "helperCloseButton"
                text: qsTr("Close")
                onClicked: dialog.finishAndClose()
            }
        }
    }
}
