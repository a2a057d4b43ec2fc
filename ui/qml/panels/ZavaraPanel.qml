import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../components"
import "../theme"

InspectorCard {
    id: panel

    required property var processingSettings
    required property var preview

    readonly property bool editing: panel.processingSettings.frequencyEditingAvailable
    readonly property string noticeText: panel.processingSettings.validationMessage.length > 0
                                         ? panel.processingSettings.validationMessage
                                         : panel.processingSettings.warningMessage
    readonly property bool noticeIsError: panel.processingSettings.validationMessage.length > 0

    function clampToSlider(value) {
        return Math.min(slider.to, Math.max(slider.from, value))
    }

    // Both handles are set at once: setting one alone clamps it against the other's old value.
    function syncSlider() {
        if (slider.first.pressed || slider.second.pressed)
            return
        slider.setValues(panel.clampToSlider(panel.processingSettings.lowerFrequencyHz),
                         panel.clampToSlider(panel.processingSettings.upperFrequencyHz))
    }

    title: qsTr("Frequency filter")

    Component.onCompleted: panel.syncSlider()

    Connections {
        target: panel.processingSettings
        function onSettingsChanged() { panel.syncSlider() }
    }

    Text {
        Layout.fillWidth: true
        font.pixelSize: 11
        wrapMode: Text.Wrap
        color: panel.processingSettings.captureFrameRate > 0 ? Theme.textSecondary : Theme.warning
        text: panel.processingSettings.captureFrameRate > 0
              ? qsTr("Capture %1 FPS · Nyquist %2 Hz")
                .arg(Number(panel.processingSettings.captureFrameRate).toLocaleString(Qt.locale(), "f", 2))
                .arg(Number(panel.processingSettings.nyquistFrequencyHz).toLocaleString(Qt.locale(), "f", 2))
              : qsTr("Capture frame rate is not set")
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacing12

        NumericField {
            objectName: "lowerFrequencyField"
            Layout.fillWidth: true
            label: qsTr("Lower frequency")
            suffix: qsTr("Hz")
            minimumValue: 0
            maximumValue: 10000
            decimals: 2
            value: panel.processingSettings.lowerFrequencyHz
            inputEnabled: panel.editing
            valueValid: panel.processingSettings.lowerFrequencyValid
            onValueCommitted: (number) => panel.processingSettings.setLowerFrequencyHz(number)
        }

        NumericField {
            objectName: "upperFrequencyField"
            Layout.fillWidth: true
            label: qsTr("Upper frequency")
            suffix: qsTr("Hz")
            minimumValue: 0
            maximumValue: 10000
            decimals: 2
            value: panel.processingSettings.upperFrequencyHz
            inputEnabled: panel.editing
            valueValid: panel.processingSettings.upperFrequencyValid
            onValueCommitted: (number) => panel.processingSettings.setUpperFrequencyHz(number)
        }
    }

    RangeSlider {
        id: slider
        objectName: "frequencyBandSlider"

        Layout.fillWidth: true
        implicitHeight: 24
        from: panel.processingSettings.frequencyStepHz
        to: panel.editing ? Math.max(2 * panel.processingSettings.frequencyStepHz,
                                     panel.processingSettings.maximumFrequencyHz)
                          : 1
        stepSize: panel.processingSettings.frequencyStepHz
        snapMode: RangeSlider.SnapAlways
        enabled: panel.editing

        Accessible.name: qsTr("Frequency band")
        Accessible.description: panel.processingSettings.validationMessage

        onFromChanged: panel.syncSlider()
        onToChanged: panel.syncSlider()
        first.onMoved: panel.processingSettings.setLowerFrequencyHz(slider.first.value)
        second.onMoved: panel.processingSettings.setUpperFrequencyHz(slider.second.value)
        first.onPressedChanged: panel.syncSlider()
        second.onPressedChanged: panel.syncSlider()

        background: Item {
            x: slider.leftPadding
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: slider.availableWidth
            height: 4

            Rectangle {
                anchors.fill: parent
                radius: 2
                color: Theme.borderStrong
            }

            Rectangle {
                readonly property real start: panel.processingSettings.nyquistFrequencyHz > 0
                                              ? panel.processingSettings.nyquistWarningFrequencyHz
                                                / panel.processingSettings.nyquistFrequencyHz
                                              : 1
                visible: panel.processingSettings.nyquistFrequencyHz > 0
                x: parent.width * Math.min(1, Math.max(0, start))
                width: parent.width - x
                height: parent.height
                radius: 2
                color: Theme.warning
                opacity: 0.35
            }

            Rectangle {
                x: slider.first.visualPosition * parent.width
                width: (slider.second.visualPosition - slider.first.visualPosition) * parent.width
                height: parent.height
                radius: 2
                color: Theme.primary
                opacity: slider.enabled ? 0.82 : 0.25
            }
        }

        first.handle: Rectangle {
            x: slider.leftPadding + slider.first.visualPosition * (slider.availableWidth - width)
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: 14
            height: 14
            radius: 7
            color: slider.enabled ? Theme.primary : Theme.textMuted
            border.width: 2
            border.color: Theme.surface
        }

        second.handle: Rectangle {
            x: slider.leftPadding + slider.second.visualPosition * (slider.availableWidth - width)
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: 14
            height: 14
            radius: 7
            color: slider.enabled ? Theme.primary : Theme.textMuted
            border.width: 2
            border.color: Theme.surface
        }
    }

    Rectangle {
        Layout.fillWidth: true
        visible: panel.noticeText.length > 0
        implicitHeight: noticeLabel.implicitHeight + 16
        radius: Theme.radiusSmall
        color: Theme.surfaceRaised
        border.width: 1
        border.color: panel.noticeIsError ? Theme.error : Theme.warning

        Text {
            id: noticeLabel
            anchors.fill: parent
            anchors.margins: 8
            font.pixelSize: 11
            wrapMode: Text.Wrap
            color: panel.noticeIsError ? Theme.error : Theme.warning
            text: panel.noticeText
        }
    }
}
