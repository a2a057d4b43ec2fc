import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../theme"

Rectangle {
    id: bar

    required property var videoSession
    required property var playback
    required property var preview
    required property var exporter
    required property var spectrum

    signal aboutRequested()

    readonly property bool spectrumBusy: !!bar.spectrum && bar.spectrum.busy
    readonly property bool spectrumCancelling: !!bar.spectrum && bar.spectrum.cancelling
    readonly property bool busy: bar.exporter.busy || bar.videoSession.busy || bar.preview.busy || bar.spectrumBusy
                                 || bar.playback.busy || bar.playback.playPending || bar.playback.pausePending
                                 || bar.exporter.cancelling || bar.videoSession.cancelling || bar.preview.cancelling
    readonly property bool exportActive: bar.exporter.busy || bar.exporter.cancelling
    readonly property bool sourceActive: bar.videoSession.busy || bar.videoSession.cancelling
    readonly property bool analysisActive: bar.preview.busy || bar.preview.cancelling
    readonly property bool progressVisible: bar.exportActive || bar.sourceActive || bar.analysisActive || bar.spectrumBusy
    readonly property real progress: bar.exportActive ? bar.exporter.progress
                                     : bar.sourceActive ? bar.videoSession.progress
                                     : bar.spectrumBusy ? bar.spectrum.progress
                                     : bar.preview.progress
    readonly property bool progressKnown: !bar.sourceActive || bar.exportActive || bar.videoSession.progressKnown
    readonly property bool failed: bar.exporter.hasError || bar.videoSession.hasError || bar.preview.hasError
                                   || bar.playback.hasError || bar.playback.previewErrorMessage.length > 0
    // Every running or pending job's text comes before the failures in the status text, so a
    // failure is what the bar shows exactly when nothing runs.
    readonly property bool failureShown: bar.failed && !bar.busy && !bar.spectrumCancelling
    readonly property bool anyCancelling: bar.videoSession.cancelling || bar.preview.cancelling
                                          || bar.exporter.cancelling || bar.spectrumCancelling
    readonly property bool cancelVisible: bar.videoSession.busy || bar.preview.busy || bar.exporter.busy
                                          || bar.spectrumBusy

    readonly property string statusText: {
        const spectrum = bar.spectrum
        if (bar.spectrumCancelling)
            return qsTr("Cancelling spectrum calculation…")
        if (bar.spectrumBusy)
            return spectrum.stageName.length > 0 ? spectrum.stageName : qsTr("Calculating motion spectrum…")
        if (bar.exporter.cancelling)
            return qsTr("Cancelling result saving…")
        if (bar.exporter.busy)
            return bar.exporter.stageName.length > 0 ? bar.exporter.stageName : qsTr("Saving analysis result…")
        if (bar.videoSession.cancelling)
            return qsTr("Cancelling source video analysis…")
        if (bar.videoSession.busy)
            return qsTr("Analyzing source video…")
        if (bar.preview.cancelling)
            return qsTr("Cancelling analysis…")
        if (bar.preview.busy)
            return bar.preview.stageName.length > 0 ? bar.preview.stageName : qsTr("Analyzing selected fragment…")
        if (bar.playback.busy && bar.preview.ready && !bar.playback.previewAvailable)
            return qsTr("Preparing analysis result playback…")
        if (bar.playback.playPending)
            return qsTr("Starting playback…")
        if (bar.playback.pausePending)
            return qsTr("Pausing playback…")
        if (bar.playback.busy)
            return qsTr("Preparing video frame…")
        if (bar.exporter.hasError)
            return bar.exporter.errorMessage.length > 0 ? bar.exporter.errorMessage : qsTr("Saving the result failed")
        if (bar.preview.hasError)
            return bar.preview.errorMessage
        if (bar.playback.previewErrorMessage.length > 0)
            return bar.playback.previewErrorMessage
        if (bar.playback.hasError)
            return bar.playback.errorMessage
        if (bar.videoSession.hasError)
            return bar.videoSession.errorMessage
        if (bar.videoSession.cancelled)
            return qsTr("Video analysis cancelled")
        if (bar.playback.playing)
            return qsTr("Playing selected fragment")
        if (bar.exporter.completed)
            return qsTr("Result saved: %1").arg(bar.exporter.destinationFileName)
        if (bar.preview.ready && bar.preview.stale)
            return qsTr("Analysis settings have changed")
        if (bar.preview.ready && bar.playback.previewAvailable)
            return qsTr("Analysis result is ready")
        if (bar.videoSession.ready)
            return qsTr("Source video is ready")
        return qsTr("Ready to open a video")
    }

    readonly property color dotColor: {
        if (bar.failed)
            return Theme.error
        if (bar.exporter.completed)
            return Theme.success
        if (bar.preview.ready && bar.preview.stale)
            return Theme.warning
        if (bar.preview.ready && bar.playback.previewAvailable)
            return Theme.success
        if (bar.videoSession.ready)
            return Theme.success
        if (bar.videoSession.cancelled)
            return Theme.warning
        return Theme.success
    }

    // Exactly one job: the export, else the spectrum analysis, else the preview, else the
    // source analysis.
    function cancelOneJob() {
        if (bar.exporter.busy)
            bar.exporter.cancel()
        else if (bar.spectrumBusy)
            bar.spectrum.cancel()
        else if (bar.preview.busy)
            bar.preview.cancel()
        else if (bar.videoSession.busy)
            bar.videoSession.cancelAnalysis()
    }

    implicitHeight: 48
    color: Theme.surface
    border.width: 1
    border.color: Theme.border

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.spacing16
        anchors.rightMargin: Theme.spacing16
        spacing: Theme.spacing8

        Rectangle {
            objectName: "statusDot"
            visible: !bar.busy
            implicitWidth: 8
            implicitHeight: 8
            radius: 4
            color: bar.dotColor
        }

        ActivitySpinner {
            visible: bar.busy
            running: bar.busy
            implicitWidth: 24
            implicitHeight: 24
            Layout.minimumWidth: 24
            Layout.minimumHeight: 24
            Accessible.name: bar.statusText
        }

        Text {
            objectName: "statusText"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            elide: Text.ElideRight
            font.pixelSize: 12
            color: bar.failureShown ? Theme.error : Theme.textSecondary
            text: bar.statusText
        }

        Text {
            visible: bar.progressVisible && bar.progressKnown
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Theme.textPrimary
            text: qsTr("%1%").arg(Math.round(bar.progress * 100))
        }

        ProgressBar {
            Layout.preferredWidth: 120
            visible: bar.progressVisible
            indeterminate: !bar.progressKnown
            from: 0
            to: 1
            value: bar.progress
        }

        AppButton {
            objectName: "statusCancelButton"
            visible: bar.cancelVisible
            enabled: !bar.anyCancelling
            text: qsTr("Cancel")
            onClicked: bar.cancelOneJob()
        }

        AppButton {
            objectName: "openFolderButton"
            visible: bar.exporter.completed && !bar.busy
            text: qsTr("Open folder")
            onClicked: bar.exporter.openOutputFolder()
        }

        IconButton {
            objectName: "aboutButton"
            iconSource: "qrc:/ui/icons/about.svg"
            toolTipText: qsTr("About")
            onClicked: bar.aboutRequested()
        }
    }
}
