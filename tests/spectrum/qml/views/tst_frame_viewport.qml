import QtQuick
import QtTest
import VexoTest 1.0
import "qrc:/ui/qml/components"

Item {
    id: root
    width: 700
    height: 500

    TestFrames { id: frames }

    AnalysisFrameViewport {
        id: viewport
        x: 10
        y: 10
        width: 400
        height: 300
    }

    SignalSpy { id: clickSpy; target: viewport; signalName: "pointClicked" }

    TestCase {
        id: testCase
        name: "AnalysisFrameViewport"
        when: windowShown

        readonly property int clickInterval: Qt.styleHints.mouseDoubleClickInterval
        readonly property int dragDistance: Qt.styleHints.startDragDistance

        function crop() {
            return findChild(viewport, "viewportCrop")
        }

        function init() {
            viewport.normalizedRegion = Qt.rect(0, 0, 1, 1)
            viewport.image = frames.quadrants(200, 100)
            viewport.resetView()
            clickSpy.clear()
            tryVerify(function() { return viewport.hasFrame && crop().width > 0 })
        }

        function cleanup() {
            mouseMove(root, 690, 490)
        }

        function offsetInBounds() {
            const c = crop()
            return viewport.offset.x <= 0 && viewport.offset.x >= c.width * (1 - viewport.zoom) - 1e-9
                && viewport.offset.y <= 0 && viewport.offset.y >= c.height * (1 - viewport.zoom) - 1e-9
        }

        function test_the_crop_keeps_the_region_aspect_and_maps_to_the_frame() {
            viewport.normalizedRegion = Qt.rect(0.5, 0, 0.5, 1)
            compare(viewport.regionAspectRatio, 1)
            const c = crop()
            compare(c.width, 300)
            compare(c.height, 300)
            compare(viewport.contentItem.width, 600)
            compare(viewport.contentItem.x, -300)
            const p = viewport.frameAt(150, 75)
            fuzzyCompare(p.x, 0.75, 1e-9)
            fuzzyCompare(p.y, 0.25, 1e-9)
        }

        function test_wheel_zoom_stays_between_1_and_16() {
            const c = crop()
            for (let i = 0; i < 30; ++i) {
                mouseWheel(c, 30, 40, 0, 240)
                verify(offsetInBounds(), "the frame leaves an empty strip")
            }
            compare(viewport.zoom, 16)
            const before = viewport.frameAt(30, 40)
            for (let i = 0; i < 60; ++i)
                mouseWheel(c, 30, 40, 0, -240)
            compare(viewport.zoom, 1)
            compare(viewport.offset, Qt.point(0, 0))
        }

        function test_wheel_zoom_keeps_the_point_under_the_pointer() {
            const c = crop()
            const before = viewport.frameAt(100, 50)
            mouseWheel(c, 100, 50, 0, 120)
            verify(viewport.zoom > 1)
            const after = viewport.frameAt(100, 50)
            fuzzyCompare(after.x, before.x, 1e-9)
            fuzzyCompare(after.y, before.y, 1e-9)
        }

        function test_a_short_drag_is_a_click_after_the_double_click_interval() {
            const c = crop()
            const step = Math.max(0, testCase.dragDistance - 2)
            mousePress(c, 100, 50)
            mouseMove(c, 100 + step, 50)
            mouseRelease(c, 100 + step, 50)
            compare(clickSpy.count, 0)
            verify(viewport.clickPending)
            tryCompare(clickSpy, "count", 1, testCase.clickInterval + 5000)
            fuzzyCompare(clickSpy.signalArguments[0][0], (100 + step) / c.width, 1e-9)
            fuzzyCompare(clickSpy.signalArguments[0][1], 50 / c.height, 1e-9)
        }

        function test_a_long_drag_pans_and_reports_no_click() {
            viewport.diagnosticSetView({ zoom: 4, panX: -1, panY: -1 })
            const c = crop()
            const start = Qt.point(viewport.offset.x, viewport.offset.y)
            mousePress(c, 100, 50)
            mouseMove(c, 100 + testCase.dragDistance + 10, 60)
            mouseMove(c, 100 + testCase.dragDistance + 30, 70)
            verify(viewport.panning)
            mouseRelease(c, 100 + testCase.dragDistance + 30, 70)
            verify(!viewport.clickPending)
            fuzzyCompare(viewport.offset.x, start.x + testCase.dragDistance + 30, 1e-9)
            fuzzyCompare(viewport.offset.y, start.y + 20, 1e-9)
            mousePress(c, 10, 10)
            mouseMove(c, 390, 290)
            mouseMove(c, 399, 299)
            mouseRelease(c, 399, 299)
            verify(offsetInBounds())
            compare(viewport.offset, Qt.point(0, 0))
            compare(clickSpy.count, 0)
        }

        function test_a_double_click_resets_and_reports_no_click() {
            viewport.diagnosticSetView({ zoom: 2, panX: -0.5, panY: -0.5 })
            mouseDoubleClickSequence(crop(), 100, 50)
            compare(viewport.zoom, 1)
            compare(viewport.offset, Qt.point(0, 0))
            verify(!viewport.clickPending, "the second release must not start a click")
            compare(clickSpy.count, 0)
        }

        function test_set_view_data() {
            return [
                { tag: "accepted", request: { zoom: 2, panX: -1, panY: -1 }, answer: { ok: true } },
                { tag: "pan beyond the zoom", request: { zoom: 2, panX: -1.5, panY: 0 }, answer: { ok: false, error: "invalid_view" } },
                { tag: "zoom above 16", request: { zoom: 17, panX: 0, panY: 0 }, answer: { ok: false, error: "invalid_view" } },
                { tag: "zoom below 1", request: { zoom: 0.5, panX: 0, panY: 0 }, answer: { ok: false, error: "invalid_view" } },
                { tag: "positive pan", request: { zoom: 2, panX: 0.1, panY: 0 }, answer: { ok: false, error: "invalid_view" } },
                { tag: "missing pan", request: { zoom: 2 }, answer: { ok: false, error: "invalid_view" } },
                { tag: "not a number", request: { zoom: "2", panX: 0, panY: 0 }, answer: { ok: false, error: "invalid_view" } },
                { tag: "no frame", request: { zoom: 2, panX: -1, panY: -1 }, answer: { ok: false, error: "no_frame" }, noFrame: true }
            ]
        }

        function test_set_view(data) {
            if (data.noFrame) {
                viewport.image = frames.quadrants(0, 0)
                verify(!viewport.hasFrame)
            }
            compare(viewport.diagnosticSetView(data.request), data.answer)
            if (data.answer.ok) {
                compare(viewport.diagnosticViewState(), { zoom: 2, panX: -1, panY: -1 })
                verify(offsetInBounds())
            } else {
                compare(viewport.zoom, 1)
            }
        }

        function test_a_new_image_or_region_resets_the_view() {
            viewport.diagnosticSetView({ zoom: 3, panX: -1, panY: -1 })
            viewport.image = frames.quadrants(200, 100)
            compare(viewport.zoom, 1)
            viewport.diagnosticSetView({ zoom: 3, panX: -1, panY: -1 })
            viewport.normalizedRegion = Qt.rect(0.25, 0.25, 0.5, 0.5)
            compare(viewport.zoom, 1)
        }

        function test_hover_reports_the_frame_position() {
            const c = crop()
            mouseMove(c, 50, 50)
            mouseMove(c, 100, 25)
            fuzzyCompare(viewport.hoverPosition.x, 100 / c.width, 1e-9)
            fuzzyCompare(viewport.hoverPosition.y, 25 / c.height, 1e-9)
            mouseMove(root, 690, 490)
            compare(viewport.hoverPosition, Qt.point(-1, -1))
        }
    }
}
