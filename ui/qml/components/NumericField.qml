import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../theme"
import "DecimalFormat.js" as DecimalFormat

ColumnLayout {
    id: root

    required property real value
    property string label: ""
    property string suffix: ""
    property bool inputEnabled: false
    property bool valueValid: true
    property real minimumValue: -1000000.0
    property real maximumValue: 1000000.0
    property int decimals: 2

    signal valueCommitted(real value)

    // Numbers here are written without group separators, and both "." and "," read as the
    // decimal separator in every language: "1,5" is never read as 15, nor "2.5" as 25. The
    // field shows the locale's decimal separator.
    readonly property var plainLocale: {
        const locale = Qt.locale()
        locale.numberOptions = Locale.OmitGroupSeparator
        return locale
    }
    readonly property string formattedValue: Number(root.value).toLocaleString(root.plainLocale, "f", root.decimals)
    readonly property string minimumText: DecimalFormat.fixed(root.minimumValue, root.decimals, root.plainLocale)
    readonly property string maximumText: DecimalFormat.fixed(root.maximumValue, root.decimals, root.plainLocale)
    readonly property string rangeText: qsTr("Allowed range: %1 to %2").arg(root.minimumText).arg(root.maximumText)
    // A number with at most `decimals` digits after its separator; the validator takes what can
    // still grow into one.
    readonly property var numberPattern: root.decimals > 0
        ? new RegExp("^[+-]?(\\d+([.,]\\d{0," + root.decimals + "})?|[.,]\\d{1," + root.decimals + "})$")
        : /^[+-]?\d+$/

    // The number the text reads as, NaN when it reads as none.
    function parsedInput() {
        const text = field.text.trim()
        if (!root.numberPattern.test(text))
            return NaN
        return Number(text.replace(",", "."))
    }

    // The text follows the owner's value again, so the field shows what the owner accepted.
    function showValue() {
        field.text = Qt.binding(function() { return root.formattedValue })
    }

    spacing: 8

    Text {
        Layout.fillWidth: true
        visible: root.label.length > 0
        text: root.label
        font.pixelSize: 12
        color: Theme.textSecondary
        elide: Text.ElideRight
    }

    TextField {
        id: field
        objectName: "numericInput"

        Layout.fillWidth: true
        implicitHeight: Theme.controlHeight
        enabled: root.inputEnabled
        text: root.formattedValue
        font.pixelSize: 14
        leftPadding: 12
        rightPadding: root.suffix.length > 0 ? suffixText.implicitWidth + 24 : 12
        selectByMouse: true
        color: enabled ? Theme.textPrimary : Theme.textMuted
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        placeholderText: root.minimumText + " – " + root.maximumText
        placeholderTextColor: Theme.textMuted
        // The validator checks the form of the number only: a bound in it would swallow the
        // keystrokes of a number that grows past the maximum. The bounds apply on commit.
        validator: RegularExpressionValidator {
            regularExpression: root.numberPattern
        }

        background: Rectangle {
            radius: Theme.radiusSmall
            color: field.enabled ? Theme.viewport : Theme.disabledSurface
            border.width: field.activeFocus ? 2 : 1
            border.color: !root.valueValid || (field.activeFocus && (!field.acceptableInput || field.outOfRange))
                          ? Theme.error
                          : field.activeFocus ? Theme.primary : Theme.border
        }

        Text {
            id: suffixText
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            visible: root.suffix.length > 0
            text: root.suffix
            font.pixelSize: 12
            color: Theme.textSecondary
        }

        readonly property bool outOfRange: {
            const number = field.acceptableInput ? root.parsedInput() : NaN
            return isFinite(number) && (number < root.minimumValue || number > root.maximumValue)
        }

        Accessible.name: root.label
        Accessible.description: root.suffix

        hoverEnabled: true
        ToolTip.visible: field.hovered && field.enabled
        ToolTip.delay: 500
        ToolTip.text: root.rangeText

        // Emitted on Enter and on focus loss, but only for input the validator accepts. Text that
        // still reads as the owner's value (focus leaving after Enter, or no edit at all) is no
        // new input and commits nothing. A number past a bound commits that bound.
        onEditingFinished: {
            if (field.text === root.formattedValue) {
                root.showValue()
                return
            }
            const number = root.parsedInput()
            const accepted = field.acceptableInput && isFinite(number)
            root.showValue()
            if (accepted)
                root.valueCommitted(Math.min(root.maximumValue, Math.max(root.minimumValue, number)))
        }

        onActiveFocusChanged: {
            if (!field.activeFocus && !field.acceptableInput)
                root.showValue()
        }
    }
}
