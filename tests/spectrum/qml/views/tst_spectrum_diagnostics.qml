import QtQuick
import QtTest
import VexoTest 1.0
import "qrc:/ui/qml/components"

Item {
    id: root
    width: 600
    height: 700

    SpectrumControllerDouble { id: controller }
    TestFrames { id: frames }

    SpectrumDiagnostics {
        id: points
        width: 420
        height: 600
        spectrum: controller
    }

    TestCase {
        name: "SpectrumDiagnostics"
        when: windowShown

        function site(index, x, y, accepted) {
            return { index: index, x: x, y: y, accepted: accepted, reason: accepted ? "" : "Too few valid samples.",
                     validFraction: 0.875, gapCount: 2 }
        }

        function init() {
            controller.diagnosticFrame = frames.quadrants(200, 100)
            controller.diagnosticRegion = Qt.rect(0, 0, 1, 1)
            controller.diagnosticSites = [site(0, 0.2, 0.5, true), site(1, 0.6, 0.5, false), site(2, 0.7, 0.5, true)]
            controller.selectedDiagnosticSite = 0
            controller.diagnosticDurationSeconds = 4
            controller.diagnosticSampleRate = 240
            controller.diagnosticStale = false
            points.showPoints()
            controller.clearCalls()
            tryVerify(function() { return points.viewport.hasFrame && points.viewport.contentItem.width > 0 })
        }

        // A click a given number of content-item pixels to the right of a normalised point.
        function clickRightOf(x, y, pixels) {
            points.viewport.pointClicked(x + pixels / points.viewport.contentItem.width, y)
        }

        function test_the_nearest_marker_within_10_px_wins_data() {
            return [
                { tag: "on a marker", from: 0.2, pixels: 0, calls: ["selectDiagnosticSite(0)"] },
                { tag: "10 px away", from: 0.2, pixels: 10, calls: ["selectDiagnosticSite(0)"] },
                { tag: "11 px away", from: 0.2, pixels: 11, calls: [] },
                { tag: "nearer of two", from: 0.6, pixels: 3, calls: ["selectDiagnosticSite(1)"] }
            ]
        }

        function test_the_nearest_marker_within_10_px_wins(data) {
            clickRightOf(data.from, 0.5, data.pixels)
            compare(controller.calls, data.calls)
        }

        function test_at_equal_distance_the_later_marker_wins() {
            // Markers 16 px apart; a click halfway is 8 px from each.
            const width = points.viewport.contentItem.width
            controller.diagnosticSites = [site(0, 0.5, 0.5, true), site(1, 0.5 + 16 / width, 0.5, true)]
            clickRightOf(0.5, 0.5, 8)
            compare(controller.calls, ["selectDiagnosticSite(1)"])
        }

        function test_distances_are_content_pixels_not_screen_pixels() {
            // Zoomed in four times, 11 content pixels are 44 screen pixels: still too far.
            compare(points.viewport.diagnosticSetView({ zoom: 4, panX: 0, panY: 0 }), { ok: true })
            clickRightOf(0.2, 0.5, 11)
            compare(controller.calls, [])
        }

        function test_a_real_click_on_a_marker_selects_it() {
            const marker = findChild(points, "pointMarker2")
            verify(marker)
            mouseClick(marker)
            tryCompare(controller, "calls", ["selectDiagnosticSite(2)"], Qt.styleHints.mouseDoubleClickInterval + 5000)
        }

        function test_summary_and_reason() {
            compare(points.pointSummary, "Point 1: Accepted · valid samples 87.5% · gaps 2")
            verify(!findChild(points, "pointReasonText").visible)
            controller.selectedDiagnosticSite = 1
            compare(points.pointSummary, "Point 2: Excluded · valid samples 87.5% · gaps 2")
            verify(findChild(points, "pointReasonText").visible)
            verify(points.helpText.endsWith("Point 2: Excluded · valid samples 87.5% · gaps 2\nToo few valid samples."))
        }

        function test_without_sites_nothing_can_be_inspected() {
            controller.diagnosticSites = []
            compare(points.pointSummary, "Select a point on the frame.")
            verify(!findChild(points, "temporalSignalButton").enabled)
            verify(!findChild(points, "localSpectrumButton").enabled)
            verify(!findChild(points, "pointMarker0"))
        }

        function test_the_mode_returns_to_the_points_when_the_site_disappears() {
            mouseClick(findChild(points, "temporalSignalButton"))
            compare(points.displayMode, 1)
            compare(findChild(points, "pointModeTitle").text, "Temporal signal · point 1")
            verify(!points.viewport.visible)
            controller.selectedDiagnosticSite = -1
            compare(points.displayMode, 0)
            verify(points.viewport.visible)
        }

        function test_view_hooks_per_mode_data() {
            return [
                { tag: "points: viewport answer", mode: 0, request: { zoom: 2, panX: -1, panY: 0 }, set: { ok: true }, reset: { ok: true } },
                { tag: "signal: inside the fragment", mode: 1, request: { lower: 1, upper: 2 }, set: { ok: true }, reset: { ok: true } },
                { tag: "signal: beyond the duration", mode: 1, request: { lower: 1, upper: 4.5 }, set: { ok: false, error: "invalid_view" }, reset: { ok: true } },
                { tag: "signal: reversed", mode: 1, request: { lower: 2, upper: 1 }, set: { ok: false, error: "invalid_view" }, reset: { ok: true } },
                { tag: "local spectrum", mode: 2, request: { lower: 1, upper: 2 }, set: { ok: false, error: "unsupported_view" }, reset: { ok: false, error: "unsupported_view" } }
            ]
        }

        function test_view_hooks_per_mode(data) {
            points.displayMode = data.mode
            compare(points.diagnosticSetView(data.request), data.set)
            if (data.mode === 1 && data.set.ok)
                compare(points.diagnosticViewState(), { lower: 1, upper: 2 })
            if (data.mode === 2)
                compare(points.diagnosticViewState(), {})
            compare(points.diagnosticResetView(), data.reset)
            if (data.mode === 1)
                compare(points.diagnosticViewState(), { lower: 0, upper: 4 })
        }

        function test_stale_diagnostics_are_flagged() {
            verify(!findChild(points, "diagnosticStaleText").visible)
            controller.diagnosticStale = true
            verify(findChild(points, "diagnosticStaleText").visible)
        }
    }
}
