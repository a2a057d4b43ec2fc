import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../theme"

Rectangle {
    id: bar

    required property var playback
    required property var analysisFragment
    required property var videoSession
    required property var processingSettings
    property bool interactionEnabled: true
    readonly property bool showFragmentWarning: bar.videoSession.ready
                                                && !bar.processingSettings.fragmentDurationSufficient
    readonly property bool stepsEnabled: bar.interactionEnabled && bar.playback.canNavigate
                                         && !bar.playback.playing && !bar.playback.busy
                                         && !bar.playback.playPending && !bar.playback.pausePending

    color: Theme.surface
    radius: Theme.radiusMedium
    border.width: 1
    border.color: Theme.border
    implicitHeight: content.implicitHeight + 24

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            TransportButton {
                id: playButton
                objectName: "playPauseButton"

                readonly property bool showsPause: bar.playback.playing || bar.playback.playPending

                primaryAction: true
                iconSource: playButton.showsPause ? "qrc:/ui/icons/pause.svg" : "qrc:/ui/icons/play.svg"
                toolTipText: playButton.showsPause ? qsTr("Pause video") : qsTr("Play selection")
                enabled: bar.interactionEnabled && bar.playback.canPlay && !bar.playback.pausePending
                onClicked: bar.playback.togglePlayback()
            }

            TransportButton {
                objectName: "previousFrameButton"
                iconSource: "qrc:/ui/icons/previous-frame.svg"
                toolTipText: qsTr("Previous frame")
                enabled: bar.stepsEnabled
                onClicked: bar.playback.stepBackward()
            }

            TransportButton {
                objectName: "nextFrameButton"
                iconSource: "qrc:/ui/icons/next-frame.svg"
                toolTipText: qsTr("Next frame")
                enabled: bar.stepsEnabled
                onClicked: bar.playback.stepForward()
            }

            CheckBox {
                id: loopBox
                objectName: "loopCheckBox"
                text: qsTr("Loop playback")
                checked: bar.playback.loopPlayback
                enabled: bar.interactionEnabled
                onClicked: {
                    bar.playback.loopPlayback = loopBox.checked
                    // The click toggled the box itself; it follows the controller again.
                    loopBox.checked = Qt.binding(function() { return bar.playback.loopPlayback })
                }
            }

            PlaybackTimeline {
                objectName: "playbackTimeline"
                Layout.fillWidth: true
                Layout.minimumWidth: 120
                playback: bar.playback
                analysisFragment: bar.analysisFragment
                interactionEnabled: bar.interactionEnabled
            }

            ColumnLayout {
                spacing: 2

                Text {
                    objectName: "frameCounterText"
                    text: qsTr("Frame %1 / %2")
                          .arg(bar.playback.hasFrame ? bar.playback.currentFrameIndex + 1 : 0)
                          .arg(bar.playback.frameCount)
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }

                Text {
                    objectName: "selectedFramesText"
                    text: qsTr("Selected: %1 frames").arg(bar.analysisFragment.selectedFrameCount)
                    font.pixelSize: 11
                    color: Theme.textSecondary
                }
            }
        }

        Text {
            Layout.fillWidth: true
            visible: bar.analysisFragment.autoStartAdjusted
            text: qsTr("Start moved to frame %1: irregular timing at the beginning.")
                  .arg(bar.analysisFragment.startFrame + 1)
            font.pixelSize: 11
            wrapMode: Text.Wrap
            color: Theme.textSecondary
        }

        Text {
            objectName: "fragmentWarningText"
            Layout.fillWidth: true
            visible: bar.showFragmentWarning
            text: bar.processingSettings.fragmentValidationMessage
            wrapMode: Text.Wrap
            color: Theme.warning
        }
    }
}
