import QtQuick
import QtQuick.Controls
import QtTest
import VexoTest 1.0
import "qrc:/ui/qml/components"
import "qrc:/ui/qml/theme"
import "plot_labels.js" as PlotLabels

Item {
    id: root
    width: 640
    height: 400

    SpectrumControllerDouble { id: controller }

    SpectrumPlot {
        id: plot
        width: 600
        height: 300
        spectrum: controller
    }

    SignalSpy { id: bandSpy; target: plot; signalName: "bandSelected" }

    TestCase {
        id: testCase
        name: "SpectrumPlot"
        when: windowShown

        readonly property int clickInterval: Qt.styleHints.mouseDoubleClickInterval

        function pointsFrom(lower, upper, step) {
            const points = []
            for (let f = lower; f <= upper + 1e-9; f += step)
                points.push({ frequencyHz: f, relativePower: Math.exp(-Math.pow(f - 25, 2)) + 0.01 })
            return points
        }

        function init() {
            controller.ready = true
            controller.stale = false
            controller.busy = false
            controller.canApplyBand = true
            controller.minimumFrequencyHz = 0.5
            controller.maximumFrequencyHz = 60
            controller.frequencyStepHz = 0.5
            controller.selectedLowerFrequencyHz = 20
            controller.selectedUpperFrequencyHz = 30
            controller.spectrumPoints = pointsFrom(0.5, 60, 0.5)
            controller.candidates = [{ frequencyHz: 25 }]
            plot.interactionEnabled = true
            plot.visible = true
            plot.resetView()
            bandSpy.clear()
            controller.clearCalls()
            tryVerify(function() { return plot.paintCount > 0 })
        }

        function cleanup() {
            mouseMove(root, 630, 390)
        }

        function xOf(frequency) {
            return plot.plotLeft + (frequency - plot.viewLower) / (plot.viewUpper - plot.viewLower)
                   * (plot.plotRight - plot.plotLeft)
        }

        function test_wheel_zoom_stays_between_four_steps_and_the_full_span() {
            const y = (plot.plotTop + plot.plotBottom) / 2
            for (let i = 0; i < 40; ++i)
                mouseWheel(plot, xOf(25), y, 0, 120)
            fuzzyCompare(plot.viewUpper - plot.viewLower, 4 * controller.frequencyStepHz, 1e-9)
            verify(plot.viewLower <= 25 && plot.viewUpper >= 25, "zoom keeps the frequency under the pointer")
            for (let i = 0; i < 60; ++i)
                mouseWheel(plot, plot.plotRight - 10, y, 0, -120)
            fuzzyCompare(plot.viewLower, 0.5, 1e-9)
            fuzzyCompare(plot.viewUpper, 60, 1e-9)
        }

        function test_wheel_zoom_keeps_the_pointer_frequency_in_place() {
            const x = plot.plotLeft + 0.25 * (plot.plotRight - plot.plotLeft)
            const before = plot.frequencyAt(x)
            mouseWheel(plot, x, 100, 0, 120)
            fuzzyCompare(plot.frequencyAt(x), before, 1e-6)
            fuzzyCompare(plot.viewUpper - plot.viewLower, (60 - 0.5) * 0.8, 1e-9)
        }

        function test_click_selects_one_bin_after_the_double_click_interval() {
            const x = Math.round(xOf(10))
            const frequency = plot.frequencyAt(x)
            mouseClick(plot, x, 100)
            compare(bandSpy.count, 0)
            verify(plot.clickPending)
            tryCompare(bandSpy, "count", 1, testCase.clickInterval + 5000)
            fuzzyCompare(bandSpy.signalArguments[0][0], frequency - 0.25, 1e-9)
            fuzzyCompare(bandSpy.signalArguments[0][1], frequency + 0.25, 1e-9)
            compare(plot.viewLower, 0.5)
        }

        function test_a_short_move_is_still_a_click() {
            mousePress(plot, xOf(10), 100)
            mouseMove(plot, xOf(10) + 3, 100)
            mouseRelease(plot, xOf(10) + 3, 100)
            compare(bandSpy.count, 0)
            verify(plot.clickPending)
            tryCompare(bandSpy, "count", 1, testCase.clickInterval + 5000)
        }

        function test_double_click_resets_and_selects_nothing() {
            plot.viewLower = 10
            plot.viewUpper = 20
            mouseDoubleClickSequence(plot, xOf(15), 100)
            compare(plot.viewLower, 0.5)
            compare(plot.viewUpper, 60)
            verify(!plot.clickPending, "the second release must not start the click timer")
            verify(!plot.selecting)
            compare(bandSpy.count, 0)
        }

        function test_drag_selects_and_zooms() {
            const from = xOf(10)
            const to = xOf(20)
            mousePress(plot, from, 100)
            mouseMove(plot, (from + to) / 2, 100)
            mouseMove(plot, to, 100)
            verify(plot.selecting)
            mouseRelease(plot, to, 100)
            compare(bandSpy.count, 1)
            const lower = bandSpy.signalArguments[0][0]
            const upper = bandSpy.signalArguments[0][1]
            verify(lower < 10.5 && lower > 9.4, "lower edge " + lower)
            verify(upper > 19.5 && upper < 20.6, "upper edge " + upper)
            compare(plot.viewLower, lower)
            compare(plot.viewUpper, upper)
            verify(!plot.clickPending)
        }

        function test_gestures_need_a_ready_and_current_result_data() {
            return [
                { tag: "not ready", ready: false, stale: false },
                { tag: "stale", ready: true, stale: true },
                { tag: "interaction disabled", ready: true, stale: false, disabled: true }
            ]
        }

        function test_gestures_need_a_ready_and_current_result(data) {
            controller.ready = data.ready
            controller.stale = data.stale
            plot.interactionEnabled = !data.disabled
            mouseClick(plot, xOf(10), 100)
            tryVerify(function() { return !plot.clickPending }, testCase.clickInterval + 5000)
            compare(bandSpy.count, 0)
        }

        function test_right_click_opens_the_menu_only_inside_the_band_data() {
            return [
                { tag: "outside the band", frequency: 40, menu: false },
                { tag: "inside the band", frequency: 25, menu: true }
            ]
        }

        function test_right_click_opens_the_menu_only_inside_the_band(data) {
            mouseClick(plot, xOf(data.frequency), 100, Qt.RightButton)
            compare(plot.menuVisible, data.menu)
            if (data.menu) {
                const item = findChild(plot, "applyBandMenuItem")
                verify(item.enabled)
                item.triggered()
                compare(controller.calls, ["applyBandToAmplification()"])
                tryVerify(function() { return !plot.menuVisible })
            }
        }

        function test_apply_item_is_disabled_while_stale() {
            controller.stale = true
            mouseClick(plot, xOf(25), 100, Qt.RightButton)
            verify(plot.menuVisible)
            verify(!findChild(plot, "applyBandMenuItem").enabled)
            keyClick(Qt.Key_Escape)
            tryVerify(function() { return !plot.menuVisible })
        }

        function test_hover_reads_the_nearest_point() {
            mouseMove(plot, xOf(25.1) - 5, 100)
            mouseMove(plot, xOf(25.1), 100)
            compare(plot.hoverReadout, "25 Hz · relative power 1.01")
            mouseMove(plot, 5, 100)
            compare(plot.hoverReadout, "")
        }

        function test_label_rows_grow_the_bottom_margin() {
            const rows = plot.labelRows
            compare(plot.plotBottom, Math.max(52, plot.height - 38 - 24 * rows))
            const before = plot.paintCount
            const many = []
            for (let i = 0; i < 40; ++i)
                many.push({ frequencyHz: 10 + i * 0.01 })
            controller.candidates = many
            tryVerify(function() { return plot.paintCount > before && plot.labelLayout.labels.length === 40 })
            verify(plot.labelRows > 1)
            compare(plot.labelRows, plot.labelLayout.rowCount)
            compare(plot.implicitHeight, 250 + 24 * plot.labelRows)
            compare(plot.plotBottom, plot.height - 38 - 24 * plot.labelRows)
        }

        // A power label cut at the plot's edge reads as another number ("0.00075" as "00075").
        function test_power_labels_show_whole_data() {
            return [
                { tag: "whole spectrum", scale: 1, wider: false },
                { tag: "quiet band", scale: 0.00075, wider: true },
                { tag: "no motion", scale: 0, wider: true }
            ]
        }

        function test_power_labels_show_whole(data) {
            const before = plot.paintCount
            controller.spectrumPoints = pointsFrom(0.5, 60, 0.5).map(function(point) {
                return { frequencyHz: point.frequencyHz, relativePower: point.relativePower * data.scale }
            })
            tryVerify(function() { return plot.paintCount > before })
            const image = grabImage(plot)
            for (let tick = 0; tick <= 4; ++tick) {
                // The grid's own edge column is not looked at.
                const ink = PlotLabels.ink(image, plot.plotBottom - (plot.plotBottom - plot.plotTop) * tick / 4,
                                           Math.floor(plot.plotLeft) - 1, Theme.viewport)
                verify(ink.first > 1, "label " + tick + " starts at " + ink.first)
                verify(ink.last <= plot.plotLeft - 4, "label " + tick + " ends at " + ink.last)
            }
            // Only labels that need the room move the plot's edge.
            compare(plot.plotLeft > 44, data.wider, "left edge " + plot.plotLeft)
            // The wider margin moves the mapping along with the grid: the peak is still found
            // under the pointer.
            mouseMove(plot, xOf(25) - 5, 100)
            mouseMove(plot, xOf(25), 100)
            verify(plot.hoverReadout.startsWith("25 Hz · relative power "), plot.hoverReadout)
            mouseMove(plot, 5, 100)
        }

        function test_result_change_resets_the_view_and_drops_a_pending_click() {
            plot.viewLower = 10
            plot.viewUpper = 12
            mouseClick(plot, xOf(11), 100)
            verify(plot.clickPending)
            controller.candidates = [{ frequencyHz: 30 }]
            verify(!plot.clickPending)
            compare(plot.viewLower, 0.5)
            compare(plot.viewUpper, 60)
        }
    }
}
