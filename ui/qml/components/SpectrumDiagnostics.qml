import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../theme"
import "DecimalFormat.js" as DecimalFormat

// The analysis points of the last finished run on its first frame, and the temporal signal and
// local spectrum of the point the user picks.
ColumnLayout {
    id: diagnostics

    required property var spectrum
    property int displayMode: 0
    readonly property var sites: (diagnostics.spectrum && diagnostics.spectrum.diagnosticSites) || []
    readonly property var selectedSite: {
        const index = diagnostics.spectrum ? diagnostics.spectrum.selectedDiagnosticSite : -1
        for (let i = 0; i < diagnostics.sites.length; ++i) {
            if (diagnostics.sites[i].index === index)
                return diagnostics.sites[i]
        }
        return null
    }
    readonly property string pointSummary: diagnostics.selectedSite
        ? qsTr("Point %1: %2 · valid samples %3% · gaps %4")
              .arg(diagnostics.selectedSite.index + 1)
              .arg(diagnostics.selectedSite.accepted ? qsTr("Accepted") : qsTr("Excluded"))
              .arg(DecimalFormat.fixed(diagnostics.selectedSite.validFraction * 100, 1))
              .arg(diagnostics.selectedSite.gapCount)
        : qsTr("Select a point on the frame.")
    readonly property string helpTitle: diagnostics.displayMode === 1 ? tracePlot.helpTitle
                                      : diagnostics.displayMode === 2 ? localPlot.helpTitle
                                      : qsTr("Point reliability and phase signals")
    readonly property string helpText: {
        let parts
        if (diagnostics.displayMode === 1) {
            parts = [tracePlot.helpText]
        } else if (diagnostics.displayMode === 2) {
            parts = [localPlot.helpText]
        } else {
            parts = [
                qsTr("What the points show\nThe image shows the fixed locations used to calculate signals in the selected region. Green points were accepted for the spectrum; red points were excluded. The markers do not follow moving objects or material particles."),
                qsTr("How to inspect a point\nClick a marker on the frame. The temporal-signal and local-spectrum buttons then open views for that selected point. Use Back to analysis points to choose another location. The selected point is preserved when you switch between its views."),
                qsTr("How to read the details\nThe information below this help includes the chosen grid, accepted sample fraction, gaps and the reason for accepting or excluding the point. A gap is an interval with no usable signal. The spectrum uses the longest continuous usable section, with at least 64 samples and at least 25% of the selected fragment. Repeatability is not evaluated for recovered incomplete sections."),
                qsTr("Limitations\nRed does not mean that there is no vibration. A smooth area, blurred detail, large movement or signal interruption can make a location unsuitable. The diagnostics describe the latest completed analysis and may differ from an older successful spectrum. An outdated-settings warning means that the displayed data need recalculation for the current source settings."),
                frameViewport.navigationHelp
            ]
        }
        parts.push(diagnostics.spectrum ? (diagnostics.spectrum.diagnosticText || "") : "")
        parts.push(diagnostics.spectrum ? (diagnostics.spectrum.diagnosticGridDescription || "") : "")
        let summary = diagnostics.pointSummary
        if (diagnostics.selectedSite)
            summary += "\n" + (diagnostics.selectedSite.reason || "")
        parts.push(summary)
        return parts.join("\n\n")
    }
    readonly property alias viewport: frameViewport
    readonly property alias tracePlot: tracePlot
    readonly property alias localPlot: localPlot

    function showPoints() {
        diagnostics.displayMode = 0
    }

    function finiteNumber(value) {
        return typeof value === "number" && isFinite(value)
    }

    function diagnosticViewState() {
        if (diagnostics.displayMode === 0)
            return frameViewport.diagnosticViewState()
        if (diagnostics.displayMode === 1)
            return { lower: tracePlot.viewStart, upper: tracePlot.viewEnd }
        return {}
    }

    function diagnosticSetView(request) {
        if (diagnostics.displayMode === 0)
            return frameViewport.diagnosticSetView(request)
        if (diagnostics.displayMode === 2)
            return { ok: false, error: "unsupported_view" }
        const lower = request ? request.lower : undefined
        const upper = request ? request.upper : undefined
        if (!diagnostics.finiteNumber(lower) || !diagnostics.finiteNumber(upper) || lower < 0 || upper <= lower
                || upper > diagnostics.spectrum.diagnosticDurationSeconds)
            return { ok: false, error: "invalid_view" }
        tracePlot.setWindow(lower, upper - lower)
        return { ok: true }
    }

    function diagnosticResetView() {
        if (diagnostics.displayMode === 0)
            frameViewport.resetView()
        else if (diagnostics.displayMode === 1)
            tracePlot.resetView()
        else
            return { ok: false, error: "unsupported_view" }
        return { ok: true }
    }

    // The marker nearest to a click, within 10 pixels of the content item; the later one wins a tie.
    function siteNear(x, y) {
        const width = frameViewport.contentItem.width
        const height = frameViewport.contentItem.height
        let best = -1
        let bestDistance = Infinity
        for (let i = 0; i < diagnostics.sites.length; ++i) {
            const site = diagnostics.sites[i]
            const distance = Math.hypot((site.x - x) * width, (site.y - y) * height)
            if (distance <= 10 && distance <= bestDistance) {
                best = i
                bestDistance = distance
            }
        }
        return best < 0 ? null : diagnostics.sites[best]
    }

    function handleClick(x, y) {
        const site = diagnostics.siteNear(x, y)
        if (site)
            diagnostics.spectrum.selectDiagnosticSite(site.index)
    }

    onSelectedSiteChanged: {
        if (!diagnostics.selectedSite)
            diagnostics.displayMode = 0
    }

    spacing: Theme.spacing8

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: Theme.spacing12
        Layout.rightMargin: Theme.spacing12
        Layout.topMargin: Theme.spacing12
        spacing: Theme.spacing4

        IconButton {
            objectName: "backToPointsButton"
            iconSource: "qrc:/ui/icons/back-to-points.svg"
            toolTipText: qsTr("Back to analysis points")
            checkable: true
            checked: diagnostics.displayMode === 0
            onClicked: {
                diagnostics.displayMode = 0
                checked = Qt.binding(function() { return diagnostics.displayMode === 0 })
            }
        }
        IconButton {
            objectName: "temporalSignalButton"
            iconSource: "qrc:/ui/icons/temporal-signal.svg"
            toolTipText: qsTr("Temporal signal of the selected point")
            enabled: !!diagnostics.selectedSite
            checkable: true
            checked: diagnostics.displayMode === 1
            onClicked: {
                diagnostics.displayMode = 1
                checked = Qt.binding(function() { return diagnostics.displayMode === 1 })
            }
        }
        IconButton {
            objectName: "localSpectrumButton"
            iconSource: "qrc:/ui/icons/local-spectrum.svg"
            toolTipText: qsTr("Local spectrum of the selected point")
            enabled: !!diagnostics.selectedSite
            checkable: true
            checked: diagnostics.displayMode === 2
            onClicked: {
                diagnostics.displayMode = 2
                checked = Qt.binding(function() { return diagnostics.displayMode === 2 })
            }
        }
        Text {
            objectName: "pointModeTitle"
            Layout.fillWidth: true
            visible: diagnostics.displayMode !== 0 && !!diagnostics.selectedSite
            text: !diagnostics.selectedSite ? ""
                  : diagnostics.displayMode === 1 ? qsTr("Temporal signal · point %1").arg(diagnostics.selectedSite.index + 1)
                  : qsTr("Local spectrum · point %1").arg(diagnostics.selectedSite.index + 1)
            color: Theme.textPrimary
            font.pixelSize: 13
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        Item { Layout.fillWidth: diagnostics.displayMode === 0 }
    }

    Text {
        id: staleLine
        objectName: "diagnosticStaleText"
        Layout.fillWidth: true
        Layout.leftMargin: Theme.spacing12
        Layout.rightMargin: Theme.spacing12
        visible: !!diagnostics.spectrum && !!diagnostics.spectrum.diagnosticStale
        text: qsTr("These diagnostics use earlier source settings.")
        color: Theme.warning
        font.pixelSize: 12
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        HoverHandler { id: staleHover }
        ToolTip.visible: staleHover.hovered
        ToolTip.text: staleLine.text
    }

    AnalysisFrameViewport {
        id: frameViewport
        objectName: "pointsViewport"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 80
        visible: diagnostics.displayMode === 0
        alignTop: true
        image: diagnostics.spectrum.diagnosticFrame
        normalizedRegion: diagnostics.spectrum && diagnostics.spectrum.diagnosticRegion ? diagnostics.spectrum.diagnosticRegion : Qt.rect(0, 0, 1, 1)
        analysisBusy: !!diagnostics.spectrum && !!diagnostics.spectrum.busy
        onPointClicked: function(x, y) { diagnostics.handleClick(x, y) }

        Item {
            parent: frameViewport.contentItem
            anchors.fill: parent
            visible: frameViewport.hasFrame

            Repeater {
                model: diagnostics.sites
                delegate: Button {
                    id: marker
                    required property var modelData
                    required property int index
                    readonly property bool selectedMarker: !!diagnostics.selectedSite && diagnostics.selectedSite.index === marker.modelData.index
                    readonly property string label: qsTr("Point %1: %2").arg(marker.modelData.index + 1)
                        .arg(marker.modelData.accepted ? qsTr("Accepted") : qsTr("Excluded"))
                    objectName: "pointMarker" + marker.index
                    width: 20
                    height: 20
                    padding: 0
                    x: marker.modelData.x * parent.width - 10
                    y: marker.modelData.y * parent.height - 10
                    Accessible.name: marker.label
                    ToolTip.visible: {
                        const hover = frameViewport.hoverPosition
                        const item = frameViewport.contentItem
                        return hover.x >= 0 && Math.abs(hover.x * item.width - (marker.x + 10)) <= 10
                            && Math.abs(hover.y * item.height - (marker.y + 10)) <= 10
                    }
                    ToolTip.text: marker.label
                    contentItem: Item { }
                    background: Item {
                        Rectangle {
                            anchors.centerIn: parent
                            width: 10
                            height: 10
                            radius: 5
                            color: marker.modelData.accepted ? Theme.success : Theme.error
                            border.width: marker.selectedMarker ? 2 : 1
                            border.color: marker.selectedMarker ? Theme.textPrimary : Theme.viewport
                        }
                    }
                    onClicked: diagnostics.spectrum.selectDiagnosticSite(marker.modelData.index)
                }
            }
        }
    }

    Text {
        id: reasonLine
        objectName: "pointReasonText"
        Layout.fillWidth: true
        Layout.leftMargin: Theme.spacing12
        Layout.rightMargin: Theme.spacing12
        visible: !!diagnostics.selectedSite && !diagnostics.selectedSite.accepted
                 && String(diagnostics.selectedSite.reason || "").length > 0
        text: diagnostics.selectedSite ? (diagnostics.selectedSite.reason || "") : ""
        color: Theme.warning
        font.pixelSize: 12
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        HoverHandler { id: reasonHover }
        ToolTip.visible: reasonHover.hovered
        ToolTip.text: reasonLine.text
    }

    DiagnosticTracePlot {
        id: tracePlot
        objectName: "pointTracePlot"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: Theme.spacing12
        Layout.rightMargin: Theme.spacing12
        visible: diagnostics.displayMode === 1
        spectrum: diagnostics.spectrum
    }

    LocalSpectrumPlot {
        id: localPlot
        objectName: "pointLocalPlot"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: Theme.spacing12
        Layout.rightMargin: Theme.spacing12
        visible: diagnostics.displayMode === 2
        spectrum: diagnostics.spectrum
    }
}
