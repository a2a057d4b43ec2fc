import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../theme"

Item {
    id: view

    required property var videoSession
    required property var mediaRuntime

    signal openRequested()
    signal fileDropped(url fileUrl)

    readonly property bool busy: view.videoSession.busy
    readonly property bool cancelling: view.videoSession.cancelling
    readonly property bool failed: view.videoSession.hasError
    readonly property bool runtimeMissing: view.videoSession.hasError && view.videoSession.hasSource
                                           && !view.mediaRuntime.available
    readonly property bool dragHovering: dropArea.containsDrag

    readonly property string titleText: view.runtimeMissing ? qsTr("Embedded FFmpeg libraries are unavailable")
                                        : view.cancelling ? qsTr("Cancelling video analysis…")
                                        : view.busy ? qsTr("Analyzing video…")
                                        : view.failed ? qsTr("Could not analyze video")
                                        : view.videoSession.cancelled ? qsTr("Video analysis was cancelled")
                                        : qsTr("Drop a video here")
    readonly property string descriptionText: view.cancelling ? qsTr("Waiting for metadata analysis to stop safely.")
                                              : view.busy ? qsTr("Reading metadata and checking frame timestamps. The interface remains available.")
                                              : view.failed ? view.videoSession.errorMessage
                                              : view.videoSession.cancelled ? qsTr("Choose this file again or open another video.")
                                              : qsTr("Choose an MP4, MOV or AVI file. The original file will remain unchanged.")

    // A drop is taken only while no analysis runs, and only its first file.
    function handleDrop(urls) {
        if (view.busy || !urls || urls.length === 0)
            return false
        view.fileDropped(urls[0])
        return true
    }

    Accessible.name: qsTr("Video file drop area")
    Accessible.role: Accessible.Pane
    Accessible.description: view.descriptionText

    Rectangle {
        id: area
        anchors.fill: parent
        anchors.margins: 16
        radius: Theme.radiusMedium
        color: view.dragHovering ? Theme.surfaceHover : Theme.viewport
        border.width: 2
        border.color: view.dragHovering ? Theme.primary : view.failed ? Theme.error : Theme.borderStrong

        ColumnLayout {
            anchors.centerIn: parent
            width: Math.max(0, Math.min(area.width - 48, 440))
            spacing: 12

            Item {
                Layout.alignment: Qt.AlignHCenter
                visible: !view.busy
                implicitWidth: 64
                implicitHeight: 52

                Rectangle {
                    anchors.centerIn: parent
                    width: 28
                    height: 20
                    radius: 3
                    color: "transparent"
                    border.width: 2
                    border.color: view.failed ? Theme.error : Theme.primary

                    Rectangle {
                        anchors.centerIn: parent
                        width: 6
                        height: 6
                        radius: 3
                        color: view.failed ? Theme.error : Theme.primary
                    }
                }
            }

            ActivitySpinner {
                Layout.alignment: Qt.AlignHCenter
                visible: view.busy
                running: view.busy
                implicitWidth: 48
                implicitHeight: 48
            }

            Text {
                objectName: "emptySourceTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 19
                font.weight: Font.DemiBold
                color: Theme.textPrimary
                text: view.titleText
            }

            Text {
                Layout.fillWidth: true
                visible: view.videoSession.fileName.length > 0
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideMiddle
                font.pixelSize: 14
                color: view.failed ? Theme.error : Theme.primary
                text: view.videoSession.fileName
            }

            Text {
                objectName: "emptySourceDescription"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 13
                lineHeight: 1.25
                color: view.failed ? Theme.error : Theme.textSecondary
                text: view.descriptionText
            }

            Text {
                Layout.fillWidth: true
                visible: view.runtimeMissing && view.mediaRuntime.errorMessage.length > 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.warning
                text: view.mediaRuntime.errorMessage
            }

            AppButton {
                objectName: "chooseVideoButton"
                Layout.alignment: Qt.AlignHCenter
                visible: !view.busy
                text: view.videoSession.hasSource || view.failed || view.videoSession.cancelled
                      ? qsTr("Choose another file") : qsTr("Choose video")
                toolTipText: qsTr("Open the system file dialog")
                onClicked: view.openRequested()
            }

            AppButton {
                objectName: "cancelAnalysisButton"
                Layout.alignment: Qt.AlignHCenter
                visible: view.busy
                enabled: !view.cancelling
                text: view.cancelling ? qsTr("Cancelling…") : qsTr("Cancel analysis")
                toolTipText: qsTr("Stop source video analysis")
                onClicked: view.videoSession.cancelAnalysis()
            }
        }
    }

    DropArea {
        id: dropArea
        objectName: "sourceDropArea"
        anchors.fill: parent
        enabled: !view.busy
        onDropped: (drop) => {
            if (drop.hasUrls && view.handleDrop(drop.urls))
                drop.accept(Qt.CopyAction)
        }
    }
}
