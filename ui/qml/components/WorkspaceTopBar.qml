import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../theme"

Rectangle {
    id: bar

    required property var videoSession
    property string sourceMode: "file"
    property string cameraStatusText: ""
    property bool cameraConnected: false
    property int resultTab: 0
    property bool operationBusy: false

    signal sourceModeRequested(string mode)
    signal cameraConnectionRequested()
    signal openRequested()
    signal spectrumRequested()
    signal processRequested()

    readonly property bool cameraMode: bar.sourceMode === "camera"

    implicitHeight: 68
    color: Theme.surface
    border.width: 1
    border.color: Theme.border

    RowLayout {
        anchors.fill: parent
        anchors.margins: Theme.spacing12
        spacing: Theme.spacing12

        AppComboBox {
            id: sourceSelector
            objectName: "sourceSelector"
            Layout.preferredWidth: 130
            implicitHeight: Theme.controlHeight
            model: [qsTr("File"), qsTr("Camera")]
            currentIndex: bar.cameraMode ? 1 : 0
            Accessible.name: qsTr("Source")
            // Only a choice of the user asks for a mode, never the binding above.
            onActivated: (index) => bar.sourceModeRequested(index === 1 ? "camera" : "file")
        }

        AppButton {
            objectName: "openVideoButton"
            visible: !bar.cameraMode
            enabled: !bar.operationBusy
            text: qsTr("Open video")
            onClicked: bar.openRequested()
        }

        AppButton {
            objectName: "cameraButton"
            visible: bar.cameraMode
            text: bar.cameraConnected ? qsTr("Camera…") : qsTr("Connect camera")
            toolTipText: bar.cameraStatusText
            onClicked: bar.cameraConnectionRequested()
        }

        Text {
            objectName: "sourceNameText"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            elide: Text.ElideMiddle
            color: Theme.textSecondary
            text: bar.cameraMode ? bar.cameraStatusText
                                 : bar.videoSession.fileName.length > 0 ? bar.videoSession.fileName
                                                                        : qsTr("No video selected")
        }

        AppButton {
            objectName: "spectrumSectionButton"
            buttonKind: bar.resultTab === 1 ? AppButton.Primary : AppButton.Secondary
            text: qsTr("Spectral analysis")
            toolTipText: qsTr("Show spectral analysis")
            onClicked: bar.spectrumRequested()
        }

        AppButton {
            objectName: "amplificationSectionButton"
            buttonKind: bar.resultTab === 0 ? AppButton.Primary : AppButton.Secondary
            text: qsTr("Vibration amplification")
            toolTipText: qsTr("Show vibration amplification")
            onClicked: bar.processRequested()
        }
    }
}
