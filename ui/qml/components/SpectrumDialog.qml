import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../theme"

// The dialog that sets up and starts a spectral analysis.
Dialog {
    id: dialog

    required property var spectrum
    required property var videoSession

    readonly property bool helpVisible: false
    property real draftCaptureFrameRate: 0
    property int draftGridDensityIndex: 1
    property int draftWorkerThreadCount: 0

    function diagnosticAccept() {
        if (!dialog.visible || !calculateButton.enabled)
            return false
        calculateButton.clicked()
        return true
    }

    function diagnosticRevealResources() {
    }

    function openHelp() {
    }

    function closeHelp() {
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(620, (parent ? parent.width : 652) - 32)
    height: Math.min(540, (parent ? parent.height : 572) - 32)
    modal: true
    closePolicy: Popup.CloseOnEscape
    padding: Theme.spacing16
    title: qsTr("Vidizi spectrum analysis")

    background: Rectangle {
        color: Theme.surface
        radius: Theme.radiusMedium
        border.width: 1
        border.color: Theme.borderStrong
    }

    header: Label {
        text: dialog.title
        color: Theme.textPrimary
        font.pixelSize: 16
        font.bold: true
        padding: Theme.spacing16
        bottomPadding: 0
    }

    onAboutToShow: {
        dialog.draftCaptureFrameRate = dialog.videoSession.captureFrameRate
        if (dialog.spectrum) {
            dialog.draftGridDensityIndex = dialog.spectrum.gridDensityIndex
            dialog.draftWorkerThreadCount = dialog.spectrum.workerThreadCount
        }
    }

    contentItem: Text {
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        text: qsTr("Capture frame rate: %1 FPS").arg(Number(dialog.draftCaptureFrameRate).toLocaleString(Qt.locale(), "f", 3))
    }

    footer: Item {
        implicitHeight: footerRow.implicitHeight + 12 + 16

        RowLayout {
            id: footerRow
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.top: parent.top
            anchors.topMargin: 12
            spacing: Theme.spacing8

            AppButton {
                text: qsTr("Cancel")
                onClicked: dialog.reject()
            }

            AppButton {
                id: calculateButton
                buttonKind: AppButton.Primary
                text: qsTr("Calculate spectrum")
                enabled: !!dialog.spectrum && dialog.spectrum.available
                onClicked: {
                    calculateButton.forceActiveFocus()
                    Qt.callLater(function() {
                        if (dialog.spectrum && dialog.spectrum.startAnalysis(dialog.draftCaptureFrameRate,
                                                                             dialog.draftGridDensityIndex,
                                                                             dialog.draftWorkerThreadCount))
                            dialog.accept()
                    })
                }
            }
        }
    }
}
