import QtQuick
import QtQuick.Controls
import "../theme"

Button {
    id: control

    required property string helpTitle
    required property string helpText
    readonly property bool helpVisible: helpDialog.visible

    function openHelp() {
        helpDialog.open()
    }

    function closeHelp() {
        helpDialog.close()
    }

    implicitWidth: 26
    implicitHeight: 26
    padding: 0
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true

    contentItem: Text {
        text: "i"
        font.bold: true
        font.pixelSize: 15
        color: Theme.textSecondary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: width / 2
        color: control.hovered ? Theme.surfaceHover : Theme.surfaceRaised
        border.width: 1
        border.color: control.activeFocus ? Theme.primary : Theme.borderStrong
    }

    Accessible.name: qsTr("Help: %1").arg(control.helpTitle)
    ToolTip.visible: control.hovered
    ToolTip.delay: 400
    ToolTip.text: qsTr("Help: %1").arg(control.helpTitle)

    onClicked: control.openHelp()

    Dialog {
        id: helpDialog

        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.CloseOnEscape
        width: Math.min(600, (parent ? parent.width : 632) - 32)
        height: Math.min(440, (parent ? parent.height : 472) - 32)
        padding: 16
        title: control.helpTitle

        background: Rectangle {
            color: Theme.surface
            radius: Theme.radiusMedium
            border.width: 1
            border.color: Theme.borderStrong
        }

        header: Label {
            text: helpDialog.title
            color: Theme.textPrimary
            font.pixelSize: 16
            font.bold: true
            elide: Text.ElideRight
            padding: 16
            bottomPadding: 0
        }

        contentItem: ScrollView {
            id: helpScroll
            contentWidth: availableWidth
            clip: true
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            Text {
                objectName: "helpBodyText"
                // A shown scroll bar lies over the right edge: the text keeps clear of it.
                width: helpScroll.availableWidth
                       - (helpScroll.ScrollBar.vertical.visible ? helpScroll.ScrollBar.vertical.width + 4 : 0)
                text: control.helpText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: Theme.textPrimary
            }
        }

        footer: Item {
            implicitHeight: closeButton.implicitHeight + 12 + 16

            AppButton {
                id: closeButton
                objectName: "helpCloseButton"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.top: parent.top
                anchors.topMargin: 12
                text: qsTr("Close")
                onClicked: helpDialog.close()
            }
        }

        onClosed: control.forceActiveFocus()
    }
}
