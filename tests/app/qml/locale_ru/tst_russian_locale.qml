import QtQuick
import QtQuick.Controls
import QtTest
import VexoTest 1.0
import "qrc:/ui/qml/components"
import "qrc:/ui/qml/components/DecimalFormat.js" as DecimalFormat

Item {
    id: root
    width: 800
    height: 600

    Component {
        id: fieldComponent
        NumericField { value: 120; inputEnabled: true }
    }

    Component {
        id: helpComponent
        HelpButton { helpTitle: "Band"; helpText: "Text" }
    }

    Component {
        id: appComponent
        ApplicationController { }
    }

    CameraTestHooks { id: cameraHooks }
    TestClips { id: clips }

    SignalSpy {
        id: committedSpy
        signalName: "valueCommitted"
    }

    TestCase {
        name: "RussianLocale"
        when: windowShown

        function init() {
            committedSpy.target = null
            committedSpy.clear()
        }

        function test_locale_is_russian() {
            compare(Qt.locale().name, "ru_RU")
        }

        function test_catalogues_data() {
            return [
                { tag: "interface", context: "vexo::ui::controllers::VideoSessionController",
                  source: "No video file was selected.", expected: "Видеофайл не выбран." },
                { tag: "engine", context: "VideoProcessingPipeline",
                  source: "Processing frames", expected: "Обработка кадров" },
                { tag: "media", context: "LibavVideoSource",
                  source: "The video file is not open.", expected: "Видеофайл не открыт." },
                { tag: "camera controller", context: "vexo::ui::controllers::CameraController",
                  source: "Restoring the camera connection\u2026", expected: "Восстановление подключения к камере\u2026" },
                { tag: "camera advice", context: "vexo::ui::controllers::CameraController",
                  source: "No active GoPro USB network adapter. Check the data cable, set the camera's USB connection to GoPro Connect and check that the kernel's cdc_ncm driver is loaded.",
                  expected: "Нет активного сетевого USB-адаптера GoPro. Проверьте кабель для передачи данных, выберите в камере режим USB-подключения GoPro Connect и убедитесь, что драйвер ядра cdc_ncm загружен." },
                { tag: "number field range", context: "NumericField",
                  source: "Allowed range: %1 to %2", expected: "Допустимый диапазон: от %1 до %2" },
                { tag: "camera dialog", context: "CameraConnectionDialog",
                  source: "No cameras found", expected: "Камеры не найдены" },
                { tag: "camera viewport", context: "CameraLiveViewport",
                  source: "Recording on camera: %1 s", expected: "Запись на камере: %1 с" },
                { tag: "replace question", context: "ReplaceFileQuestion",
                  source: "Keep file", expected: "Оставить файл" },
                { tag: "file dialog refusal", context: "ThemedFileDialog",
                  source: "The folder %1 does not exist.", expected: "Папка %1 не существует." }
            ]
        }

        function test_catalogues(data) {
            compare(qsTranslate(data.context, data.source), data.expected)
        }

        function test_numeric_field_uses_the_decimal_comma() {
            const field = createTemporaryObject(fieldComponent, root)
            const input = findChild(field, "numericInput")
            compare(input.text, "120,00")
            committedSpy.target = field
            input.forceActiveFocus()
            input.selectAll()
            keyClick(Qt.Key_Delete)
            keyClick("7")
            keyClick(",")
            keyClick("5")
            keyClick(Qt.Key_Return)
            compare(committedSpy.count, 1)
            compare(committedSpy.signalArguments[0][0], 7.5)
        }

        // Either separator reads as the decimal one in Russian too: "2.5" is never read as 25.
        function test_numeric_field_separators_in_russian_data() {
            return [
                { tag: "comma", typed: "1,5", committed: 1.5 },
                { tag: "point", typed: "1.5", committed: 1.5 },
                { tag: "point, two decimals", typed: "2.25", committed: 2.25 },
                { tag: "leading point", typed: ".5", committed: 0.5 }
            ]
        }

        function test_numeric_field_separators_in_russian(data) {
            const field = createTemporaryObject(fieldComponent, root)
            const input = findChild(field, "numericInput")
            committedSpy.target = field
            input.forceActiveFocus()
            input.selectAll()
            keyClick(Qt.Key_Delete)
            for (const c of data.typed)
                keyClick(c)
            compare(input.text, data.typed)
            keyClick(Qt.Key_Return)
            compare(committedSpy.count, 1)
            compare(committedSpy.signalArguments[0][0], data.committed)
        }

        // Without group separators, as the field reads what it shows.
        function test_numeric_field_range_in_russian() {
            const field = createTemporaryObject(fieldComponent, root, { minimumValue: 0.5, maximumValue: 10000, decimals: 1 })
            compare(field.rangeText, "Допустимый диапазон: от 0,5 до 10000")
            field.value = 12345.5
            compare(findChild(field, "numericInput").text, "12345,5")
        }

        function test_decimal_format() {
            compare(DecimalFormat.fixed(2.5, 2), "2,5")
            compare(DecimalFormat.fixed(1234.5, 1), "1\u00a0234,5")
        }

        function test_main_window_in_russian() {
            const app = createTemporaryObject(appComponent, root)
            const component = Qt.createComponent("qrc:/ui/qml/Main.qml")
            verify(component.status === Component.Ready, component.errorString())
            const window = component.createObject(null, { applicationController: app })
            tryCompare(window, "visible", true)
            compare(findChild(window.contentItem, "openVideoButton").text, "Открыть видео")
            compare(findChild(window.contentItem, "statusText").text, "Готово к открытию видео")
            compare(findChild(window.contentItem, "sourceNameText").text, "Видео не выбрано")
            // The camera controller's own texts come from the same catalogue.
            compare(app.camera.batteryText, "Неизвестно")
            window.allowClose = true
            window.close()
            window.destroy()
        }

        // The first visible button box under the item (a file dialog's footer).
        function buttonBoxUnder(item) {
            if (item.visible && typeof item.standardButton === "function" && item.standardButtons !== undefined)
                return item
            const children = item.children || []
            for (let i = 0; i < children.length; ++i) {
                const found = buttonBoxUnder(children[i])
                if (found)
                    return found
            }
            return null
        }

        // Qt's own texts: the standard buttons of a message dialog and of a file dialog.
        function test_standard_buttons_in_russian() {
            const app = createTemporaryObject(appComponent, root)
            const component = Qt.createComponent("qrc:/ui/qml/Main.qml")
            verify(component.status === Component.Ready, component.errorString())
            const window = component.createObject(null, { applicationController: app })
            tryCompare(window, "visible", true)

            const question = findChild(window, "busyCloseDialog")
            verify(question)
            question.open()
            tryCompare(question, "opened", true)
            compare(question.standardButton(Dialog.Yes).text, "Да")
            compare(question.standardButton(Dialog.No).text, "Нет")
            question.close()

            const about = findChild(window, "aboutDialog")
            about.open()
            tryCompare(about, "opened", true)
            compare(about.standardButton(Dialog.Close).text, "Закрыть")
            about.close()

            compare(window.diagnosticUiAction({ action: "open_dialog", dialog: "open_video" }), { ok: true })
            const overlay = window.contentItem.parent
            let box = null
            tryVerify(function() { box = buttonBoxUnder(overlay); return box !== null }, 5000)
            compare(box.standardButton(Dialog.Open).text, "Открыть")
            compare(box.standardButton(Dialog.Cancel).text, "Отмена")

            window.allowClose = true
            window.close()
            window.destroy()
        }

        // Qt's own file dialog has no Russian for its footer's labels nor for size units: the
        // program gives its own.
        function test_file_dialog_labels_and_sizes_in_russian() {
            verify(clips.write("clip.mp4", 30, 64, 48, 30).toString().length > 0)
            const app = createTemporaryObject(appComponent, root)
            const component = Qt.createComponent("qrc:/ui/qml/Main.qml")
            verify(component.status === Component.Ready, component.errorString())
            const window = component.createObject(null, { applicationController: app })
            tryCompare(window, "visible", true)
            cameraHooks.publishFinishedRecording(app.camera, "12345678-1234-1234-1234-123456789abc", "GX010001.MP4")
            const dialog = findChild(window, "saveCameraDialog")
            tryVerify(function() { return dialog.visible && dialog.themedPopup !== null && dialog.prepared }, 5000)
            dialog.currentFolder = clips.folderUrl()
            const popup = dialog.themedPopup
            function labelTexts(item, texts) {
                if (item.text !== undefined && item.color !== undefined && item.selectByMouse === undefined
                        && item.visible)
                    texts.push(item.text)
                for (let i = 0; i < item.children.length; ++i)
                    labelTexts(item.children[i], texts)
                return texts
            }
            const footer = labelTexts(popup, [])
            verify(footer.indexOf("Имя файла") >= 0, footer.join(" | "))
            verify(footer.indexOf("Фильтр") >= 0, footer.join(" | "))
            verify(footer.indexOf("File name") < 0 && footer.indexOf("Filter") < 0, footer.join(" | "))
            compare(dialog.acceptButton().text, "Сохранить")
            let row = null
            tryVerify(function() {
                row = findChild(popup, "fileDialogDelegate0")
                return row && row.fileName === "clip.mp4"
            }, 5000)
            const sizes = labelTexts(row.contentItem, []).filter(function(text) {
                return text !== row.fileName && text.indexOf(":") < 0
            })
            verify(sizes.length === 1, sizes.join(" | "))
            verify(/^\d+,\d\d КиБ$/.test(sizes[0]) || /^\d+ байт$/.test(sizes[0]), sizes[0])
            dialog.close()
            window.allowClose = true
            window.close()
            window.destroy()
        }

        function test_help_button_texts() {
            const button = createTemporaryObject(helpComponent, root)
            compare(button.Accessible.name, "Справка: Band")
            button.openHelp()
            tryCompare(button, "helpVisible", true)
            compare(findChild(Overlay.overlay, "helpCloseButton").text, "Закрыть")
            button.closeHelp()
        }
    }
}
