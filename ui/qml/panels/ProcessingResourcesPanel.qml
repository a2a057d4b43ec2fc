import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../theme"
import "../components"

// How many worker threads the motion processor may use: automatic (0) or a manual count.
InspectorCard {
    id: panel

    required property var processingSettings

    readonly property bool automaticMode: panel.processingSettings.workerThreadCount === 0
    readonly property int effectiveThreadCount: Math.max(1, panel.processingSettings.effectiveWorkerThreadCount)
    readonly property int maximumThreads: panel.processingSettings.maximumWorkerThreadCount

    title: qsTr("Computing resources")
    description: qsTr("Choose how many worker threads the motion processor may use.")

    Switch {
        id: automaticSwitch
        objectName: "automaticWorkersSwitch"

        Layout.fillWidth: true
        text: qsTr("Automatic (recommended)")
        enabled: panel.maximumThreads > 0
        checked: panel.automaticMode
        palette.windowText: Theme.textPrimary

        Accessible.description: qsTr("Let the application select the worker count for this computer")

        onClicked: {
            const automatic = automaticSwitch.checked
            // The switch shows the settings again, not its own toggled state.
            automaticSwitch.checked = Qt.binding(function() { return panel.automaticMode })
            panel.processingSettings.setWorkerThreadCount(
                automatic ? 0 : Math.min(panel.maximumThreads, panel.effectiveThreadCount))
        }
    }

    NumericField {
        objectName: "manualWorkersField"
        Layout.fillWidth: true
        label: qsTr("Manual worker count")
        suffix: qsTr("threads")
        value: panel.automaticMode ? panel.effectiveThreadCount : panel.processingSettings.workerThreadCount
        minimumValue: 1
        maximumValue: Math.max(1, panel.maximumThreads)
        decimals: 0
        inputEnabled: !panel.automaticMode && panel.maximumThreads > 0
        onValueCommitted: (value) => panel.processingSettings.setWorkerThreadCount(Math.round(value))
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: infoColumn.implicitHeight + 16
        radius: Theme.radiusSmall
        color: Theme.viewport
        border.width: 1
        border.color: Theme.border

        ColumnLayout {
            id: infoColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 8
            spacing: 6

            InfoRow {
                objectName: "processorsRow"
                Layout.fillWidth: true
                label: qsTr("Available logical processors")
                value: Number(panel.processingSettings.availableLogicalProcessorCount).toLocaleString(Qt.locale(), "f", 0)
            }

            InfoRow {
                objectName: "threadsInUseRow"
                Layout.fillWidth: true
                label: qsTr("Worker threads in use")
                value: qsTr("%1 threads").arg(panel.effectiveThreadCount)
                valueColor: Theme.success
            }
        }
    }

    Text {
        objectName: "workersFootnote"
        Layout.fillWidth: true
        text: panel.automaticMode ? qsTr("The worker count is selected automatically for the available CPU.")
                                  : qsTr("The selected worker count will be used for motion processing.")
        font.pixelSize: 11
        wrapMode: Text.Wrap
        color: Theme.textMuted
    }
}
