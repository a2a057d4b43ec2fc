import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/ui/qml/components"

Item {
    id: root
    width: 800
    height: 600

    Component {
        id: buttonComponent
        HelpButton {
            helpTitle: "Band"
            helpText: "The band selects the frequencies that are amplified."
        }
    }

    TestCase {
        name: "HelpButton"
        when: windowShown

        function test_open_and_close() {
            const button = createTemporaryObject(buttonComponent, root)
            verify(button !== null)
            compare(button.Accessible.name, "Help: Band")
            compare(button.helpVisible, false)
            mouseClick(button)
            tryCompare(button, "helpVisible", true)
            const close = findChild(Overlay.overlay, "helpCloseButton")
            verify(close !== null)
            compare(close.text, "Close")

            keyClick(Qt.Key_Escape)
            tryCompare(button, "helpVisible", false)
            tryCompare(button, "activeFocus", true)

            button.openHelp()
            tryCompare(button, "helpVisible", true)
            button.closeHelp()
            tryCompare(button, "helpVisible", false)
        }
    }
}
