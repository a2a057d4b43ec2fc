import QtQuick
import QtQuick.Controls
import QtTest
import VexoTest 1.0

TestCase {
    id: test
    name: "MainWindow"

    property var app: null
    property var window: null

    TestClips { id: clips }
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
        tryVerify(function() { return window.diagnosticUiState().dialogs.save_camera_recording }, 40000,
                  cameraHooks.captureDetails(camera))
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
        tryVerify(function() { return window.diagnosticUiState().dialogs.save_camera_recording }, 40000,
                  cameraHooks.captureDetails(camera))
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
        tryVerify(function() { return cameraRig.streamStopCount() > stops }, 5000,
                  camera.capturePhase + " " + cameraHooks.captureDetails(camera))
        app.failRouteChecks(2)
        tryVerify(function() { return camera.capturePhase === "Failed" }, 10000, cameraHooks.captureDetails(camera))
        verify(camera.recordingErrorText.length > 0)
        tryVerify(function() { return camera.connectionState === "Connected" && start.enabled }, 30000,
                  cameraHooks.captureDetails(camera))
        start.clicked()
        tryVerify(function() { return camera.capturePhase === "AwaitingSave" }, 40000,
                  cameraHooks.captureDetails(camera))
        compare(camera.recordingErrorText, "", cameraHooks.captureDetails(camera))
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
        tryVerify(function() { return reinitialize.visible && reinitialize.enabled }, 10000,
                  cameraHooks.captureDetails(camera))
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
            tryVerify(function() { return app.videoSession.fileName === "kept-recording.mp4" }, 60000,
                      cameraHooks.captureDetails(camera))
        } else {
            tryVerify(function() { return camera.capturePhase !== "AwaitingSave"
                                          && camera.capturePhase !== "Reinitializing" }, 30000,
                      cameraHooks.captureDetails(camera))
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
}
