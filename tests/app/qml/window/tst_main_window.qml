import QtQuick
import QtQuick.Controls
import QtTest
import VexoTest 1.0
import "qrc:/ui/qml/theme"
import "../theme_contrast.js" as ThemeContrast
import "../typed_names.js" as TypedNames

TestCase {
    id: test
    name: "MainWindow"

    property var app: null
    property var window: null

    TestClips { id: clips }
    TextTyping { id: typing }
    CameraTestHooks { id: cameraHooks }
    FakeCameraRig { id: cameraRig }

    Component {
        id: fakeCameraAppComponent
        FakeCameraApplicationController { }
    }

    Component {
        id: appComponent
        HeldPreviewApplicationController { }
    }

    SignalSpy { id: closingSpy; signalName: "closing" }

    function initTestCase() {
        verify(clips.write("first.mp4", 90, 64, 48, 30).toString().length > 0)
        verify(clips.write("second.mp4", 90, 64, 48, 30).toString().length > 0)
        verify(clips.write("recording.mp4", 60, 64, 48, 30).toString().length > 0)
        // A phone's portrait size for the whole road through the window.
        verify(clips.write("portrait.mp4", 90, 360, 640, 30).toString().length > 0)
    }

    function clip(name) {
        return clips.folderUrl() + "/" + name
    }

    function localPath(url) {
        return url.toString().replace("file://", "")
    }

    function init() {
        app = createTemporaryObject(appComponent, test)
        verify(app)
        const component = Qt.createComponent("qrc:/ui/qml/Main.qml")
        verify(component.status === Component.Ready, component.errorString())
        window = component.createObject(null, { applicationController: app })
        verify(window)
        tryCompare(window, "visible", true)
    }

    function cleanup() {
        if (window) {
            window.allowClose = true
            window.close()
            window.destroy()
            window = null
        }
        wait(0)
        // The camera outlives the test functions; a full card must not reach the next one.
        cameraRig.fillCard(0)
    }

    function openClip(name) {
        window.acceptOpenVideo(clip(name))
        tryVerify(function() { return app.videoSession.ready && app.playback.canNavigate }, 20000)
        compare(app.videoSession.fileName, name)
        // 30 frames per second lets the default band work on the short clips.
        verify(app.videoSession.setCaptureFrameRate(30))
        tryVerify(function() { return app.preview.available }, 10000)
    }

    function makeResult() {
        app.releasePreviews()
        app.preview.createPreview()
        tryVerify(function() { return app.preview.ready && app.playback.previewAvailable && app.playback.canNavigate }, 20000)
        verify(app.preview.unsaved)
    }

    // The test screen is 1600 x 1000: the preferred size fits and the window stands centred.
    function test_start_size_on_a_large_screen() {
        compare(window.width, 1440)
        compare(window.height, 900)
        compare(window.x, (Screen.desktopAvailableWidth - 1440) / 2)
        compare(window.y, (Screen.desktopAvailableHeight - 900) / 2)
    }

    function near(a, b, tolerance) {
        return Math.abs(a.r - b.r) <= tolerance && Math.abs(a.g - b.g) <= tolerance && Math.abs(a.b - b.b) <= tolerance
    }

    // A bar in the window's palette: the done part is the accent, the rest a dark track.
    function test_progress_bar_fill_data() {
        return [ { tag: "25 %", value: 0.25 }, { tag: "90 %", value: 0.9 } ]
    }

    function test_progress_bar_fill(data) {
        const bar = createTemporaryQmlObject(
            "import QtQuick.Controls; ProgressBar { x: 20; y: 20; width: 200; from: 0; to: 1 }",
            window.contentItem)
        bar.value = data.value
        bar.z = 1000
        waitForRendering(window.contentItem)
        const image = grabImage(window.contentItem)
        const middle = Math.round(bar.y + bar.height / 2)
        const done = image.pixel(Math.round(bar.x + bar.width * data.value / 2), middle)
        const left = image.pixel(Math.round(bar.x + bar.width * (1 + data.value) / 2), middle)
        verify(near(done, Theme.primary, 0.02), "done part " + done)
        verify(!near(left, Theme.primary, 0.2), "remaining part " + left)
        // The track is dark: darker than the done part by far.
        verify(left.r + left.g + left.b < 0.75 * (done.r + done.g + done.b) && left.g < 0.4, "track " + left)
    }

    // The combo boxes of the window read at 4.5:1 or more in every state the mouse brings them
    // into, their lists included; each is reached as a user reaches it.
    function test_combo_boxes_read_in_every_state_data() {
        return [
            { tag: "source", box: "sourceSelector", dialogs: [] },
            { tag: "recording duration", box: "durationCombo", dialogs: [], camera: true },
            { tag: "harmonic", box: "harmonicBox", dialogs: ["amplification_settings", "frequency_filter_helper"] },
            { tag: "density", box: "pointDensityBox", dialogs: ["spectrum_settings"] }
        ]
    }

    function test_combo_boxes_read_in_every_state(data) {
        if (data.dialogs.length > 0)
            openClip("first.mp4")
        if (data.camera)
            compare(window.diagnosticUiAction({ action: "select_source", source: "camera" }), { ok: true })
        for (const name of data.dialogs)
            compare(window.diagnosticUiAction({ action: "open_dialog", dialog: name }), { ok: true })
        const box = findChild(window, data.box)
        verify(box, data.box)
        tryVerify(function() { return box.visible && box.width > 0 })
        // A dialog that has just opened is drawn in full once its opening transition ended.
        wait(Theme.animationDuration * 3)
        ThemeContrast.verifyComboStates(test, window, box, Theme.primary)
    }

    // A disabled combo box (no camera found) reads, is drawn muted and does not open.
    function test_disabled_combo_box_looks_disabled() {
        compare(window.diagnosticUiAction({ action: "select_page", page: "camera" }), { ok: true })
        const box = findChild(window, "cameraCombo")
        verify(box)
        tryVerify(function() { return box.visible && box.width > 0 })
        wait(Theme.animationDuration * 3)
        ThemeContrast.verifyDisabledCombo(test, window, box, Theme.textPrimary)
        const source = findChild(window.contentItem, "sourceSelector")
        verify(source.enabled)
        verify(ThemeContrast.contrast(box.contentItem.color, source.contentItem.color) >= 1.5,
               "disabled " + box.contentItem.color + " beside enabled " + source.contentItem.color)
    }

    // The standard buttons of the window's questions read at rest and while pressed.
    function test_standard_buttons_read_while_pressed_data() {
        return [
            { tag: "about, close", dialog: "aboutDialog", button: Dialog.Close },
            { tag: "operation in progress, yes", dialog: "busyCloseDialog", button: Dialog.Yes },
            { tag: "operation in progress, no", dialog: "busyCloseDialog", button: Dialog.No }
        ]
    }

    function test_standard_buttons_read_while_pressed(data) {
        const dialog = findChild(window, data.dialog)
        verify(dialog)
        dialog.open()
        tryCompare(dialog, "opened", true)
        const button = dialog.standardButton(data.button)
        verify(button && button.visible)
        ThemeContrast.verifyReads(test, window, button, 4, button.height / 2, button.contentItem, data.tag)
        mousePress(button, button.width / 2, button.height / 2)
        tryVerify(function() { return button.pressed })
        ThemeContrast.verifyReads(test, window, button, 4, button.height / 2, button.contentItem, data.tag + " pressed")
        // Moved off the button before the release: the question stays open until closed here.
        mouseMove(button, button.width / 2, -button.height)
        tryVerify(function() { return !button.pressed })
        mouseRelease(button, button.width / 2, -button.height)
        verify(dialog.visible)
        dialog.close()
        tryCompare(dialog, "visible", false)
    }

    // A check box that is disabled while a preview runs is drawn muted, and reads.
    function test_disabled_check_box_looks_disabled() {
        openClip("first.mp4")
        const loop = findChild(window.contentItem, "loopCheckBox")
        verify(loop && loop.enabled)
        // A copy: the property itself follows the state.
        const colour = loop.contentItem.color
        const enabledColour = { r: colour.r, g: colour.g, b: colour.b }
        ThemeContrast.verifyReads(test, window, loop, loop.width - 2, 2, loop.contentItem, "loop playback")
        app.preview.createPreview()
        tryVerify(function() { return !loop.enabled })
        ThemeContrast.verifyReads(test, window, loop, loop.width - 2, 2, loop.contentItem, "loop playback disabled")
        verify(ThemeContrast.contrast(loop.contentItem.color, enabledColour) >= 1.5,
               "disabled " + loop.contentItem.color + " beside enabled " + JSON.stringify(enabledColour))
        app.releasePreviews()
        tryVerify(function() { return app.preview.ready }, 20000)
    }

    // Every value of the video parameters reads whole the first time the dialog opens. The path
    // is the one value that may be shortened, in its middle, wherever the clip lies.
    function test_video_parameters_read_whole_at_first_opening() {
        openClip("portrait.mp4")
        compare(window.diagnosticUiAction({ action: "open_dialog", dialog: "video_parameters" }), { ok: true })
        const panel = findChild(window, "sourcePanel")
        verify(panel)
        tryVerify(function() { return panel.visible && panel.width > 0 })
        waitForRendering(window.contentItem)
        const values = []
        function collect(item) {
            if (item.objectName === "infoRowValue")
                values.push(item)
            const children = item.children || []
            for (let i = 0; i < children.length; ++i)
                collect(children[i])
        }
        collect(panel)
        verify(values.length >= 5, "value count " + values.length)
        let pathShown = false
        for (let i = 0; i < values.length; ++i) {
            if (!values[i].visible || values[i].text.length === 0)
                continue
            const row = values[i].parent
            if (row.label === "Path") {
                compare(values[i].text, app.videoSession.filePath)
                compare(values[i].elide, Text.ElideMiddle)
                verify(values[i].width <= row.width * 0.58 + 0.5, "path " + values[i].width + " of " + row.width)
                pathShown = true
                continue
            }
            verify(!values[i].truncated, "elided: " + values[i].text)
            verify(values[i].width + 0.5 >= values[i].implicitWidth, values[i].text + " " + values[i].width)
        }
        verify(pathShown)
        compare(window.diagnosticUiAction({ action: "close_dialog", dialog: "video_parameters" }), { ok: true })
    }

    // The buttons of a question stand on one line.
    function test_dialog_buttons_share_a_line_data() {
        return [
            { tag: "unsaved result", dialog: "unsavedDialog",
              buttons: ["unsavedSaveButton", "unsavedDiscardButton", "unsavedCancelButton"] },
            { tag: "camera still active", dialog: "cameraCloseDialog", buttons: ["stayButton", "closeUnchangedButton"] }
        ]
    }

    function test_dialog_buttons_share_a_line(data) {
        const dialog = findChild(window, data.dialog)
        verify(dialog)
        dialog.open()
        tryCompare(dialog, "opened", true)
        const first = findChild(dialog.footer, data.buttons[0])
        verify(first)
        const top = first.mapToItem(null, 0, 0).y
        for (let i = 1; i < data.buttons.length; ++i) {
            const button = findChild(dialog.footer, data.buttons[i])
            verify(button)
            compare(button.mapToItem(null, 0, 0).y, top)
            compare(button.height, first.height)
        }
        // The row keeps clear of the dialog's edges.
        const last = findChild(dialog.footer, data.buttons[data.buttons.length - 1])
        const edge = last.mapToItem(dialog.footer, last.width, last.height)
        verify(dialog.footer.width - edge.x >= 16 && dialog.footer.height - edge.y >= 16)
        dialog.close()
        tryCompare(dialog, "visible", false)
    }

    function test_error_codes_data() {
        return [
            { tag: "not an object", request: 5, error: "invalid_request" },
            { tag: "an array", request: [1], error: "invalid_request" },
            { tag: "null", request: null, error: "invalid_request" },
            { tag: "no action", request: { dialog: "about" }, error: "unsupported_action" },
            { tag: "unknown action", request: { action: "fly" }, error: "unsupported_action" },
            { tag: "extra entry", request: { action: "open_dialog", dialog: "save_video", extra: 1 }, error: "invalid_parameters" },
            { tag: "reset view takes nothing", request: { action: "reset_view", view: "map" }, error: "invalid_parameters" },
            { tag: "no result to save", request: { action: "open_dialog", dialog: "save_video" }, error: "no_result" },
            { tag: "unknown page", request: { action: "select_page", page: "settings" }, error: "invalid_parameters" },
            { tag: "no camera recording", request: { action: "open_dialog", dialog: "save_camera_recording" }, error: "unavailable" }
        ]
    }

    function test_error_codes(data) {
        compare(window.diagnosticUiAction(data.request), { ok: false, error: data.error })
    }

    function test_modal_dialogs_block_other_actions() {
        compare(window.diagnosticUiAction({ action: "open_dialog", dialog: "about" }), { ok: true })
        tryVerify(function() { return window.diagnosticUiState().dialogs.about })
        compare(window.diagnosticUiAction({ action: "select_section", section: "spectrum" }),
                { ok: false, error: "modal_dialog_open" })
        compare(window.diagnosticUiAction({ action: "close_dialog", dialog: "about" }), { ok: true })
        tryVerify(function() { return !window.diagnosticUiState().dialogs.about })
        compare(window.diagnosticUiAction({ action: "select_section", section: "spectrum" }), { ok: true })
        compare(window.diagnosticUiState().section, "spectrum")
    }

    function test_camera_page_selection() {
        compare(window.diagnosticUiAction({ action: "select_page", page: "camera" }), { ok: true })
        compare(window.sourceMode, "camera")
        const state = window.diagnosticUiState()
        compare(state.page, "analysis")
        compare(state.sourceMode, "camera")
        compare(state.dialogs.camera_connection, true)
        compare(state.cameraPanel.visible, true)
        compare(state.cameraPanel.connectionState, "Disconnected")
        compare(state.cameraPanel.recordingDurationSeconds, 15)
        compare(window.diagnosticUiAction({ action: "select_section", section: "spectrum" }),
                { ok: false, error: "modal_dialog_open" })
        compare(window.diagnosticUiAction({ action: "close_dialog", dialog: "camera_connection" }), { ok: true })
        tryVerify(function() { return !window.diagnosticUiState().dialogs.camera_connection })
        compare(window.diagnosticUiAction({ action: "select_source", source: "file" }), { ok: true })
        compare(window.sourceMode, "file")
    }

    function test_unsaved_result_flow_data() {
        return [
            { tag: "cancel opens nothing", choice: "unsavedCancelButton" },
            { tag: "discard opens at once", choice: "unsavedDiscardButton" },
            { tag: "save exports, then opens", choice: "unsavedSaveButton" }
        ]
    }

    function test_unsaved_result_flow(data) {
        openClip("first.mp4")
        makeResult()
        window.acceptOpenVideo(clip("second.mp4"))
        tryVerify(function() { return window.diagnosticUiState().dialogs.unsaved })
        compare(app.videoSession.fileName, "first.mp4")
        const unsaved = findChild(window, "unsavedDialog")
        verify(unsaved)
        const button = findChild(unsaved.footer, data.choice)
        verify(button, data.choice)
        tryVerify(function() { return unsaved.opened })
        mouseClick(button)
        tryVerify(function() { return !window.diagnosticUiState().dialogs.unsaved })

        if (data.choice === "unsavedCancelButton") {
            compare(window.pendingAction, null)
            compare(app.videoSession.fileName, "first.mp4")
            verify(app.preview.unsaved)
        } else if (data.choice === "unsavedDiscardButton") {
            compare(app.videoSession.fileName, "second.mp4")
            tryVerify(function() { return app.videoSession.ready }, 20000)
        } else {
            tryVerify(function() { return window.diagnosticUiState().dialogs.save_video })
            // Nothing opens before the export has completed.
            compare(app.videoSession.fileName, "first.mp4")
            window.acceptSaveVideo(clips.folderUrl() + "/exported.mp4")
            tryVerify(function() { return app.exporter.busy || app.exporter.completed }, 10000)
            compare(app.videoSession.fileName, "first.mp4")
            tryVerify(function() { return app.videoSession.fileName === "second.mp4" }, 30000)
            verify(app.exporter.completed || !app.exporter.hasError)
            tryVerify(function() { return app.videoSession.ready }, 20000)
        }
    }

    function test_closing_during_a_preview_data() {
        return [
            { tag: "no keeps the job", yes: false },
            { tag: "yes cancels and closes", yes: true }
        ]
    }

    function test_closing_during_a_preview(data) {
        openClip("first.mp4")
        app.preview.createPreview()
        verify(app.preview.busy)
        tryVerify(function() { return app.previewsStarted() === 1 }, 10000)
        window.close()
        tryVerify(function() { return window.diagnosticUiState().dialogs.busy_close })
        compare(window.visible, true)
        if (!data.yes) {
            // "No" rejects the question and leaves everything running.
            findDialog().reject()
            tryVerify(function() { return !window.diagnosticUiState().dialogs.busy_close })
            verify(app.preview.busy)
            compare(window.visible, true)
            app.preview.cancel()
            tryVerify(function() { return !app.preview.busy }, 10000)
            return
        }
        findDialog().accept()
        tryCompare(window, "visible", false, 20000)
        verify(!app.preview.busy)
        verify(window.allowClose)
    }

    function findDialog() {
        const dialog = findChild(window, "busyCloseDialog")
        verify(dialog, "busy close dialog")
        return dialog
    }

    function test_camera_recording_is_saved_and_opened() {
        const sessionId = "12345678-1234-1234-1234-123456789abc"
        // A modal dialog defers the offer until it closes.
        window.diagnosticUiAction({ action: "open_dialog", dialog: "about" })
        tryVerify(function() { return window.diagnosticUiState().dialogs.about })
        cameraHooks.publishFinishedRecording(app.camera, sessionId, "GX010001.MP4")
        compare(app.camera.canSaveRecording, true)
        compare(window.pendingCameraSaveSessionId, sessionId)
        wait(0)
        compare(window.diagnosticUiState().dialogs.save_camera_recording, false)
        window.diagnosticUiAction({ action: "close_dialog", dialog: "about" })
        tryVerify(function() { return window.diagnosticUiState().dialogs.save_camera_recording }, 5000)
        compare(window.cameraSaveDialogSessionId, sessionId)
        window.acceptSaveCameraRecording(clip("recording.mp4"))
        compare(window.cameraSaveDialogSessionId, "")
        // The save reached the camera controller: it remembers the target's folder.
        compare(app.camera.suggestedRecordingFileUrl.toString(), clips.folderUrl() + "/GX010001.MP4")
        cameraHooks.announceSavedRecording(app.camera, localPath(clip("recording.mp4")))
        tryVerify(function() { return app.videoSession.fileName === "recording.mp4" }, 5000)
        compare(window.sourceMode, "file")
        tryVerify(function() { return app.videoSession.ready }, 20000)
    }

    // The whole camera road through the window against the fake camera: find, connect, live
    // picture, a short recording, its save through the save dialog's function and the saved file
    // opened as the source video.
    function test_camera_recording_through_the_window() {
        cleanup()
        verify(cameraRig.start(), cameraRig.error())
        app = createTemporaryObject(fakeCameraAppComponent, test)
        verify(app)
        cameraRig.attach(app)
        const component = Qt.createComponent("qrc:/ui/qml/Main.qml")
        window = component.createObject(null, { applicationController: app })
        verify(window)
        tryCompare(window, "visible", true)
        const camera = app.camera

        compare(window.diagnosticUiAction({ action: "select_page", page: "camera" }), { ok: true })
        compare(window.sourceMode, "camera")
        const dialog = findChild(window, "cameraConnectionDialog")
        verify(dialog)
        tryCompare(dialog, "opened", true)
        const combo = findChild(dialog.contentItem, "cameraCombo")
        compare(combo.displayText, "No cameras found")
        findChild(dialog.contentItem, "findCameraButton").clicked()
        tryVerify(function() { return combo.count === 1 && camera.canConnect }, 10000)
        compare(combo.currentIndex, 0)
        verify(combo.displayText.indexOf(" / ") > 0, combo.displayText)
        findChild(dialog.contentItem, "connectButton").clicked()
        tryVerify(function() { return camera.connectionState === "Connected" }, 15000)
        tryCompare(camera, "errorText", "")

        const viewport = findChild(window.contentItem, "cameraLiveViewport")
        verify(viewport)
        const liveFrame = findChild(viewport, "liveFrame")
        tryVerify(function() { return liveFrame.visible && liveFrame.hasFrame }, 25000)
        verify(cameraRig.streaming())
        compare(window.diagnosticUiAction({ action: "close_dialog", dialog: "camera_connection" }), { ok: true })
        tryVerify(function() { return !window.diagnosticUiState().dialogs.camera_connection })

        const start = findChild(viewport, "startRecordingButton")
        tryVerify(function() { return start.enabled }, 10000)
        start.clicked()
        tryVerify(function() { return camera.capturePhase !== "Preview" && camera.capturePhase !== "Idle" }, 5000)
        verify(!liveFrame.visible)
        waitForCamera(function() { return window.diagnosticUiState().dialogs.save_camera_recording }, 40000)
        compare(camera.capturePhase, "AwaitingSave")
        compare(camera.recordingErrorText, "", cameraHooks.captureDetails(camera))
        compare(findChild(viewport, "saveRecordingButton").visible, true)
        const sessionId = camera.recordingSessionId
        compare(window.cameraSaveDialogSessionId, sessionId)

        window.acceptSaveCameraRecording(clip("camera-recording.mp4"))
        tryVerify(function() { return app.videoSession.fileName === "camera-recording.mp4" }, 60000)
        compare(window.sourceMode, "file")
        tryVerify(function() { return app.videoSession.ready }, 30000)
        compare(camera.recordingErrorText, "", cameraHooks.captureDetails(camera))
        verify(app.videoSession.frameCount > 0)
    }

    // Waits for a state of the camera side; a failure tells the capture's state at the end of
    // the wait.
    function waitForCamera(condition, timeout) {
        const deadline = Date.now() + timeout
        while (!condition() && Date.now() < deadline)
            wait(50)
        verify(condition(), cameraHooks.captureDetails(app.camera))
    }

    // Connects the window to the fake camera; returns the viewport once a recording may start.
    function connectThroughTheWindow() {
        cleanup()
        verify(cameraRig.start(), cameraRig.error())
        app = createTemporaryObject(fakeCameraAppComponent, test)
        verify(app)
        cameraRig.attach(app)
        const component = Qt.createComponent("qrc:/ui/qml/Main.qml")
        window = component.createObject(null, { applicationController: app })
        verify(window)
        tryCompare(window, "visible", true)
        const camera = app.camera
        compare(window.diagnosticUiAction({ action: "select_page", page: "camera" }), { ok: true })
        const dialog = findChild(window, "cameraConnectionDialog")
        tryCompare(dialog, "opened", true)
        findChild(dialog.contentItem, "findCameraButton").clicked()
        tryVerify(function() { return camera.canConnect }, 10000)
        findChild(dialog.contentItem, "connectButton").clicked()
        tryVerify(function() { return camera.connectionState === "Connected" }, 15000)
        compare(window.diagnosticUiAction({ action: "close_dialog", dialog: "camera_connection" }), { ok: true })
        tryVerify(function() { return !window.diagnosticUiState().dialogs.camera_connection })
        const viewport = findChild(window.contentItem, "cameraLiveViewport")
        const start = findChild(viewport, "startRecordingButton")
        tryVerify(function() { return start.enabled }, 25000)
        return viewport
    }

    // Records one clip through the viewport; returns the viewport once the recording waits to be
    // saved and the save dialog is offered.
    function recordThroughTheWindow() {
        const viewport = connectThroughTheWindow()
        const camera = app.camera
        findChild(viewport, "startRecordingButton").clicked()
        waitForCamera(function() { return window.diagnosticUiState().dialogs.save_camera_recording }, 40000)
        compare(camera.capturePhase, "AwaitingSave")
        compare(window.cameraSaveDialogSessionId, camera.recordingSessionId)
        return viewport
    }

    // The USB link drops for a moment while the live preview is being stopped for a recording:
    // the start ends with an error, the commands come back with the link, a later recording works.
    function test_link_loss_while_the_preview_stops_for_a_recording() {
        const viewport = connectThroughTheWindow()
        const camera = app.camera
        const start = findChild(viewport, "startRecordingButton")
        // The live picture shows: the stream's start has been answered, the stream runs.
        const liveFrame = findChild(viewport, "liveFrame")
        tryVerify(function() { return liveFrame.visible && liveFrame.hasFrame && start.enabled }, 25000)
        verify(cameraRig.streaming())
        const stops = cameraRig.streamStopCount()
        cameraRig.delayNextStreamStop(3000)
        start.clicked()
        waitForCamera(function() { return cameraRig.streamStopCount() > stops }, 5000)
        app.failRouteChecks(2)
        waitForCamera(function() { return camera.capturePhase === "Failed" }, 10000)
        verify(camera.recordingErrorText.length > 0)
        // The link is back once the session's polling has met both failing route checks; before
        // that, the next start's own request could meet the second one.
        tryVerify(function() { return app.pendingRouteFailures() === 0 }, 10000)
        waitForCamera(function() { return camera.connectionState === "Connected" && start.enabled }, 30000)
        // Record is offered only when the coordinator takes the start.
        start.clicked()
        waitForCamera(function() { return camera.capturePhase !== "Failed" }, 5000)
        waitForCamera(function() { return camera.capturePhase === "AwaitingSave" }, 40000)
        compare(camera.recordingErrorText, "", cameraHooks.captureDetails(camera))
    }

    // A card too full to list a new recording under the media list's limit: the start ends
    // before the camera is changed, and the viewport says how many files the card holds and
    // what to do, with no other error beside it.
    function test_start_on_a_card_with_too_many_files() {
        const viewport = connectThroughTheWindow()
        const camera = app.camera
        cameraRig.fillCard(100000)
        findChild(viewport, "startRecordingButton").clicked()
        tryVerify(function() { return camera.capturePhase === "Failed" }, 30000, cameraHooks.captureDetails(camera))
        const expected = "The camera's memory card holds 100000 files, too many to find a new recording among "
                       + "them. Remove files from the card, then start the recording again."
        compare(camera.recordingErrorText, expected)
        compare(viewport.messageText, expected)
        verify(findChild(viewport, "messageLine").visible)
        compare(camera.errorText, "")
        compare(camera.canRestoreCameraSettings, false)
        verify(!findChild(viewport, "restoreSettingsButton").visible)
    }

    // A recording that waits to be saved is not dropped by one click on "Reinitialize camera":
    // the window asks; declining keeps it saveable, confirming resets the camera session.
    function test_reinitialization_asks_while_a_recording_awaits_saving_data() {
        return [
            { tag: "declined", answer: "reinitializeCancelButton" },
            { tag: "confirmed", answer: "reinitializeConfirmButton" },
        ]
    }

    function test_reinitialization_asks_while_a_recording_awaits_saving(data) {
        const viewport = recordThroughTheWindow()
        const camera = app.camera
        const reinitialize = findChild(viewport, "viewportReinitializeButton")
        waitForCamera(function() { return reinitialize.visible && reinitialize.enabled }, 10000)
        const question = findChild(viewport, "reinitializeConfirmation")
        verify(question)
        reinitialize.clicked()
        tryCompare(question, "opened", true)
        compare(camera.capturePhase, "AwaitingSave")
        findChild(question.contentItem, data.answer).clicked()
        tryCompare(question, "visible", false)
        if (data.tag === "declined") {
            compare(camera.capturePhase, "AwaitingSave")
            verify(camera.canSaveRecording)
            window.acceptSaveCameraRecording(clip("kept-recording.mp4"))
            waitForCamera(function() { return app.videoSession.fileName === "kept-recording.mp4" }, 60000)
        } else {
            waitForCamera(function() { return camera.capturePhase !== "AwaitingSave"
                                          && camera.capturePhase !== "Reinitializing" }, 30000)
            verify(!camera.canSaveRecording)
            compare(camera.connectionState, "Connected")
        }
    }

    function test_recording_of_another_session_is_not_offered() {
        cameraHooks.publishFinishedRecording(app.camera, "11111111-1111-1111-1111-111111111111", "GX010001.MP4")
        window.diagnosticUiAction({ action: "open_dialog", dialog: "about" })
        cameraHooks.publishFinishedRecording(app.camera, "22222222-2222-2222-2222-222222222222", "GX010002.MP4")
        compare(window.pendingCameraSaveSessionId, "22222222-2222-2222-2222-222222222222")
    }

    function test_open_preview_export_side_by_side() {
        openClip("portrait.mp4")
        makeResult()
        app.playback.seekToFraction(0.5)
        tryVerify(function() { return app.playback.canNavigate && app.playback.hasPreviewFrame }, 10000)
        compare(window.diagnosticUiAction({ action: "open_dialog", dialog: "save_video" }), { ok: true })
        tryVerify(function() { return window.diagnosticUiState().dialogs.save_video })
        window.acceptSaveVideo(clips.folderUrl() + "/side-by-side.mp4")
        tryVerify(function() { return app.exporter.completed }, 30000)
        verify(!app.preview.unsaved)

        const source = findChild(findChild(window.contentItem, "sourceViewport"), "videoFrameItem")
        const result = findChild(findChild(window.contentItem, "resultViewport"), "videoFrameItem")
        verify(source.hasFrame)
        verify(result.hasFrame)
        waitForRendering(window.contentItem)
        const image = grabImage(window.contentItem)
        image.save(localPath(clips.folderUrl()) + "/window.png")
        for (const item of [source, result]) {
            const rect = item.paintedRect
            const centre = item.mapToItem(window.contentItem, rect.x + rect.width / 2, rect.y + rect.height / 4)
            const colour = image.pixel(Math.round(centre.x), Math.round(centre.y))
            // The synthetic frames are mid-grey; the window's background is near black.
            verify(colour.r > 0.25 && colour.g > 0.25 && colour.b > 0.25,
                   "frame pixel " + colour + " at " + centre.x + "," + centre.y)
        }
        verify(source.mapToItem(window.contentItem, 0, 0).x < result.mapToItem(window.contentItem, 0, 0).x)
    }

    // Qt's own dialog drawn for one of the window's file dialogs, once it is open.
    function fileDialog(name) {
        const dialog = findChild(window, name)
        verify(dialog, name)
        tryVerify(function() { return dialog.visible && dialog.themedPopup !== null && dialog.prepared }, 5000)
        return dialog
    }

    function typeText(text) {
        TypedNames.typeText(test, typing, window, text)
    }

    // The folder for one row, with its "sub" folder; the dialog is moved there.
    function typedNameFolder(dialog, data) {
        verify(clips.makeFolder(data.folder + "/sub").toString().length > 0)
        const folder = clips.makeFolder(data.folder)
        dialog.currentFolder = folder
        tryVerify(function() { return dialog.currentFolder.toString() === folder.toString() })
        return folder
    }

    // Types the name into the name field and saves with Enter or the Save button.
    function saveTypedName(dialog, data) {
        typeFileName(dialog, data.name)
        const button = dialog.acceptButton()
        verify(button.enabled, "Save follows the typed name")
        if (data.enter)
            keyClick(Qt.Key_Return)
        else
            mouseClick(button)
        tryVerify(function() { return !dialog.visible })
    }

    function typeFileName(dialog, name) {
        TypedNames.typeFileName(test, typing, window, dialog, name)
    }

    function pressAccept(dialog, label) {
        const button = dialog.acceptButton()
        verify(button, "accept button")
        compare(button.text, label)
        verify(button.enabled, label + " is enabled")
        mouseClick(button)
        tryVerify(function() { return !dialog.visible })
    }

    function test_saving_the_result_from_the_dialog_data() {
        return [
            { tag: "name typed in another folder", road: "typed", file: "typed/typed result.mp4" },
            { tag: "suggested name as shown", road: "suggested" },
            { tag: "bare absolute path", road: "bare", file: "bare.mp4" },
            { tag: "file url", road: "url", file: "url.mp4" },
            { tag: "relative path", road: "relative", file: "relative.mp4" }
        ]
    }

    function test_saving_the_result_from_the_dialog(data) {
        openClip("first.mp4")
        makeResult()
        compare(window.diagnosticUiAction({ action: "open_dialog", dialog: "save_video" }), { ok: true })
        const dialog = fileDialog("saveVideoDialog")
        const suggested = app.exporter.suggestedFileUrl.toString()
        let file = data.file
        if (data.road === "typed") {
            dialog.currentFolder = clips.makeFolder("typed")
            typeFileName(dialog, "typed result")
            pressAccept(dialog, "Save")
        } else if (data.road === "suggested") {
            // The suggested name is filled in when the dialog opens.
            const name = suggested.substring(suggested.lastIndexOf("/") + 1)
            verify(name.indexOf("first_analysis_") === 0, name)
            compare(findChild(dialog.themedPopup, "fileNameTextField").text, name)
            file = name
            pressAccept(dialog, "Save")
        } else {
            const target = data.road === "url" ? clips.folderUrl() + "/" + file
                : data.road === "bare" ? localPath(clips.folderUrl()) + "/" + file : file
            window.acceptSaveVideo(target)
        }
        if (data.road === "relative") {
            compare(app.exporter.errorMessage, "Choose a local MP4 file.")
            verify(!app.exporter.busy)
            verify(app.preview.unsaved)
            verify(!clips.exists(file))
            return
        }
        tryVerify(function() { return app.exporter.completed }, 30000)
        compare(app.exporter.destinationFilePath, localPath(clips.folderUrl()) + "/" + file)
        verify(clips.exists(file))
        verify(clips.exists(file + ".json"))
        verify(!app.preview.unsaved)
    }

    function test_opening_from_the_dialog_data() {
        return [
            { tag: "path typed into the location bar", road: "typed" },
            { tag: "bare absolute path", road: "bare" },
            { tag: "file url", road: "url" },
            { tag: "relative path", road: "relative" }
        ]
    }

    function test_opening_from_the_dialog(data) {
        compare(window.diagnosticUiAction({ action: "open_dialog", dialog: "open_video" }), { ok: true })
        const dialog = fileDialog("openVideoDialog")
        if (data.road === "typed") {
            keyClick(Qt.Key_L, Qt.ControlModifier)
            const field = dialog.locationBar.textField
            tryVerify(function() { return field.visible && field.activeFocus })
            field.selectAll()
            keyClick(Qt.Key_Delete)
            typeText(localPath(clip("second.mp4")))
            keyClick(Qt.Key_Return)
            tryVerify(function() { return !dialog.visible })
        } else {
            window.acceptOpenVideo(data.road === "url" ? clip("second.mp4")
                                   : data.road === "bare" ? localPath(clip("second.mp4")) : "second.mp4")
        }
        if (data.road === "relative") {
            compare(app.videoSession.errorMessage, "Only local video files can be analyzed.")
            verify(!app.videoSession.ready)
            return
        }
        tryVerify(function() { return app.videoSession.ready }, 20000)
        compare(app.videoSession.fileName, "second.mp4")
        compare(app.videoSession.filePath, localPath(clip("second.mp4")))
    }

    function test_a_typed_location_is_answered_data() {
        return [
            { tag: "missing file", path: "missing.mp4", message: true },
            { tag: "relative name", path: "", message: true },
            { tag: "folder", path: "folder", message: false }
        ]
    }

    function test_a_typed_location_is_answered(data) {
        const folder = localPath(clips.makeFolder("folder"))
        const typed = data.path === "" ? "nothing-here.mp4"
            : data.path === "folder" ? folder : localPath(clips.folderUrl()) + "/" + data.path
        compare(window.diagnosticUiAction({ action: "open_dialog", dialog: "open_video" }), { ok: true })
        const dialog = fileDialog("openVideoDialog")
        keyClick(Qt.Key_L, Qt.ControlModifier)
        const field = dialog.locationBar.textField
        tryVerify(function() { return field.visible && field.activeFocus })
        field.selectAll()
        keyClick(Qt.Key_Delete)
        typeText(typed)
        keyClick(Qt.Key_Return)
        if (data.message) {
            tryVerify(function() { return dialog.locationMessage !== "" })
            compare(dialog.locationMessage, "No file or folder can be opened at " + typed + ".")
            verify(dialog.visible)
        } else {
            tryVerify(function() { return localPath(dialog.currentFolder) === folder })
            wait(0)
            compare(dialog.locationMessage, "")
        }
        verify(dialog.visible)
        compare(app.videoSession.fileName, "")
        dialog.close()
    }

    function test_camera_recording_save_roads_data() {
        return [
            { tag: "name typed into the dialog", road: "typed" },
            { tag: "bare absolute path", road: "bare" },
            { tag: "file url", road: "url" },
            { tag: "relative path", road: "relative" }
        ]
    }

    function test_camera_recording_save_roads(data) {
        const sessionId = "12345678-1234-1234-1234-123456789abc"
        cameraHooks.publishFinishedRecording(app.camera, sessionId, "GX010001.MP4")
        tryVerify(function() { return window.diagnosticUiState().dialogs.save_camera_recording }, 5000)
        const dialog = fileDialog("saveCameraDialog")
        // The suggested name is filled in when the dialog opens.
        compare(findChild(dialog.themedPopup, "fileNameTextField").text, "GX010001.MP4")
        const before = app.camera.suggestedRecordingFileUrl.toString()
        const folder = clips.makeFolder("camera-" + data.road).toString()
        if (data.road === "typed") {
            dialog.currentFolder = folder
            typeFileName(dialog, "typed recording")
            pressAccept(dialog, "Save")
        } else {
            window.acceptSaveCameraRecording(data.road === "url" ? folder + "/recording.mp4"
                                             : data.road === "bare" ? localPath(folder) + "/recording.mp4"
                                             : "recording.mp4")
        }
        compare(window.cameraSaveDialogSessionId, "")
        // An accepted save reached the camera controller, which remembers the target's folder.
        compare(app.camera.suggestedRecordingFileUrl.toString(),
                data.road === "relative" ? before : folder + "/GX010001.MP4")
    }

    function test_a_typed_result_name_is_saved_as_typed_data() {
        return TypedNames.rows()
    }

    function test_a_typed_result_name_is_saved_as_typed(data) {
        openClip("first.mp4")
        makeResult()
        compare(window.diagnosticUiAction({ action: "open_dialog", dialog: "save_video" }), { ok: true })
        const dialog = fileDialog("saveVideoDialog")
        const folder = typedNameFolder(dialog, data)
        saveTypedName(dialog, data)
        tryVerify(function() { return app.exporter.completed || app.exporter.hasError }, 30000)
        compare(app.exporter.errorMessage, "")
        compare(app.exporter.destinationFilePath, localPath(folder) + "/" + data.name + ".mp4")
        verify(clips.exists(data.folder + "/" + data.name + ".mp4"))
        verify(clips.exists(data.folder + "/" + data.name + ".mp4.json"))
    }

    function test_a_typed_recording_name_is_saved_as_typed_data() {
        return TypedNames.rows()
    }

    function test_a_typed_recording_name_is_saved_as_typed(data) {
        cameraHooks.publishFinishedRecording(app.camera, "12345678-1234-1234-1234-123456789abc", "GX010001.MP4")
        tryVerify(function() { return window.diagnosticUiState().dialogs.save_camera_recording }, 5000)
        const dialog = fileDialog("saveCameraDialog")
        const folder = typedNameFolder(dialog, data)
        let handedOver = ""
        const take = function() { handedOver = dialog.selectedFile.toString() }
        dialog.accepted.connect(take)
        saveTypedName(dialog, data)
        dialog.accepted.disconnect(take)
        // What the window hands to the camera controller, which took it: it remembers the folder.
        const target = localPath(folder) + "/" + data.name + ".mp4"
        compare(decodeURIComponent(localPath(handedOver)), target)
        compare(window.cameraSaveDialogSessionId, "")
        compare(decodeURIComponent(localPath(app.camera.suggestedRecordingFileUrl.toString())),
                target.substring(0, target.lastIndexOf("/")) + "/GX010001.MP4")
    }

    // Qt's list settles on a row of its own once a folder's listing has been read, which can be
    // while the user is typing: the typed name stays.
    function test_a_typed_name_outlasts_the_list_settling() {
        cameraHooks.publishFinishedRecording(app.camera, "12345678-1234-1234-1234-123456789abc", "GX010001.MP4")
        tryVerify(function() { return window.diagnosticUiState().dialogs.save_camera_recording }, 5000)
        const dialog = fileDialog("saveCameraDialog")
        const folder = typedNameFolder(dialog, { folder: "settling" })
        typeFileName(dialog, "pump #3")
        dialog.qtDialog.selectedFile = folder.toString() + "/sub"
        const field = findChild(dialog.themedPopup, "fileNameTextField")
        compare(field.text, "pump #3")
        let handedOver = ""
        const take = function() { handedOver = dialog.selectedFile.toString() }
        dialog.accepted.connect(take)
        keyClick(Qt.Key_Return)
        tryVerify(function() { return !dialog.visible })
        dialog.accepted.disconnect(take)
        compare(decodeURIComponent(localPath(handedOver)), localPath(folder) + "/pump #3.mp4")
    }

    // The name field loses the focus while a name is typed: by the user (Tab to the next control,
    // a click on a file in the list) or by Qt's list, which gives its current row the focus once a
    // folder's listing has been read and a row is current. A name typed stays as typed, and focus
    // taken by the list goes back to the field, so the rest of the name is typed there; a file the
    // user clicks becomes the name.
    function test_a_typed_name_and_the_focus_data() {
        return [
            { tag: "tab to the next control", action: "tab", name: "sub/pump #3" },
            { tag: "focus taken by the list settling", action: "taken", name: "sub/pump #3 b" },
            { tag: "a file clicked in the list", action: "click", name: "old run" }
        ]
    }

    function test_a_typed_name_and_the_focus(data) {
        cameraHooks.publishFinishedRecording(app.camera, "12345678-1234-1234-1234-123456789abc", "GX010001.MP4")
        tryVerify(function() { return window.diagnosticUiState().dialogs.save_camera_recording }, 5000)
        const dialog = fileDialog("saveCameraDialog")
        const rowFolder = "focus-" + data.action
        verify(clips.makeFolder(rowFolder).toString().length > 0)
        verify(clips.write(rowFolder + "/old run.mp4", 30, 64, 48, 30).toString().length > 0)
        const folder = typedNameFolder(dialog, { folder: rowFolder })
        const field = findChild(dialog.themedPopup, "fileNameTextField")
        const list = findChild(dialog.themedPopup, "fileDialogListView")
        tryVerify(function() {
            return list.model.status === 1 && list.model.folder.toString() === folder.toString() && list.count === 2
        })
        typeFileName(dialog, "sub/pump #3")
        if (data.action === "taken") {
            // What Qt's dialog does when a pending current row is applied.
            list.currentIndex = 0
            verify(list.currentItem !== null)
            list.currentItem.forceActiveFocus()
            tryVerify(function() { return field.activeFocus })
            typeText(" b")
        } else if (data.action === "tab") {
            keyClick(Qt.Key_Tab)
            tryVerify(function() { return !field.activeFocus })
        } else {
            let row = null
            tryVerify(function() {
                for (let i = 0; i < 2; ++i) {
                    const candidate = findChild(dialog.themedPopup, "fileDialogDelegate" + i)
                    if (candidate && candidate.visible && candidate.width > 0
                            && decodeURIComponent(candidate.file.toString()).endsWith("/old run.mp4"))
                        row = candidate
                }
                return row !== null
            })
            mouseClick(row)
            tryCompare(field, "text", "old run.mp4")
            wait(50)
            verify(!field.activeFocus, "a click in the list keeps the focus there")
            dialog.reject()
            tryVerify(function() { return !dialog.visible })
            return
        }
        compare(field.text, data.name)
        let handedOver = ""
        const take = function() { handedOver = dialog.selectedFile.toString() }
        dialog.accepted.connect(take)
        const button = dialog.acceptButton()
        verify(button.enabled)
        mouseClick(button)
        tryVerify(function() { return !dialog.visible })
        dialog.accepted.disconnect(take)
        compare(decodeURIComponent(localPath(handedOver)), localPath(folder) + "/" + data.name + ".mp4")
    }

    function test_a_typed_video_path_opens_that_file_data() {
        return TypedNames.rows()
    }

    function test_a_typed_video_path_opens_that_file(data) {
        const name = data.folder + "/" + data.name + ".mp4"
        verify(clips.makeFolder(data.folder + "/sub").toString().length > 0)
        verify(clips.write(name, 30, 64, 48, 30).toString().length > 0)
        compare(window.diagnosticUiAction({ action: "open_dialog", dialog: "open_video" }), { ok: true })
        const dialog = fileDialog("openVideoDialog")
        keyClick(Qt.Key_L, Qt.ControlModifier)
        const field = dialog.locationBar.textField
        tryVerify(function() { return field.visible && field.activeFocus })
        field.selectAll()
        keyClick(Qt.Key_Delete)
        const path = localPath(clips.folderUrl()) + "/" + name
        typeText(path)
        compare(field.text, path)
        keyClick(Qt.Key_Return)
        tryVerify(function() { return !dialog.visible })
        tryVerify(function() { return app.videoSession.ready || app.videoSession.hasError }, 20000)
        compare(app.videoSession.errorMessage, "")
        compare(app.videoSession.filePath, path)
        compare(app.videoSession.fileName, data.name.substring(data.name.lastIndexOf("/") + 1) + ".mp4")
    }

    // A name below a folder that does not exist is refused in the dialog, which stays open.
    function test_a_name_below_a_missing_folder_is_refused() {
        openClip("first.mp4")
        makeResult()
        compare(window.diagnosticUiAction({ action: "open_dialog", dialog: "save_video" }), { ok: true })
        const dialog = fileDialog("saveVideoDialog")
        const folder = clips.makeFolder("refused")
        dialog.currentFolder = folder
        tryVerify(function() { return dialog.currentFolder.toString() === folder.toString() })
        typeFileName(dialog, "nosuch/run 1")
        compare(dialog.nameMessage, "The folder " + localPath(folder) + "/nosuch does not exist.")
        verify(!dialog.acceptButton().enabled)
        keyClick(Qt.Key_Return)
        wait(50)
        verify(dialog.visible)
        verify(!app.exporter.busy && !app.exporter.completed)
        // Correcting the name takes the message away and saves.
        for (let i = 0; i < "nosuch/run 1".length; ++i)
            keyClick(Qt.Key_Backspace)
        typeText("run 1")
        compare(dialog.nameMessage, "")
        keyClick(Qt.Key_Return)
        tryVerify(function() { return app.exporter.completed }, 30000)
        compare(app.exporter.destinationFilePath, localPath(folder) + "/run 1.mp4")
    }

    // A name that names a folder of the folder shown opens that folder; the name is then cleared.
    function test_a_typed_folder_name_opens_the_folder() {
        openClip("first.mp4")
        makeResult()
        compare(window.diagnosticUiAction({ action: "open_dialog", dialog: "save_video" }), { ok: true })
        const dialog = fileDialog("saveVideoDialog")
        const folder = clips.makeFolder("parent")
        const inner = clips.makeFolder("parent/inner #1")
        dialog.currentFolder = folder
        tryVerify(function() { return dialog.currentFolder.toString() === folder.toString() })
        typeFileName(dialog, "inner #1")
        keyClick(Qt.Key_Return)
        tryVerify(function() { return decodeURIComponent(localPath(dialog.currentFolder)).replace(/\/$/, "")
                                      === decodeURIComponent(localPath(inner)) })
        verify(dialog.visible)
        compare(findChild(dialog.themedPopup, "fileNameTextField").text, "")
        verify(!dialog.acceptButton().enabled)
        typeText("in inner")
        keyClick(Qt.Key_Return)
        tryVerify(function() { return app.exporter.completed }, 30000)
        compare(app.exporter.destinationFilePath, decodeURIComponent(localPath(inner)) + "/in inner.mp4")
    }

    function luminance(c) {
        return ThemeContrast.luminance(c)
    }

    function contrast(a, b) {
        return ThemeContrast.contrast(a, b)
    }

    // Pixels of the grab inside an item's rectangle brighter than the given luminance.
    function brightPixels(image, popup, item, threshold) {
        const origin = item.mapToItem(popup, 0, 0)
        let count = 0
        for (let y = Math.max(0, Math.floor(origin.y)); y < Math.min(image.height, origin.y + item.height); ++y) {
            for (let x = Math.max(0, Math.floor(origin.x)); x < Math.min(image.width, origin.x + item.width); ++x) {
                if (luminance(image.pixel(x, y)) > threshold)
                    ++count
            }
        }
        return count
    }

    function labelWithText(root, text) {
        if (!root)
            return null
        if (root.text === text && root.color !== undefined)
            return root
        for (let i = 0; i < root.children.length; ++i) {
            const found = labelWithText(root.children[i], text)
            if (found)
                return found
        }
        return null
    }

    function blendedColour(image, item, popup) {
        const origin = item.mapToItem(popup, 2, item.height / 2)
        return image.pixel(Math.round(origin.x), Math.round(origin.y))
    }

    // The current row of a file list and a Save button that cannot be pressed read in the theme.
    function test_file_dialog_states_read_data() {
        return [
            { tag: "open video", name: "openVideoDialog", save: false },
            { tag: "save result", name: "saveVideoDialog", save: true },
            { tag: "save camera recording", name: "saveCameraDialog", save: true }
        ]
    }

    function test_file_dialog_states_read(data) {
        if (data.name === "openVideoDialog") {
            compare(window.diagnosticUiAction({ action: "open_dialog", dialog: "open_video" }), { ok: true })
        } else if (data.name === "saveVideoDialog") {
            openClip("first.mp4")
            makeResult()
            compare(window.diagnosticUiAction({ action: "open_dialog", dialog: "save_video" }), { ok: true })
        } else {
            cameraHooks.publishFinishedRecording(app.camera, "12345678-1234-1234-1234-123456789abc", "GX010001.MP4")
        }
        const dialog = fileDialog(data.name)
        const popup = dialog.themedPopup
        dialog.currentFolder = clips.folderUrl()
        tryVerify(function() { return dialog.currentFolder.toString() === clips.folderUrl().toString() })
        // The folder's listing is read in the background: the rows settle once it is read.
        const list = findChild(popup, "fileDialogListView")
        tryVerify(function() {
            return list.model.status === 1 && list.model.folder.toString() === clips.folderUrl().toString() && list.count > 0
        })
        let row = null
        tryVerify(function() {
            row = findChild(popup, "fileDialogDelegate0")
            return row && row.visible && row.width > 0
        })
        mouseClick(row)
        // The list may make its rows anew while it settles on the folder.
        tryVerify(function() {
            row = findChild(popup, "fileDialogDelegate0")
            return row && row.highlighted && !!row.background && !!row.contentItem
        })
        tryVerify(function() { return popup.opacity === 1 && popup.scale === 1 }, 5000)
        waitForRendering(popup)
        let image = grabImage(popup)
        image.save(localPath(clips.folderUrl()) + "/" + data.name + "-states.png")

        // The row's name, size and date against the row's own background, as drawn.
        row = findChild(popup, "fileDialogDelegate0")
        verify(row && row.highlighted, "current row")
        verify(row.background.visible)
        const behind = blendedColour(image, row, popup)
        verify(near(behind, row.background.color, 0.02), "row background drawn " + behind)
        const texts = []
        function collect(item) {
            if (!item)
                return
            if (item.text !== undefined && item.color !== undefined && item.visible && item.text !== "")
                texts.push(item)
            for (let i = 0; i < item.children.length; ++i)
                collect(item.children[i])
        }
        collect(row.contentItem)
        verify(texts.length >= 3, "name, size and date")
        for (const label of texts)
            verify(contrast(label.color, behind) >= 4.5, label.text + " contrast " + contrast(label.color, behind))
        verify(brightPixels(image, popup, texts[0], 0.5) > 10, "the current row's name shows in the grab")
        if (!data.save) {
            dialog.close()
            return
        }

        // Save without a name is drawn otherwise than Save with one, and still reads.
        const button = dialog.acceptButton()
        const field = findChild(popup, "fileNameTextField")
        typeFileName(dialog, "named")
        verify(button.enabled)
        waitForRendering(popup)
        image = grabImage(popup)
        const enabledFill = blendedColour(image, button, popup)
        // A copy: a colour read from a property follows the property.
        const enabledText = Qt.color(String(button.contentItem.color))
        field.selectAll()
        keyClick(Qt.Key_Delete)
        verify(!button.enabled)
        waitForRendering(popup)
        image = grabImage(popup)
        const disabledFill = blendedColour(image, button, popup)
        const disabledText = Qt.color(String(button.contentItem.color))
        verify(!near(enabledFill, disabledFill, 0.01) || !near(enabledText, disabledText, 0.05),
               "a disabled Save looks disabled: " + enabledFill + " " + enabledText + " / " + disabledFill + " " + disabledText)
        verify(!near(enabledText, disabledText, 0.05), "its text is muted")
        verify(contrast(disabledText, disabledFill) >= 4.5, "disabled Save contrast " + contrast(disabledText, disabledFill))
        verify(contrast(enabledText, enabledFill) >= 4.5, "enabled Save contrast " + contrast(enabledText, enabledFill))
        dialog.close()
    }

    function test_file_dialogs_read_as_the_theme_data() {
        return [
            { tag: "open video", name: "openVideoDialog", title: "Open source video", accept: "Open" },
            { tag: "save result", name: "saveVideoDialog", title: "Save analysis result", accept: "Save" },
            { tag: "save camera recording", name: "saveCameraDialog", title: "Save camera recording", accept: "Save" }
        ]
    }

    function test_file_dialogs_read_as_the_theme(data) {
        if (data.name === "openVideoDialog") {
            compare(window.diagnosticUiAction({ action: "open_dialog", dialog: "open_video" }), { ok: true })
        } else if (data.name === "saveVideoDialog") {
            openClip("first.mp4")
            makeResult()
            compare(window.diagnosticUiAction({ action: "open_dialog", dialog: "save_video" }), { ok: true })
        } else {
            cameraHooks.publishFinishedRecording(app.camera, "12345678-1234-1234-1234-123456789abc", "GX010001.MP4")
        }
        const dialog = fileDialog(data.name)
        const popup = dialog.themedPopup
        tryVerify(function() { return popup.opacity === 1 && popup.scale === 1 }, 5000)
        waitForRendering(popup)
        const image = grabImage(popup)
        image.save(localPath(clips.folderUrl()) + "/" + data.name + ".png")

        const band = popup.palette.light
        verify(luminance(band) < 0.1, "title and footer bands are dark: " + band)
        const title = findChild(popup, "dialogTitleBarLabel")
        compare(title.text, data.title)
        verify(contrast(title.color, band) >= 7, "title contrast " + contrast(title.color, band))
        verify(brightPixels(image, popup, title, 0.5) > 20, "the title shows in the grab")
        // The band behind the title is drawn dark, not white.
        const titleOrigin = title.mapToItem(popup, 0, 0)
        verify(luminance(image.pixel(Math.round(titleOrigin.x + 2), Math.round(titleOrigin.y - 4))) < 0.1)

        const bar = dialog.locationBar
        verify(bar, "location bar")
        verify(luminance(bar.background.color) < 0.1, "location bar background " + bar.background.color)
        verify(brightPixels(image, popup, bar, 0.5) > 20, "the folder path shows in the grab")

        const labels = data.accept === "Save" ? ["File name", "Filter"] : ["Filter"]
        for (const text of labels) {
            const label = labelWithText(popup, text)
            verify(label && label.visible, text)
            verify(contrast(label.color, band) >= 7, text + " contrast " + contrast(label.color, band))
            verify(brightPixels(image, popup, label, 0.5) > 10, text + " shows in the grab")
        }
        compare(dialog.acceptButton().text, data.accept)
        dialog.close()
        tryVerify(function() { return !dialog.visible })
    }
}
