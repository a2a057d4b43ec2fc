import QtQuick
import QtQuick.Controls
import QtTest
import VexoTest 1.0
import "qrc:/ui/qml/components"
import "qrc:/ui/qml/theme"

Item {
    id: root
    width: 1000
    height: 760

    SpectrumControllerDouble { id: controller }
    TestFrames { id: frames }

    SpectrumResult {
        id: pane
        anchors.fill: parent
        spectrum: controller
        canConfigure: true
    }

    SignalSpy { id: settingsSpy; target: pane; signalName: "settingsRequested" }

    TestCase {
        name: "SpectrumResult"
        when: windowShown

        function candidate(frequency, lower, upper, bandPower) {
            return { frequencyHz: frequency, lowerFrequencyHz: lower, upperFrequencyHz: upper, relativePower: 1,
                     relativeBandPower: bandPower === undefined ? 0 : bandPower, bandPowerAvailable: bandPower !== undefined,
                     contrastDb: 20, spatialSupport: 0.5, stabilityEvaluated: false, stability: 0 }
        }

        function reset() {
            controller.ready = false
            controller.busy = false
            controller.cancelling = false
            controller.cancelled = false
            controller.stale = false
            controller.hasError = false
            controller.errorMessage = ""
            controller.warningMessage = ""
            controller.reportMessage = ""
            controller.bandValidationMessage = ""
            controller.bandApplicationMessage = ""
            controller.stageName = ""
            controller.phaseBusy = false
            controller.reportBusy = false
            controller.canExportReport = false
            controller.phaseFrequencyHz = 0
            controller.diagnosticSites = []
            controller.selectedDiagnosticSite = -1
        }

        function makeReady() {
            controller.minimumFrequencyHz = 0.5
            controller.maximumFrequencyHz = 60
            controller.frequencyStepHz = 0.5
            controller.spectrumPoints = [{ frequencyHz: 0.5, relativePower: 0.1 }, { frequencyHz: 25, relativePower: 1 },
                                         { frequencyHz: 60, relativePower: 0.1 }]
            controller.candidates = [candidate(25, 24.5, 25.5, 0.4), candidate(40, 39.5, 40.5)]
            controller.selectedLowerFrequencyHz = 24.5
            controller.selectedUpperFrequencyHz = 25.5
            controller.phaseFrequencyHz = 25
            controller.mapFrame = frames.quadrants(160, 120)
            controller.diagnosticFrame = frames.quadrants(160, 120)
            controller.diagnosticSites = [{ index: 0, x: 0.5, y: 0.5, accepted: true, reason: "", validFraction: 1, gapCount: 0 }]
            controller.selectedDiagnosticSite = 0
            controller.resultSummary = "240 fps; frames 1–480."
            controller.ready = true
            controller.canExportReport = true
        }

        function init() {
            reset()
            pane.representation = 0
            pane.interactionEnabled = true
            pane.canConfigure = true
            settingsSpy.clear()
            controller.clearCalls()
        }

        function cleanup() {
            pane.diagnosticUiAction({ action: "close_dialog", dialog: "analysis_export" })
            pane.diagnosticUiAction({ action: "close_dialog", dialog: "help" })
            pane.diagnosticUiAction({ action: "close_dialog", dialog: "map_settings" })
            tryVerify(function() { return !pane.helpVisible && !findChild(pane, "bandMap").controlsVisible
                                          && !pane.exportDialogVisible })
            mouseMove(root, 990, 750)
        }

        function child(name) {
            return findChild(pane, name)
        }

        function test_an_empty_pane_offers_only_the_start() {
            verify(child("spectrumEmptyTitle").visible)
            verify(!child("viewButton0"))
            verify(!child("spectrumToolbar").visible)
            const start = child("spectrumStartButton")
            verify(start.enabled)
            compare(start.toolTipText, "Configure and start spectral analysis")
            mouseClick(start)
            compare(settingsSpy.count, 1)
            compare(pane.diagnosticUiAction({ action: "select_view", view: "map" }), { ok: false, error: "no_result" })
        }

        function test_a_run_turns_the_start_into_a_stop() {
            controller.busy = true
            controller.stageName = "Analyzing motion frame by frame…"
            controller.progress = 0.456
            const start = child("spectrumStartButton")
            compare(start.toolTipText, "Cancel spectral analysis")
            compare(child("spectrumBusyTitle").text, "Calculating spectrum…")
            verify(child("spectrumStageText").visible)
            compare(child("spectrumProgressText").text, "46%")
            verify(!child("spectrumStatusLine").visible)
            mouseClick(start)
            compare(controller.calls, ["cancel()"])
            verify(controller.cancelling)
            verify(!start.enabled)
            compare(child("spectrumBusyTitle").text, "Cancelling analysis…")
            verify(!child("spectrumStageText").visible)
        }

        function test_a_cancelled_run_without_result() {
            controller.cancelled = true
            compare(child("spectrumStatusLine").text, "Spectrum calculation cancelled")
            verify(!child("spectrumEmptyTitle").visible)
        }

        // Closing, help and format changes come before the dialog gate and the readiness gates.
        function test_action_order_data() {
            return [
                { tag: "close help while busy", busy: true, request: { action: "close_dialog", dialog: "help" }, answer: { ok: true } },
                { tag: "close map settings without result", request: { action: "close_dialog", dialog: "map_settings" }, answer: { ok: true } },
                { tag: "close an unknown dialog", request: { action: "close_dialog", dialog: "camera" }, answer: { ok: false, error: "unsupported_dialog" } },
                { tag: "export destination without export dialog", ready: true, request: { action: "open_dialog", dialog: "export_destination" }, answer: { ok: false, error: "unavailable" } },
                { tag: "help while busy", ready: true, busy: true, request: { action: "open_dialog", dialog: "help" }, answer: { ok: false, error: "no_result" } },
                { tag: "format without export dialog", busy: true, request: { action: "set_export_format", format: 8 }, answer: { ok: false, error: "dialog_not_open" } },
                { tag: "modal dialog before readiness", help: true, busy: true, request: { action: "select_view", view: "map" }, answer: { ok: false, error: "modal_dialog_open" } },
                { tag: "modal dialog before an unknown action", help: true, request: { action: "dance" }, answer: { ok: false, error: "modal_dialog_open" } },
                { tag: "no result before busy", busy: true, request: { action: "select_view", view: "map" }, answer: { ok: false, error: "no_result" } },
                { tag: "busy", ready: true, busy: true, request: { action: "select_view", view: "map" }, answer: { ok: false, error: "busy" } },
                { tag: "no result before unsupported", request: { action: "dance" }, answer: { ok: false, error: "no_result" } },
                { tag: "unsupported action last", ready: true, request: { action: "dance" }, answer: { ok: false, error: "unsupported_action" } },
                { tag: "invalid view", ready: true, request: { action: "select_view", view: "chart" }, answer: { ok: false, error: "invalid_view" } },
                { tag: "signal without a point", ready: true, noPoint: true, request: { action: "select_view", view: "signal" }, answer: { ok: false, error: "no_selected_point" } },
                { tag: "map colours need a boolean", ready: true, request: { action: "set_map_colors", logarithmic: 1 }, answer: { ok: false, error: "invalid_parameters" } },
                { tag: "map colours", ready: true, request: { action: "set_map_colors", logarithmic: false }, answer: { ok: true } },
                { tag: "export unavailable", ready: true, noExport: true, request: { action: "open_dialog", dialog: "analysis_export" }, answer: { ok: false, error: "unavailable" } },
                { tag: "map settings outside the map", ready: true, request: { action: "open_dialog", dialog: "map_settings" }, answer: { ok: false, error: "unsupported_dialog" } },
                { tag: "spectrum range below the minimum", ready: true, request: { action: "set_view", lower: 0.1, upper: 10 }, answer: { ok: false, error: "invalid_view" } },
                { tag: "spectrum range reversed", ready: true, request: { action: "set_view", lower: 10, upper: 5 }, answer: { ok: false, error: "invalid_view" } },
                { tag: "spectrum range", ready: true, request: { action: "set_view", lower: 5, upper: 10 }, answer: { ok: true } },
                { tag: "bands have no view", ready: true, representation: 3, request: { action: "set_view", lower: 5, upper: 10 }, answer: { ok: false, error: "unsupported_view" } },
                { tag: "bands cannot reset", ready: true, representation: 3, request: { action: "reset_view" }, answer: { ok: false, error: "unsupported_view" } }
            ]
        }

        function test_action_order(data) {
            if (data.ready)
                makeReady()
            if (data.noPoint)
                controller.selectedDiagnosticSite = -1
            if (data.noExport)
                controller.canExportReport = false
            if (data.representation !== undefined)
                pane.representation = data.representation
            if (data.help) {
                controller.ready = true
                compare(pane.diagnosticUiAction({ action: "open_dialog", dialog: "help" }), { ok: true })
                tryVerify(function() { return pane.helpVisible })
                verify(pane.diagnosticUiState().dialogs.help)
            }
            controller.busy = !!data.busy
            compare(pane.diagnosticUiAction(data.request), data.answer)
        }

        function test_views_are_selected_by_name_data() {
            return [
                { tag: "map", view: "map", representation: 1, name: "map" },
                { tag: "bands", view: "bands", representation: 3, name: "bands" },
                { tag: "phase", view: "phase", representation: 4, name: "phase" },
                { tag: "signal", view: "signal", representation: 2, name: "signal", mode: 1 },
                { tag: "local", view: "local", representation: 2, name: "local", mode: 2 },
                { tag: "points", view: "points", representation: 2, name: "points", mode: 0 }
            ]
        }

        function test_views_are_selected_by_name(data) {
            makeReady()
            compare(pane.diagnosticUiAction({ action: "select_view", view: data.view }), { ok: true })
            compare(pane.representation, data.representation)
            compare(pane.diagnosticView, data.name)
            compare(pane.diagnosticUiState().view, data.name)
            if (data.mode !== undefined)
                compare(child("pointsView").displayMode, data.mode)
        }

        function test_the_spectrum_range_reaches_the_plot() {
            makeReady()
            compare(pane.diagnosticUiAction({ action: "set_view", lower: 5, upper: 10 }), { ok: true })
            compare(pane.diagnosticUiState().viewState, { lower: 5, upper: 10 })
            compare(pane.diagnosticUiAction({ action: "reset_view" }), { ok: true })
            compare(pane.diagnosticUiState().viewState, { lower: 0.5, upper: 60 })
        }

        function openExport() {
            makeReady()
            compare(pane.diagnosticUiAction({ action: "open_dialog", dialog: "analysis_export" }), { ok: true })
            tryVerify(function() { return pane.diagnosticUiState().dialogs.analysis_export })
        }

        // With the export dialog open, closing, help and format changes still work, while busy too;
        // everything else meets the dialog gate.
        function test_export_dialog_actions_data() {
            return [
                { tag: "format out of range", request: { action: "set_export_format", format: 8 }, answer: { ok: false, error: "invalid_format" } },
                { tag: "format not an integer", request: { action: "set_export_format", format: 1.5 }, answer: { ok: false, error: "invalid_format" } },
                { tag: "format while busy", busy: true, request: { action: "set_export_format", format: 3 }, answer: { ok: true }, format: 3 },
                { tag: "help of the export dialog", busy: true, request: { action: "open_dialog", dialog: "help" }, answer: { ok: true }, help: true },
                { tag: "views meet the dialog gate", request: { action: "select_view", view: "bands" }, answer: { ok: false, error: "modal_dialog_open" } },
                { tag: "closing it", busy: true, request: { action: "close_dialog", dialog: "analysis_export" }, answer: { ok: true }, closed: true }
            ]
        }

        function test_export_dialog_actions(data) {
            openExport()
            controller.busy = !!data.busy
            compare(pane.diagnosticUiAction(data.request), data.answer)
            if (data.format !== undefined)
                compare(pane.diagnosticUiState().exportFormat, data.format)
            if (data.help)
                tryVerify(function() { return pane.diagnosticUiState().dialogs.help })
            if (data.closed)
                tryVerify(function() { return !pane.diagnosticUiState().dialogs.analysis_export })
        }

        function test_the_export_destination_opens_from_the_dialog() {
            openExport()
            compare(pane.diagnosticUiAction({ action: "open_dialog", dialog: "export_destination" }), { ok: true })
            tryVerify(function() { return pane.diagnosticUiState().dialogs.export_destination })
            const format = pane.diagnosticUiState().exportFormat
            verify(controller.calls.indexOf("suggestedAnalysisFileUrl(" + format + ")") >= 0, controller.calls)
            compare(pane.diagnosticUiAction({ action: "close_dialog", dialog: "export_destination" }), { ok: true })
            tryVerify(function() { return !pane.diagnosticUiState().dialogs.export_destination })
        }

        function test_the_save_button_opens_the_export_dialog() {
            makeReady()
            const save = child("spectrumSaveButton")
            verify(save.enabled)
            mouseClick(save)
            tryVerify(function() { return pane.exportDialogVisible })
            // The export dialog follows the band map's colour scale.
            pane.diagnosticUiAction({ action: "close_dialog", dialog: "analysis_export" })
            tryVerify(function() { return !pane.exportDialogVisible })
            compare(pane.diagnosticUiAction({ action: "set_map_colors", logarithmic: false }), { ok: true })
            compare(pane.exportDialog.logarithmicColors, false)
            compare(pane.diagnosticUiAction({ action: "set_map_colors", logarithmic: true }), { ok: true })
        }

        function test_map_settings_open_and_close_through_actions() {
            makeReady()
            pane.representation = 1
            compare(pane.diagnosticUiAction({ action: "open_dialog", dialog: "map_settings" }), { ok: true })
            tryVerify(function() { return pane.diagnosticUiState().dialogs.map_settings })
            compare(pane.diagnosticUiAction({ action: "open_dialog", dialog: "help" }), { ok: true })
            tryVerify(function() { return pane.diagnosticUiState().dialogs.help })
            compare(pane.diagnosticUiAction({ action: "reset_view" }), { ok: false, error: "modal_dialog_open" })
            compare(pane.diagnosticUiAction({ action: "close_dialog", dialog: "help" }), { ok: true })
            compare(pane.diagnosticUiAction({ action: "close_dialog", dialog: "map_settings" }), { ok: true })
            tryVerify(function() { const d = pane.diagnosticUiState().dialogs; return !d.map_settings && !d.help })
            compare(pane.diagnosticUiAction({ action: "set_map_colors", logarithmic: false }), { ok: true })
            compare(pane.diagnosticUiState().logarithmicColors, false)
            compare(pane.diagnosticUiAction({ action: "set_map_colors", logarithmic: true }), { ok: true })
        }

        function test_status_line_precedence_data() {
            return [
                { tag: "error first", error: "Decoding failed.", warning: "Timing.", band: "Band.", report: "Saved.", text: "Decoding failed.", color: "error" },
                { tag: "then the warning", warning: "Timing.", band: "Band.", report: "Saved.", text: "Timing.", color: "warning" },
                { tag: "then the band check in a selector view", band: "Band.", report: "Saved.", representation: 1, text: "Band.", color: "warning" },
                { tag: "no band check in the spectrum view", band: "Band.", report: "Saved.", representation: 0, text: "Saved.", color: "secondary" },
                { tag: "then the report message", report: "Saved.", representation: 1, text: "Saved.", color: "secondary" },
                { tag: "then the status", stale: true, text: "Spectrum is outdated. Recalculate before applying a band.", color: "warning" }
            ]
        }

        function test_status_line_precedence(data) {
            makeReady()
            pane.representation = data.representation || 0
            controller.errorMessage = data.error || ""
            controller.hasError = !!data.error
            controller.warningMessage = data.warning || ""
            controller.bandValidationMessage = data.band || ""
            controller.reportMessage = data.report || ""
            controller.stale = !!data.stale
            const line = child("spectrumStatusLine")
            verify(line.visible)
            compare(line.text, data.text)
            const colors = { error: Theme.error, warning: Theme.warning, secondary: Theme.textSecondary }
            compare(line.color, colors[data.color])
        }

        function test_a_stale_result_says_so_and_takes_no_input() {
            makeReady()
            controller.stale = true
            controller.canExportReport = false
            pane.representation = 1
            compare(child("spectrumStatusLine").text, "Spectrum is outdated. Recalculate before applying a band.")
            compare(child("spectrumStatusLine").color, Theme.warning)
            verify(!child("candidateSelector").enabled)
            verify(!child("spectrumPlot").interactionEnabled)
            verify(!child("bandMap").interactionEnabled)
            const save = child("spectrumSaveButton")
            verify(!save.enabled)
            const wrapper = child("saveWrapper")
            mouseMove(wrapper, 18, 18)
            tryVerify(function() { return wrapper.hovered })
            compare(pane.saveToolTip, "The spectrum is outdated. Recalculate it before saving.")
            compare(save.Accessible.name, "The spectrum is outdated. Recalculate it before saving.")
        }

        function test_save_tool_tip_order_data() {
            return [
                { tag: "report busy", reportBusy: true, busy: true, text: "The analysis export is being saved." },
                { tag: "busy", busy: true, phaseBusy: true, text: "Wait for spectrum calculation to finish before saving." },
                { tag: "phase busy", phaseBusy: true, text: "Wait for phase calculation to finish before saving." },
                { tag: "not ready", notReady: true, text: "Calculate a spectrum before saving analysis results." },
                { tag: "interaction off", interaction: false, text: "Wait for the current operation to finish before saving." },
                { tag: "not exportable", noExport: true, text: "Recalculate the spectrum to obtain an exportable analysis result." },
                { tag: "available", text: "Export analysis" }
            ]
        }

        function test_save_tool_tip_order(data) {
            makeReady()
            controller.reportBusy = !!data.reportBusy
            controller.busy = !!data.busy
            controller.phaseBusy = !!data.phaseBusy
            controller.ready = !data.notReady
            controller.canExportReport = !data.noExport
            pane.interactionEnabled = data.interaction !== false
            compare(pane.saveToolTip, data.text)
        }

        function test_candidate_selector_texts() {
            makeReady()
            pane.representation = 1
            const box = child("candidateSelector")
            compare(box.currentIndex, 0)
            compare(box.displayText, "25 Hz · 40%")
            compare(box.model[1], "40 Hz · —")
            controller.selectedLowerFrequencyHz = 10
            controller.selectedUpperFrequencyHz = 12.25
            compare(box.currentIndex, -1)
            compare(box.displayText, "Custom band: 10–12.25 Hz")
            pane.representation = 4
            controller.selectedLowerFrequencyHz = 24.5
            controller.selectedUpperFrequencyHz = 25.5
            controller.phaseFrequencyHz = 0
            compare(pane.selectedCandidateIndex, -1)
            compare(box.displayText, "Choose a candidate for relative phase")
        }

        function test_apply_takes_the_focus_and_applies_on_the_next_turn() {
            makeReady()
            controller.canApplyBand = true
            pane.representation = 1
            const apply = child("applyBandButton")
            tryVerify(function() { return apply.visible && apply.width > 0 })
            mouseClick(apply)
            verify(apply.activeFocus)
            tryCompare(controller, "calls", ["applyBandToAmplification()"])
        }

        function test_a_run_that_left_only_sites_opens_the_points() {
            controller.busy = true
            controller.diagnosticSites = [{ index: 0, x: 0.5, y: 0.5, accepted: false, reason: "", validFraction: 0, gapCount: 0 }]
            controller.busy = false
            compare(pane.representation, 2)
        }

        function test_choosing_the_points_returns_to_the_point_display() {
            makeReady()
            const points = child("pointsView")
            pane.representation = 2
            points.displayMode = 2
            pane.representation = 0
            waitForRendering(pane)
            mouseClick(child("viewButton2"))
            compare(pane.representation, 2)
            compare(points.displayMode, 0)
        }

        function test_a_narrow_header_uses_icon_buttons() {
            makeReady()
            verify(child("viewButton0"))
            pane.anchors.fill = undefined
            pane.width = 420
            pane.height = 700
            tryVerify(function() { return !!child("viewIconButton0") })
            verify(!child("viewButton0"))
            pane.anchors.fill = root
        }
    }
}
