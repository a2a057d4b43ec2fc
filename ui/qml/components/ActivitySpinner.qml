import QtQuick
import "../theme"

Item {
    id: root

    property bool running: true
    property color indicatorColor: Theme.primary

    implicitWidth: 24
    implicitHeight: 24

    Accessible.role: Accessible.Graphic

    Item {
        id: ring
        anchors.fill: parent

        Repeater {
            model: 8

            Rectangle {
                required property int index
                readonly property real diameter: Math.max(3, root.width / 6)
                readonly property real angle: index * 45 * Math.PI / 180
                readonly property real orbit: 0.34 * root.width

                width: diameter
                height: diameter
                radius: diameter / 2
                color: root.indicatorColor
                opacity: 0.25 + 0.1 * index
                x: ring.width / 2 + Math.cos(angle) * orbit - diameter / 2
                y: ring.height / 2 + Math.sin(angle) * orbit - diameter / 2
            }
        }

        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: root.running && root.visible
        }
    }
}
