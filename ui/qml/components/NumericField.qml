import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../theme"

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

    readonly property string formattedValue: Number(root.value).toLocaleString(Qt.locale(), "f", root.decimals)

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
        validator: DoubleValidator {
            bottom: root.minimumValue
            top: root.maximumValue
            decimals: root.decimals
            notation: DoubleValidator.StandardNotation
            locale: Qt.locale().name
        }

        background: Rectangle {
            radius: Theme.radiusSmall
            color: field.enabled ? Theme.viewport : Theme.disabledSurface
            border.width: field.activeFocus ? 2 : 1
            border.color: !root.valueValid || (field.activeFocus && !field.acceptableInput)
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

        Accessible.name: root.label
        Accessible.description: root.suffix

        // Emitted on Enter and on focus loss, but only for input the validator accepts. Text that
        // still reads as the owner's value (focus leaving after Enter, or no edit at all) is no
        // new input and commits nothing.
        onEditingFinished: {
            if (field.text === root.formattedValue) {
                root.showValue()
                return
            }
            let number = NaN
            try {
                number = Number.fromLocaleString(Qt.locale(), field.text)
            } catch (error) {
                number = NaN
            }
            const accepted = field.acceptableInput && isFinite(number)
            root.showValue()
            if (accepted)
                root.valueCommitted(number)
        }

        onActiveFocusChanged: {
            if (!field.activeFocus && !field.acceptableInput)
                root.showValue()
        }
    }
}
