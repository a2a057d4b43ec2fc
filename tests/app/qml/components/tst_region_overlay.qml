import QtQuick
import QtTest
import "qrc:/ui/qml/components"

Item {
    id: root
    width: 500
    height: 350

    // The frame item, session, settings and playback the overlay reads, as plain doubles.
    Item {
        id: frameDouble
        property bool hasFrame: true
        property rect paintedRect: Qt.rect(50, 25, 400, 300)
    }

    QtObject {
        id: sessionDouble
        property bool ready: true
        property int frameWidth: 400
        property int frameHeight: 300
        signal sourceChanged()
    }

    QtObject {
        id: playbackDouble
        property bool ready: true
        property bool busy: false
        property bool playing: false
        property bool playPending: false
        property bool pausePending: false
        signal stateChanged()
    }

    QtObject {
        id: settingsDouble
        property rect regionOfInterest: Qt.rect(0, 0, 1, 1)
        readonly property bool regionCustomized: !(regionOfInterest.x === 0 && regionOfInterest.y === 0
                                                   && regionOfInterest.width === 1 && regionOfInterest.height === 1)
        property real minimumRegionWidth: 0.1
        property real minimumRegionHeight: 0.1
        property bool refuse: false
        property int calls: 0
        function setRegionOfInterest(x, y, width, height) {
            ++calls
            if (refuse)
                return false
            regionOfInterest = Qt.rect(x, y, width, height)
            return true
        }
    }

    Component {
        id: overlayComponent
        RegionOverlay {
            width: root.width
            height: root.height
            frameItem: frameDouble
            videoSession: sessionDouble
            processingSettings: settingsDouble
            playback: playbackDouble
        }
    }

    SignalSpy { id: finishedSpy; signalName: "editingFinished" }
    SignalSpy { id: cancelledSpy; signalName: "editingCancelled" }

    TestCase {
        id: test
        name: "RegionOverlay"
        when: windowShown

        property var overlay: null

        // Frame pixels of a normalised point.
        function px(x) { return 50 + x * 400 }
        function py(y) { return 25 + y * 300 }

        function compareRegion(actual, x, y, width, height) {
            fuzzyCompare(actual.x, x, 1e-6)
            fuzzyCompare(actual.y, y, 1e-6)
            fuzzyCompare(actual.width, width, 1e-6)
            fuzzyCompare(actual.height, height, 1e-6)
        }

        function startEditing(region) {
            settingsDouble.regionOfInterest = region
            overlay = createTemporaryObject(overlayComponent, root)
            verify(overlay !== null)
            finishedSpy.clear()
            finishedSpy.target = overlay
            cancelledSpy.clear()
            cancelledSpy.target = overlay
            overlay.editingActive = true
            // The focus arrives once the current event is done.
            tryCompare(overlay, "activeFocus", true)
        }

        function drag(fromX, fromY, toX, toY) {
            mousePress(overlay, fromX, fromY)
            mouseMove(overlay, (fromX + toX) / 2, (fromY + toY) / 2)
            mouseMove(overlay, toX, toY)
            mouseRelease(overlay, toX, toY)
        }

        function init() {
            settingsDouble.refuse = false
            settingsDouble.calls = 0
            playbackDouble.busy = false
            playbackDouble.playing = false
            playbackDouble.playPending = false
            playbackDouble.pausePending = false
        }

        function test_focus_is_deferred() {
            settingsDouble.regionOfInterest = Qt.rect(0, 0, 1, 1)
            overlay = createTemporaryObject(overlayComponent, root)
            overlay.editingActive = true
            compare(overlay.activeFocus, false)
            tryCompare(overlay, "activeFocus", true)
        }

        function test_drag_on_full_frame_draws() {
            startEditing(Qt.rect(0, 0, 1, 1))
            mousePress(overlay, px(0.125), py(0.25))
            mouseMove(overlay, px(0.3), py(0.4))
            compare(overlay.drawing, true)
            compare(findChild(overlay, "regionBannerText").text, "Drag to draw the analysis region.")
            mouseMove(overlay, px(0.625), py(0.75))
            mouseRelease(overlay, px(0.625), py(0.75))
            compareRegion(settingsDouble.regionOfInterest, 0.125, 0.25, 0.5, 0.5)
            compare(overlay.message, "")
            compare(finishedSpy.count, 0)
        }

        function test_drag_from_outside_the_frame_never_draws() {
            startEditing(Qt.rect(0, 0, 1, 1))
            drag(20, 10, px(0.6), py(0.6))
            compareRegion(settingsDouble.regionOfInterest, 0, 0, 1, 1)
            compare(settingsDouble.calls, 0)
            compare(finishedSpy.count, 0)
            compare(cancelledSpy.count, 0)
            compare(overlay.gestureKind, "")
        }

        function test_corner_drags_data() {
            return [
                { tag: "top-left past the opposite corner keeps the minimum",
                  fromX: 0.25, fromY: 0.25, toX: 1.2, toY: 1.2, expected: [0.65, 0.65, 0.1, 0.1] },
                { tag: "bottom-right beyond the frame stops at its edges",
                  fromX: 0.75, fromY: 0.75, toX: 1.3, toY: 1.3, expected: [0.25, 0.25, 0.75, 0.75] },
                { tag: "top-right out of the frame",
                  fromX: 0.75, fromY: 0.25, toX: 1.1, toY: -0.2, expected: [0.25, 0, 0.75, 0.75] },
                { tag: "left edge only", fromX: 0.25, fromY: 0.5, toX: 0.1, toY: 0.9, expected: [0.1, 0.25, 0.65, 0.5] }
            ]
        }

        function test_corner_drags(data) {
            startEditing(Qt.rect(0.25, 0.25, 0.5, 0.5))
            drag(px(data.fromX), py(data.fromY), px(data.toX), py(data.toY))
            const e = data.expected
            compareRegion(settingsDouble.regionOfInterest, e[0], e[1], e[2], e[3])
        }

        function test_move_inside_stays_in_the_frame() {
            startEditing(Qt.rect(0.25, 0.25, 0.5, 0.5))
            drag(px(0.5), py(0.5), px(0.95), py(0.05))
            compareRegion(settingsDouble.regionOfInterest, 0.5, 0, 0.5, 0.5)
        }

        function test_refused_regions_keep_the_saved_one_data() {
            return [
                { tag: "too small", refuse: false, toX: 0.16, toY: 0.3, message: "The region is too small." },
                { tag: "invalid", refuse: true, toX: 0.8, toY: 0.9, message: "The region is invalid." }
            ]
        }

        function test_refused_regions_keep_the_saved_one(data) {
            startEditing(Qt.rect(0, 0, 1, 1))
            settingsDouble.refuse = data.refuse
            drag(px(0.125), py(0.25), px(data.toX), py(data.toY))
            compare(overlay.message, data.message)
            compare(findChild(overlay, "regionBannerText").text, data.message)
            compareRegion(settingsDouble.regionOfInterest, 0, 0, 1, 1)
            compareRegion(overlay.displayedRegion, 0, 0, 1, 1)
            // The next good gesture clears the message.
            settingsDouble.refuse = false
            drag(px(0.1), py(0.1), px(0.6), py(0.6))
            compare(overlay.message, "")
        }

        function test_escape_cancels_the_gesture_then_the_editing() {
            startEditing(Qt.rect(0.25, 0.25, 0.5, 0.5))
            // A committed move, then a gesture that Escape cancels.
            drag(px(0.5), py(0.5), px(0.6), py(0.5))
            compareRegion(settingsDouble.regionOfInterest, 0.35, 0.25, 0.5, 0.5)
            mousePress(overlay, px(0.6), py(0.5))
            mouseMove(overlay, px(0.7), py(0.6))
            keyClick(Qt.Key_Escape)
            compare(overlay.gestureKind, "")
            compare(cancelledSpy.count, 0)
            mouseRelease(overlay, px(0.7), py(0.6))
            compareRegion(settingsDouble.regionOfInterest, 0.35, 0.25, 0.5, 0.5)

            keyClick(Qt.Key_Escape)
            compare(cancelledSpy.count, 1)
            compare(finishedSpy.count, 0)
            compareRegion(settingsDouble.regionOfInterest, 0.25, 0.25, 0.5, 0.5)
        }

        function test_enter_finishes_unless_a_gesture_runs() {
            startEditing(Qt.rect(0.25, 0.25, 0.5, 0.5))
            mousePress(overlay, px(0.5), py(0.5))
            keyClick(Qt.Key_Return)
            compare(finishedSpy.count, 0)
            mouseRelease(overlay, px(0.5), py(0.5))
            keyClick(Qt.Key_Enter)
            compare(finishedSpy.count, 1)
        }

        function test_click_outside_a_customised_region_data() {
            return [
                { tag: "click without moving finishes", moveBy: 0, finished: 1, drawn: false },
                { tag: "a move below the drag distance still finishes",
                  moveBy: Math.max(1, Qt.styleHints.startDragDistance) - 1, finished: 1, drawn: false },
                { tag: "a real drag draws a new region", moveBy: 120, finished: 0, drawn: true }
            ]
        }

        function test_click_outside_a_customised_region(data) {
            startEditing(Qt.rect(0.5, 0.5, 0.3, 0.3))
            const x = px(0.1)
            const y = py(0.1)
            mousePress(overlay, x, y)
            if (data.moveBy > 0)
                mouseMove(overlay, x + data.moveBy, y + (data.drawn ? data.moveBy : 0))
            mouseRelease(overlay, x + data.moveBy, y + (data.drawn ? data.moveBy : 0))
            compare(finishedSpy.count, data.finished)
            if (data.drawn)
                compareRegion(settingsDouble.regionOfInterest, 0.1, 0.1, 0.3, 0.4)
            else
                compareRegion(settingsDouble.regionOfInterest, 0.5, 0.5, 0.3, 0.3)
        }

        function test_arrow_keys_data() {
            return [
                { tag: "right moves one pixel", key: Qt.Key_Right, shift: false, region: [0.2, 0.2, 0.4, 0.4], expected: [0.2025, 0.2, 0.4, 0.4] },
                { tag: "up moves one pixel", key: Qt.Key_Up, shift: false, region: [0.2, 0.2, 0.4, 0.4], expected: [0.2, 0.2 - 1 / 300, 0.4, 0.4] },
                { tag: "shift right widens", key: Qt.Key_Right, shift: true, region: [0.2, 0.2, 0.4, 0.4], expected: [0.2, 0.2, 0.4025, 0.4] },
                { tag: "shift right at the right border", key: Qt.Key_Right, shift: true, region: [0.5, 0.2, 0.5, 0.4], expected: [0.5, 0.2, 0.5, 0.4] },
                { tag: "right at the right border", key: Qt.Key_Right, shift: false, region: [0.5, 0.2, 0.5, 0.4], expected: [0.5, 0.2, 0.5, 0.4] },
                { tag: "shift left stops at the minimum", key: Qt.Key_Left, shift: true, region: [0.2, 0.2, 0.1, 0.4], expected: [0.2, 0.2, 0.1, 0.4] }
            ]
        }

        function test_arrow_keys(data) {
            const r = data.region
            startEditing(Qt.rect(r[0], r[1], r[2], r[3]))
            keyClick(data.key, data.shift ? Qt.ShiftModifier : Qt.NoModifier)
            const e = data.expected
            compareRegion(settingsDouble.regionOfInterest, e[0], e[1], e[2], e[3])
        }

        function test_source_change_ends_editing() {
            startEditing(Qt.rect(0.25, 0.25, 0.5, 0.5))
            mousePress(overlay, px(0.5), py(0.5))
            sessionDouble.sourceChanged()
            compare(finishedSpy.count, 1)
            compare(overlay.gestureKind, "")
            mouseRelease(overlay, px(0.5), py(0.5))
        }

        function test_playback_turning_unavailable_ends_editing_data() {
            return [
                { tag: "busy", property: "busy" },
                { tag: "playing", property: "playing" },
                { tag: "play pending", property: "playPending" }
            ]
        }

        function test_playback_turning_unavailable_ends_editing(data) {
            startEditing(Qt.rect(0.25, 0.25, 0.5, 0.5))
            // A state change that leaves interaction available changes nothing.
            playbackDouble.stateChanged()
            compare(finishedSpy.count, 0)
            playbackDouble[data.property] = true
            playbackDouble.stateChanged()
            compare(finishedSpy.count, 1)
            // Keys do nothing while interaction is unavailable.
            keyClick(Qt.Key_Right)
            compareRegion(settingsDouble.regionOfInterest, 0.25, 0.25, 0.5, 0.5)
        }

        function test_handles_and_outline() {
            startEditing(Qt.rect(0, 0, 1, 1))
            compare(findChild(overlay, "regionOutline").visible, false)
            settingsDouble.regionOfInterest = Qt.rect(0.25, 0.25, 0.5, 0.5)
            const outline = findChild(overlay, "regionOutline")
            compare(outline.visible, true)
            compare(outline.border.width, 2)
            compare(outline.x, px(0.25))
            compare(outline.width, 200)
            overlay.editingActive = false
            compare(outline.border.width, 1)
            compare(findChild(overlay, "regionBanner").visible, false)
        }
    }
}
