import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VexoZavara.Ui 1.0
import "../theme"

// The camera's live picture with the recording controls, the recording's progress and the
// camera's recovery actions. Every item is a binding on the camera controller; the save button
// only asks the main window, which runs the save dialog.
Rectangle {
    id: viewport

    required property var cameraController

    signal saveRecordingRequested()

    readonly property var camera: viewport.cameraController
    readonly property var durations: [15, 30, 60, 300]
    readonly property string phase: viewport.camera.capturePhase
    readonly property bool livePicture: viewport.camera.previewState === "Live"
                                        && ["Idle", "Preview", "Completed", "Failed"].indexOf(viewport.phase) >= 0
                                        && viewport.camera.connectionState === "Connected"
    readonly property string phaseText: {
        switch (viewport.phase) {
        case "Preparing":
            return qsTr("Preparing recording…")
        case "Starting":
            return qsTr("Starting recording…")
        case "Recording":
            return viewport.camera.recordingElapsedKnown
                ? qsTr("Recording on camera: %1 s").arg(viewport.camera.recordingElapsedSeconds)
                : qsTr("Recording on camera")
        case "Finalizing":
            return qsTr("Finalizing recording…")
        case "AwaitingSave":
            return qsTr("Recording is ready to save")
        case "Downloading":
            return qsTr("Downloading original recording…")
        case "Combining":
            return qsTr("Combining recording into one MP4…")
        case "Restoring":
            return qsTr("Restoring camera settings…")
        case "Reinitializing":
            return qsTr("Reinitializing camera…")
        case "Unknown":
            return qsTr("Camera recording state is unknown")
        }
        if (viewport.phase === "Failed" && viewport.camera.recordingErrorText.length > 0)
            return qsTr("Camera operation failed")
        if (viewport.camera.connectionState !== "Connected")
            return qsTr("Connect a camera to view live video")
        if (viewport.camera.previewState === "Stale")
            return qsTr("Live video is unavailable")
        return qsTr("Waiting for live video…")
    }
    readonly property string messageText: viewport.camera.previewError.length > 0
                                          ? viewport.camera.previewError
                                          : viewport.camera.recordingErrorText.length > 0
                                            ? viewport.camera.recordingErrorText
                                            : viewport.camera.recordingStatusText
    readonly property bool messageIsError: viewport.camera.recordingErrorText.length > 0
                                           || viewport.camera.previewError.length > 0

    color: Theme.surface
    radius: Theme.radiusMedium
    border.width: 1
    border.color: Theme.border
    clip: true

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 1
        spacing: 0

        Rectangle {
            objectName: "cameraHeader"
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            color: Theme.surfaceRaised

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: Theme.spacing12
                anchors.rightMargin: Theme.spacing8
                spacing: Theme.spacing8

                Label {
                    Layout.fillWidth: true
                    text: qsTr("Camera live view")
                    color: Theme.textPrimary
                    font.pixelSize: 14
                    elide: Text.ElideRight
                }

                AppComboBox {
                    id: durationCombo
                    objectName: "durationCombo"

                    readonly property int boundIndex: viewport.durations.indexOf(viewport.camera.recordingDurationSeconds)

                    Layout.preferredWidth: 94
                    Layout.preferredHeight: 36
                    model: viewport.durations
                    currentIndex: durationCombo.boundIndex
                    displayText: qsTr("%1 s").arg(viewport.camera.recordingDurationSeconds)
                    enabled: viewport.camera.canSelectRecordingDuration
                    Accessible.name: qsTr("Recording duration")
                    onActivated: (index) => {
                        viewport.camera.recordingDurationSeconds = viewport.durations[index]
                        // Back to the controller's value, which may have refused this one.
                        durationCombo.currentIndex = Qt.binding(function() { return durationCombo.boundIndex })
                    }
                }

                IconButton {
                    objectName: "startRecordingButton"
                    iconSource: "qrc:/ui/icons/record.svg"
                    toolTipText: qsTr("Start recording on camera")
                    enabled: viewport.camera.canStartRecording
                    onClicked: viewport.camera.startRecording()
                }
            }
        }

        Rectangle {
            objectName: "pictureArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Theme.viewport

            StaticFrameItem {
                objectName: "liveFrame"
                anchors.fill: parent
                visible: viewport.livePicture
                image: viewport.camera.liveImage
            }

            ColumnLayout {
                objectName: "phasePanel"
                anchors.centerIn: parent
                width: Math.max(0, parent.width - 2 * Theme.spacing24)
                visible: !viewport.livePicture
                spacing: Theme.spacing12

                Label {
                    objectName: "phaseText"
                    Layout.fillWidth: true
                    text: viewport.phaseText
                    color: viewport.phase === "Recording" ? Theme.error : Theme.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }

                ProgressBar {
                    objectName: "recordingProgress"
                    Layout.fillWidth: true
                    visible: viewport.phase === "Downloading" || viewport.phase === "Combining"
                    indeterminate: !viewport.camera.recordingProgressKnown || viewport.phase === "Combining"
                    from: 0
                    to: 1
                    value: viewport.camera.recordingTotalBytes > 0
                           ? viewport.camera.recordingTransferredBytes / viewport.camera.recordingTotalBytes
                           : 0
                }

                AppButton {
                    objectName: "saveRecordingButton"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Save recording…")
                    visible: viewport.camera.canSaveRecording
                    onClicked: viewport.saveRecordingRequested()
                }

                AppButton {
                    objectName: "cancelSavingButton"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Cancel saving")
                    visible: viewport.camera.canCancelRecordingDownload
                    onClicked: viewport.camera.cancelRecordingDownload()
                }
            }
        }

        Flow {
            objectName: "recoveryButtons"
            Layout.fillWidth: true
            Layout.margins: Theme.spacing8
            spacing: Theme.spacing8
            visible: viewport.camera.canRestoreCameraSettings || viewport.camera.canRetryLivePreview
                     || viewport.camera.canReinitializeCamera

            AppButton {
                objectName: "viewportReinitializeButton"
                text: qsTr("Reinitialize camera")
                toolTipText: qsTr("Use the camera's current settings and start a new session. Existing videos are kept.")
                visible: viewport.camera.canReinitializeCamera
                enabled: viewport.camera.canReinitializeCamera
                onClicked: reinitializeConfirmation.request()
            }
            AppButton {
                objectName: "restoreSettingsButton"
                text: qsTr("Restore camera settings")
                visible: viewport.camera.canRestoreCameraSettings
                onClicked: viewport.camera.restoreCameraSettings()
            }
            AppButton {
                objectName: "retryLiveViewButton"
                text: qsTr("Retry live view")
                visible: viewport.camera.canRetryLivePreview
                onClicked: viewport.camera.retryLivePreview()
            }
        }

        Label {
            objectName: "messageLine"
            Layout.fillWidth: true
            Layout.margins: Theme.spacing8
            visible: text.length > 0
            text: viewport.messageText
            color: viewport.messageIsError ? Theme.error : Theme.textSecondary
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }

    CameraReinitializeConfirmation {
        id: reinitializeConfirmation
        objectName: "reinitializeConfirmation"
        camera: viewport.camera
    }
}
