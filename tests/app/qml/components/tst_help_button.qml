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

        // A help text longer than the dialog scrolls, and its lines end left of the scroll bar.
        function test_long_text_keeps_clear_of_the_scroll_bar() {
            let text = ""
            for (let i = 0; i < 40; ++i)
                text += "The spectrum is measured over the selected region of the first frames. "
            const button = createTemporaryObject(buttonComponent, root, { helpText: text })
            button.openHelp()
            tryCompare(button, "helpVisible", true)
            const body = findChild(Overlay.overlay, "helpBodyText")
            verify(body !== null)
            // The scroll view around the text holds its vertical bar among its children.
            let bar = null
            for (let item = body.parent; item && !bar; item = item.parent) {
                const children = item.children || []
                for (let i = 0; i < children.length; ++i) {
                    if (children[i].orientation === Qt.Vertical && children[i].policy !== undefined)
                        bar = children[i]
                }
            }
            verify(bar !== null)
            tryVerify(function() { return bar.visible && bar.width > 0 })
            waitForRendering(body)
            const barLeft = bar.mapToItem(null, 0, 0).x
            const textRight = body.mapToItem(null, body.width, 0).x
            verify(textRight <= barLeft, "text ends at " + textRight + ", scroll bar starts at " + barLeft)
            button.closeHelp()
            tryCompare(button, "helpVisible", false)
        }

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
