import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../theme"
import "DecimalFormat.js" as DecimalFormat

// The spectral analysis pane of the compare workspace: the run's state, the five result views,
// candidate and band controls, phase controls, the export entry and the status texts.
Rectangle {
    id: result

    required property var spectrum
    property bool interactionEnabled: true
    property bool canConfigure: false
    property int representation: 0
    property bool analysisWasBusy: false
    property size referenceViewportSize: Qt.size(0, 0)

    readonly property bool ready: !!result.spectrum && !!result.spectrum.ready
    readonly property bool busy: !!result.spectrum && !!result.spectrum.busy
    readonly property bool stale: !!result.spectrum && !!result.spectrum.stale
    readonly property bool cancelling: !!result.spectrum && !!result.spectrum.cancelling
    readonly property var candidates: (result.spectrum && result.spectrum.candidates) || []

    readonly property string diagnosticView: result.representation === 2
        ? ["points", "signal", "local"][pointsView.displayMode] || "points"
        : ["spectrum", "map", "points", "bands", "phase"][result.representation] || "spectrum"
    readonly property bool usesCandidateSelector: result.representation === 1 || result.representation === 2
                                                  || result.representation === 4
    readonly property int selectedCandidateIndex: {
        if (!result.spectrum)
            return -1
        const phaseFrequency = Number(result.spectrum.phaseFrequencyHz) || 0
        if (result.representation === 4 && phaseFrequency <= 0)
            return -1
        const lower = result.spectrum.selectedLowerFrequencyHz
        const upper = result.spectrum.selectedUpperFrequencyHz
        for (let i = 0; i < result.candidates.length; ++i) {
            const c = result.candidates[i]
            if (Math.abs(c.lowerFrequencyHz - lower) <= 1e-9 && Math.abs(c.upperFrequencyHz - upper) <= 1e-9
                    && (result.representation !== 4 || Math.abs(c.frequencyHz - phaseFrequency) <= 1e-9))
                return i
        }
        return -1
    }
    readonly property bool dataInteractionEnabled: result.interactionEnabled && !!result.spectrum
                                                   && !result.spectrum.phaseBusy && !result.spectrum.reportBusy
    readonly property string statusText: result.busy ? (result.spectrum.stageName || "")
        : result.stale ? qsTr("Spectrum is outdated. Recalculate before applying a band.")
        : result.ready ? ""
        : (!!result.spectrum && result.spectrum.cancelled) ? qsTr("Spectrum calculation cancelled")
        : ""
    readonly property string detailsText: {
        if (!result.spectrum)
            return ""
        const parts = [result.statusText,
                       result.ready ? result.spectrum.resultSummary : "",
                       result.spectrum.errorMessage,
                       result.spectrum.warningMessage,
                       result.spectrum.reportMessage,
                       result.spectrum.bandValidationMessage,
                       result.spectrum.bandApplicationMessage,
                       result.ready && result.spectrum.cancelled ? qsTr("Spectrum calculation cancelled") : ""]
        return parts.filter(function(part) { return !!part && String(part).length > 0 }).join("\n\n")
    }
    readonly property string statusLine: {
        if (!result.spectrum)
            return ""
        if (result.spectrum.hasError && result.spectrum.errorMessage)
            return result.spectrum.errorMessage
        if (result.spectrum.warningMessage)
            return result.spectrum.warningMessage
        if (result.ready && result.usesCandidateSelector && result.spectrum.bandValidationMessage)
            return result.spectrum.bandValidationMessage
        if (result.spectrum.reportMessage)
            return result.spectrum.reportMessage
        return result.statusText
    }
    readonly property color statusColor: {
        if (!result.spectrum)
            return Theme.textSecondary
        if (result.spectrum.hasError && result.spectrum.errorMessage)
            return Theme.error
        const bandShown = !result.spectrum.warningMessage && result.ready && result.usesCandidateSelector
                          && !!result.spectrum.bandValidationMessage
        if (result.stale || !!result.spectrum.warningMessage || bandShown)
            return Theme.warning
        return Theme.textSecondary
    }
    readonly property string saveToolTip: {
        if (!result.spectrum)
            return ""
        if (result.spectrum.reportBusy)
            return qsTr("The analysis export is being saved.")
        if (result.busy)
            return qsTr("Wait for spectrum calculation to finish before saving.")
        if (result.spectrum.phaseBusy)
            return qsTr("Wait for phase calculation to finish before saving.")
        if (!result.ready)
            return qsTr("Calculate a spectrum before saving analysis results.")
        if (result.stale)
            return qsTr("The spectrum is outdated. Recalculate it before saving.")
        if (!result.interactionEnabled)
            return qsTr("Wait for the current operation to finish before saving.")
        if (!result.spectrum.canExportReport)
            return qsTr("Recalculate the spectrum to obtain an exportable analysis result.")
        return qsTr("Export analysis")
    }
    readonly property string candidatePlaceholder: {
        if (!result.spectrum)
            return ""
        if (result.representation === 4 && !(Number(result.spectrum.phaseFrequencyHz) > 0))
            return qsTr("Choose a candidate for relative phase")
        if (result.spectrum.selectedUpperFrequencyHz > result.spectrum.selectedLowerFrequencyHz)
            return qsTr("Custom band: %1–%2 Hz").arg(result.frequencyText(result.spectrum.selectedLowerFrequencyHz))
                                               .arg(result.frequencyText(result.spectrum.selectedUpperFrequencyHz))
        return qsTr("No frequency band selected")
    }

    readonly property string candidateSelectionHelp: [
        qsTr("Choosing a band\nThe list shows each candidate frequency and its band's percentage of total spectral power, the same value as in Bands. A dash means power is unavailable. Choosing a candidate updates the band and the single frequency used for relative phase. Switching pages does not change this selection."),
        qsTr("A band drawn on the spectrum can be used even if it does not match a candidate. The list then shows its limits. Relative phase still needs a candidate: select one explicitly if no phase frequency is set."),
        qsTr("Apply to vibration amplification uses the selected band to set the amplification filter; it does not start processing. In Analysis points, selecting a band does not filter the point's temporal signal or local spectrum. Those views continue to show their full available ranges.")
    ].join("\n\n")
    readonly property string bandApplicationHelp: qsTr("Applying a narrow band\nWhen applying a band to vibration amplification, its limits may be widened to suit the fragment duration. The original spectrum band stays unchanged. The wider filter may include neighboring oscillations. Read the application message before starting amplification.")
    readonly property string spectrumHelpText: [
        qsTr("What the graph shows\nThe horizontal axis is frequency in hertz; the vertical axis is relative power of the signal calculated from image changes. Peaks show where a repeated change is more pronounced. The highlighted background is the currently selected frequency band."),
        qsTr("How to navigate\nHover over the curve to read a frequency and power value. Drag with the left mouse button to select a band; releasing the button also zooms into it. Use the wheel to change the scale around the pointer. Double-click to return to the full frequency range. The vertical scale adapts to the visible range, so a peak may look taller after zooming without its value changing."),
        qsTr("How to read the labels\nThe frequency labels beneath the axis mark accepted candidates. Amber leader lines connect shifted labels to their exact positions; this keeps nearby labels readable. Ordinary scale labels are only orientation marks. A fine frequency grid does not by itself mean that two nearby motions can be distinguished."),
        qsTr("Where to look next\nBands lists candidate intervals and their integrated power. Analysis points opens the image locations used in the calculation and gives access to each point's temporal signal and local spectrum. Band map shows relative strength in the selected band. Relative phase compares a chosen signal component with a reference point at one candidate frequency.")
    ].join("\n\n")
    readonly property string viewHelpTitle: result.representation === 1 ? bandMap.helpTitle
        : result.representation === 2 ? pointsView.helpTitle
        : result.representation === 3 ? bandsTable.helpTitle
        : result.representation === 4 ? phaseMap.helpTitle
        : qsTr("Reading the spectrum")
    readonly property string viewHelpText: {
        let text = result.representation === 1 ? bandMap.helpText
            : result.representation === 2 ? pointsView.helpText
            : result.representation === 3 ? bandsTable.helpText
            : result.representation === 4 ? phaseMap.helpText
            : result.spectrumHelpText + "\n\n" + (result.spectrum ? (result.spectrum.analysisHelp || "") : "")
        if (result.usesCandidateSelector)
            text += "\n\n" + result.candidateSelectionHelp
        text += "\n\n" + result.bandApplicationHelp
        text += "\n\n" + result.detailsText
        return text
    }

    readonly property var exportDialog: analysisExportDialog
    readonly property bool exportDialogVisible: !!result.exportDialog && !!result.exportDialog.visible
    readonly property bool exportDestinationVisible: !!result.exportDialog && !!result.exportDialog.destinationVisible
    readonly property bool exportHelpVisible: !!result.exportDialog && !!result.exportDialog.helpVisible
    readonly property bool helpVisible: helpButton.helpVisible

    signal settingsRequested()

    function frequencyText(value) {
        const step = Math.max(0.000001, Number(result.spectrum ? result.spectrum.frequencyStepHz : 0) || 0)
        const decimals = Math.min(5, Math.max(0, Math.ceil(-Math.log10(step)) + 1))
        return DecimalFormat.fixed(value, decimals)
    }

    function showRepresentation(index) {
        result.representation = index
        if (index === 2)
            pointsView.showPoints()
    }

    function openExportDialog() {
        if (result.exportDialog)
            result.exportDialog.open()
    }

    function applyBand() {
        applyButton.forceActiveFocus()
        Qt.callLater(function() { result.spectrum.applyBandToAmplification() })
    }

    function finiteNumber(value) {
        return typeof value === "number" && isFinite(value)
    }

    function diagnosticUiState() {
        let viewState = {}
        if (result.representation === 0)
            viewState = { lower: spectrumPlot.viewLower, upper: spectrumPlot.viewUpper }
        else if (result.representation === 1)
            viewState = bandMap.diagnosticViewState()
        else if (result.representation === 4)
            viewState = phaseMap.diagnosticViewState()
        else if (result.representation === 2)
            viewState = pointsView.diagnosticViewState()
        return {
            view: result.diagnosticView,
            dialogs: {
                analysis_export: result.exportDialogVisible,
                export_destination: result.exportDestinationVisible,
                map_settings: bandMap.controlsVisible,
                help: helpButton.helpVisible || bandMap.controlsHelpVisible || result.exportHelpVisible
            },
            exportFormat: result.exportDialog ? result.exportDialog.formatIndex : 0,
            logarithmicColors: bandMap.logarithmicColors,
            viewState: viewState
        }
    }

    function diagnosticUiAction(request) {
        const ok = { ok: true }
        const fail = function(code) { return { ok: false, error: code } }
        const action = request ? request.action : undefined
        const dialogName = request ? request.dialog : undefined
        const exporter = result.exportDialog

        if (action === "close_dialog") {
            if (dialogName === "analysis_export") {
                if (exporter) {
                    exporter.closeDestination()
                    exporter.closeHelp()
                    exporter.reject()
                }
            } else if (dialogName === "export_destination") {
                if (exporter)
                    exporter.closeDestination()
            } else if (dialogName === "map_settings") {
                bandMap.closeControls()
            } else if (dialogName === "help") {
                helpButton.closeHelp()
                bandMap.closeControlsHelp()
                if (exporter)
                    exporter.closeHelp()
            } else {
                return fail("unsupported_dialog")
            }
            return ok
        }
        if (action === "open_dialog" && dialogName === "export_destination")
            return exporter && exporter.openDestination() ? ok : fail("unavailable")
        if (action === "open_dialog" && dialogName === "help") {
            if (result.exportDialogVisible)
                exporter.openHelp()
            else if (bandMap.controlsVisible)
                bandMap.openControlsHelp()
            else if (result.ready && !result.busy)
                helpButton.openHelp()
            else
                return fail("no_result")
            return ok
        }
        if (action === "set_export_format") {
            if (!result.exportDialogVisible)
                return fail("dialog_not_open")
            const format = request.format
            if (!Number.isInteger(format) || format < 0 || format > 7)
                return fail("invalid_format")
            exporter.formatIndex = format
            return ok
        }
        if (result.exportDialogVisible || bandMap.controlsVisible || helpButton.helpVisible)
            return fail("modal_dialog_open")
        if (!result.ready)
            return fail("no_result")
        if (result.busy)
            return fail("busy")
        if (action === "select_view") {
            const views = { spectrum: 0, map: 1, points: 2, bands: 3, phase: 4, signal: 2, local: 2 }
            const view = request.view
            if (typeof view !== "string" || !views.hasOwnProperty(view))
                return fail("invalid_view")
            if ((view === "signal" || view === "local") && !pointsView.selectedSite)
                return fail("no_selected_point")
            result.showRepresentation(views[view])
            if (view === "signal")
                pointsView.displayMode = 1
            else if (view === "local")
                pointsView.displayMode = 2
            return ok
        }
        if (action === "open_dialog") {
            if (dialogName === "analysis_export") {
                if (!result.interactionEnabled || !result.spectrum.canExportReport || !exporter)
                    return fail("unavailable")
                exporter.open()
                return ok
            }
            if (dialogName === "map_settings" && result.representation === 1) {
                bandMap.openControls()
                return ok
            }
            return fail("unsupported_dialog")
        }
        if (action === "set_map_colors") {
            if (typeof request.logarithmic !== "boolean")
                return fail("invalid_parameters")
            bandMap.logarithmicColors = request.logarithmic
            return ok
        }
        if (action === "reset_view") {
            if (result.representation === 0)
                spectrumPlot.resetView()
            else if (result.representation === 1)
                bandMap.diagnosticResetView()
            else if (result.representation === 4)
                phaseMap.diagnosticResetView()
            else if (result.representation === 2)
                return pointsView.diagnosticResetView()
            else
                return fail("unsupported_view")
            return ok
        }
        if (action === "set_view") {
            if (result.representation === 1)
                return bandMap.diagnosticSetView(request)
            if (result.representation === 4)
                return phaseMap.diagnosticSetView(request)
            if (result.representation === 2)
                return pointsView.diagnosticSetView(request)
            if (result.representation === 3)
                return fail("unsupported_view")
            const lower = request.lower
            const upper = request.upper
            if (!result.finiteNumber(lower) || !result.finiteNumber(upper) || lower < result.spectrum.minimumFrequencyHz
                    || upper > result.spectrum.maximumFrequencyHz || !(upper > lower))
                return fail("invalid_view")
            spectrumPlot.viewLower = lower
            spectrumPlot.viewUpper = upper
            return ok
        }
        return fail("unsupported_action")
    }

    color: Theme.surface
    radius: Theme.radiusMedium
    border.width: 1
    border.color: Theme.border
    clip: true

    onRepresentationChanged: {
        if (result.representation === 2)
            pointsView.showPoints()
    }

    Connections {
        target: result.spectrum
        ignoreUnknownSignals: true
        function onStateChanged() {
            const sites = result.spectrum.diagnosticSites || []
            if (result.analysisWasBusy && !result.spectrum.busy && !result.spectrum.ready && sites.length > 0) {
                pointsView.showPoints()
                result.representation = 2
            }
            result.analysisWasBusy = !!result.spectrum.busy
        }
    }

    AnalysisExportDialog {
        id: analysisExportDialog
        objectName: "analysisExportDialog"
        spectrum: result.spectrum
        logarithmicColors: bandMap.logarithmicColors
    }

    FontMetrics {
        id: buttonMetrics
        font.pixelSize: 14
    }

    // On a short pane the content keeps the height its views need and scrolls: a plot's axis
    // and labels and a map's legend are never cut off. Drags stay with the plots and maps; the
    // wheel and the scroll bar move the content.
    // Turns of the wheel that no view takes (the plots and maps zoom with it) scroll the pane.
    WheelHandler {
        target: null
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        enabled: paneScroll.scrollable
        onWheel: function(event) { paneScroll.scrollByWheel(event) }
    }

    Flickable {
        id: paneScroll
        objectName: "spectrumPaneScroll"
        anchors.fill: parent
        anchors.margins: 1
        clip: true
        interactive: false
        contentWidth: width
        contentHeight: paneContent.height
        boundsBehavior: Flickable.StopAtBounds
        readonly property bool scrollable: contentHeight > height + 0.5

        function scrollByWheel(event) {
            const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 2
            paneScroll.contentY = Math.max(0, Math.min(paneScroll.contentHeight - paneScroll.height,
                                                       paneScroll.contentY - step))
        }

        ScrollBar.vertical: ScrollBar {
            objectName: "spectrumPaneScrollBar"
            policy: paneScroll.scrollable ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff

            // The bar takes the wheel itself.
            WheelHandler {
                target: null
                acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
                onWheel: function(event) { paneScroll.scrollByWheel(event) }
            }
        }

    ColumnLayout {
        id: paneContent
        width: paneScroll.width
        height: Math.max(paneScroll.height, implicitHeight)
        spacing: 0

        Rectangle {
            id: header
            objectName: "spectrumHeader"
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            color: Theme.surfaceRaised
            radius: Theme.radiusMedium

            readonly property var views: [
                { text: qsTr("Spectrum"), representation: 0, icon: "qrc:/ui/icons/local-spectrum.svg" },
                { text: qsTr("Bands"), representation: 3, icon: "qrc:/ui/icons/bands-table.svg" },
                { text: qsTr("Band map"), representation: 1, icon: "qrc:/ui/icons/map.svg" },
                { text: qsTr("Analysis points"), representation: 2, icon: "qrc:/ui/icons/analysis-points.svg" },
                { text: qsTr("Relative phase"), representation: 4, icon: "qrc:/ui/icons/relative-phase.svg" }
            ]
            readonly property real textButtonsWidth: {
                let sum = 0
                for (let i = 0; i < header.views.length; ++i)
                    sum += Math.ceil(buttonMetrics.advanceWidth(header.views[i].text)) + 2 * Theme.spacing8
                return sum
            }
            readonly property bool compact: header.width < Math.ceil(titleText.implicitWidth) + header.textButtonsWidth
                                            + 72 + 8 * Theme.spacing4 + Theme.spacing12

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: Theme.spacing12
                anchors.rightMargin: Theme.spacing8
                spacing: Theme.spacing4

                Text {
                    id: titleText
                    Layout.fillWidth: !result.ready
                    Layout.minimumWidth: 0
                    Layout.preferredWidth: implicitWidth
                    text: qsTr("Spectral analysis")
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                    elide: Text.ElideRight
                }

                IconButton {
                    id: startButton
                    objectName: "spectrumStartButton"
                    Layout.leftMargin: Theme.spacing12
                    iconSource: result.busy ? "qrc:/ui/icons/stop.svg" : "qrc:/ui/icons/start-spectrum.svg"
                    toolTipText: result.busy ? qsTr("Cancel spectral analysis") : qsTr("Configure and start spectral analysis")
                    enabled: result.busy ? !result.cancelling : result.canConfigure
                    onClicked: {
                        if (result.busy)
                            result.spectrum.cancel()
                        else
                            result.settingsRequested()
                    }
                    background: Rectangle {
                        readonly property color base: !startButton.enabled ? Theme.textMuted
                                                      : result.busy ? Theme.error : Theme.success
                        radius: Theme.radiusSmall
                        color: startButton.pressed ? Qt.darker(base, 1.15) : startButton.hovered ? Qt.lighter(base, 1.12) : base
                        border.width: startButton.activeFocus ? 2 : 1
                        border.color: startButton.activeFocus ? Theme.textPrimary : "transparent"
                    }
                }

                Item { Layout.fillWidth: true }

                Repeater {
                    model: result.ready && !header.compact ? header.views : []
                    delegate: AppButton {
                        required property var modelData
                        objectName: "viewButton" + modelData.representation
                        implicitHeight: 36
                        implicitWidth: implicitContentWidth + leftPadding + rightPadding
                        leftPadding: Theme.spacing8
                        rightPadding: Theme.spacing8
                        text: modelData.text
                        toolTipText: modelData.text
                        buttonKind: result.representation === modelData.representation ? AppButton.Primary : AppButton.Secondary
                        onClicked: result.showRepresentation(modelData.representation)
                    }
                }

                Repeater {
                    model: result.ready && header.compact ? header.views : []
                    delegate: IconButton {
                        required property var modelData
                        objectName: "viewIconButton" + modelData.representation
                        iconSource: modelData.icon
                        toolTipText: modelData.text
                        checkable: true
                        checked: result.representation === modelData.representation
                        onClicked: {
                            result.showRepresentation(modelData.representation)
                            checked = Qt.binding(function() { return result.representation === modelData.representation })
                        }
                    }
                }

                // A disabled button gets no hover, so the wrapper shows why saving is unavailable.
                Item {
                    id: saveWrapper
                    objectName: "saveWrapper"
                    readonly property bool hovered: saveHover.hovered
                    implicitWidth: 36
                    implicitHeight: 36
                    HoverHandler { id: saveHover }
                    ToolTip.visible: saveHover.hovered
                    ToolTip.delay: 500
                    ToolTip.text: result.saveToolTip

                    IconButton {
                        id: saveButton
                        objectName: "spectrumSaveButton"
                        anchors.fill: parent
                        iconSource: "qrc:/ui/icons/save.svg"
                        Accessible.name: result.saveToolTip
                        enabled: result.interactionEnabled && !!result.spectrum && !!result.spectrum.canExportReport
                        onClicked: result.openExportDialog()
                    }
                }
            }
        }

        RowLayout {
            id: toolbar
            objectName: "spectrumToolbar"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacing12
            Layout.rightMargin: Theme.spacing12
            Layout.topMargin: Theme.spacing8
            visible: result.ready && !result.busy
            spacing: Theme.spacing8

            AppComboBox {
                id: candidateBox
                objectName: "candidateSelector"
                Layout.fillWidth: true
                Layout.minimumWidth: 80
                visible: result.usesCandidateSelector
                model: result.candidates.map(function(c) {
                    return qsTr("%1 Hz · %2").arg(result.frequencyText(c.frequencyHz))
                        .arg(c.bandPowerAvailable ? DecimalFormat.format(c.relativeBandPower * 100, 4) + "%" : "—")
                })
                currentIndex: result.selectedCandidateIndex
                displayText: candidateBox.currentIndex >= 0 ? candidateBox.currentText : result.candidatePlaceholder
                enabled: result.dataInteractionEnabled && !result.busy && !result.stale && result.candidates.length > 0
                Accessible.name: qsTr("Frequency candidate and band power")
                ToolTip.visible: candidateBox.hovered
                ToolTip.text: candidateBox.displayText
                onActivated: function(index) { result.spectrum.selectCandidate(index) }
            }

            AppComboBox {
                id: axisBox
                objectName: "phaseComponentSelector"
                // Wide enough for the longest entry in the current language.
                implicitContentWidthPolicy: ComboBox.WidestText
                Layout.preferredWidth: Math.max(110, implicitWidth)
                Layout.minimumWidth: implicitWidth
                visible: result.representation === 4
                model: [qsTr("Component X"), qsTr("Component Y")]
                currentIndex: result.spectrum ? (result.spectrum.phaseAxis || 0) : 0
                enabled: result.dataInteractionEnabled && !result.stale
                Accessible.name: qsTr("Phase component")
                onActivated: function(index) { result.spectrum.setPhaseAxis(index) }
            }

            IconButton {
                id: phaseButton
                objectName: "phaseActionButton"
                visible: result.representation === 4
                readonly property bool phaseBusy: !!result.spectrum && !!result.spectrum.phaseBusy
                iconSource: phaseBusy ? "qrc:/ui/icons/stop.svg" : "qrc:/ui/icons/start-spectrum.svg"
                toolTipText: phaseBusy ? (result.spectrum.phaseCancelling ? qsTr("Cancelling phase calculation…")
                                                                          : qsTr("Cancel phase calculation"))
                                       : qsTr("Calculate phase")
                enabled: phaseBusy ? !result.spectrum.phaseCancelling
                                   : result.dataInteractionEnabled && !!result.spectrum && !!result.spectrum.phaseCanCalculate
                onClicked: {
                    if (phaseBusy)
                        result.spectrum.cancelPhaseMap()
                    else
                        result.spectrum.calculatePhaseMap()
                }
                background: Rectangle {
                    readonly property color base: !phaseButton.enabled ? Theme.textMuted
                                                  : phaseButton.phaseBusy ? Theme.error : Theme.success
                    radius: Theme.radiusSmall
                    color: phaseButton.pressed ? Qt.darker(base, 1.15) : phaseButton.hovered ? Qt.lighter(base, 1.12) : base
                    border.width: phaseButton.activeFocus ? 2 : 1
                    border.color: phaseButton.activeFocus ? Theme.textPrimary : "transparent"
                }
            }

            ActivitySpinner {
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                visible: result.representation === 4 && !!result.spectrum && !!result.spectrum.phaseBusy
                running: visible
            }

            IconButton {
                id: applyButton
                objectName: "applyBandButton"
                visible: result.usesCandidateSelector
                iconSource: "qrc:/ui/icons/apply-band.svg"
                toolTipText: qsTr("Apply to vibration amplification")
                enabled: result.dataInteractionEnabled && !result.busy && !!result.spectrum && !!result.spectrum.canApplyBand
                onClicked: result.applyBand()
            }

            IconButton {
                objectName: "mapSettingsButton"
                visible: result.representation === 1
                iconSource: "qrc:/ui/icons/map.svg"
                toolTipText: qsTr("Power map settings")
                onClicked: bandMap.openControls()
            }

            Item {
                Layout.fillWidth: true
                visible: !candidateBox.visible
            }

            HelpButton {
                id: helpButton
                objectName: "spectrumHelpButton"
                visible: result.ready
                helpTitle: result.viewHelpTitle
                helpText: result.viewHelpText
            }
        }

        Text {
            id: statusLineText
            objectName: "spectrumStatusLine"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacing12
            Layout.rightMargin: Theme.spacing12
            Layout.topMargin: !result.ready && !result.busy ? Theme.spacing12 : Theme.spacing4
            visible: !result.busy && result.statusLine.length > 0
            text: result.statusLine
            color: result.statusColor
            font.pixelSize: 12
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            HoverHandler { id: statusHover }
            ToolTip.visible: statusHover.hovered && result.detailsText.length > 0
            ToolTip.text: result.detailsText
        }

        Text {
            objectName: "bandApplicationLine"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacing12
            Layout.rightMargin: Theme.spacing12
            Layout.topMargin: Theme.spacing4
            readonly property string message: result.spectrum ? (result.spectrum.bandApplicationMessage || "") : ""
            visible: result.ready && !result.busy && message.length > 0
            text: message
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pixelSize: 12
        }

        Item {
            objectName: "spectrumBusyPanel"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: result.busy

            ColumnLayout {
                anchors.centerIn: parent
                width: Math.max(0, Math.min(480, parent.width - 2 * Theme.spacing24))
                spacing: Theme.spacing12

                ActivitySpinner {
                    Layout.alignment: Qt.AlignHCenter
                    running: result.busy
                }
                Text {
                    objectName: "spectrumBusyTitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: result.cancelling ? qsTr("Cancelling analysis…") : qsTr("Calculating spectrum…")
                    font.pixelSize: 17
                    color: Theme.textPrimary
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "spectrumStageText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    visible: !result.cancelling
                    text: result.spectrum ? (result.spectrum.stageName || "") : ""
                    font.pixelSize: 13
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.spacing8
                    readonly property real fraction: Math.max(0, Math.min(1, Number(result.spectrum ? result.spectrum.progress : 0) || 0))
                    ProgressBar {
                        Layout.fillWidth: true
                        from: 0
                        to: 1
                        value: parent.fraction
                    }
                    Text {
                        objectName: "spectrumProgressText"
                        text: qsTr("%1%").arg(Math.round(100 * parent.fraction))
                        font.pixelSize: 13
                        color: Theme.textSecondary
                    }
                }
            }
        }

        StackLayout {
            id: stack
            objectName: "spectrumResultStack"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: Theme.spacing8
            visible: result.ready && !result.busy
            currentIndex: result.representation

            ColumnLayout {
                spacing: Theme.spacing4

                SpectrumPlot {
                    id: spectrumPlot
                    objectName: "spectrumPlot"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.minimumWidth: 240
                    spectrum: result.spectrum
                    interactionEnabled: result.dataInteractionEnabled && !result.stale
                    onBandSelected: function(lower, upper) { result.spectrum.setSelectedBand(lower, upper) }
                }

                Text {
                    objectName: "spectrumReadout"
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.spacing12
                    Layout.rightMargin: Theme.spacing12
                    Layout.bottomMargin: Theme.spacing8
                    text: spectrumPlot.hoverReadout.length > 0 ? spectrumPlot.hoverReadout
                        : qsTr("Band: %1–%2 Hz · grid: %3 Hz")
                              .arg(result.frequencyText(result.spectrum ? result.spectrum.selectedLowerFrequencyHz : 0))
                              .arg(result.frequencyText(result.spectrum ? result.spectrum.selectedUpperFrequencyHz : 0))
                              .arg(result.frequencyText(result.spectrum ? result.spectrum.frequencyStepHz : 0))
                    color: Theme.textSecondary
                    font.pixelSize: 12
                    elide: Text.ElideRight
                }
            }

            SpectrumMap {
                id: bandMap
                objectName: "bandMap"
                spectrum: result.spectrum
                interactionEnabled: result.dataInteractionEnabled && !result.stale
                referenceViewportSize: result.referenceViewportSize
            }

            SpectrumDiagnostics {
                id: pointsView
                objectName: "pointsView"
                Layout.margins: Theme.spacing12
                spectrum: result.spectrum
            }

            SpectrumBands {
                id: bandsTable
                objectName: "bandsTable"
                spectrum: result.spectrum
                interactionEnabled: result.dataInteractionEnabled && !result.stale
            }

            SpectrumMap {
                id: phaseMap
                objectName: "phaseMap"
                phaseMode: true
                spectrum: result.spectrum
                interactionEnabled: result.dataInteractionEnabled && !result.stale
                referenceViewportSize: result.referenceViewportSize
            }
        }

        Item {
            objectName: "spectrumEmptyPanel"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !result.ready && !result.busy
            readonly property bool textsShown: !!result.spectrum && !result.spectrum.hasError && !result.spectrum.cancelled

            ColumnLayout {
                anchors.centerIn: parent
                width: Math.max(0, Math.min(480, parent.width - 2 * Theme.spacing24))
                spacing: Theme.spacing8
                visible: parent.textsShown

                Text {
                    objectName: "spectrumEmptyTitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("No spectral analysis result yet")
                    font.pixelSize: 17
                    color: Theme.textPrimary
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("Use the green button in the header to configure and start spectral analysis.")
                    font.pixelSize: 13
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                }
            }
        }
    }
    }
}
