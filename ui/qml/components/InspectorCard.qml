import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../theme"

Rectangle {
    id: card

    property string title: ""
    property string description: ""
    property bool collapsible: false
    property bool expansionEnabled: true
    property bool expanded: true
    property string summary: ""
    default property alias content: contentColumn.data

    readonly property bool collapsed: card.collapsible && !card.expanded

    // A collapsible card whose expansion is disabled is always collapsed.
    function enforceExpansionRule() {
        if (card.collapsible && !card.expansionEnabled && card.expanded)
            card.expanded = false
    }

    color: Theme.surfaceRaised
    radius: Theme.radiusMedium
    border.width: 1
    border.color: Theme.border
    implicitHeight: column.implicitHeight + 24

    onExpansionEnabledChanged: card.enforceExpansionRule()
    onCollapsibleChanged: card.enforceExpansionRule()
    onExpandedChanged: card.enforceExpansionRule()
    Component.onCompleted: card.enforceExpansionRule()

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 8

        Text {
            Layout.fillWidth: true
            visible: !card.collapsible
            text: card.title
            font.pixelSize: 14
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            color: Theme.textPrimary
        }

        AbstractButton {
            id: header
            objectName: "cardHeader"

            Layout.fillWidth: true
            visible: card.collapsible
            checkable: true
            checked: card.expanded
            padding: 4
            hoverEnabled: true

            Accessible.name: card.title
            Accessible.description: card.summary

            onClicked: {
                if (card.expansionEnabled) {
                    header.forceActiveFocus()
                    card.expanded = !card.expanded
                }
                header.checked = Qt.binding(function() { return card.expanded })
            }

            contentItem: RowLayout {
                spacing: 8

                Text {
                    Layout.alignment: Qt.AlignTop
                    text: card.expanded ? "▾" : "▸"
                    font.pixelSize: 18
                    color: card.expansionEnabled ? Theme.primary : Theme.textMuted
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2

                    Text {
                        Layout.fillWidth: true
                        text: card.title
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                        color: card.expansionEnabled ? Theme.textPrimary : Theme.textMuted
                    }

                    Text {
                        Layout.fillWidth: true
                        visible: card.summary.length > 0
                        text: card.summary
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                        color: Theme.textSecondary
                    }
                }
            }

            background: Rectangle {
                radius: Theme.radiusSmall
                color: header.hovered || header.pressed ? Theme.surfaceHover : "transparent"
                border.width: header.activeFocus ? 2 : 0
                border.color: Theme.primary
            }
        }

        Text {
            Layout.fillWidth: true
            visible: card.description.length > 0 && !card.collapsed
            text: card.description
            font.pixelSize: 12
            lineHeight: 1.2
            wrapMode: Text.Wrap
            color: Theme.textMuted
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            visible: !card.collapsed
            implicitHeight: 1
            color: Theme.border
        }

        ColumnLayout {
            id: contentColumn
            Layout.fillWidth: true
            visible: !card.collapsed
            spacing: 12
        }
    }
}
