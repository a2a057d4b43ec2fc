import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../components"
import "../theme"

InspectorCard {
    id: panel

    required property var videoSession

    readonly property bool ready: panel.videoSession.ready
    readonly property string notAvailable: qsTr("Not available")

    function integerText(value) {
        return Number(value).toLocaleString(Qt.locale(), "f", 0)
    }

    readonly property string captureRateText: {
        if (!panel.ready)
            return panel.notAvailable
        const rate = panel.videoSession.captureFrameRate
        if (rate <= 0)
            return qsTr("Not reported")
        return qsTr("%1 - %2").arg(qsTr("%1 FPS").arg(Number(rate).toLocaleString(Qt.locale(), "f", 3)))
                              .arg(panel.videoSession.captureFrameRateManual ? qsTr("Manual") : qsTr("Metadata"))
    }

    title: qsTr("Source")
    description: panel.videoSession.cancelling ? qsTr("Stopping metadata analysis safely.")
                 : panel.videoSession.busy ? qsTr("Reading metadata and validating the frame time grid.")
                 : panel.ready ? qsTr("Metadata analysis completed.")
                 : panel.videoSession.hasError ? qsTr("The source video could not be analyzed.")
                 : panel.videoSession.cancelled ? qsTr("Metadata analysis was cancelled.")
                 : qsTr("Open a source video to inspect its recording parameters.")

    RowLayout {
        visible: panel.videoSession.busy
        spacing: Theme.spacing8

        BusyIndicator {
            implicitWidth: 22
            implicitHeight: 22
            running: panel.videoSession.busy
            Accessible.name: panel.videoSession.cancelling ? qsTr("Cancelling video analysis") : qsTr("Analyzing video")
        }

        Text {
            font.pixelSize: 12
            color: Theme.textSecondary
            text: panel.videoSession.cancelling ? qsTr("Cancelling…") : qsTr("Analyzing…")
        }
    }

    Text {
        Layout.fillWidth: true
        visible: panel.videoSession.hasError
        font.pixelSize: 12
        lineHeight: 1.2
        wrapMode: Text.Wrap
        color: Theme.error
        text: panel.videoSession.errorMessage
        Accessible.name: qsTr("Video analysis error")
    }

    InfoRow {
        Layout.fillWidth: true
        label: qsTr("File")
        value: panel.videoSession.fileName.length > 0 ? panel.videoSession.fileName : qsTr("Not selected")
        valueColor: panel.videoSession.fileName.length > 0 ? Theme.primary : Theme.textMuted
    }

    InfoRow {
        Layout.fillWidth: true
        label: qsTr("Path")
        value: panel.videoSession.filePath.length > 0 ? panel.videoSession.filePath : qsTr("Not selected")
        valueColor: Theme.textMuted
    }

    InfoRow {
        Layout.fillWidth: true
        label: qsTr("Container")
        value: panel.ready && panel.videoSession.containerName.length > 0 ? panel.videoSession.containerName
                                                                          : panel.notAvailable
        valueColor: panel.ready ? Theme.textPrimary : Theme.textMuted
    }

    InfoRow {
        Layout.fillWidth: true
        label: qsTr("Video codec")
        value: panel.ready && panel.videoSession.codecName.length > 0 ? panel.videoSession.codecName
                                                                      : panel.notAvailable
        valueColor: panel.ready ? Theme.textPrimary : Theme.textMuted
    }

    InfoRow {
        Layout.fillWidth: true
        label: qsTr("Resolution")
        value: panel.ready ? qsTr("%1 × %2 px").arg(panel.integerText(panel.videoSession.frameWidth))
                                               .arg(panel.integerText(panel.videoSession.frameHeight))
                           : panel.notAvailable
        valueColor: panel.ready ? Theme.textPrimary : Theme.textMuted
    }

    InfoRow {
        Layout.fillWidth: true
        label: qsTr("Frames")
        value: panel.ready && panel.videoSession.frameCount > 0 ? panel.integerText(panel.videoSession.frameCount)
                                                                : panel.notAvailable
        valueColor: panel.ready ? Theme.textPrimary : Theme.textMuted
    }

    InfoRow {
        objectName: "captureRateRow"
        Layout.fillWidth: true
        label: panel.videoSession.captureTimingMapRequired ? qsTr("Slow-motion capture frame rate")
                                                           : qsTr("Capture frame rate")
        value: panel.captureRateText
        valueColor: panel.ready && panel.videoSession.captureFrameRate > 0 ? Theme.textPrimary : Theme.textMuted
    }

    InfoRow {
        Layout.fillWidth: true
        label: qsTr("Time grid")
        value: panel.ready ? (panel.videoSession.variableFrameRate ? qsTr("Variable") : qsTr("Constant"))
                           : panel.notAvailable
        valueColor: !panel.ready ? Theme.textMuted
                    : panel.videoSession.variableFrameRate ? Theme.warning : Theme.textPrimary
    }

    Rectangle {
        Layout.fillWidth: true
        visible: panel.videoSession.captureFrameRateRequired
        implicitHeight: noticeText.implicitHeight + 16
        color: Theme.viewport
        radius: Theme.radiusSmall
        border.width: 1
        border.color: Theme.warning

        Text {
            id: noticeText
            anchors.fill: parent
            anchors.margins: 8
            font.pixelSize: 12
            lineHeight: 1.2
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            text: qsTr("Capture frame rate is not available in this file. Enter the camera recording rate to calculate physical time and vibration frequencies.")
        }
    }
}
