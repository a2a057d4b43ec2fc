import QtQuick
import QtQuick.Controls
import QtTest
import VexoTest 1.0
import "qrc:/ui/qml/pages"

Item {
    id: root
    width: 1400
    height: 900

    ApplicationController { id: app }
    TestClips { id: clips }

    QtObject {
        id: spectrumDouble
        property bool busy: false
        property bool phaseBusy: false
        property bool reportBusy: false
        property bool cancelling: false
        property bool available: false
        property string stageName: ""
        property real progress: 0
        property int gridDensityIndex: 1
        property int workerThreadCount: 0
        property int maximumWorkerThreadCount: 4
        signal analysisStarted()
        function cancel() {}
    }

    WorkspacePage {
        id: page
        anchors.fill: parent
        videoSession: app.videoSession
        mediaRuntime: app.mediaRuntime
        analysisFragment: app.analysisFragment
        processingSettings: app.processingSettings
        playback: app.playback
        preview: app.preview
        exporter: app.exporter
        spectrum: spectrumDouble
        cameraController: app.camera
    }

    SignalSpy { id: modeSpy; target: page; signalName: "sourceModeRequested" }

    TestCase {
        name: "WorkspacePage"
        when: windowShown

        function initTestCase() {
            const clip = clips.write("workspace.mp4", 90, 64, 48, 30)
            verify(clip.toString().length > 0)
            app.videoSession.openSource(clip)
            tryVerify(function() { return app.videoSession.ready && app.playback.canNavigate }, 20000)
        }

        function init() {
            page.resultTab = 0
            page.regionEditing = false
            page.regionEditPending = false
            app.playback.loopPlayback = true
            verify(app.videoSession.setCaptureFrameRate(240))
            tryVerify(function() { return app.playback.canNavigate && !app.playback.playing }, 10000)
            modeSpy.clear()
        }

        function cleanup() {
            page.diagnosticUiAction({ action: "close_dialog", dialog: "amplification_settings" })
            page.diagnosticUiAction({ action: "close_dialog", dialog: "video_parameters" })
            tryVerify(function() { return !page.diagnosticUiState().dialogs.amplification_settings
                                          && !page.diagnosticUiState().dialogs.video_parameters })
            app.playback.pause()
            tryVerify(function() { return !app.playback.playing && !app.playback.playPending }, 10000)
        }

        function test_wrong_section() {
            compare(page.diagnosticUiAction({ action: "select_view", view: "map" }),
                    { ok: false, error: "wrong_section" })
            compare(page.diagnosticUiState().section, "amplification")
            compare(page.diagnosticUiAction({ action: "select_section", section: "spectrum" }), { ok: true })
            compare(page.diagnosticUiState().section, "spectrum")
            compare(page.diagnosticUiAction({ action: "select_section", section: "nowhere" }),
                    { ok: false, error: "invalid_section" })
        }

        function test_amplification_parameters() {
            const request = { action: "set_dialog_parameters", dialog: "amplification_settings",
                              parameters: { upperFrequencyHz: 130 } }
            compare(page.diagnosticUiAction(request), { ok: false, error: "dialog_not_open" })
            compare(page.diagnosticUiAction({ action: "open_dialog", dialog: "amplification_settings" }), { ok: true })
            tryVerify(function() { return page.diagnosticUiState().dialogs.amplification_settings })
            // 130 Hz is not below half of 240 frames per second; neither is 120.
            compare(page.diagnosticUiAction(request), { ok: false, error: "invalid_parameters" })
            request.parameters = { upperFrequencyHz: 120 }
            compare(page.diagnosticUiAction(request), { ok: false, error: "invalid_parameters" })
            request.parameters = [1, 2]
            compare(page.diagnosticUiAction(request), { ok: false, error: "invalid_parameters" })
            request.parameters = { upperFrequencyHz: 20, colour: 3 }
            compare(page.diagnosticUiAction(request), { ok: false, error: "invalid_parameters" })
            request.parameters = { upperFrequencyHz: 20, amplificationFactor: 7 }
            compare(page.diagnosticUiAction(request), { ok: true })
            compare(app.processingSettings.upperFrequencyHz, 20)
            compare(app.processingSettings.amplificationFactor, 7)
            const sections = page.diagnosticUiState().amplificationSections
            compare(sections.filter, true)
            compare(sections.amplification, true)
            compare(sections.capture, false)
            // With a dialog open, other actions are refused.
            compare(page.diagnosticUiAction({ action: "select_section", section: "spectrum" }),
                    { ok: false, error: "modal_dialog_open" })
        }

        function test_dialog_actions_while_busy_or_unsupported() {
            compare(page.diagnosticUiAction({ action: "accept_dialog", dialog: "video_parameters" }),
                    { ok: false, error: "unsupported_dialog" })
            compare(page.diagnosticUiAction({ action: "set_dialog_section", dialog: "spectrum_settings", section: "filter", expanded: true }),
                    { ok: false, error: "unsupported_dialog" })
            spectrumDouble.busy = true
            compare(page.diagnosticUiAction({ action: "accept_dialog", dialog: "amplification_settings" }),
                    { ok: false, error: "busy" })
            compare(page.diagnosticUiAction({ action: "open_dialog", dialog: "amplification_settings" }),
                    { ok: false, error: "unavailable" })
            spectrumDouble.busy = false
            compare(page.diagnosticUiAction({ action: "open_dialog", dialog: "video_parameters" }), { ok: true })
            tryVerify(function() { return page.diagnosticUiState().dialogs.video_parameters })
        }

        function test_result_tab_follows_the_jobs() {
            spectrumDouble.analysisStarted()
            compare(page.resultTab, 1)
            verify(app.videoSession.setCaptureFrameRate(30))
            tryVerify(function() { return app.preview.available }, 10000)
            app.preview.createPreview()
            verify(app.preview.busy)
            compare(page.resultTab, 0)
            tryVerify(function() { return !app.preview.busy }, 20000)
            app.preview.discardResult()
        }

        function test_selecting_the_spectrum_pauses_playback() {
            app.playback.play()
            tryCompare(app.playback, "playing", true, 10000)
            page.resultTab = 1
            tryVerify(function() { return !app.playback.playing && !app.playback.playPending }, 10000)
        }

        function test_region_edit_waits_for_playback_to_stop() {
            app.playback.play()
            tryCompare(app.playback, "playing", true, 10000)
            compare(page.diagnosticUiAction({ action: "set_region_editing", enabled: "yes" }),
                    { ok: false, error: "invalid_parameters" })
            compare(page.diagnosticUiAction({ action: "set_region_editing", enabled: true }), { ok: true })
            compare(page.regionEditPending, true)
            compare(page.regionEditing, false)
            tryCompare(page, "regionEditing", true, 10000)
            compare(page.regionEditPending, false)
            compare(findChild(page, "transportBar").interactionEnabled, false)
            compare(page.diagnosticUiAction({ action: "set_region_editing", enabled: false }), { ok: true })
            compare(page.regionEditing, false)
        }

        function test_a_job_starting_cancels_a_pending_region_edit() {
            app.playback.play()
            tryCompare(app.playback, "playing", true, 10000)
            compare(page.diagnosticUiAction({ action: "set_region_editing", enabled: true }), { ok: true })
            compare(page.regionEditPending, true)
            app.videoSession.retryAnalysis()
            verify(app.videoSession.busy)
            compare(page.regionEditPending, false)
            tryVerify(function() { return app.videoSession.ready && app.playback.canNavigate }, 20000)
            compare(page.regionEditing, false)
            compare(page.regionEditPending, false)
        }

        function test_source_selector_reacts_to_the_user_only() {
            const selector = findChild(page, "sourceSelector")
            page.sourceMode = "camera"
            compare(selector.currentIndex, 1)
            page.sourceMode = "file"
            compare(selector.currentIndex, 0)
            compare(modeSpy.count, 0)
            selector.forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(modeSpy.count, 1)
            compare(modeSpy.signalArguments[0][0], "camera")
            page.sourceMode = "camera"
            compare(modeSpy.count, 1)
            page.sourceMode = "file"
        }

        function test_source_panel_shows_the_capture_rate() {
            compare(page.diagnosticUiAction({ action: "open_dialog", dialog: "video_parameters" }), { ok: true })
            tryVerify(function() { return page.diagnosticUiState().dialogs.video_parameters })
            const panel = findChild(page, "sourcePanel") || findChild(Overlay.overlay, "sourcePanel")
            verify(panel)
            const row = findChild(panel, "captureRateRow")
            // A 30 fps file captured at 240 frames per second is slow motion.
            compare(row.label, "Slow-motion capture frame rate")
            compare(row.value, "240.000 FPS - Manual")
            compare(panel.description, "Metadata analysis completed.")
        }

        function test_spectrum_drafts_come_from_the_spectrum_dialog() {
            const drafts = page.diagnosticUiState().spectrumDraft
            verify(drafts.hasOwnProperty("captureFrameRate"))
            compare(drafts.gridDensityIndex, 1)
            compare(drafts.workerThreadCount, 0)
        }
    }
}
