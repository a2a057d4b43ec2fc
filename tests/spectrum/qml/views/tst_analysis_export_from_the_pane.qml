import QtQuick
import QtTest
import VexoTest 1.0
import "qrc:/ui/qml/components"
import "../../../app/qml/typed_names.js" as TypedNames

// The result pane and its export dialog on the real controllers after a real analysis: whether
// saving is offered, and whether a file chosen in Qt's own file dialog reaches the export.
Item {
    id: root
    width: 1000
    height: 800

    ApplicationController { id: app }
    VibrationClips { id: clips }
    TextTyping { id: typing }

    SpectrumResult {
        id: pane
        anchors.fill: parent
        spectrum: app.spectrum
        canConfigure: app.videoSession.ready
    }

    TestCase {
        id: testCase
        name: "AnalysisExportFromThePane"
        when: windowShown

        readonly property var spectrum: app.spectrum
        property var exportDialog: null

        // A 161 x 121 lossless clip (odd width) whose whole picture vibrates at 7.8125 Hz.
        function initTestCase() {
            const clip = clips.writeVibrationClip("vibration.nut", 161, 121, -1, 0.3, false)
            verify(clip.toString().length > 0)
            app.videoSession.openSource(clip)
            tryVerify(function() { return app.videoSession.ready && spectrum.available }, 30000)
            exportDialog = findChild(pane, "analysisExportDialog")
            verify(exportDialog)
        }

        function cleanup() {
            exportDialog.closeDestination()
            exportDialog.close()
            tryCompare(exportDialog, "visible", false)
        }

        function analyse() {
            verify(spectrum.startAnalysis(100, 0, 2))
            tryVerify(function() { return !spectrum.busy && spectrum.ready }, 60000)
            verify(spectrum.candidates.length > 0)
        }

        function saveButton() {
            const button = findChild(pane, "spectrumSaveButton")
            verify(button)
            return button
        }

        function chooseFileButton() {
            const button = findChild(exportDialog.footer, "chooseFileButton")
            verify(button)
            return button
        }

        function openExportDialog() {
            mouseClick(saveButton())
            tryCompare(exportDialog, "opened", true)
        }

        function test_a_finished_analysis_can_be_saved_until_a_preview_runs() {
            analyse()
            // Nothing else happens between the end of the analysis and these reads.
            verify(saveButton().enabled, "the result pane's save button")
            openExportDialog()
            for (let format = 0; format < 6; ++format) {
                exportDialog.formatIndex = format
                verify(chooseFileButton().enabled, "Choose file… for format " + format)
            }
            exportDialog.close()
            tryCompare(exportDialog, "visible", false)

            app.preview.createPreview()
            verify(app.preview.busy)
            verify(!saveButton().enabled, "save button while a preview runs")
            exportDialog.open()
            verify(!chooseFileButton().enabled, "Choose file… while a preview runs")
            tryVerify(function() { return !app.preview.busy }, 60000)
            tryVerify(function() { return saveButton().enabled && chooseFileButton().enabled }, 5000)
        }

        function destination() {
            const dialog = findChild(exportDialog, "destinationDialog")
            verify(dialog)
            return dialog
        }

        // Opens Qt's file dialog of the export in the given folder of the test's folder.
        function openFileDialogIn(format, folderName) {
            if (!spectrum.ready)
                analyse()
            if (!exportDialog.opened)
                openExportDialog()
            exportDialog.formatIndex = format
            verify(exportDialog.openDestination())
            const files = destination()
            tryVerify(function() { return files.visible && files.themedPopup !== null && files.prepared }, 5000)
            verify(clips.makeFolder(folderName + "/sub"))
            files.currentFolder = "file://" + clips.outputPath(folderName)
            tryVerify(function() { return files.currentFolder.toString() === "file://" + clips.outputPath(folderName) })
            return files
        }

        function typeName(files, name) {
            TypedNames.typeFileName(testCase, typing, root.Window.window, files, name)
        }

        function savedMessage() {
            tryVerify(function() { return !spectrum.reportBusy }, 20000)
            return spectrum.reportMessage
        }

        function test_a_typed_export_name_is_written_as_typed_data() {
            return TypedNames.rows()
        }

        function test_a_typed_export_name_is_written_as_typed(data) {
            const files = openFileDialogIn(2, data.folder)
            typeName(files, data.name)
            const save = files.acceptButton()
            verify(save.enabled)
            if (data.enter)
                keyClick(Qt.Key_Return)
            else
                mouseClick(save)
            const path = clips.outputPath(data.folder + "/" + data.name + ".csv")
            compare(savedMessage(), "Analysis export saved: " + path)
            verify(clips.exists(data.folder + "/" + data.name + ".csv"))
            // The next export without a suggested name starts where this one was saved.
            verify(exportDialog.openDestination())
            const next = destination()
            tryVerify(function() { return next.visible && next.prepared })
            compare(decodeURIComponent(next.currentFolder.toString().replace("file://", "")).replace(/\/$/, ""),
                    path.substring(0, path.lastIndexOf("/")))
        }

        // The user's own file of the chosen name is kept unless "Replace" is chosen, and then
        // replaced by the export.
        function test_an_existing_export_file_is_kept_or_replaced_data() {
            return [
                { tag: "kept", folder: "mine-1", replace: false },
                { tag: "replaced", folder: "mine-2", replace: true }
            ]
        }

        function test_an_existing_export_file_is_kept_or_replaced(data) {
            verify(clips.makeFolder(data.folder))
            verify(clips.writeText(data.folder + "/notes.csv", "my own notes"))
            const files = openFileDialogIn(2, data.folder)
            typeName(files, "notes")
            keyClick(Qt.Key_Return)
            const question = findChild(exportDialog, "replaceQuestion")
            tryCompare(question, "opened", true)
            const before = spectrum.reportMessage
            if (data.replace) {
                mouseClick(findChild(question.contentItem, "replaceButton"))
                compare(savedMessage(), "Analysis export saved: " + clips.outputPath(data.folder + "/notes.csv"))
                verify(clips.head(data.folder + "/notes.csv", 64).indexOf("my own notes") < 0)
            } else {
                keyClick(Qt.Key_Return)
                tryCompare(question, "visible", false)
                tryVerify(function() { return files.visible && files.prepared })
                compare(spectrum.reportMessage, before)
                compare(clips.head(data.folder + "/notes.csv", 64), "my own notes")
            }
        }

        function test_spectrum_csv_from_the_file_dialog_data() {
            return [
                { tag: "name typed into the dialog", road: "typed", name: "typed spectrum.csv" },
                { tag: "bare absolute path", road: "bare", name: "bare.csv" },
                { tag: "file url", road: "url", name: "url.csv" },
                { tag: "relative path", road: "relative", name: "relative.csv" }
            ]
        }

        function test_spectrum_csv_from_the_file_dialog(data) {
            if (!spectrum.ready)
                analyse()
            openExportDialog()
            exportDialog.formatIndex = 2
            verify(exportDialog.openDestination())
            const files = destination()
            tryCompare(files, "visible", true)
            const path = clips.outputPath(data.name)
            if (data.road === "typed") {
                // Through Qt's own dialog: move to the output folder, type the name, press Save.
                tryVerify(function() { return files.themedPopup !== null && files.prepared })
                files.currentFolder = "file://" + path.substring(0, path.lastIndexOf("/"))
                const field = findChild(files.themedPopup, "fileNameTextField")
                verify(field && field.visible)
                field.forceActiveFocus()
                field.selectAll()
                keyClick(Qt.Key_Delete)
                for (const c of data.name.substring(0, data.name.length - 4))
                    keyClick(c)
                compare(field.text, data.name.substring(0, data.name.length - 4))
                const save = files.acceptButton()
                compare(save.text, "Save")
                verify(save.enabled)
                mouseClick(save)
            } else {
                files.selectedFile = data.road === "url" ? "file://" + path
                    : data.road === "bare" ? path : data.name
                files.accepted()
                files.close()
            }
            if (data.road === "relative") {
                compare(spectrum.reportMessage,
                        "Choose an available export format for the current analysis and a local file.")
                verify(!clips.exists(data.name))
                return
            }
            tryVerify(function() { return !spectrum.reportBusy }, 20000)
            compare(spectrum.reportMessage, "Analysis export saved: " + path)
            verify(clips.exists(data.name))
        }
    }
}
