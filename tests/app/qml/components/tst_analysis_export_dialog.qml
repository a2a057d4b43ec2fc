import QtQuick
import QtQuick.Controls
import QtTest
import VexoTest 1.0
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
        property url exportFolder

        function suggestedAnalysisFileUrl(format) {
            suggestions.push(format)
            return format <= 1 ? "file:///tmp/report_2026-12-26_10-00-00.pdf" : ""
        }
        function analysisExportFolderUrl() {
            return exportFolder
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

    TestClips { id: clips }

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
            spectrumDouble.exportFolder = ""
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

        function destination() {
            const files = findChild(dialog, "destinationDialog")
            verify(files !== null)
            tryVerify(function() { return files.visible && files.themedPopup !== null && files.prepared }, 5000)
            return files
        }

        function localPath(url) {
            return decodeURIComponent(url.toString().replace("file://", ""))
        }

        // Without a suggested name the file dialog starts in the folder the controller names:
        // that of the last analysis export, else that of the source video.
        function test_start_folder_of_formats_without_a_name_data() {
            return [
                { tag: "spectrum CSV", format: 2 },
                { tag: "cell CSV", format: 3 },
                { tag: "JSON", format: 4 },
                { tag: "spectrum PNG", format: 5 },
                { tag: "power map PNG", format: 6 }
            ]
        }

        function test_start_folder_of_formats_without_a_name(data) {
            const folder = clips.makeFolder("exports " + data.format)
            spectrumDouble.exportFolder = folder
            dialog.formatIndex = data.format
            verify(dialog.openDestination())
            const files = destination()
            compare(localPath(files.currentFolder).replace(/\/$/, ""), localPath(folder))
            compare(findChild(files.themedPopup, "fileNameTextField").text, "")
            verify(!files.acceptButton().enabled, "no name, no save")
        }

        function typeName(files, name) {
            const field = findChild(files.themedPopup, "fileNameTextField")
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Delete)
            for (const c of name)
                keyClick(c)
            compare(field.text, name)
        }

        // A chosen file that exists is kept unless "Replace" is chosen; keeping returns to the
        // file dialog on that file.
        function test_an_existing_file_is_replaced_only_when_asked_data() {
            return [
                { tag: "enter keeps", answer: "enter", replaced: false },
                { tag: "escape keeps", answer: "escape", replaced: false },
                { tag: "closing keeps", answer: "close", replaced: false },
                { tag: "keep file keeps", answer: "keepFileButton", replaced: false },
                { tag: "replace replaces", answer: "replaceButton", replaced: true }
            ]
        }

        function test_an_existing_file_is_replaced_only_when_asked(data) {
            const folder = clips.makeFolder("existing " + data.answer)
            verify(clips.write("existing " + data.answer + "/notes.csv", 5, 64, 48, 30).toString().length > 0)
            spectrumDouble.exportFolder = folder
            dialog.formatIndex = 2
            verify(dialog.openDestination())
            let files = destination()
            typeName(files, "notes")
            keyClick(Qt.Key_Return)
            const question = findChild(dialog, "replaceQuestion")
            verify(question !== null)
            tryCompare(question, "opened", true)
            verify(!files.visible)
            compare(findChild(question.contentItem, "replaceQuestion").text,
                    "A file named “notes.csv” already exists in " + localPath(folder)
                    + ". Replacing it overwrites its contents.")
            compare(spectrumDouble.exports, [])
            if (data.answer === "enter")
                keyClick(Qt.Key_Return)
            else if (data.answer === "escape")
                keyClick(Qt.Key_Escape)
            else if (data.answer === "close")
                question.close()
            else
                mouseClick(findChild(question.contentItem, data.answer))
            tryCompare(question, "visible", false)
            if (data.replaced) {
                compare(spectrumDouble.exports.length, 1)
                compare(localPath(spectrumDouble.exports[0].url), localPath(folder) + "/notes.csv")
                compare(spectrumDouble.exports[0].format, 2)
                verify(!files.visible)
                return
            }
            compare(spectrumDouble.exports, [])
            files = destination()
            compare(findChild(files.themedPopup, "fileNameTextField").text, "notes.csv")
            compare(localPath(files.currentFolder).replace(/\/$/, ""), localPath(folder))
        }

        // A name that names no existing file goes straight to the export, exactly as typed.
        function test_a_new_name_is_exported_at_once() {
            const folder = clips.makeFolder("new name")
            spectrumDouble.exportFolder = folder
            dialog.formatIndex = 4
            verify(dialog.openDestination())
            const files = destination()
            typeName(files, "run #2?")
            keyClick(Qt.Key_Return)
            tryCompare(spectrumDouble.exports, "length", 1)
            compare(localPath(spectrumDouble.exports[0].url), localPath(folder) + "/run #2?.json")
            compare(findChild(dialog, "replaceQuestion").visible, false)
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
