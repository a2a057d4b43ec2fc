import QtQuick
import QtQuick.Controls
import QtTest
import VexoTest 1.0
import "qrc:/ui/qml/components"

Item {
    id: root
    width: 900
    height: 800

    SpectrumControllerDouble { id: controller }
    QtObject {
        id: session
        property real captureFrameRate: 240
    }

    SpectrumDialog {
        id: dialog
        spectrum: controller
        videoSession: session
    }

    TestCase {
        name: "SpectrumDialog"
        when: windowShown

        function init() {
            controller.available = true
            controller.busy = false
            controller.startAccepts = true
            controller.startRefusalMessage = ""
            controller.errorMessage = ""
            controller.validationText = ""
            controller.warningMessage = ""
            controller.gridDensityIndex = 2
            controller.workerThreadCount = 0
            controller.maximumWorkerThreadCount = 6
            session.captureFrameRate = 240
            controller.clearCalls()
        }

        function cleanup() {
            dialog.closeHelp()
            dialog.close()
            tryVerify(function() { return !dialog.visible && !dialog.helpVisible })
        }

        function openDialog() {
            dialog.open()
            tryVerify(function() { return dialog.opened })
        }

        function item(name) {
            return findChild(dialog.contentItem, name) || findChild(dialog.footer, name)
        }

        function test_opening_reloads_the_drafts() {
            dialog.draftCaptureFrameRate = 30
            dialog.draftGridDensityIndex = 0
            dialog.draftWorkerThreadCount = 3
            dialog.diagnosticRevealResources()
            verify(dialog.resourcesExpanded)
            controller.workerThreadCount = 2
            openDialog()
            compare(dialog.draftCaptureFrameRate, 240)
            compare(dialog.draftGridDensityIndex, 2)
            compare(dialog.draftWorkerThreadCount, 2)
            verify(!dialog.resourcesExpanded)
            verify(controller.calls.indexOf("validateAnalysis(240, 2, 2)") >= 0)
            compare(dialog.draftGridPlan, "Plan for 240 fps, density 2")
            compare(findChild(dialog.contentItem, "computingResourcesCard").summary, "Manual · 2 threads")
        }

        function test_the_automatic_switch_gives_the_budget_and_back() {
            openDialog()
            dialog.diagnosticRevealResources()
            const automatic = item("automaticWorkersSwitch")
            tryVerify(function() { return automatic.visible && automatic.width > 0 })
            verify(automatic.checked)
            compare(findChild(dialog.contentItem, "computingResourcesCard").summary, "Automatic · 6 threads")
            mouseClick(automatic)
            compare(dialog.draftWorkerThreadCount, 6)
            verify(!automatic.checked)
            verify(item("manualWorkerField").inputEnabled)
            mouseClick(automatic)
            compare(dialog.draftWorkerThreadCount, 0)
            verify(automatic.checked)
            // After the user's toggles the switch still follows drafts set from outside.
            dialog.draftWorkerThreadCount = 3
            verify(!automatic.checked)
            dialog.draftWorkerThreadCount = 0
            verify(automatic.checked)
        }

        function test_a_manual_count_is_kept_within_the_maximum() {
            openDialog()
            dialog.diagnosticRevealResources()
            dialog.draftWorkerThreadCount = 2
            const field = item("manualWorkerField")
            tryVerify(function() { return field.visible && field.width > 0 })
            field.valueCommitted(3.6)
            compare(dialog.draftWorkerThreadCount, 4)
            field.valueCommitted(60)
            compare(dialog.draftWorkerThreadCount, 6)
            compare(findChild(dialog.contentItem, "workerBudgetRow").value, "6 threads")
        }

        function test_a_successful_calculate_closes_on_the_next_turn() {
            openDialog()
            dialog.draftCaptureFrameRate = 120
            controller.clearCalls()
            verify(dialog.diagnosticAccept())
            compare(controller.calls.filter(function(c) { return c.startsWith("startAnalysis") }), [])
            tryVerify(function() { return !dialog.visible })
            verify(controller.calls.indexOf("startAnalysis(120, 2, 0)") >= 0)
        }

        function test_a_failed_calculate_shows_the_error() {
            controller.startAccepts = false
            controller.startRefusalMessage = "Select one of the available grid densities."
            openDialog()
            mouseClick(item("calculateSpectrumButton"))
            tryCompare(dialog, "startErrorMessage", "Select one of the available grid densities.")
            verify(dialog.visible)
            const warning = item("spectrumDialogWarning")
            verify(warning.visible)
            compare(warning.text, "Select one of the available grid densities.")
            // Any change of a draft clears the start error.
            dialog.draftGridDensityIndex = 0
            compare(dialog.startErrorMessage, "")
        }

        function test_the_warning_line_precedence() {
            controller.warningMessage = "Timing warning."
            openDialog()
            compare(item("spectrumDialogWarning").text, "Timing warning.")
            controller.validationText = "The fragment is too short."
            controller.stateChanged()
            compare(item("spectrumDialogWarning").text, "The fragment is too short.")
        }

        function test_accept_hook_refuses_data() {
            return [
                { tag: "dialog closed", open: false, available: true, help: false },
                { tag: "help open", open: true, available: true, help: true },
                { tag: "calculate disabled", open: true, available: false, help: false }
            ]
        }

        function test_accept_hook_refuses(data) {
            controller.available = data.available
            if (data.open)
                openDialog()
            if (data.help) {
                dialog.openHelp()
                tryVerify(function() { return dialog.helpVisible })
            }
            verify(!dialog.diagnosticAccept())
            wait(0)
            compare(controller.calls.filter(function(c) { return c.startsWith("startAnalysis") }), [])
            if (data.help) {
                dialog.closeHelp()
                tryVerify(function() { return !dialog.helpVisible })
            }
        }

        function test_cancel_drops_the_drafts() {
            openDialog()
            dialog.draftCaptureFrameRate = 99
            mouseClick(item("spectrumDialogCancelButton"))
            tryVerify(function() { return !dialog.visible })
            compare(controller.calls.filter(function(c) { return c.startsWith("startAnalysis") }), [])
            openDialog()
            compare(dialog.draftCaptureFrameRate, 240)
        }
    }
}
