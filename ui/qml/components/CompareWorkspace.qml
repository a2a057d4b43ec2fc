import QtQuick
import QtQuick.Layouts

Item {
    id: workspace

    required property var videoSession
    required property var mediaRuntime
    required property var playback
    required property var preview
    required property var processingSettings
    required property var exporter
    required property var spectrum
    required property var cameraController

    property string sourceMode: "file"
    property int resultTab: 0
    property bool interactionEnabled: true
    property bool regionEditing: false

    // No phase map and no analysis export may run while the result side is used.
    readonly property bool resultInteractionEnabled: workspace.interactionEnabled
                                                     && !(!!workspace.spectrum && (workspace.spectrum.phaseBusy
                                                                                   || workspace.spectrum.reportBusy))

    signal cameraSaveRequested()
    signal spectrumSettingsRequested()
    signal amplificationSettingsRequested()
    signal parametersRequested()
    signal regionEditingRequested()
    signal saveRequested()
    signal openRequested()
    signal fileDropped(url fileUrl)
    signal regionEditingFinished()
    signal regionEditingCancelled()

    function diagnosticUiState() {
        return spectrumResult.diagnosticUiState()
    }

    function diagnosticUiAction(request) {
        return spectrumResult.diagnosticUiAction(request)
    }

    RowLayout {
        anchors.fill: parent
        spacing: 12

        StackLayout {
            id: sourceStack
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: 320
            currentIndex: workspace.sourceMode === "camera" ? 1 : 0

            VideoViewport {
                objectName: "sourceViewport"
                title: qsTr("Source video")
                sourceViewport: true
                interactionEnabled: workspace.interactionEnabled
                regionEditing: workspace.regionEditing
                videoSession: workspace.videoSession
                mediaRuntime: workspace.mediaRuntime
                playback: workspace.playback
                preview: workspace.preview
                processingSettings: workspace.processingSettings
                exporter: workspace.exporter
                onParametersRequested: workspace.parametersRequested()
                onRegionEditingRequested: workspace.regionEditingRequested()
                onOpenRequested: workspace.openRequested()
                onFileDropped: (fileUrl) => workspace.fileDropped(fileUrl)
                onRegionEditingFinished: workspace.regionEditingFinished()
                onRegionEditingCancelled: workspace.regionEditingCancelled()
            }

            CameraLiveViewport {
                objectName: "cameraLiveViewport"
                cameraController: workspace.cameraController
                onSaveRecordingRequested: workspace.cameraSaveRequested()
            }
        }

        StackLayout {
            id: resultStack
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: 320
            currentIndex: workspace.resultTab

            VideoViewport {
                objectName: "resultViewport"
                title: qsTr("Vibration amplification")
                sourceViewport: false
                interactionEnabled: workspace.resultInteractionEnabled
                videoSession: workspace.videoSession
                mediaRuntime: workspace.mediaRuntime
                playback: workspace.playback
                preview: workspace.preview
                processingSettings: workspace.processingSettings
                exporter: workspace.exporter
                onSaveRequested: workspace.saveRequested()
                onAmplificationSettingsRequested: workspace.amplificationSettingsRequested()
            }

            SpectrumResult {
                id: spectrumResult
                objectName: "spectrumResult"
                spectrum: workspace.spectrum
                canConfigure: workspace.videoSession.ready && workspace.resultInteractionEnabled
                interactionEnabled: workspace.resultInteractionEnabled
                referenceViewportSize: Qt.size(sourceStack.width, Math.max(0, sourceStack.height - 48))
                onSettingsRequested: workspace.spectrumSettingsRequested()
            }
        }
    }
}
