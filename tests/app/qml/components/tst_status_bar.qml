import QtQuick
import QtTest
import "qrc:/ui/qml/components"

Item {
    id: root
    width: 900
    height: 100

    QtObject {
        id: sessionDouble
        property bool ready: false
        property bool busy: false
        property bool cancelling: false
        property bool hasError: false
        property bool cancelled: false
        property bool progressKnown: true
        property real progress: 0
        property string errorMessage: ""
        property int cancelCalls: 0
        function cancelAnalysis() { ++cancelCalls }
    }
    QtObject {
        id: playbackDouble
        property bool busy: false
        property bool playing: false
        property bool playPending: false
        property bool pausePending: false
        property bool hasError: false
        property bool previewAvailable: false
        property string errorMessage: ""
        property string previewErrorMessage: ""
    }
    QtObject {
        id: previewDouble
        property bool busy: false
        property bool cancelling: false
        property bool ready: false
        property bool stale: false
        property bool hasError: false
        property string errorMessage: ""
        property string stageName: ""
        property real progress: 0
        property int cancelCalls: 0
        function cancel() { ++cancelCalls }
    }
    QtObject {
        id: exporterDouble
        property bool busy: false
        property bool cancelling: false
        property bool hasError: false
        property bool completed: false
        property string errorMessage: ""
        property string stageName: ""
        property string destinationFileName: "result.mp4"
        property real progress: 0
        property int cancelCalls: 0
        function cancel() { ++cancelCalls }
        function openOutputFolder() { return true }
    }
    QtObject {
        id: spectrumDouble
        property bool busy: false
        property bool cancelling: false
        property string stageName: ""
        property real progress: 0
        property int cancelCalls: 0
        function cancel() { ++cancelCalls }
    }

    WorkspaceStatusBar {
        id: bar
        width: 900
        videoSession: sessionDouble
        playback: playbackDouble
        preview: previewDouble
        exporter: exporterDouble
        spectrum: spectrumDouble
    }

    TestCase {
        name: "WorkspaceStatusBar"
        when: windowShown

        function init() {
            const doubles = [sessionDouble, playbackDouble, previewDouble, exporterDouble, spectrumDouble]
            for (const item of doubles) {
                for (const key of ["busy", "cancelling", "hasError", "cancelled", "ready", "stale", "playing",
                                   "playPending", "pausePending", "previewAvailable", "completed"]) {
                    if (item.hasOwnProperty(key))
                        item[key] = false
                }
                if (item.hasOwnProperty("cancelCalls"))
                    item.cancelCalls = 0
                if (item.hasOwnProperty("stageName"))
                    item.stageName = ""
            }
            playbackDouble.previewErrorMessage = ""
            previewDouble.errorMessage = ""
            exporterDouble.errorMessage = ""
        }

        // Each row sets its own condition and also the conditions of every row below it, so the
        // first matching row must win.
        function test_status_text_data() {
            const rows = [
                { tag: "spectrum cancelling", set: function() { spectrumDouble.busy = true; spectrumDouble.cancelling = true }, text: "Cancelling spectrum calculation…" },
                { tag: "spectrum busy", set: function() { spectrumDouble.busy = true; spectrumDouble.stageName = "Calculating spectrum" }, text: "Calculating spectrum" },
                { tag: "exporter cancelling", set: function() { exporterDouble.cancelling = true }, text: "Cancelling result saving…" },
                { tag: "exporter busy", set: function() { exporterDouble.busy = true }, text: "Saving analysis result…" },
                { tag: "session cancelling", set: function() { sessionDouble.cancelling = true }, text: "Cancelling source video analysis…" },
                { tag: "session busy", set: function() { sessionDouble.busy = true }, text: "Analyzing source video…" },
                { tag: "preview cancelling", set: function() { previewDouble.cancelling = true }, text: "Cancelling analysis…" },
                { tag: "preview busy", set: function() { previewDouble.busy = true; previewDouble.stageName = "Processing frames" }, text: "Processing frames" },
                { tag: "result playback preparing", set: function() { playbackDouble.busy = true; previewDouble.ready = true; playbackDouble.previewAvailable = false }, text: "Preparing analysis result playback…" },
                { tag: "play pending", set: function() { playbackDouble.playPending = true }, text: "Starting playback…" },
                { tag: "pause pending", set: function() { playbackDouble.pausePending = true }, text: "Pausing playback…" },
                { tag: "playback busy", set: function() { playbackDouble.busy = true }, text: "Preparing video frame…" },
                { tag: "exporter error", set: function() { exporterDouble.hasError = true }, text: "Saving the result failed" },
                { tag: "preview error", set: function() { previewDouble.hasError = true; previewDouble.errorMessage = "Could not create the analysis result." }, text: "Could not create the analysis result." },
                { tag: "preview playback error", set: function() { playbackDouble.previewErrorMessage = "Processed preview playback failed." }, text: "Processed preview playback failed." },
                { tag: "playback error", set: function() { playbackDouble.hasError = true; playbackDouble.errorMessage = "Source video playback failed." }, text: "Source video playback failed." },
                { tag: "session error", set: function() { sessionDouble.hasError = true; sessionDouble.errorMessage = "Video analysis failed." }, text: "Video analysis failed." },
                { tag: "session cancelled", set: function() { sessionDouble.cancelled = true }, text: "Video analysis cancelled" },
                { tag: "playing", set: function() { playbackDouble.playing = true }, text: "Playing selected fragment" },
                { tag: "export completed", set: function() { exporterDouble.completed = true }, text: "Result saved: result.mp4" },
                { tag: "stale result", set: function() { previewDouble.ready = true; previewDouble.stale = true }, text: "Analysis settings have changed" },
                { tag: "result ready", set: function() { previewDouble.ready = true; playbackDouble.previewAvailable = true }, text: "Analysis result is ready" },
                { tag: "session ready", set: function() { sessionDouble.ready = true }, text: "Source video is ready" },
                { tag: "nothing", set: function() {}, text: "Ready to open a video" }
            ]
            for (let i = 0; i < rows.length; ++i)
                rows[i].below = rows.slice(i + 1)
            return rows
        }

        function test_status_text(data) {
            for (let i = data.below.length - 1; i >= 0; --i)
                data.below[i].set()
            data.set()
            compare(bar.statusText, data.text)
        }

        // The text is drawn as a failure only while it shows the failure: the stage of a job
        // that runs meanwhile reads as any other.
        function test_failure_colour_follows_the_text_data() {
            return [
                { tag: "export refused, idle", set: function() {}, failure: true },
                { tag: "export refused, spectrum runs", set: function() { spectrumDouble.busy = true; spectrumDouble.stageName = "Calculating spectrum" }, failure: false },
                { tag: "export refused, preview runs", set: function() { previewDouble.busy = true }, failure: false },
                { tag: "export refused, playing", set: function() { playbackDouble.playing = true }, failure: true },
                { tag: "export refused, play pending", set: function() { playbackDouble.playPending = true }, failure: false }
            ]
        }

        function test_failure_colour_follows_the_text(data) {
            exporterDouble.hasError = true
            exporterDouble.errorMessage = "The selected output file already exists."
            data.set()
            const text = findChild(bar, "statusText")
            compare(text.text === exporterDouble.errorMessage, data.failure)
            compare(Qt.colorEqual(text.color, data.failure ? "#F16C6C" : "#AAB6C4"), true, String(text.color))
        }

        function test_cancel_stops_exactly_one_job_data() {
            return [
                { tag: "export first", busy: [exporterDouble, spectrumDouble, previewDouble, sessionDouble], cancelled: exporterDouble },
                { tag: "then spectrum", busy: [spectrumDouble, previewDouble, sessionDouble], cancelled: spectrumDouble },
                { tag: "then preview", busy: [previewDouble, sessionDouble], cancelled: previewDouble },
                { tag: "then source", busy: [sessionDouble], cancelled: sessionDouble }
            ]
        }

        function test_cancel_stops_exactly_one_job(data) {
            for (const item of data.busy)
                item.busy = true
            const button = findChild(bar, "statusCancelButton")
            verify(button.visible)
            verify(button.enabled)
            mouseClick(button)
            const all = [exporterDouble, spectrumDouble, previewDouble, sessionDouble]
            for (const item of all)
                compare(item.cancelCalls, item === data.cancelled ? 1 : 0)
        }

        function test_cancel_disabled_while_any_job_cancels_data() {
            return [
                { tag: "session", item: sessionDouble },
                { tag: "preview", item: previewDouble },
                { tag: "exporter", item: exporterDouble },
                { tag: "spectrum", item: spectrumDouble }
            ]
        }

        function test_cancel_disabled_while_any_job_cancels(data) {
            previewDouble.busy = true
            data.item.cancelling = true
            compare(findChild(bar, "statusCancelButton").enabled, false)
        }

        function test_completed_export_shows_open_folder() {
            exporterDouble.completed = true
            compare(findChild(bar, "openFolderButton").visible, true)
            compare(Qt.colorEqual(findChild(bar, "statusDot").color, "#55C27A"), true)
            playbackDouble.playing = true
            compare(findChild(bar, "openFolderButton").visible, true)
            playbackDouble.playPending = true
            compare(findChild(bar, "openFolderButton").visible, false)
        }
    }
}
