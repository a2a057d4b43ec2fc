import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VexoZavara.Ui 1.0
import "../theme"

// Asks whether a file that already exists is to be replaced. Keeping it is the default: Enter,
// Escape and any other way of closing the question keep the file; only "Replace" replaces it.
QuestionDialog {
    id: question

    // The file asked about, a local-file URL, and its name and folder as the user reads them.
    property url file
    readonly property string fileName: files.fileName(question.file)
    readonly property string folderPath: {
        const path = files.localPath(question.file)
        const slash = path.lastIndexOf("/")
        return slash > 0 ? path.substring(0, slash) : "/"
    }
    property bool replaceChosen: false

    // The question's answer, once it has closed: true only after "Replace".
    signal answered(bool replace)

    function ask(file) {
        question.file = file
        question.replaceChosen = false
        question.open()
    }

    function replace() {
        question.replaceChosen = true
        question.close()
    }

    LocalFileNames {
        id: files
    }

    title: qsTr("Replace existing file?")
    onOpened: keepButton.forceActiveFocus()
    onClosed: question.answered(question.replaceChosen)

    contentItem: ColumnLayout {
        spacing: Theme.spacing16

        Keys.onReturnPressed: (event) => question.answerKey(event)
        Keys.onEnterPressed: (event) => question.answerKey(event)

        Label {
            objectName: "replaceQuestion"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            text: qsTr("A file named “%1” already exists in %2. Replacing it overwrites its contents.")
                .arg(question.fileName).arg(question.folderPath)
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: Theme.spacing8

            AppButton {
                id: replaceButton
                objectName: "replaceButton"
                text: qsTr("Replace")
                onClicked: question.replace()
            }
            AppButton {
                id: keepButton
                objectName: "keepFileButton"
                text: qsTr("Keep file")
                buttonKind: AppButton.Primary
                onClicked: question.close()
            }
        }
    }

    // Enter answers with the button that has the focus, which is "Keep file" unless the user
    // moved to "Replace".
    function answerKey(event) {
        event.accepted = true
        if (replaceButton.activeFocus)
            question.replace()
        else
            question.close()
    }
}
