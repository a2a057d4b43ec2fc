import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../theme"
import "DecimalFormat.js" as DecimalFormat

// The table of frequency candidates of the held result; a row selects its band.
ColumnLayout {
    id: bands

    required property var spectrum
    property bool interactionEnabled: true
    property var columnWeights: [112, 168, 112, 112, 144]
    property var columnTitles: [qsTr("Frequency, Hz"), qsTr("Band, Hz"), qsTr("Power, %"),
        qsTr("Contrast, dB"), qsTr("Spatial support, %")]
    readonly property var candidates: (bands.spectrum && bands.spectrum.candidates) || []
    readonly property bool menuVisible: rowMenu.visible
    property int menuRow: -1

    readonly property string helpTitle: qsTr("Detected frequency bands")
    readonly property string helpText: [
        qsTr("What the table shows\nBands lists up to 20 candidates found in the overall spectrum. Each row gives the peak frequency, proposed interval, band power, contrast and spatial support. The list does not change when you zoom the graph."),
        qsTr("How to use it\nClick a row to choose that band for the power map and that candidate frequency for relative phase. The selected interval is highlighted. On a narrow panel, scroll horizontally to see all columns. Hover over a row if a number is shortened."),
        qsTr("How to read power\nPower, % is the integral over the band's frequencies as a share of total spectral power, excluding the zero-frequency value. It is not the height of the peak. Bands can overlap, so their percentages may add up to more than 100%. A dash means the value is unavailable. This percentage differs from the map color value, which compares points within one band and assigns 1 to its strongest point."),
        qsTr("Other indicators and limits\nContrast compares the peak with its nearby background: 10 dB means ten times the power, and 20 dB means a hundred times. This is not sound level or displacement. Spatial support is the percentage of accepted analysis points supporting the peak, not the percentage of image area and not a probability. A listed candidate still needs interpretation together with the video, map and point signals.")
    ].join("\n\n")

    function rowTexts(candidate) {
        return [
            DecimalFormat.format(candidate.frequencyHz, 6),
            DecimalFormat.format(candidate.lowerFrequencyHz, 6) + "–" + DecimalFormat.format(candidate.upperFrequencyHz, 6),
            candidate.bandPowerAvailable ? DecimalFormat.format(candidate.relativeBandPower * 100, 4) : "—",
            DecimalFormat.fixed(candidate.contrastDb, 1),
            DecimalFormat.fixed(candidate.spatialSupport * 100, 1)
        ]
    }

    function isSelected(candidate) {
        return Math.abs(candidate.lowerFrequencyHz - bands.spectrum.selectedLowerFrequencyHz) <= 1e-9
            && Math.abs(candidate.upperFrequencyHz - bands.spectrum.selectedUpperFrequencyHz) <= 1e-9
    }

    function menuAllowed() {
        return bands.interactionEnabled && !bands.spectrum.busy && !bands.spectrum.phaseBusy
            && !bands.spectrum.reportBusy && !bands.spectrum.stale
    }

    function openRowMenu(row) {
        if (!bands.menuAllowed())
            return
        bands.spectrum.selectCandidate(row)
        bands.menuRow = row
        rowMenu.popup()
    }

    spacing: 0

    Connections {
        target: bands.spectrum
        ignoreUnknownSignals: true
        function onResultChanged() { rowMenu.close() }
    }

    Text {
        objectName: "noCandidatesText"
        Layout.fillWidth: true
        Layout.margins: Theme.spacing12
        visible: bands.candidates.length === 0
        text: qsTr("No prominent frequency candidates found.")
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        font.pixelSize: 13
    }

    Flickable {
        id: scroll
        objectName: "bandsScroll"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.margins: Theme.spacing12
        visible: bands.candidates.length > 0
        clip: true
        contentWidth: table.width
        contentHeight: table.height
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.horizontal: ScrollBar { }
        ScrollBar.vertical: ScrollBar { }

        Column {
            id: table
            width: Math.max(672, scroll.width)
            readonly property real columnSpace: table.width - 24

            function columnWidth(index) {
                return bands.columnWeights[index] / 648 * table.columnSpace
            }

            Rectangle {
                width: table.width
                height: 52
                color: Theme.surfaceRaised
                Row {
                    x: 12
                    height: parent.height
                    Repeater {
                        model: 5
                        Text {
                            required property int index
                            width: table.columnWidth(index)
                            height: parent.height
                            verticalAlignment: Text.AlignVCenter
                            text: bands.columnTitles[index]
                            color: Theme.textPrimary
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }

            Repeater {
                model: bands.candidates
                delegate: Button {
                    id: rowButton
                    required property var modelData
                    required property int index
                    readonly property var texts: bands.rowTexts(rowButton.modelData)
                    readonly property bool selectedRow: bands.isSelected(rowButton.modelData)

                    objectName: "bandRow" + rowButton.index
                    width: table.width
                    height: 42
                    padding: 0
                    hoverEnabled: true
                    enabled: bands.interactionEnabled && !bands.spectrum.stale
                    Accessible.name: qsTr("Band at %1 Hz").arg(rowButton.texts[0])
                    ToolTip.visible: rowButton.hovered
                    ToolTip.text: rowButton.texts.join(" · ")

                    background: Rectangle {
                        color: rowButton.selectedRow ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.18)
                                                     : rowButton.hovered ? Theme.surfaceHover : Theme.surface
                        border.width: rowButton.activeFocus ? 2 : (rowButton.selectedRow ? 1 : 0)
                        border.color: rowButton.selectedRow || rowButton.activeFocus ? Theme.primary : Theme.border
                    }

                    contentItem: Item {
                        Row {
                            x: 12
                            height: parent.height
                            Repeater {
                                model: 5
                                Text {
                                    required property int index
                                    width: table.columnWidth(index)
                                    height: parent.height
                                    verticalAlignment: Text.AlignVCenter
                                    text: rowButton.texts[index]
                                    elide: Text.ElideRight
                                    color: rowButton.enabled ? Theme.textPrimary : Theme.textMuted
                                    font.pixelSize: 13
                                }
                            }
                        }
                    }

                    onClicked: bands.spectrum.selectCandidate(rowButton.index)

                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.RightButton
                        onClicked: bands.openRowMenu(rowButton.index)
                    }
                }
            }
        }
    }

    TextMetrics {
        id: menuMetrics
        font.pixelSize: 13
        text: rowApplyItem.text
    }

    Menu {
        id: rowMenu
        objectName: "bandRowMenu"
        padding: Theme.spacing4
        width: Math.min(menuMetrics.advanceWidth + 2 * Theme.spacing16 + 2 * Theme.spacing4,
                        Math.max(0, (bands.Window.window ? bands.Window.window.width : 640) - Theme.spacing24))
        background: Rectangle {
            color: Theme.surfaceRaised
            border.width: 1
            border.color: Theme.borderStrong
            radius: Theme.radiusSmall
        }

        MenuItem {
            id: rowApplyItem
            text: qsTr("Apply in vibration amplifier")
            font.pixelSize: 13
            enabled: bands.menuAllowed() && !!bands.spectrum.canApplyBand
            onTriggered: {
                bands.spectrum.selectCandidate(bands.menuRow)
                if (bands.spectrum.canApplyBand)
                    bands.spectrum.applyBandToAmplification()
            }
        }
    }
}
