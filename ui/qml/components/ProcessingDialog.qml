import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../theme"
import "../panels"

// "Vibration amplification": a transaction over the processing settings. Opening takes a
// snapshot; closing without "Start amplification" puts the snapshot back (the region of interest
// is not part of it); starting keeps the changes and asks for an analysis result.
Dialog {
    id: dialog

    required property var processingSettings
    required property var preview
    required property var exporter
    required property var videoSession
    required property var spectrum

    property var originalSettings: null
    property bool settingsAccepted: false
    property bool closingDialog: false

    readonly property bool filterHelperVisible: filterHelper.visible
    readonly property bool jobRunning: dialog.preview.busy || dialog.exporter.busy || dialog.spectrum.busy
    readonly property var sectionCards: ({
        "capture": captureSection,
        "filter": filterSection,
        "amplification": amplificationSection,
        "resources": resourcesSection,
        "region": regionSection
    })

    signal analysisRequested()

    function number(value, decimals) {
        return Number(value).toLocaleString(Qt.locale(), "f", decimals)
    }

    function takeSnapshot() {
        const settings = dialog.processingSettings
        dialog.originalSettings = {
            captureFrameRate: dialog.videoSession.captureFrameRate,
            captureFrameRateManual: dialog.videoSession.captureFrameRateManual,
            lowerFrequencyHz: settings.lowerFrequencyHz,
            upperFrequencyHz: settings.upperFrequencyHz,
            amplificationFactor: settings.amplificationFactor,
            rotationSpeedRpm: settings.rotationSpeedRpm,
            workerThreadCount: settings.workerThreadCount,
            regionProcessingOptimizationEnabled: settings.regionProcessingOptimizationEnabled
        }
    }

    function restoreSnapshot() {
        const saved = dialog.originalSettings
        const settings = dialog.processingSettings
        if (saved.captureFrameRateManual)
            dialog.videoSession.setCaptureFrameRate(saved.captureFrameRate)
        else
            dialog.videoSession.clearCaptureFrameRateOverride()
        settings.setFrequencyBand(saved.lowerFrequencyHz, saved.upperFrequencyHz)
        settings.setAmplificationFactor(saved.amplificationFactor)
        settings.setRotationSpeedRpm(saved.rotationSpeedRpm)
        settings.setWorkerThreadCount(saved.workerThreadCount)
        settings.setRegionProcessingOptimizationEnabled(saved.regionProcessingOptimizationEnabled)
    }

    // Runs one turn of the event loop after the click, so a field's pending commit lands first.
    function startDeferred() {
        if (!dialog.visible || !dialog.preview.available)
            return
        dialog.settingsAccepted = true
        dialog.close()
        dialog.analysisRequested()
    }

    function diagnosticAccept() {
        if (!dialog.visible || dialog.filterHelperVisible || !startButton.enabled)
            return false
        startButton.clicked()
        return true
    }

    function diagnosticSections() {
        return {
            capture: captureSection.expanded,
            filter: filterSection.expanded,
            amplification: amplificationSection.expanded,
            resources: resourcesSection.expanded,
            region: regionSection.expanded,
            scrollY: scroll.contentItem.contentY
        }
    }

    function diagnosticSetSection(name, expanded) {
        if (!dialog.visible || dialog.filterHelperVisible || typeof expanded !== "boolean")
            return false
        const card = dialog.sectionCards[name]
        if (card === undefined)
            return false
        if (name === "region" && expanded && !dialog.processingSettings.regionCustomized)
            return false
        card.expanded = expanded
        return true
    }

    function diagnosticScrollSection(name) {
        if (!dialog.visible || dialog.filterHelperVisible)
            return false
        const card = dialog.sectionCards[name]
        if (card === undefined)
            return false
        Qt.callLater(function() {
            if (!dialog.visible)
                return
            const flick = scroll.contentItem
            const top = card.mapToItem(sectionColumn, 0, 0).y
            flick.contentY = Math.max(0, Math.min(top, flick.contentHeight - flick.height))
        })
        return true
    }

    function diagnosticOpenFilterHelper() {
        if (!dialog.visible || !helperButton.enabled || dialog.filterHelperVisible)
            return false
        helperButton.clicked()
        return true
    }

    function diagnosticCloseFilterHelper() {
        filterHelper.finishAndClose()
    }

    function diagnosticRevealParameters(values) {
        if (values === null || typeof values !== "object")
            return
        if (values.captureFrameRate !== undefined)
            captureSection.expanded = true
        if (values.lowerFrequencyHz !== undefined || values.upperFrequencyHz !== undefined)
            filterSection.expanded = true
        if (values.amplificationFactor !== undefined)
            amplificationSection.expanded = true
        if (values.workerThreadCount !== undefined)
            resourcesSection.expanded = true
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(760, parent ? parent.width - 32 : 760)
    height: Math.min(820, parent ? parent.height - 32 : 820)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: Theme.spacing16
    title: qsTr("Vibration amplification")

    background: Rectangle {
        color: Theme.surface
        radius: Theme.radiusMedium
        border.width: 1
        border.color: Theme.borderStrong
    }

    header: Text {
        leftPadding: Theme.spacing16
        rightPadding: Theme.spacing16
        topPadding: Theme.spacing16
        text: dialog.title
        font.pixelSize: 16
        font.weight: Font.DemiBold
        color: Theme.textPrimary
    }

    onAboutToShow: {
        dialog.closingDialog = false
        for (const name in dialog.sectionCards)
            dialog.sectionCards[name].expanded = false
        dialog.settingsAccepted = false
        dialog.takeSnapshot()
    }

    onAboutToHide: {
        dialog.closingDialog = true
        filterHelper.finishAndClose()
        footerColumn.forceActiveFocus()
    }

    onClosed: {
        if (!dialog.settingsAccepted && dialog.originalSettings !== null)
            dialog.restoreSnapshot()
        dialog.originalSettings = null
    }

    ScrollView {
        id: scroll
        objectName: "sectionScroll"
        anchors.fill: parent
        clip: true
        contentWidth: availableWidth

        ColumnLayout {
            id: sectionColumn
            width: scroll.availableWidth
            spacing: Theme.spacing12
            enabled: !dialog.jobRunning

            InspectorCard {
                id: captureSection
                objectName: "captureSection"
                Layout.fillWidth: true
                collapsible: true
                expanded: false
                title: qsTr("Source recording frame rate")
                summary: {
                    const rate = dialog.videoSession.captureFrameRate
                    return qsTr("%1 FPS").arg(dialog.number(rate, Number.isInteger(rate) ? 0 : 3))
                }

                NumericField {
                    objectName: "captureRateField"
                    Layout.fillWidth: true
                    label: qsTr("Capture frame rate")
                    suffix: qsTr("FPS")
                    value: dialog.videoSession.captureFrameRate
                    minimumValue: 0.001
                    maximumValue: 10000
                    decimals: 3
                    inputEnabled: dialog.videoSession.ready
                    onValueCommitted: (value) => dialog.videoSession.setCaptureFrameRate(value)
                }
            }

            ZavaraPanel {
                id: filterSection
                objectName: "filterSection"
                Layout.fillWidth: true
                collapsible: true
                expanded: false
                processingSettings: dialog.processingSettings
                preview: dialog.preview
                summary: qsTr("%1–%2 Hz").arg(dialog.number(dialog.processingSettings.lowerFrequencyHz, 2))
                             .arg(dialog.number(dialog.processingSettings.upperFrequencyHz, 2))

                AppButton {
                    id: helperButton
                    objectName: "filterHelperButton"
                    Layout.alignment: Qt.AlignRight
                    text: qsTr("Frequency filter helper…")
                    onClicked: {
                        helperButton.forceActiveFocus()
                        filterHelper.open()
                    }
                }
            }

            InspectorCard {
                id: amplificationSection
                objectName: "amplificationSection"
                Layout.fillWidth: true
                collapsible: true
                expanded: false
                title: qsTr("Amplification")
                summary: qsTr("Factor: %1").arg(dialog.number(dialog.processingSettings.amplificationFactor, 1))

                NumericField {
                    objectName: "amplificationField"
                    Layout.fillWidth: true
                    label: qsTr("Amplification factor")
                    value: dialog.processingSettings.amplificationFactor
                    minimumValue: dialog.processingSettings.minimumAmplificationFactor
                    maximumValue: dialog.processingSettings.maximumAmplificationFactor
                    decimals: 1
                    inputEnabled: dialog.processingSettings.available
                    valueValid: dialog.processingSettings.amplificationValid
                    onValueCommitted: (value) => dialog.processingSettings.setAmplificationFactor(value)
                }
            }

            ProcessingResourcesPanel {
                id: resourcesSection
                objectName: "resourcesSection"
                Layout.fillWidth: true
                collapsible: true
                expanded: false
                processingSettings: dialog.processingSettings
                summary: dialog.processingSettings.workerThreadCount === 0
                         ? qsTr("Automatic · %1 threads").arg(dialog.processingSettings.effectiveWorkerThreadCount)
                         : qsTr("Manual · %1 threads").arg(dialog.processingSettings.workerThreadCount)
            }

            InspectorCard {
                id: regionSection
                objectName: "regionSection"

                readonly property bool customized: dialog.processingSettings.regionCustomized
                readonly property var region: dialog.processingSettings.regionOfInterest

                Layout.fillWidth: true
                collapsible: true
                expanded: false
                expansionEnabled: regionSection.customized
                title: qsTr("Frame processing")
                summary: regionSection.customized
                         ? qsTr("Analysis region: %1 × %2 px")
                               .arg(Math.round(regionSection.region.width * dialog.videoSession.frameWidth))
                               .arg(Math.round(regionSection.region.height * dialog.videoSession.frameHeight))
                           + " · "
                           + (dialog.processingSettings.regionProcessingOptimizationEnabled ? qsTr("Optimization on")
                                                                                              : qsTr("Optimization off"))
                         : qsTr("This section is available when a frame region is selected.")

                CheckBox {
                    id: optimizationBox
                    objectName: "optimizationCheckBox"
                    Layout.fillWidth: true
                    text: qsTr("Optimize processing for selected region")
                    enabled: regionSection.customized
                    checked: dialog.processingSettings.regionProcessingOptimizationEnabled
                    palette.windowText: Theme.textPrimary
                    onClicked: {
                        const wanted = optimizationBox.checked
                        optimizationBox.checked = Qt.binding(function() {
                            return dialog.processingSettings.regionProcessingOptimizationEnabled
                        })
                        dialog.processingSettings.setRegionProcessingOptimizationEnabled(wanted)
                    }
                }

                Text {
                    Layout.fillWidth: true
                    text: regionSection.customized
                          ? qsTr("The selected region uses the configured amplification; the surrounding ring uses half.")
                          : qsTr("The full frame will be processed.")
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    color: Theme.textSecondary
                }

                Text {
                    Layout.fillWidth: true
                    text: qsTr("Stationary background — not implemented yet")
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    color: Theme.textMuted
                }
            }
        }
    }

    footer: Item {
        implicitHeight: footerColumn.implicitHeight + 2 * Theme.spacing16

        ColumnLayout {
            id: footerColumn
            objectName: "dialogFooter"
            anchors.fill: parent
            anchors.margins: Theme.spacing16
            spacing: Theme.spacing8
            focus: true

            Text {
                id: noticeText
                objectName: "footerNotice"

                readonly property bool hasValidation: dialog.processingSettings.validationMessage.length > 0

                Layout.fillWidth: true
                visible: noticeText.hasValidation || dialog.processingSettings.warningMessage.length > 0
                text: noticeText.hasValidation ? dialog.processingSettings.validationMessage
                                               : dialog.processingSettings.warningMessage
                font.pixelSize: 12
                wrapMode: Text.Wrap
                color: noticeText.hasValidation ? Theme.error : Theme.warning
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacing8

                Item { Layout.fillWidth: true }

                AppButton {
                    id: closeButton
                    objectName: "closeButton"
                    text: qsTr("Close")
                    onClicked: {
                        closeButton.forceActiveFocus()
                        dialog.close()
                    }
                }

                AppButton {
                    id: startButton
                    objectName: "startButton"
                    buttonKind: AppButton.Primary
                    text: qsTr("Start amplification")
                    enabled: dialog.preview.available && !dialog.exporter.busy && !dialog.spectrum.busy
                    onClicked: {
                        startButton.forceActiveFocus()
                        Qt.callLater(dialog.startDeferred)
                    }
                }
            }
        }
    }

    FrequencyFilterHelperDialog {
        id: filterHelper
        objectName: "filterHelper"
        processingSettings: dialog.processingSettings

        // Back to the button that opened it, unless the processing dialog is going away too.
        onClosed: {
            if (dialog.visible && !dialog.closingDialog)
                helperButton.forceActiveFocus()
        }
    }
}
