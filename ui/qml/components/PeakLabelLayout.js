.pragma library

// Placement of frequency labels under a spectrum axis. Labels fill rows left to right; inside a
// row they are pushed apart so that none overlaps and none leaves the plot. Every row takes 24
// pixels below the axis. The functions keep no state: the caller measures with its own context.

const gap = 8
const rowHeight = 24

function layout(context, candidates, minimum, maximum, left, right, formatFrequency) {
    const available = Math.max(1, right - left)
    const span = Math.max(1e-12, maximum - minimum)
    const inView = []
    const list = candidates || []
    for (let i = 0; i < list.length; ++i) {
        const frequency = Number(list[i].frequencyHz)
        if (frequency >= minimum && frequency <= maximum)
            inView.push(frequency)
    }
    inView.sort(function(a, b) { return a - b })

    const rows = []
    let current = []
    let used = 0
    for (let i = 0; i < inView.length; ++i) {
        const frequency = inView[i]
        const text = formatFrequency(frequency)
        const width = Math.min(available, Math.ceil(context.measureText(text).width) + 8)
        const label = {
            text: text,
            width: width,
            anchorX: left + (frequency - minimum) / span * available,
            centerX: 0,
            row: 0
        }
        if (current.length > 0 && used + gap + width > available) {
            rows.push(current)
            current = []
            used = 0
        }
        used += (current.length > 0 ? gap : 0) + width
        current.push(label)
    }
    if (current.length > 0)
        rows.push(current)

    const labels = []
    for (let r = 0; r < rows.length; ++r) {
        const row = rows[r]
        let edge = left
        for (let i = 0; i < row.length; ++i) {
            row[i].centerX = Math.max(row[i].anchorX, edge + row[i].width / 2)
            edge = row[i].centerX + row[i].width / 2 + gap
        }
        edge = right
        for (let i = row.length - 1; i >= 0; --i) {
            row[i].centerX = Math.min(row[i].centerX, edge - row[i].width / 2)
            edge = row[i].centerX - row[i].width / 2 - gap
            row[i].row = r
            labels.push(row[i])
        }
    }
    return { labels: labels, rowCount: rows.length }
}

function drawLeaders(context, result, bottom, color) {
    context.save()
    context.lineWidth = 1
    context.strokeStyle = color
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
