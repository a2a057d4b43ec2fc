import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VexoZavara.Ui 1.0
import "../theme"

Rectangle {
    id: viewport

    required property var videoSession
    required property var mediaRuntime
    required property var playback
    required property var preview
    required property var processingSettings
    required property var exporter

    property string title: ""
    property bool sourceViewport: false
    property bool regionEditing: false
    property bool interactionEnabled: true

    readonly property string resultError: viewport.preview.errorMessage.length > 0
                                          ? viewport.preview.errorMessage
                                          : viewport.playback.previewErrorMessage
    readonly property bool mayPauseForSaving: viewport.playback.playing && viewport.playback.canPlay
                                              && viewport.mediaRuntime.available && viewport.videoSession.ready
                                              && viewport.preview.ready && !viewport.preview.busy
                                              && !viewport.exporter.busy
    readonly property bool saveEnabled: viewport.interactionEnabled
                                        && (viewport.exporter.available || viewport.mayPauseForSaving)
    readonly property string saveToolTip: {
        if (viewport.exporter.busy)
            return qsTr("The video result is being saved.")
        if (viewport.preview.busy)
            return qsTr("Wait for vibration amplification to finish before saving.")
        if (!viewport.preview.ready)
            return qsTr("Calculate vibration amplification before saving a video result.")
        if (!viewport.interactionEnabled)
            return qsTr("Wait for the current operation to finish before saving.")
        if (!viewport.mediaRuntime.available)
            return qsTr("Video saving is unavailable because the media runtime is not ready.")
        if (!viewport.videoSession.ready)
            return qsTr("Wait for the source video to become ready before saving.")
        if (!viewport.saveEnabled)
            return qsTr("Wait for video playback to become ready before saving.")
        if (viewport.preview.stale)
            return qsTr("Save the existing video result; settings have changed since it was calculated.")
        if (viewport.mayPauseForSaving)
            return qsTr("Pause playback and save the video result.")
        return qsTr("Save analysis result")
    }

    signal openRequested()
    signal fileDropped(url fileUrl)
    signal parametersRequested()
    signal regionEditingRequested()
    signal regionEditingFinished()
    signal regionEditingCancelled()
    signal saveRequested()
    signal amplificationSettingsRequested()

    color: Theme.surface
    radius: Theme.radiusMedium
    border.width: 1
    border.color: Theme.border
    clip: true

    Rectangle {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 48
        color: Theme.surfaceRaised
        radius: Theme.radiusMedium

        RowLayout {
            id: headerRow
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 8
            spacing: 4

            readonly property real reserved: {
                let total = headerRow.spacing
                const buttons = [amplificationButton, parametersButton, regionButton, doneButton, resetButton, saveButton]
                for (const button of buttons) {
                    if (button.visible)
                        total += button.implicitWidth + headerRow.spacing
                }
                if (amplificationButton.visible)
                    total += 12
                return total
            }

            Text {
                id: titleText
                Layout.preferredWidth: Math.min(Math.ceil(titleText.implicitWidth) + 1,
                                                Math.max(0, header.width - headerRow.reserved))
                text: viewport.title
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.textPrimary
                elide: Text.ElideRight
            }

            Button {
                id: amplificationButton
                objectName: "amplificationButton"

                readonly property bool previewBusy: viewport.preview.busy
                readonly property color actionColor: amplificationButton.previewBusy ? Theme.error : Theme.success
                readonly property string toolTipText: amplificationButton.previewBusy
                                                      ? qsTr("Cancel vibration amplification")
                                                      : qsTr("Configure and start vibration amplification")

                Layout.leftMargin: 12
                visible: !viewport.sourceViewport
                implicitWidth: 36
                implicitHeight: 36
                padding: 7
                hoverEnabled: true
                enabled: amplificationButton.previewBusy
                         ? !viewport.preview.cancelling
                         : viewport.interactionEnabled && viewport.videoSession.ready
                           && !viewport.videoSession.captureFrameRateRequired
                contentItem: Image {
                    source: amplificationButton.previewBusy ? "qrc:/ui/icons/stop.svg" : "qrc:/ui/icons/start-spectrum.svg"
                    sourceSize: Qt.size(22, 22)
                    fillMode: Image.PreserveAspectFit
                }
                background: Rectangle {
                    radius: Theme.radiusSmall
                    color: !amplificationButton.enabled ? Theme.textMuted
                           : amplificationButton.pressed ? Qt.darker(amplificationButton.actionColor, 1.15)
                           : amplificationButton.hovered ? Qt.lighter(amplificationButton.actionColor, 1.12)
                           : amplificationButton.actionColor
                    border.width: amplificationButton.activeFocus ? 2 : 1
                    border.color: amplificationButton.activeFocus ? Theme.textPrimary : "transparent"
                }
                ToolTip.visible: amplificationButton.hovered
                ToolTip.delay: 500
                ToolTip.text: amplificationButton.toolTipText
                Accessible.name: amplificationButton.toolTipText
                onClicked: {
                    if (amplificationButton.previewBusy)
                        viewport.preview.cancel()
                    else
                        viewport.amplificationSettingsRequested()
                }
            }

            IconButton {
                id: parametersButton
                objectName: "parametersButton"
                visible: viewport.sourceViewport
                iconSource: "qrc:/ui/icons/parameters.svg"
                toolTipText: qsTr("Parameters")
                enabled: viewport.interactionEnabled && viewport.videoSession.ready
                onClicked: viewport.parametersRequested()
            }

            IconButton {
                id: regionButton
                objectName: "regionButton"
                visible: viewport.sourceViewport
                iconSource: "qrc:/ui/icons/roi.svg"
                checkable: false
                checked: viewport.regionEditing
                toolTipText: viewport.regionEditing ? qsTr("Finish region editing") : qsTr("Select region")
                enabled: viewport.interactionEnabled && viewport.videoSession.ready && viewport.playback.hasFrame
                         && !viewport.playback.busy && !viewport.playback.playPending
                         && !viewport.playback.pausePending
                onClicked: {
                    if (viewport.regionEditing)
                        viewport.regionEditingFinished()
                    else
                        viewport.regionEditingRequested()
                }
            }

            Item {
                Layout.fillWidth: true
            }

            AppButton {
                id: doneButton
                objectName: "regionDoneButton"
                visible: viewport.sourceViewport && viewport.regionEditing
                implicitHeight: 36
                implicitWidth: Math.max(0, implicitContentWidth + leftPadding + rightPadding)
                leftPadding: 8
                rightPadding: 8
                text: qsTr("Done")
                onClicked: viewport.regionEditingFinished()
            }

            AppButton {
                id: resetButton
                objectName: "regionResetButton"
                visible: viewport.sourceViewport && viewport.regionEditing
                implicitHeight: 36
                implicitWidth: Math.max(0, implicitContentWidth + leftPadding + rightPadding)
                leftPadding: 8
                rightPadding: 8
                text: qsTr("Reset region")
                onClicked: {
                    viewport.processingSettings.useFullFrame()
                    viewport.regionEditingFinished()
                }
            }

            Item {
                id: saveButton

                visible: !viewport.sourceViewport
                implicitWidth: saveIcon.implicitWidth
                implicitHeight: saveIcon.implicitHeight

                IconButton {
                    id: saveIcon
                    objectName: "saveButton"
                    anchors.fill: parent
                    iconSource: "qrc:/ui/icons/save.svg"
                    toolTipText: viewport.saveToolTip
                    enabled: viewport.saveEnabled
                    // The tooltip comes from the hover area beside it, which also sees a disabled
                    // button (a disabled item's children are disabled too).
                    ToolTip.visible: false
                    onClicked: viewport.saveRequested()
                }

                MouseArea {
                    id: saveHover
                    objectName: "saveHoverArea"
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.NoButton
                    ToolTip.visible: saveHover.containsMouse && viewport.saveToolTip.length > 0
                    ToolTip.delay: 500
                    ToolTip.text: viewport.saveToolTip
                }
            }
        }
    }

    Item {
        id: frameArea
        objectName: "frameArea"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom

        VideoFrameItem {
            id: frameItem
            objectName: "videoFrameItem"
            anchors.fill: parent
            playbackController: viewport.playback
            processedPreview: !viewport.sourceViewport
            visible: viewport.sourceViewport ? viewport.playback.hasFrame : viewport.playback.hasPreviewFrame
            Accessible.name: viewport.sourceViewport ? qsTr("Source video frame") : qsTr("Analysis result frame")
            Accessible.role: Accessible.Graphic
        }

        RegionOverlay {
            objectName: "regionOverlay"
            anchors.fill: parent
            visible: viewport.sourceViewport && frameItem.hasFrame
            frameItem: frameItem
            videoSession: viewport.videoSession
            processingSettings: viewport.processingSettings
            playback: viewport.playback
            editingActive: viewport.sourceViewport && viewport.regionEditing && viewport.interactionEnabled
            onEditingFinished: viewport.regionEditingFinished()
            onEditingCancelled: viewport.regionEditingCancelled()
        }

        EmptySourceView {
            objectName: "emptySourceView"
            anchors.fill: parent
            visible: viewport.sourceViewport && !viewport.videoSession.ready && !viewport.playback.hasFrame
            videoSession: viewport.videoSession
            mediaRuntime: viewport.mediaRuntime
            onOpenRequested: viewport.openRequested()
            onFileDropped: (fileUrl) => viewport.fileDropped(fileUrl)
        }

        Rectangle {
            objectName: "analysisIndicator"
            anchors.centerIn: parent
            visible: viewport.sourceViewport && viewport.playback.hasFrame
                     && (viewport.videoSession.busy || viewport.videoSession.cancelling)
            width: 72
            height: 72
            radius: Theme.radiusMedium
            color: Qt.rgba(0.047, 0.063, 0.082, 0.8)
            border.width: 1
            border.color: Theme.borderStrong

            ActivitySpinner {
                anchors.centerIn: parent
                width: 44
                height: 44
                running: parent.visible
                Accessible.name: viewport.videoSession.cancelling ? qsTr("Cancelling analysis…")
                                                                  : qsTr("Analyzing source video…")
            }
        }

        ColumnLayout {
            objectName: "playbackPreparation"
            anchors.centerIn: parent
            width: Math.max(0, frameArea.width - 40)
            visible: viewport.sourceViewport && viewport.videoSession.ready && !viewport.playback.hasFrame
            spacing: 12

            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                running: !viewport.playback.hasError
            }

            Text {
                objectName: "playbackPreparationText"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: viewport.playback.hasError ? Theme.error : Theme.textSecondary
                text: viewport.playback.hasError ? viewport.playback.errorMessage : qsTr("Preparing video playback…")
            }

            AppButton {
                objectName: "retryPlaybackButton"
                Layout.alignment: Qt.AlignHCenter
                visible: viewport.playback.hasError
                enabled: viewport.interactionEnabled
                text: qsTr("Retry playback")
                onClicked: viewport.playback.retry()
            }
        }

        Rectangle {
            id: resultCover
            objectName: "resultCover"
            anchors.fill: parent
            visible: !viewport.sourceViewport && (viewport.preview.busy || !viewport.playback.hasPreviewFrame)
            color: viewport.playback.hasPreviewFrame ? Theme.scrim : Theme.surface

            ColumnLayout {
                anchors.centerIn: parent
                width: Math.max(0, Math.min(480, frameArea.width - 40))
                spacing: 12

                BusyIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    visible: viewport.preview.busy
                    running: viewport.preview.busy
                }

                Text {
                    objectName: "resultHeadline"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font.pixelSize: 17
                    color: viewport.resultError.length > 0 ? Theme.error : Theme.textPrimary
                    text: viewport.preview.busy
                          ? (viewport.preview.cancelling ? qsTr("Cancelling analysis…") : qsTr("Analyzing selected fragment…"))
                          : viewport.resultError.length > 0 ? viewport.resultError
                          : viewport.preview.stageName.length > 0 ? viewport.preview.stageName
                          : viewport.preview.ready ? qsTr("Preparing video playback…")
                          : qsTr("No vibration amplification result yet")
                }

                Text {
                    Layout.fillWidth: true
                    visible: !viewport.preview.ready && !viewport.preview.busy
                             && viewport.resultError.length === 0 && viewport.preview.stageName.length === 0
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Theme.textSecondary
                    text: qsTr("Use the green button in the header to configure and start vibration amplification.")
                }

                ProgressBar {
                    Layout.fillWidth: true
                    visible: viewport.preview.busy
                    from: 0
                    to: 1
                    value: viewport.preview.progress
                }

                Text {
                    Layout.alignment: Qt.AlignHCenter
                    visible: viewport.preview.busy
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                    text: qsTr("%1%").arg(Math.round(viewport.preview.progress * 100))
                }
            }
        }

        Rectangle {
            objectName: "resultBanner"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 12
            visible: !viewport.sourceViewport && viewport.playback.hasPreviewFrame && !viewport.preview.busy
                     && (viewport.preview.stale || viewport.resultError.length > 0)
            height: bannerText.implicitHeight + 24
            color: Theme.surfaceRaised
            radius: Theme.radiusSmall
            border.width: 1
            border.color: Theme.warning

            Text {
                id: bannerText
                objectName: "resultBannerText"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.margins: 12
                wrapMode: Text.Wrap
                color: viewport.resultError.length > 0 ? Theme.error : Theme.warning
                text: viewport.resultError.length > 0
                      ? viewport.resultError
                      : qsTr("Settings changed. The displayed result keeps its original analysis parameters.")
            }
        }
    }
}
