import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../panels"
import "../theme"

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
    readonly property bool filterHelperVisible: helper.visible

    readonly property bool spectrumBusy: !!dialog.spectrum && dialog.spectrum.busy
    readonly property bool jobBusy: dialog.preview.busy || dialog.exporter.busy || dialog.spectrumBusy
    readonly property var sections: ({
        capture: captureSection,
        filter: filterSection,
        amplification: amplificationSection,
        resources: resourcesSection,
        region: regionSection
    })

    signal analysisRequested()

    function fixed(value, decimals) {
        return Number(value).toLocaleString(Qt.locale(), "f", decimals)
    }

    function sectionByName(name) {
        return typeof name === "string" && dialog.sections.hasOwnProperty(name) ? dialog.sections[name] : null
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

    // The region of interest is not part of the transaction.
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

    function diagnosticAccept() {
        if (!dialog.visible || helper.visible || !startButton.enabled)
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
        const section = dialog.sectionByName(name)
        if (!dialog.visible || helper.visible || !section || typeof expanded !== "boolean")
            return false
        if (name === "region" && expanded && !dialog.processingSettings.regionCustomized)
            return false
        section.expanded = expanded
        return true
    }

    function diagnosticScrollSection(name) {
        const section = dialog.sectionByName(name)
        if (!dialog.visible || helper.visible || !section)
            return false
        Qt.callLater(function() {
            if (!dialog.visible)
                return
            const flickable = scroll.contentItem
            const limit = Math.max(0, flickable.contentHeight - flickable.height)
            flickable.contentY = Math.min(limit, Math.max(0, section.y))
        })
        return true
    }

    function diagnosticOpenFilterHelper() {
        if (!dialog.visible || !helperButton.enabled || helper.visible)
            return false
        helperButton.clicked()
        return true
    }

    function diagnosticCloseFilterHelper() {
        helper.finishAndClose()
    }

    function diagnosticRevealParameters(values) {
        if (!values)
            return
        if (values.hasOwnProperty("captureFrameRate"))
            captureSection.expanded = true
        if (values.hasOwnProperty("lowerFrequencyHz") || values.hasOwnProperty("upperFrequencyHz"))
            filterSection.expanded = true
        if (values.hasOwnProperty("amplificationFactor"))
            amplificationSection.expanded = true
        if (values.hasOwnProperty("workerThreadCount"))
            resourcesSection.expanded = true
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(760, (parent ? parent.width : 792) - 32)
    height: Math.min(820, (parent ? parent.height : 852) - 32)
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

    header: Label {
        text: dialog.title
        color: Theme.textPrimary
        font.pixelSize: 16
        font.bold: true
        elide: Text.ElideRight
        padding: Theme.spacing16
        bottomPadding: 0
    }

    onAboutToShow: {
        dialog.closingDialog = false
        for (const name in dialog.sections)
            dialog.sections[name].expanded = false
        dialog.settingsAccepted = false
        dialog.takeSnapshot()
    }

    onAboutToHide: {
        dialog.closingDialog = true
        helper.finishAndClose()
        closeButton.forceActiveFocus()
    }

    onClosed: {
        if (!dialog.settingsAccepted && dialog.originalSettings)
            dialog.restoreSnapshot()
        dialog.originalSettings = null
    }

    contentItem: ScrollView {
        id: scroll
        clip: true
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            id: sectionColumn
            width: scroll.availableWidth
            spacing: Theme.spacing12
            enabled: !dialog.jobBusy

            InspectorCard {
                id: captureSection
                objectName: "captureSection"
                Layout.fillWidth: true
                collapsible: true
                title: qsTr("Source recording frame rate")
                summary: {
                    const rate = dialog.videoSession.captureFrameRate
                    return qsTr("%1 FPS").arg(dialog.fixed(rate, rate === Math.round(rate) ? 0 : 3))
                }

                NumericField {
                    objectName: "captureRateField"
                    Layout.fillWidth: true
                    label: qsTr("Capture frame rate")
                    suffix: qsTr("FPS")
                    minimumValue: 0.001
                    maximumValue: 10000
                    decimals: 3
                    value: dialog.videoSession.captureFrameRate
                    inputEnabled: dialog.videoSession.ready
                    onValueCommitted: (number) => dialog.videoSession.setCaptureFrameRate(number)
                }
            }

            ZavaraPanel {
                id: filterSection
                objectName: "filterSection"
                Layout.fillWidth: true
                collapsible: true
                processingSettings: dialog.processingSettings
                preview: dialog.preview
                summary: qsTr("%1–%2 Hz").arg(dialog.fixed(dialog.processingSettings.lowerFrequencyHz, 2))
                                          .arg(dialog.fixed(dialog.processingSettings.upperFrequencyHz, 2))

                AppButton {
                    id: helperButton
                    objectName: "filterHelperButton"
                    Layout.alignment: Qt.AlignRight
                    text: qsTr("Frequency filter helper…")
                    onClicked: {
                        helperButton.forceActiveFocus()
                        helper.open()
                    }
                }
            }

            InspectorCard {
                id: amplificationSection
                objectName: "amplificationSection"
                Layout.fillWidth: true
                collapsible: true
                title: qsTr("Amplification")
                summary: qsTr("Factor: %1").arg(dialog.fixed(dialog.processingSettings.amplificationFactor, 1))

                NumericField {
                    objectName: "amplificationField"
                    Layout.fillWidth: true
                    label: qsTr("Amplification factor")
                    minimumValue: dialog.processingSettings.minimumAmplificationFactor
                    maximumValue: dialog.processingSettings.maximumAmplificationFactor
                    decimals: 1
                    value: dialog.processingSettings.amplificationFactor
                    inputEnabled: dialog.processingSettings.available
                    valueValid: dialog.processingSettings.amplificationValid
                    onValueCommitted: (number) => dialog.processingSettings.setAmplificationFactor(number)
                }
            }

            ProcessingResourcesPanel {
                id: resourcesSection
                objectName: "resourcesSection"
                Layout.fillWidth: true
                collapsible: true
                processingSettings: dialog.processingSettings
                summary: dialog.processingSettings.workerThreadCount === 0
                         ? qsTr("Automatic · %1 threads").arg(dialog.processingSettings.effectiveWorkerThreadCount)
                         : qsTr("Manual · %1 threads").arg(dialog.processingSettings.workerThreadCount)
            }

            InspectorCard {
                id: regionSection
                objectName: "regionSection"
                Layout.fillWidth: true
                collapsible: true
                expansionEnabled: dialog.processingSettings.regionCustomized
                title: qsTr("Frame processing")
                summary: {
                    const settings = dialog.processingSettings
                    if (!settings.regionCustomized)
                        return qsTr("This section is available when a frame region is selected.")
                    const region = settings.regionOfInterest
                    return qsTr("Analysis region: %1 × %2 px")
                               .arg(Math.round(region.width * dialog.videoSession.frameWidth))
                               .arg(Math.round(region.height * dialog.videoSession.frameHeight))
                           + " · " + (settings.regionProcessingOptimizationEnabled ? qsTr("Optimization on")
                                                                                  : qsTr("Optimization off"))
                }

                CheckBox {
                    id: optimizationBox
                    objectName: "optimizationCheckBox"
                    text: qsTr("Optimize processing for selected region")
                    enabled: dialog.processingSettings.regionCustomized
                    checked: dialog.processingSettings.regionProcessingOptimizationEnabled
                    onClicked: {
                        dialog.processingSettings.setRegionProcessingOptimizationEnabled(optimizationBox.checked)
                        // The click toggled the box itself; it follows the settings again.
                        optimizationBox.checked = Qt.binding(function() {
                            return dialog.processingSettings.regionProcessingOptimizationEnabled
                        })
                    }
                }

                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    color: Theme.textSecondary
                    text: dialog.processingSettings.regionCustomized
                          ? qsTr("The selected region uses the configured amplification; the surrounding ring uses half.")
                          : qsTr("The full frame will be processed.")
                }

                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    color: Theme.textMuted
                    text: qsTr("Stationary background — not implemented yet")
                }
            }
        }
    }

    footer: Item {
        implicitHeight: footerColumn.implicitHeight + 12 + 16

        ColumnLayout {
            id: footerColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: Theme.spacing16
            anchors.rightMargin: Theme.spacing16
            anchors.topMargin: 12
            spacing: Theme.spacing8

            Text {
                objectName: "processingNotice"
                readonly property bool hasError: dialog.processingSettings.validationMessage.length > 0
                Layout.fillWidth: true
                visible: text.length > 0
                wrapMode: Text.Wrap
                color: hasError ? Theme.error : Theme.warning
                text: hasError ? dialog.processingSettings.validationMessage
                               : dialog.processingSettings.warningMessage
            }

            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: Theme.spacing8

                AppButton {
                    id: closeButton
                    objectName: "processingCloseButton"
                    text: qsTr("Close")
                    onClicked: dialog.close()
                }

                AppButton {
                    id: startButton
                    objectName: "startAmplificationButton"
                    buttonKind: AppButton.Primary
                    text: qsTr("Start amplification")
                    enabled: dialog.preview.available && !dialog.exporter.busy && !dialog.spectrumBusy
                    onClicked: {
                        startButton.forceActiveFocus()
                        // After the focus change has committed a field that was being edited.
                        Qt.callLater(function() {
                            if (!dialog.preview.available)
                                return
                            dialog.settingsAccepted = true
                            dialog.close()
                            dialog.analysisRequested()
                        })
                    }
                }
            }
        }
    }

    FrequencyFilterHelperDialog {
        id: helper
        processingSettings: dialog.processingSettings
        onClosed: {
            if (dialog.visible && !dialog.closingDialog)
                helperButton.forceActiveFocus()
        }
    }
}
