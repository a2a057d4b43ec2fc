import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import "components"
import "pages"
import "theme"

ApplicationWindow {
    id: window
    objectName: "vexoMainWindow"

    required property var applicationController
    readonly property var videoSession: window.applicationController.videoSession
    readonly property var mediaRuntime: window.applicationController.mediaRuntime
    readonly property var analysisFragment: window.applicationController.analysisFragment
    readonly property var processingSettings: window.applicationController.processingSettings
    readonly property var playback: window.applicationController.playback
    readonly property var preview: window.applicationController.preview
    readonly property var exporter: window.applicationController.exporter
    readonly property var spectrum: window.applicationController.spectrum !== undefined
                                    ? window.applicationController.spectrum : null
    readonly property var camera: window.applicationController.camera

    readonly property bool operationBusy: window.videoSession.busy || window.preview.busy || window.exporter.busy
                                          || (!!window.spectrum && window.spectrum.busy)

    property var pendingAction: null
    property bool continueAfterSave: false
    property bool saveStarted: false
    property bool saveAfterPause: false
    property bool closeAfterCancel: false
    property bool allowClose: false
    property bool cameraCloseRequested: false
    property string sourceMode: "file"
    property string pendingCameraSaveSessionId: ""
    property string cameraSaveDialogSessionId: ""
    property url pendingCameraOpenUrl
    property string pendingCameraOpenSessionId: ""
    // Set while an accept handler hides its own file dialog, whose hiding reports a rejection.
    property bool acceptingFile: false

    readonly property var actionParameters: ({
        select_source: ["source"],
        select_page: ["page"],
        open_dialog: ["dialog"],
        close_dialog: ["dialog"],
        accept_dialog: ["dialog"],
        set_dialog_section: ["dialog", "section", "expanded"],
        scroll_dialog: ["dialog", "section"],
        set_dialog_parameters: ["dialog", "parameters"],
        select_section: ["section"],
        set_region_editing: ["enabled"],
        select_view: ["view"],
        reset_view: [],
        set_view: ["lower", "upper", "zoom", "panX", "panY"],
        set_export_format: ["format"],
        set_map_colors: ["logarithmic"]
    })

    function requestAction(action) {
        if (window.operationBusy || window.camera.closing)
            return
        if (window.preview.unsaved) {
            window.pendingAction = action
            unsavedDialog.open()
            return
        }
        action()
    }

    function finishPendingAction() {
        const action = window.pendingAction
        window.pendingAction = null
        window.continueAfterSave = false
        if (action)
            action()
    }

    function dropPendingAction() {
        window.continueAfterSave = false
        window.pendingAction = null
    }

    function requestSave() {
        if (!window.preview.ready || window.operationBusy)
            return
        if (!window.exporter.available) {
            // The save resumes from the exporter's next stateChanged once playback has paused.
            window.saveAfterPause = true
            window.playback.pause()
            return
        }
        window.saveAfterPause = false
        saveVideoDialog.openAt(window.exporter.suggestedFileUrl)
    }

    function requestClose() {
        window.requestAction(function() {
            window.cameraCloseRequested = true
            if (window.camera.shutdownReady) {
                window.allowClose = true
                window.close()
            } else {
                window.camera.prepareForClose(false)
            }
        })
    }

    function requestCameraSave() {
        if (!window.camera.canSaveRecording)
            return
        window.pendingCameraSaveSessionId = window.camera.recordingSessionId
        Qt.callLater(window.continueCameraUi)
    }

    function openSourceFile(fileUrl) {
        window.requestAction(function() {
            window.sourceMode = "file"
            window.videoSession.openSource(fileUrl)
        })
    }

    function continueCameraUi() {
        const sessionId = window.camera.recordingSessionId
        if (window.pendingCameraSaveSessionId !== "" && window.pendingCameraSaveSessionId !== sessionId)
            window.pendingCameraSaveSessionId = ""
        if (window.pendingCameraOpenSessionId !== "" && window.pendingCameraOpenSessionId !== sessionId) {
            window.pendingCameraOpenUrl = ""
            window.pendingCameraOpenSessionId = ""
        }
        if (window.camera.closing || window.cameraCloseRequested || window.allowClose || window.cameraModalOpen())
            return
        if (window.pendingCameraSaveSessionId !== "" && window.camera.canSaveRecording) {
            window.cameraSaveDialogSessionId = window.pendingCameraSaveSessionId
            window.pendingCameraSaveSessionId = ""
            saveCameraDialog.openAt(window.camera.suggestedRecordingFileUrl)
            return
        }
        if (window.pendingCameraOpenUrl.toString() !== "" && !window.operationBusy && !workspacePage.operationBusy) {
            const fileUrl = window.pendingCameraOpenUrl
            window.pendingCameraOpenUrl = ""
            window.pendingCameraOpenSessionId = ""
            window.openSourceFile(fileUrl)
        }
    }

    // Accept handlers of the three file dialogs; each takes the chosen file.
    function hideFileDialog(dialog) {
        window.acceptingFile = true
        dialog.close()
        window.acceptingFile = false
    }

    function acceptOpenVideo(fileUrl) {
        window.hideFileDialog(openVideoDialog)
        window.openSourceFile(fileUrl)
    }

    function acceptSaveVideo(fileUrl) {
        window.hideFileDialog(saveVideoDialog)
        if (!window.exporter.setDestination(fileUrl)) {
            window.dropPendingAction()
            return
        }
        Qt.callLater(function() {
            if (window.exporter.canStart)
                window.exporter.startExport()
            else
                window.dropPendingAction()
        })
    }

    function acceptSaveCameraRecording(fileUrl) {
        window.hideFileDialog(saveCameraDialog)
        if (window.cameraSaveDialogSessionId === window.camera.recordingSessionId && window.camera.canSaveRecording)
            window.camera.saveRecording(fileUrl)
        window.cameraSaveDialogSessionId = ""
    }

    function cameraModalOpen() {
        const dialogs = window.diagnosticUiState().dialogs
        for (const name in dialogs) {
            if (dialogs[name] === true)
                return true
        }
        return false
    }

    function diagnosticUiState() {
        const state = workspacePage.diagnosticUiState()
        const dialogs = state.dialogs || {}
        dialogs.open_video = openVideoDialog.visible
        dialogs.save_video = saveVideoDialog.visible
        dialogs.about = aboutDialog.visible
        dialogs.unsaved = unsavedDialog.visible
        dialogs.busy_close = busyCloseDialog.visible
        dialogs.camera_close = cameraCloseDialog.visible
        dialogs.camera_connection = cameraConnectionDialog.visible
        dialogs.save_camera_recording = saveCameraDialog.visible
        state.dialogs = dialogs
        state.page = "analysis"
        state.sourceMode = window.sourceMode
        state.cameraPanel = {
            visible: cameraConnectionDialog.visible,
            selectedCandidateId: window.camera.selectedCandidateId,
            discoveryState: window.camera.discoveryState,
            connectionState: window.camera.connectionState,
            capturePhase: window.camera.capturePhase,
            previewState: window.camera.previewState,
            recordingDurationSeconds: window.camera.recordingDurationSeconds,
            pendingSave: window.pendingCameraSaveSessionId !== "" || saveCameraDialog.visible
        }
        return state
    }

    function workspaceDialogOpen() {
        const dialogs = workspacePage.diagnosticUiState().dialogs
        for (const name in dialogs) {
            if (dialogs[name] === true)
                return true
        }
        return false
    }

    function diagnosticUiAction(request) {
        const fail = function(code) { return { ok: false, error: code } }
        const okResult = { ok: true }
        if (typeof request !== "object" || request === null || Array.isArray(request))
            return fail("invalid_request")
        const action = request.action
        if (typeof action !== "string" || !window.actionParameters.hasOwnProperty(action))
            return fail("unsupported_action")
        const allowed = window.actionParameters[action]
        for (const key in request) {
            if (key !== "action" && allowed.indexOf(key) < 0)
                return fail("invalid_parameters")
        }
        if (cameraCloseDialog.visible)
            return fail("modal_dialog_open")
        if (window.camera.closing)
            return fail("busy")
        if (saveCameraDialog.visible)
            return fail("modal_dialog_open")
        if (cameraConnectionDialog.visible) {
            if (action === "close_dialog" && request.dialog === "camera_connection") {
                cameraConnectionDialog.close()
                return okResult
            }
            return fail("modal_dialog_open")
        }
        const dialog = request.dialog
        if (action === "close_dialog") {
            if (dialog === "camera_connection") {
                cameraConnectionDialog.close()
                return okResult
            }
            if (dialog === "about") {
                aboutDialog.close()
                return okResult
            }
            if (dialog === "open_video") {
                openVideoDialog.close()
                return okResult
            }
            if (dialog === "save_video") {
                saveVideoDialog.close()
                return okResult
            }
            return workspacePage.diagnosticUiAction(request)
        }
        if (openVideoDialog.visible || saveVideoDialog.visible || aboutDialog.visible || unsavedDialog.visible
                || busyCloseDialog.visible)
            return fail("modal_dialog_open")
        if (action === "select_page" || action === "select_source") {
            const value = action === "select_page" ? request.page : request.source
            const choices = action === "select_page" ? ["analysis", "camera"] : ["file", "camera"]
            if (choices.indexOf(value) < 0)
                return fail("invalid_parameters")
            if (window.workspaceDialogOpen())
                return fail("modal_dialog_open")
            window.sourceMode = value === "camera" ? "camera" : "file"
            if (action === "select_page" && value === "camera")
                cameraConnectionDialog.open()
            return okResult
        }
        const windowDialogs = ["about", "open_video", "save_video", "camera_connection", "save_camera_recording"]
        if (action === "open_dialog" && windowDialogs.indexOf(dialog) >= 0) {
            if (window.workspaceDialogOpen())
                return fail("modal_dialog_open")
            if (dialog === "save_camera_recording") {
                if (!window.camera.canSaveRecording)
                    return fail("unavailable")
                window.requestCameraSave()
                return okResult
            }
            if (dialog === "camera_connection") {
                cameraConnectionDialog.open()
                return okResult
            }
            if (dialog === "about") {
                aboutDialog.open()
                return okResult
            }
            if (workspacePage.operationBusy)
                return fail("busy")
            if (dialog === "open_video") {
                openVideoDialog.open()
                return okResult
            }
            if (!window.preview.ready)
                return fail("no_result")
            window.requestSave()
            return okResult
        }
        return workspacePage.diagnosticUiAction(request)
    }

    width: 1440
    height: 900
    minimumWidth: 960
    minimumHeight: 600
    visible: true
    title: window.applicationController.applicationDisplayName
    color: Theme.background

    palette.window: Theme.background
    palette.base: Theme.viewport
    palette.button: Theme.surfaceRaised
    palette.highlight: Theme.primary
    palette.highlightedText: Theme.textOnPrimary
    // What the Basic controls fill and track with: a progress bar's done part, a switch's
    // groove. The accent on a dark track keeps the done part of every bar the bright one.
    palette.dark: Theme.primary
    palette.midlight: Theme.border
    // Behind light text: a hovered menu entry, a pressed check box or handle; and the edges of
    // check boxes, handles and scroll bars.
    palette.light: Theme.surfaceHover
    palette.mid: Theme.borderStrong
    palette.placeholderText: Theme.textMuted
    palette.toolTipBase: Theme.surfaceRaised
    palette.toolTipText: Theme.textPrimary
    // The texts by colour group, so that a disabled control reads muted: a colour given for all
    // groups at once may be applied after the disabled group's and replace it.
    palette.active.windowText: Theme.textPrimary
    palette.inactive.windowText: Theme.textPrimary
    palette.disabled.windowText: Theme.textMuted
    palette.active.text: Theme.textPrimary
    palette.inactive.text: Theme.textPrimary
    palette.disabled.text: Theme.textMuted
    palette.active.buttonText: Theme.textPrimary
    palette.inactive.buttonText: Theme.textPrimary
    palette.disabled.buttonText: Theme.textMuted

    // The preferred start size where the screen's free area holds it, else as much of that area
    // as the minimum size allows, centred on the screen.
    function placeOnScreen() {
        const availableWidth = Math.min(Screen.width, Screen.desktopAvailableWidth)
        const availableHeight = Math.min(Screen.height, Screen.desktopAvailableHeight)
        if (availableWidth <= 0 || availableHeight <= 0)
            return
        window.width = Math.max(window.minimumWidth, Math.min(1440, availableWidth))
        window.height = Math.max(window.minimumHeight, Math.min(900, availableHeight))
        window.x = Screen.virtualX + Math.max(0, Math.round((availableWidth - window.width) / 2))
        window.y = Screen.virtualY + Math.max(0, Math.round((availableHeight - window.height) / 2))
    }

    Component.onCompleted: {
        window.placeOnScreen()
        window.camera.setPreviewWanted(window.sourceMode === "camera")
    }
    onSourceModeChanged: window.camera.setPreviewWanted(window.sourceMode === "camera")

    onOperationBusyChanged: {
        if (!window.operationBusy && window.closeAfterCancel) {
            window.closeAfterCancel = false
            Qt.callLater(window.requestClose)
        }
    }

    onClosing: (close) => {
        if (window.allowClose) {
            close.accepted = true
            return
        }
        close.accepted = false
        if (window.camera.closing)
            return
        cameraConnectionDialog.close()
        if (window.operationBusy) {
            busyCloseDialog.open()
            return
        }
        Qt.callLater(window.requestClose)
    }

    Connections {
        target: window.exporter
        function onStateChanged() {
            if (window.saveAfterPause && window.exporter.available) {
                window.saveAfterPause = false
                Qt.callLater(window.requestSave)
            }
            if (!window.continueAfterSave)
                return
            if (window.exporter.busy) {
                window.saveStarted = true
                return
            }
            if (!window.saveStarted)
                return
            if (window.exporter.completed)
                Qt.callLater(window.finishPendingAction)
            else
                window.dropPendingAction()
        }
    }

    Connections {
        target: window.camera
        function onStateChanged() {
            if (window.cameraCloseRequested && window.camera.shutdownReady)
                Qt.callLater(window.requestClose)
        }
        function onCloseConfirmationRequired() {
            if (!window.cameraCloseRequested)
                return
            cameraConnectionDialog.close()
            window.sourceMode = "camera"
            cameraCloseDialog.open()
        }
        function onRecordingReadyToSave() {
            window.pendingCameraSaveSessionId = window.camera.recordingSessionId
            Qt.callLater(window.continueCameraUi)
        }
        function onRecordingSaved(localFile) {
            window.pendingCameraSaveSessionId = ""
            window.pendingCameraOpenUrl = localFile
            window.pendingCameraOpenSessionId = window.camera.recordingSessionId
            Qt.callLater(window.continueCameraUi)
        }
    }

    Timer {
        interval: 250
        repeat: true
        running: window.pendingCameraSaveSessionId !== "" || window.pendingCameraOpenUrl.toString() !== ""
        onTriggered: window.continueCameraUi()
    }

    WorkspacePage {
        id: workspacePage
        objectName: "workspacePage"
        anchors.fill: parent
        enabled: !window.camera.closing
        videoSession: window.videoSession
        mediaRuntime: window.mediaRuntime
        analysisFragment: window.analysisFragment
        processingSettings: window.processingSettings
        playback: window.playback
        preview: window.preview
        exporter: window.exporter
        spectrum: window.spectrum
        cameraController: window.camera
        sourceMode: window.sourceMode
        cameraStatusText: window.camera.statusText
        cameraConnected: window.camera.connectionState === "Connected"
        onOpenRequested: {
            if (!window.operationBusy)
                openVideoDialog.open()
        }
        onFileDropped: (fileUrl) => window.openSourceFile(fileUrl)
        onSaveRequested: window.requestSave()
        onAnalysisRequested: window.requestAction(function() { window.preview.createPreview() })
        onAboutRequested: aboutDialog.open()
        onSourceModeRequested: (mode) => { window.sourceMode = mode }
        onCameraConnectionRequested: cameraConnectionDialog.open()
        onCameraSaveRequested: window.requestCameraSave()
    }

    ThemedFileDialog {
        id: openVideoDialog
        objectName: "openVideoDialog"
        popupOverlay: window.Overlay.overlay
        title: qsTr("Open source video")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("Video files (*.mp4 *.mov *.avi)"), qsTr("All files (*)")]
        onAccepted: window.acceptOpenVideo(openVideoDialog.selectedFile)
    }

    ThemedFileDialog {
        id: saveVideoDialog
        objectName: "saveVideoDialog"
        popupOverlay: window.Overlay.overlay
        title: qsTr("Save analysis result")
        fileMode: FileDialog.SaveFile
        defaultSuffix: "mp4"
        nameFilters: [qsTr("MP4 video (*.mp4)")]
        onAccepted: window.acceptSaveVideo(saveVideoDialog.selectedFile)
        onRejected: {
            if (!window.acceptingFile)
                window.dropPendingAction()
        }
    }

    ThemedFileDialog {
        id: saveCameraDialog
        objectName: "saveCameraDialog"
        popupOverlay: window.Overlay.overlay
        title: qsTr("Save camera recording")
        fileMode: FileDialog.SaveFile
        defaultSuffix: "mp4"
        nameFilters: [qsTr("MP4 video (*.mp4)")]
        onAccepted: window.acceptSaveCameraRecording(saveCameraDialog.selectedFile)
        onRejected: {
            if (!window.acceptingFile)
                window.cameraSaveDialogSessionId = ""
        }
    }

    Dialog {
        id: unsavedDialog
        objectName: "unsavedDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(580, window.width - 32)
        modal: true
        closePolicy: Popup.CloseOnEscape
        title: qsTr("Unsaved analysis result")
        onRejected: window.dropPendingAction()

        function saveFirst() {
            window.saveStarted = false
            window.continueAfterSave = true
            unsavedDialog.close()
            window.requestSave()
        }

        function discard() {
            window.preview.acknowledgeDiscard()
            unsavedDialog.close()
            window.finishPendingAction()
        }

        contentItem: Text {
            wrapMode: Text.WordWrap
            color: Theme.textPrimary
            text: qsTr("The analysis result has not been saved. Save it before continuing?")
        }

        footer: DialogButtonRow {
            AppButton {
                objectName: "unsavedSaveButton"
                buttonKind: AppButton.Primary
                text: qsTr("Save")
                onClicked: unsavedDialog.saveFirst()
            }
            AppButton {
                objectName: "unsavedDiscardButton"
                text: qsTr("Discard")
                onClicked: unsavedDialog.discard()
            }
            AppButton {
                objectName: "unsavedCancelButton"
                text: qsTr("Cancel")
                onClicked: unsavedDialog.reject()
            }
        }
    }

    Dialog {
        id: busyCloseDialog
        objectName: "busyCloseDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(540, window.width - 32)
        modal: true
        title: qsTr("Operation in progress")
        standardButtons: Dialog.Yes | Dialog.No

        onAccepted: {
            window.closeAfterCancel = true
            if (window.exporter.busy)
                window.exporter.cancel()
            if (window.preview.busy)
                window.preview.cancel()
            if (window.spectrum && window.spectrum.busy)
                window.spectrum.cancel()
            if (window.videoSession.busy)
                window.videoSession.cancelAnalysis()
            // A job that ended while the question was shown leaves no busy state to wait for.
            if (!window.operationBusy) {
                window.closeAfterCancel = false
                Qt.callLater(window.requestClose)
            }
        }

        contentItem: Text {
            wrapMode: Text.WordWrap
            color: Theme.textPrimary
            text: qsTr("Cancel the current operation and close the application after it stops?")
        }
    }

    Dialog {
        id: cameraCloseDialog
        objectName: "cameraCloseDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(620, window.width - 32)
        modal: true
        closePolicy: Popup.CloseOnEscape
        title: qsTr("Camera is still active")
        onRejected: window.cameraCloseRequested = false

        function closeUnchanged() {
            cameraCloseDialog.close()
            window.camera.prepareForClose(true)
        }

        contentItem: ColumnLayout {
            spacing: Theme.spacing16

            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Theme.textPrimary
                text: qsTr("The camera may be recording, busy or disconnected. Stay to restore the connection, or close without changing the camera. Recording will not be stopped; original camera control may still need to be restored.")
            }

            Text {
                Layout.fillWidth: true
                visible: text.length > 0
                wrapMode: Text.WordWrap
                color: Theme.warning
                text: window.camera.errorText
            }
        }

        footer: DialogButtonRow {
            AppButton {
                objectName: "stayButton"
                text: qsTr("Stay")
                onClicked: cameraCloseDialog.reject()
            }
            AppButton {
                objectName: "closeUnchangedButton"
                text: qsTr("Close without changing camera")
                onClicked: cameraCloseDialog.closeUnchanged()
            }
        }
    }

    Dialog {
        id: aboutDialog
        objectName: "aboutDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(540, window.width - 32)
        modal: true
        title: qsTr("About")
        standardButtons: Dialog.Close

        contentItem: ColumnLayout {
            spacing: Theme.spacing12

            RowLayout {
                spacing: Theme.spacing12

                Image {
                    source: "qrc:/ui/icons/application.png"
                    sourceSize: Qt.size(64, 64)
                    Layout.preferredWidth: 64
                    Layout.preferredHeight: 64
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                }

                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    font.pixelSize: 20
                    color: Theme.textPrimary
                    text: window.applicationController.applicationDisplayName
                }
            }

            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Theme.textSecondary
                text: qsTr("Vidizi analysis application\nVEXO")
            }
        }
    }

    CameraConnectionDialog {
        id: cameraConnectionDialog
        objectName: "cameraConnectionDialog"
        cameraController: window.camera
    }
}
