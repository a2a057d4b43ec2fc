import QtQuick
import "../theme"

Item {
    id: overlay

    required property var frameItem
    required property var videoSession
    required property var processingSettings
    required property var playback
    property bool editingActive: false

    signal editingFinished()
    signal editingCancelled()

    // Gesture state. Regions are normalised to the upright source frame.
    property rect draftRegion: Qt.rect(0, 0, 1, 1)
    property rect editingStartRegion: Qt.rect(0, 0, 1, 1)
    property rect gestureStartRegion: Qt.rect(0, 0, 1, 1)
    property point gestureStartPoint: Qt.point(0, 0)
    property point gestureStartPosition: Qt.point(0, 0)
    // "" (none), "draw", "move", "resize" or "pending" (a press outside the region)
    property string gestureKind: ""
    property bool pendingMoved: false
    property bool pressInsideFrame: false
    property int resizeX: 0
    property int resizeY: 0
    property string message: ""

    readonly property rect frameRect: overlay.frameItem ? overlay.frameItem.paintedRect : Qt.rect(0, 0, 0, 0)
    readonly property bool frameAvailable: !!overlay.frameItem && overlay.frameItem.hasFrame
                                           && overlay.frameRect.width > 0 && overlay.frameRect.height > 0
    readonly property rect savedRegion: overlay.processingSettings.regionOfInterest
    readonly property bool regionCustomized: overlay.processingSettings.regionCustomized
    readonly property bool gestureActive: overlay.gestureKind !== ""
    readonly property bool drawing: overlay.gestureKind === "draw"
    readonly property rect displayedRegion: overlay.gestureActive ? overlay.draftRegion : overlay.savedRegion
    readonly property rect regionPixels: overlay.toPixels(overlay.displayedRegion)
    readonly property bool interactionAvailable: overlay.editingActive && overlay.frameAvailable
                                                 && overlay.videoSession.ready && overlay.playback.ready
                                                 && !overlay.playback.busy && !overlay.playback.playing
                                                 && !overlay.playback.playPending && !overlay.playback.pausePending

    readonly property real edgeTolerance: 14

    function clamp(value, low, high) {
        return Math.min(high, Math.max(low, value))
    }

    function toPixels(region) {
        const frame = overlay.frameRect
        return Qt.rect(frame.x + region.x * frame.width, frame.y + region.y * frame.height,
                       region.width * frame.width, region.height * frame.height)
    }

    function normalizedPoint(x, y) {
        const frame = overlay.frameRect
        return Qt.point(overlay.clamp((x - frame.x) / frame.width, 0, 1),
                        overlay.clamp((y - frame.y) / frame.height, 0, 1))
    }

    function horizontalEdge(x, y) {
        if (!overlay.regionCustomized)
            return 0
        const r = overlay.toPixels(overlay.savedRegion)
        const t = overlay.edgeTolerance
        if (y < r.y - t || y > r.y + r.height + t)
            return 0
        if (Math.abs(x - r.x) <= t)
            return -1
        if (Math.abs(x - (r.x + r.width)) <= t)
            return 1
        return 0
    }

    function verticalEdge(x, y) {
        if (!overlay.regionCustomized)
            return 0
        const r = overlay.toPixels(overlay.savedRegion)
        const t = overlay.edgeTolerance
        if (x < r.x - t || x > r.x + r.width + t)
            return 0
        if (Math.abs(y - r.y) <= t)
            return -1
        if (Math.abs(y - (r.y + r.height)) <= t)
            return 1
        return 0
    }

    function insideRegion(x, y) {
        if (!overlay.regionCustomized)
            return false
        const r = overlay.toPixels(overlay.savedRegion)
        return x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height
    }

    function insideFrame(x, y) {
        const frame = overlay.frameRect
        return x >= frame.x && x <= frame.x + frame.width && y >= frame.y && y <= frame.y + frame.height
    }

    function cursorAt(x, y) {
        if (!overlay.interactionAvailable)
            return Qt.ArrowCursor
        if (overlay.gestureKind === "move")
            return Qt.ClosedHandCursor
        const h = overlay.horizontalEdge(x, y)
        const v = overlay.verticalEdge(x, y)
        if (h !== 0 && v !== 0)
            return h === v ? Qt.SizeFDiagCursor : Qt.SizeBDiagCursor
        if (h !== 0)
            return Qt.SizeHorCursor
        if (v !== 0)
            return Qt.SizeVerCursor
        if (overlay.insideRegion(x, y))
            return Qt.OpenHandCursor
        return overlay.insideFrame(x, y) ? Qt.CrossCursor : Qt.ArrowCursor
    }

    function cancelGesture() {
        overlay.gestureKind = ""
        overlay.pendingMoved = false
        overlay.draftRegion = overlay.savedRegion
    }

    function pressAt(x, y) {
        overlay.cancelGesture()
        overlay.message = ""
        overlay.gestureStartRegion = overlay.savedRegion
        overlay.draftRegion = overlay.savedRegion
        overlay.gestureStartPoint = overlay.normalizedPoint(x, y)
        overlay.gestureStartPosition = Qt.point(x, y)
        overlay.pressInsideFrame = overlay.insideFrame(x, y)
        const h = overlay.horizontalEdge(x, y)
        const v = overlay.verticalEdge(x, y)
        if (h !== 0 || v !== 0) {
            overlay.resizeX = h
            overlay.resizeY = v
            overlay.gestureKind = "resize"
        } else if (overlay.insideRegion(x, y)) {
            overlay.gestureKind = "move"
        } else if (overlay.regionCustomized || !overlay.pressInsideFrame) {
            overlay.pendingMoved = false
            overlay.gestureKind = "pending"
        } else {
            overlay.gestureKind = "draw"
            overlay.draftRegion = Qt.rect(overlay.gestureStartPoint.x, overlay.gestureStartPoint.y, 0, 0)
        }
    }

    function moveTo(x, y) {
        if (!overlay.gestureActive)
            return
        if (overlay.gestureKind === "pending") {
            if (!overlay.pendingMoved) {
                const distance = Math.hypot(x - overlay.gestureStartPosition.x, y - overlay.gestureStartPosition.y)
                if (distance >= Math.max(1, Qt.styleHints.startDragDistance))
                    overlay.pendingMoved = true
            }
            if (!overlay.pendingMoved || !overlay.pressInsideFrame)
                return
            // A new region replaces the customised one.
            overlay.gestureKind = "draw"
        }
        const point = overlay.normalizedPoint(x, y)
        const start = overlay.gestureStartPoint
        const region = overlay.gestureStartRegion
        const dx = point.x - start.x
        const dy = point.y - start.y
        if (overlay.gestureKind === "draw") {
            overlay.draftRegion = Qt.rect(Math.min(start.x, point.x), Math.min(start.y, point.y),
                                          Math.abs(point.x - start.x), Math.abs(point.y - start.y))
        } else if (overlay.gestureKind === "move") {
            overlay.draftRegion = Qt.rect(overlay.clamp(region.x + dx, 0, 1 - region.width),
                                          overlay.clamp(region.y + dy, 0, 1 - region.height),
                                          region.width, region.height)
        } else if (overlay.gestureKind === "resize") {
            const minimumWidth = overlay.processingSettings.minimumRegionWidth
            const minimumHeight = overlay.processingSettings.minimumRegionHeight
            let left = region.x
            let right = region.x + region.width
            let top = region.y
            let bottom = region.y + region.height
            if (overlay.resizeX < 0)
                left = overlay.clamp(region.x + dx, 0, right - minimumWidth)
            else if (overlay.resizeX > 0)
                right = overlay.clamp(region.x + region.width + dx, left + minimumWidth, 1)
            if (overlay.resizeY < 0)
                top = overlay.clamp(region.y + dy, 0, bottom - minimumHeight)
            else if (overlay.resizeY > 0)
                bottom = overlay.clamp(region.y + region.height + dy, top + minimumHeight, 1)
            overlay.draftRegion = Qt.rect(left, top, right - left, bottom - top)
        }
    }

    function releaseAt(x, y) {
        overlay.moveTo(x, y)
        if (overlay.gestureKind === "pending") {
            const moved = overlay.pendingMoved
            overlay.cancelGesture()
            if (!moved)
                overlay.editingFinished()
            return
        }
        if (!overlay.gestureActive)
            return
        overlay.commitDraft()
        overlay.gestureKind = ""
        overlay.pendingMoved = false
    }

    function commitDraft() {
        const draft = overlay.draftRegion
        if (draft.width + 1e-9 < overlay.processingSettings.minimumRegionWidth
                || draft.height + 1e-9 < overlay.processingSettings.minimumRegionHeight) {
            overlay.message = qsTr("The region is too small.")
            overlay.draftRegion = overlay.savedRegion
            return
        }
        if (!overlay.processingSettings.setRegionOfInterest(draft.x, draft.y, draft.width, draft.height)) {
            overlay.message = qsTr("The region is invalid.")
            overlay.draftRegion = overlay.savedRegion
            return
        }
        overlay.message = ""
    }

    function handleKey(event) {
        if (event.key === Qt.Key_Escape) {
            event.accepted = true
            if (overlay.gestureActive) {
                overlay.cancelGesture()
                overlay.message = ""
            } else {
                const start = overlay.editingStartRegion
                overlay.processingSettings.setRegionOfInterest(start.x, start.y, start.width, start.height)
                overlay.editingCancelled()
            }
            return
        }
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            if (!overlay.gestureActive)
                overlay.editingFinished()
            return
        }
        const arrows = [Qt.Key_Left, Qt.Key_Right, Qt.Key_Up, Qt.Key_Down]
        if (arrows.indexOf(event.key) < 0 || !overlay.interactionAvailable)
            return
        // One source pixel per key.
        const stepX = 1 / Math.max(1, overlay.videoSession.frameWidth)
        const stepY = 1 / Math.max(1, overlay.videoSession.frameHeight)
        const region = overlay.savedRegion
        let x = region.x
        let y = region.y
        let width = region.width
        let height = region.height
        if (event.modifiers & Qt.ShiftModifier) {
            if (event.key === Qt.Key_Left)
                width = Math.max(overlay.processingSettings.minimumRegionWidth, width - stepX)
            else if (event.key === Qt.Key_Right)
                width = Math.min(1 - x, width + stepX)
            else if (event.key === Qt.Key_Up)
                height = Math.max(overlay.processingSettings.minimumRegionHeight, height - stepY)
            else
                height = Math.min(1 - y, height + stepY)
        } else {
            if (event.key === Qt.Key_Left)
                x = Math.max(0, x - stepX)
            else if (event.key === Qt.Key_Right)
                x = Math.min(1 - width, x + stepX)
            else if (event.key === Qt.Key_Up)
                y = Math.max(0, y - stepY)
            else
                y = Math.min(1 - height, y + stepY)
        }
        event.accepted = overlay.processingSettings.setRegionOfInterest(x, y, width, height)
    }

    visible: overlay.frameAvailable
    activeFocusOnTab: false

    Accessible.name: qsTr("Analysis region editor")
    Accessible.description: qsTr("Use arrow keys to move the region. Hold Shift and use arrow keys to resize it.")

    Keys.onPressed: (event) => overlay.handleKey(event)

    onEditingActiveChanged: {
        overlay.cancelGesture()
        overlay.message = ""
        if (!overlay.editingActive) {
            // Reachable with Tab only while editing; the focus has to go first.
            overlay.focus = false
            overlay.activeFocusOnTab = false
        } else {
            overlay.activeFocusOnTab = true
            overlay.editingStartRegion = overlay.savedRegion
            // The focus moves once the event that started editing has been delivered.
            Qt.callLater(function() {
                if (overlay.editingActive)
                    overlay.forceActiveFocus()
            })
        }
    }

    Connections {
        target: overlay.playback
        function onStateChanged() {
            if (overlay.editingActive && !overlay.interactionAvailable) {
                overlay.cancelGesture()
                overlay.editingFinished()
            }
        }
    }

    Connections {
        target: overlay.videoSession
        function onSourceChanged() {
            if (overlay.editingActive) {
                overlay.cancelGesture()
                overlay.editingFinished()
            }
        }
    }

    // The frame outside the region is dimmed while editing.
    Repeater {
        model: overlay.editingActive ? 4 : 0

        Rectangle {
            required property int index
            readonly property rect frame: overlay.frameRect
            readonly property rect region: overlay.regionPixels

            color: Theme.scrim
            x: index === 3 ? region.x + region.width : frame.x
            y: index === 0 ? frame.y : index === 1 ? region.y + region.height : region.y
            width: index < 2 ? frame.width
                             : index === 2 ? Math.max(0, region.x - frame.x)
                                           : Math.max(0, frame.x + frame.width - region.x - region.width)
            height: index === 0 ? Math.max(0, region.y - frame.y)
                                : index === 1 ? Math.max(0, frame.y + frame.height - region.y - region.height)
                                              : region.height
        }
    }

    Rectangle {
        id: outline
        objectName: "regionOutline"

        visible: overlay.frameAvailable && (overlay.regionCustomized || overlay.drawing)
        x: overlay.regionPixels.x
        y: overlay.regionPixels.y
        width: overlay.regionPixels.width
        height: overlay.regionPixels.height
        color: "transparent"
        border.color: Theme.roi
        border.width: overlay.editingActive ? 2 : 1
        opacity: overlay.editingActive ? 1.0 : 0.8

        Rectangle {
            visible: overlay.editingActive
            x: 4
            y: 4
            width: chipText.implicitWidth + 12
            height: chipText.implicitHeight + 8
            radius: Theme.radiusSmall
            color: Theme.roi

            Text {
                id: chipText
                anchors.centerIn: parent
                text: qsTr("Analysis region")
                font.pixelSize: 10
                font.weight: Font.DemiBold
                color: Theme.textOnPrimary
            }
        }
    }

    Repeater {
        // Corners and edge midpoints, clockwise from the top-left.
        model: overlay.editingActive && overlay.interactionAvailable && overlay.regionCustomized
               && !overlay.drawing ? [[0, 0], [0.5, 0], [1, 0], [1, 0.5], [1, 1], [0.5, 1], [0, 1], [0, 0.5]] : []

        Item {
            required property var modelData
            readonly property rect frame: overlay.frameRect
            readonly property rect region: overlay.regionPixels

            width: 28
            height: 28
            x: overlay.clamp(region.x + modelData[0] * region.width - 14, frame.x, frame.x + frame.width - 28)
            y: overlay.clamp(region.y + modelData[1] * region.height - 14, frame.y, frame.y + frame.height - 28)

            Rectangle {
                anchors.centerIn: parent
                width: 12
                height: 12
                radius: 3
                color: Theme.surface
                border.width: 2
                border.color: Theme.roi
            }
        }
    }

    Rectangle {
        id: banner
        objectName: "regionBanner"

        visible: overlay.editingActive
        width: Math.max(0, Math.min(overlay.frameRect.width - 24, bannerText.implicitWidth + 24))
        height: bannerText.height + 16
        x: overlay.frameRect.x + (overlay.frameRect.width - width) / 2
        y: overlay.frameRect.y + 12
        radius: Theme.radiusSmall
        color: Theme.surfaceRaised
        border.width: 1
        border.color: overlay.message.length > 0 ? Theme.error : Theme.roi

        Text {
            id: bannerText
            objectName: "regionBannerText"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.margins: 8
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: overlay.message.length > 0 ? Theme.error : Theme.textPrimary
            text: overlay.message.length > 0 ? overlay.message
                : overlay.drawing ? qsTr("Drag to draw the analysis region.")
                                  : qsTr("Editing analysis region · Click outside or Enter to finish · Esc to cancel")
        }
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        enabled: overlay.interactionAvailable
        acceptedButtons: Qt.LeftButton
        hoverEnabled: true
        preventStealing: true
        cursorShape: overlay.cursorAt(mouseArea.mouseX, mouseArea.mouseY)
        onPressed: (mouse) => overlay.pressAt(mouse.x, mouse.y)
        onPositionChanged: (mouse) => {
            if (mouseArea.pressed)
                overlay.moveTo(mouse.x, mouse.y)
        }
        onReleased: (mouse) => overlay.releaseAt(mouse.x, mouse.y)
        onCanceled: overlay.cancelGesture()
    }
}
