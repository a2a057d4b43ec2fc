import QtQuick
import QtQuick.Layouts
import "../theme"
import "DecimalFormat.js" as DecimalFormat
import "PeakLabelLayout.js" as PeakLabelLayout

// The local spectrum of the analysis point selected in the site diagnostics.
ColumnLayout {
    id: local

    required property var spectrum
    property int labelRows: 0
    readonly property string helpTitle: qsTr("Local spectrum of the selected point")
    readonly property string helpText: {
        const parts = [
            qsTr("What the graph shows\nThis spectrum belongs only to the point selected in Analysis points. It uses that point's longest accepted continuous signal section. The horizontal axis is frequency in hertz; power is normalized within this point so that its strongest spectral value is 1."),
            qsTr("How to read the labels\nFrequency labels beneath the axis identify local candidates that passed the selection rules. Leader lines point to their exact positions. These are candidates of this point, not copies of the overall spectrum's labels. The peak value below the graph is the strongest positive-frequency bin, which does not necessarily qualify as a candidate."),
            qsTr("How to compare\nOpen the temporal signal to examine the section used for calculation, or return to the image and choose another point. A local peak close to an overall-spectrum candidate can help locate where that image signal is present. The message below this help describes the current local calculation."),
            qsTr("Limitations\nA linear trend is always removed for this spectrum, independently of the Remove trend switch in the temporal view. Each point is normalized separately, so equal graph heights do not mean equal signal amplitudes between points. Frequency-grid spacing is not guaranteed frequency accuracy, and this graph does not measure physical displacement.")
        ]
        let text = parts.join("\n\n")
        if (spectrum.localSpectrumMessage.length > 0)
            text += "\n\n" + spectrum.localSpectrumMessage
        return text
    }
    property int paintCount: 0

    spacing: 6

    Text {
        text: qsTr("Local spectrum")
        color: Theme.textPrimary
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }

    Text {
        Layout.fillWidth: true
        visible: !local.spectrum.localSpectrumAvailable || local.spectrum.localSpectrumPeakHz <= 0
        text: local.spectrum.localSpectrumMessage
        color: Theme.textSecondary
        wrapMode: Text.Wrap
        font.pixelSize: 12
    }

    Canvas {
        id: canvas
        Layout.fillWidth: true
        Layout.minimumWidth: 240
        Layout.minimumHeight: 80
        Layout.preferredHeight: 300 + 24 * local.labelRows
        visible: local.spectrum.localSpectrumAvailable
        renderTarget: Canvas.Image
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.font = "11px sans-serif"
            ctx.fillStyle = Theme.viewport
            ctx.fillRect(0, 0, width, height)
            const s = local.spectrum
            const points = s.localSpectrumPoints || []
            if (points.length === 0) {
                local.labelRows = 0
                local.paintCount += 1
                return
            }
            const left = 40
            const right = Math.max(41, width - 12)
            const top = 10
            const maximum = Math.max(s.localSpectrumStepHz, points[points.length - 1].frequencyHz)
            const decimals = Math.min(12, Math.max(0, Math.ceil(-Math.log10(Math.max(s.localSpectrumStepHz, 1e-12))) + 1))
            const labels = PeakLabelLayout.layout(ctx, s.localSpectrumCandidates, 0, maximum, left, right,
                                                  function (f) { return DecimalFormat.fixed(f, decimals) })
            local.labelRows = labels.rowCount
            const bottom = Math.max(50, height - 38 - 24 * labels.rowCount)

            const columns = Math.max(1, Math.floor(right - left))
            const values = new Array(columns).fill(0)
            for (let i = 0; i < points.length; ++i) {
                const c = Math.min(columns - 1, Math.max(0, Math.floor(points[i].frequencyHz / maximum * columns)))
                values[c] = Math.max(values[c], points[i].relativePower)
            }
            ctx.strokeStyle = Theme.primary
            ctx.lineWidth = 1
            ctx.beginPath()
            for (let c = 0; c < columns; ++c) {
                if (values[c] <= 0)
                    continue
                const x = left + c + 0.5
                ctx.moveTo(x, bottom)
                ctx.lineTo(x, bottom - values[c] * (bottom - top))
            }
            ctx.stroke()

            PeakLabelLayout.drawLeaders(ctx, labels, bottom, Theme.spectrumLeader)

            ctx.textAlign = "left"
            ctx.textBaseline = "top"
            let previousEnd = -1e9
            for (let tick = 0; tick <= 4; ++tick) {
                const text = DecimalFormat.format(maximum * tick / 4, 4)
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
            ctx.textAlign = "right"
            ctx.textBaseline = "middle"
            ctx.fillText("1", left - 5, top + 9)
            ctx.fillText("0", left - 5, bottom)
            local.paintCount += 1
        }

        Connections {
            target: local.spectrum
            function onDiagnosticChanged() { canvas.requestPaint() }
        }
    }

    Text {
        Layout.fillWidth: true
        visible: local.spectrum.localSpectrumAvailable
        color: Theme.textSecondary
        font.pixelSize: 11
        wrapMode: Text.Wrap
        text: local.spectrum.localSpectrumPeakHz > 0
              ? qsTr("Frequency, Hz · relative power · peak %1 Hz · grid %2 Hz")
                    .arg(DecimalFormat.format(local.spectrum.localSpectrumPeakHz, 5))
                    .arg(DecimalFormat.format(local.spectrum.localSpectrumStepHz, 4))
              : qsTr("Frequency, Hz · relative power · grid %1 Hz")
                    .arg(DecimalFormat.format(local.spectrum.localSpectrumStepHz, 4))
    }
}
