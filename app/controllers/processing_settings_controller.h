#pragma once

#include "zavara/processing_parameters.h"
#include "zavara/processing_request.h"

#include <QByteArray>
#include <QObject>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QtGlobal>

namespace vexo::ui::controllers {

class AnalysisFragmentController;
class VideoSessionController;

// The processing parameters the user edits for the current source: rotation speed, band,
// amplification, worker threads, region of interest and the region optimisation switch,
// published with their limits, derived frequencies, validity and messages. Every derived
// value is computed when read; settingsChanged fires exactly when one of their inputs (the
// settings, the session's video information or the fragment) changed. The limits are those
// of project_data::ProcessingParameters. GUI thread only.
class ProcessingSettingsController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available NOTIFY settingsChanged)
    Q_PROPERTY(bool frequencyEditingAvailable READ frequencyEditingAvailable NOTIFY settingsChanged)
    Q_PROPERTY(bool settingsValid READ settingsValid NOTIFY settingsChanged)
    Q_PROPERTY(bool rotationSpeedValid READ rotationSpeedValid NOTIFY settingsChanged)
    Q_PROPERTY(bool lowerFrequencyValid READ lowerFrequencyValid NOTIFY settingsChanged)
    Q_PROPERTY(bool upperFrequencyValid READ upperFrequencyValid NOTIFY settingsChanged)
    Q_PROPERTY(bool frequencyBandValid READ frequencyBandValid NOTIFY settingsChanged)
    Q_PROPERTY(bool amplificationValid READ amplificationValid NOTIFY settingsChanged)
    Q_PROPERTY(bool regionCustomized READ regionCustomized NOTIFY settingsChanged)
    Q_PROPERTY(bool regionProcessingOptimizationEnabled READ regionProcessingOptimizationEnabled
                   WRITE setRegionProcessingOptimizationEnabled NOTIFY settingsChanged)
    Q_PROPERTY(bool regionValid READ regionValid NOTIFY settingsChanged)
    Q_PROPERTY(bool nearNyquist READ nearNyquist NOTIFY settingsChanged)
    Q_PROPERTY(bool fragmentDurationSufficient READ fragmentDurationSufficient NOTIFY settingsChanged)
    Q_PROPERTY(double captureFrameRate READ captureFrameRate NOTIFY settingsChanged)
    Q_PROPERTY(double nyquistFrequencyHz READ nyquistFrequencyHz NOTIFY settingsChanged)
    Q_PROPERTY(double nyquistWarningFrequencyHz READ nyquistWarningFrequencyHz NOTIFY settingsChanged)
    Q_PROPERTY(double maximumFrequencyHz READ maximumFrequencyHz NOTIFY settingsChanged)
    Q_PROPERTY(double frequencyStepHz READ frequencyStepHz CONSTANT)
    Q_PROPERTY(double minimumRotationSpeedRpm READ minimumRotationSpeedRpm CONSTANT)
    Q_PROPERTY(double maximumRotationSpeedRpm READ maximumRotationSpeedRpm CONSTANT)
    Q_PROPERTY(double minimumAmplificationFactor READ minimumAmplificationFactor CONSTANT)
    Q_PROPERTY(double maximumAmplificationFactor READ maximumAmplificationFactor CONSTANT)
    Q_PROPERTY(int availableLogicalProcessorCount READ availableLogicalProcessorCount CONSTANT)
    Q_PROPERTY(int maximumWorkerThreadCount READ maximumWorkerThreadCount CONSTANT)
    Q_PROPERTY(int workerThreadCount READ workerThreadCount WRITE setWorkerThreadCount
                   NOTIFY settingsChanged)
    Q_PROPERTY(int effectiveWorkerThreadCount READ effectiveWorkerThreadCount NOTIFY settingsChanged)
    Q_PROPERTY(double minimumRegionWidth READ minimumRegionWidth NOTIFY settingsChanged)
    Q_PROPERTY(double minimumRegionHeight READ minimumRegionHeight NOTIFY settingsChanged)
    Q_PROPERTY(QRectF regionOfInterest READ regionOfInterest NOTIFY settingsChanged)
    Q_PROPERTY(double rotationSpeedRpm READ rotationSpeedRpm WRITE setRotationSpeedRpm
                   NOTIFY settingsChanged)
    Q_PROPERTY(double harmonic1FrequencyHz READ harmonic1FrequencyHz NOTIFY settingsChanged)
    Q_PROPERTY(double harmonic2FrequencyHz READ harmonic2FrequencyHz NOTIFY settingsChanged)
    Q_PROPERTY(double harmonic3FrequencyHz READ harmonic3FrequencyHz NOTIFY settingsChanged)
    Q_PROPERTY(double lowerFrequencyHz READ lowerFrequencyHz WRITE setLowerFrequencyHz
                   NOTIFY settingsChanged)
    Q_PROPERTY(double upperFrequencyHz READ upperFrequencyHz WRITE setUpperFrequencyHz
                   NOTIFY settingsChanged)
    Q_PROPERTY(double amplificationFactor READ amplificationFactor WRITE setAmplificationFactor
                   NOTIFY settingsChanged)
    Q_PROPERTY(qlonglong recommendedMinimumFrameCount READ recommendedMinimumFrameCount
                   NOTIFY settingsChanged)
    Q_PROPERTY(qlonglong recommendedMinimumDurationUs READ recommendedMinimumDurationUs
                   NOTIFY settingsChanged)
    Q_PROPERTY(QString rotationSpeedValidationMessage READ rotationSpeedValidationMessage
                   NOTIFY settingsChanged)
    Q_PROPERTY(QString fragmentValidationMessage READ fragmentValidationMessage
                   NOTIFY settingsChanged)
    Q_PROPERTY(QString validationMessage READ validationMessage NOTIFY settingsChanged)
    Q_PROPERTY(QString warningMessage READ warningMessage NOTIFY settingsChanged)

public:
    // Neither collaborator is owned; both must outlive the controller.
    ProcessingSettingsController(VideoSessionController* videoSession,
                                 AnalysisFragmentController* fragment, QObject* parent = nullptr);

    // Values that are not finite, above 1e6 in magnitude or within 1e-9 of the stored one
    // are ignored; anything else is stored, in range or not, and judged by the validity
    // properties and messages.
    Q_INVOKABLE void setRotationSpeedRpm(double rotationSpeedRpm);
    Q_INVOKABLE void setLowerFrequencyHz(double lowerFrequencyHz);
    Q_INVOKABLE void setUpperFrequencyHz(double upperFrequencyHz);
    Q_INVOKABLE void setFrequencyBand(double lowerFrequencyHz, double upperFrequencyHz);
    // Band of +-halfWidthPercent around a rotation harmonic (order 1 to 3); false, changing
    // nothing, when that band cannot be used with the current source.
    Q_INVOKABLE bool applyRotationBand(int harmonicOrder, double halfWidthPercent);
    Q_INVOKABLE void setAmplificationFactor(double amplificationFactor);
    Q_INVOKABLE void setWorkerThreadCount(int workerThreadCount);
    Q_INVOKABLE void setRegionProcessingOptimizationEnabled(bool enabled);
    // Normalised to the upright frame; false unless the region is valid for the frame size.
    Q_INVOKABLE bool setRegionOfInterest(double x, double y, double width, double height);
    Q_INVOKABLE void useFullFrame();
    Q_INVOKABLE void resetToDefaults();

    // Plain store for the application controller's operation lock; no signal. It blocks the
    // user's changes, not the reset that a new source path brings.
    void setLocked(bool locked) { m_readOnly = locked; }

    project_data::ProcessingParameters processingParameters() const;
    // Fills the request's video information and parameters for the selected fragment when
    // the settings are valid; otherwise writes validationMessage to error (may be null).
    bool buildProcessingRequest(project_data::ProcessingRequest* request, QString* error) const;

    bool available() const;
    bool frequencyEditingAvailable() const;
    bool settingsValid() const;
    bool rotationSpeedValid() const;
    bool lowerFrequencyValid() const;
    bool upperFrequencyValid() const;
    bool frequencyBandValid() const;
    bool amplificationValid() const;
    bool regionCustomized() const;
    bool regionProcessingOptimizationEnabled() const { return m_regionProcessingOptimizationEnabled; }
    bool regionValid() const;
    bool nearNyquist() const;
    bool fragmentDurationSufficient() const;
    double captureFrameRate() const;
    double nyquistFrequencyHz() const;
    double nyquistWarningFrequencyHz() const;
    double maximumFrequencyHz() const;
    double frequencyStepHz() const { return 0.1; }
    double minimumRotationSpeedRpm() const;
    double maximumRotationSpeedRpm() const;
    double minimumAmplificationFactor() const;
    double maximumAmplificationFactor() const;
    int availableLogicalProcessorCount() const;
    int maximumWorkerThreadCount() const;
    int workerThreadCount() const { return m_workerThreadCount; }
    int effectiveWorkerThreadCount() const;
    double minimumRegionWidth() const;
    double minimumRegionHeight() const;
    QRectF regionOfInterest() const { return m_regionOfInterest; }
    double rotationSpeedRpm() const { return m_rotationSpeedRpm; }
    double harmonic1FrequencyHz() const;
    double harmonic2FrequencyHz() const;
    double harmonic3FrequencyHz() const;
    double lowerFrequencyHz() const { return m_lowerFrequencyHz; }
    double upperFrequencyHz() const { return m_upperFrequencyHz; }
    double amplificationFactor() const { return m_amplificationFactor; }
    qlonglong recommendedMinimumFrameCount() const;
    qlonglong recommendedMinimumDurationUs() const;
    QString rotationSpeedValidationMessage() const;
    QString fragmentValidationMessage() const;
    QString validationMessage() const;
    QString warningMessage() const;

signals:
    void settingsChanged();

private:
    void onSourceChanged();
    void restoreDefaults();
    bool acceptsNumber(double value, double stored) const;
    QSize frameSize() const;
    QByteArray fingerprint() const;
    void refreshFingerprint();

    bool m_readOnly = false;
    VideoSessionController* m_videoSession = nullptr;
    AnalysisFragmentController* m_fragment = nullptr;
    QString m_sourcePath;
    double m_rotationSpeedRpm = 0.0;
    double m_lowerFrequencyHz = 0.0;
    double m_upperFrequencyHz = 0.0;
    double m_amplificationFactor = 0.0;
    int m_workerThreadCount = 0;
    bool m_regionProcessingOptimizationEnabled = true;
    QRectF m_regionOfInterest;
    QByteArray m_fingerprint;
};

} // namespace vexo::ui::controllers
