.pragma library

// Placement of frequency labels under a spectrum axis, shared by the spectrum plots. Stateless:
// every call works only on its arguments. Rows of labels sit 24 pixels apart below the axis.

const gap = 8
const rowHeight = 24

// candidates: maps with frequencyHz; context: a 2D context (or anything with measureText) in
// the font the labels are drawn with. Returns {labels: [{text, width, anchorX, centerX, row}],
// rowCount}; within a row the labels are stored right to left.
function layout(context, candidates, minimum, maximum, left, right, formatFrequency) {
    const available = Math.max(1, right - left)
    const span = Math.max(1e-12, maximum - minimum)
    const inView = []
    for (let i = 0; i < (candidates ? candidates.length : 0); ++i) {
        const frequency = Number(candidates[i].frequencyHz)
        if (frequency >= minimum && frequency <= maximum)
            inView.push(frequency)
    }
    inView.sort(function (a, b) { return a - b })

    const rows = []
    let row = []
    let used = 0
    for (let i = 0; i < inView.length; ++i) {
        const frequency = inView[i]
        const text = formatFrequency(frequency)
        const width = Math.min(available, Math.ceil(context.measureText(text).width) + 8)
        const label = { text: text, width: width, anchorX: left + (frequency - minimum) / span * available,
                        centerX: 0, row: 0 }
        if (row.length > 0 && used + gap + width > available) {
            rows.push(row)
            row = []
            used = 0
        }
        used += (row.length > 0 ? gap : 0) + width
        row.push(label)
    }
    if (row.length > 0)
        rows.push(row)

    const labels = []
    for (let r = 0; r < rows.length; ++r) {
        const current = rows[r]
        let edge = left
        for (let i = 0; i < current.length; ++i) {
            const label = current[i]
            label.centerX = Math.max(label.anchorX, edge + label.width / 2)
            edge = label.centerX + label.width / 2 + gap
        }
        edge = right
        for (let i = current.length - 1; i >= 0; --i) {
            const label = current[i]
            label.centerX = Math.min(label.centerX, edge - label.width / 2)
            edge = label.centerX - label.width / 2 - gap
            label.row = r
            labels.push(label)
        }
    }
    return { labels: labels, rowCount: rows.length }
}

function drawLeaders(context, result, bottom, color) {
    context.save()
    context.strokeStyle = color
    context.lineWidth = 1
    for (let i = 0; i < result.labels.length; ++i) {
        const label = result.labels[i]
        context.beginPath()
        context.moveTo(label.anchorX, bottom - 3)
        context.lineTo(label.anchorX, bottom + 5)
        context.lineTo(label.centerX, bottom + 36 + rowHeight * label.row)
        context.stroke()
    }
    context.restore()
}

function drawLabels(context, result, bottom, color, background) {
    context.save()
    context.textAlign = "center"
    context.textBaseline = "top"
    for (let i = 0; i < result.labels.length; ++i) {
        const label = result.labels[i]
        const y = bottom + 30 + rowHeight * label.row
        context.fillStyle = background
        context.fillRect(label.centerX - label.width / 2, y - 2, label.width, 18)
        const textWidth = Math.max(1, context.measureText(label.text).width)
        const squeeze = Math.min(1, Math.max(1, label.width - 8) / textWidth)
        context.fillStyle = color
        context.save()
        context.translate(label.centerX, y)
        context.scale(squeeze, 1)
        context.fillText(label.text, 0, 0)
        context.restore()
    }
    context.restore()
}
