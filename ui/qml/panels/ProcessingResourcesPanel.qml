import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../components"
import "../theme"

InspectorCard {
    id: panel

    required property var processingSettings
    readonly property bool automaticMode: panel.processingSettings.workerThreadCount === 0
    readonly property int effectiveThreadCount: Math.max(1, panel.processingSettings.effectiveWorkerThreadCount)

    title: qsTr("Computing resources")
    description: qsTr("Choose how many worker threads the motion processor may use.")

    Switch {
        id: automaticSwitch
        objectName: "automaticWorkersSwitch"
        text: qsTr("Automatic (recommended)")
        Accessible.description: qsTr("Let the application select the worker count for this computer")
        enabled: panel.processingSettings.maximumWorkerThreadCount > 0
        checked: panel.automaticMode
        onClicked: {
            panel.processingSettings.setWorkerThreadCount(
                automaticSwitch.checked ? 0 : Math.min(panel.processingSettings.maximumWorkerThreadCount,
                                                       panel.effectiveThreadCount))
            // The click toggled the switch itself; it follows the settings again.
            automaticSwitch.checked = Qt.binding(function() { return panel.automaticMode })
        }
    }

    NumericField {
        objectName: "manualWorkersField"
        Layout.fillWidth: true
        label: qsTr("Manual worker count")
        suffix: qsTr("threads")
        value: panel.automaticMode ? panel.effectiveThreadCount : panel.processingSettings.workerThreadCount
        minimumValue: 1
        maximumValue: Math.max(1, panel.processingSettings.maximumWorkerThreadCount)
        decimals: 0
        inputEnabled: !panel.automaticMode && panel.processingSettings.maximumWorkerThreadCount > 0
        onValueCommitted: (number) => panel.processingSettings.setWorkerThreadCount(Math.round(number))
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: infoColumn.implicitHeight + 16
        color: Theme.viewport
        radius: Theme.radiusSmall
        border.width: 1
        border.color: Theme.border

        ColumnLayout {
            id: infoColumn
            anchors.fill: parent
            anchors.margins: 8
            spacing: 4

            InfoRow {
                Layout.fillWidth: true
                label: qsTr("Available logical processors")
                value: Number(panel.processingSettings.availableLogicalProcessorCount).toLocaleString(Qt.locale(), "f", 0)
            }

            InfoRow {
                Layout.fillWidth: true
                label: qsTr("Worker threads in use")
                value: qsTr("%1 threads").arg(panel.effectiveThreadCount)
                valueColor: Theme.success
            }
        }
    }

    Text {
        Layout.fillWidth: true
        font.pixelSize: 11
        wrapMode: Text.Wrap
        color: Theme.textMuted
        text: panel.automaticMode ? qsTr("The worker count is selected automatically for the available CPU.")
                                  : qsTr("The selected worker count will be used for motion processing.")
    }
}
