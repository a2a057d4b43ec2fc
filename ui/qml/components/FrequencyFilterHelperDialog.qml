import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../panels"
import "../theme"

Dialog {
    id: helper

    required property var processingSettings
    property bool acceptingEdits: false

    // Ends editing before the dialog goes, so that a deferred "Apply band" does nothing.
    function finishAndClose() {
        if (!helper.visible)
            return
        closeButton.forceActiveFocus()
        helper.acceptingEdits = false
        helper.close()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(720, (parent ? parent.width : 752) - 32)
    height: Math.min(640, (parent ? parent.height : 672) - 32)
    modal: true
    closePolicy: Popup.CloseOnEscape
    padding: Theme.spacing16
    title: qsTr("Frequency filter helper")

    background: Rectangle {
        color: Theme.surface
        radius: Theme.radiusMedium
        border.width: 1
        border.color: Theme.borderStrong
    }

    header: Label {
        text: helper.title
        color: Theme.textPrimary
        font.pixelSize: 16
        font.bold: true
        elide: Text.ElideRight
        padding: Theme.spacing16
        bottomPadding: 0
    }

    onAboutToShow: {
        helper.acceptingEdits = true
        rotationPanel.bandApplicationFailed = false
    }
    onAboutToHide: {
        closeButton.forceActiveFocus()
        helper.acceptingEdits = false
    }

    contentItem: ColumnLayout {
        spacing: Theme.spacing12

        Text {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            text: qsTr("Choose a filter band around the shaft rotation frequency: enter the speed, select a harmonic and half-width, then apply the band.")
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            RotationPanel {
                id: rotationPanel
                objectName: "rotationPanel"
                width: scroll.availableWidth
                enabled: helper.acceptingEdits
                processingSettings: helper.processingSettings
            }
        }
    }

    footer: Item {
        implicitHeight: footerRow.implicitHeight + 12 + 16

        RowLayout {
            id: footerRow
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: Theme.spacing16
            anchors.rightMargin: Theme.spacing16
            anchors.topMargin: 12
            spacing: Theme.spacing12

            Text {
                Layout.fillWidth: true
                font.pixelSize: 12
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                text: qsTr("Apply band changes the filter settings only. Close this helper, then choose Start amplification in Vibration amplification.")
            }

            AppButton {
                id: closeButton
                objectName: "helperCloseButton"
                text: qsTr("Close")
                onClicked: helper.finishAndClose()
            }
        }
    }
}
