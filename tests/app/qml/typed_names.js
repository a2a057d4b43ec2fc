.pragma library

// What a user types into a save dialog's name field, typed as a keyboard types it.

// Names a user may type, each into a folder of its own. A name holding '/' names a file below
// the folder shown, in "sub", which each of these folders holds.
function rows() {
    return [
        { tag: "hash", name: "pump #3", folder: "typed-1", enter: false },
        { tag: "question mark", name: "a?b", folder: "typed-2", enter: true },
        { tag: "percent sequence", name: "x%20y", folder: "typed-3", enter: false },
        { tag: "path below the folder shown", name: "sub/dir name", folder: "typed-4", enter: true },
        { tag: "cyrillic with spaces", name: "насос 3 вход", folder: "typed-5", enter: false },
        { tag: "leading dot", name: ".pump 3", folder: "typed-6", enter: true }
    ]
}

// Key by key into the item that has the focus. Qt Quick Test's key clicks carry Latin-1 only:
// other characters go to the window through `typing`, a TextTyping.
function typeText(test, typing, window, text) {
    for (const c of text) {
        if (c.charCodeAt(0) < 128)
            test.keyClick(c)
        else
            test.verify(typing.type(window, c))
    }
}

// Empties the name field of a save dialog's Qt dialog and types the name into it.
function typeFileName(test, typing, window, dialog, name) {
    const field = test.findChild(dialog.themedPopup, "fileNameTextField")
    test.verify(field && field.visible, "file name field")
    field.forceActiveFocus()
    field.selectAll()
    test.keyClick(Qt.Key_Delete)
    typeText(test, typing, window, name)
    test.compare(field.text, name)
}
