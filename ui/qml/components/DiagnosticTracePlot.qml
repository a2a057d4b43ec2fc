import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../theme"
import "DecimalFormat.js" as DecimalFormat

// The X and Y phase signals of the selected analysis point over time, panned and zoomed.
ColumnLayout {
    id: trace

    required property var spectrum
    readonly property string intervalSummary: spectrum.diagnosticSegmentAccepted
        ? qsTr("Spectrum interval: %1–%2 s (end exclusive)")
              .arg(DecimalFormat.fixed(spectrum.diagnosticSegmentStartSeconds, 3))
              .arg(DecimalFormat.fixed(spectrum.diagnosticSegmentEndSeconds, 3))
        : qsTr("No accepted interval for the local spectrum.")
    readonly property string helpTitle: qsTr("Temporal signal navigation")
    readonly property string helpText: [
        qsTr("What the graph shows\nThis is the calculated phase signal at the image point selected in Analysis points. X is blue and Y yellow; values are in radians, not millimetres. Time is measured from the start of the selected fragment. The point stays at a fixed image location."),
        qsTr("How to navigate\nUse the wheel to zoom around the pointer, drag to move along time, and double-click to show the whole fragment. Return to Analysis points to select a different location. Remove trend subtracts a slow linear change from each complete usable section; it affects this graph only and leaves the original data unchanged."),
        qsTr("How to read the drawing\nGreen marks the accepted section used for this point's local spectrum. Red marks missing samples or overview intervals containing a gap. At a wide time scale, each separate vertical bar shows the minimum and maximum within a time interval; it is not a connected oscillation curve. Zoom in to inspect individual samples."),
        qsTr("Limitations\nThe overview is limited to about 2048 displayed intervals, so a long recording does not show every sample at once. Gaps are preserved and never filled by interpolation. After a gap, the calculated phase starts from zero again; offsets across gaps cannot be compared. A large signal value does not by itself imply a large physical displacement."),
        intervalSummary
    ].join("\n\n")
    property real viewStart: 0
    property real viewEnd: 1
    property var windowData: ({ samples: [], raw: true })
    readonly property real plotLeft: 54
    readonly property real plotRight: Math.max(54 + 1, width - 12)
    property int paintCount: 0

    spacing: 6

    function requestRefresh() {
        if (!refreshTimer.running)
            refreshTimer.start()
    }

    function duration() {
        return Math.max(0.001, spectrum.diagnosticDurationSeconds)
    }

    function resetView() {
        viewStart = 0
        viewEnd = duration()
        windowData = { samples: [], raw: true }
        canvas.requestPaint()
        requestRefresh()
    }

    function setWindow(start, span) {
        const d = duration()
        const s = Math.min(d, Math.max(Math.min(d, 4 / Math.max(1, spectrum.diagnosticSampleRate)), span))
        viewStart = Math.min(Math.max(start, 0), d - s)
        viewEnd = viewStart + s
        requestRefresh()
    }

    Component.onCompleted: resetView()
    onWidthChanged: requestRefresh()
    onVisibleChanged: if (visible) requestRefresh()

    Connections {
        target: trace.spectrum
        function onDiagnosticChanged() { trace.resetView() }
    }

    Timer {
        id: refreshTimer
        interval: 20
        repeat: false
        onTriggered: {
            const columns = Math.min(2048, Math.max(1, Math.floor(trace.plotRight - trace.plotLeft)))
            trace.windowData = trace.spectrum.diagnosticTraceWindow(trace.viewStart, trace.viewEnd, columns,
                                                                    detrendBox.checked)
            canvas.requestPaint()
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Text {
            Layout.fillWidth: true
            text: qsTr("Phase signal, rad · X: blue · Y: yellow")
            color: Theme.textPrimary
            font.pixelSize: 13
        }
        CheckBox {
            id: detrendBox
            text: qsTr("Remove trend")
            onToggled: trace.requestRefresh()
        }
    }

    // Always shown: the accepted interval, or that there is none, belongs to every point.
    Text {
        Layout.fillWidth: true
        text: trace.intervalSummary
        color: Theme.textSecondary
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }

    Canvas {
        id: canvas
        Layout.fillWidth: true
        Layout.minimumHeight: 80
        Layout.preferredHeight: 300
        renderTarget: Canvas.Image
        onHeightChanged: requestPaint()

        function timeToX(t) {
            const span = Math.max(1e-12, trace.viewEnd - trace.viewStart)
            return trace.plotLeft + (t - trace.viewStart) / span * (trace.plotRight - trace.plotLeft)
        }

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.font = "11px sans-serif"
            ctx.fillStyle = Theme.viewport
            ctx.fillRect(0, 0, width, height)
            const columns = trace.windowData.samples || []
            const raw = trace.windowData.raw
            const left = trace.plotLeft
            const right = trace.plotRight
            const top = 12
            const bottom = height - 30
            let low = 0
            let high = 0
            for (let i = 0; i < columns.length; ++i) {
                const c = columns[i]
                if (!c.valid)
                    continue
                low = Math.min(low, c.xMin, c.yMin)
                high = Math.max(high, c.xMax, c.yMax)
            }
            const margin = Math.max(0.001, (high - low) * 0.05)
            low -= margin
            high += margin
            const valueToY = function (v) { return bottom - (v - low) / (high - low) * (bottom - top) }

            ctx.save()
            ctx.beginPath()
            ctx.rect(left, top, right - left, bottom - top)
            ctx.clip()
            const s = trace.spectrum
            if (s.diagnosticSegmentAccepted) {
                const x0 = timeToX(s.diagnosticSegmentStartSeconds)
                const x1 = timeToX(s.diagnosticSegmentEndSeconds)
                ctx.fillStyle = "rgba(85,194,122,0.13)"
                ctx.fillRect(x0, top, x1 - x0, bottom - top)
            }
            ctx.fillStyle = "rgba(241,108,108,0.24)"
            for (let i = 0; i < columns.length; ++i) {
                const c = columns[i]
                if (c.valid && !c.hasGap)
                    continue
                const x0 = timeToX(c.timeSeconds)
                const x1 = timeToX(c.timeEndSeconds)
                ctx.fillRect(x0, top, Math.max(1, x1 - x0), bottom - top)
            }
            const axes = [{ min: "xMin", max: "xMax", color: Theme.primary },
                          { min: "yMin", max: "yMax", color: Theme.warning }]
            for (let a = 0; a < axes.length; ++a) {
                const axis = axes[a]
                ctx.strokeStyle = axis.color
                ctx.fillStyle = axis.color
                ctx.lineWidth = 1.3
                if (raw) {
                    ctx.beginPath()
                    let open = false
                    for (let i = 0; i < columns.length; ++i) {
                        const c = columns[i]
                        if (!c.valid) {
                            open = false
                            continue
                        }
                        const x = timeToX((c.timeSeconds + c.timeEndSeconds) / 2)
                        const y = valueToY(c[axis.min])
                        if (open)
                            ctx.lineTo(x, y)
                        else
                            ctx.moveTo(x, y)
                        open = !c.hasGap
                        ctx.fillRect(x - 1, y - 1, 2, 2)
                    }
                    ctx.stroke()
                } else {
                    ctx.beginPath()
                    for (let i = 0; i < columns.length; ++i) {
                        const c = columns[i]
                        if (!c.valid)
                            continue
                        const x = timeToX((c.timeSeconds + c.timeEndSeconds) / 2)
                        const y0 = valueToY(c[axis.min])
                        const y1 = Math.min(valueToY(c[axis.max]), y0 - 1)
                        ctx.moveTo(x, y0)
                        ctx.lineTo(x, y1)
                    }
                    ctx.stroke()
                }
            }
            ctx.restore()

            ctx.strokeStyle = Theme.border
            ctx.lineWidth = 1
            ctx.fillStyle = Theme.textSecondary
            for (let tick = 0; tick <= 4; ++tick) {
                const y = bottom - (bottom - top) * tick / 4
                ctx.beginPath()
                ctx.moveTo(left, y)
                ctx.lineTo(right, y)
                ctx.stroke()
                ctx.textAlign = "right"
                ctx.textBaseline = "middle"
                ctx.fillText(DecimalFormat.format(low + (high - low) * tick / 4, 3), left - 5, y)
                ctx.textAlign = "center"
                ctx.textBaseline = "alphabetic"
                const t = trace.viewStart + (trace.viewEnd - trace.viewStart) * tick / 4
                ctx.fillText(DecimalFormat.format(t, 4), left + (right - left) * tick / 4, bottom + 18)
            }
            trace.paintCount += 1
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            property real lastX: 0
            onPressed: function (event) { lastX = event.x }
            onPositionChanged: function (event) {
                if (!pressed)
                    return
                const span = trace.viewEnd - trace.viewStart
                const dt = (event.x - lastX) / Math.max(1, trace.plotRight - trace.plotLeft) * span
                lastX = event.x
                trace.setWindow(trace.viewStart - dt, span)
            }
            onWheel: function (event) {
                if (pressed || event.angleDelta.y === 0)
                    return
                const span = trace.viewEnd - trace.viewStart
                const next = span * (event.angleDelta.y > 0 ? 0.8 : 1.25)
                const ratio = Math.min(1, Math.max(0, (event.x - trace.plotLeft) / Math.max(1, trace.plotRight - trace.plotLeft)))
                const anchor = trace.viewStart + ratio * span
                trace.setWindow(anchor - ratio * next, next)
            }
            onDoubleClicked: trace.resetView()
        }
    }

    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: (trace.windowData.samples || []).length > 0 ? qsTr("Time from fragment start, s")
                                                          : qsTr("No temporal signal is available for this point.")
        color: Theme.textSecondary
        font.pixelSize: 11
    }
}
