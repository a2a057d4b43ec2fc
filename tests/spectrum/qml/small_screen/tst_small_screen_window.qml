import QtQuick
import QtQuick.Controls
import QtTest
import VexoTest 1.0
import "qrc:/ui/qml/theme"
import "../../../app/qml/theme_contrast.js" as ThemeContrast

// The whole window on a 1280 x 720 screen, with a real analysis in the result pane.
TestCase {
    id: test
    name: "SmallScreenWindow"

    property var window: null

    ApplicationController { id: app }
    VibrationClips { id: clips }

    function initTestCase() {
        const component = Qt.createComponent("qrc:/ui/qml/Main.qml")
        verify(component.status === Component.Ready, component.errorString())
        window = component.createObject(null, { applicationController: app })
        verify(window)
        tryCompare(window, "visible", true)
        const clip = clips.writeVibrationClip("vibration.nut", 203, 121, 100, 0.3, false)
        verify(clip.toString().length > 0)
        window.acceptOpenVideo(clip)
        tryVerify(function() { return app.videoSession.ready && app.spectrum.available }, 30000)
        verify(app.spectrum.startAnalysis(100, 0, 2))
        tryVerify(function() { return !app.spectrum.busy && app.spectrum.ready }, 60000)
        verify(app.spectrum.candidates.length > 0)
        compare(window.diagnosticUiAction({ action: "select_section", section: "spectrum" }), { ok: true })
    }

    function cleanupTestCase() {
        if (window) {
            window.allowClose = true
            window.close()
            window.destroy()
        }
    }

    function test_start_size_fits_the_screen() {
        verify(window.width >= window.minimumWidth && window.height >= window.minimumHeight)
        verify(window.x >= 0 && window.y >= 0, "at " + window.x + ", " + window.y)
        verify(window.x + window.width <= Screen.desktopAvailableWidth, "width " + window.width)
        verify(window.y + window.height <= Screen.desktopAvailableHeight, "height " + window.height)
    }

    function resultPane() {
        const pane = findChild(window.contentItem, "spectrumResult")
        verify(pane)
        return pane
    }

    // The bottom of every part that must be seen lies inside the pane once its content is
    // scrolled to the end, and the pane scrolls only as far as its content goes.
    function test_views_are_whole_data() {
        return [
            { tag: "spectrum axis and candidate labels", representation: 0, view: "spectrumPlot", part: "" },
            { tag: "band map legend", representation: 1, view: "bandMap", part: "mapLegend" },
            { tag: "phase map legend", representation: 4, view: "phaseMap", part: "mapLegend" }
        ]
    }

    function test_views_are_whole(data) {
        const pane = resultPane()
        pane.representation = data.representation
        const view = findChild(pane, data.view)
        verify(view)
        const part = data.part.length > 0 ? findChild(view, data.part) : view
        verify(part)
        tryVerify(function() { return part.visible && part.height > 0 })
        if (data.view === "spectrumPlot")
            tryVerify(function() { return view.labelLayout.labels.length > 0 })
        const scroll = findChild(pane, "spectrumPaneScroll")
        verify(scroll)
        waitForRendering(window.contentItem)
        scroll.contentY = Math.max(0, scroll.contentHeight - scroll.height)
        waitForRendering(window.contentItem)
        const bottom = part.mapToItem(scroll, 0, part.height).y
        verify(bottom <= scroll.height + 0.5, data.view + " ends at " + bottom + " of " + scroll.height)
        if (data.view === "spectrumPlot") {
            // The lowest label row and the axis texts lie above the plot's bottom edge.
            const lowest = view.plotBottom + 38 + 24 * view.labelRows
            verify(lowest <= view.height + 0.5, "labels end at " + lowest + " of " + view.height)
        }
        scroll.contentY = 0
    }

    // The wheel scrolls the pane over its header and over its scroll bar.
    function test_wheel_scrolls_the_pane_data() {
        return [ { tag: "over the header", item: "spectrumHeader" }, { tag: "over the scroll bar", item: "spectrumPaneScrollBar" } ]
    }

    function test_wheel_scrolls_the_pane(data) {
        const pane = resultPane()
        pane.representation = 0
        const scroll = findChild(pane, "spectrumPaneScroll")
        const target = findChild(pane, data.item)
        verify(scroll && target)
        tryVerify(function() { return scroll.contentHeight > scroll.height })
        scroll.contentY = 0
        mouseWheel(target, target.width / 2, target.height / 2, 0, -120)
        tryVerify(function() { return scroll.contentY > 0 }, 2000, "contentY " + scroll.contentY)
        scroll.contentY = 0
    }

    function test_phase_component_box_shows_whole_entries() {
        const pane = resultPane()
        pane.representation = 4
        const box = findChild(pane, "phaseComponentSelector")
        verify(box)
        tryVerify(function() { return box.visible && box.width > 0 })
        const field = box.contentItem
        const room = field.width - field.leftPadding - field.rightPadding
        metrics.font = box.font
        for (let i = 0; i < box.model.length; ++i) {
            metrics.text = box.model[i]
            verify(metrics.advanceWidth <= room + 0.5,
                   box.model[i] + " needs " + metrics.advanceWidth + " of " + room)
        }
    }

    // The result pane's combo boxes and the export dialog's format box read at 4.5:1 or more in
    // every state the mouse brings them into, their lists included.
    function test_combo_boxes_read_in_every_state_data() {
        return [
            { tag: "candidate", box: "candidateSelector", representation: 1, dialog: "" },
            { tag: "phase component", box: "phaseComponentSelector", representation: 4, dialog: "" },
            { tag: "export format", box: "formatBox", representation: 0, dialog: "analysis_export" }
        ]
    }

    function test_combo_boxes_read_in_every_state(data) {
        const pane = resultPane()
        pane.representation = data.representation
        if (data.dialog.length > 0)
            compare(window.diagnosticUiAction({ action: "open_dialog", dialog: data.dialog }), { ok: true })
        const box = findChild(data.dialog.length > 0 ? window : pane, data.box)
        verify(box, data.box)
        tryVerify(function() { return box.visible && box.width > 0 && box.count > 0 }, 5000, data.box + " is shown")
        // A dialog that has just opened is drawn in full once its opening transition ended.
        wait(Theme.animationDuration * 3)
        ThemeContrast.verifyComboStates(test, window, box, Theme.primary)
        if (data.dialog.length > 0) {
            compare(window.diagnosticUiAction({ action: "close_dialog", dialog: data.dialog }), { ok: true })
            tryVerify(function() { return !box.visible })
        }
    }

    // The entry of the spectrum's band menu reads while lit and while pressed.
    function test_band_menu_entry_reads() {
        const pane = resultPane()
        pane.representation = 0
        const menu = findChild(pane, "bandMenu")
        const entry = findChild(pane, "applyBandMenuItem")
        verify(menu && entry)
        menu.popup(pane, pane.width / 3, pane.height / 3)
        tryVerify(function() { return menu.opened }, 5000, "the menu opens")
        verify(entry.enabled, "the band can be applied")
        ThemeContrast.verifyReads(test, window, entry, 2, 2, entry.contentItem, "menu entry")
        // Lit as the keys or, on a desktop with hover effects, the mouse light it.
        keyClick(Qt.Key_Down)
        tryVerify(function() { return entry.highlighted }, 2000, "the entry is lit")
        ThemeContrast.verifyReads(test, window, entry, 2, 2, entry.contentItem, "menu entry lit")
        mousePress(entry, entry.width / 2, entry.height / 2)
        tryVerify(function() { return entry.down }, 2000, "the entry is pressed")
        ThemeContrast.verifyReads(test, window, entry, 2, 2, entry.contentItem, "menu entry pressed")
        // Released away from the entry: nothing is applied.
        mouseRelease(entry, entry.width / 2, -entry.height)
        menu.close()
        tryVerify(function() { return !menu.visible })
    }

    TextMetrics {
        id: metrics
        font.pixelSize: 14
    }
}
