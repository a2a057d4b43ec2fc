import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../theme"
import "DecimalFormat.js" as DecimalFormat
import "PlotAxis.js" as PlotAxis

// The X and Y phase signals of the selected analysis point over time, reduced to at most one
// column per pixel; drag pans, the wheel zooms, a double click shows the whole fragment.
ColumnLayout {
    id: trace

    required property var spectrum
    property real viewStart: 0
    property real viewEnd: 1
    property var windowData: ({ samples: [], raw: true })
    // Wider than its usual 54 pixels while a value label needs more room; set by each paint.
    property real plotLeft: 54
    readonly property real plotRight: Math.max(trace.plotLeft + 1, canvas.width - 12)
    property int paintCount: 0
    property int refreshCount: 0

    readonly property string intervalSummary: !!trace.spectrum && trace.spectrum.diagnosticSegmentAccepted
        ? qsTr("Spectrum interval: %1–%2 s (end exclusive)")
              .arg(DecimalFormat.fixed(trace.spectrum.diagnosticSegmentStartSeconds, 3))
              .arg(DecimalFormat.fixed(trace.spectrum.diagnosticSegmentEndSeconds, 3))
        : qsTr("No accepted interval for the local spectrum.")

    readonly property string helpTitle: qsTr("Temporal signal navigation")
    readonly property string helpText: [
        qsTr("What the graph shows\nThis is the calculated phase signal at the image point selected in Analysis points. X is blue and Y yellow; values are in radians, not millimetres. Time is measured from the start of the selected fragment. The point stays at a fixed image location."),
        qsTr("How to navigate\nUse the wheel to zoom around the pointer, drag to move along time, and double-click to show the whole fragment. Return to Analysis points to select a different location. Remove trend subtracts a slow linear change from each complete usable section; it affects this graph only and leaves the original data unchanged."),
        qsTr("How to read the drawing\nGreen marks the accepted section used for this point's local spectrum. Red marks missing samples or overview intervals containing a gap. At a wide time scale, each separate vertical bar shows the minimum and maximum within a time interval; it is not a connected oscillation curve. Zoom in to inspect individual samples."),
        qsTr("Limitations\nThe overview is limited to about 2048 displayed intervals, so a long recording does not show every sample at once. Gaps are preserved and never filled by interpolation. After a gap, the calculated phase starts from zero again; offsets across gaps cannot be compared. A large signal value does not by itself imply a large physical displacement."),
        trace.intervalSummary
    ].join("\n\n")

    function duration() {
        return Math.max(0.001, Number(trace.spectrum ? trace.spectrum.diagnosticDurationSeconds : 0) || 0)
    }

    // A hidden plot asks for nothing; it refreshes when it becomes visible.
    function requestRefresh() {
        if (trace.visible && !refreshTimer.running)
            refreshTimer.start()
    }

    function refresh() {
        const columns = Math.max(1, Math.min(2048, Math.floor(trace.plotRight - trace.plotLeft)))
        trace.refreshCount = trace.refreshCount + 1
        trace.windowData = trace.spectrum.diagnosticTraceWindow(trace.viewStart, trace.viewEnd, columns,
                                                                detrendBox.checked)
        canvas.requestPaint()
    }

    function resetView() {
        trace.viewStart = 0
        trace.viewEnd = trace.duration()
        trace.windowData = { samples: [], raw: true }
        canvas.requestPaint()
        trace.requestRefresh()
    }

    function setWindow(start, span) {
        const duration = trace.duration()
        const rate = Math.max(1, Number(trace.spectrum.diagnosticSampleRate) || 0)
        const shortest = Math.min(duration, 4 / rate)
        const clampedSpan = Math.max(shortest, Math.min(duration, span))
        trace.viewStart = Math.max(0, Math.min(duration - clampedSpan, start))
        trace.viewEnd = trace.viewStart + clampedSpan
        trace.requestRefresh()
    }

    function timeAt(x) {
        const width = Math.max(1e-9, trace.plotRight - trace.plotLeft)
        return trace.viewStart + (x - trace.plotLeft) / width * (trace.viewEnd - trace.viewStart)
    }

    spacing: 6

    Component.onCompleted: trace.resetView()
    onVisibleChanged: {
        if (trace.visible)
            trace.requestRefresh()
    }

    Connections {
        target: trace.spectrum
        ignoreUnknownSignals: true
        function onDiagnosticChanged() { trace.resetView() }
    }

    Timer {
        id: refreshTimer
        interval: 20
        onTriggered: trace.refresh()
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacing8

        Text {
            Layout.fillWidth: true
            text: qsTr("Phase signal, rad · X: blue · Y: yellow")
            color: Theme.textPrimary
            font.pixelSize: 13
            elide: Text.ElideRight
        }

        CheckBox {
            id: detrendBox
            objectName: "removeTrendBox"
            text: qsTr("Remove trend")
            onToggled: trace.requestRefresh()
        }
    }

    Text {
        objectName: "intervalSummaryText"
        Layout.fillWidth: true
        text: trace.intervalSummary
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        font.pixelSize: 12
    }

    Canvas {
        id: canvas
        objectName: "traceCanvas"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 80
        Layout.preferredHeight: 300

        onWidthChanged: trace.requestRefresh()
        onHeightChanged: canvas.requestPaint()

        onPaint: {
            const ctx = canvas.getContext("2d")
            ctx.reset()
            ctx.font = "11px sans-serif"
            ctx.fillStyle = Theme.viewport
            ctx.fillRect(0, 0, canvas.width, canvas.height)
            const top = 12
            const bottom = canvas.height - 30
            const samples = (trace.windowData && trace.windowData.samples) || []
            const raw = !!(trace.windowData && trace.windowData.raw)
            const start = trace.viewStart
            const span = Math.max(1e-12, trace.viewEnd - trace.viewStart)

            let low = 0
            let high = 0
            for (let i = 0; i < samples.length; ++i) {
                const s = samples[i]
                if (!s.valid)
                    continue
                low = Math.min(low, s.xMin, s.yMin)
                high = Math.max(high, s.xMax, s.yMax)
            }
            const margin = Math.max(0.001, (high - low) * 0.05)
            low -= margin
            high += margin
            const yOf = function(v) { return bottom - (v - low) / (high - low) * (bottom - top) }
            const valueLabels = []
            for (let tick = 0; tick <= 4; ++tick)
                valueLabels.push(DecimalFormat.format(low + (high - low) * tick / 4, 3))
            trace.plotLeft = PlotAxis.leftEdge(ctx, valueLabels, 54, 5, Math.max(54, canvas.width / 3))
            const left = trace.plotLeft
            const right = trace.plotRight
            const xOf = function(t) { return left + (t - start) / span * (right - left) }

            ctx.save()
            ctx.beginPath()
            ctx.rect(left, top, right - left, bottom - top)
            ctx.clip()
            if (trace.spectrum && trace.spectrum.diagnosticSegmentAccepted) {
                const x0 = xOf(trace.spectrum.diagnosticSegmentStartSeconds)
                const x1 = xOf(trace.spectrum.diagnosticSegmentEndSeconds)
                ctx.fillStyle = "rgba(85,194,122,0.13)"
                ctx.fillRect(x0, top, x1 - x0, bottom - top)
            }
            ctx.fillStyle = "rgba(241,108,108,0.24)"
            for (let i = 0; i < samples.length; ++i) {
                const s = samples[i]
                if (s.valid && !s.hasGap)
                    continue
                const x0 = xOf(s.timeSeconds)
                const x1 = xOf(s.timeEndSeconds)
                ctx.fillRect(x0, top, Math.max(1, x1 - x0), bottom - top)
            }
            const channels = [["xMin", "xMax", Theme.primary], ["yMin", "yMax", Theme.warning]]
            ctx.lineWidth = 1.3
            for (let c = 0; c < channels.length; ++c) {
                const minKey = channels[c][0]
                const maxKey = channels[c][1]
                ctx.strokeStyle = channels[c][2]
                ctx.fillStyle = channels[c][2]
                if (raw) {
                    ctx.beginPath()
                    let open = false
                    for (let i = 0; i < samples.length; ++i) {
                        const s = samples[i]
                        if (!s.valid) {
                            open = false
                            continue
                        }
                        const x = xOf((s.timeSeconds + s.timeEndSeconds) / 2)
                        const y = yOf(s[minKey])
                        if (open)
                            ctx.lineTo(x, y)
                        else
                            ctx.moveTo(x, y)
                        open = !s.hasGap
                        ctx.fillRect(x - 1, y - 1, 2, 2)
                    }
                    ctx.stroke()
                } else {
                    for (let i = 0; i < samples.length; ++i) {
                        const s = samples[i]
                        if (!s.valid)
                            continue
                        const x = xOf((s.timeSeconds + s.timeEndSeconds) / 2)
                        const yTop = yOf(s[maxKey])
                        const yBottom = yOf(s[minKey])
                        ctx.fillRect(x - 0.65, yTop, 1.3, Math.max(1, yBottom - yTop))
                    }
                }
            }
            ctx.restore()

            ctx.lineWidth = 1
            ctx.strokeStyle = Theme.border
            ctx.fillStyle = Theme.textSecondary
            ctx.textAlign = "right"
            ctx.textBaseline = "middle"
            for (let tick = 0; tick <= 4; ++tick) {
                const y = bottom - (bottom - top) * tick / 4
                ctx.beginPath()
                ctx.moveTo(left, y)
                ctx.lineTo(right, y)
                ctx.stroke()
                ctx.fillText(valueLabels[tick], left - 5, y)
            }
            ctx.textAlign = "center"
            for (let tick = 0; tick <= 4; ++tick) {
                const x = left + (right - left) * tick / 4
                ctx.fillText(DecimalFormat.format(start + span * tick / 4, 4), x, bottom + 18)
            }
            trace.paintCount = trace.paintCount + 1
        }

        MouseArea {
            id: traceMouse
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            property real pressX: 0
            property real pressStart: 0

            onPressed: function(mouse) {
                traceMouse.pressX = mouse.x
                traceMouse.pressStart = trace.viewStart
            }
            onPositionChanged: function(mouse) {
                if (!traceMouse.pressed)
                    return
                const width = Math.max(1e-9, trace.plotRight - trace.plotLeft)
                const span = trace.viewEnd - trace.viewStart
                trace.setWindow(traceMouse.pressStart - (mouse.x - traceMouse.pressX) / width * span, span)
            }
            onDoubleClicked: trace.resetView()
            onWheel: function(wheel) {
                if (traceMouse.pressed || wheel.angleDelta.y === 0)
                    return
                const span = trace.viewEnd - trace.viewStart
                const anchor = trace.timeAt(wheel.x)
                const relative = (anchor - trace.viewStart) / Math.max(1e-12, span)
                const newSpan = span * (wheel.angleDelta.y > 0 ? 0.8 : 1.25)
                trace.setWindow(anchor - relative * newSpan, newSpan)
            }
        }
    }

    Text {
        objectName: "traceFooter"
        Layout.fillWidth: true
        text: ((trace.windowData && trace.windowData.samples) || []).length > 0
              ? qsTr("Time from fragment start, s")
              : qsTr("No temporal signal is available for this point.")
        color: Theme.textSecondary
        font.pixelSize: 12
        horizontalAlignment: Text.AlignHCenter
    }
}
