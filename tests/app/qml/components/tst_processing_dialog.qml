import QtQuick
import QtQuick.Controls
import QtTest
import VexoTest 1.0
import "qrc:/ui/qml/components"

Item {
    id: root
    width: 1000
    height: 900

    ApplicationController { id: app }
    TestClips { id: clips }
    QtObject {
        id: spectrumDouble
        property bool busy: false
    }

    ProcessingDialog {
        id: dialog
        processingSettings: app.processingSettings
        preview: app.preview
        exporter: app.exporter
        videoSession: app.videoSession
        spectrum: spectrumDouble
    }

    SignalSpy { id: requestedSpy; target: dialog; signalName: "analysisRequested" }

    TestCase {
        name: "ProcessingDialog"
        when: windowShown

        readonly property var settings: app.processingSettings
        readonly property var session: app.videoSession

        function initTestCase() {
            const clip = clips.write("processing.mp4", 90, 64, 48, 30)
            verify(clip.toString().length > 0)
            session.openSource(clip)
            tryVerify(function() { return session.ready && app.playback.canNavigate }, 20000)
        }

        function init() {
            settings.resetToDefaults()
            settings.useFullFrame()
            // 30 frames per second lets the default band work on the short clip.
            verify(session.setCaptureFrameRate(30))
            tryVerify(function() { return app.playback.canNavigate && !app.playback.playing }, 10000)
            tryVerify(function() { return app.preview.available }, 10000)
            requestedSpy.clear()
        }

        function cleanup() {
            if (dialog.visible) {
                dialog.close()
                tryCompare(dialog, "visible", false)
            }
        }

        function openDialog() {
            dialog.open()
            tryCompare(dialog, "opened", true)
        }

        // Clicks an item of the dialog once the layouts have placed it.
        function clickWhenPlaced(item) {
            tryVerify(function() { return item.visible && item.width > 0 && !isPolishScheduled(item.parent) })
            mouseClick(item)
        }

        // Runs after every call deferred before it, the dialog's own included.
        function drainDeferredCalls() {
            let done = false
            Qt.callLater(function() { done = true })
            tryVerify(function() { return done })
        }

        function test_closing_restores_the_settings_but_not_the_region_data() {
            return [
                { tag: "escape, manual rate", escape: true, manual: true },
                { tag: "close button, manual rate", escape: false, manual: true },
                { tag: "escape, detected rate", escape: true, manual: false }
            ]
        }

        function test_closing_restores_the_settings_but_not_the_region(data) {
            if (data.manual)
                verify(session.setCaptureFrameRate(200))
            else
                session.clearCaptureFrameRateOverride()
            const rateBefore = session.captureFrameRate
            settings.setRegionOfInterest(0.1, 0.1, 0.5, 0.5)
            const before = {
                lower: settings.lowerFrequencyHz, upper: settings.upperFrequencyHz,
                factor: settings.amplificationFactor, rpm: settings.rotationSpeedRpm,
                workers: settings.workerThreadCount, optimisation: settings.regionProcessingOptimizationEnabled
            }
            openDialog()

            verify(session.setCaptureFrameRate(100))
            settings.setFrequencyBand(20, 30)
            settings.setAmplificationFactor(12)
            settings.setRotationSpeedRpm(1200)
            settings.setWorkerThreadCount(2)
            settings.setRegionProcessingOptimizationEnabled(!before.optimisation)
            verify(settings.setRegionOfInterest(0.2, 0.2, 0.4, 0.4))

            if (data.escape)
                keyClick(Qt.Key_Escape)
            else
                mouseClick(findChild(dialog, "processingCloseButton"))
            tryCompare(dialog, "visible", false)

            compare(session.captureFrameRate, rateBefore)
            compare(session.captureFrameRateManual, data.manual)
            compare(settings.lowerFrequencyHz, before.lower)
            compare(settings.upperFrequencyHz, before.upper)
            compare(settings.amplificationFactor, before.factor)
            compare(settings.rotationSpeedRpm, before.rpm)
            compare(settings.workerThreadCount, before.workers)
            compare(settings.regionProcessingOptimizationEnabled, before.optimisation)
            fuzzyCompare(settings.regionOfInterest.x, 0.2, 1e-9)
            fuzzyCompare(settings.regionOfInterest.width, 0.4, 1e-9)
            compare(dialog.originalSettings, null)
            compare(requestedSpy.count, 0)
        }

        function test_start_keeps_the_settings_and_requests_the_analysis() {
            openDialog()
            settings.setAmplificationFactor(8)
            const start = findChild(dialog, "startAmplificationButton")
            verify(start.enabled)
            mouseClick(start)
            tryCompare(requestedSpy, "count", 1, 10000)
            tryCompare(dialog, "visible", false)
            compare(settings.amplificationFactor, 8)
        }

        function test_deferred_start_does_nothing_once_the_preview_is_unavailable() {
            openDialog()
            const start = findChild(dialog, "startAmplificationButton")
            verify(app.preview.available)
            mouseClick(start)
            // Playing makes the preview unavailable before the deferred start runs.
            app.playback.play()
            verify(!app.preview.available)
            drainDeferredCalls()
            compare(requestedSpy.count, 0)
            compare(dialog.visible, true)
            app.playback.pause()
        }

        function test_filter_helper_band() {
            openDialog()
            settings.setRotationSpeedRpm(600)
            verify(dialog.diagnosticOpenFilterHelper())
            tryCompare(dialog, "filterHelperVisible", true)
            compare(dialog.diagnosticOpenFilterHelper(), false)
            const panel = findChild(dialog, "rotationPanel") || findChild(Overlay.overlay, "rotationPanel")
            verify(panel)
            tryCompare(panel, "enabled", true)
            compare(findChild(panel, "calculatedBandText").text,
                    "Calculated band: 9.00–11.00 Hz · Center: 10.00 Hz")
            clickWhenPlaced(findChild(panel, "applyBandButton"))
            tryCompare(settings, "upperFrequencyHz", 11, 10000)
            compare(settings.lowerFrequencyHz, 9)
            compare(panel.bandApplicationFailed, false)
            // The dialog's own section functions are refused while the helper is open.
            compare(dialog.diagnosticSetSection("filter", true), false)
            dialog.diagnosticCloseFilterHelper()
            tryCompare(dialog, "filterHelperVisible", false)
        }

        function test_band_reaching_nyquist_leaves_the_settings() {
            verify(session.setCaptureFrameRate(21))
            settings.setFrequencyBand(2, 5)
            openDialog()
            settings.setRotationSpeedRpm(600)
            verify(dialog.diagnosticOpenFilterHelper())
            const panel = findChild(dialog, "rotationPanel") || findChild(Overlay.overlay, "rotationPanel")
            tryCompare(panel, "enabled", true)
            compare(panel.calculatedBandValid, false)
            const error = findChild(panel, "calculatedBandError")
            compare(error.visible, true)
            compare(error.text, "The calculated band must be above zero and below the Nyquist frequency.")
            clickWhenPlaced(findChild(panel, "applyBandButton"))
            tryCompare(panel, "bandApplicationFailed", true)
            compare(settings.lowerFrequencyHz, 2)
            compare(settings.upperFrequencyHz, 5)
            dialog.diagnosticCloseFilterHelper()
        }

        function test_region_section_follows_the_region() {
            openDialog()
            compare(dialog.diagnosticSetSection("region", true), false)
            verify(settings.setRegionOfInterest(0.25, 0.25, 0.5, 0.5))
            verify(dialog.diagnosticSetSection("region", true))
            compare(dialog.diagnosticSections().region, true)
            const region = findChild(dialog, "regionSection")
            compare(region.summary, "Analysis region: 32 × 24 px · Optimization on")
            settings.useFullFrame()
            compare(dialog.diagnosticSections().region, false)
            compare(region.summary, "This section is available when a frame region is selected.")
        }

        function test_section_function_refusals() {
            compare(dialog.diagnosticAccept(), false)
            compare(dialog.diagnosticSetSection("capture", true), false)
            compare(dialog.diagnosticScrollSection("capture"), false)
            openDialog()
            const sections = dialog.diagnosticSections()
            for (const name of ["capture", "filter", "amplification", "resources", "region"])
                compare(sections[name], false, name)
            compare(dialog.diagnosticSetSection("nowhere", true), false)
            compare(dialog.diagnosticSetSection("capture", "yes"), false)
            verify(dialog.diagnosticSetSection("capture", true))
            compare(dialog.diagnosticSections().capture, true)
            dialog.diagnosticRevealParameters({ amplificationFactor: 3, upperFrequencyHz: 12 })
            compare(dialog.diagnosticSections().amplification, true)
            compare(dialog.diagnosticSections().filter, true)
            compare(dialog.diagnosticSections().resources, false)
            verify(dialog.diagnosticScrollSection("region"))
            compare(dialog.diagnosticScrollSection("nowhere"), false)
        }

        function test_slider_follows_the_band_while_no_handle_is_pressed() {
            openDialog()
            verify(dialog.diagnosticSetSection("filter", true))
            const slider = findChild(dialog, "frequencyBandSlider")
            verify(slider)
            settings.setFrequencyBand(2, 3)
            compare(slider.first.value, 2)
            compare(slider.second.value, 3)
            // Both edges move past the old upper one in one step.
            settings.setFrequencyBand(10, 12.5)
            compare(slider.first.value, 10)
            compare(slider.second.value, 12.5)

            slider.first.pressed = true
            settings.setFrequencyBand(4, 6)
            compare(slider.first.value, 10)
            compare(slider.second.value, 12.5)
            slider.first.pressed = false
            compare(slider.first.value, 4)
            compare(slider.second.value, 6)
        }

        function test_automatic_workers_switch() {
            openDialog()
            // The sections above it open too, so that the content is taller than the view and the
            // section has to be scrolled to.
            for (const name of ["capture", "filter", "amplification", "resources"])
                verify(dialog.diagnosticSetSection(name, true))
            // Brings the section to the top of the scroll view, once the column has placed it: a
            // scroll computed from the positions before that lands on stale offsets.
            const section = findChild(dialog, "resourcesSection")
            tryVerify(function() { return !isPolishScheduled(section) && !isPolishScheduled(section.parent) }, 10000)
            verify(dialog.diagnosticScrollSection("resources"))
            tryVerify(function() { return dialog.diagnosticSections().scrollY > 0 }, 10000)
            const automatic = findChild(dialog, "automaticWorkersSwitch")
            verify(automatic)
            compare(settings.workerThreadCount, 0)
            compare(automatic.checked, true)
            clickWhenPlaced(automatic)
            const expected = Math.min(settings.maximumWorkerThreadCount, Math.max(1, settings.effectiveWorkerThreadCount))
            compare(settings.workerThreadCount, expected)
            compare(automatic.checked, false)
            // The switch keeps following the settings after a click.
            settings.setWorkerThreadCount(0)
            compare(automatic.checked, true)
            settings.setWorkerThreadCount(1)
            compare(automatic.checked, false)
            clickWhenPlaced(automatic)
            compare(settings.workerThreadCount, 0)
            compare(automatic.checked, true)
        }

        function test_summaries_and_notice() {
            openDialog()
            compare(findChild(dialog, "captureSection").summary, "30 FPS")
            verify(session.setCaptureFrameRate(29.5))
            compare(findChild(dialog, "captureSection").summary, "29.500 FPS")
            compare(findChild(dialog, "filterSection").summary, "9.00–14.00 Hz")
            compare(findChild(dialog, "amplificationSection").summary, "Factor: 5.0")
            settings.setFrequencyBand(30, 20)
            const notice = findChild(dialog, "processingNotice")
            compare(notice.visible, true)
            compare(notice.text, settings.validationMessage)
        }
    }
}
