import QtQuick
import VexoZavara.Ui 1.0
import "../theme"

// One analysed frame cropped to its analysis region, zoomable and pannable. Overlays placed in
// `contentItem` at normalised frame coordinates times its size move and scale with the frame.
// Clicks are reported in normalised frame coordinates once the double-click interval has passed.
Rectangle {
    id: viewport

    property alias image: frameItem.image
    property rect normalizedRegion: Qt.rect(0, 0, 1, 1)
    property bool analysisBusy: false
    property bool alignTop: false
    readonly property bool hasFrame: frameItem.hasFrame
    readonly property Item contentItem: fullFrame
    readonly property rect region: viewport.normalizedRegion.width > 0 && viewport.normalizedRegion.height > 0
                                   ? viewport.normalizedRegion : Qt.rect(0, 0, 1, 1)
    readonly property real regionAspectRatio: frameItem.frameSize.height > 0
        ? (frameItem.frameSize.width * viewport.region.width) / (frameItem.frameSize.height * viewport.region.height)
        : 1
    readonly property string navigationHelp: qsTr("Viewing the image\nOnly the region used for this result is shown. Turn the mouse wheel to zoom around the pointer, drag with the left mouse button to move the image, and double-click to fit the region again. The frame and all overlays move and scale together. Dragging does not select a point.")
    property real zoom: 1
    property point offset: Qt.point(0, 0)
    property point hoverPosition: Qt.point(-1, -1)

    readonly property real cropWidth: crop.width
    readonly property real cropHeight: crop.height
    readonly property bool clickPending: clickTimer.running
    readonly property bool panning: area.panning

    signal pointClicked(real normalizedX, real normalizedY)

    color: Theme.surface
    clip: true

    function constrained(x, y) {
        return Qt.point(Math.max(crop.width * (1 - viewport.zoom), Math.min(0, x)),
                        Math.max(crop.height * (1 - viewport.zoom), Math.min(0, y)))
    }

    function frameAt(x, y) {
        const width = Math.max(1e-9, crop.width * viewport.zoom)
        const height = Math.max(1e-9, crop.height * viewport.zoom)
        return Qt.point(viewport.region.x + (x - viewport.offset.x) / width * viewport.region.width,
                        viewport.region.y + (y - viewport.offset.y) / height * viewport.region.height)
    }

    function clearHover() {
        viewport.hoverPosition = Qt.point(-1, -1)
    }

    function resetView() {
        clickTimer.stop()
        viewport.zoom = 1
        viewport.offset = Qt.point(0, 0)
        viewport.clearHover()
    }

    function diagnosticViewState() {
        return {
            zoom: viewport.zoom,
            panX: crop.width > 0 ? viewport.offset.x / crop.width : 0,
            panY: crop.height > 0 ? viewport.offset.y / crop.height : 0
        }
    }

    function finiteNumber(value) {
        return typeof value === "number" && isFinite(value)
    }

    function diagnosticSetView(request) {
        if (!viewport.hasFrame)
            return { ok: false, error: "no_frame" }
        const zoom = request ? request.zoom : undefined
        const panX = request ? request.panX : undefined
        const panY = request ? request.panY : undefined
        if (!viewport.finiteNumber(zoom) || zoom < 1 || zoom > 16
                || !viewport.finiteNumber(panX) || panX < 1 - zoom || panX > 0
                || !viewport.finiteNumber(panY) || panY < 1 - zoom || panY > 0)
            return { ok: false, error: "invalid_view" }
        clickTimer.stop()
        viewport.zoom = zoom
        viewport.offset = viewport.constrained(panX * crop.width, panY * crop.height)
        viewport.clearHover()
        return { ok: true }
    }

    onImageChanged: viewport.resetView()
    onNormalizedRegionChanged: viewport.resetView()
    onAnalysisBusyChanged: {
        if (!viewport.analysisBusy)
            viewport.resetView()
    }
    onVisibleChanged: {
        if (!viewport.visible) {
            clickTimer.stop()
            viewport.clearHover()
        }
    }

    Item {
        id: crop
        objectName: "viewportCrop"
        width: Math.min(viewport.width, viewport.height * viewport.regionAspectRatio)
        height: width / viewport.regionAspectRatio
        x: (viewport.width - width) / 2
        y: viewport.alignTop ? 0 : (viewport.height - height) / 2
        clip: true

        onWidthChanged: {
            viewport.offset = viewport.constrained(viewport.offset.x, viewport.offset.y)
            viewport.clearHover()
        }
        onHeightChanged: {
            viewport.offset = viewport.constrained(viewport.offset.x, viewport.offset.y)
            viewport.clearHover()
        }

        Item {
            id: layer
            x: viewport.offset.x
            y: viewport.offset.y
            width: crop.width
            height: crop.height
            scale: viewport.zoom
            transformOrigin: Item.TopLeft

            Item {
                id: fullFrame
                objectName: "viewportContent"
                x: -viewport.region.x * width
                y: -viewport.region.y * height
                width: crop.width / viewport.region.width
                height: crop.height / viewport.region.height

                StaticFrameItem {
                    id: frameItem
                    anchors.fill: parent
                }
            }
        }

        MouseArea {
            id: area
            objectName: "viewportMouseArea"
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            hoverEnabled: true
            preventStealing: true
            enabled: viewport.hasFrame
            cursorShape: area.panning ? Qt.ClosedHandCursor : (viewport.zoom > 1 ? Qt.OpenHandCursor : Qt.ArrowCursor)

            property point pressPoint: Qt.point(0, 0)
            property point pressOffset: Qt.point(0, 0)
            property point pendingPoint: Qt.point(0, 0)
            property bool panning: false
            property bool doubleClickGesture: false

            onPressed: function(mouse) {
                clickTimer.stop()
                area.pressPoint = Qt.point(mouse.x, mouse.y)
                area.pressOffset = viewport.offset
                area.panning = false
                area.doubleClickGesture = false
                viewport.clearHover()
            }
            onPositionChanged: function(mouse) {
                if (area.pressed) {
                    const dx = mouse.x - area.pressPoint.x
                    const dy = mouse.y - area.pressPoint.y
                    if (!area.panning && Math.hypot(dx, dy) >= Qt.styleHints.startDragDistance)
                        area.panning = true
                    if (area.panning)
                        viewport.offset = viewport.constrained(area.pressOffset.x + dx, area.pressOffset.y + dy)
                } else {
                    viewport.hoverPosition = viewport.frameAt(mouse.x, mouse.y)
                }
            }
            onReleased: function(mouse) {
                if (!area.panning && !area.doubleClickGesture) {
                    area.pendingPoint = viewport.frameAt(mouse.x, mouse.y)
                    clickTimer.restart()
                }
                area.panning = false
            }
            onDoubleClicked: function(mouse) {
                area.doubleClickGesture = true
                viewport.resetView()
            }
            onCanceled: {
                area.panning = false
                clickTimer.stop()
                viewport.clearHover()
            }
            onExited: viewport.clearHover()
            onWheel: function(wheel) {
                wheel.accepted = true
                if (area.pressed || wheel.angleDelta.y === 0)
                    return
                clickTimer.stop()
                const oldZoom = viewport.zoom
                const newZoom = Math.min(16, Math.max(1, oldZoom * Math.pow(1.0015, wheel.angleDelta.y)))
                const ratio = newZoom / oldZoom
                viewport.zoom = newZoom
                viewport.offset = viewport.constrained(wheel.x - (wheel.x - viewport.offset.x) * ratio,
                                                       wheel.y - (wheel.y - viewport.offset.y) * ratio)
                viewport.clearHover()
            }
        }
    }

    Timer {
        id: clickTimer
        interval: Qt.styleHints.mouseDoubleClickInterval
        onTriggered: {
            if (viewport.visible && viewport.hasFrame)
                viewport.pointClicked(area.pendingPoint.x, area.pendingPoint.y)
        }
    }
}
