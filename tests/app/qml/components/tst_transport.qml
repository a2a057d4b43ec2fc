import QtQuick
import QtTest
import VexoTest 1.0
import "qrc:/ui/qml/components"

Item {
    id: root
    width: 900
    height: 300

    ApplicationController { id: app }
    TestClips { id: clips }

    // 101 frames and a rail of 400 pixels: rail left 14, frame f at 14 + f * 4.
    PlaybackTimeline {
        id: timeline
        y: 200
        width: 428
        playback: app.playback
        analysisFragment: app.analysisFragment
    }

    TransportBar {
        id: bar
        width: 900
        playback: app.playback
        analysisFragment: app.analysisFragment
        videoSession: app.videoSession
        processingSettings: app.processingSettings
    }

    QtObject {
        id: idlePlayback
        property bool ready: false
        property bool busy: false
        property bool playing: false
        property bool playPending: false
        property bool pausePending: false
        property bool canPlay: false
        property bool canNavigate: false
        property bool hasFrame: false
        property bool loopPlayback: false
        property int currentFrameIndex: -1
        property int frameCount: 120
        property real progress: 0
    }

    Component {
        id: idleBarComponent
        TransportBar {
            width: 900
            playback: idlePlayback
            analysisFragment: app.analysisFragment
            videoSession: app.videoSession
            processingSettings: app.processingSettings
        }
    }

    TestCase {
        name: "Transport"
        when: windowShown

        function initTestCase() {
            const clip = clips.write("timeline.mp4", 101, 64, 48, 30)
            verify(clip.toString().length > 0)
            app.videoSession.openSource(clip)
            tryVerify(function() { return app.videoSession.ready }, 20000)
            tryVerify(function() { return app.playback.canNavigate }, 20000)
            compare(app.playback.frameCount, 101)
        }

        function init() {
            app.analysisFragment.clearRange()
            app.playback.loopPlayback = false
            tryVerify(function() { return app.playback.canNavigate && !app.playback.playing }, 10000)
        }

        function seekTo(frame) {
            app.playback.seekToFraction(frame / 100)
            tryCompare(app.playback, "currentFrameIndex", frame, 10000)
            tryVerify(function() { return app.playback.canNavigate }, 10000)
        }

        function test_click_seeks_once_on_release() {
            seekTo(10)
            verify(timeline.timelineEditable)
            mousePress(timeline, 214, 22)
            // The marker follows the pointer; playback has not moved yet.
            const marker = findChild(timeline, "timelineMarker")
            fuzzyCompare(marker.x + marker.width / 2, 214, 0.01)
            compare(app.playback.currentFrameIndex, 10)
            mouseRelease(timeline, 214, 22)
            tryCompare(app.playback, "currentFrameIndex", 50, 10000)
            tryVerify(function() { return app.playback.canNavigate }, 10000)
            fuzzyCompare(app.playback.progress, 0.5, 0.011)
        }

        function test_click_left_of_the_rail_seeks_to_the_start() {
            seekTo(40)
            // The start handle's grip covers the rail's left end while the fragment starts there.
            app.analysisFragment.setRangeFrames(30, 90)
            mouseClick(timeline, 4, 22)
            tryCompare(app.playback, "currentFrameIndex", 0, 10000)
        }

        function test_geometry() {
            compare(timeline.railLeft, 14)
            compare(timeline.railWidth, 400)
            compare(timeline.maximumFrame, 100)
            compare(timeline.frameAt(214), 50)
            compare(timeline.frameAt(1000), 100)
            compare(timeline.xOfFrame(25), 114)
            compare(timeline.xOfFrame(-3), 14)
        }

        function test_handles_keep_two_frames() {
            const startHandle = findChild(timeline, "timelineStartHandle")
            const endHandle = findChild(timeline, "timelineEndHandle")
            compare(startHandle.x + startHandle.width / 2, 14)
            compare(endHandle.x + endHandle.width / 2, 414)

            // The start dragged onto the end pushes the end along.
            mousePress(timeline, 14, 22)
            mouseMove(timeline, 200, 22)
            mouseMove(timeline, 414, 22)
            mouseRelease(timeline, 414, 22)
            compare(app.analysisFragment.startFrame, 99)
            compare(app.analysisFragment.endFrameExclusive, 101)

            // Pressing a handle never reaches the seek area.
            app.analysisFragment.setRangeFrames(40, 60)
            mousePress(timeline, timeline.xOfFrame(59), 22)
            compare(findChild(timeline, "timelineSeekArea").pressed, false)
            mouseMove(timeline, timeline.xOfFrame(30), 22)
            mouseMove(timeline, 0, 22)
            mouseRelease(timeline, 0, 22)
            compare(app.analysisFragment.startFrame, 40)
            compare(app.analysisFragment.endFrameExclusive, 42)
            compare(app.analysisFragment.selectedFrameCount, 2)
        }

        function test_playing_disables_steps_and_timeline() {
            const play = findChild(bar, "playPauseButton")
            const previous = findChild(bar, "previousFrameButton")
            const next = findChild(bar, "nextFrameButton")
            verify(previous.enabled)
            verify(next.enabled)
            compare(play.iconSource.toString(), "qrc:/ui/icons/play.svg")
            compare(play.toolTipText, "Play selection")

            app.playback.loopPlayback = true
            mouseClick(play)
            // A pending play already shows the pause icon.
            verify(app.playback.playPending || app.playback.playing)
            compare(play.iconSource.toString(), "qrc:/ui/icons/pause.svg")
            compare(play.toolTipText, "Pause video")
            compare(previous.enabled, false)
            compare(next.enabled, false)
            compare(timeline.timelineEditable, false)
            tryCompare(app.playback, "playing", true, 10000)
            compare(findChild(timeline, "timelineSeekArea").enabled, false)

            mouseClick(play)
            tryVerify(function() { return !app.playback.playing && app.playback.canNavigate }, 10000)
            verify(previous.enabled)
            compare(play.iconSource.toString(), "qrc:/ui/icons/play.svg")
        }

        function test_steps_and_counter() {
            seekTo(20)
            const counter = findChild(bar, "frameCounterText")
            compare(counter.text, "Frame 21 / 101")
            mouseClick(findChild(bar, "nextFrameButton"))
            tryCompare(counter, "text", "Frame 22 / 101", 10000)
            tryVerify(function() { return app.playback.canNavigate }, 10000)
            mouseClick(findChild(bar, "previousFrameButton"))
            tryCompare(counter, "text", "Frame 21 / 101", 10000)
            app.analysisFragment.setRangeFrames(10, 30)
            compare(findChild(bar, "selectedFramesText").text, "Selected: 20 frames")
        }

        function test_loop_box_follows_the_controller() {
            const box = findChild(bar, "loopCheckBox")
            compare(box.checked, false)
            mouseClick(box)
            compare(app.playback.loopPlayback, true)
            compare(box.checked, true)
            app.playback.loopPlayback = false
            compare(box.checked, false)
        }

        function test_interaction_disabled_disables_everything() {
            bar.interactionEnabled = false
            compare(findChild(bar, "playPauseButton").enabled, false)
            compare(findChild(bar, "nextFrameButton").enabled, false)
            compare(findChild(bar, "loopCheckBox").enabled, false)
            compare(findChild(bar, "playbackTimeline").timelineEditable, false)
            bar.interactionEnabled = true
            compare(findChild(bar, "playbackTimeline").timelineEditable, true)
        }

        function test_no_frame_shows_frame_zero() {
            const idleBar = createTemporaryObject(idleBarComponent, root)
            compare(findChild(idleBar, "frameCounterText").text, "Frame 0 / 120")
            compare(findChild(idleBar, "playPauseButton").enabled, false)
            compare(findChild(idleBar, "playbackTimeline").opacity, 0.62)
        }
    }
}
