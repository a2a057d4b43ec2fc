import QtQuick
import VexoZavara.Ui 1.0
import "../theme"

// The camera's live view: the controller's live image, kept in its aspect ratio.
Rectangle {
    id: viewport

    required property var cameraController

    signal saveRecordingRequested()

    color: Theme.viewport
    radius: Theme.radiusMedium
    border.width: 1
    border.color: Theme.border
    clip: true

    StaticFrameItem {
        anchors.fill: parent
        image: viewport.cameraController.liveImage
    }
}
