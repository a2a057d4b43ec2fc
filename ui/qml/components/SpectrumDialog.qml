import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../theme"

// The dialog that sets up and starts a spectral analysis: capture frame rate, point density and
// worker limit. Its draft values reach the controller only through a successful start.
Dialog {
    id: dialog

    required property var spectrum
    required property var videoSession

    readonly property bool helpVisible: helpButton.helpVisible
    property real draftCaptureFrameRate: 0
    property int draftGridDensityIndex: 1
    property int draftWorkerThreadCount: 0
    readonly property int maximumWorkers: dialog.spectrum ? (dialog.spectrum.maximumWorkerThreadCount || 0) : 0
    readonly property int draftEffectiveWorkerThreadCount: Math.max(1, Math.min(dialog.maximumWorkers,
        dialog.draftWorkerThreadCount === 0 ? dialog.maximumWorkers : dialog.draftWorkerThreadCount))
    property string draftGridPlan: ""
    property string draftValidationMessage: ""
    property string startErrorMessage: ""
    readonly property bool resourcesExpanded: resourcesCard.expanded
    readonly property bool busy: !!dialog.spectrum && !!dialog.spectrum.busy
    readonly property string warningText: dialog.startErrorMessage.length > 0 ? dialog.startErrorMessage
        : dialog.draftValidationMessage.length > 0 ? dialog.draftValidationMessage
        : (dialog.spectrum ? (dialog.spectrum.warningMessage || "") : "")

    readonly property string helpText: [
        qsTr("What will be calculated\nSpectral analysis uses the original video, the shared selected region and the current frame interval. Amplification settings do not change this calculation. The whole available frequency range is calculated; you choose a band afterwards."),
        qsTr("How to set the parameters\nEnter the camera recording frame rate. For slow-motion footage, this may differ from the file's playback rate. Choose the point density: a denser grid examines more image locations, but needs more memory. Read the proposed grid and any validation message before starting."),
        qsTr("How the grid is limited\nThe program first reduces large frames for analysis. Each grid cell must retain at least 4 × 4 analysis pixels, so a small region may use fewer points than requested. The program does not enlarge the image or invent extra points. Signal storage is shared by all points, so a denser grid may require a shorter frame interval."),
        qsTr("When settings take effect\nCalculate spectrum accepts the entered frame rate, density and worker limit only if the request passes validation. Cancel leaves these draft values unapplied. The recording-rate setting is shared with the source video."),
        qsTr("Computing resources\nAutomatic mode selects a worker thread limit for this computer using the same policy as vibration amplification. You can also enter a supported limit manually. This spectrum setting is independent of amplification. Short tasks or memory limits may cause the program to use fewer threads. The worker count does not change the analysis parameters. This limit applies to computation; video decoding and the interface have their own threads. Selecting one worker does not restrict the whole application to one thread."),
        dialog.spectrum ? (dialog.spectrum.analysisHelp || "") : ""
    ].join("\n\n")

    function validateDraft() {
        if (!dialog.spectrum)
            return
        dialog.draftValidationMessage = dialog.spectrum.validateAnalysis(dialog.draftCaptureFrameRate,
            dialog.draftGridDensityIndex, dialog.draftWorkerThreadCount)
        dialog.draftGridPlan = dialog.spectrum.gridPlan(dialog.draftCaptureFrameRate, dialog.draftGridDensityIndex)
    }

    function draftChanged() {
        dialog.startErrorMessage = ""
        dialog.validateDraft()
    }

    // Starts on the next turn of the event loop, so that a field being edited commits first.
    function calculate() {
        calculateButton.forceActiveFocus()
        Qt.callLater(function() {
            dialog.validateDraft()
            if (dialog.spectrum.startAnalysis(dialog.draftCaptureFrameRate, dialog.draftGridDensityIndex,
                                              dialog.draftWorkerThreadCount))
                dialog.accept()
            else
                dialog.startErrorMessage = dialog.spectrum.errorMessage || ""
        })
    }

    function diagnosticAccept() {
        if (!dialog.visible || dialog.helpVisible || !calculateButton.enabled)
            return false
        calculateButton.clicked()
        return true
    }

    function diagnosticRevealResources() {
        resourcesCard.expanded = true
    }

    function openHelp() {
        helpButton.openHelp()
    }

    function closeHelp() {
        helpButton.closeHelp()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(620, (parent ? parent.width : 652) - 32)
    height: Math.min(540, (parent ? parent.height : 572) - 32)
    modal: true
    closePolicy: Popup.CloseOnEscape
    padding: Theme.spacing16
    title: qsTr("Vidizi spectrum analysis")

    onDraftCaptureFrameRateChanged: dialog.draftChanged()
    onDraftGridDensityIndexChanged: dialog.draftChanged()
    onDraftWorkerThreadCountChanged: dialog.draftChanged()

    onAboutToShow: {
        dialog.startErrorMessage = ""
        dialog.draftCaptureFrameRate = dialog.videoSession.captureFrameRate
        if (dialog.spectrum) {
            dialog.draftGridDensityIndex = dialog.spectrum.gridDensityIndex
            dialog.draftWorkerThreadCount = dialog.spectrum.workerThreadCount
        }
        resourcesCard.expanded = false
        dialog.validateDraft()
    }

    Connections {
        target: dialog.spectrum
        ignoreUnknownSignals: true
        function onStateChanged() {
            if (dialog.visible)
                dialog.validateDraft()
        }
    }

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

    contentItem: ScrollView {
        id: scroll
        clip: true
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth
            spacing: Theme.spacing16

            Text {
                objectName: "inputSummaryText"
                Layout.fillWidth: true
                text: dialog.spectrum ? (dialog.spectrum.inputSummary || "") : ""
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                font.pixelSize: 13
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacing8

                NumericField {
                    objectName: "captureFrameRateField"
                    Layout.fillWidth: true
                    label: qsTr("Capture frame rate")
                    suffix: qsTr("FPS")
                    value: dialog.draftCaptureFrameRate
                    minimumValue: 0.001
                    maximumValue: 10000
                    decimals: 3
                    inputEnabled: !dialog.busy
                    onValueCommitted: function(value) { dialog.draftCaptureFrameRate = value }
                }

                HelpButton {
                    id: helpButton
                    objectName: "spectrumDialogHelpButton"
                    Layout.alignment: Qt.AlignBottom
                    Layout.bottomMargin: 6
                    helpTitle: qsTr("Spectrum parameters")
                    helpText: dialog.helpText
                }
            }

            Text {
                objectName: "spectrumDialogWarning"
                Layout.fillWidth: true
                visible: dialog.warningText.length > 0
                text: dialog.warningText
                wrapMode: Text.Wrap
                color: Theme.warning
                font.pixelSize: 13
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.spacing8

                Text {
                    text: qsTr("Point density")
                    color: Theme.textSecondary
                    font.pixelSize: 12
                }

                AppComboBox {
                    id: densityBox
                    objectName: "pointDensityBox"
                    Layout.fillWidth: true
                    model: [qsTr("%1 × %2 (%3 points)").arg(16).arg(8).arg(128),
                            qsTr("%1 × %2 (%3 points)").arg(32).arg(16).arg(512),
                            qsTr("%1 × %2 (%3 points)").arg(64).arg(32).arg(2048)]
                    currentIndex: dialog.draftGridDensityIndex
                    enabled: !dialog.busy
                    Accessible.name: qsTr("Point density")
                    onActivated: function(index) { dialog.draftGridDensityIndex = index }
                }
            }

            Text {
                objectName: "gridPlanText"
                Layout.fillWidth: true
                text: dialog.draftGridPlan
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                font.pixelSize: 13
            }

            InspectorCard {
                id: resourcesCard
                objectName: "computingResourcesCard"
                Layout.fillWidth: true
                title: qsTr("Computing resources")
                description: qsTr("Choose how many worker threads spectral analysis may use.")
                collapsible: true
                expanded: false
                summary: (dialog.draftWorkerThreadCount === 0 ? qsTr("Automatic · %1 threads") : qsTr("Manual · %1 threads"))
                         .arg(Number(dialog.draftEffectiveWorkerThreadCount).toLocaleString(Qt.locale(), "f", 0))

                Switch {
                    id: automaticSwitch
                    objectName: "automaticWorkersSwitch"
                    text: qsTr("Automatic (recommended)")
                    Accessible.description: qsTr("Let the application select the worker count for this computer")
                    enabled: !dialog.busy && dialog.maximumWorkers > 0
                    checked: dialog.draftWorkerThreadCount === 0
                    onToggled: {
                        dialog.draftWorkerThreadCount = automaticSwitch.checked ? 0 : dialog.draftEffectiveWorkerThreadCount
                        // A toggle replaces the binding; the switch keeps following the drafts.
                        automaticSwitch.checked = Qt.binding(function() { return dialog.draftWorkerThreadCount === 0 })
                    }
                }

                NumericField {
                    objectName: "manualWorkerField"
                    Layout.fillWidth: true
                    label: qsTr("Manual worker count")
                    suffix: qsTr("threads")
                    value: dialog.draftEffectiveWorkerThreadCount
                    minimumValue: 1
                    maximumValue: Math.max(1, dialog.maximumWorkers)
                    decimals: 0
                    inputEnabled: !dialog.busy && dialog.draftWorkerThreadCount !== 0 && dialog.maximumWorkers > 0
                    onValueCommitted: function(value) {
                        dialog.draftWorkerThreadCount = Math.max(1, Math.min(dialog.maximumWorkers, Math.round(value)))
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: resourceRows.implicitHeight + 2 * Theme.spacing12
                    color: Theme.viewport
                    radius: Theme.radiusSmall
                    border.width: 1
                    border.color: Theme.border

                    ColumnLayout {
                        id: resourceRows
                        anchors.fill: parent
                        anchors.margins: Theme.spacing12
                        spacing: Theme.spacing8

                        InfoRow {
                            Layout.fillWidth: true
                            label: qsTr("Available logical processors")
                            value: dialog.spectrum ? String(dialog.spectrum.availableLogicalProcessorCount) : ""
                        }
                        InfoRow {
                            objectName: "workerBudgetRow"
                            Layout.fillWidth: true
                            label: qsTr("Worker thread budget")
                            value: qsTr("%1 threads").arg(dialog.draftEffectiveWorkerThreadCount)
                            valueColor: Theme.success
                        }
                    }
                }
            }
        }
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
                objectName: "spectrumDialogCancelButton"
                text: qsTr("Cancel")
                onClicked: dialog.reject()
            }

            AppButton {
                id: calculateButton
                objectName: "calculateSpectrumButton"
                buttonKind: AppButton.Primary
                text: qsTr("Calculate spectrum")
                enabled: !!dialog.spectrum && !!dialog.spectrum.available
                onClicked: dialog.calculate()
            }
        }
    }
}
