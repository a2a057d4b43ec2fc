import QtQuick
import QtQuick.Layouts
import QtTest
import VexoTest 1.0
import "qrc:/ui/qml/components"
import "qrc:/ui/qml/theme"
import "plot_labels.js" as PlotLabels

Item {
    id: root
    width: 800
    height: 900

    SpectrumControllerDouble { id: controller }

    ColumnLayout {
        anchors.fill: parent
        LocalSpectrumPlot {
            id: localPlot
            Layout.fillWidth: true
            Layout.preferredHeight: 400
            spectrum: controller
        }
        DiagnosticTracePlot {
            id: trace
            Layout.fillWidth: true
            Layout.preferredHeight: 400
            spectrum: controller
        }
    }

    TestCase {
        name: "PointPlots"
        when: windowShown

        function column(t, dt, valid, gap) {
            return { timeSeconds: t, timeEndSeconds: t + dt, xMin: -1, xMax: 1, yMin: -0.5, yMax: 0.5,
                     valid: valid, hasGap: gap }
        }

        function init() {
            controller.localSpectrumPoints = []
            controller.localSpectrumAvailable = false
            controller.localSpectrumPeakHz = 0
            controller.localSpectrumMessage = "Local spectrum unavailable: this point has no accepted continuous segment."
            controller.diagnosticDurationSeconds = 2
            controller.diagnosticSampleRate = 100
            controller.diagnosticSegmentAccepted = false
            controller.traceWindow = ({})
            trace.resetView()
            controller.clearCalls()
        }

        function test_local_spectrum_message_without_a_spectrum() {
            verify(findChild(localPlot, "localSpectrumMessage").visible)
            verify(!findChild(localPlot, "localSpectrumCanvas").visible)
            verify(localPlot.helpText.endsWith("\n\nLocal spectrum unavailable: this point has no accepted continuous segment."))
        }

        function test_local_spectrum_labels_its_candidates() {
            const points = []
            for (let i = 1; i <= 100; ++i)
                points.push({ frequencyHz: i * 0.5, relativePower: i === 40 ? 1 : 0.05 })
            const before = localPlot.paintCount
            controller.localSpectrumStepHz = 0.5
            controller.localSpectrumPeakHz = 20
            controller.localSpectrumCandidates = [{ frequencyHz: 20 }, { frequencyHz: 80 }]
            controller.localSpectrumPoints = points
            controller.localSpectrumAvailable = true
            controller.localSpectrumMessage = "Local spectrum of the highlighted segment."
            tryVerify(function() { return localPlot.paintCount > before && localPlot.labelLayout.labels.length === 1 })
            compare(localPlot.labelLayout.labels[0].text, "20")
            verify(!findChild(localPlot, "localSpectrumMessage").visible)
            compare(findChild(localPlot, "localSpectrumCaption").text,
                    "Frequency, Hz · relative power · peak 20 Hz · grid 0.5 Hz")
        }

        function test_trace_refreshes_are_coalesced_and_bounded() {
            trace.requestRefresh()
            trace.requestRefresh()
            trace.requestRefresh()
            tryVerify(function() { return controller.calls.length > 0 })
            compare(controller.calls.length, 1)
            const columns = Number(controller.calls[0].split(", ")[2])
            verify(columns >= 1 && columns <= 2048)
            compare(columns, Math.floor(trace.plotRight - trace.plotLeft))
        }

        function test_trace_window_limits_data() {
            return [
                { tag: "at least four samples", start: 0.5, span: 0.001, viewStart: 0.5, viewEnd: 0.54 },
                { tag: "at most the fragment", start: -3, span: 10, viewStart: 0, viewEnd: 2 },
                { tag: "kept inside", start: 1.9, span: 0.5, viewStart: 1.5, viewEnd: 2 }
            ]
        }

        function test_trace_window_limits(data) {
            trace.setWindow(data.start, data.span)
            fuzzyCompare(trace.viewStart, data.viewStart, 1e-9)
            fuzzyCompare(trace.viewEnd, data.viewEnd, 1e-9)
        }

        function test_trace_shows_the_interval_summary() {
            compare(findChild(trace, "intervalSummaryText").text, "No accepted interval for the local spectrum.")
            controller.diagnosticSegmentStartSeconds = 0.25
            controller.diagnosticSegmentEndSeconds = 1.5
            controller.diagnosticSegmentAccepted = true
            compare(findChild(trace, "intervalSummaryText").text, "Spectrum interval: 0.25–1.5 s (end exclusive)")
            verify(findChild(trace, "intervalSummaryText").visible)
        }

        function test_trace_draws_columns_with_gaps() {
            compare(findChild(trace, "traceFooter").text, "No temporal signal is available for this point.")
            controller.traceWindow = { samples: [column(0, 0.5, true, false), column(0.5, 0.5, true, true),
                                                 column(1, 0.5, false, false)], raw: false }
            trace.requestRefresh()
            tryCompare(findChild(trace, "traceFooter"), "text", "Time from fragment start, s")
            compare(trace.windowData.samples.length, 3)
        }

        // A value label cut at the plot's edge reads as another number.
        function test_trace_value_labels_show_whole_data() {
            return [
                { tag: "swing of a radian", low: -1, high: 1, wider: false },
                { tag: "swing below a milliradian", low: -0.0002, high: 0.0009, wider: true }
            ]
        }

        function test_trace_value_labels_show_whole(data) {
            // The grab takes what the test window shows: the trace moves up into it.
            localPlot.visible = false
            const canvas = findChild(trace, "traceCanvas")
            tryVerify(function() { return canvas.mapToItem(root, 0, 0).y < 100 })
            controller.traceWindow = { samples: [{ timeSeconds: 0, timeEndSeconds: 1, xMin: data.low, xMax: data.high,
                                                   yMin: 0, yMax: 0, valid: true, hasGap: false }], raw: false }
            const before = trace.paintCount
            trace.requestRefresh()
            tryVerify(function() { return trace.windowData.samples.length === 1 && trace.paintCount > before })
            const image = grabImage(canvas)
            const top = 12
            const bottom = canvas.height - 30
            for (let tick = 0; tick <= 4; ++tick) {
                const ink = PlotLabels.ink(image, bottom - (bottom - top) * tick / 4, Math.floor(trace.plotLeft) - 1,
                                           Theme.viewport)
                verify(ink.first > 1, "label " + tick + " starts at " + ink.first)
                verify(ink.last <= trace.plotLeft - 4, "label " + tick + " ends at " + ink.last)
            }
            compare(trace.plotLeft > 54, data.wider, "left edge " + trace.plotLeft)
            localPlot.visible = true
        }

        function test_trace_trend_box_asks_for_detrended_data() {
            tryVerify(function() { return controller.calls.length > 0 })
            controller.clearCalls()
            mouseClick(findChild(trace, "removeTrendBox"))
            tryVerify(function() { return controller.calls.length > 0 })
            verify(controller.calls[0].endsWith("true)"), controller.calls[0])
            mouseClick(findChild(trace, "removeTrendBox"))
        }
    }
}
