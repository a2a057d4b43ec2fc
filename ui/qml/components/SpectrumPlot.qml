import QtQuick
import QtQuick.Controls
import "../theme"
import "DecimalFormat.js" as DecimalFormat
import "PeakLabelLayout.js" as PeakLabelLayout
import "PlotAxis.js" as PlotAxis

// The summed spectrum of the held result: band selection by drag or click, wheel zoom,
// labelled candidate peaks under the axis and the band menu.
Item {
    id: plot

    required property var spectrum
    property bool interactionEnabled: true
    property string hoverReadout: ""
    property real viewLower: 0
    property real viewUpper: 1
    property bool selecting: false
    property real draftLower: 0
    property real draftUpper: 0
    property int labelRows: 0

    // Wider than its usual 44 pixels while a power label needs more room; set by each paint.
    property real plotLeft: 44
    readonly property real plotRight: Math.max(plot.plotLeft + 1, plot.width - 12)
    readonly property real plotTop: 12
    readonly property real plotBottom: Math.max(12 + 40, plot.height - 38 - 24 * plot.labelRows)

    // The label layout of the last paint and the number of paints, for whoever waits on them.
    property var labelLayout: ({ labels: [], rowCount: 0 })
    property int paintCount: 0
    readonly property bool menuVisible: bandMenu.visible
    readonly property bool clickPending: clickTimer.running

    property real pressFrequency: 0
    property real pressX: 0
    property real pressY: 0
    property bool dragged: false
    property bool doubleClickGesture: false
    property real clickLower: 0
    property real clickUpper: 0

    signal bandSelected(real lower, real upper)

    implicitWidth: 240
    implicitHeight: 250 + 24 * plot.labelRows
    clip: true

    function number(value, fallback) {
        const n = Number(value)
        return isFinite(n) ? n : fallback
    }

    function minimumFrequency() { return plot.number(plot.spectrum ? plot.spectrum.minimumFrequencyHz : 0, 0) }
    function maximumFrequency() { return plot.number(plot.spectrum ? plot.spectrum.maximumFrequencyHz : 0, 0) }
    function frequencyStep() { return plot.number(plot.spectrum ? plot.spectrum.frequencyStepHz : 0, 0) }
    // Converted from the controller's list once per result, not on every paint or pointer move.
    readonly property var pointList: (plot.spectrum && plot.spectrum.spectrumPoints) || []
    function points() { return plot.pointList }
    function isReady() { return !!plot.spectrum && !!plot.spectrum.ready }
    function isStale() { return !!plot.spectrum && !!plot.spectrum.stale }

    function labelDecimals(step) {
        return Math.min(12, Math.max(0, Math.ceil(-Math.log10(Math.max(step, 1e-12))) + 1))
    }

    function resetView() {
        plot.viewLower = plot.minimumFrequency()
        plot.viewUpper = Math.max(plot.viewLower + 0.001, plot.maximumFrequency())
        canvas.requestPaint()
    }

    function frequencyAt(x) {
        const width = Math.max(1e-9, plot.plotRight - plot.plotLeft)
        return plot.viewLower + (x - plot.plotLeft) / width * (plot.viewUpper - plot.viewLower)
    }

    function insidePlot(x, y) {
        return x >= plot.plotLeft && x <= plot.plotRight && y >= plot.plotTop && y <= plot.plotBottom
    }

    function updateHover(x, y) {
        const list = plot.points()
        if (!plot.insidePlot(x, y) || list.length === 0) {
            plot.hoverReadout = ""
            return
        }
        const frequency = plot.frequencyAt(x)
        let low = 0
        let high = list.length
        while (low < high) {
            const middle = (low + high) >> 1
            if (list[middle].frequencyHz < frequency)
                low = middle + 1
            else
                high = middle
        }
        let index = Math.min(low, list.length - 1)
        if (index > 0 && Math.abs(list[index - 1].frequencyHz - frequency) <= Math.abs(list[index].frequencyHz - frequency))
            index = index - 1
        const decimals = Math.min(5, Math.max(0, Math.ceil(-Math.log10(Math.max(plot.frequencyStep(), 1e-6))) + 1))
        plot.hoverReadout = qsTr("%1 Hz · relative power %2")
            .arg(DecimalFormat.fixed(list[index].frequencyHz, decimals))
            .arg(DecimalFormat.format(list[index].relativePower, 4))
    }

    function updateDraft(current) {
        const half = Math.max(plot.frequencyStep(), 1e-6) / 2
        plot.draftLower = Math.max(plot.minimumFrequency(), Math.min(plot.pressFrequency, current) - half)
        plot.draftUpper = Math.min(plot.maximumFrequency(), Math.max(plot.pressFrequency, current) + half)
    }

    function stopGestures() {
        clickTimer.stop()
        plot.selecting = false
    }

    function zoomAt(x, turnedUp) {
        const minimum = plot.minimumFrequency()
        const full = plot.maximumFrequency() - minimum
        if (!(full > 0))
            return
        const span = plot.viewUpper - plot.viewLower
        const factor = turnedUp ? 0.8 : 1.25
        const newSpan = Math.min(full, Math.max(Math.min(full, 4 * plot.frequencyStep()), span * factor))
        const relative = Math.max(0, Math.min(1, (plot.frequencyAt(x) - plot.viewLower) / Math.max(1e-12, span)))
        const anchor = plot.viewLower + relative * span
        const lower = Math.max(minimum, Math.min(minimum + full - newSpan, anchor - relative * newSpan))
        plot.viewLower = lower
        plot.viewUpper = lower + newSpan
    }

    onViewLowerChanged: canvas.requestPaint()
    onViewUpperChanged: canvas.requestPaint()
    onDraftLowerChanged: canvas.requestPaint()
    onDraftUpperChanged: canvas.requestPaint()
    onSelectingChanged: canvas.requestPaint()
    onWidthChanged: canvas.requestPaint()
    onHeightChanged: canvas.requestPaint()
    onInteractionEnabledChanged: {
        if (!plot.interactionEnabled)
            plot.stopGestures()
    }
    onVisibleChanged: {
        if (!plot.visible) {
            plot.stopGestures()
            plot.hoverReadout = ""
        }
    }
    Component.onCompleted: plot.resetView()

    Connections {
        target: plot.spectrum
        ignoreUnknownSignals: true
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

        onPaint: {
            const ctx = canvas.getContext("2d")
            ctx.reset()
            ctx.font = "11px sans-serif"
            ctx.fillStyle = Theme.viewport
            ctx.fillRect(0, 0, canvas.width, canvas.height)

            const list = plot.points()
            const lower = plot.viewLower
            const upper = plot.viewUpper
            const span = Math.max(1e-12, upper - lower)
            let peak = 1e-9
            for (let i = 0; i < list.length; ++i) {
                const f = list[i].frequencyHz
                if (f >= lower && f <= upper)
                    peak = Math.max(peak, list[i].relativePower)
            }

            const powerLabels = []
            for (let tick = 0; tick <= 4; ++tick)
                powerLabels.push(DecimalFormat.format(peak * tick / 4, 2))
            plot.plotLeft = PlotAxis.leftEdge(ctx, powerLabels, 44, 5, Math.max(44, canvas.width / 3))
            const left = plot.plotLeft
            const right = plot.plotRight
            const top = plot.plotTop
            const decimals = plot.labelDecimals(plot.frequencyStep())
            const labels = PeakLabelLayout.layout(ctx, (plot.spectrum && plot.spectrum.candidates) || [],
                                                  lower, upper, left, right,
                                                  function(f) { return DecimalFormat.fixed(f, decimals) })
            plot.labelRows = labels.rowCount
            const bottom = Math.max(top + 40, canvas.height - 38 - 24 * labels.rowCount)

            ctx.lineWidth = 1
            ctx.strokeStyle = Theme.border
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
                ctx.fillText(powerLabels[tick], left - 5, y)
            }

            ctx.save()
            ctx.beginPath()
            ctx.rect(left, top, right - left, bottom - top)
            ctx.clip()
            const bandLower = plot.selecting ? plot.draftLower : plot.number(plot.spectrum ? plot.spectrum.selectedLowerFrequencyHz : 0, 0)
            const bandUpper = plot.selecting ? plot.draftUpper : plot.number(plot.spectrum ? plot.spectrum.selectedUpperFrequencyHz : 0, 0)
            if (bandUpper > bandLower) {
                const x0 = left + (bandLower - lower) / span * (right - left)
                const x1 = left + (bandUpper - lower) / span * (right - left)
                ctx.fillStyle = "rgba(78, 161, 255, 0.19)"
                ctx.fillRect(x0, top, x1 - x0, bottom - top)
            }
            if (list.length > 0) {
                ctx.lineWidth = 1.5
                ctx.strokeStyle = plot.isStale() ? Theme.textMuted : Theme.primary
                ctx.beginPath()
                for (let i = 0; i < list.length; ++i) {
                    const x = left + (list[i].frequencyHz - lower) / span * (right - left)
                    const y = bottom - list[i].relativePower / peak * (bottom - top)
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
            let previousEnd = -Infinity
            for (let tick = 0; tick <= 4; ++tick) {
                const text = DecimalFormat.fixed(lower + span * tick / 4, tickDecimals)
                const width = ctx.measureText(text).width
                const centre = left + (right - left) * tick / 4
                const begin = Math.max(left, Math.min(right - width, centre - width / 2))
                if (begin < previousEnd + 8)
                    continue
                ctx.fillStyle = Theme.viewport
                ctx.fillRect(begin - 3, bottom + 5, width + 6, 17)
                ctx.fillStyle = Theme.textSecondary
                ctx.fillText(text, begin, bottom + 7)
                previousEnd = begin + width
            }

            PeakLabelLayout.drawLabels(ctx, labels, bottom, Theme.primary, Theme.viewport)

            ctx.fillStyle = Theme.textSecondary
            ctx.textAlign = "center"
            ctx.textBaseline = "bottom"
            ctx.fillText(qsTr("Frequency, Hz"), canvas.width / 2, canvas.height - 2)

            plot.labelLayout = labels
            plot.paintCount = plot.paintCount + 1
        }
    }

    MouseArea {
        id: mouseArea
        objectName: "spectrumPlotMouseArea"
        anchors.fill: parent
        enabled: plot.interactionEnabled && plot.isReady()
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton

        onPressed: function(mouse) {
            if (!plot.insidePlot(mouse.x, mouse.y)) {
                mouse.accepted = false
                return
            }
            plot.doubleClickGesture = false
            if (mouse.button === Qt.RightButton) {
                plot.selecting = false
                const frequency = plot.frequencyAt(mouse.x)
                const lower = plot.number(plot.spectrum.selectedLowerFrequencyHz, 0)
                const upper = plot.number(plot.spectrum.selectedUpperFrequencyHz, 0)
                if (upper > lower && frequency >= lower && frequency <= upper)
                    bandMenu.popup()
                return
            }
            plot.pressFrequency = plot.frequencyAt(mouse.x)
            plot.pressX = mouse.x
            plot.pressY = mouse.y
            plot.dragged = false
            plot.updateDraft(plot.pressFrequency)
            plot.selecting = true
        }
        onPositionChanged: function(mouse) {
            if (plot.selecting && (mouse.buttons & Qt.LeftButton)) {
                plot.updateDraft(plot.frequencyAt(mouse.x))
                if (Math.abs(mouse.x - plot.pressX) > 3 || Math.abs(mouse.y - plot.pressY) > 3)
                    plot.dragged = true
            }
            plot.updateHover(mouse.x, mouse.y)
        }
        onReleased: function(mouse) {
            if (mouse.button !== Qt.LeftButton || plot.doubleClickGesture || !plot.selecting)
                return
            plot.selecting = false
            if (!(plot.draftUpper > plot.draftLower))
                return
            if (plot.dragged) {
                plot.bandSelected(plot.draftLower, plot.draftUpper)
                plot.viewLower = plot.draftLower
                plot.viewUpper = plot.draftUpper
                plot.hoverReadout = ""
            } else {
                plot.clickLower = plot.draftLower
                plot.clickUpper = plot.draftUpper
                clickTimer.restart()
            }
        }
        onDoubleClicked: function(mouse) {
            if (mouse.button !== Qt.LeftButton)
                return
            plot.doubleClickGesture = true
            plot.stopGestures()
            plot.resetView()
        }
        onCanceled: plot.selecting = false
        onExited: plot.hoverReadout = ""
        onWheel: function(wheel) {
            if (plot.selecting || wheel.angleDelta.y === 0)
                return
            plot.zoomAt(wheel.x, wheel.angleDelta.y > 0)
        }
    }

    Timer {
        id: clickTimer
        objectName: "clickTimer"
        interval: Qt.styleHints.mouseDoubleClickInterval
        onTriggered: {
            if (plot.visible && plot.interactionEnabled && plot.isReady() && !plot.isStale())
                plot.bandSelected(plot.clickLower, plot.clickUpper)
        }
    }

    TextMetrics {
        id: menuMetrics
        font.pixelSize: 13
        text: applyItem.text
    }

    Menu {
        id: bandMenu
        objectName: "bandMenu"
        padding: Theme.spacing4
        width: Math.min(menuMetrics.advanceWidth + 2 * Theme.spacing16 + 2 * Theme.spacing4,
                        Math.max(0, (plot.Window.window ? plot.Window.window.width : 640) - Theme.spacing24))
        background: Rectangle {
            color: Theme.surfaceRaised
            border.width: 1
            border.color: Theme.borderStrong
            radius: Theme.radiusSmall
        }

        MenuItem {
            id: applyItem
            objectName: "applyBandMenuItem"
            text: qsTr("Apply in vibration amplifier")
            font.pixelSize: 13
            enabled: plot.interactionEnabled && !!plot.spectrum && !plot.spectrum.busy && !plot.spectrum.phaseBusy
                     && !plot.spectrum.reportBusy && !plot.spectrum.stale && !!plot.spectrum.canApplyBand
            onTriggered: plot.spectrum.applyBandToAmplification()
        }
    }
}
