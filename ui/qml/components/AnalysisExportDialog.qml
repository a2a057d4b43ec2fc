import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import VexoZavara.Ui 1.0
import "../theme"
import "DecimalFormat.js" as DecimalFormat

Dialog {
    id: dialog

    required property var spectrum
    property bool logarithmicColors: true
    property int formatIndex: 0
    property int pendingFormat: 0
    property bool pendingLogarithmic: true
    readonly property var extensions: ["pdf", "docx", "csv", "csv", "json", "png", "png", "png"]
    readonly property bool formatAvailable: dialog.spectrum.canExportReport && !dialog.spectrum.reportBusy
        && (dialog.formatIndex !== 6 || dialog.spectrum.mapAvailable)
        && (dialog.formatIndex !== 7 || dialog.spectrum.phaseAvailable)
    readonly property bool helpVisible: helpButton.helpVisible
    // The destination is being chosen: the file dialog, or the question whether to replace the
    // chosen file, is open.
    readonly property bool destinationVisible: destinationDialog.visible || replaceQuestion.visible

    function chooseDestination() {
        dialog.pendingFormat = dialog.formatIndex
        dialog.pendingLogarithmic = dialog.logarithmicColors
        // Only reports get a suggested name; the other formats start with an empty name in the
        // folder of the last analysis export, or of the source video.
        destinationDialog.openAt(dialog.spectrum.suggestedAnalysisFileUrl(dialog.pendingFormat),
                                 dialog.spectrum.analysisExportFolderUrl())
    }

    // A chosen file that exists is only replaced after the user says so; keeping it returns to
    // the file dialog on the same file.
    function exportTo(file) {
        if (files.exists(file)) {
            replaceQuestion.ask(file)
            return
        }
        dialog.spectrum.exportAnalysis(file, dialog.pendingFormat, dialog.pendingLogarithmic)
    }

    function returnToDestination() {
        if (dialog.visible && !dialog.destinationVisible)
            destinationDialog.openAt(replaceQuestion.file)
    }

    // Hooks of the spectrum result view and the diagnostic service.
    function openDestination() {
        if (!dialog.visible || !dialog.formatAvailable || dialog.destinationVisible)
            return false
        dialog.chooseDestination()
        return true
    }

    function closeDestination() {
        destinationDialog.close()
        replaceQuestion.close()
    }

    function openHelp() {
        helpButton.openHelp()
    }

    function closeHelp() {
        helpButton.closeHelp()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(620, (parent ? parent.width : 652) - 32)
    height: Math.min(510, (parent ? parent.height : 542) - 32)
    padding: Theme.spacing16
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    title: qsTr("Export analysis")

    background: Rectangle {
        color: Theme.surface
        radius: Theme.radiusMedium
        border.width: 1
        border.color: Theme.borderStrong
    }

    header: Label {
        text: dialog.title
        color: Theme.textPrimary
        font.pixelSize: 16
        font.bold: true
        elide: Text.ElideRight
        padding: Theme.spacing16
        bottomPadding: 0
    }

    contentItem: ScrollView {
        id: scroll
        clip: true
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            width: scroll.availableWidth
            spacing: Theme.spacing12

            AppComboBox {
                id: formatBox
                objectName: "formatBox"
                Layout.fillWidth: true
                enabled: !dialog.spectrum.reportBusy
                currentIndex: dialog.formatIndex
                model: [qsTr("PDF report"), qsTr("DOCX report"), qsTr("Spectrum CSV"), qsTr("Cell data CSV"),
                    qsTr("Analysis data JSON"), qsTr("Spectrum PNG"), qsTr("Power map PNG"), qsTr("Phase map PNG")]
                Accessible.name: qsTr("Export format")
                onActivated: (index) => { dialog.formatIndex = index }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacing8

                Text {
                    objectName: "formatDescription"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    color: Theme.textSecondary
                    text: dialog.formatIndex <= 1
                        ? qsTr("Report with source settings, spectrum, frequency candidates and available maps.")
                        : dialog.formatIndex <= 4 ? qsTr("Numerical analysis data for further processing.")
                                                  : qsTr("A labeled image on a light background.")
                }

                HelpButton {
                    id: helpButton
                    objectName: "exportHelpButton"
                    helpTitle: qsTr("Analysis export contents")
                    helpText: [
                        qsTr("What is exported\nPDF and DOCX contain the same report: the first frame of the source video with the selected region, calculation settings, the full spectrum, all detected candidate bands, enlarged spectra around candidates, a power map for every candidate, and an additional map of the currently selected band. Available phase results and enlarged region views are included, together with limitations, the VEXO Vidizi logo and version information."),
                        qsTr("Other formats\nCSV exports the spectrum or cell values for further processing. JSON stores structured analysis data. PNG exports a labeled full-spectrum image, power map or available phase map. Report and image exports use a light background. Saving analysis data does not save the amplified video; use the save button in Vibration amplification for that."),
                        qsTr("How to save\nChoose a format and press Choose file. PDF and DOCX receive a suggested name with date and time. Keep the extension matching the selected format. The export takes a snapshot of the result when its request is accepted. Read the completion or error message after saving."),
                        qsTr("How to interpret the output\nThe overall spectrum covers the full calculated range regardless of on-screen zoom. Candidate maps use their own bands; the additional map uses the current selected band. All power maps use the color scale selected on the Band map page. A phase image is included only when an up-to-date phase result is available. Independently normalized maps cannot be compared as absolute physical amplitudes.")
                    ].join("\n\n")
                }
            }

            Text {
                objectName: "bandText"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: Theme.textPrimary
                readonly property string lower: DecimalFormat.format(dialog.spectrum.selectedLowerFrequencyHz, 5)
                readonly property string upper: DecimalFormat.format(dialog.spectrum.selectedUpperFrequencyHz, 5)
                text: dialog.formatIndex <= 1 ? qsTr("Additional selected band: %1–%2 Hz").arg(lower).arg(upper)
                                              : qsTr("Band: %1–%2 Hz").arg(lower).arg(upper)
            }

            Text {
                objectName: "colorScaleText"
                Layout.fillWidth: true
                color: Theme.textPrimary
                text: dialog.logarithmicColors ? qsTr("Power colors: logarithmic") : qsTr("Power colors: linear")
            }

            Text {
                objectName: "mapWarning"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: Theme.warning
                visible: (dialog.formatIndex === 6 && !dialog.spectrum.mapAvailable)
                    || (dialog.formatIndex === 7 && !dialog.spectrum.phaseAvailable)
                text: qsTr("Calculate the selected map before exporting it.")
            }

            ActivitySpinner {
                objectName: "exportSpinner"
                visible: dialog.spectrum.reportBusy
                running: dialog.spectrum.reportBusy
            }

            Text {
                objectName: "reportMessage"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: Theme.textPrimary
                visible: dialog.spectrum.reportMessage !== ""
                text: dialog.spectrum.reportMessage
            }
        }
    }

    footer: RowLayout {
        spacing: Theme.spacing8

        Item {
            Layout.fillWidth: true
        }

        AppButton {
            objectName: "closeButton"
            // The same bottom margin as its neighbour keeps both buttons on one line.
            Layout.bottomMargin: Theme.spacing16
            text: qsTr("Close")
            onClicked: dialog.close()
        }

        AppButton {
            objectName: "chooseFileButton"
            Layout.rightMargin: Theme.spacing16
            Layout.bottomMargin: Theme.spacing16
            buttonKind: AppButton.Primary
            text: qsTr("Choose file…")
            enabled: dialog.formatAvailable
            onClicked: dialog.chooseDestination()
        }
    }

    ThemedFileDialog {
        id: destinationDialog
        objectName: "destinationDialog"
        popupOverlay: scroll.Overlay.overlay
        // A dialog inside a popup finds no window of its own.
        parentWindow: scroll.Window.window
        title: qsTr("Save analysis export")
        fileMode: FileDialog.SaveFile
        defaultSuffix: dialog.extensions[dialog.pendingFormat]
        nameFilters: [qsTr("Selected format (*.%1)").arg(dialog.extensions[dialog.pendingFormat])]
        onAccepted: dialog.exportTo(destinationDialog.selectedFile)
    }

    LocalFileNames {
        id: files
    }

    ReplaceFileQuestion {
        id: replaceQuestion
        objectName: "replaceQuestion"
        parent: scroll.Overlay.overlay
        onAnswered: (replace) => {
            if (replace)
                dialog.spectrum.exportAnalysis(replaceQuestion.file, dialog.pendingFormat, dialog.pendingLogarithmic)
            else if (dialog.visible)
                Qt.callLater(dialog.returnToDestination)
        }
    }
}
