import QtQuick
import QtTest
import "qrc:/ui/qml/panels"

// The helper's texts and numbers under a Russian locale: translated, with the locale's decimals.
Item {
    id: root
    width: 700
    height: 900

    QtObject {
        id: settings
        signal settingsChanged()
        readonly property bool available: true
        readonly property bool frequencyEditingAvailable: true
        readonly property real rotationSpeedRpm: 600
        readonly property bool rotationSpeedValid: true
        readonly property real maximumRotationSpeedRpm: 100000
        readonly property real captureFrameRate: 240
        readonly property real nyquistFrequencyHz: 120
        readonly property real harmonic1FrequencyHz: 10
        readonly property real harmonic2FrequencyHz: 20
        readonly property real harmonic3FrequencyHz: 30
        readonly property bool frequencyBandValid: true
        readonly property real lowerFrequencyHz: 9
        readonly property real upperFrequencyHz: 11
        readonly property string rotationSpeedValidationMessage: ""
        function applyRotationBand(order, halfWidth) { return true }
    }

    RotationPanel {
        id: panel
        width: 680
        processingSettings: settings
    }

    TestCase {
        name: "RotationPanelRussian"
        when: windowShown

        function test_texts() {
            compare(panel.title, "Частота вращения")
            compare(findChild(panel, "calculatedBandText").text, "Расчётная полоса: 9,00–11,00 Гц · Центр: 10,00 Гц")
            compare(findChild(panel, "currentBandText").text, "Текущая полоса фильтра: 9,00–11,00 Гц")
            const first = findChild(panel, "harmonicCard1")
            compare(findChild(first, "harmonicFrequency").text, "10,00 Гц")
            compare(findChild(first, "harmonicState").text, "В выбранной полосе")
            compare(findChild(findChild(panel, "harmonicCard2"), "harmonicState").text, "Вне выбранной полосы")
        }
    }
}
