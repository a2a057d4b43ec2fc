import QtQuick
import QtQuick.Controls
import QtTest
import VexoTest 1.0
import "qrc:/ui/qml/components"

Item {
    id: root
    width: 700
    height: 700

    SpectrumControllerDouble { id: controller }
    TestFrames { id: frames }

    SpectrumMap {
        id: bandMap
        width: 320
        height: 500
        spectrum: controller
    }

    SpectrumMap {
        id: phaseMap
        x: 340
        width: 320
        height: 500
        spectrum: controller
        phaseMode: true
    }

    TestCase {
        name: "SpectrumMap"
        when: windowShown

        function cell(index, x, y, w, h, extra) {
            const row = { index: index, x: x, y: y, width: w, height: h, sampleX: x + w / 2, sampleY: y + h / 2,
                          valid: true, value: 1, frequencyHz: 25, phaseDegrees: 0, quality: 0.9,
                          startSeconds: 0.1, durationSeconds: 2, reason: "" }
            for (const key in extra)
                row[key] = extra[key]
            return row
        }

        function init() {
            controller.mapFrame = frames.quadrants(160, 120)
            controller.mapRegion = Qt.rect(0, 0, 1, 1)
            controller.mapAvailable = true
            controller.phaseAvailable = true
            controller.frequencyStepHz = 0.1
            controller.phaseReferenceSite = -1
            controller.mapSamples = [cell(0, 0, 0, 0.5, 0.5, { value: 0.00009 }), cell(1, 0.5, 0, 0.5, 0.5, { value: 0.0001 }),
                                     cell(2, 0, 0.5, 0.5, 0.5, { valid: false }), cell(3, 0.5, 0.5, 0.5, 0.5, { value: 1 })]
            controller.phaseSamples = [cell(0, 0, 0, 0.5, 0.5, { phaseDegrees: -180 }), cell(1, 0.5, 0, 0.5, 0.5, { phaseDegrees: 180 }),
                                       cell(2, 0, 0.5, 0.5, 0.5, { valid: false, reason: "No accepted signal in this cell or the reference." }),
                                       cell(3, 0.5, 0.5, 0.5, 0.5, { phaseDegrees: 90 })]
            bandMap.logarithmicColors = true
            bandMap.interactionEnabled = true
            phaseMap.interactionEnabled = true
            controller.clearCalls()
            tryVerify(function() { return bandMap.viewport.hasFrame && phaseMap.viewport.hasFrame })
        }

        function cellItem(map, index) {
            return findChild(map, "mapCell" + index)
        }

        function part(map, index, name) {
            return findChild(cellItem(map, index), name)
        }

        function colorsEqual(a, b) {
            return Math.abs(a.r - b.r) < 1e-6 && Math.abs(a.g - b.g) < 1e-6 && Math.abs(a.b - b.b) < 1e-6
                && Math.abs(a.a - b.a) < 1e-6
        }

        function test_the_display_limit_on_both_scales_data() {
            return [{ tag: "logarithmic", logarithmic: true }, { tag: "linear", logarithmic: false }]
        }

        function test_the_display_limit_on_both_scales(data) {
            bandMap.logarithmicColors = data.logarithmic
            compare(part(bandMap, 0, "mapCellFill").color, Qt.rgba(0, 0, 0, 0))
            verify(!part(bandMap, 0, "mapCellMarker").visible, "a value below the limit keeps its circle")
            verify(part(bandMap, 1, "mapCellFill").color.a > 0.6)
            verify(part(bandMap, 1, "mapCellMarker").visible)
            verify(!cellItem(bandMap, 2).visible, "an invalid band row is drawn")
        }

        function test_the_display_limit_is_the_first_palette_colour_on_the_log_scale() {
            verify(colorsEqual(part(bandMap, 1, "mapCellFill").color, Qt.rgba(68 / 255, 1 / 255, 84 / 255, 0.65)))
            verify(colorsEqual(part(bandMap, 3, "mapCellFill").color, Qt.rgba(253 / 255, 231 / 255, 37 / 255, 0.65)))
            compare(bandMap.colorPosition(0.01), 0.5)
            bandMap.logarithmicColors = false
            compare(bandMap.colorPosition(0.01), 0.01)
            verify(colorsEqual(bandMap.paletteColor(0.375), Qt.rgba((59 + 33) / 2 / 255, (82 + 145) / 2 / 255, (139 + 140) / 2 / 255, 1)))
        }

        function test_phase_colours_are_circular() {
            verify(colorsEqual(part(phaseMap, 0, "mapCellFill").color, part(phaseMap, 1, "mapCellFill").color))
            verify(!colorsEqual(part(phaseMap, 0, "mapCellFill").color, part(phaseMap, 3, "mapCellFill").color))
            compare(part(phaseMap, 2, "mapCellFill").color, Qt.rgba(0, 0, 0, 0))
            verify(cellItem(phaseMap, 2).visible)
        }

        function test_without_phase_every_cell_is_clear_but_marked() {
            controller.phaseAvailable = false
            for (let i = 0; i < 4; ++i) {
                compare(part(phaseMap, i, "mapCellFill").color, Qt.rgba(0, 0, 0, 0))
                verify(part(phaseMap, i, "mapCellMarker").visible)
            }
            compare(phaseMap.cellToolTip(controller.phaseSamples[1]), "Point 2: no phase estimate")
            compare(phaseMap.cellToolTip(controller.phaseSamples[2]),
                    "Point 3: no phase estimate\nNo accepted signal in this cell or the reference.")
        }

        function test_tool_tips() {
            compare(phaseMap.cellToolTip(controller.phaseSamples[3]),
                    "Point 4 · phase 90° · fit fraction 0.9\nCommon interval: 0.1 s; duration 2 s")
            compare(bandMap.cellToolTip(cell(0, 0, 0, 1, 1, { frequencyHz: 25.123456, value: 0.123456 })),
                    "Local peak in band: 25.12 Hz; relative band power: 0.1235")
        }

        function test_a_click_picks_the_reference_data() {
            return [
                { tag: "shared border picks the first", x: 0.5, y: 0.25, calls: ["setPhaseReferenceSite(0)"] },
                { tag: "shared corner picks the first", x: 0.5, y: 0.5, calls: ["setPhaseReferenceSite(0)"] },
                { tag: "inside a cell", x: 0.75, y: 0.75, calls: ["setPhaseReferenceSite(3)"] },
                { tag: "transparent cells stay clickable", x: 0.25, y: 0.75, calls: ["setPhaseReferenceSite(2)"] },
                { tag: "interaction disabled", x: 0.75, y: 0.75, calls: [], disabled: true },
                { tag: "band map", x: 0.75, y: 0.75, calls: [], bandMap: true }
            ]
        }

        function test_a_click_picks_the_reference(data) {
            phaseMap.interactionEnabled = !data.disabled
            const map = data.bandMap ? bandMap : phaseMap
            map.viewport.pointClicked(data.x, data.y)
            compare(controller.calls, data.calls)
        }

        function test_a_real_click_reaches_the_reference() {
            const crop = findChild(phaseMap.viewport, "viewportCrop")
            mouseClick(crop, crop.width * 0.8, crop.height * 0.8)
            tryCompare(controller, "calls", ["setPhaseReferenceSite(3)"], Qt.styleHints.mouseDoubleClickInterval + 5000)
            compare(findChild(phaseMap, "referencePointText").text, "Reference point: 4")
            verify(part(phaseMap, 3, "mapCellMarker").width === 11)
        }

        function test_frequency_texts_follow_the_step_data() {
            return [
                { tag: "0.05 Hz step", step: 0.05, text: "Selected band map: 12.125–13.5 Hz" },
                { tag: "2 Hz step", step: 2, text: "Selected band map: 12.1–13.5 Hz" }
            ]
        }

        function test_frequency_texts_follow_the_step(data) {
            controller.frequencyStepHz = data.step
            controller.selectedLowerFrequencyHz = 12.125
            controller.selectedUpperFrequencyHz = 13.5
            compare(findChild(bandMap, "mapTitle").text, data.text)
        }

        function test_the_viewport_follows_the_region_aspect() {
            controller.mapRegion = Qt.rect(0, 0, 0.5, 1)
            tryCompare(bandMap.viewport, "height", bandMap.viewport.width / (160 * 0.5 / 120))
            bandMap.referenceViewportSize = Qt.size(640, 360)
            compare(bandMap.referenceViewportSize, Qt.size(640, 360))
        }

        function test_the_settings_dialog_and_its_help() {
            bandMap.openControls()
            tryVerify(function() { return bandMap.controlsVisible })
            const box = findChild(Overlay.overlay, "logarithmicScaleBox")
            mouseClick(box)
            verify(!bandMap.logarithmicColors)
            bandMap.openControlsHelp()
            tryVerify(function() { return bandMap.controlsHelpVisible })
            bandMap.closeControls()
            tryVerify(function() { return !bandMap.controlsVisible && !bandMap.controlsHelpVisible })
            verify(bandMap.helpText.indexOf("Viewing the image\n") > 0)
        }

        function test_map_hooks_reach_the_viewport() {
            compare(bandMap.diagnosticSetView({ zoom: 2, panX: -1, panY: 0 }), { ok: true })
            compare(bandMap.diagnosticViewState(), { zoom: 2, panX: -1, panY: 0 })
            bandMap.diagnosticResetView()
            compare(bandMap.diagnosticViewState().zoom, 1)
            controller.mapFrame = frames.quadrants(0, 0)
            compare(bandMap.diagnosticSetView({ zoom: 2, panX: -1, panY: 0 }), { ok: false, error: "no_frame" })
        }
    }
}
