import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/ui/qml/components"

Item {
    id: root
    width: 1000
    height: 800

    // Stands in for the spectrum controller: the properties and calls the dialog uses.
    QtObject {
        id: spectrumDouble
        property bool canExportReport: true
        property bool reportBusy: false
        property string reportMessage: ""
        property bool mapAvailable: true
        property bool phaseAvailable: false
        property real selectedLowerFrequencyHz: 9.5
        property real selectedUpperFrequencyHz: 14
        property var exports: []
        property var suggestions: []

        function suggestedAnalysisFileUrl(format) {
            suggestions.push(format)
            return format <= 1 ? "file:///tmp/report_2026-12-26_10-00-00.pdf" : ""
        }
        function exportAnalysis(url, format, logarithmic) {
            exports.push({ url: url.toString(), format: format, logarithmic: logarithmic })
            return true
        }
    }

    AnalysisExportDialog {
        id: dialog
        spectrum: spectrumDouble
    }

    TestCase {
        name: "AnalysisExportDialog"
        when: windowShown

        function init() {
            spectrumDouble.canExportReport = true
            spectrumDouble.reportBusy = false
            spectrumDouble.reportMessage = ""
            spectrumDouble.mapAvailable = true
            spectrumDouble.phaseAvailable = false
            spectrumDouble.exports = []
            spectrumDouble.suggestions = []
            dialog.formatIndex = 0
            dialog.logarithmicColors = true
            dialog.open()
            tryCompare(dialog, "opened", true)
        }

        function cleanup() {
            dialog.closeDestination()
            dialog.closeHelp()
            dialog.close()
            tryCompare(dialog, "visible", false)
        }

        function child(name) {
            const item = findChild(dialog.contentItem, name) || findChild(dialog.footer, name)
            verify(item !== null, name)
            return item
        }

        function test_frame() {
            compare(dialog.title, "Export analysis")
            compare(dialog.modal, true)
            compare(dialog.closePolicy, Popup.CloseOnEscape)
            compare(dialog.width, 620)
            compare(dialog.height, 510)
            const box = child("formatBox")
            compare(box.count, 8)
            compare(box.textAt(3), "Cell data CSV")
            compare(box.textAt(7), "Phase map PNG")
            compare(box.Accessible.name, "Export format")
            compare(dialog.extensions, ["pdf", "docx", "csv", "csv", "json", "png", "png", "png"])
        }

        // "Close" and "Choose file…" stand on one line, clear of the dialog's bottom edge.
        function test_footer_buttons_share_a_line() {
            const close = child("closeButton")
            const choose = child("chooseFileButton")
            compare(close.mapToItem(null, 0, 0).y, choose.mapToItem(null, 0, 0).y)
            compare(close.height, choose.height)
            verify(dialog.footer.height - (choose.y + choose.height) >= 16)
        }

        function test_texts_follow_the_format_data() {
            return [
                { tag: "PDF", format: 0, description: "Report with source settings, spectrum, frequency candidates and available maps.", band: "Additional selected band: 9.5–14 Hz" },
                { tag: "JSON", format: 4, description: "Numerical analysis data for further processing.", band: "Band: 9.5–14 Hz" },
                { tag: "PNG", format: 5, description: "A labeled image on a light background.", band: "Band: 9.5–14 Hz" },
            ]
        }

        function test_texts_follow_the_format(data) {
            dialog.formatIndex = data.format
            compare(child("formatDescription").text, data.description)
            compare(child("bandText").text, data.band)
            compare(child("colorScaleText").text, "Power colors: logarithmic")
            dialog.logarithmicColors = false
            compare(child("colorScaleText").text, "Power colors: linear")
        }

        function test_availability_data() {
            return [
                { tag: "report available", format: 0, can: true, busy: false, map: true, phase: false, available: true, warning: false },
                { tag: "no export possible", format: 0, can: false, busy: false, map: true, phase: false, available: false, warning: false },
                { tag: "export running", format: 2, can: true, busy: true, map: true, phase: false, available: false, warning: false },
                { tag: "power map without map", format: 6, can: true, busy: false, map: false, phase: false, available: false, warning: true },
                { tag: "power map with map", format: 6, can: true, busy: false, map: true, phase: false, available: true, warning: false },
                { tag: "phase map without phase", format: 7, can: true, busy: false, map: true, phase: false, available: false, warning: true },
                { tag: "phase map with phase", format: 7, can: true, busy: false, map: true, phase: true, available: true, warning: false },
            ]
        }

        function test_availability(data) {
            spectrumDouble.canExportReport = data.can
            spectrumDouble.reportBusy = data.busy
            spectrumDouble.mapAvailable = data.map
            spectrumDouble.phaseAvailable = data.phase
            dialog.formatIndex = data.format
            compare(dialog.formatAvailable, data.available)
            compare(child("chooseFileButton").enabled, data.available)
            compare(child("mapWarning").visible, data.warning)
            compare(child("formatBox").enabled, !data.busy)
            compare(child("exportSpinner").visible, data.busy)
            compare(dialog.openDestination(), data.available)
            tryCompare(dialog, "destinationVisible", data.available)
        }

        function test_choose_file_captures_format_and_colors() {
            dialog.formatIndex = 1
            dialog.logarithmicColors = false
            const button = child("chooseFileButton")
            tryVerify(function() { return button.visible && button.width > 0 })
            mouseClick(button)
            tryCompare(dialog, "destinationVisible", true)
            compare(dialog.pendingFormat, 1)
            compare(dialog.pendingLogarithmic, false)
            compare(spectrumDouble.suggestions, [1])
            // Changing the choice while the file dialog is open does not change what is exported.
            dialog.formatIndex = 3
            dialog.logarithmicColors = true
            compare(dialog.openDestination(), false)

            // Accepting the file exports what was chosen when the file dialog opened.
            const files = findChild(dialog, "destinationDialog")
            verify(files !== null)
            compare(files.defaultSuffix, "docx")
            compare(files.nameFilters, ["Selected format (*.docx)"])
            files.accept()
            tryCompare(spectrumDouble.exports, "length", 1)
            compare(spectrumDouble.exports[0].format, 1)
            compare(spectrumDouble.exports[0].logarithmic, false)
        }

        function test_message_shows() {
            compare(child("reportMessage").visible, false)
            spectrumDouble.reportMessage = "Analysis export saved: /tmp/a.pdf"
            compare(child("reportMessage").visible, true)
            compare(child("reportMessage").text, "Analysis export saved: /tmp/a.pdf")
        }

        function test_help() {
            dialog.openHelp()
            tryCompare(dialog, "helpVisible", true)
            dialog.closeHelp()
            tryCompare(dialog, "helpVisible", false)
        }

        function test_destination_hook_needs_a_visible_dialog() {
            dialog.close()
            tryCompare(dialog, "visible", false)
            compare(dialog.openDestination(), false)
        }
    }
}
