import QtQuick
import QtTest
import "qrc:/ui/qml/components/DecimalFormat.js" as DecimalFormat

TestCase {
    name: "DecimalFormat"

    function test_fixed_data() {
        return [
            { tag: "decimal zeros and point removed", value: 100, decimals: 2, expected: "100" },
            { tag: "integer zeros kept", value: 100, decimals: 0, expected: "100" },
            { tag: "small value keeps a digit", value: 0.5, decimals: 0, expected: "0.5" },
            { tag: "rounded to the decimals", value: 3.14159, decimals: 2, expected: "3.14" },
            { tag: "group separators", value: 1234567.5, decimals: 2, expected: "1,234,567.5" },
            { tag: "negative", value: -2.5, decimals: 3, expected: "-2.5" },
            { tag: "zero", value: 0, decimals: 3, expected: "0" },
            { tag: "tiny positive", value: 3e-13, decimals: 1, expected: "<0.000000000001" },
            { tag: "tiny negative", value: -1e-13, decimals: 3, expected: ">\u22120.000000000001" },
            { tag: "just above the bound", value: 5e-12, decimals: 2, expected: "0.000000000005" },
            { tag: "at most twelve decimals", value: 1.5, decimals: 20, expected: "1.5" },
            { tag: "not a number", value: NaN, decimals: 2, expected: "\u2014" },
            { tag: "infinite", value: -Infinity, decimals: 2, expected: "\u2014" },
            { tag: "text input", value: "2.50", decimals: 2, expected: "2.5" }
        ]
    }

    function test_fixed(data) {
        compare(DecimalFormat.fixed(data.value, data.decimals), data.expected)
    }

    function test_format_data() {
        return [
            { tag: "default four digits", value: 2.5, digits: undefined, expected: "2.5" },
            { tag: "three decimals", value: 0.125, digits: undefined, expected: "0.125" },
            { tag: "large value rounds to integer", value: 12345.678, digits: undefined, expected: "12,346" },
            { tag: "thousand keeps the group separator", value: 1000, digits: undefined, expected: "1,000" },
            { tag: "small value with three digits", value: 0.000123456, digits: 3, expected: "0.000123" },
            { tag: "two digits", value: 9.876, digits: 2, expected: "9.9" },
            { tag: "zero", value: 0, digits: 4, expected: "0" },
            { tag: "not finite", value: Infinity, digits: 4, expected: "\u2014" }
        ]
    }

    function test_format(data) {
        const text = data.digits === undefined ? DecimalFormat.format(data.value)
                                               : DecimalFormat.format(data.value, data.digits)
        compare(text, data.expected)
    }
}
