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

    TextMetrics { id: metrics }

    TestCase {
        name: "SpectrumRussian"
        when: windowShown

        function test_the_pane_speaks_russian() {
            compare(findChild(pane, "spectrumEmptyTitle").text, "Результата спектрального анализа пока нет")
            compare(findChild(pane, "spectrumStartButton").toolTipText, "Настроить и запустить спектральный анализ")
        }

        // The phase component box is wide enough for its longest Russian entry.
        function test_phase_component_box_shows_whole_entries() {
            controller.spectrumPoints = [{ frequencyHz: 25, relativePower: 1 }]
            controller.ready = true
            pane.representation = 4
            const box = findChild(pane, "phaseComponentSelector")
            verify(box)
            tryVerify(function() { return box.visible && box.width > 0 })
            compare(box.model[0].indexOf("Составля"), 0)
            const field = box.contentItem
            const room = field.width - field.leftPadding - field.rightPadding
            metrics.font = box.font
            for (let i = 0; i < box.model.length; ++i) {
                metrics.text = box.model[i]
                verify(metrics.advanceWidth <= room + 0.5, box.model[i] + " needs " + metrics.advanceWidth + " of " + room)
            }
            pane.representation = 0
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
