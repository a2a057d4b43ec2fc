import QtQuick
import QtQuick.Layouts
import "../theme"
import "DecimalFormat.js" as DecimalFormat
import "PeakLabelLayout.js" as PeakLabelLayout

// The local spectrum of the selected analysis point: one bar per pixel column with its local
// candidates labelled under the axis.
ColumnLayout {
    id: local

    required property var spectrum
    property int labelRows: 0
    property var labelLayout: ({ labels: [], rowCount: 0 })
    property int paintCount: 0

    readonly property bool available: !!local.spectrum && !!local.spectrum.localSpectrumAvailable
    readonly property real peakHz: local.spectrum ? Number(local.spectrum.localSpectrumPeakHz) || 0 : 0
    readonly property string message: local.spectrum ? (local.spectrum.localSpectrumMessage || "") : ""

    readonly property string helpTitle: qsTr("Local spectrum of the selected point")
    readonly property string helpText: {
        const parts = [
            qsTr("What the graph shows\nThis spectrum belongs only to the point selected in Analysis points. It uses that point's longest accepted continuous signal section. The horizontal axis is frequency in hertz; power is normalized within this point so that its strongest spectral value is 1."),
            qsTr("How to read the labels\nFrequency labels beneath the axis identify local candidates that passed the selection rules. Leader lines point to their exact positions. These are candidates of this point, not copies of the overall spectrum's labels. The peak value below the graph is the strongest positive-frequency bin, which does not necessarily qualify as a candidate."),
            qsTr("How to compare\nOpen the temporal signal to examine the section used for calculation, or return to the image and choose another point. A local peak close to an overall-spectrum candidate can help locate where that image signal is present. The message below this help describes the current local calculation."),
            qsTr("Limitations\nA linear trend is always removed for this spectrum, independently of the Remove trend switch in the temporal view. Each point is normalized separately, so equal graph heights do not mean equal signal amplitudes between points. Frequency-grid spacing is not guaranteed frequency accuracy, and this graph does not measure physical displacement.")
        ]
        if (local.message.length > 0)
            parts.push(local.message)
        return parts.join("\n\n")
    }

    spacing: Theme.spacing8

    Connections {
        target: local.spectrum
        ignoreUnknownSignals: true
        function onDiagnosticChanged() { canvas.requestPaint() }
    }

    Text {
        Layout.fillWidth: true
        text: qsTr("Local spectrum")
        color: Theme.textPrimary
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }

    Text {
        objectName: "localSpectrumMessage"
        Layout.fillWidth: true
        visible: !local.available || local.peakHz <= 0
        text: local.message
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        font.pixelSize: 12
    }

    Canvas {
        id: canvas
        objectName: "localSpectrumCanvas"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumWidth: 240
        Layout.minimumHeight: 80
        Layout.preferredHeight: 300 + 24 * local.labelRows
        visible: local.available

        onWidthChanged: canvas.requestPaint()
        onHeightChanged: canvas.requestPaint()
        onVisibleChanged: canvas.requestPaint()

        onPaint: {
            const ctx = canvas.getContext("2d")
            ctx.reset()
            ctx.font = "11px sans-serif"
            ctx.fillStyle = Theme.viewport
            ctx.fillRect(0, 0, canvas.width, canvas.height)
            const points = (local.spectrum && local.spectrum.localSpectrumPoints) || []
            if (points.length === 0) {
                local.labelRows = 0
                local.labelLayout = { labels: [], rowCount: 0 }
                local.paintCount = local.paintCount + 1
                return
            }
            const left = 40
            const right = Math.max(41, canvas.width - 12)
            const top = 10
            const step = Number(local.spectrum.localSpectrumStepHz) || 0
            const maximum = Math.max(step, points[points.length - 1].frequencyHz)
            const decimals = Math.min(12, Math.max(0, Math.ceil(-Math.log10(Math.max(step, 1e-12))) + 1))
            const labels = PeakLabelLayout.layout(ctx, local.spectrum.localSpectrumCandidates || [], 0, maximum,
                                                  left, right, function(f) { return DecimalFormat.fixed(f, decimals) })
            local.labelRows = labels.rowCount
            const bottom = Math.max(50, canvas.height - 38 - 24 * labels.rowCount)

            const columns = Math.max(1, Math.floor(right - left))
            const values = new Array(columns).fill(-1)
            for (let i = 0; i < points.length; ++i) {
                const column = Math.max(0, Math.min(columns - 1, Math.floor(points[i].frequencyHz / maximum * columns)))
                values[column] = Math.max(values[column], points[i].relativePower)
            }
            ctx.lineWidth = 1
            ctx.strokeStyle = Theme.primary
            ctx.beginPath()
            for (let column = 0; column < columns; ++column) {
                if (values[column] < 0)
                    continue
                const x = left + column + 0.5
                ctx.moveTo(x, bottom)
                ctx.lineTo(x, bottom - values[column] * (bottom - top))
            }
            ctx.stroke()

            PeakLabelLayout.drawLeaders(ctx, labels, bottom, Theme.spectrumLeader)

            ctx.textAlign = "left"
            ctx.textBaseline = "top"
            let previousEnd = -Infinity
            for (let tick = 0; tick <= 4; ++tick) {
                const text = DecimalFormat.format(maximum * tick / 4, 4)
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
            ctx.textAlign = "right"
            ctx.textBaseline = "middle"
            ctx.fillText("1", left - 5, top + 9)
            ctx.fillText("0", left - 5, bottom)

            local.labelLayout = labels
            local.paintCount = local.paintCount + 1
        }
    }

    Text {
        objectName: "localSpectrumCaption"
        Layout.fillWidth: true
        visible: local.available
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        font.pixelSize: 12
        text: local.peakHz > 0
              ? qsTr("Frequency, Hz · relative power · peak %1 Hz · grid %2 Hz")
                    .arg(DecimalFormat.format(local.peakHz, 5))
                    .arg(DecimalFormat.format(local.spectrum.localSpectrumStepHz, 4))
              : qsTr("Frequency, Hz · relative power · grid %1 Hz")
                    .arg(DecimalFormat.format(local.spectrum ? local.spectrum.localSpectrumStepHz : 0, 4))
    }
}
