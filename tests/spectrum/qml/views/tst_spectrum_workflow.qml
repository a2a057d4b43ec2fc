import QtQuick
import QtQuick.Controls
import QtTest
import VexoTest 1.0
import "qrc:/ui/qml/components"

Item {
    id: root
    width: 1000
    height: 760

    ApplicationController { id: app }
    VibrationClips { id: clips }

    SpectrumResult {
        id: pane
        anchors.fill: parent
        spectrum: app.spectrum
        canConfigure: app.videoSession.ready
        onSettingsRequested: dialog.open()
    }

    SpectrumDialog {
        id: dialog
        spectrum: app.spectrum
        videoSession: app.videoSession
    }

    SignalSpy { id: startedSpy; target: app.spectrum; signalName: "analysisStarted" }

    TestCase {
        name: "SpectrumWorkflow"
        when: windowShown

        function initTestCase() {
            const clip = clips.writeVibrationClip("vibration.mp4", 360, 640, -1, 0.4, true)
            verify(clip.toString().length > 0)
            app.videoSession.openSource(clip)
            tryVerify(function() { return app.videoSession.ready && app.spectrum.available }, 30000)
        }

        function test_dialog_start_then_candidates_and_band_application() {
            verify(!pane.ready)
            mouseClick(findChild(pane, "spectrumStartButton"))
            tryVerify(function() { return dialog.opened })
            compare(dialog.draftCaptureFrameRate, app.videoSession.captureFrameRate)
            dialog.draftCaptureFrameRate = 100
            verify(dialog.diagnosticAccept())
            // The start waits for the next turn of the event loop.
            compare(startedSpy.count, 0)
            tryCompare(startedSpy, "count", 1)
            tryVerify(function() { return !dialog.visible })
            compare(app.videoSession.captureFrameRate, 100)
            tryVerify(function() { return !app.spectrum.busy && app.spectrum.ready }, 60000)
            verify(!app.spectrum.stale)

            // The view shows the candidates; the strongest is the vibration.
            const candidates = app.spectrum.candidates
            verify(candidates.length > 0)
            fuzzyCompare(candidates[0].frequencyHz, 20 * 100 / 256, 1e-9)
            compare(pane.diagnosticUiAction({ action: "select_view", view: "map" }), { ok: true })
            const box = findChild(pane, "candidateSelector")
            tryVerify(function() { return box.visible && box.count === candidates.length })
            compare(box.currentIndex, 0)
            compare(box.displayText.indexOf("7.81 Hz · "), 0)
            verify(findChild(pane, "bandMap").viewport.hasFrame)

            // Band application through the controller; the views start nothing.
            app.spectrum.selectCandidate(0)
            verify(app.spectrum.canApplyBand, app.spectrum.bandValidationMessage)
            verify(app.spectrum.applyBandToAmplification(), app.spectrum.bandApplicationMessage)
            const line = findChild(pane, "bandApplicationLine")
            tryVerify(function() { return line.visible })
            compare(line.text, app.spectrum.bandApplicationMessage)
            verify(line.text.indexOf("7.6171875") >= 0, line.text)
            verify(app.processingSettings.lowerFrequencyHz <= candidates[0].lowerFrequencyHz + 1e-9)
            verify(app.processingSettings.upperFrequencyHz >= candidates[0].upperFrequencyHz - 1e-9)
            compare(startedSpy.count, 1)
            compare(app.spectrum.busy, false)

            // Export through the controller; the pane shows the saved-export message.
            verify(app.spectrum.canExportReport)
            const target = clips.outputPath("analysis.json")
            verify(app.spectrum.exportAnalysis(Qt.resolvedUrl("file://" + target), 4, true))
            tryVerify(function() { return !app.spectrum.reportBusy }, 60000)
            compare(app.spectrum.reportMessage, "Analysis export saved: " + target)
            const status = findChild(pane, "spectrumStatusLine")
            tryCompare(status, "text", "Analysis export saved: " + target)
            verify(status.visible)
            compare(startedSpy.count, 1)
        }
    }
}
