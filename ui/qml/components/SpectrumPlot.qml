import QtQuick
import QtQuick.Controls
import "../theme"
import "DecimalFormat.js" as DecimalFormat
import "PeakLabelLayout.js" as PeakLabelLayout

// The summed spectrum with its candidate labels, the selected band, zoom and band selection.
Item {
    id: plot

    required property var spectrum
    property bool interactionEnabled: true
    property string hoverReadout: ""
    property real viewLower: spectrum.minimumFrequencyHz
    property real viewUpper: spectrum.maximumFrequencyHz
    property bool selecting: false
    property real draftLower: 0
    property real draftUpper: 0
    property int labelRows: 0
    readonly property real plotLeft: 44
    readonly property real plotRight: Math.max(44 + 1, width - 12)
    readonly property real plotTop: 12
    readonly property real plotBottom: Math.max(12 + 40, height - 38 - 24 * labelRows)
    // The last layout drawn, for the views and tests that read label positions.
    property var labelLayout: ({ labels: [], rowCount: 0 })
    property int paintCount: 0

    signal bandSelected(real lower, real upper)

    implicitWidth: 240
    implicitHeight: 250 + 24 * labelRows
    clip: true

    function resetView() {
        viewLower = spectrum.minimumFrequencyHz
        viewUpper = Math.max(viewLower + 0.001, spectrum.maximumFrequencyHz)
        canvas.requestPaint()
    }

    function frequencyAt(x) {
        const span = Math.max(1e-12, viewUpper - viewLower)
        const ratio = (x - plotLeft) / Math.max(1, plotRight - plotLeft)
        return viewLower + Math.min(1, Math.max(0, ratio)) * span
    }

    function insidePlot(x, y) {
        return x >= plotLeft && x <= plotRight && y >= plotTop && y <= plotBottom
    }

    function halfBin() {
        return Math.max(spectrum.frequencyStepHz, 1e-6) / 2
    }

    function updateHover(x, y) {
        const points = spectrum.spectrumPoints
        if (!insidePlot(x, y) || !points || points.length === 0) {
            hoverReadout = ""
            return
        }
        const f = frequencyAt(x)
        let lo = 0
        let hi = points.length
        while (lo < hi) {
            const mid = (lo + hi) >> 1
            if (points[mid].frequencyHz < f)
                lo = mid + 1
            else
                hi = mid
        }
        let index = Math.min(lo, points.length - 1)
        if (index > 0 && Math.abs(points[index - 1].frequencyHz - f) <= Math.abs(points[index].frequencyHz - f))
            index = index - 1
        const decimals = Math.min(5, Math.max(0, Math.ceil(-Math.log10(Math.max(spectrum.frequencyStepHz, 1e-6))) + 1))
        hoverReadout = qsTr("%1 Hz · relative power %2")
            .arg(DecimalFormat.fixed(points[index].frequencyHz, decimals))
            .arg(DecimalFormat.format(points[index].relativePower, 4))
    }

    function stopGestures() {
        clickTimer.stop()
        selecting = false
        mouse.dragged = false
    }

    function zoomAt(x, up) {
        const full = spectrum.maximumFrequencyHz - spectrum.minimumFrequencyHz
        if (!(full > 0))
            return
        const span = viewUpper - viewLower
        const minimum = Math.min(full, 4 * spectrum.frequencyStepHz)
        const wanted = span * (up ? 0.8 : 1.25)
        const next = Math.min(full, Math.max(minimum, wanted))
        const ratio = Math.min(1, Math.max(0, (x - plotLeft) / Math.max(1, plotRight - plotLeft)))
        const anchor = viewLower + ratio * span
        let lower = anchor - ratio * next
        lower = Math.min(Math.max(lower, spectrum.minimumFrequencyHz), spectrum.maximumFrequencyHz - next)
        viewLower = lower
        viewUpper = lower + next
        canvas.requestPaint()
    }

    onViewLowerChanged: canvas.requestPaint()
    onViewUpperChanged: canvas.requestPaint()
    onDraftLowerChanged: canvas.requestPaint()
    onDraftUpperChanged: canvas.requestPaint()
    onSelectingChanged: canvas.requestPaint()
    onWidthChanged: canvas.requestPaint()
    onHeightChanged: canvas.requestPaint()
    onInteractionEnabledChanged: if (!interactionEnabled) stopGestures()
    onVisibleChanged: if (!visible) { stopGestures(); hoverReadout = "" }

    Connections {
        target: plot.spectrum
        function onStateChanged() { canvas.requestPaint() }
        function onResultChanged() {
            bandMenu.close()
            plot.stopGestures()
            plot.hoverReadout = ""
            plot.resetView()
        }
    }

    Canvas {
        id: canvas
        anchors.fill: parent
        renderTarget: Canvas.Image

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.font = "11px sans-serif"
            ctx.fillStyle = Theme.viewport
            ctx.fillRect(0, 0, width, height)
            const s = plot.spectrum
            const points = s.spectrumPoints || []
            const lower = plot.viewLower
            const upper = plot.viewUpper
            const span = Math.max(1e-12, upper - lower)
            let peak = 1e-9
            for (let i = 0; i < points.length; ++i) {
                const p = points[i]
                if (p.frequencyHz >= lower && p.frequencyHz <= upper)
                    peak = Math.max(peak, p.relativePower)
            }
            const left = plot.plotLeft
            const right = plot.plotRight
            const top = plot.plotTop
            const labelDecimals = Math.min(12, Math.max(0, Math.ceil(-Math.log10(Math.max(s.frequencyStepHz, 1e-12))) + 1))
            const labels = PeakLabelLayout.layout(ctx, s.candidates, lower, upper, left, right,
                                                  function (f) { return DecimalFormat.fixed(f, labelDecimals) })
            plot.labelRows = labels.rowCount
            const bottom = Math.max(top + 40, height - 38 - 24 * labels.rowCount)

            ctx.strokeStyle = Theme.border
            ctx.lineWidth = 1
            ctx.fillStyle = Theme.textSecondary
            ctx.textAlign = "right"
            ctx.textBaseline = "middle"
            for (let tick = 0; tick <= 4; ++tick) {
                const x = left + (right - left) * tick / 4
                const y = bottom - (bottom - top) * tick / 4
                ctx.beginPath()
                ctx.moveTo(x, top)
                ctx.lineTo(x, bottom)
                ctx.moveTo(left, y)
                ctx.lineTo(right, y)
                ctx.stroke()
                ctx.fillText(DecimalFormat.format(peak * tick / 4, 2), left - 5, y)
            }

            ctx.save()
            ctx.beginPath()
            ctx.rect(left, top, right - left, bottom - top)
            ctx.clip()
            const bandLower = plot.selecting ? plot.draftLower : s.selectedLowerFrequencyHz
            const bandUpper = plot.selecting ? plot.draftUpper : s.selectedUpperFrequencyHz
            if (bandUpper > bandLower) {
                const x0 = left + (bandLower - lower) / span * (right - left)
                const x1 = left + (bandUpper - lower) / span * (right - left)
                ctx.fillStyle = "rgba(78, 161, 255, 0.19)"
                ctx.fillRect(x0, top, x1 - x0, bottom - top)
            }
            if (points.length > 0) {
                ctx.strokeStyle = s.stale ? Theme.textMuted : Theme.primary
                ctx.lineWidth = 1.5
                ctx.beginPath()
                for (let i = 0; i < points.length; ++i) {
                    const x = left + (points[i].frequencyHz - lower) / span * (right - left)
                    const y = bottom - points[i].relativePower / peak * (bottom - top)
                    if (i === 0)
                        ctx.moveTo(x, y)
                    else
                        ctx.lineTo(x, y)
                }
                ctx.stroke()
            }
            ctx.restore()

            PeakLabelLayout.drawLeaders(ctx, labels, bottom, Theme.spectrumLeader)

            const tickDecimals = Math.min(12, Math.max(0, Math.ceil(-Math.log10(span / 4)) + 1))
            ctx.textAlign = "left"
            ctx.textBaseline = "top"
            let previousEnd = -1e9
            for (let tick = 0; tick <= 4; ++tick) {
                const text = DecimalFormat.fixed(lower + span * tick / 4, tickDecimals)
                const w = ctx.measureText(text).width
                const x = Math.min(Math.max(left + (right - left) * tick / 4 - w / 2, 0), width - w)
                if (x < previousEnd + 8)
                    continue
                ctx.fillStyle = Theme.viewport
                ctx.fillRect(x - 3, bottom + 5, w + 6, 17)
                ctx.fillStyle = Theme.textSecondary
                ctx.fillText(text, x, bottom + 7)
                previousEnd = x + w
            }

            PeakLabelLayout.drawLabels(ctx, labels, bottom, Theme.primary, Theme.viewport)

            ctx.fillStyle = Theme.textSecondary
            ctx.textAlign = "center"
            ctx.textBaseline = "bottom"
            ctx.fillText(qsTr("Frequency, Hz"), width / 2, height - 2)
            plot.labelLayout = labels
            plot.paintCount += 1
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        enabled: plot.interactionEnabled && plot.spectrum.ready
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        property real pressX: 0
        property real pressY: 0
        property real startFrequency: 0
        property real clickFrequency: 0
        property bool dragged: false
        property bool doubleClickGesture: false

        function updateDraft(x) {
            const current = plot.frequencyAt(x)
            const h = plot.halfBin()
            plot.draftLower = Math.max(plot.spectrum.minimumFrequencyHz, Math.min(startFrequency, current) - h)
            plot.draftUpper = Math.min(plot.spectrum.maximumFrequencyHz, Math.max(startFrequency, current) + h)
        }

        onPressed: function (event) {
            if (!plot.insidePlot(event.x, event.y)) {
                event.accepted = false
                return
            }
            if (event.button === Qt.RightButton) {
                plot.selecting = false
                dragged = false
                const f = plot.frequencyAt(event.x)
                const s = plot.spectrum
                if (s.selectedUpperFrequencyHz > s.selectedLowerFrequencyHz
                        && f >= s.selectedLowerFrequencyHz && f <= s.selectedUpperFrequencyHz)
                    bandMenu.popup(event.x, event.y)
                return
            }
            pressX = event.x
            pressY = event.y
            dragged = false
            startFrequency = plot.frequencyAt(event.x)
            updateDraft(event.x)
            plot.selecting = true
        }
        onPositionChanged: function (event) {
            plot.updateHover(event.x, event.y)
            if (!plot.selecting)
                return
            if (Math.abs(event.x - pressX) > 3 || Math.abs(event.y - pressY) > 3)
                dragged = true
            updateDraft(event.x)
        }
        onExited: plot.hoverReadout = ""
        onReleased: function (event) {
            if (event.button !== Qt.LeftButton)
                return
            if (doubleClickGesture) {
                // The second release of a double click: the gesture is over.
                doubleClickGesture = false
                return
            }
            if (!plot.selecting)
                return
            plot.selecting = false
            if (!(plot.draftUpper > plot.draftLower))
                return
            if (dragged) {
                plot.bandSelected(plot.draftLower, plot.draftUpper)
                plot.hoverReadout = ""
                plot.viewLower = plot.draftLower
                plot.viewUpper = plot.draftUpper
            } else {
                clickFrequency = startFrequency
                clickTimer.restart()
            }
            dragged = false
        }
        onDoubleClicked: function (event) {
            if (event.button !== Qt.LeftButton)
                return
            doubleClickGesture = true
            plot.stopGestures()
            plot.resetView()
        }
        onWheel: function (event) {
            if (plot.selecting || event.angleDelta.y === 0)
                return
            plot.zoomAt(event.x, event.angleDelta.y > 0)
        }
    }

    Timer {
        id: clickTimer
        objectName: "clickTimer"
        interval: Qt.styleHints.mouseDoubleClickInterval
        repeat: false
        onTriggered: {
            const s = plot.spectrum
            if (!plot.visible || !plot.interactionEnabled || !s.ready || s.stale)
                return
            const h = plot.halfBin()
            const lower = Math.max(s.minimumFrequencyHz, mouse.clickFrequency - h)
            const upper = Math.min(s.maximumFrequencyHz, mouse.clickFrequency + h)
            if (upper > lower)
                plot.bandSelected(lower, upper)
        }
    }

    Menu {
        id: bandMenu
        objectName: "bandMenu"
        padding: Theme.spacing4
        background: Rectangle {
            color: Theme.surfaceRaised
            border.color: Theme.borderStrong
            radius: Theme.radiusSmall
            implicitWidth: Math.min(applyItem.implicitWidth + 2 * Theme.spacing4,
                                    plot.Window.width - Theme.spacing24)
        }
        MenuItem {
            id: applyItem
            text: qsTr("Apply in vibration amplifier")
            font.pixelSize: 13
            enabled: plot.interactionEnabled && !plot.spectrum.busy && !plot.spectrum.phaseBusy
                     && !plot.spectrum.reportBusy && !plot.spectrum.stale && plot.spectrum.canApplyBand
            onTriggered: plot.spectrum.applyBandToAmplification()
        }
    }
}
