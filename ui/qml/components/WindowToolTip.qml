import QtQuick
import QtQuick.Controls

// The one tool tip that every attached tool tip of the window shows through. A modal dialog or
// question that opens puts it away: the control that opened it may still count as hovered, and
// its tool tip would otherwise stay over the dialog.
Item {
    function putAway() {
        if (ToolTip.toolTip)
            ToolTip.toolTip.close()
    }
}
