.pragma library

// The left edge of a plot whose value labels stand right-aligned `gap` pixels to its left: far
// enough in for the widest label to show whole (a cut label reads as another number), never less
// than the plot's usual margin, never more than `limit`.
function leftEdge(ctx, texts, minimum, gap, limit) {
    let widest = 0
    for (let i = 0; i < texts.length; ++i)
        widest = Math.max(widest, ctx.measureText(texts[i]).width)
    return Math.max(minimum, Math.min(limit, Math.ceil(widest) + gap + 4))
}
