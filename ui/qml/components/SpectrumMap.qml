import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VexoZavara.Ui 1.0
import "../theme"
import "DecimalFormat.js" as DecimalFormat

// A per-site map over the first analysed frame: relative power in the selected band, or the
// relative phase against a reference site that the user picks by clicking.
ColumnLayout {
    id: map

    required property var spectrum
    property bool phaseMode: false
    property bool interactionEnabled: true
    property bool logarithmicColors: true
    // The size of the source video pane; the result view passes it on to both maps.
    property size referenceViewportSize: Qt.size(0, 0)
    readonly property bool controlsVisible: controlsDialog.visible
    readonly property bool controlsHelpVisible: controlsHelp.helpVisible
    readonly property var palette: [[68, 1, 84], [59, 82, 139], [33, 145, 140], [94, 201, 98], [253, 231, 37]]
    readonly property alias viewport: frameViewport

    readonly property var rows: map.phaseMode ? ((map.spectrum && map.spectrum.phaseSamples) || [])
                                              : (map.spectrum && map.spectrum.mapAvailable ? (map.spectrum.mapSamples || []) : [])
    readonly property string titleText: map.phaseMode
        ? qsTr("Relative phase map")
        : qsTr("Selected band map: %1–%2 Hz").arg(map.frequencyText(map.spectrum ? map.spectrum.selectedLowerFrequencyHz : 0))
                                             .arg(map.frequencyText(map.spectrum ? map.spectrum.selectedUpperFrequencyHz : 0))

    readonly property string helpTitle: map.phaseMode ? qsTr("Relative phase of the selected component")
                                                      : qsTr("Reading the band map")
    readonly property string helpText: [
        map.phaseMode
            ? qsTr("What relative phase means\nThis page compares the timing of one calculated signal component at a selected candidate frequency. Click a point on the image to make it the reference: its phase is zero. Positive angles mean the component leads the reference, and negative angles mean it lags. The color scale is circular: -180° and +180° describe the same phase difference.\n\nHow to calculate\nChoose a frequency candidate from the common list, choose component X or Y above the map, click a reference point, then press Calculate phase. Changing the reference, component or candidate requires another calculation. Selecting a band on the spectrum clears the phase frequency; choose a candidate again. The power map has its own page and does not need a phase calculation.\n\nHow to read a cell\nHover over a cell to see its phase, the common time interval and the fit fraction: how much of the compared signals is explained by an oscillation at the chosen frequency after removing a slow linear trend. It is not a probability of correctness. Transparent cells have no accepted phase estimate; they remain clickable so you can inspect the reason or choose another reference. Different pairs can use different time intervals.\n\nHow estimates are selected\nA pair needs at least 128 consecutive samples and at least four periods in each half of its common interval. The explained energy fraction must be at least 0.30 for both signals and both halves, and the phase difference must change by no more than 30° between halves. The reference is also checked on its own interval. These are practical selection rules, not a guarantee that nearby frequencies are separated.\n\nPhysical limits\nX and Y are components of the calculated image phase signal and depend on local image structure. Similar phases or a difference near 180° do not prove that physical parts move together or in opposite directions. The map does not measure displacement in millimetres.")
            : qsTr("What the map shows\nThe background is the first frame of the analyzed fragment. Each colored cell represents one fixed image point, marked by a small circle. The circle is a location where the signal was measured, not a tracked particle. The cell color is based on that point; it is not a separate measurement at every pixel.\n\nHow to use it\nChoose a candidate from the list above the map or in Bands, or select a band by dragging on the spectrum. The map updates from the saved signals without repeating the video analysis. Hover over a cell to read that point's strongest frequency within the band and its relative band power. The map settings button switches between logarithmic and linear colors.\n\nHow to read the colors\nThe strongest usable point in the selected band has value 1. Other points are shown relative to it: dark purple is weaker and yellow stronger. The default logarithmic scale makes weak values more visible. Values below 0.0001 are hidden together with their circles on both scales. This is a relative display limit, not a physical vibration threshold. These values are not the percentages in the Bands table, which describe a band's share of the total spectrum.\n\nLimitations\nEach point uses its longest usable continuous interval; different cells can represent different time intervals. Transparent cells either have no usable estimate or fall below the display limit, so transparency does not mean zero motion. Colors do not measure displacement in millimetres. Because every map is normalized separately, equal colors in different bands do not imply equal motion strength."),
        frameViewport.navigationHelp,
        map.spectrum ? (map.spectrum.resultGridDescription || "") : ""
    ].join("\n\n")

    function frequencyText(value) {
        const step = Math.max(Number(map.spectrum ? map.spectrum.frequencyStepHz : 0) || 0, 0.000001)
        const decimals = Math.min(5, Math.max(0, Math.ceil(-Math.log10(step)) + 1))
        return DecimalFormat.fixed(value, decimals)
    }

    function clamp01(value) {
        return Math.max(0, Math.min(1, value))
    }

    function colorPosition(power) {
        const v = map.clamp01(power)
        return map.logarithmicColors ? map.clamp01((Math.log10(Math.max(v, 0.0001)) + 4) / 4) : v
    }

    function paletteColor(position, alpha) {
        const s = 4 * map.clamp01(position)
        const i = Math.min(3, Math.floor(s))
        const t = s - i
        const a = map.palette[i]
        const b = map.palette[i + 1]
        return Qt.rgba((a[0] + (b[0] - a[0]) * t) / 255, (a[1] + (b[1] - a[1]) * t) / 255,
                       (a[2] + (b[2] - a[2]) * t) / 255, alpha === undefined ? 1 : alpha)
    }

    function phaseColor(degrees, alpha) {
        let hue = ((degrees + 180) / 360) % 1
        if (hue < 0)
            hue += 1
        return Qt.hsva(hue, 0.8, 0.95, alpha === undefined ? 1 : alpha)
    }

    function cellColored(row) {
        if (map.phaseMode)
            return !!map.spectrum.phaseAvailable && !!row.valid
        return !!row.valid && map.clamp01(Number(row.value)) >= 0.0001
    }

    function cellColor(row) {
        if (!map.cellColored(row))
            return "transparent"
        if (map.phaseMode)
            return map.phaseColor(Number(row.phaseDegrees), 0.65)
        return map.paletteColor(map.colorPosition(Number(row.value)), 0.65)
    }

    function cellToolTip(row) {
        if (!map.phaseMode) {
            return qsTr("Local peak in band: %1 Hz; relative band power: %2")
                .arg(map.frequencyText(row.frequencyHz)).arg(DecimalFormat.format(row.value, 4))
        }
        let text
        if (map.spectrum.phaseAvailable && row.valid) {
            text = qsTr("Point %1 · phase %2° · fit fraction %3\nCommon interval: %4 s; duration %5 s")
                .arg(row.index + 1)
                .arg(DecimalFormat.fixed(row.phaseDegrees, 1))
                .arg(DecimalFormat.format(row.quality, 3))
                .arg(DecimalFormat.format(row.startSeconds, 4))
                .arg(DecimalFormat.format(row.durationSeconds, 4))
        } else {
            text = qsTr("Point %1: no phase estimate").arg(row.index + 1)
        }
        if (row.reason && String(row.reason).length > 0)
            text += "\n" + row.reason
        return text
    }

    function contains(row, x, y) {
        return x >= row.x && x <= row.x + row.width && y >= row.y && y <= row.y + row.height
    }

    function handleClick(x, y) {
        if (!map.phaseMode || !map.interactionEnabled)
            return
        const list = map.rows
        for (let i = 0; i < list.length; ++i) {
            if (map.contains(list[i], x, y)) {
                map.spectrum.setPhaseReferenceSite(list[i].index)
                return
            }
        }
    }

    function openControls() { controlsDialog.open() }
    function closeControls() {
        controlsHelp.closeHelp()
        controlsDialog.close()
    }
    function openControlsHelp() { controlsHelp.openHelp() }
    function closeControlsHelp() { controlsHelp.closeHelp() }
    function diagnosticViewState() { return frameViewport.diagnosticViewState() }
    function diagnosticSetView(request) { return frameViewport.diagnosticSetView(request) }
    function diagnosticResetView() { frameViewport.resetView() }

    spacing: Theme.spacing8

    Text {
        objectName: "mapTitle"
        Layout.fillWidth: true
        Layout.leftMargin: Theme.spacing12
        Layout.rightMargin: Theme.spacing12
        text: map.titleText
        color: Theme.textSecondary
        font.pixelSize: 13
        elide: Text.ElideRight
    }

    AnalysisFrameViewport {
        id: frameViewport
        objectName: "mapViewport"
        readonly property real fittedHeight: frameViewport.hasFrame ? frameViewport.width / frameViewport.regionAspectRatio : 80
        Layout.fillWidth: true
        Layout.preferredHeight: frameViewport.fittedHeight
        Layout.maximumHeight: frameViewport.fittedHeight
        Layout.minimumHeight: Math.min(80, frameViewport.fittedHeight)
        image: map.spectrum ? map.spectrum.mapFrame : undefined
        normalizedRegion: map.spectrum && map.spectrum.mapRegion ? map.spectrum.mapRegion : Qt.rect(0, 0, 1, 1)
        analysisBusy: !!map.spectrum && !!map.spectrum.busy
        onPointClicked: function(x, y) { map.handleClick(x, y) }

        Item {
            parent: frameViewport.contentItem
            anchors.fill: parent
            visible: frameViewport.hasFrame

            Repeater {
                model: map.rows
                delegate: Item {
                    id: cell
                    required property var modelData
                    required property int index
                    readonly property bool colored: map.cellColored(cell.modelData)
                    readonly property bool hovered: map.contains(cell.modelData, frameViewport.hoverPosition.x,
                                                                 frameViewport.hoverPosition.y)
                    objectName: "mapCell" + cell.index
                    anchors.fill: parent
                    visible: map.phaseMode || !!cell.modelData.valid

                    Rectangle {
                        objectName: "mapCellFill"
                        x: cell.modelData.x * cell.width
                        y: cell.modelData.y * cell.height
                        width: cell.modelData.width * cell.width
                        height: cell.modelData.height * cell.height
                        color: map.cellColor(cell.modelData)
                        ToolTip.visible: cell.hovered && cell.visible
                        ToolTip.delay: 250
                        ToolTip.text: map.cellToolTip(cell.modelData)
                    }

                    Rectangle {
                        readonly property bool reference: map.phaseMode && cell.modelData.index === map.spectrum.phaseReferenceSite
                        objectName: "mapCellMarker"
                        visible: map.phaseMode || cell.colored
                        width: reference ? 11 : 5
                        height: width
                        radius: width / 2
                        x: cell.modelData.sampleX * cell.width - width / 2
                        y: cell.modelData.sampleY * cell.height - height / 2
                        color: reference ? "transparent" : Theme.textPrimary
                        border.width: reference ? 2 : 1
                        border.color: reference ? Theme.textPrimary : Theme.viewport
                    }
                }
            }

            Rectangle {
                readonly property rect region: frameViewport.region
                x: region.x * parent.width
                y: region.y * parent.height
                width: region.width * parent.width
                height: region.height * parent.height
                color: "transparent"
                border.width: 1
                border.color: Theme.roi
            }
        }
    }

    Text {
        Layout.fillWidth: true
        Layout.leftMargin: Theme.spacing12
        Layout.rightMargin: Theme.spacing12
        visible: frameViewport.hasFrame
        text: qsTr("Reference: first analyzed frame, %1").arg(map.spectrum ? map.spectrum.mapFrameNumber : 0)
        color: Theme.textSecondary
        font.pixelSize: 12
        elide: Text.ElideRight
    }

    Text {
        objectName: "referencePointText"
        Layout.fillWidth: true
        Layout.leftMargin: Theme.spacing12
        Layout.rightMargin: Theme.spacing12
        visible: map.phaseMode
        text: map.spectrum && map.spectrum.phaseReferenceSite >= 0
              ? qsTr("Reference point: %1").arg(map.spectrum.phaseReferenceSite + 1)
              : qsTr("Click a point to choose the reference.")
        color: Theme.textSecondary
        font.pixelSize: 12
        elide: Text.ElideRight
    }

    Item {
        objectName: "mapLegend"
        Layout.fillWidth: true
        Layout.leftMargin: Theme.spacing12
        Layout.rightMargin: Theme.spacing12
        implicitHeight: 12 + 4 + 14
        visible: map.phaseMode || (!!map.spectrum && !!map.spectrum.mapAvailable)
        readonly property var labels: map.phaseMode
            ? [0, 1, 2, 3, 4].map(function(i) { return (i * 90 - 180).toFixed(0) + "°" })
            : (map.logarithmicColors ? ["0.0001", "0.001", "0.01", "0.1", "1"] : ["0.0001", "0.25", "0.5", "0.75", "1"])

        Rectangle {
            id: legendBar
            width: parent.width
            height: 12
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: map.phaseMode ? map.phaseColor(-180) : map.paletteColor(0) }
                GradientStop { position: map.phaseMode ? 1 / 6 : 0.25; color: map.phaseMode ? map.phaseColor(-120) : map.paletteColor(0.25) }
                GradientStop { position: map.phaseMode ? 2 / 6 : 0.5; color: map.phaseMode ? map.phaseColor(-60) : map.paletteColor(0.5) }
                GradientStop { position: map.phaseMode ? 3 / 6 : 0.75; color: map.phaseMode ? map.phaseColor(0) : map.paletteColor(0.75) }
                GradientStop { position: map.phaseMode ? 4 / 6 : 1; color: map.phaseMode ? map.phaseColor(60) : map.paletteColor(1) }
                GradientStop { position: map.phaseMode ? 5 / 6 : 1; color: map.phaseMode ? map.phaseColor(120) : map.paletteColor(1) }
                GradientStop { position: 1; color: map.phaseMode ? map.phaseColor(180) : map.paletteColor(1) }
            }
        }

        Repeater {
            model: 5
            Text {
                required property int index
                text: parent.labels[index]
                font.pixelSize: 11
                color: Theme.textSecondary
                y: legendBar.height + 4
                x: Math.max(0, Math.min(parent.width - width, parent.width * index / 4 - width / 2))
            }
        }
    }

    Text {
        objectName: "mapMessageText"
        Layout.fillWidth: true
        Layout.leftMargin: Theme.spacing12
        Layout.rightMargin: Theme.spacing12
        readonly property string message: map.spectrum ? ((map.phaseMode ? map.spectrum.phaseMessage : map.spectrum.mapMessage) || "") : ""
        visible: message.length > 0
        text: message
        color: Theme.warning
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }

    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true
    }

    Dialog {
        id: controlsDialog
        objectName: "mapSettingsDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(640, (parent ? parent.width : 672) - 32)
        height: Math.min(520, (parent ? parent.height : 552) - 32)
        modal: true
        closePolicy: Popup.CloseOnEscape
        padding: 16
        title: qsTr("Map settings")

        background: Rectangle {
            color: Theme.surface
            radius: Theme.radiusMedium
            border.width: 1
            border.color: Theme.borderStrong
        }

        header: Label {
            text: controlsDialog.title
            color: Theme.textPrimary
            font.pixelSize: 16
            font.bold: true
            padding: 16
            bottomPadding: 0
        }

        contentItem: ColumnLayout {
            spacing: Theme.spacing12

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacing8

                Text {
                    Layout.fillWidth: true
                    text: map.titleText
                    color: Theme.textPrimary
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                }

                HelpButton {
                    id: controlsHelp
                    helpTitle: map.helpTitle
                    helpText: map.helpText
                }
            }

            CheckBox {
                objectName: "logarithmicScaleBox"
                visible: !map.phaseMode
                text: qsTr("Logarithmic scale")
                checked: map.logarithmicColors
                onToggled: map.logarithmicColors = checked
            }

            Item { Layout.fillHeight: true }
        }

        footer: Item {
            implicitHeight: closeButton.implicitHeight + 12 + 16

            AppButton {
                id: closeButton
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.top: parent.top
                anchors.topMargin: 12
                text: qsTr("Close")
                onClicked: controlsDialog.close()
            }
        }
    }
}
