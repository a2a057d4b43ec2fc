.pragma library

// Contrast checks on grabs of a whole window: a text is compared with the pixels actually drawn
// behind it, in each state a user brings a control into with the mouse.

function luminance(c) {
    function channel(v) { return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4) }
    return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b)
}

function contrast(a, b) {
    const la = luminance(a)
    const lb = luminance(b)
    return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
}

// The grab's colour at a point of an item; the grab is of `root`.
function pixelAt(image, root, item, x, y) {
    const point = item.mapToItem(root, x, y)
    return image.pixel(Math.round(point.x), Math.round(point.y))
}

// How the drawn pixels inside an item's rectangle stand out from a background colour: the
// highest contrast reached and how many pixels reach 3:1.
function standout(image, root, item, background) {
    const origin = item.mapToItem(root, 0, 0)
    let best = 1
    let count = 0
    const top = Math.max(0, Math.floor(origin.y))
    const left = Math.max(0, Math.floor(origin.x))
    for (let y = top; y < Math.min(image.height, origin.y + item.height); ++y) {
        for (let x = left; x < Math.min(image.width, origin.x + item.width); ++x) {
            const ratio = contrast(image.pixel(x, y), background)
            best = Math.max(best, ratio)
            if (ratio >= 3)
                ++count
        }
    }
    return { best: best, count: count }
}

// The text item reads at least 4.5:1 on what is drawn at (probeX, probeY) of `area`, both by its
// colour and by its pixels in the grab. Returns the background found.
function verifyReads(test, window, area, probeX, probeY, text, what) {
    const root = window.contentItem
    // The grab renders the scene as it stands now.
    const image = test.grabImage(root)
    const background = pixelAt(image, root, area, probeX, probeY)
    const ratio = contrast(text.color, background)
    test.verify(ratio >= 4.5, what + ": " + text.color + " on " + background + " reads " + ratio.toFixed(2) + ":1")
    const drawn = standout(image, root, text, background)
    test.verify(drawn.best >= 4.5 && drawn.count >= 10,
                what + ": the text is drawn at " + drawn.best.toFixed(2) + ":1 (" + drawn.count + " pixels)")
    return background
}

// The box's own text on the box, probed beside the text, inside the left padding.
function verifyBoxReads(test, window, box, what) {
    return verifyReads(test, window, box, 4, box.height / 2, box.contentItem, what)
}

// Every row of an open list reads on its own background, probed above its text; no row is lit
// brighter than the accent, so the list stays in the dark theme.
function verifyRowsRead(test, window, box, accent, what) {
    const list = box.popup.contentItem
    for (let i = 0; i < box.count; ++i) {
        const row = list.itemAtIndex(i)
        if (!row || !row.visible)
            continue
        const background = verifyReads(test, window, row, row.width / 2, 2, row.contentItem,
                                       what + ", row " + i + " \"" + row.text + "\"")
        test.verify(luminance(background) <= luminance(accent) + 0.02,
                    what + ", row " + i + " is lit " + background)
    }
}

// Walks a combo box through the states of a user's mouse: at rest, hovered, pressed, open with
// the current row lit, another row hovered, a row pressed; the press is released on the current
// row, so the choice stays what it was.
function verifyComboStates(test, window, box, accent) {
    test.verify(box.enabled && box.visible, box.objectName + " can be used")
    test.mouseMove(window.contentItem, 1, 1)
    test.tryVerify(function() { return !box.hovered }, 2000, box.objectName + " leaves the hover")
    verifyBoxReads(test, window, box, box.objectName + " at rest")
    test.mouseMove(box, box.width / 2, box.height / 2)
    test.tryVerify(function() { return box.hovered }, 2000, box.objectName + " is hovered")
    verifyBoxReads(test, window, box, box.objectName + " hovered")
    test.mousePress(box, box.width / 2, box.height / 2)
    test.tryVerify(function() { return box.pressed }, 2000, box.objectName + " is pressed")
    verifyBoxReads(test, window, box, box.objectName + " pressed")
    test.mouseRelease(box, box.width / 2, box.height / 2)
    test.tryVerify(function() { return box.popup.opened }, 2000, box.objectName + " opens")
    verifyBoxReads(test, window, box, box.objectName + " open")
    const current = box.currentIndex
    test.compare(box.highlightedIndex, current)
    verifyRowsRead(test, window, box, accent, box.objectName + " open")

    const list = box.popup.contentItem
    if (box.count > 1) {
        const other = current === 0 ? 1 : 0
        const otherRow = list.itemAtIndex(other)
        test.mouseMove(otherRow, otherRow.width / 2, otherRow.height / 2)
        test.tryVerify(function() { return box.highlightedIndex === other }, 2000,
                       box.objectName + " lights the hovered row")
        verifyRowsRead(test, window, box, accent, box.objectName + " with another row hovered")
    }

    const currentRow = list.itemAtIndex(current)
    test.mousePress(currentRow, currentRow.width / 2, currentRow.height / 2)
    test.tryVerify(function() { return currentRow.down }, 2000, box.objectName + " presses the row")
    verifyRowsRead(test, window, box, accent, box.objectName + " with a row pressed")
    test.mouseRelease(currentRow, currentRow.width / 2, currentRow.height / 2)
    test.tryVerify(function() { return !box.popup.visible }, 2000, box.objectName + " closes")
    test.compare(box.currentIndex, current)
}

// A disabled box reads, looks muted beside the given enabled text colour, and stays shut.
function verifyDisabledCombo(test, window, box, enabledText) {
    test.verify(!box.enabled && box.visible, box.objectName + " is shown disabled")
    verifyBoxReads(test, window, box, box.objectName + " disabled")
    test.verify(contrast(box.contentItem.color, enabledText) >= 1.5,
                box.objectName + ": disabled text " + box.contentItem.color + " looks like enabled text " + enabledText)
    test.mouseClick(box, box.width / 2, box.height / 2)
    test.wait(50)
    test.verify(!box.popup.visible, box.objectName + " opens while disabled")
}
