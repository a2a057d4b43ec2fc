import QtQuick
import QtQuick.Controls
import "../theme"

// A combo box in the theme's colours. The box reads as the secondary button does: raised, lit
// while hovered, pressed or open, muted when disabled. Its list is a raised panel whose rows are
// lit in the accent while hovered or chosen by keys, the way selected text is; the current entry
// is set in demibold with an accent mark.
ComboBox {
    id: control

    hoverEnabled: true
    // The box's own text is drawn by the style from this role.
    palette.buttonText: control.enabled ? Theme.textPrimary : Theme.textMuted
    // The arrow's colour, and the list's scroll indicator.
    palette.dark: Theme.primary
    palette.mid: Theme.borderStrong

    background: Rectangle {
        implicitWidth: 140
        implicitHeight: 40
        radius: Theme.radiusSmall
        color: !control.enabled ? Theme.disabledSurface
             : control.down || control.hovered ? Theme.surfaceHover : Theme.surfaceRaised
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? Theme.primary : Theme.border
    }

    delegate: ItemDelegate {
        id: row

        readonly property bool current: control.currentIndex === index
        readonly property bool lit: row.highlighted || row.down

        width: ListView.view.width
        text: control.textRole ? (Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole])
                               : modelData
        font.weight: row.current ? Font.DemiBold : Font.Normal
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled

        contentItem: Text {
            text: row.text
            font: row.font
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            color: row.lit ? Theme.textOnPrimary : Theme.textPrimary
        }

        background: Rectangle {
            implicitWidth: 100
            implicitHeight: 40
            color: row.down ? Theme.primaryPressed : row.highlighted ? Theme.primary : "transparent"

            Rectangle {
                objectName: "currentEntryMark"
                visible: row.current && !row.lit
                width: 3
                height: parent.height - 2 * Theme.spacing8
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                radius: 1
                color: Theme.primary
            }
        }
    }

    popup.padding: 1
    popup.contentItem: ListView {
        clip: true
        implicitHeight: contentHeight
        model: control.delegateModel
        currentIndex: control.highlightedIndex
        highlightMoveDuration: 0

        ScrollIndicator.vertical: ScrollIndicator { }
    }
    popup.background: Rectangle {
        color: Theme.surfaceRaised
        border.width: 1
        border.color: Theme.borderStrong
        radius: Theme.radiusSmall
    }
}
