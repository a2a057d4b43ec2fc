.pragma library

// The first and last columns, left of `before`, that hold a value label's pixels in the rows
// beside the grid line at y (five rows above to four below: not the labels under the axis).
// { first: -1, last: -1 } when none do.
function ink(image, y, before, background) {
    const ground = Qt.color(background)
    let first = -1
    let last = -1
    for (let x = 0; x < before; ++x) {
        for (let dy = -5; dy <= 4; ++dy) {
            const c = image.pixel(x, Math.round(y) + dy)
            if (Math.abs(c.r - ground.r) + Math.abs(c.g - ground.g) + Math.abs(c.b - ground.b) > 0.25) {
                if (first < 0)
                    first = x
                last = x
                break
            }
        }
    }
    return { first: first, last: last }
}
