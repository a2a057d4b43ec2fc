import QtQuick
import QtTest
import "qrc:/ui/qml/components"

Item {
    id: root
    width: 800
    height: 500

    QtObject {
        id: sessionDouble
        property bool ready: true
        property bool busy: false
        property bool cancelling: false
        property bool hasError: false
        property bool cancelled: false
        property bool hasSource: true
        property bool captureFrameRateRequired: false
        property string fileName: "clip.mp4"
        property string errorMessage: ""
        property int frameWidth: 64
        property int frameHeight: 48
        property int cancelCalls: 0
        function cancelAnalysis() { ++cancelCalls }
        signal sourceChanged()
    }
    QtObject {
        id: runtimeDouble
        property bool available: true
        property string errorMessage: ""
    }
    QtObject {
        id: playbackDouble
        property bool ready: true
        property bool busy: false
        property bool playing: false
        property bool playPending: false
        property bool pausePending: false
        property bool canPlay: true
        property bool hasFrame: true
        property bool hasPreviewFrame: true
        property bool hasError: false
        property string errorMessage: ""
        property string previewErrorMessage: ""
        property int retryCalls: 0
        function retry() { ++retryCalls }
        signal stateChanged()
    }
    QtObject {
        id: previewDouble
        property bool busy: false
        property bool cancelling: false
        property bool ready: true
        property bool stale: false
        property string errorMessage: ""
        property string stageName: ""
        property real progress: 0
        property int cancelCalls: 0
        function cancel() { ++cancelCalls }
    }
    QtObject {
        id: exporterDouble
        property bool busy: false
        property bool available: true
    }
    QtObject {
        id: settingsDouble
        property rect regionOfInterest: Qt.rect(0, 0, 1, 1)
        property bool regionCustomized: false
        property real minimumRegionWidth: 0.1
        property real minimumRegionHeight: 0.1
        function setRegionOfInterest(x, y, w, h) { return true }
        function useFullFrame() {}
    }

    Component {
        id: viewportComponent
        VideoViewport {
            width: 600
            height: 400
            videoSession: sessionDouble
            mediaRuntime: runtimeDouble
            playback: playbackDouble
            preview: previewDouble
            processingSettings: settingsDouble
            exporter: exporterDouble
        }
    }

    SignalSpy { id: droppedSpy; signalName: "fileDropped" }
    SignalSpy { id: settingsSpy; signalName: "amplificationSettingsRequested" }

    TestCase {
        name: "VideoViewport"
        when: windowShown

        function init() {
            sessionDouble.ready = true
            sessionDouble.busy = false
            sessionDouble.cancelling = false
            runtimeDouble.available = true
            playbackDouble.playing = false
            playbackDouble.canPlay = true
            playbackDouble.hasError = false
            playbackDouble.hasPreviewFrame = true
            playbackDouble.retryCalls = 0
            previewDouble.busy = false
            previewDouble.cancelling = false
            previewDouble.ready = true
            previewDouble.stale = false
            previewDouble.errorMessage = ""
            previewDouble.cancelCalls = 0
            exporterDouble.busy = false
            exporterDouble.available = true
        }

        function processedSide() {
            return createTemporaryObject(viewportComponent, root, { title: "Vibration amplification" })
        }

        function test_save_tooltip_data() {
            return [
                { tag: "exporter busy", set: function() { exporterDouble.busy = true; previewDouble.busy = true },
                  text: "The video result is being saved." },
                { tag: "preview busy", set: function() { previewDouble.busy = true; previewDouble.ready = false },
                  text: "Wait for vibration amplification to finish before saving." },
                { tag: "preview not ready", set: function() { previewDouble.ready = false; sessionDouble.ready = false },
                  text: "Calculate vibration amplification before saving a video result." },
                { tag: "interaction not enabled", interaction: false, set: function() { runtimeDouble.available = false },
                  text: "Wait for the current operation to finish before saving." },
                { tag: "runtime unavailable", set: function() { runtimeDouble.available = false; sessionDouble.ready = false },
                  text: "Video saving is unavailable because the media runtime is not ready." },
                { tag: "session not ready", set: function() { sessionDouble.ready = false },
                  text: "Wait for the source video to become ready before saving." },
                { tag: "save not enabled", set: function() { exporterDouble.available = false; previewDouble.stale = true },
                  text: "Wait for video playback to become ready before saving." },
                { tag: "stale result", set: function() { previewDouble.stale = true; playbackDouble.playing = true },
                  text: "Save the existing video result; settings have changed since it was calculated." },
                { tag: "may pause", set: function() { playbackDouble.playing = true; exporterDouble.available = false },
                  text: "Pause playback and save the video result." },
                { tag: "otherwise", set: function() {}, text: "Save analysis result" }
            ]
        }

        function test_save_tooltip(data) {
            const viewport = processedSide()
            if (data.interaction === false)
                viewport.interactionEnabled = false
            data.set()
            compare(viewport.saveToolTip, data.text)
        }

        function test_tooltip_shows_on_the_disabled_save_button() {
            const viewport = processedSide()
            previewDouble.ready = false
            exporterDouble.available = false
            const button = findChild(viewport, "saveButton")
            compare(button.enabled, false)
            const hover = findChild(viewport, "saveHoverArea")
            verify(hover.enabled)
            mouseMove(hover, hover.width / 2, hover.height / 2)
            tryCompare(hover, "containsMouse", true)
            // The hover area's tooltip shows the first text that applies while it is hovered.
            compare(viewport.saveToolTip, "Calculate vibration amplification before saving a video result.")
        }

        function test_stale_banner() {
            const viewport = processedSide()
            const banner = findChild(viewport, "resultBanner")
            compare(banner.visible, false)
            previewDouble.stale = true
            compare(banner.visible, true)
            compare(findChild(viewport, "resultBannerText").text,
                    "Settings changed. The displayed result keeps its original analysis parameters.")
            previewDouble.errorMessage = "Could not create the analysis result."
            compare(findChild(viewport, "resultBannerText").text, "Could not create the analysis result.")
            previewDouble.busy = true
            compare(banner.visible, false)
        }

        function test_amplification_button() {
            const viewport = processedSide()
            settingsSpy.target = viewport
            settingsSpy.clear()
            const button = findChild(viewport, "amplificationButton")
            verify(button.enabled)
            mouseClick(button)
            compare(settingsSpy.count, 1)
            previewDouble.busy = true
            compare(button.toolTipText, "Cancel vibration amplification")
            mouseClick(button)
            compare(previewDouble.cancelCalls, 1)
            compare(settingsSpy.count, 1)
            previewDouble.cancelling = true
            compare(button.enabled, false)
            previewDouble.busy = false
            previewDouble.cancelling = false
            sessionDouble.captureFrameRateRequired = true
            compare(button.enabled, false)
            sessionDouble.captureFrameRateRequired = false
        }

        function test_retry_playback() {
            playbackDouble.hasFrame = false
            playbackDouble.hasError = true
            playbackDouble.errorMessage = "Source video playback failed."
            const viewport = createTemporaryObject(viewportComponent, root, { sourceViewport: true })
            const retry = findChild(viewport, "retryPlaybackButton")
            verify(retry.visible)
            compare(findChild(viewport, "playbackPreparationText").text, "Source video playback failed.")
            mouseClick(retry)
            compare(playbackDouble.retryCalls, 1)
            playbackDouble.hasFrame = true
        }

        function test_drop_takes_the_first_file_while_not_analysing() {
            playbackDouble.hasFrame = false
            sessionDouble.ready = false
            const viewport = createTemporaryObject(viewportComponent, root, { sourceViewport: true })
            const empty = findChild(viewport, "emptySourceView")
            verify(empty.visible)
            droppedSpy.target = viewport
            droppedSpy.clear()
            const first = Qt.resolvedUrl("file:///videos/first.mp4")
            const second = Qt.resolvedUrl("file:///videos/second.mp4")
            compare(empty.handleDrop([first, second]), true)
            compare(droppedSpy.count, 1)
            compare(droppedSpy.signalArguments[0][0], first)
            compare(empty.handleDrop([]), false)

            sessionDouble.busy = true
            compare(findChild(empty, "sourceDropArea").enabled, false)
            compare(empty.handleDrop([first]), false)
            compare(droppedSpy.count, 1)
            compare(findChild(empty, "emptySourceTitle").text, "Analyzing video…")
            playbackDouble.hasFrame = true
        }
    }
}
