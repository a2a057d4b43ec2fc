import QtQuick
import QtTest
import "qrc:/ui/qml/components/PeakLabelLayout.js" as PeakLabelLayout

TestCase {
    name: "PeakLabelLayout"

    // Every character is 6 pixels wide, so a label is 6 x characters + 8 wide.
    readonly property var stub: ({ measureText: function(text) { return { width: text.length * 6 } } })

    function candidatesAt(frequencies) {
        return frequencies.map(function(f) { return { frequencyHz: f } })
    }

    function format(f) {
        return f.toFixed(1)
    }

    function recordingContext() {
        const context = {
            boxes: [],
            measureText: function(text) { return { width: text.length * 6 } },
            save: function() {}, restore: function() {}, translate: function() {}, scale: function() {},
            fillText: function() {}, beginPath: function() {}, moveTo: function() {}, lineTo: function() {},
            stroke: function() {},
            fillRect: function(x, y, w, h) { context.boxes.push({ x: x, y: y, width: w, height: h }) }
        }
        return context
    }

    function test_labels_at_one_frequency_share_a_row_8_px_apart() {
        const result = PeakLabelLayout.layout(stub, candidatesAt([50, 50, 50]), 0, 100, 0, 400, format)
        compare(result.rowCount, 1)
        compare(result.labels.length, 3)
        // Stored right to left: each label lies left of the one before it.
        for (let i = 0; i < 3; ++i) {
            compare(result.labels[i].row, 0)
            compare(result.labels[i].anchorX, 200)
            compare(result.labels[i].width, 4 * 6 + 8)
        }
        for (let i = 1; i < 3; ++i) {
            const right = result.labels[i - 1]
            const left = result.labels[i]
            compare((right.centerX - right.width / 2) - (left.centerX + left.width / 2), 8)
        }
    }

    function test_labels_are_kept_inside_the_plot_data() {
        return [
            { tag: "at the left edge", frequency: 0 },
            { tag: "at the right edge", frequency: 100 }
        ]
    }

    function test_labels_are_kept_inside_the_plot(data) {
        const result = PeakLabelLayout.layout(stub, candidatesAt([data.frequency, data.frequency]), 0, 100, 40, 440, format)
        compare(result.rowCount, 1)
        for (let i = 0; i < result.labels.length; ++i) {
            const label = result.labels[i]
            verify(label.centerX - label.width / 2 >= 40, "label leaves the plot on the left")
            verify(label.centerX + label.width / 2 <= 440, "label leaves the plot on the right")
        }
    }

    function test_overflow_adds_rows_of_24_px() {
        // Labels of 32 px in 100 px: two fit in a row (32 + 8 + 32), the third needs a second row.
        const result = PeakLabelLayout.layout(stub, candidatesAt([10, 20, 30, 40, 50]), 0, 100, 0, 100, format)
        compare(result.rowCount, 3)
        const rows = result.labels.map(function(l) { return l.row })
        compare(rows, [0, 0, 1, 1, 2])
        const context = recordingContext()
        PeakLabelLayout.drawLabels(context, result, 200, "white", "black")
        compare(context.boxes.length, 5)
        for (let i = 0; i < 5; ++i)
            compare(context.boxes[i].y, 200 + 30 + 24 * result.labels[i].row - 2)
    }

    function test_only_candidates_in_view_are_labelled() {
        const result = PeakLabelLayout.layout(stub, candidatesAt([5, 60, 150]), 10, 100, 0, 900, format)
        compare(result.labels.length, 1)
        compare(result.labels[0].text, "60.0")
        compare(result.labels[0].anchorX, (60 - 10) / 90 * 900)
    }

    function test_a_label_wider_than_the_plot_is_cut_to_its_width() {
        const result = PeakLabelLayout.layout(stub, candidatesAt([1]), 0, 2, 0, 20, format)
        compare(result.labels[0].width, 20)
        compare(result.rowCount, 1)
    }
}
