import QtQuick
import QtQuick.Layouts
import "../theme"

// The spectral analysis pane of the compare workspace.
Rectangle {
    id: result

    required property var spectrum
    property bool interactionEnabled: true
    property bool canConfigure: false
    property size referenceViewportSize: Qt.size(0, 0)

    signal settingsRequested()

    function diagnosticUiState() {
        return {}
    }

    function diagnosticUiAction(request) {
        return { ok: false, error: "unsupported_action" }
    }

    color: Theme.surface
    radius: Theme.radiusMedium
    border.width: 1
    border.color: Theme.border
    clip: true

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.max(0, Math.min(480, result.width - 40))
        spacing: 12

        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 17
            color: Theme.textPrimary
            text: qsTr("Spectral analysis")
        }

        AppButton {
            objectName: "spectrumSettingsButton"
            Layout.alignment: Qt.AlignHCenter
            enabled: result.canConfigure
            text: qsTr("Configure spectrum analysis")
            onClicked: result.settingsRequested()
        }
    }
}
