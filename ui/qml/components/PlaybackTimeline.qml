import QtQuick
import QtQuick.Controls
import "../theme"

Item {
    id: timeline

    required property var playback
    required property var analysisFragment
    property bool interactionEnabled: true
    readonly property bool timelineEditable: timeline.interactionEnabled && timeline.playback.canNavigate
                                             && !timeline.playback.playing && !timeline.playback.busy
                                             && !timeline.playback.playPending && !timeline.playback.pausePending

    // The timeline spans the whole video, not the fragment.
    readonly property real railLeft: 14
    readonly property real railWidth: Math.max(1, timeline.width - 28)
    readonly property int maximumFrame: Math.max(1, timeline.playback.frameCount - 1)

    function fractionAt(x) {
        return Math.min(1, Math.max(0, (x - timeline.railLeft) / timeline.railWidth))
    }

    function frameAt(x) {
        return Math.round(timeline.fractionAt(x) * timeline.maximumFrame)
    }

    function xOfFrame(frame) {
        return timeline.railLeft + Math.min(1, Math.max(0, frame / timeline.maximumFrame)) * timeline.railWidth
    }

    function frameText(frame) {
        return Number(frame).toLocaleString(Qt.locale(), "f", 0)
    }

    implicitHeight: 44
    opacity: timeline.playback.ready ? 1.0 : 0.62

    Accessible.name: qsTr("Video timeline")
    Accessible.role: Accessible.Pane
    Accessible.description: timeline.timelineEditable
                            ? qsTr("Choose the first and last frames of the analysis fragment")
                            : qsTr("Video navigation is unavailable")

    Rectangle {
        id: rail
        x: timeline.railLeft
        y: (timeline.height - height) / 2
        width: timeline.railWidth
        height: 5
        radius: 2.5
        color: Theme.borderStrong
    }

    Rectangle {
        id: band
        x: timeline.xOfFrame(timeline.analysisFragment.startFrame)
        y: rail.y
        width: Math.max(2, timeline.xOfFrame(timeline.analysisFragment.endFrameExclusive - 1) - x)
        height: rail.height
        radius: rail.radius
        color: timeline.timelineEditable ? Theme.warning : Theme.textMuted
    }

    MouseArea {
        id: seekArea
        objectName: "timelineSeekArea"

        property real requestedFraction: 0

        anchors.fill: parent
        enabled: timeline.timelineEditable
        hoverEnabled: true
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor

        // Seeking happens once, on release.
        onPressed: (mouse) => { seekArea.requestedFraction = timeline.fractionAt(mouse.x) }
        onPositionChanged: (mouse) => {
            if (seekArea.pressed)
                seekArea.requestedFraction = timeline.fractionAt(mouse.x)
        }
        onReleased: (mouse) => {
            seekArea.requestedFraction = timeline.fractionAt(mouse.x)
            timeline.playback.seekToFraction(seekArea.requestedFraction)
        }
    }

    Rectangle {
        id: marker
        objectName: "timelineMarker"

        readonly property real fraction: seekArea.pressed ? seekArea.requestedFraction : timeline.playback.progress

        x: timeline.railLeft + marker.fraction * timeline.railWidth - width / 2
        y: 1
        width: 3
        height: Math.max(0, timeline.height - 2)
        radius: 1.5
        color: Theme.primary
    }

    Rectangle {
        id: startHandle
        objectName: "timelineStartHandle"

        x: timeline.xOfFrame(timeline.analysisFragment.startFrame) - width / 2
        y: rail.y + rail.height / 2 - height / 2
        z: startArea.pressed ? 3 : 1
        width: 12
        height: 28
        radius: 6
        color: timeline.timelineEditable ? Theme.warning : Theme.disabledSurface
        border.width: 2
        border.color: Theme.surface

        MouseArea {
            id: startArea
            anchors.fill: parent
            anchors.margins: -8
            enabled: timeline.timelineEditable
            hoverEnabled: true
            cursorShape: Qt.SizeHorCursor
            onPositionChanged: (mouse) => {
                if (!startArea.pressed)
                    return
                const point = startArea.mapToItem(timeline, mouse.x, mouse.y)
                timeline.analysisFragment.setStartFrame(timeline.frameAt(point.x))
            }

            ToolTip.visible: startArea.containsMouse
            ToolTip.delay: 350
            ToolTip.text: qsTr("In: frame %1").arg(timeline.frameText(timeline.analysisFragment.startFrame + 1))
        }
    }

    Rectangle {
        id: endHandle
        objectName: "timelineEndHandle"

        x: timeline.xOfFrame(timeline.analysisFragment.endFrameExclusive - 1) - width / 2
        y: rail.y + rail.height / 2 - height / 2
        z: endArea.pressed ? 3 : 2
        width: 12
        height: 28
        radius: 6
        color: timeline.timelineEditable ? Theme.warning : Theme.disabledSurface
        border.width: 2
        border.color: Theme.surface

        MouseArea {
            id: endArea
            anchors.fill: parent
            anchors.margins: -8
            enabled: timeline.timelineEditable
            hoverEnabled: true
            cursorShape: Qt.SizeHorCursor
            onPositionChanged: (mouse) => {
                if (!endArea.pressed)
                    return
                const point = endArea.mapToItem(timeline, mouse.x, mouse.y)
                timeline.analysisFragment.setEndFrameInclusive(timeline.frameAt(point.x))
            }

            ToolTip.visible: endArea.containsMouse
            ToolTip.delay: 350
            ToolTip.text: qsTr("Out: frame %1").arg(timeline.frameText(timeline.analysisFragment.endFrameExclusive))
        }
    }
}
