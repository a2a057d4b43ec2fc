import QtQuick
import QtQuick.Controls
import "../theme"

// The frame of a modal question: centred in the window's overlay, in the theme's colours, with
// its title above the content. A tool tip that stood over the window when the question opened
// (that of the button that asked it, say) is put away, so nothing but the question speaks.
Dialog {
    id: question

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(520, (parent ? parent.width : 552) - 32)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: Theme.spacing16

    onAboutToShow: toolTip.putAway()
    onOpened: toolTip.putAway()

    background: Rectangle {
        color: Theme.surface
        radius: Theme.radiusMedium
        border.width: 1
        border.color: Theme.borderStrong
    }

    header: Label {
        text: question.title
        color: Theme.textPrimary
        font.pixelSize: 16
        font.bold: true
        wrapMode: Text.Wrap
        padding: Theme.spacing16
        bottomPadding: 0

        WindowToolTip {
            id: toolTip
        }
    }
}
