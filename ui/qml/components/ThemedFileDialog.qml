import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import VexoZavara.Ui 1.0
import "../theme"

// A file dialog that reads well under the dark theme. Where the desktop offers no native dialog,
// Qt draws its own inside the window: its title band, location bar, file list and footer are then
// painted in the theme's colours, a save dialog's accept button reads "Save", and a path typed
// into the location bar that names neither a folder nor a file that can be chosen is answered with
// a message under the bar instead of being dropped silently.
//
// In a save dialog the name in the file name field is kept exactly as typed. Qt's own dialog
// would rebuild a URL from the folder and the text whenever editing finishes, which drops a '#'
// or a '?', decodes a "%20" and cuts a name holding '/' to its last part; here the chosen file is
// built from the folder shown and the text as it stands (a name holding '/' names a file below the
// folder shown, refused with a message when that folder does not exist), and that file is what
// Qt's dialog holds as its selection, so accepting it, by Save or by Enter, hands it over unchanged.
FileDialog {
    id: dialog

    // The overlay of the window the dialog opens in; Qt's own dialog is drawn there.
    property Item popupOverlay: null
    // The message shown for the last ignored location, empty when none is shown.
    readonly property string locationMessage: locationTip.visible ? locationTip.text : ""
    // Why the typed name names no file that can be saved, empty while it names one.
    readonly property string nameMessage: dialog.nameRefusal

    property Item themedPopup: null
    property Item locationBar: null
    property Item nameField: null
    property Item fileList: null
    // Qt's own dialog behind this one: the folder it shows and the file it holds as selected.
    property var qtDialog: null
    property string typedLocation: ""

    // The file the name field names in a save dialog (LocalFileNames.resolve).
    property var nameTarget: ({ path: "", url: "", namesFolder: false, missingFolder: "" })
    property string nameRefusal: ""
    property string shownFolder: ""
    property bool syncing: false
    property bool adopting: false
    // Set once the opened dialog has taken its suggestion; until then Qt's own changes of folder
    // and selection while it opens are its suggestion, not the user's.
    property bool prepared: false

    readonly property bool saving: dialog.fileMode === FileDialog.SaveFile

    acceptLabel: dialog.saving ? qsTr("Save") : ""

    onVisibleChanged: {
        if (visible) {
            dialog.typedLocation = ""
            Qt.callLater(dialog.prepare)
        } else {
            dialog.prepared = false
            locationTip.close()
            dialog.nameRefusal = ""
        }
    }

    // Opens on a suggested file. The folder goes first, since moving to another folder drops the
    // name chosen before. An empty suggestion opens on an empty name in the given folder, or in
    // the folder shown last when none is given.
    function openAt(suggested, folder) {
        const text = suggested ? suggested.toString() : ""
        dialog.prepared = false
        if (text !== "") {
            const slash = text.lastIndexOf("/")
            if (slash > 0)
                dialog.currentFolder = text.substring(0, slash)
            dialog.selectedFile = suggested
        } else {
            const given = folder ? folder.toString() : ""
            const start = given !== "" ? given : dialog.currentFolder.toString()
            dialog.currentFolder = start
            // A selection of the folder itself opens Qt's dialog in that folder with no name; an
            // empty one would open it in the working folder.
            dialog.selectedFile = start.endsWith("/") ? start : start + "/"
        }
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

    function prepare() {
        if (dialog.prepared)
            return
        dialog.applyTheme()
        if (!dialog.visible || !dialog.qtDialog)
            return
        dialog.shownFolder = dialog.qtDialog.currentFolder.toString()
        if (dialog.saving && dialog.nameField) {
            dialog.adopting = true
            // Also drops Qt's binding of the field to its own selection for good.
            dialog.nameField.text = files.fileName(dialog.selectedFile)
            dialog.adopting = false
        }
        dialog.prepared = true
        // A tool tip that stood over the window (the save button's, say) does not stay over the
        // dialog.
        toolTip.putAway()
        dialog.nameEdited()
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
        // The current row of the file list and of the filter list is drawn on a dark blend of
        // the band colour and the accent: its text stays light.
        p.highlightedText = Theme.textPrimary
        p.toolTipBase = Theme.surfaceRaised
        p.toolTipText = Theme.textPrimary
        // A button that cannot be pressed, such as Save without a name, looks like one.
        p.disabled.button = Theme.disabledSurface
        p.disabled.buttonText = Theme.textMuted
        p.disabled.windowText = Theme.textMuted
        p.disabled.text = Theme.textMuted

        // Qt's catalogues have no translation of the footer's two labels, "File name" above
        // "Filter", which stand in the footer's grid beside the filter list.
        const filters = dialog.descendant(popup, function(item) {
            return item.objectName !== "fileDialogListView" && item.textRole !== undefined
                && item.currentText !== undefined
        })
        const labels = filters && filters.parent ? dialog.labelsIn(filters.parent) : []
        if (labels.length === 2) {
            labels[0].text = qsTr("File name")
            labels[1].text = qsTr("Filter")
        }

        const bar = dialog.descendant(popup, function(item) {
            return item.upButton !== undefined && item.textField !== undefined
        })
        if (bar) {
            // The location bar's own background is a plain white rectangle.
            if (bar.background && bar.background.color !== undefined)
                bar.background.color = Theme.viewport
            if (bar.textField) {
                dialog.readSelection(bar.textField)
                bar.textField.textEdited.connect(function() {
                    dialog.typedLocation = bar.textField.text
                })
                bar.textField.accepted.connect(dialog.locationAccepted)
                bar.textField.visibleChanged.connect(dialog.keepAcceptState)
            }
            dialog.qtDialog = bar.dialog || null
        }
        dialog.locationBar = bar

        const list = dialog.descendant(popup, function(item) {
            return item.objectName === "fileDialogListView"
        })
        dialog.fileList = list
        if (list && list.contentItem) {
            list.contentItem.childrenChanged.connect(function() {
                if (dialog)
                    dialog.localizeSizes(list)
            })
            dialog.localizeSizes(list)
        }

        const field = dialog.descendant(popup, function(item) {
            return item.objectName === "fileNameTextField"
        })
        dialog.nameField = field
        if (field && dialog.qtDialog) {
            dialog.readSelection(field)
            field.textChanged.connect(dialog.nameEdited)
            field.activeFocusChanged.connect(function() {
                if (dialog && !field.activeFocus)
                    Qt.callLater(dialog.takeBackNameFocus)
            })
            // Enter in the field saves, as the accept button does.
            field.accepted.connect(function() { Qt.callLater(dialog.pressAccept) })
            dialog.qtDialog.selectedFileChanged.connect(dialog.qtSelectionChanged)
            dialog.qtDialog.currentFolderChanged.connect(dialog.followFolder)
        }
        dialog.themedPopup = popup
        const button = dialog.acceptButton()
        if (button)
            button.enabledChanged.connect(dialog.keepAcceptState)
    }

    function labelsIn(grid) {
        const labels = []
        for (let i = 0; i < grid.children.length; ++i) {
            const item = grid.children[i]
            if (item.text !== undefined && item.color !== undefined && item.selectByMouse === undefined)
                labels.push(item)
        }
        return labels
    }

    // Selected text in a field is drawn in the accent with dark text, not on the light rows' text.
    function readSelection(field) {
        field.selectionColor = Theme.primary
        field.selectedTextColor = Theme.textOnPrimary
    }

    // Qt's list shows file sizes with the locale's units only where the locale has them; the
    // sizes are given the program's own translated units instead.
    function localizeSizes(list) {
        const rows = list.contentItem.children
        for (let i = 0; i < rows.length; ++i) {
            const row = rows[i]
            if (row.fileSize === undefined || row.fileIsDir === undefined || !row.contentItem)
                continue
            const column = row.contentItem.children[0]
            const details = column && column.children.length > 1 ? column.children[1] : null
            const label = details && details.children.length > 0 ? details.children[0] : null
            if (label && label.text !== undefined)
                dialog.bindSize(label, row)
        }
    }

    function bindSize(label, row) {
        label.text = Qt.binding(function() { return dialog.sizeText(row.fileSize) })
    }

    function sizeText(bytes) {
        const units = [qsTr("%1 KiB"), qsTr("%1 MiB"), qsTr("%1 GiB"), qsTr("%1 TiB")]
        if (bytes < 1024)
            return qsTr("%1 bytes").arg(Number(bytes).toLocaleString(Qt.locale(), "f", 0))
        let value = bytes / 1024
        let power = 0
        while (value >= 1024 && power < units.length - 1) {
            value /= 1024
            ++power
        }
        return units[power].arg(Number(value).toLocaleString(Qt.locale(), "f", 2))
    }

    // The name field changed, by the user or by the dialog: the file it names becomes Qt's
    // selection, or none while it names no file.
    function nameEdited() {
        if (!dialog.saving || !dialog.qtDialog || !dialog.nameField || dialog.adopting || !dialog.prepared)
            return
        dialog.nameTarget = files.resolve(dialog.qtDialog.currentFolder, dialog.nameField.text,
                                          dialog.defaultSuffix)
        dialog.nameRefusal = dialog.nameTarget.missingFolder !== ""
            ? qsTr("The folder %1 does not exist.").arg(dialog.nameTarget.missingFolder) : ""
        dialog.holdTarget()
    }

    function holdTarget() {
        const url = dialog.nameTarget.path !== "" ? dialog.nameTarget.url : ""
        if (dialog.qtDialog.selectedFile.toString() !== url.toString()) {
            dialog.syncing = true
            dialog.qtDialog.selectedFile = url
            dialog.syncing = false
        }
        dialog.keepAcceptState()
    }

    // Qt changed its selection: a file or folder picked in the list or typed into the location
    // bar is taken as it is; a URL that Qt rebuilt from the field's text is replaced by the file
    // the text names.
    function qtSelectionChanged() {
        if (dialog.syncing || !dialog.saving || !dialog.nameField || !dialog.prepared)
            return
        if (dialog.followFolder())
            return
        const chosen = dialog.qtDialog.selectedFile
        const path = files.localPath(chosen)
        // While the user types a name, a selection of Qt's own (its list settling on a row once
        // a folder's listing has been read, say) does not replace the name.
        if (path === "" || chosen.toString() === dialog.nameTarget.url.toString()
                || dialog.nameField.activeFocus) {
            dialog.holdTarget()
            return
        }
        dialog.nameTarget = files.resolve(dialog.qtDialog.currentFolder, path, dialog.defaultSuffix)
        dialog.nameRefusal = ""
        dialog.adopting = true
        dialog.nameField.text = files.fileName(chosen)
        dialog.adopting = false
        dialog.holdTarget()
    }

    // Qt's dialog moved to another folder. A name that named that folder has done its work and is
    // cleared; any other name is kept and now names a file in the new folder. True when it moved.
    function followFolder() {
        if (!dialog.saving || !dialog.qtDialog || !dialog.nameField || !dialog.prepared)
            return false
        const folder = dialog.qtDialog.currentFolder.toString()
        if (folder === dialog.shownFolder)
            return false
        dialog.shownFolder = folder
        const entered = dialog.nameTarget.namesFolder
            && dialog.withoutSlash(dialog.nameTarget.path) === dialog.withoutSlash(files.localPath(folder))
        if (entered && dialog.nameField.text !== "")
            dialog.nameField.text = ""
        else
            dialog.nameEdited()
        return true
    }

    // Qt's list gives its current row the focus once a folder's listing has been read, which can
    // be while the user is typing a name: the rest of the name would go to the list. Focus that
    // the list took by itself, not by a click or a key of the user's, goes back to the name field.
    function takeBackNameFocus() {
        if (!dialog.visible || !dialog.saving || !dialog.prepared || !dialog.nameField || !dialog.fileList
                || !dialog.popupOverlay)
            return
        const item = dialog.popupOverlay.Window.activeFocusItem
        if (!item || item.focusReason !== Qt.OtherFocusReason)
            return
        for (let parent = item; parent; parent = parent.parent) {
            if (parent === dialog.fileList) {
                dialog.nameField.forceActiveFocus()
                return
            }
        }
    }

    function withoutSlash(path) {
        return path.length > 1 && path.endsWith("/") ? path.substring(0, path.length - 1) : path
    }

    // Qt enables its accept button by rules of its own; in a save dialog it is enabled exactly
    // while the name field names a file or a folder and the location bar is not being edited.
    function keepAcceptState() {
        if (!dialog.saving || !dialog.nameField || !dialog.prepared)
            return
        const button = dialog.acceptButton()
        if (!button)
            return
        const editingLocation = !!dialog.locationBar && !!dialog.locationBar.textField
            && dialog.locationBar.textField.visible
        const wanted = dialog.nameTarget.path !== "" && !editingLocation
        if (button.enabled !== wanted)
            button.enabled = wanted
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

    // Qt's own dialog has handled the typed location first: it moved to a folder, or chose a
    // file and closed. When it did neither, the location is answered here.
    function locationAccepted() {
        const typed = dialog.typedLocation.trim()
        dialog.typedLocation = ""
        const before = files.localPath(dialog.currentFolder)
        Qt.callLater(function() {
            if (!dialog.visible || typed === "")
                return
            const now = files.localPath(dialog.currentFolder)
            if (now !== before || dialog.withoutSlash(typed) === dialog.withoutSlash(now))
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

    LocalFileNames {
        id: files
    }

    WindowToolTip {
        id: toolTip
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

    // Stands above the name field while the name names no file.
    ToolTip {
        id: nameTip
        objectName: "fileDialogNameMessage"
        parent: dialog.nameField
        visible: dialog.visible && dialog.nameRefusal !== "" && parent !== null
        text: dialog.nameRefusal
        y: -height - Theme.spacing4
        closePolicy: Popup.NoAutoClose
        contentItem: Label {
            text: nameTip.text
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
