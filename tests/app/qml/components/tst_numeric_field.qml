import QtQuick
import QtTest
import "qrc:/ui/qml/components"

Item {
    id: root
    width: 400
    height: 200

    Component {
        id: fieldComponent
        NumericField {
            width: 240
            value: 120
        }
    }

    TextInput {
        id: elsewhere
        y: 150
        width: 50
        height: 20
    }

    SignalSpy {
        id: committedSpy
        signalName: "valueCommitted"
    }

    TestCase {
        name: "NumericField"
        when: windowShown

        function createField(properties) {
            const field = createTemporaryObject(fieldComponent, root, properties)
            verify(field !== null)
            committedSpy.clear()
            committedSpy.target = field
            return field
        }

        function inputOf(field) {
            const input = findChild(field, "numericInput")
            verify(input !== null)
            return input
        }

        function typeText(text) {
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function test_defaults() {
            const field = createField({})
            const input = inputOf(field)
            compare(field.inputEnabled, false)
            compare(input.enabled, false)
            compare(field.valueValid, true)
            compare(field.minimumValue, -1000000.0)
            compare(field.maximumValue, 1000000.0)
            compare(field.decimals, 2)
            compare(input.text, "120.00")
        }

        function test_editing_data() {
            return [
                { tag: "above maximum, focus lost", typed: "900", finish: "focus", committed: [500] },
                { tag: "above maximum, enter", typed: "900", finish: "enter", committed: [500] },
                { tag: "more digits than the maximum", typed: "1000", finish: "enter", committed: [500] },
                { tag: "below minimum", typed: "5", finish: "focus", committed: [10] },
                { tag: "negative", typed: "-3", finish: "enter", committed: [10] },
                { tag: "unchanged text, enter", typed: "120.00", finish: "enter", committed: [] },
                { tag: "valid, enter", typed: "250.5", finish: "enter", committed: [250.5] },
                { tag: "valid, focus lost", typed: "12", finish: "focus", committed: [12] },
                { tag: "empty text", typed: "", finish: "focus", committed: [] }
            ]
        }

        function test_editing(data) {
            const field = createField({ inputEnabled: true, minimumValue: 10, maximumValue: 500 })
            const input = inputOf(field)
            input.forceActiveFocus()
            tryCompare(input, "activeFocus", true)
            input.selectAll()
            keyClick(Qt.Key_Delete)
            typeText(data.typed)
            // Every typed character stays; a number past a bound is only refused on commit.
            compare(input.text, data.typed)
            if (data.finish === "enter")
                keyClick(Qt.Key_Return)
            elsewhere.forceActiveFocus()
            tryCompare(input, "activeFocus", false)

            compare(committedSpy.count, data.committed.length)
            for (let i = 0; i < data.committed.length; ++i)
                compare(committedSpy.signalArguments[i][0], data.committed[i])
            // The owner did not take the number, so the field shows the owner's value again.
            compare(input.text, "120.00")

            // Once the owner takes a value the field follows it.
            field.value = 42.125
            compare(input.text, "42.13")
        }

        // Either separator reads as the decimal one; a typed group separator never multiplies
        // the value. Keys that would make no number are refused as they are typed.
        function test_decimal_separators_data() {
            return [
                { tag: "comma", typed: "1,5", shown: "1,5", committed: [1.5] },
                { tag: "point", typed: "1.5", shown: "1.5", committed: [1.5] },
                { tag: "point, two decimals", typed: "2.25", shown: "2.25", committed: [2.25] },
                { tag: "comma, two decimals", typed: "2,25", shown: "2,25", committed: [2.25] },
                { tag: "leading comma", typed: ",5", shown: ",5", committed: [0.5] },
                { tag: "trailing point", typed: "3.", shown: "3.", committed: [3] },
                { tag: "thousands with a comma", typed: "1,000", shown: "1,00", committed: [1] },
                { tag: "second separator refused", typed: "1,2.5", shown: "1,25", committed: [1.25] },
                { tag: "third decimal refused", typed: "0.125", shown: "0.12", committed: [0.12] },
                { tag: "no digit", typed: ",", shown: ",", committed: [] }
            ]
        }

        function test_decimal_separators(data) {
            const field = createField({ inputEnabled: true, minimumValue: 0, maximumValue: 20000 })
            const input = inputOf(field)
            input.forceActiveFocus()
            tryCompare(input, "activeFocus", true)
            input.selectAll()
            keyClick(Qt.Key_Delete)
            typeText(data.typed)
            compare(input.text, data.shown)
            keyClick(Qt.Key_Return)
            compare(committedSpy.count, data.committed.length)
            for (let i = 0; i < data.committed.length; ++i)
                compare(committedSpy.signalArguments[i][0], data.committed[i])
        }

        // The field and its range are written without group separators, which would read as a
        // decimal separator here.
        function test_large_numbers_without_groups() {
            const field = createField({ inputEnabled: true, minimumValue: 0.001, maximumValue: 10000, decimals: 3,
                                        value: 12345.5 })
            const input = inputOf(field)
            compare(input.text, "12345.500")
            compare(field.rangeText, "Allowed range: 0.001 to 10000")
            compare(input.placeholderText, "0.001 – 10000")
            // The shown value edited and committed as it reads.
            input.forceActiveFocus()
            input.cursorPosition = input.text.length
            keyClick(Qt.Key_Backspace)
            keyClick("7")
            keyClick(Qt.Key_Return)
            compare(committedSpy.count, 1)
            compare(committedSpy.signalArguments[0][0], 10000)
            field.maximumValue = 20000
            input.forceActiveFocus()
            input.selectAll()
            keyClick(Qt.Key_Delete)
            typeText("12345,5")
            keyClick(Qt.Key_Return)
            compare(committedSpy.count, 2)
            compare(committedSpy.signalArguments[1][0], 12345.5)
        }

        function test_range_is_shown() {
            const field = createField({ inputEnabled: true, minimumValue: 1, maximumValue: 50, decimals: 1 })
            const input = inputOf(field)
            compare(field.rangeText, "Allowed range: 1 to 50")
            compare(input.placeholderText, "1 – 50")
        }

        function test_decimals_follow_the_property() {
            const field = createField({ decimals: 0, value: 7.6 })
            compare(inputOf(field).text, "8")
        }
    }
}
