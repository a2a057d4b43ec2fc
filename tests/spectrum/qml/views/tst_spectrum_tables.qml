import QtQuick
import QtQuick.Controls
import QtTest
import VexoTest 1.0
import "qrc:/ui/qml/components"

Item {
    id: root
    width: 800
    height: 600

    SpectrumControllerDouble { id: controller }

    SpectrumBands {
        id: bands
        width: 700
        height: 400
        spectrum: controller
    }

    TestCase {
        name: "SpectrumBands"
        when: windowShown

        function candidate(frequency, lower, upper, bandPower) {
            return {
                frequencyHz: frequency, lowerFrequencyHz: lower, upperFrequencyHz: upper,
                relativePower: 1, relativeBandPower: bandPower === undefined ? 0 : bandPower,
                bandPowerAvailable: bandPower !== undefined, contrastDb: 12.34, spatialSupport: 0.5,
                stabilityEvaluated: false, stability: 0
            }
        }

        function init() {
            controller.stale = false
            controller.busy = false
            controller.canApplyBand = true
            controller.candidates = [candidate(25, 24, 26, 0.125), candidate(50, 49, 51)]
            controller.selectedLowerFrequencyHz = 24
            controller.selectedUpperFrequencyHz = 26
            bands.interactionEnabled = true
            controller.clearCalls()
            tryVerify(function() { const row = findChild(bands, "bandRow1"); return row && row.y > 0 && row.width === 676 })
        }

        function rowText(row, column) {
            const button = findChild(bands, "bandRow" + row)
            verify(button, "row " + row)
            return button.texts[column]
        }

        function test_rows_show_the_candidate_numbers() {
            compare(rowText(0, 0), "25")
            compare(rowText(0, 1), "24–26")
            compare(rowText(0, 2), "12.5")
            compare(rowText(0, 3), "12.3")
            compare(rowText(0, 4), "50")
            compare(rowText(1, 2), "—")
            compare(findChild(bands, "bandRow0").Accessible.name, "Band at 25 Hz")
        }

        function test_the_selected_band_row_is_marked() {
            verify(findChild(bands, "bandRow0").selectedRow)
            verify(!findChild(bands, "bandRow1").selectedRow)
            controller.selectedLowerFrequencyHz = 49 + 5e-10
            controller.selectedUpperFrequencyHz = 51
            verify(findChild(bands, "bandRow1").selectedRow)
        }

        function test_a_click_selects_the_candidate() {
            const row = findChild(bands, "bandRow1")
            mouseClick(row)
            compare(controller.calls, ["selectCandidate(1)"])
        }

        function test_a_right_click_selects_and_offers_the_band() {
            mouseClick(findChild(bands, "bandRow1"), 20, 20, Qt.RightButton)
            verify(bands.menuVisible)
            compare(controller.calls, ["selectCandidate(1)"])
            keyClick(Qt.Key_Escape)
            tryVerify(function() { return !bands.menuVisible })
        }

        function test_a_stale_result_takes_no_input() {
            controller.stale = true
            const row = findChild(bands, "bandRow0")
            verify(!row.enabled)
            mouseClick(row)
            mouseClick(row, 20, 20, Qt.RightButton)
            compare(controller.calls, [])
            verify(!bands.menuVisible)
        }

        function test_without_candidates_only_the_notice_shows() {
            controller.candidates = []
            verify(findChild(bands, "noCandidatesText").visible)
            verify(!findChild(bands, "bandsScroll").visible)
        }
    }
}
