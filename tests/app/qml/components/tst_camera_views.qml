import QtQuick
import QtQuick.Controls
import QtTest
import VexoTest 1.0
import "qrc:/ui/qml/components"
import "qrc:/ui/qml/theme"

Item {
    id: root
    width: 900
    height: 700

    ListModel {
        id: devicesDouble
    }

    CameraTestHooks {
        id: hooks
    }

    QtObject {
        id: cameraDouble
        property var devicesModel: devicesDouble
        property string selectedCandidateId: ""
        property string discoveryState: "Idle"
        property string connectionState: "Disconnected"
        property string statusText: ""
        property string errorText: ""
        property bool canDiscover: true
        property bool canCancelDiscovery: false
        property bool canSelectCandidate: false
        property bool canConnect: false
        property bool canDisconnect: false
        property bool canRetryConnection: false
        property bool canReinitializeCamera: false
        property string capturePhase: "Idle"
        property string previewState: "Off"
        property string previewError: ""
        property var liveImage: hooks.frame(0, 0)
        property int recordingElapsedSeconds: 0
        property bool recordingElapsedKnown: false
        property int recordingDurationSeconds: 15
        property bool canSelectRecordingDuration: true
        property bool canStartRecording: false
        property bool canSaveRecording: false
        property bool canCancelRecordingDownload: false
        property bool canRestoreCameraSettings: false
        property bool canRetryLivePreview: false
        property bool recordingProgressKnown: false
        property real recordingTransferredBytes: 0
        property real recordingTotalBytes: 0
        property string recordingStatusText: ""
        property string recordingErrorText: ""
        property var calls: []
        function note(name) { calls = calls.concat([name]) }
        function findCameras() { note("findCameras") }
        function cancelDiscovery() { note("cancelDiscovery") }
        function connectSelectedCamera() { note("connectSelectedCamera") }
        function disconnectCamera() { note("disconnectCamera") }
        function retryConnection() { note("retryConnection") }
        function reinitializeCamera() { note("reinitializeCamera") }
        function startRecording() { note("startRecording") }
        function saveRecording(url) { note("saveRecording") }
        function cancelRecordingDownload() { note("cancelRecordingDownload") }
        function restoreCameraSettings() { note("restoreCameraSettings") }
        function retryLivePreview() { note("retryLivePreview") }
    }

    // Every value the double starts with, so each case begins from the same state.
    property var initialValues: ({})

    Component {
        id: dialogComponent
        CameraConnectionDialog {
            cameraController: cameraDouble
        }
    }

    Component {
        id: applicationComponent
        ApplicationController { }
    }

    Component {
        id: realDialogComponent
        CameraConnectionDialog { }
    }

    Component {
        id: viewportComponent
        CameraLiveViewport {
            width: 640
            height: 480
            cameraController: cameraDouble
        }
    }

    // The window's one tool tip, which every attached tool tip shows through.
    Item {
        id: toolTips
        function shared() { return ToolTip.toolTip }
    }

    SignalSpy {
        id: saveSpy
        signalName: "saveRecordingRequested"
    }

    TestCase {
        id: test
        name: "CameraViews"
        when: windowShown

        property var dialog: null
        property var viewport: null

        function initTestCase() {
            for (const key in cameraDouble) {
                const value = cameraDouble[key]
                if (typeof value !== "function" && key !== "devicesModel" && key !== "objectName")
                    root.initialValues[key] = value
            }
        }

        function init() {
            for (const key in root.initialValues)
                cameraDouble[key] = root.initialValues[key]
            cameraDouble.liveImage = hooks.frame(0, 0)
            cameraDouble.calls = []
            devicesDouble.clear()
            dialog = createTemporaryObject(dialogComponent, root)
            verify(dialog)
            dialog.open()
            tryCompare(dialog, "opened", true)
            viewport = createTemporaryObject(viewportComponent, root)
            verify(viewport)
            saveSpy.target = viewport
            saveSpy.clear()
        }

        function addCamera(id, name) {
            devicesDouble.append({ candidateId: id, displayName: name })
        }

        function child(parent, name) {
            const item = findChild(parent, name)
            verify(item, name)
            return item
        }

        function test_combo_texts_data() {
            return [
                { tag: "nothing found", searching: false, cameras: 0, selected: "", text: "No cameras found" },
                { tag: "searching, none yet", searching: true, cameras: 0, selected: "", text: "Searching for cameras…" },
                { tag: "no selection", searching: false, cameras: 2, selected: "", text: "Select a camera" },
                { tag: "unknown selection", searching: true, cameras: 2, selected: "99999999-9999-9999-9999-999999999999",
                  text: "Select a camera" },
                { tag: "selected", searching: false, cameras: 2, selected: "22222222-2222-2222-2222-222222222222",
                  text: "HERO11 Black / C2" },
                { tag: "selected with braces", searching: false, cameras: 2,
                  selected: "{22222222-2222-2222-2222-222222222222}", text: "HERO11 Black / C2" },
            ]
        }

        function test_combo_texts(data) {
            cameraDouble.discoveryState = data.searching ? "Searching" : "Idle"
            if (data.cameras > 0)
                addCamera("11111111-1111-1111-1111-111111111111", "HERO11 Black / C1")
            if (data.cameras > 1)
                addCamera("22222222-2222-2222-2222-222222222222", "HERO11 Black / C2")
            cameraDouble.selectedCandidateId = data.selected
            cameraDouble.canSelectCandidate = data.cameras > 0
            const combo = child(dialog.contentItem, "cameraCombo")
            compare(combo.displayText, data.text)
            compare(combo.enabled, data.cameras > 0)
            compare(combo.Accessible.name, "Detected camera")
        }

        function test_choosing_a_camera_writes_the_controller() {
            addCamera("11111111-1111-1111-1111-111111111111", "HERO11 Black / C1")
            addCamera("22222222-2222-2222-2222-222222222222", "HERO11 Black / C2")
            cameraDouble.canSelectCandidate = true
            cameraDouble.selectedCandidateId = "11111111-1111-1111-1111-111111111111"
            const combo = child(dialog.contentItem, "cameraCombo")
            compare(combo.currentIndex, 0)
            combo.activated(1)
            compare(cameraDouble.selectedCandidateId, "22222222-2222-2222-2222-222222222222")
            compare(combo.currentIndex, 1)
            // The controller stays the source: a later change of its selection moves the combo.
            cameraDouble.selectedCandidateId = "11111111-1111-1111-1111-111111111111"
            compare(combo.currentIndex, 0)
            compare(combo.displayText, "HERO11 Black / C1")
        }

        // With the real controller, a choice it refuses (here: while connected) snaps back.
        function test_refused_choice_snaps_back() {
            const app = createTemporaryObject(applicationComponent, root)
            const camera = app.camera
            hooks.listCameras(camera, ["11111111-1111-1111-1111-111111111111", "22222222-2222-2222-2222-222222222222"],
                              ["C1", "C2"])
            const realDialog = createTemporaryObject(realDialogComponent, root, { cameraController: camera })
            realDialog.open()
            tryCompare(realDialog, "opened", true)
            const combo = child(realDialog.contentItem, "cameraCombo")
            compare(combo.count, 2)
            compare(combo.currentIndex, 0)
            compare(combo.displayText, "HERO11 Black / C1")
            // As the keyboard does: the combo moves its index, then reports the activation.
            combo.incrementCurrentIndex()
            compare(camera.selectedCandidateId, "22222222-2222-2222-2222-222222222222")
            compare(combo.displayText, "HERO11 Black / C2")

            hooks.publishConnectionState(camera, 2)
            compare(camera.canSelectCandidate, false)
            combo.decrementCurrentIndex()
            compare(camera.selectedCandidateId, "22222222-2222-2222-2222-222222222222")
            compare(combo.currentIndex, 1)
            compare(combo.displayText, "HERO11 Black / C2")

            // The duration combo of the viewport does the same.
            const realViewport = createTemporaryObject(viewportComponent, root, { cameraController: camera })
            const duration = child(realViewport, "durationCombo")
            hooks.publishConnectionState(camera, 0)
            duration.incrementCurrentIndex()
            compare(camera.recordingDurationSeconds, 30)
            compare(duration.currentIndex, 1)
            camera.prepareForClose(true)
            compare(camera.canSelectRecordingDuration, false)
            duration.incrementCurrentIndex()
            compare(camera.recordingDurationSeconds, 30)
            compare(duration.currentIndex, 1)
            realDialog.close()
            // The application goes first at cleanup; the views must not outlive their controller.
            realDialog.cameraController = cameraDouble
            realViewport.cameraController = cameraDouble
        }

        function test_busy_row_data() {
            return [
                { tag: "idle", discovery: "Idle", connection: "Disconnected", phase: "Idle", cameras: 0, text: "" },
                { tag: "searching", discovery: "Searching", connection: "Disconnected", phase: "Idle", cameras: 0,
                  text: "Searching for cameras…" },
                { tag: "searching with a camera listed", discovery: "Searching", connection: "Disconnected", phase: "Idle",
                  cameras: 1, text: "Searching for other cameras…" },
                { tag: "connecting", discovery: "Searching", connection: "Connecting", phase: "Idle", cameras: 1,
                  text: "Connecting…" },
                { tag: "recovering", discovery: "Idle", connection: "Recovering", phase: "Idle", cameras: 0,
                  text: "Recovering connection…" },
                { tag: "reinitializing first", discovery: "Searching", connection: "Connecting", phase: "Reinitializing",
                  cameras: 0, text: "Reinitializing camera…" },
                { tag: "connected", discovery: "Idle", connection: "Connected", phase: "Preview", cameras: 1, text: "" },
            ]
        }

        function test_busy_row(data) {
            for (let i = 0; i < data.cameras; ++i)
                addCamera("11111111-1111-1111-1111-11111111111" + i, "HERO11 Black / C" + i)
            cameraDouble.discoveryState = data.discovery
            cameraDouble.connectionState = data.connection
            cameraDouble.capturePhase = data.phase
            const row = child(dialog.contentItem, "busyRow")
            const indicator = child(dialog.contentItem, "busyIndicator")
            compare(row.visible, data.text !== "")
            compare(indicator.running, data.text !== "")
            if (data.text !== "") {
                compare(child(dialog.contentItem, "operationText").text, data.text)
                compare(indicator.Accessible.name, data.text)
            }
        }

        function test_dialog_buttons_data() {
            return [
                { tag: "find", flag: "canDiscover", button: "findCameraButton", hides: false, call: "findCameras" },
                { tag: "cancel search", flag: "canCancelDiscovery", button: "cancelSearchButton", hides: false,
                  call: "cancelDiscovery", searching: true },
                { tag: "connect", flag: "canConnect", button: "connectButton", hides: false, call: "connectSelectedCamera" },
                { tag: "disconnect", flag: "canDisconnect", button: "disconnectButton", hides: false, call: "disconnectCamera" },
                { tag: "retry", flag: "canRetryConnection", button: "retryConnectionButton", hides: true, call: "retryConnection",
                  alwaysEnabled: true },
                { tag: "reinitialize", flag: "canReinitializeCamera", button: "reinitializeButton", hides: true,
                  call: "reinitializeCamera" },
            ]
        }

        function test_dialog_buttons(data) {
            cameraDouble.discoveryState = data.searching ? "Searching" : "Idle"
            const button = child(dialog.contentItem, data.button)
            cameraDouble[data.flag] = false
            compare(button.enabled, data.alwaysEnabled === true)
            compare(button.visible, !data.hides)
            cameraDouble[data.flag] = true
            compare(button.enabled, true)
            compare(button.visible, true)
            button.clicked()
            compare(cameraDouble.calls, [data.call])
        }

        function test_cancel_search_only_while_searching() {
            cameraDouble.canCancelDiscovery = true
            const button = child(dialog.contentItem, "cancelSearchButton")
            compare(button.visible, false)
            cameraDouble.discoveryState = "Searching"
            compare(button.visible, true)
            const reinit = child(dialog.contentItem, "reinitializeButton")
            compare(reinit.toolTipText,
                    "Use the camera's current settings and start a new session. Existing videos are kept.")
        }

        function test_status_and_error_lines() {
            const status = child(dialog.contentItem, "statusText")
            const error = child(dialog.contentItem, "errorText")
            compare(status.visible, false)
            compare(error.visible, false)
            cameraDouble.statusText = "Select a camera and click Connect."
            cameraDouble.errorText = "Camera discovery failed. Check the USB connection and try again."
            compare(status.visible, true)
            compare(error.visible, true)
            compare(status.color, Theme.textSecondary)
            compare(error.color, Theme.error)
        }

        function test_phase_text_data() {
            return [
                { tag: "preparing", phase: "Preparing", text: "Preparing recording…" },
                { tag: "starting", phase: "Starting", text: "Starting recording…" },
                { tag: "recording, elapsed known", phase: "Recording", known: true, text: "Recording on camera: 7 s" },
                { tag: "recording", phase: "Recording", text: "Recording on camera" },
                { tag: "finalizing", phase: "Finalizing", text: "Finalizing recording…" },
                { tag: "awaiting save", phase: "AwaitingSave", text: "Recording is ready to save" },
                { tag: "downloading", phase: "Downloading", text: "Downloading original recording…" },
                { tag: "combining", phase: "Combining", text: "Combining recording into one MP4…" },
                { tag: "restoring", phase: "Restoring", text: "Restoring camera settings…" },
                { tag: "reinitializing", phase: "Reinitializing", text: "Reinitializing camera…" },
                { tag: "unknown", phase: "Unknown", text: "Camera recording state is unknown" },
                { tag: "failed with error", phase: "Failed", error: "Recording could not be saved.", connection: "Connected",
                  text: "Camera operation failed" },
                { tag: "failed, disconnected", phase: "Failed", connection: "Disconnected",
                  text: "Connect a camera to view live video" },
                { tag: "failed, stale", phase: "Failed", connection: "Connected", preview: "Stale",
                  text: "Live video is unavailable" },
                { tag: "failed, waiting", phase: "Failed", connection: "Connected", preview: "Starting",
                  text: "Waiting for live video…" },
                { tag: "idle, disconnected", phase: "Idle", text: "Connect a camera to view live video" },
                { tag: "preview waiting", phase: "Preview", connection: "Connected", preview: "Starting",
                  text: "Waiting for live video…" },
            ]
        }

        function test_phase_text(data) {
            cameraDouble.capturePhase = data.phase
            cameraDouble.recordingElapsedKnown = data.known === true
            cameraDouble.recordingElapsedSeconds = 7
            cameraDouble.recordingErrorText = data.error || ""
            cameraDouble.connectionState = data.connection || "Disconnected"
            cameraDouble.previewState = data.preview || "Off"
            const text = child(viewport, "phaseText")
            compare(text.text, data.text)
            compare(text.visible, true)
            compare(text.color, data.phase === "Recording" ? Theme.error : Theme.textSecondary)
        }

        function test_live_picture_data() {
            const rows = []
            const shown = ["Idle", "Preview", "Completed", "Failed"]
            for (const phase of ["Idle", "Preview", "Completed", "Failed", "Preparing", "Starting", "Recording",
                                 "Finalizing", "AwaitingSave", "Downloading", "Restoring", "Reinitializing", "Unknown"])
                rows.push({ tag: phase, phase: phase, connection: "Connected", preview: "Live",
                            shown: shown.indexOf(phase) >= 0 })
            rows.push({ tag: "stale preview", phase: "Preview", connection: "Connected", preview: "Stale", shown: false })
            rows.push({ tag: "recovering", phase: "Preview", connection: "Recovering", preview: "Live", shown: false })
            return rows
        }

        function test_live_picture(data) {
            cameraDouble.capturePhase = data.phase
            cameraDouble.connectionState = data.connection
            cameraDouble.previewState = data.preview
            compare(child(viewport, "liveFrame").visible, data.shown)
            compare(child(viewport, "phasePanel").visible, !data.shown)
        }

        function test_progress_bar_data() {
            return [
                { tag: "downloading, size unknown", phase: "Downloading", known: false, shown: true, indeterminate: true },
                { tag: "downloading, size known", phase: "Downloading", known: true, shown: true, indeterminate: false,
                  value: 0.25 },
                { tag: "combining", phase: "Combining", known: true, shown: true, indeterminate: true },
                { tag: "awaiting save", phase: "AwaitingSave", known: true, shown: false },
            ]
        }

        function test_progress_bar(data) {
            cameraDouble.capturePhase = data.phase
            cameraDouble.recordingProgressKnown = data.known
            cameraDouble.recordingTotalBytes = data.known ? 4000 : 0
            cameraDouble.recordingTransferredBytes = 1000
            const bar = child(viewport, "recordingProgress")
            compare(bar.visible, data.shown)
            if (!data.shown)
                return
            compare(bar.indeterminate, data.indeterminate)
            if (data.value !== undefined)
                compare(bar.value, data.value)
        }

        function test_save_button_only_asks() {
            cameraDouble.capturePhase = "AwaitingSave"
            const save = child(viewport, "saveRecordingButton")
            compare(save.visible, false)
            cameraDouble.canSaveRecording = true
            compare(save.visible, true)
            compare(save.text, "Save recording…")
            save.clicked()
            compare(saveSpy.count, 1)
            compare(cameraDouble.calls, [])

            const cancel = child(viewport, "cancelSavingButton")
            compare(cancel.visible, false)
            cameraDouble.canCancelRecordingDownload = true
            compare(cancel.visible, true)
            cancel.clicked()
            compare(cameraDouble.calls, ["cancelRecordingDownload"])
        }

        function test_viewport_buttons_data() {
            return [
                { tag: "reinitialize", flag: "canReinitializeCamera", button: "viewportReinitializeButton", call: "reinitializeCamera" },
                { tag: "restore", flag: "canRestoreCameraSettings", button: "restoreSettingsButton", call: "restoreCameraSettings" },
                { tag: "retry live view", flag: "canRetryLivePreview", button: "retryLiveViewButton", call: "retryLivePreview" },
            ]
        }

        function test_viewport_buttons(data) {
            const flow = child(viewport, "recoveryButtons")
            const button = child(viewport, data.button)
            compare(flow.visible, false)
            cameraDouble[data.flag] = true
            compare(flow.visible, true)
            compare(button.visible, true)
            button.clicked()
            compare(cameraDouble.calls, [data.call])
            for (const other of ["viewportReinitializeButton", "restoreSettingsButton", "retryLiveViewButton"]) {
                if (other !== data.button)
                    compare(child(viewport, other).visible, false, other)
            }
        }

        // A recording that waits to be saved is only given up after the user confirms; in every
        // other phase the button goes straight to the controller.
        function test_reinitialization_asks_while_a_recording_waits_data() {
            const rows = []
            for (const view of ["dialog", "viewport"]) {
                rows.push({ tag: view + ", awaiting save, declined", view: view, phase: "AwaitingSave", asks: true,
                            answer: "reinitializeCancelButton", calls: [] })
                rows.push({ tag: view + ", awaiting save, confirmed", view: view, phase: "AwaitingSave", asks: true,
                            answer: "reinitializeConfirmButton", calls: ["reinitializeCamera"] })
                rows.push({ tag: view + ", failed", view: view, phase: "Failed", asks: false,
                            calls: ["reinitializeCamera"] })
            }
            return rows
        }

        function test_reinitialization_asks_while_a_recording_waits(data) {
            cameraDouble.capturePhase = data.phase
            cameraDouble.canReinitializeCamera = true
            cameraDouble.canSaveRecording = data.phase === "AwaitingSave"
            const view = data.view === "dialog" ? dialog : viewport
            const button = data.view === "dialog" ? child(dialog.contentItem, "reinitializeButton")
                                                  : child(viewport, "viewportReinitializeButton")
            const question = child(view, "reinitializeConfirmation")
            button.clicked()
            compare(question.opened || question.visible, data.asks)
            if (data.asks) {
                tryCompare(question, "opened", true)
                compare(cameraDouble.calls, [])
                verify(child(question.contentItem, "reinitializeQuestion").text.indexOf("memory card") > 0)
                child(question.contentItem, data.answer).clicked()
                tryCompare(question, "visible", false)
            }
            compare(cameraDouble.calls, data.calls)
        }

        // The button's tool tip, which says existing videos are kept, does not stay over the
        // question that warns about a recording.
        function test_the_question_puts_the_tool_tip_away_data() {
            return [ { tag: "dialog", view: "dialog" }, { tag: "viewport", view: "viewport" } ]
        }

        function test_the_question_puts_the_tool_tip_away(data) {
            cameraDouble.capturePhase = "AwaitingSave"
            cameraDouble.canReinitializeCamera = true
            cameraDouble.canSaveRecording = true
            const view = data.view === "dialog" ? dialog : viewport
            const button = data.view === "dialog" ? child(dialog.contentItem, "reinitializeButton")
                                                  : child(viewport, "viewportReinitializeButton")
            if (data.view === "viewport") {
                // The modal camera dialog would keep the pointer off the viewport.
                dialog.close()
                tryCompare(dialog, "visible", false)
            }
            tryVerify(function() { return button.visible && button.width > 0 })
            const tip = "Use the camera's current settings and start a new session. Existing videos are kept."
            compare(button.toolTipText, tip)
            // The pointer rests on the button until its tool tip shows.
            const shared = toolTips.shared()
            tryVerify(function() {
                mouseMove(button, button.width / 2, button.height / 2)
                return shared.visible && shared.text === tip && shared.parent === button
            }, 5000)
            mouseClick(button)
            const question = child(view, "reinitializeConfirmation")
            tryCompare(question, "opened", true)
            tryVerify(function() { return !shared.visible }, 3000)
            // Nor does it come back while the question is open.
            wait(700)
            verify(!shared.visible)
            child(question.contentItem, "reinitializeCancelButton").clicked()
            tryCompare(question, "visible", false)
            mouseMove(root, 1, 1)
        }

        function test_recording_controls() {
            const start = child(viewport, "startRecordingButton")
            compare(start.enabled, false)
            compare(start.toolTipText, "Start recording on camera")
            compare(String(start.iconSource), "qrc:/ui/icons/record.svg")
            cameraDouble.canStartRecording = true
            compare(start.enabled, true)
            start.clicked()
            compare(cameraDouble.calls, ["startRecording"])

            const duration = child(viewport, "durationCombo")
            compare(duration.displayText, "15 s")
            compare(duration.currentIndex, 0)
            compare(duration.Accessible.name, "Recording duration")
            duration.activated(2)
            compare(cameraDouble.recordingDurationSeconds, 60)
            compare(duration.displayText, "60 s")
            compare(duration.currentIndex, 2)
            cameraDouble.recordingDurationSeconds = 300
            compare(duration.currentIndex, 3)
            cameraDouble.canSelectRecordingDuration = false
            compare(duration.enabled, false)
        }

        function test_message_line_data() {
            return [
                { tag: "nothing", preview: "", recording: "", status: "", text: "", error: false },
                { tag: "status only", preview: "", recording: "", status: "Recording saved.", text: "Recording saved.",
                  error: false },
                { tag: "recording error first", preview: "", recording: "Recording could not be saved.",
                  status: "Choose where to save the recording.", text: "Recording could not be saved.", error: true },
                { tag: "preview error first", preview: "Live video is unavailable. Reconnect the camera.",
                  recording: "Recording could not be saved.", status: "Recording saved.",
                  text: "Live video is unavailable. Reconnect the camera.", error: true },
            ]
        }

        function test_message_line(data) {
            cameraDouble.previewError = data.preview
            cameraDouble.recordingErrorText = data.recording
            cameraDouble.recordingStatusText = data.status
            const line = child(viewport, "messageLine")
            compare(line.visible, data.text !== "")
            compare(line.text, data.text)
            compare(line.color, data.error ? Theme.error : Theme.textSecondary)
        }

        // Every text of both views that ends in an ellipsis uses the one character.
        function test_ellipsis_is_one_character() {
            const texts = []
            addCamera("11111111-1111-1111-1111-111111111111", "HERO11 Black / C1")
            cameraDouble.discoveryState = "Searching"
            for (const state of ["Connecting", "Recovering", "Disconnected"]) {
                cameraDouble.connectionState = state
                texts.push(child(dialog.contentItem, "operationText").text)
            }
            cameraDouble.capturePhase = "Reinitializing"
            texts.push(child(dialog.contentItem, "operationText").text)
            devicesDouble.clear()
            cameraDouble.capturePhase = "Idle"
            texts.push(child(dialog.contentItem, "operationText").text)
            texts.push(child(dialog.contentItem, "cameraCombo").displayText)
            for (const phase of ["Preparing", "Starting", "Finalizing", "Downloading", "Combining", "Restoring",
                                 "Reinitializing"]) {
                cameraDouble.capturePhase = phase
                texts.push(child(viewport, "phaseText").text)
            }
            cameraDouble.capturePhase = "Preview"
            cameraDouble.connectionState = "Connected"
            texts.push(child(viewport, "phaseText").text)
            texts.push(child(viewport, "saveRecordingButton").text)
            compare(texts.length, 15)
            for (const text of texts) {
                verify(text.endsWith("\u2026"), text)
                verify(text.indexOf("...") < 0, text)
            }
        }
    }
}
