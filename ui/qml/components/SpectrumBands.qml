import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../theme"
import "DecimalFormat.js" as DecimalFormat

// The table of frequency candidates; a row chooses its band and frequency.
ColumnLayout {
    id: bands

    required property var spectrum
    property bool interactionEnabled: true
    readonly property string helpTitle: qsTr("Detected frequency bands")
    readonly property string helpText: [
        qsTr("What the table shows\nBands lists up to 20 candidates found in the overall spectrum. Each row gives the peak frequency, proposed interval, band power, contrast and spatial support. The list does not change when you zoom the graph."),
        qsTr("How to use it\nClick a row to choose that band for the power map and that candidate frequency for relative phase. The selected interval is highlighted. On a narrow panel, scroll horizontally to see all columns. Hover over a row if a number is shortened."),
        qsTr("How to read power\nPower, % is the integral over the band's frequencies as a share of total spectral power, excluding the zero-frequency value. It is not the height of the peak. Bands can overlap, so their percentages may add up to more than 100%. A dash means the value is unavailable. This percentage differs from the map color value, which compares points within one band and assigns 1 to its strongest point."),
        qsTr("Other indicators and limits\nContrast compares the peak with its nearby background: 10 dB means ten times the power, and 20 dB means a hundred times. This is not sound level or displacement. Spatial support is the percentage of accepted analysis points supporting the peak, not the percentage of image area and not a probability. A listed candidate still needs interpretation together with the video, map and point signals.")
    ].join("\n\n")
    property var columnWeights: [112, 168, 112, 112, 144]
    property var columnTitles: [qsTr("Frequency, Hz"), qsTr("Band, Hz"), qsTr("Power, %"),
                                qsTr("Contrast, dB"), qsTr("Spatial support, %")]
    property int menuRow: -1

    function rowTexts(c) {
        return [DecimalFormat.format(c.frequencyHz, 6),
                DecimalFormat.format(c.lowerFrequencyHz, 6) + "–" + DecimalFormat.format(c.upperFrequencyHz, 6),
                c.bandPowerAvailable ? DecimalFormat.format(c.relativeBandPower * 100, 4) : "—",
                DecimalFormat.fixed(c.contrastDb, 1),
                DecimalFormat.fixed(c.spatialSupport * 100, 1)]
    }

    function columnWidth(i, contentWidth) {
        return columnWeights[i] / 648 * (contentWidth - 24)
    }

    Connections {
        target: bands.spectrum
        function onResultChanged() { rowMenu.close() }
    }

    Text {
        visible: bands.spectrum.candidates.length === 0
        text: qsTr("No prominent frequency candidates found.")
        color: Theme.textSecondary
        font.pixelSize: 13
    }

    ScrollView {
        id: scroll
        visible: bands.spectrum.candidates.length > 0
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.margins: Theme.spacing12
        contentWidth: Math.max(672, availableWidth)
        clip: true

        Column {
            width: scroll.contentWidth

            Rectangle {
                width: parent.width
                height: 52
                color: Theme.surfaceRaised
                Row {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    Repeater {
                        model: 5
                        Text {
                            required property int index
                            width: bands.columnWidth(index, scroll.contentWidth)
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
                model: bands.spectrum.candidates
                AbstractButton {
                    id: rowButton
                    required property int index
                    required property var modelData
                    readonly property var texts: bands.rowTexts(modelData)
                    readonly property bool selectedBand:
                        Math.abs(modelData.lowerFrequencyHz - bands.spectrum.selectedLowerFrequencyHz) <= 1e-9
                        && Math.abs(modelData.upperFrequencyHz - bands.spectrum.selectedUpperFrequencyHz) <= 1e-9
                    width: scroll.contentWidth
                    height: 42
                    hoverEnabled: true
                    enabled: bands.interactionEnabled && !bands.spectrum.stale
                    Accessible.name: qsTr("Band at %1 Hz").arg(texts[0])
                    ToolTip.visible: hovered
                    ToolTip.text: texts.join(" · ")
                    background: Rectangle {
                        color: rowButton.selectedBand ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.18)
                                                      : (rowButton.hovered ? Theme.surfaceHover : Theme.surface)
                        border.color: rowButton.selectedBand ? Theme.primary : "transparent"
                        border.width: rowButton.activeFocus ? 2 : 1
                    }
                    contentItem: Row {
                        x: 12
                        Repeater {
                            model: 5
                            Text {
                                required property int index
                                width: bands.columnWidth(index, scroll.contentWidth)
                                height: 42
                                verticalAlignment: Text.AlignVCenter
                                text: rowButton.texts[index]
                                color: Theme.textPrimary
                                font.pixelSize: 13
                                elide: Text.ElideRight
                            }
                        }
                    }
                    onClicked: bands.spectrum.selectCandidate(index)

                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.RightButton
                        onPressed: function (event) {
                            const s = bands.spectrum
                            if (!bands.interactionEnabled || s.busy || s.phaseBusy || s.reportBusy || s.stale)
                                return
                            s.selectCandidate(rowButton.index)
                            bands.menuRow = rowButton.index
                            rowMenu.popup()
                        }
                    }
                }
            }
        }
    }

    Menu {
        id: rowMenu
        padding: Theme.spacing4
        background: Rectangle {
            color: Theme.surfaceRaised
            border.color: Theme.borderStrong
            radius: Theme.radiusSmall
            implicitWidth: Math.min(menuItem.implicitWidth + 2 * Theme.spacing4,
                                    bands.Window.width - Theme.spacing24)
        }
        MenuItem {
            id: menuItem
            text: qsTr("Apply in vibration amplifier")
            font.pixelSize: 13
            onTriggered: {
                bands.spectrum.selectCandidate(bands.menuRow)
                if (bands.spectrum.canApplyBand)
                    bands.spectrum.applyBandToAmplification()
            }
        }
    }
}
