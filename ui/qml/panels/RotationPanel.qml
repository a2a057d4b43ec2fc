import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../components"
import "../theme"

InspectorCard {
    id: panel

    required property var processingSettings
    property real bandHalfWidthPercent: 10
    property bool bandApplicationFailed: false

    readonly property int selectedHarmonicOrder: harmonicBox.currentIndex + 1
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

    title: qsTr("Rotation speed")
    description: qsTr("Reference harmonics are calculated from entered shaft speed and are not measurements.")

    NumericField {
        objectName: "shaftSpeedField"
        Layout.fillWidth: true
        label: qsTr("Shaft speed")
        suffix: qsTr("RPM")
        minimumValue: 0
        maximumValue: panel.processingSettings.maximumRotationSpeedRpm
        decimals: 1
        value: panel.processingSettings.rotationSpeedRpm
        inputEnabled: panel.processingSettings.available
        valueValid: panel.processingSettings.rotationSpeedValid
        onValueCommitted: (number) => panel.processingSettings.setRotationSpeedRpm(number)
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacing8

        AppComboBox {
            id: harmonicBox
            objectName: "harmonicBox"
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
            minimumValue: 0.1
            maximumValue: 99
            decimals: 1
            value: panel.bandHalfWidthPercent
            inputEnabled: panel.processingSettings.frequencyEditingAvailable
            onValueCommitted: (number) => { panel.bandHalfWidthPercent = number }
        }

        AppButton {
            id: applyButton
            objectName: "applyBandButton"
            Layout.alignment: Qt.AlignBottom
            text: qsTr("Apply band")
            enabled: panel.processingSettings.frequencyEditingAvailable && panel.processingSettings.rotationSpeedValid
            onClicked: {
                applyButton.forceActiveFocus()
                // After the focus change has committed a field that was being edited.
                Qt.callLater(function() {
                    if (panel.visible && panel.enabled)
                        panel.bandApplicationFailed = !panel.processingSettings.applyRotationBand(
                            panel.selectedHarmonicOrder, panel.bandHalfWidthPercent)
                })
            }
        }
    }

    Text {
        Layout.fillWidth: true
        font.pixelSize: 12
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        text: qsTr("1× is RPM / 60; 2× and 3× are two and three times that frequency. Half-width extends the band by the entered percentage on each side of its center.")
    }

    Text {
        objectName: "calculatedBandText"
        Layout.fillWidth: true
        font.bold: true
        wrapMode: Text.Wrap
        color: panel.calculatedBandValid ? Theme.textPrimary : Theme.warning
        text: panel.processingSettings.rotationSpeedValid
              ? qsTr("Calculated band: %1–%2 Hz · Center: %3 Hz")
                .arg(panel.hz(panel.calculatedLowerHz)).arg(panel.hz(panel.calculatedUpperHz))
                .arg(panel.hz(panel.calculatedCenterHz))
              : qsTr("Calculated band: enter a valid shaft speed.")
    }

    Text {
        objectName: "calculatedBandError"
        Layout.fillWidth: true
        visible: panel.bandApplicationFailed
                 || (panel.processingSettings.rotationSpeedValid && !panel.calculatedBandValid)
        wrapMode: Text.Wrap
        color: Theme.error
        text: qsTr("The calculated band must be above zero and below the Nyquist frequency.")
    }

    Text {
        Layout.fillWidth: true
        font.bold: true
        wrapMode: Text.Wrap
        color: Theme.textPrimary
        text: qsTr("Current filter band: %1–%2 Hz")
              .arg(panel.hz(panel.processingSettings.lowerFrequencyHz))
              .arg(panel.hz(panel.processingSettings.upperFrequencyHz))
    }

    Text {
        Layout.fillWidth: true
        font.pixelSize: 12
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        text: qsTr("Harmonic cards below refer to the current filter band, not the calculated band above.")
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacing8

        Repeater {
            model: 3

            Rectangle {
                id: harmonicCard

                required property int index
                readonly property int order: index + 1
                readonly property real frequency: panel.harmonicFrequency(harmonicCard.order)
                readonly property bool aboveNyquist: panel.processingSettings.captureFrameRate > 0
                                                     && harmonicCard.frequency >= panel.processingSettings.nyquistFrequencyHz
                readonly property bool insideBand: panel.processingSettings.frequencyBandValid
                                                   && panel.processingSettings.lowerFrequencyHz <= harmonicCard.frequency
                                                   && harmonicCard.frequency <= panel.processingSettings.upperFrequencyHz
                readonly property color stateColor: harmonicCard.aboveNyquist ? Theme.error
                                                    : harmonicCard.insideBand ? Theme.primary : Theme.textPrimary

                Layout.fillWidth: true
                implicitHeight: Math.max(86, cardColumn.implicitHeight + 16)
                radius: Theme.radiusSmall
                color: Theme.surfaceRaised
                border.width: 1
                border.color: harmonicCard.aboveNyquist ? Theme.error
                              : harmonicCard.insideBand ? Theme.primary : Theme.border

                ColumnLayout {
                    id: cardColumn
                    anchors.centerIn: parent
                    spacing: 2

                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("%1×").arg(harmonicCard.order)
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: Theme.textSecondary
                    }

                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: harmonicCard.frequency > 0 ? qsTr("%1 Hz").arg(panel.hz(harmonicCard.frequency))
                                                         : qsTr("Not calculated")
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: harmonicCard.stateColor
                    }

                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        visible: harmonicCard.frequency > 0
                        text: harmonicCard.aboveNyquist ? qsTr("Above Nyquist")
                              : harmonicCard.insideBand ? qsTr("In selected band") : qsTr("Outside selected band")
                        font.pixelSize: 11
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
        font.pixelSize: 11
        wrapMode: Text.Wrap
        color: Theme.error
        text: panel.processingSettings.rotationSpeedValidationMessage
    }

    InspectorCard {
        Layout.fillWidth: true
        collapsible: true
        expanded: false
        title: qsTr("How to choose the band")

        Text {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            text: qsTr("Example: 600 RPM gives 1× = 10 Hz. A 10% half-width gives 9–11 Hz (10 Hz ± 1 Hz).")
        }

        Text {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            text: qsTr("In selected band: the reference harmonic lies within the current filter. Outside selected band: it is outside the current filter. Above Nyquist: it reaches or exceeds the capture-rate limit.")
        }

        Text {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            text: qsTr("Nyquist frequency is half the capture frame rate. The entire filter band must be above zero and strictly below this limit. Check the capture rate in the first section of Processing.")
        }
    }
}
