import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import "../theme"

// A file dialog that reads well under the dark theme. Where the desktop offers no native dialog,
// Qt draws its own inside the window: its title band, location bar and footer are then painted in
// the theme's colours, a save dialog's accept button reads "Save", and a path typed into the
// location bar that names neither a folder nor a file that can be chosen is answered with a
// message under the bar instead of being dropped silently.
FileDialog {
    id: dialog

    // The overlay of the window the dialog opens in; Qt's own dialog is drawn there.
    property Item popupOverlay: null
    // The message shown for the last ignored location, empty when none is shown.
    readonly property string locationMessage: locationTip.visible ? locationTip.text : ""

    property Item themedPopup: null
    property Item locationBar: null
    property string typedLocation: ""

    acceptLabel: fileMode === FileDialog.SaveFile ? qsTr("Save") : ""

    onVisibleChanged: {
        if (visible) {
            dialog.typedLocation = ""
            Qt.callLater(dialog.applyTheme)
        } else {
            locationTip.close()
        }
    }

    // Opens on a suggested file. The folder goes first, since moving to another folder drops the
    // name chosen before; an empty suggestion keeps the folder used last and an empty name.
    function openAt(suggested) {
        const text = suggested.toString()
        const slash = text.lastIndexOf("/")
        if (slash > 0)
            dialog.currentFolder = text.substring(0, slash)
        dialog.selectedFile = suggested
        dialog.open()
    }

    function descendant(item, accept) {
        if (!item)
            return null
        if (accept(item))
            return item
        const children = item.children || []
        for (let i = 0; i < children.length; ++i) {
            const found = dialog.descendant(children[i], accept)
            if (found)
                return found
        }
        return null
    }

    // The popup item of Qt's own dialog for this dialog: the overlay child whose title label
    // carries this dialog's title. Null for a native dialog.
    function findPopup() {
        if (!dialog.popupOverlay)
            return null
        const children = dialog.popupOverlay.children
        for (let i = 0; i < children.length; ++i) {
            const child = children[i]
            if (!child.visible || child.palette === undefined)
                continue
            const title = dialog.descendant(child, function(item) {
                return item.objectName === "dialogTitleBarLabel"
            })
            if (title && title.text === dialog.title)
                return child
        }
        return null
    }

    // Qt keeps the popup and the items in it from one opening to the next: a popup themed once
    // stays themed and wired.
    function applyTheme() {
        const popup = dialog.findPopup()
        if (!popup || popup === dialog.themedPopup)
            return
        const p = popup.palette
        p.window = Theme.background
        p.windowText = Theme.textPrimary
        p.light = Theme.surface
        p.midlight = Theme.surfaceRaised
        p.mid = Theme.border
        p.dark = Theme.borderStrong
        p.shadow = Theme.viewport
        p.base = Theme.viewport
        p.alternateBase = Theme.surfaceRaised
        p.text = Theme.textPrimary
        p.placeholderText = Theme.textMuted
        p.button = Theme.surfaceHover
        p.buttonText = Theme.textPrimary
        p.brightText = Theme.textPrimary
        p.highlight = Theme.primary
        p.highlightedText = Theme.textOnPrimary
        p.toolTipBase = Theme.surfaceRaised
        p.toolTipText = Theme.textPrimary

        // Qt's dialog takes a typed name only when editing finishes, so its accept button stays
        // disabled while a name is typed into an empty field. Each edit is handed over at once,
        // and Enter in the field saves, as the accept button does.
        const nameField = dialog.descendant(popup, function(item) {
            return item.objectName === "fileNameTextField"
        })
        if (nameField) {
            nameField.textEdited.connect(function() { nameField.editingFinished() })
            nameField.accepted.connect(function() { Qt.callLater(dialog.pressAccept) })
        }

        const bar = dialog.descendant(popup, function(item) {
            return item.upButton !== undefined && item.textField !== undefined
        })
        if (bar) {
            // The location bar's own background is a plain white rectangle.
            if (bar.background && bar.background.color !== undefined)
                bar.background.color = Theme.viewport
            if (bar.textField) {
                bar.textField.textEdited.connect(function() {
                    dialog.typedLocation = bar.textField.text
                })
                bar.textField.accepted.connect(dialog.locationAccepted)
            }
        }
        dialog.locationBar = bar
        dialog.themedPopup = popup
    }

    function acceptButton() {
        const box = dialog.descendant(dialog.themedPopup, function(item) {
            return item.standardButton !== undefined && item.standardButtons !== undefined
        })
        return box ? box.standardButton(Dialog.Open) : null
    }

    function pressAccept() {
        const button = dialog.acceptButton()
        if (dialog.visible && button && button.enabled && button.visible)
            button.clicked()
    }

    function folderPath(url) {
        const text = url.toString()
        return text.startsWith("file://") ? decodeURIComponent(text.substring(7)) : text
    }

    function trimmed(path) {
        return path.length > 1 && path.endsWith("/") ? path.substring(0, path.length - 1) : path
    }

    // Qt's own dialog has handled the typed location first: it moved to a folder, or chose a
    // file and closed. When it did neither, the location is answered here.
    function locationAccepted() {
        const typed = dialog.typedLocation.trim()
        dialog.typedLocation = ""
        const before = dialog.folderPath(dialog.currentFolder)
        Qt.callLater(function() {
            if (!dialog.visible || typed === "")
                return
            const now = dialog.folderPath(dialog.currentFolder)
            if (now !== before || dialog.trimmed(typed) === dialog.trimmed(now))
                return
            dialog.showLocationMessage(qsTr("No file or folder can be opened at %1.").arg(typed))
        })
    }

    function showLocationMessage(text) {
        if (!dialog.locationBar)
            return
        locationTip.parent = dialog.locationBar
        locationTip.text = text
        locationTip.open()
    }

    ToolTip {
        id: locationTip
        objectName: "fileDialogLocationMessage"
        y: parent ? parent.height + Theme.spacing4 : 0
        timeout: 6000
        contentItem: Label {
            text: locationTip.text
            color: Theme.warning
            wrapMode: Text.Wrap
        }
        background: Rectangle {
            color: Theme.surfaceRaised
            border.color: Theme.warning
            radius: Theme.radiusSmall
        }
    }
}
