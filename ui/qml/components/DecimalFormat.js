.pragma library

// Numbers for display in the current locale (or the one given): trailing zeros go, small values
// keep at least one significant digit, and values too small to show read as a bound.

function fixed(value, decimals, givenLocale) {
    const n = Number(value)
    const locale = givenLocale === undefined ? Qt.locale() : givenLocale
    if (!isFinite(n))
        return "—"
    if (n === 0)
        return (0).toLocaleString(locale, "f", 0)
    const magnitude = Math.abs(n)
    if (magnitude < 1e-12) {
        const bound = (1e-12).toLocaleString(locale, "f", 12)
        return n > 0 ? "<" + bound : ">\u2212" + bound
    }
    let wanted = Math.floor(Number(decimals))
    if (!isFinite(wanted))
        wanted = 0
    const precision = Math.min(12, Math.max(0, wanted, Math.max(0, -Math.floor(Math.log10(magnitude)))))
    let text = n.toLocaleString(locale, "f", precision)
    if (precision > 0) {
        const zero = locale.zeroDigit
        const point = locale.decimalPoint
        while (text.endsWith(zero))
            text = text.slice(0, text.length - zero.length)
        if (text.endsWith(point))
            text = text.slice(0, text.length - point.length)
    }
    return text
}

function format(value, significantDigits) {
    const n = Number(value)
    const digits = significantDigits === undefined ? 4 : significantDigits
    const magnitude = Math.abs(n)
    const decimals = isFinite(magnitude) && magnitude > 0
        ? Math.max(0, digits - 1 - Math.floor(Math.log10(magnitude)))
        : 0
    return fixed(n, decimals)
}
