import QtQuick
import QtTest
import VexoTest 1.0
import "qrc:/ui/qml/components"
import "qrc:/ui/qml/theme"

Item {
    id: root
    width: 900
    height: 760

    ApplicationController { id: app }
    VibrationClips { id: clips }

    SpectrumResult {
        id: pane
        anchors.fill: parent
        spectrum: app.spectrum
        canConfigure: app.videoSession.ready
    }

    TestCase {
        id: testCase
        name: "RealAnalysisViews"
        when: windowShown

        readonly property var spectrum: app.spectrum
        readonly property real vibrationHz: 20 * 100 / 256

        // A 203 x 121 lossless clip whose left 100 columns vibrate at 7.8125 Hz while the rest
        // stands still, analysed at 100 frames per second on the 16 x 8 grid.
        function initTestCase() {
            const clip = clips.writeVibrationClip("vibration.nut", 203, 121, 100, 0.3, false)
            verify(clip.toString().length > 0)
            app.videoSession.openSource(clip)
            tryVerify(function() { return app.videoSession.ready && spectrum.available }, 30000)
            verify(spectrum.startAnalysis(100, 0, 2))
            tryVerify(function() { return !spectrum.busy && spectrum.ready }, 60000)
            verify(spectrum.candidates.length > 0)
            fuzzyCompare(spectrum.candidates[0].frequencyHz, vibrationHz, 1e-9)
        }

        function near(a, b, tolerance) {
            return Math.abs(a.r - b.r) <= tolerance && Math.abs(a.g - b.g) <= tolerance && Math.abs(a.b - b.b) <= tolerance
        }

        // Grabs the item and counts the pixels of a rectangle (item coordinates) near a colour.
        function pixelsNear(item, rect, color, tolerance) {
            const image = grabImage(item)
            let count = 0
            for (let y = Math.max(0, Math.floor(rect.y)); y < Math.min(image.height, rect.y + rect.height); ++y) {
                for (let x = Math.max(0, Math.floor(rect.x)); x < Math.min(image.width, rect.x + rect.width); ++x) {
                    if (near(image.pixel(x, y), color, tolerance))
                        ++count
                }
            }
            return count
        }

        function test_the_spectrum_plot_labels_the_vibration() {
            pane.representation = 0
            const plot = findChild(pane, "spectrumPlot")
            tryVerify(function() { return plot.paintCount > 0 && plot.labelLayout.labels.length > 0 })
            waitForRendering(plot)
            const labels = plot.labelLayout.labels
            let label = null
            for (let i = 0; i < labels.length; ++i) {
                if (labels[i].text.indexOf("7.8") === 0)
                    label = labels[i]
            }
            verify(label, "no label at the vibration frequency: " + JSON.stringify(labels))
            const x = plot.plotLeft + (vibrationHz - plot.viewLower) / (plot.viewUpper - plot.viewLower)
                      * (plot.plotRight - plot.plotLeft)
            fuzzyCompare(label.anchorX, x, 1e-6)
            // The label's text is drawn in the primary colour below the axis.
            const top = plot.plotBottom + 30 + 24 * label.row - 2
            const box = plot.mapToItem(pane, label.centerX - label.width / 2, top)
            verify(pixelsNear(pane, Qt.rect(box.x, box.y, label.width, 18), Theme.primary, 0.12) > 5,
                   "the grab shows no label text")
            grabImage(pane).save(analysisOutput("spectrum.png"))
        }

        function test_the_band_map_lies_over_the_frame() {
            pane.representation = 1
            const map = findChild(pane, "bandMap")
            tryVerify(function() { return map.viewport.hasFrame && map.viewport.cropWidth > 0 })
            waitForRendering(map)
            const rows = spectrum.mapSamples
            let strongest = null
            let weakest = null
            for (let i = 0; i < rows.length; ++i) {
                if (rows[i].valid && (!strongest || rows[i].value > strongest.value))
                    strongest = rows[i]
            }
            verify(strongest && strongest.value === 1)
            // The strongest cell lies in the vibrating left part of the frame.
            verify(strongest.sampleX < 100 / 203, "strongest cell at " + strongest.sampleX)
            const viewport = map.viewport
            const crop = findChild(viewport, "viewportCrop")
            const centre = crop.mapToItem(pane, (strongest.x + strongest.width / 2) * crop.width,
                                          (strongest.y + strongest.height / 4) * crop.height)
            const still = crop.mapToItem(pane, 0.9 * crop.width, 0.5 * crop.height)
            const image = grabImage(pane)
            image.save(analysisOutput("band-map.png"))
            // Yellow (the top of the palette) at 0.65 over the vibrating part, the grey frame
            // itself over the still part.
            const pixel = image.pixel(Math.round(centre.x), Math.round(centre.y))
            verify(pixel.r > 0.5 && pixel.g > 0.5 && pixel.b < 0.6, "cell colour " + pixel)
            const frame = image.pixel(Math.round(still.x), Math.round(still.y))
            verify(Math.abs(frame.r - frame.g) < 0.05 && Math.abs(frame.g - frame.b) < 0.05, "frame colour " + frame)
        }

        function test_the_points_view_marks_accepted_and_excluded_sites() {
            pane.representation = 2
            const points = findChild(pane, "pointsView")
            tryVerify(function() { return points.viewport.hasFrame && points.viewport.cropWidth > 0 })
            waitForRendering(points)
            const sites = spectrum.diagnosticSites
            let accepted = 0
            for (let i = 0; i < sites.length; ++i)
                accepted += sites[i].accepted ? 1 : 0
            verify(accepted > 0)
            const marker = findChild(points, "pointMarker0")
            verify(marker)
            const centre = marker.mapToItem(pane, 10, 10)
            const colour = sites[0].accepted ? Theme.success : Theme.error
            verify(pixelsNear(pane, Qt.rect(centre.x - 3, centre.y - 3, 6, 6), colour, 0.1) > 4,
                   "no marker over the frame")
            grabImage(pane).save(analysisOutput("points.png"))
        }

        function test_the_phase_map_lies_over_the_frame() {
            pane.representation = 4
            const map = findChild(pane, "phaseMap")
            tryVerify(function() { return map.viewport.hasFrame && map.viewport.cropWidth > 0 })
            waitForRendering(map)
            // The reference is picked by a click on an accepted site in the vibrating part.
            const sites = spectrum.diagnosticSites
            let reference = null
            for (let i = 0; i < sites.length && !reference; ++i) {
                if (sites[i].accepted && sites[i].x < 0.4)
                    reference = sites[i]
            }
            verify(reference)
            const crop = findChild(map.viewport, "viewportCrop")
            mouseClick(crop, reference.x * crop.width, reference.y * crop.height)
            tryCompare(spectrum, "phaseReferenceSite", reference.index, Qt.styleHints.mouseDoubleClickInterval + 5000)
            compare(findChild(map, "referencePointText").text, "Reference point: " + (reference.index + 1))
            tryVerify(function() { return spectrum.phaseCanCalculate })
            mouseClick(findChild(pane, "phaseActionButton"))
            tryVerify(function() { return !spectrum.phaseBusy && spectrum.phaseAvailable }, 30000)
            waitForRendering(map)
            // The vibrating part moves in phase with the reference: a phase near 0 degrees, the
            // cyan of the circular scale, over the frame.
            const centre = crop.mapToItem(pane, (reference.x + 0.05) * crop.width, reference.y * crop.height)
            const image = grabImage(pane)
            image.save(analysisOutput("phase-map.png"))
            const pixel = image.pixel(Math.round(centre.x), Math.round(centre.y))
            verify(pixel.g > 0.5 && pixel.b > 0.5 && pixel.r < 0.5, "cell colour " + pixel)
        }

        function analysisOutput(name) {
            return clips.outputPath(name)
        }
    }
}
