import QtQuick
import QtTest
import "qrc:/ui/qml/components"
import "qrc:/ui/qml/theme"

Item {
    id: root
    width: 600
    height: 400

    Component {
        id: buttonComponent
        AppButton { text: "Start amplification" }
    }
    Component {
        id: iconComponent
        IconButton { toolTipText: "Play" }
    }
    Component {
        id: rowComponent
        InfoRow { width: 300; label: "Frame rate"; value: "240.000 FPS" }
    }
    Component {
        id: spinnerComponent
        ActivitySpinner { }
    }

    TestCase {
        name: "Controls"
        when: windowShown

        function test_button_kinds_data() {
            return [
                { tag: "primary", kind: AppButton.Primary, background: Theme.primary, text: Theme.textOnPrimary },
                { tag: "secondary", kind: AppButton.Secondary, background: Theme.surfaceRaised, text: Theme.textPrimary },
                { tag: "ghost", kind: AppButton.Ghost, background: Qt.rgba(0, 0, 0, 0), text: Theme.textPrimary }
            ]
        }

        function test_button_kinds(data) {
            const button = createTemporaryObject(buttonComponent, root, { buttonKind: data.kind })
            verify(button !== null)
            compare(button.implicitHeight, Theme.controlHeight)
            verify(button.implicitWidth >= 112)
            compare(Qt.colorEqual(button.background.color, data.background), true)
            compare(Qt.colorEqual(button.contentItem.color, data.text), true)
            button.enabled = false
            compare(Qt.colorEqual(button.background.color, Theme.disabledSurface), true)
            compare(Qt.colorEqual(button.contentItem.color, Theme.textMuted), true)
        }

        function test_default_kind_and_tooltip() {
            const button = createTemporaryObject(buttonComponent, root, { toolTipText: "Runs the amplification" })
            compare(button.buttonKind, AppButton.Secondary)
            compare(button.Accessible.name, "Start amplification")
            compare(button.Accessible.description, "Runs the amplification")
        }

        function test_icon_button() {
            const button = createTemporaryObject(iconComponent, root)
            compare(button.implicitWidth, 36)
            compare(button.implicitHeight, 36)
            compare(button.Accessible.name, "Play")
            button.enabled = false
            compare(button.contentItem.opacity, 0.35)
        }

        function test_info_row() {
            const row = createTemporaryObject(rowComponent, root)
            verify(row !== null)
            compare(row.spacing, 12)
        }

        function test_spinner() {
            const spinner = createTemporaryObject(spinnerComponent, root)
            compare(spinner.width, 24)
            compare(spinner.running, true)
            compare(Qt.colorEqual(spinner.indicatorColor, Theme.primary), true)
        }
    }
}
