import QtQuick
import QtTest
import VexoTest 1.0
import "qrc:/ui/qml/components"

Item {
    id: root
    width: 900
    height: 700

    SpectrumControllerDouble { id: controller }

    SpectrumResult {
        id: pane
        anchors.fill: parent
        spectrum: controller
        canConfigure: true
    }

    TestCase {
        name: "SpectrumRussian"
        when: windowShown

        function test_the_pane_speaks_russian() {
            compare(findChild(pane, "spectrumEmptyTitle").text, "Результата спектрального анализа пока нет")
            compare(findChild(pane, "spectrumStartButton").toolTipText, "Настроить и запустить спектральный анализ")
        }

        function test_band_texts_use_the_russian_decimal_comma() {
            controller.frequencyStepHz = 0.5
            controller.selectedLowerFrequencyHz = 24.5
            controller.selectedUpperFrequencyHz = 25.25
            controller.minimumFrequencyHz = 0.5
            controller.maximumFrequencyHz = 60
            controller.candidates = []
            controller.spectrumPoints = [{ frequencyHz: 25, relativePower: 1 }]
            controller.ready = true
            compare(findChild(pane, "spectrumReadout").text, "Полоса: 24,5–25,25 Гц · сетка: 0,5 Гц")
            pane.representation = 1
            compare(findChild(pane, "mapTitle").text, "Карта выбранной полосы: 24,5–25,25 Гц")
        }
    }
}
