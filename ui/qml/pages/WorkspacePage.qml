import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../components"
import "../panels"
import "../theme"

Item {
    id: page

    required property var videoSession
    required property var mediaRuntime
    required property var analysisFragment
    required property var processingSettings
    required property var playback
    required property var preview
    required property var exporter
    required property var spectrum
    required property var cameraController

    property int resultTab: 0
    property bool amplificationWasBusy: false
    property string sourceMode: "file"
    property string cameraStatusText: ""
    property bool cameraConnected: false
    property bool regionEditing: false
    property bool regionEditPending: false

    readonly property bool spectrumWork: !!page.spectrum
                                         && (page.spectrum.busy || page.spectrum.phaseBusy || page.spectrum.reportBusy)
    readonly property bool operationBusy: page.videoSession.busy || page.preview.busy || page.exporter.busy
                                          || page.spectrumWork

    signal cameraSaveRequested()
    signal sourceModeRequested(string mode)
    signal cameraConnectionRequested()
    signal openRequested()
    signal fileDropped(url fileUrl)
    signal saveRequested()
    signal analysisRequested()
    signal aboutRequested()

    readonly property bool playbackMoving: page.playback.playing || page.playback.playPending
                                           || page.playback.pausePending || page.playback.busy

    function requestRegionEditing() {
        if (page.playback.playing || page.playback.playPending) {
            page.regionEditPending = true
            page.playback.pause()
        } else {
            page.regionEditing = true
        }
    }

    function openAmplificationSettings() {
        page.regionEditing = false
        page.playback.pause()
        processingDialog.open()
    }

    function openSpectrumSettings() {
        page.regionEditing = false
        page.playback.pause()
        spectrumDialog.open()
    }

    function isFiniteNumber(value) {
        return typeof value === "number" && isFinite(value)
    }

    // Every given entry must be allowed and a finite number.
    function validEntries(parameters, allowed) {
        for (const key in parameters) {
            if (allowed.indexOf(key) < 0 || !page.isFiniteNumber(parameters[key]))
                return false
        }
        return true
    }

    function diagnosticUiState() {
        const state = compareWorkspace.diagnosticUiState() || {}
        state.section = page.resultTab === 1 ? "spectrum" : "amplification"
        state.regionEditing = page.regionEditing
        state.regionEditPending = page.regionEditPending
        const dialogs = state.dialogs || {}
        dialogs.amplification_settings = processingDialog.visible
        dialogs.frequency_filter_helper = processingDialog.filterHelperVisible
        dialogs.spectrum_settings = spectrumDialog.visible
        dialogs.video_parameters = parametersDialog.visible
        if (spectrumDialog.helpVisible)
            dialogs.help = true
        state.dialogs = dialogs
        state.amplificationSections = processingDialog.diagnosticSections()
        state.spectrumDraft = {
            captureFrameRate: spectrumDialog.draftCaptureFrameRate,
            gridDensityIndex: spectrumDialog.draftGridDensityIndex,
            workerThreadCount: spectrumDialog.draftWorkerThreadCount
        }
        return state
    }

    function setSpectrumParameters(parameters) {
        if (!page.validEntries(parameters, ["captureFrameRate", "gridDensityIndex", "workerThreadCount"]))
            return { ok: false, error: "invalid_parameters" }
        const rate = parameters.hasOwnProperty("captureFrameRate") ? parameters.captureFrameRate
                                                                   : spectrumDialog.draftCaptureFrameRate
        const density = parameters.hasOwnProperty("gridDensityIndex") ? parameters.gridDensityIndex
                                                                      : spectrumDialog.draftGridDensityIndex
        const workers = parameters.hasOwnProperty("workerThreadCount") ? parameters.workerThreadCount
                                                                       : spectrumDialog.draftWorkerThreadCount
        const maximumWorkers = page.spectrum ? page.spectrum.maximumWorkerThreadCount : 0
        if (!(rate > 0 && rate <= 10000) || !Number.isInteger(density) || density < 0 || density > 2
                || !Number.isInteger(workers) || workers < 0 || workers > maximumWorkers)
            return { ok: false, error: "invalid_parameters" }
        spectrumDialog.draftCaptureFrameRate = rate
        spectrumDialog.draftGridDensityIndex = density
        spectrumDialog.draftWorkerThreadCount = workers
        if (parameters.hasOwnProperty("workerThreadCount"))
            spectrumDialog.diagnosticRevealResources()
        return { ok: true }
    }

    function setAmplificationParameters(parameters) {
        const allowed = ["captureFrameRate", "lowerFrequencyHz", "upperFrequencyHz", "amplificationFactor",
                         "workerThreadCount"]
        if (!page.validEntries(parameters, allowed))
            return { ok: false, error: "invalid_parameters" }
        const settings = page.processingSettings
        const given = function(key) { return parameters.hasOwnProperty(key) }
        const rate = given("captureFrameRate") ? parameters.captureFrameRate : page.videoSession.captureFrameRate
        const lower = given("lowerFrequencyHz") ? parameters.lowerFrequencyHz : settings.lowerFrequencyHz
        const upper = given("upperFrequencyHz") ? parameters.upperFrequencyHz : settings.upperFrequencyHz
        const factor = given("amplificationFactor") ? parameters.amplificationFactor : settings.amplificationFactor
        const workers = given("workerThreadCount") ? parameters.workerThreadCount : settings.workerThreadCount
        if (!(rate > 0 && rate <= 10000) || !(lower >= 0) || !(upper > lower) || !(upper < rate / 2)
                || factor < settings.minimumAmplificationFactor || factor > settings.maximumAmplificationFactor
                || !Number.isInteger(workers) || workers < 0 || workers > settings.maximumWorkerThreadCount)
            return { ok: false, error: "invalid_parameters" }
        if (given("captureFrameRate"))
            page.videoSession.setCaptureFrameRate(rate)
        if (given("lowerFrequencyHz") || given("upperFrequencyHz"))
            settings.setFrequencyBand(lower, upper)
        if (given("amplificationFactor"))
            settings.setAmplificationFactor(factor)
        if (given("workerThreadCount"))
            settings.setWorkerThreadCount(workers)
        processingDialog.diagnosticRevealParameters(parameters)
        return { ok: true }
    }

    function diagnosticUiAction(request) {
        const action = request.action
        const dialog = request.dialog
        const okResult = { ok: true }
        const fail = function(code) { return { ok: false, error: code } }

        if (action === "close_dialog") {
            if (dialog === "frequency_filter_helper") {
                processingDialog.diagnosticCloseFilterHelper()
                return okResult
            }
            if (dialog === "amplification_settings") {
                processingDialog.close()
                return okResult
            }
            if (dialog === "spectrum_settings") {
                spectrumDialog.closeHelp()
                spectrumDialog.reject()
                return okResult
            }
            if (dialog === "video_parameters") {
                parametersDialog.close()
                return okResult
            }
            if (dialog === "help" && spectrumDialog.helpVisible) {
                spectrumDialog.closeHelp()
                return okResult
            }
            return compareWorkspace.diagnosticUiAction(request)
        }
        if (action === "open_dialog" && dialog === "help" && spectrumDialog.visible) {
            spectrumDialog.openHelp()
            return okResult
        }
        if (action === "accept_dialog") {
            if (page.operationBusy)
                return fail("busy")
            if (dialog === "spectrum_settings")
                return spectrumDialog.diagnosticAccept() ? okResult : fail("unavailable")
            if (dialog === "amplification_settings")
                return processingDialog.diagnosticAccept() ? okResult : fail("unavailable")
            return fail("unsupported_dialog")
        }
        if (action === "set_dialog_section" || action === "scroll_dialog") {
            if (dialog !== "amplification_settings")
                return fail("unsupported_dialog")
            if (page.operationBusy)
                return fail("busy")
            const done = action === "set_dialog_section"
                ? processingDialog.diagnosticSetSection(request.section, request.expanded)
                : processingDialog.diagnosticScrollSection(request.section)
            return done ? okResult : fail("invalid_section_or_unavailable")
        }
        if (action === "open_dialog" && dialog === "frequency_filter_helper") {
            if (page.operationBusy)
                return fail("busy")
            return processingDialog.diagnosticOpenFilterHelper() ? okResult : fail("unavailable")
        }
        if (action === "set_dialog_parameters") {
            if (page.operationBusy)
                return fail("busy")
            if (processingDialog.filterHelperVisible || spectrumDialog.helpVisible)
                return fail("modal_dialog_open")
            const parameters = request.parameters
            if (typeof parameters !== "object" || parameters === null || Array.isArray(parameters))
                return fail("invalid_parameters")
            if (dialog === "spectrum_settings" && spectrumDialog.visible)
                return page.setSpectrumParameters(parameters)
            if (dialog === "amplification_settings" && processingDialog.visible)
                return page.setAmplificationParameters(parameters)
            return fail("dialog_not_open")
        }
        const dialogs = page.diagnosticUiState().dialogs
        let anyDialogOpen = false
        for (const name in dialogs)
            anyDialogOpen = anyDialogOpen || dialogs[name] === true
        if (anyDialogOpen) {
            if ((action === "open_dialog" && (dialog === "help" || dialog === "export_destination"))
                    || action === "set_export_format")
                return compareWorkspace.diagnosticUiAction(request)
            return fail("modal_dialog_open")
        }
        if (action === "select_section") {
            if (request.section === "amplification")
                page.resultTab = 0
            else if (request.section === "spectrum")
                page.resultTab = 1
            else
                return fail("invalid_section")
            return okResult
        }
        if (action === "set_region_editing") {
            if (typeof request.enabled !== "boolean")
                return fail("invalid_parameters")
            if (page.operationBusy || !page.videoSession.ready)
                return fail("unavailable")
            page.regionEditPending = false
            if (request.enabled && page.playbackMoving) {
                page.regionEditPending = true
                page.playback.pause()
            } else {
                page.regionEditing = request.enabled
            }
            return okResult
        }
        if (action === "open_dialog") {
            if (dialog === "video_parameters") {
                parametersDialog.open()
                return okResult
            }
            if (dialog === "amplification_settings" || dialog === "spectrum_settings") {
                if (page.operationBusy || !page.videoSession.ready)
                    return fail("unavailable")
                if (dialog === "amplification_settings")
                    page.openAmplificationSettings()
                else
                    page.openSpectrumSettings()
                return okResult
            }
        }
        if (page.resultTab !== 1)
            return fail("wrong_section")
        return compareWorkspace.diagnosticUiAction(request)
    }

    onResultTabChanged: {
        if (page.resultTab === 1)
            page.playback.pause()
    }

    onOperationBusyChanged: {
        if (page.operationBusy) {
            page.regionEditing = false
            page.regionEditPending = false
        }
    }

    Connections {
        target: page.spectrum
        ignoreUnknownSignals: true
        function onAnalysisStarted() { page.resultTab = 1 }
    }

    Connections {
        target: page.preview
        function onStateChanged() {
            if (page.preview.busy && !page.amplificationWasBusy)
                page.resultTab = 0
            page.amplificationWasBusy = page.preview.busy
        }
    }

    Connections {
        target: page.playback
        function onStateChanged() {
            if (page.regionEditPending && !page.playbackMoving) {
                page.regionEditPending = false
                page.regionEditing = true
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        WorkspaceTopBar {
            objectName: "workspaceTopBar"
            Layout.fillWidth: true
            videoSession: page.videoSession
            sourceMode: page.sourceMode
            cameraStatusText: page.cameraStatusText
            cameraConnected: page.cameraConnected
            resultTab: page.resultTab
            operationBusy: page.operationBusy
            onSourceModeRequested: (mode) => page.sourceModeRequested(mode)
            onCameraConnectionRequested: page.cameraConnectionRequested()
            onOpenRequested: page.openRequested()
            onSpectrumRequested: page.resultTab = 1
            onProcessRequested: page.resultTab = 0
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: Theme.spacing12
            spacing: Theme.spacing12

            CompareWorkspace {
                id: compareWorkspace
                objectName: "compareWorkspace"
                Layout.fillWidth: true
                Layout.fillHeight: true
                videoSession: page.videoSession
                mediaRuntime: page.mediaRuntime
                playback: page.playback
                preview: page.preview
                processingSettings: page.processingSettings
                exporter: page.exporter
                spectrum: page.spectrum
                cameraController: page.cameraController
                sourceMode: page.sourceMode
                resultTab: page.resultTab
                regionEditing: page.regionEditing
                interactionEnabled: !page.operationBusy
                onSpectrumSettingsRequested: page.openSpectrumSettings()
                onAmplificationSettingsRequested: page.openAmplificationSettings()
                onParametersRequested: parametersDialog.open()
                onOpenRequested: page.openRequested()
                onFileDropped: (fileUrl) => {
                    if (!page.operationBusy)
                        page.fileDropped(fileUrl)
                }
                onSaveRequested: page.saveRequested()
                onRegionEditingRequested: page.requestRegionEditing()
                onRegionEditingFinished: page.regionEditing = false
                onRegionEditingCancelled: page.regionEditing = false
                onCameraSaveRequested: page.cameraSaveRequested()
            }

            TransportBar {
                objectName: "transportBar"
                Layout.fillWidth: true
                playback: page.playback
                analysisFragment: page.analysisFragment
                videoSession: page.videoSession
                processingSettings: page.processingSettings
                interactionEnabled: !page.operationBusy && !page.regionEditing && !page.regionEditPending
            }
        }

        WorkspaceStatusBar {
            objectName: "workspaceStatusBar"
            Layout.fillWidth: true
            videoSession: page.videoSession
            playback: page.playback
            preview: page.preview
            exporter: page.exporter
            spectrum: page.spectrum
            onAboutRequested: page.aboutRequested()
        }
    }

    ProcessingDialog {
        id: processingDialog
        objectName: "processingDialog"
        processingSettings: page.processingSettings
        preview: page.preview
        exporter: page.exporter
        videoSession: page.videoSession
        spectrum: page.spectrum
        onAnalysisRequested: page.analysisRequested()
    }

    SpectrumDialog {
        id: spectrumDialog
        objectName: "spectrumDialog"
        spectrum: page.spectrum
        videoSession: page.videoSession
    }

    Dialog {
        id: parametersDialog
        objectName: "videoParametersDialog"

        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(660, page.width - 32)
        height: Math.min(740, page.height - 32)
        modal: true
        closePolicy: Popup.CloseOnEscape
        title: qsTr("Video parameters")

        background: Rectangle {
            color: Theme.surface
            radius: Theme.radiusMedium
            border.width: 1
            border.color: Theme.borderStrong
        }

        header: Label {
            text: parametersDialog.title
            color: Theme.textPrimary
            font.pixelSize: 16
            font.bold: true
            padding: Theme.spacing16
            bottomPadding: 0
        }

        contentItem: ScrollView {
            id: parametersScroll
            clip: true
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                width: parametersScroll.availableWidth
                spacing: Theme.spacing12

                SourcePanel {
                    objectName: "sourcePanel"
                    Layout.fillWidth: true
                    videoSession: page.videoSession
                }
            }
        }

        footer: Item {
            implicitHeight: parametersClose.implicitHeight + 12 + 16

            AppButton {
                id: parametersClose
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.top: parent.top
                anchors.topMargin: 12
                text: qsTr("Close")
                onClicked: parametersDialog.close()
            }
        }
    }
}
