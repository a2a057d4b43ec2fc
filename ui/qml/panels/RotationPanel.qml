import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../theme"
import "../components"

// Shaft speed and its harmonics: derives a filter band around the chosen harmonic and applies it
// to the processing settings on request.
InspectorCard {
    id: panel

    required property var processingSettings

    property real bandHalfWidthPercent: 10
    property bool bandApplicationFailed: false

    readonly property int selectedHarmonicOrder: harmonicCombo.currentIndex + 1
    readonly property real calculatedCenterHz: panel.harmonicFrequency(panel.selectedHarmonicOrder)
    readonly property real calculatedLowerHz: panel.calculatedCenterHz * (1 - panel.bandHalfWidthPercent / 100)
    readonly property real calculatedUpperHz: panel.calculatedCenterHz * (1 + panel.bandHalfWidthPercent / 100)
    readonly property bool calculatedBandValid: panel.processingSettings.rotationSpeedValid
                                                && panel.calculatedLowerHz > 0
                                                && panel.calculatedUpperHz > panel.calculatedLowerHz
                                                && panel.calculatedUpperHz < panel.processingSettings.nyquistFrequencyHz

    function harmonicFrequency(order) {
        if (order === 1)
            return panel.processingSettings.harmonic1FrequencyHz
        if (order === 2)
            return panel.processingSettings.harmonic2FrequencyHz
        return panel.processingSettings.harmonic3FrequencyHz
    }

    function hz(value) {
        return Number(value).toLocaleString(Qt.locale(), "f", 2)
    }

    // Runs one turn of the event loop after the click, so a field's pending commit lands first;
    // a panel that was hidden or disabled meanwhile applies nothing.
    function applyBandDeferred() {
        if (!panel.visible || !panel.enabled)
            return
        panel.bandApplicationFailed = !panel.processingSettings.applyRotationBand(panel.selectedHarmonicOrder,
                                                                                  panel.bandHalfWidthPercent)
    }

    title: qsTr("Rotation speed")
    description: qsTr("Reference harmonics are calculated from entered shaft speed and are not measurements.")

    NumericField {
        objectName: "shaftSpeedField"
        Layout.fillWidth: true
        label: qsTr("Shaft speed")
        suffix: qsTr("RPM")
        value: panel.processingSettings.rotationSpeedRpm
        minimumValue: 0
        maximumValue: panel.processingSettings.maximumRotationSpeedRpm
        decimals: 1
        inputEnabled: panel.processingSettings.available
        valueValid: panel.processingSettings.rotationSpeedValid
        onValueCommitted: (value) => panel.processingSettings.setRotationSpeedRpm(value)
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacing8

        ComboBox {
            id: harmonicCombo
            objectName: "harmonicCombo"
            Layout.preferredWidth: 100
            Layout.alignment: Qt.AlignBottom
            implicitHeight: Theme.controlHeight
            model: ["1×", "2×", "3×"]
            Accessible.name: qsTr("Filter center harmonic")
        }

        NumericField {
            objectName: "halfWidthField"
            Layout.fillWidth: true
            label: qsTr("Band half-width")
            suffix: "%"
            value: panel.bandHalfWidthPercent
            minimumValue: 0.1
            maximumValue: 99
            decimals: 1
            inputEnabled: panel.processingSettings.frequencyEditingAvailable
            onValueCommitted: (value) => panel.bandHalfWidthPercent = value
        }

        AppButton {
            id: applyButton
            objectName: "applyBandButton"
            Layout.alignment: Qt.AlignBottom
            text: qsTr("Apply band")
            enabled: panel.processingSettings.frequencyEditingAvailable && panel.processingSettings.rotationSpeedValid
            onClicked: {
                applyButton.forceActiveFocus()
                Qt.callLater(panel.applyBandDeferred)
            }
        }
    }

    Text {
        Layout.fillWidth: true
        text: qsTr("1× is RPM / 60; 2× and 3× are two and three times that frequency. Half-width extends the band by the entered percentage on each side of its center.")
        font.pixelSize: 12
        wrapMode: Text.Wrap
        color: Theme.textSecondary
    }

    Text {
        objectName: "calculatedBandText"
        Layout.fillWidth: true
        text: panel.processingSettings.rotationSpeedValid
              ? qsTr("Calculated band: %1–%2 Hz · Center: %3 Hz").arg(panel.hz(panel.calculatedLowerHz))
                    .arg(panel.hz(panel.calculatedUpperHz)).arg(panel.hz(panel.calculatedCenterHz))
              : qsTr("Calculated band: enter a valid shaft speed.")
        font.pixelSize: 13
        font.bold: true
        wrapMode: Text.Wrap
        color: panel.calculatedBandValid ? Theme.textPrimary : Theme.warning
    }

    Text {
        objectName: "bandErrorText"
        Layout.fillWidth: true
        visible: panel.bandApplicationFailed
                 || (panel.processingSettings.rotationSpeedValid && !panel.calculatedBandValid)
        text: qsTr("The calculated band must be above zero and below the Nyquist frequency.")
        font.pixelSize: 12
        wrapMode: Text.Wrap
        color: Theme.error
    }

    Text {
        objectName: "currentBandText"
        Layout.fillWidth: true
        text: qsTr("Current filter band: %1–%2 Hz").arg(panel.hz(panel.processingSettings.lowerFrequencyHz))
                  .arg(panel.hz(panel.processingSettings.upperFrequencyHz))
        font.pixelSize: 13
        font.bold: true
        wrapMode: Text.Wrap
        color: Theme.textPrimary
    }

    Text {
        Layout.fillWidth: true
        text: qsTr("Harmonic cards below refer to the current filter band, not the calculated band above.")
        font.pixelSize: 12
        wrapMode: Text.Wrap
        color: Theme.textSecondary
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacing8

        Repeater {
            model: [1, 2, 3]

            Rectangle {
                id: harmonicCard

                required property int modelData
                readonly property real frequency: panel.harmonicFrequency(harmonicCard.modelData)
                readonly property bool aboveNyquist: panel.processingSettings.captureFrameRate > 0
                                                     && harmonicCard.frequency >= panel.processingSettings.nyquistFrequencyHz
                readonly property bool insideBand: panel.processingSettings.frequencyBandValid
                                                   && panel.processingSettings.lowerFrequencyHz <= harmonicCard.frequency
                                                   && harmonicCard.frequency <= panel.processingSettings.upperFrequencyHz
                readonly property color stateColor: harmonicCard.aboveNyquist ? Theme.error
                                                    : harmonicCard.insideBand ? Theme.primary : Theme.textPrimary

                objectName: "harmonicCard" + harmonicCard.modelData
                Layout.fillWidth: true
                implicitHeight: Math.max(86, cardColumn.implicitHeight + 16)
                radius: Theme.radiusSmall
                color: Theme.surfaceRaised
                border.width: 1
                border.color: harmonicCard.aboveNyquist ? Theme.error
                              : harmonicCard.insideBand ? Theme.primary : Theme.border

                Column {
                    id: cardColumn
                    anchors.centerIn: parent
                    width: parent.width - 16
                    spacing: 4

                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("%1×").arg(harmonicCard.modelData)
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: Theme.textSecondary
                    }

                    Text {
                        objectName: "harmonicFrequency"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: harmonicCard.frequency > 0 ? qsTr("%1 Hz").arg(panel.hz(harmonicCard.frequency))
                                                         : qsTr("Not calculated")
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                        color: harmonicCard.stateColor
                    }

                    Text {
                        objectName: "harmonicState"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        visible: harmonicCard.frequency > 0
                        text: harmonicCard.aboveNyquist ? qsTr("Above Nyquist")
                              : harmonicCard.insideBand ? qsTr("In selected band") : qsTr("Outside selected band")
                        font.pixelSize: 11
                        wrapMode: Text.Wrap
                        color: harmonicCard.aboveNyquist ? Theme.error
                               : harmonicCard.insideBand ? Theme.primary : Theme.textSecondary
                    }
                }
            }
        }
    }

    Text {
        Layout.fillWidth: true
        visible: !panel.processingSettings.rotationSpeedValid
        text: panel.processingSettings.rotationSpeedValidationMessage
        font.pixelSize: 11
        wrapMode: Text.Wrap
        color: Theme.error
    }

    InspectorCard {
        objectName: "bandHowToCard"
        Layout.fillWidth: true
        collapsible: true
        expanded: false
        title: qsTr("How to choose the band")

        Text {
            objectName: "exampleText"
            Layout.fillWidth: true
            text: qsTr("Example: 600 RPM gives 1× = 10 Hz. A 10% half-width gives 9–11 Hz (10 Hz ± 1 Hz).")
            font.pixelSize: 12
            wrapMode: Text.Wrap
            color: Theme.textSecondary
        }

        Text {
            Layout.fillWidth: true
            text: qsTr("In selected band: the reference harmonic lies within the current filter. Outside selected band: it is outside the current filter. Above Nyquist: it reaches or exceeds the capture-rate limit.")
            font.pixelSize: 12
            wrapMode: Text.Wrap
            color: Theme.textSecondary
        }

        Text {
            Layout.fillWidth: true
            text: qsTr("Nyquist frequency is half the capture frame rate. The entire filter band must be above zero and strictly below this limit. Check the capture rate in the first section of Processing.")
            font.pixelSize: 12
            wrapMode: Text.Wrap
            color: Theme.textSecondary
        }
    }
}
