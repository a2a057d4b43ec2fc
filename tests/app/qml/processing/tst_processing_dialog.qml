import QtQuick
import QtTest
import "qrc:/ui/qml/components"

// The processing dialog and its panels against doubles of the controllers that keep the
// controllers' rules where the views depend on them (the rotation band's Nyquist check, the
// capture-rate override, the effective worker count).
Item {
    id: root
    width: 900
    height: 1000

    Component {
        id: settingsDouble
        QtObject {
            signal settingsChanged()

            property bool available: true
            property bool frequencyEditingAvailable: true
            property real rotationSpeedRpm: 0
            readonly property bool rotationSpeedValid: rotationSpeedRpm > 0
            readonly property bool lowerFrequencyValid: lowerFrequencyHz > 0
            readonly property bool upperFrequencyValid: upperFrequencyHz < nyquistFrequencyHz
            readonly property bool frequencyBandValid: lowerFrequencyValid && upperFrequencyValid
                                                       && lowerFrequencyHz < upperFrequencyHz
            readonly property bool amplificationValid: true
            property rect regionOfInterest: Qt.rect(0, 0, 1, 1)
            readonly property bool regionCustomized: regionOfInterest.width < 1 || regionOfInterest.height < 1
            property bool regionProcessingOptimizationEnabled: false
            property real captureFrameRate: 240
            readonly property real nyquistFrequencyHz: captureFrameRate / 2
            readonly property real nyquistWarningFrequencyHz: nyquistFrequencyHz * 0.9
            readonly property real maximumFrequencyHz: nyquistFrequencyHz
            readonly property real frequencyStepHz: 0.1
            readonly property real maximumRotationSpeedRpm: 100000
            readonly property real minimumAmplificationFactor: 1
            readonly property real maximumAmplificationFactor: 200
            readonly property int availableLogicalProcessorCount: 12
            readonly property int maximumWorkerThreadCount: 8
            property int workerThreadCount: 0
            readonly property int effectiveWorkerThreadCount: workerThreadCount === 0 ? 6 : workerThreadCount
            readonly property real harmonic1FrequencyHz: rotationSpeedRpm / 60
            readonly property real harmonic2FrequencyHz: 2 * rotationSpeedRpm / 60
            readonly property real harmonic3FrequencyHz: 3 * rotationSpeedRpm / 60
            property real lowerFrequencyHz: 5
            property real upperFrequencyHz: 20
            property real amplificationFactor: 10
            readonly property string rotationSpeedValidationMessage: rotationSpeedValid ? "" : "Enter the shaft speed."
            property string validationMessage: ""
            property string warningMessage: ""
            property int bandCalls: 0

            onLowerFrequencyHzChanged: settingsChanged()
            onUpperFrequencyHzChanged: settingsChanged()
            onCaptureFrameRateChanged: settingsChanged()

            function setRotationSpeedRpm(value) { rotationSpeedRpm = value }
            function setLowerFrequencyHz(value) { lowerFrequencyHz = value }
            function setUpperFrequencyHz(value) { upperFrequencyHz = value }
            function setFrequencyBand(lower, upper) { ++bandCalls; lowerFrequencyHz = lower; upperFrequencyHz = upper }
            function setAmplificationFactor(value) { amplificationFactor = value }
            function setWorkerThreadCount(value) { workerThreadCount = value }
            function setRegionProcessingOptimizationEnabled(value) { regionProcessingOptimizationEnabled = value }
            function applyRotationBand(order, halfWidthPercent) {
                const harmonic = order * rotationSpeedRpm / 60
                const lower = (1 - halfWidthPercent / 100) * harmonic
                const upper = (1 + halfWidthPercent / 100) * harmonic
                if (!rotationSpeedValid || lower <= 0 || upper >= nyquistFrequencyHz)
                    return false
                setFrequencyBand(lower, upper)
                return true
            }
        }
    }

    Component {
        id: sessionDouble
        QtObject {
            property var settings
            readonly property bool ready: true
            readonly property int frameWidth: 1920
            readonly property int frameHeight: 1080
            readonly property real detectedCaptureFrameRate: 59.94
            property real captureFrameRate: 240
            property bool captureFrameRateManual: true
            onCaptureFrameRateChanged: settings.captureFrameRate = captureFrameRate
            function setCaptureFrameRate(value) { captureFrameRate = value; captureFrameRateManual = true; return true }
            function clearCaptureFrameRateOverride() { captureFrameRate = detectedCaptureFrameRate; captureFrameRateManual = false }
        }
    }

    Component {
        id: busyDouble
        QtObject {
            property bool busy: false
            property bool available: true
        }
    }

    Component {
        id: dialogComponent
        ProcessingDialog {}
    }

    SignalSpy { id: requestSpy; signalName: "analysisRequested" }

    TestCase {
        id: test
        name: "ProcessingDialog"
        when: windowShown

        property var settings
        property var session
        property var preview
        property var exporter
        property var spectrum
        property var dialog

        function init() {
            settings = createTemporaryObject(settingsDouble, root)
            session = createTemporaryObject(sessionDouble, root, { settings: settings })
            preview = createTemporaryObject(busyDouble, root)
            exporter = createTemporaryObject(busyDouble, root)
            spectrum = createTemporaryObject(busyDouble, root)
            dialog = createTemporaryObject(dialogComponent, root, {
                processingSettings: settings, preview: preview, exporter: exporter,
                videoSession: session, spectrum: spectrum })
            verify(dialog !== null)
            requestSpy.clear()
            requestSpy.target = dialog
            dialog.open()
            tryCompare(dialog, "opened", true)
        }

        // The dialog goes before its controllers, so that no binding reads a destroyed double.
        function cleanup() {
            if (dialog) {
                dialog.destroy()
                dialog = null
                wait(0)
            }
        }

        function child(name, parentItem) {
            const found = findChild(parentItem === undefined ? dialog : parentItem, name)
            verify(found !== null, name)
            return found
        }

        function footerButton(name) {
            return child(name, dialog)
        }

        function test_closing_restores_the_snapshot_data() {
            return [
                { tag: "Escape, manual rate", escape: true, manual: true },
                { tag: "Close, manual rate", escape: false, manual: true },
                { tag: "Escape, detected rate", escape: true, manual: false }
            ]
        }

        function test_closing_restores_the_snapshot(data) {
            dialog.close()
            tryCompare(dialog, "visible", false)
            if (!data.manual)
                session.clearCaptureFrameRateOverride()
            settings.setRotationSpeedRpm(900)
            settings.setWorkerThreadCount(3)
            settings.setRegionProcessingOptimizationEnabled(true)
            dialog.open()
            tryCompare(dialog, "opened", true)
            const rateBefore = session.captureFrameRate

            settings.setFrequencyBand(30, 40)
            settings.setAmplificationFactor(55)
            settings.setRotationSpeedRpm(1200)
            settings.setWorkerThreadCount(0)
            settings.setRegionProcessingOptimizationEnabled(false)
            session.setCaptureFrameRate(480)
            settings.regionOfInterest = Qt.rect(0.1, 0.2, 0.5, 0.5)

            if (data.escape)
                keyClick(Qt.Key_Escape)
            else
                mouseClick(footerButton("closeButton"))
            tryCompare(dialog, "visible", false)

            compare(settings.lowerFrequencyHz, 5)
            compare(settings.upperFrequencyHz, 20)
            compare(settings.amplificationFactor, 10)
            compare(settings.rotationSpeedRpm, 900)
            compare(settings.workerThreadCount, 3)
            compare(settings.regionProcessingOptimizationEnabled, true)
            compare(session.captureFrameRate, rateBefore)
            compare(session.captureFrameRateManual, data.manual)
            compare(settings.regionOfInterest, Qt.rect(0.1, 0.2, 0.5, 0.5))
            compare(dialog.originalSettings, null)
            compare(requestSpy.count, 0)
        }

        function test_start_keeps_changes_and_requests_a_result() {
            settings.setFrequencyBand(30, 40)
            mouseClick(footerButton("startButton"))
            tryCompare(requestSpy, "count", 1)
            tryCompare(dialog, "visible", false)
            compare(settings.lowerFrequencyHz, 30)
            compare(settings.upperFrequencyHz, 40)
            verify(dialog.settingsAccepted)
        }

        function test_deferred_start_checks_the_preview_again() {
            mouseClick(footerButton("startButton"))
            preview.available = false // before the deferred acceptance runs
            wait(50)
            compare(requestSpy.count, 0)
            verify(dialog.visible)
            compare(footerButton("startButton").enabled, false)
            compare(dialog.diagnosticAccept(), false)
        }

        function test_start_needs_idle_export_and_spectrum() {
            const start = footerButton("startButton")
            verify(start.enabled)
            exporter.busy = true
            compare(start.enabled, false)
            exporter.busy = false
            spectrum.busy = true
            compare(start.enabled, false)
            spectrum.busy = false
            preview.busy = true
            compare(child("captureSection").parent.enabled, false)
        }

        function test_helper_example_band() {
            verify(dialog.diagnosticSetSection("filter", true))
            verify(dialog.diagnosticOpenFilterHelper())
            tryCompare(dialog, "filterHelperVisible", true)
            const helper = child("filterHelper", dialog)
            const panel = helper.rotationPanel
            settings.setRotationSpeedRpm(600)
            compare(panel.selectedHarmonicOrder, 1)
            compare(child("calculatedBandText", panel).text, "Calculated band: 9.00–11.00 Hz · Center: 10.00 Hz")
            compare(child("bandErrorText", panel).visible, false)
            const apply = child("applyBandButton", panel)
            mouseClick(apply)
            tryCompare(settings, "lowerFrequencyHz", 9)
            compare(settings.upperFrequencyHz, 11)
            compare(panel.bandApplicationFailed, false)
            compare(child("currentBandText", panel).text, "Current filter band: 9.00–11.00 Hz")
            compare(child("exampleText", panel).text,
                    "Example: 600 RPM gives 1× = 10 Hz. A 10% half-width gives 9–11 Hz (10 Hz ± 1 Hz).")
            dialog.diagnosticCloseFilterHelper()
            tryCompare(dialog, "filterHelperVisible", false)
            verify(dialog.visible)
        }

        function test_band_reaching_nyquist_changes_nothing() {
            session.setCaptureFrameRate(24) // Nyquist 12 Hz
            verify(dialog.diagnosticOpenFilterHelper())
            tryCompare(dialog, "filterHelperVisible", true)
            const panel = child("filterHelper", dialog).rotationPanel
            settings.setRotationSpeedRpm(660) // 11 Hz: 9.9 to 12.1 Hz
            const error = child("bandErrorText", panel)
            verify(error.visible)
            compare(error.text, "The calculated band must be above zero and below the Nyquist frequency.")
            const callsBefore = settings.bandCalls
            mouseClick(child("applyBandButton", panel))
            tryCompare(panel, "bandApplicationFailed", true)
            compare(settings.bandCalls, callsBefore)
            compare(settings.lowerFrequencyHz, 5)
            compare(settings.upperFrequencyHz, 20)
        }

        function test_closing_the_helper_cancels_a_pending_apply() {
            verify(dialog.diagnosticOpenFilterHelper())
            tryCompare(dialog, "filterHelperVisible", true)
            const helper = child("filterHelper", dialog)
            settings.setRotationSpeedRpm(600)
            mouseClick(child("applyBandButton", helper.rotationPanel))
            helper.finishAndClose() // before the deferred apply runs
            tryCompare(dialog, "filterHelperVisible", false)
            wait(50)
            compare(settings.lowerFrequencyHz, 5)
            compare(settings.upperFrequencyHz, 20)
        }

        function test_region_section_follows_the_region() {
            compare(dialog.diagnosticSetSection("region", true), false)
            const region = child("regionSection")
            compare(region.expanded, false)
            settings.regionOfInterest = Qt.rect(0.25, 0.25, 0.5, 0.5)
            verify(dialog.diagnosticSetSection("region", true))
            verify(region.expanded)
            compare(region.summary, "Analysis region: 960 × 540 px · Optimization off")
            settings.regionOfInterest = Qt.rect(0, 0, 1, 1)
            compare(region.expanded, false)
            compare(region.summary, "This section is available when a frame region is selected.")
        }

        function test_diagnostic_section_rules() {
            compare(dialog.diagnosticSetSection("filter", "yes"), false)
            compare(dialog.diagnosticSetSection("spectrum", true), false)
            verify(dialog.diagnosticSetSection("amplification", true))
            compare(dialog.diagnosticSections(),
                    { capture: false, filter: false, amplification: true, resources: false, region: false, scrollY: 0 })
            dialog.diagnosticRevealParameters({ captureFrameRate: 100, workerThreadCount: 2 })
            const sections = dialog.diagnosticSections()
            verify(sections.capture && sections.resources && sections.amplification && !sections.filter)
            compare(dialog.diagnosticScrollSection("nowhere"), false)
            verify(dialog.diagnosticScrollSection("resources"))
            verify(dialog.diagnosticOpenFilterHelper())
            tryCompare(dialog, "filterHelperVisible", true)
            compare(dialog.diagnosticSetSection("filter", true), false)
            compare(dialog.diagnosticOpenFilterHelper(), false)
            compare(dialog.diagnosticAccept(), false)
        }

        function test_reopening_collapses_every_section() {
            verify(dialog.diagnosticSetSection("capture", true))
            dialog.close()
            tryCompare(dialog, "visible", false)
            compare(dialog.diagnosticSetSection("capture", true), false)
            dialog.open()
            tryCompare(dialog, "opened", true)
            compare(child("captureSection").expanded, false)
        }

        function test_automatic_workers_switch() {
            verify(dialog.diagnosticSetSection("resources", true))
            const resources = child("resourcesSection")
            const automatic = child("automaticWorkersSwitch", resources)
            verify(automatic.checked)
            compare(resources.summary, "Automatic · 6 threads")
            mouseClick(automatic)
            compare(settings.workerThreadCount, 6) // min(maximum 8, effective 6)
            compare(automatic.checked, false)
            compare(resources.summary, "Manual · 6 threads")
            mouseClick(automatic)
            compare(settings.workerThreadCount, 0)
            verify(automatic.checked)
            // After the clicks the switch still follows the settings.
            settings.setWorkerThreadCount(4)
            compare(automatic.checked, false)
            compare(child("threadsInUseRow", resources).value, "4 threads")
            settings.setWorkerThreadCount(0)
            verify(automatic.checked)
        }

        function test_optimisation_box_follows_its_setting() {
            settings.regionOfInterest = Qt.rect(0.25, 0.25, 0.5, 0.5)
            verify(dialog.diagnosticSetSection("region", true))
            const box = child("optimizationCheckBox")
            mouseClick(box)
            verify(settings.regionProcessingOptimizationEnabled)
            settings.setRegionProcessingOptimizationEnabled(false)
            compare(box.checked, false)
        }

        function test_range_slider_follows_settings_unless_held() {
            verify(dialog.diagnosticSetSection("filter", true))
            const slider = child("bandSlider")
            tryVerify(function() { return slider.width > 100 && slider.visible })
            waitForRendering(slider)
            compare(slider.first.value, 5)
            compare(slider.second.value, 20)
            // Setting one edge beyond the other handle must not be clamped by it.
            settings.setFrequencyBand(50, 60)
            compare(slider.first.value, 50)
            compare(slider.second.value, 60)

            const handle = slider.first.handle
            const x = handle.x + handle.width / 2
            const y = handle.y + handle.height / 2
            mousePress(slider, x, y)
            verify(slider.first.pressed)
            settings.setLowerFrequencyHz(10)
            compare(slider.first.value, 50)
            mouseRelease(slider, x, y)
            compare(slider.first.value, 10)
        }

        function test_summaries_in_english() {
            compare(child("captureSection").summary, "240 FPS")
            session.setCaptureFrameRate(239.76)
            compare(child("captureSection").summary, "239.760 FPS")
            compare(child("filterSection").summary, "5.00–20.00 Hz")
            compare(child("amplificationSection").summary, "Factor: 10.0")
            compare(child("captureStatusText").text, "Capture 239.76 FPS · Nyquist 119.88 Hz")
            settings.validationMessage = "The band is empty."
            const notice = child("footerNotice")
            verify(notice.visible)
            compare(notice.text, "The band is empty.")
        }
    }
}
