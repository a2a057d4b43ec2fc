import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../theme"
import "../components"

// The temporal frequency filter: the band edges as numbers and as a range slider over the
// frequencies the capture rate allows, with the Nyquist warning zone and the settings' messages.
InspectorCard {
    id: panel

    required property var processingSettings
    required property var preview

    readonly property bool editing: panel.processingSettings.frequencyEditingAvailable
    readonly property real sliderFrom: panel.processingSettings.frequencyStepHz
    readonly property real sliderTo: panel.editing
                                     ? Math.max(2 * panel.processingSettings.frequencyStepHz,
                                                panel.processingSettings.maximumFrequencyHz)
                                     : 1

    function hz(value) {
        return Number(value).toLocaleString(Qt.locale(), "f", 2)
    }

    function clampToSlider(value) {
        return Math.min(panel.sliderTo, Math.max(panel.sliderFrom, value))
    }

    // The handles follow the band edges, but never while the user holds one: a drag must not
    // jump back to the value the settings had when it started.
    function followSettings() {
        if (bandSlider.first.pressed || bandSlider.second.pressed)
            return
        bandSlider.setValues(panel.clampToSlider(panel.processingSettings.lowerFrequencyHz),
                             panel.clampToSlider(panel.processingSettings.upperFrequencyHz))
    }

    title: qsTr("Frequency filter")

    Connections {
        target: panel.processingSettings
        function onSettingsChanged() { panel.followSettings() }
    }
    onSliderFromChanged: panel.followSettings()
    onSliderToChanged: panel.followSettings()
    Component.onCompleted: panel.followSettings()

    Text {
        objectName: "captureStatusText"
        Layout.fillWidth: true
        text: panel.processingSettings.captureFrameRate > 0
              ? qsTr("Capture %1 FPS · Nyquist %2 Hz").arg(panel.hz(panel.processingSettings.captureFrameRate))
                    .arg(panel.hz(panel.processingSettings.nyquistFrequencyHz))
              : qsTr("Capture frame rate is not set")
        font.pixelSize: 11
        wrapMode: Text.Wrap
        color: panel.processingSettings.captureFrameRate > 0 ? Theme.textSecondary : Theme.warning
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacing12

        NumericField {
            objectName: "lowerFrequencyField"
            Layout.fillWidth: true
            label: qsTr("Lower frequency")
            suffix: qsTr("Hz")
            value: panel.processingSettings.lowerFrequencyHz
            minimumValue: 0
            maximumValue: 10000
            decimals: 2
            inputEnabled: panel.editing
            valueValid: panel.processingSettings.lowerFrequencyValid
            onValueCommitted: (value) => panel.processingSettings.setLowerFrequencyHz(value)
        }

        NumericField {
            objectName: "upperFrequencyField"
            Layout.fillWidth: true
            label: qsTr("Upper frequency")
            suffix: qsTr("Hz")
            value: panel.processingSettings.upperFrequencyHz
            minimumValue: 0
            maximumValue: 10000
            decimals: 2
            inputEnabled: panel.editing
            valueValid: panel.processingSettings.upperFrequencyValid
            onValueCommitted: (value) => panel.processingSettings.setUpperFrequencyHz(value)
        }
    }

    RangeSlider {
        id: bandSlider
        objectName: "bandSlider"

        Layout.fillWidth: true
        implicitHeight: 24
        from: panel.sliderFrom
        to: panel.sliderTo
        stepSize: panel.processingSettings.frequencyStepHz
        snapMode: RangeSlider.SnapAlways
        enabled: panel.editing

        Accessible.name: qsTr("Frequency band")
        Accessible.description: panel.processingSettings.validationMessage

        first.onMoved: panel.processingSettings.setLowerFrequencyHz(bandSlider.first.value)
        second.onMoved: panel.processingSettings.setUpperFrequencyHz(bandSlider.second.value)
        first.onPressedChanged: panel.followSettings()
        second.onPressedChanged: panel.followSettings()

        background: Rectangle {
            x: bandSlider.leftPadding
            y: bandSlider.topPadding + bandSlider.availableHeight / 2 - height / 2
            width: bandSlider.availableWidth
            height: 4
            radius: 2
            color: Theme.borderStrong

            Rectangle {
                objectName: "nyquistWarningZone"
                readonly property real startRatio: panel.processingSettings.nyquistFrequencyHz > 0
                                                   ? panel.processingSettings.nyquistWarningFrequencyHz
                                                     / panel.processingSettings.nyquistFrequencyHz
                                                   : 1
                visible: panel.processingSettings.captureFrameRate > 0
                x: parent.width * Math.min(1, Math.max(0, startRatio))
                width: parent.width - x
                height: parent.height
                radius: 2
                color: Theme.warning
                opacity: 0.35
            }

            Rectangle {
                x: bandSlider.first.visualPosition * parent.width
                width: (bandSlider.second.visualPosition - bandSlider.first.visualPosition) * parent.width
                height: parent.height
                radius: 2
                color: Theme.primary
                opacity: bandSlider.enabled ? 0.82 : 0.25
            }
        }

        first.handle: Rectangle {
            x: bandSlider.leftPadding + bandSlider.first.visualPosition * (bandSlider.availableWidth - width)
            y: bandSlider.topPadding + bandSlider.availableHeight / 2 - height / 2
            implicitWidth: 14
            implicitHeight: 14
            radius: 7
            color: bandSlider.enabled ? Theme.primary : Theme.textMuted
            border.width: 2
            border.color: Theme.surface
        }

        second.handle: Rectangle {
            x: bandSlider.leftPadding + bandSlider.second.visualPosition * (bandSlider.availableWidth - width)
            y: bandSlider.topPadding + bandSlider.availableHeight / 2 - height / 2
            implicitWidth: 14
            implicitHeight: 14
            radius: 7
            color: bandSlider.enabled ? Theme.primary : Theme.textMuted
            border.width: 2
            border.color: Theme.surface
        }
    }

    Rectangle {
        id: messageBox
        objectName: "filterMessageBox"

        readonly property bool hasValidation: panel.processingSettings.validationMessage.length > 0

        Layout.fillWidth: true
        visible: messageBox.hasValidation || panel.processingSettings.warningMessage.length > 0
        implicitHeight: messageText.implicitHeight + 16
        radius: Theme.radiusSmall
        color: Theme.surfaceRaised
        border.width: 1
        border.color: messageBox.hasValidation ? Theme.error : Theme.border

        Text {
            id: messageText
            anchors.fill: parent
            anchors.margins: 8
            text: messageBox.hasValidation ? panel.processingSettings.validationMessage
                                           : panel.processingSettings.warningMessage
            font.pixelSize: 11
            wrapMode: Text.Wrap
            color: messageBox.hasValidation ? Theme.error : Theme.warning
        }
    }
}
