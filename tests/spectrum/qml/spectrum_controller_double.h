/*
 * Declares a controller whose state is plain member fields exposed as writable properties. A write
 * through a property compares, assigns and emits the notify signal by itself, whereas a method
 * that assigns a field has to emit the signal. Signals are shared by groups of properties, so one
 * emission makes bindings on the whole group read again. A few properties are not view state but
 * script the double: they decide whether a start is accepted and what the queries return. A test
 * sets these first, lets the view act, then reads `calls`.
 */
#pragma once

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

namespace vexo::test_spectrum {

// Stands in for the spectrum controller in the view tests: every property the views read, all of
// them writable so a test can put the controller into any state, and invokables that record their
// calls in `calls` ("name(arg, ...)") and do the least the views rely on.
class SpectrumControllerDouble : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy MEMBER m_busy NOTIFY stateChanged)
    Q_PROPERTY(bool cancelling MEMBER m_cancelling NOTIFY stateChanged)
    Q_PROPERTY(bool available MEMBER m_available NOTIFY stateChanged)
    Q_PROPERTY(bool ready MEMBER m_ready NOTIFY stateChanged)
    Q_PROPERTY(bool stale MEMBER m_stale NOTIFY stateChanged)
    Q_PROPERTY(bool hasError MEMBER m_hasError NOTIFY stateChanged)
    Q_PROPERTY(bool cancelled MEMBER m_cancelled NOTIFY stateChanged)
    Q_PROPERTY(double progress MEMBER m_progress NOTIFY stateChanged)
    Q_PROPERTY(QString stageName MEMBER m_stageName NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage MEMBER m_errorMessage NOTIFY stateChanged)
    Q_PROPERTY(QString validationMessage MEMBER m_validationMessage NOTIFY stateChanged)
    Q_PROPERTY(QString warningMessage MEMBER m_warningMessage NOTIFY stateChanged)
    Q_PROPERTY(QString analysisHelp MEMBER m_analysisHelp NOTIFY stateChanged)
    Q_PROPERTY(int gridDensityIndex MEMBER m_gridDensityIndex NOTIFY stateChanged)
    Q_PROPERTY(int workerThreadCount MEMBER m_workerThreadCount NOTIFY stateChanged)
    Q_PROPERTY(int effectiveWorkerThreadCount MEMBER m_effectiveWorkerThreadCount NOTIFY stateChanged)
    Q_PROPERTY(int maximumWorkerThreadCount MEMBER m_maximumWorkerThreadCount NOTIFY stateChanged)
    Q_PROPERTY(int availableLogicalProcessorCount MEMBER m_availableLogicalProcessorCount NOTIFY stateChanged)
    Q_PROPERTY(QString resultGridDescription MEMBER m_resultGridDescription NOTIFY stateChanged)
    Q_PROPERTY(QString diagnosticGridDescription MEMBER m_diagnosticGridDescription NOTIFY diagnosticChanged)
    Q_PROPERTY(QVariantList diagnosticSites MEMBER m_diagnosticSites NOTIFY diagnosticChanged)
    Q_PROPERTY(QString diagnosticText MEMBER m_diagnosticText NOTIFY diagnosticChanged)
    Q_PROPERTY(QImage diagnosticFrame MEMBER m_diagnosticFrame NOTIFY diagnosticChanged)
    Q_PROPERTY(QRectF diagnosticRegion MEMBER m_diagnosticRegion NOTIFY diagnosticChanged)
    Q_PROPERTY(bool diagnosticStale MEMBER m_diagnosticStale NOTIFY stateChanged)
    Q_PROPERTY(int selectedDiagnosticSite MEMBER m_selectedDiagnosticSite NOTIFY diagnosticChanged)
    Q_PROPERTY(double diagnosticDurationSeconds MEMBER m_diagnosticDurationSeconds NOTIFY diagnosticChanged)
    Q_PROPERTY(double diagnosticSampleRate MEMBER m_diagnosticSampleRate NOTIFY diagnosticChanged)
    Q_PROPERTY(double diagnosticSegmentStartSeconds MEMBER m_diagnosticSegmentStartSeconds NOTIFY diagnosticChanged)
    Q_PROPERTY(double diagnosticSegmentEndSeconds MEMBER m_diagnosticSegmentEndSeconds NOTIFY diagnosticChanged)
    Q_PROPERTY(bool diagnosticSegmentAccepted MEMBER m_diagnosticSegmentAccepted NOTIFY diagnosticChanged)
    Q_PROPERTY(QVariantList localSpectrumPoints MEMBER m_localSpectrumPoints NOTIFY diagnosticChanged)
    Q_PROPERTY(QVariantList localSpectrumCandidates MEMBER m_localSpectrumCandidates NOTIFY diagnosticChanged)
    Q_PROPERTY(double localSpectrumStepHz MEMBER m_localSpectrumStepHz NOTIFY diagnosticChanged)
    Q_PROPERTY(double localSpectrumPeakHz MEMBER m_localSpectrumPeakHz NOTIFY diagnosticChanged)
    Q_PROPERTY(bool localSpectrumAvailable MEMBER m_localSpectrumAvailable NOTIFY diagnosticChanged)
    Q_PROPERTY(QString localSpectrumMessage MEMBER m_localSpectrumMessage NOTIFY diagnosticChanged)
    Q_PROPERTY(QString inputSummary MEMBER m_inputSummary NOTIFY stateChanged)
    Q_PROPERTY(QString resultSummary MEMBER m_resultSummary NOTIFY stateChanged)
    Q_PROPERTY(double minimumFrequencyHz MEMBER m_minimumFrequencyHz NOTIFY stateChanged)
    Q_PROPERTY(double maximumFrequencyHz MEMBER m_maximumFrequencyHz NOTIFY stateChanged)
    Q_PROPERTY(double frequencyStepHz MEMBER m_frequencyStepHz NOTIFY stateChanged)
    Q_PROPERTY(QVariantList spectrumPoints MEMBER m_spectrumPoints NOTIFY resultChanged)
    Q_PROPERTY(QVariantList candidates MEMBER m_candidates NOTIFY resultChanged)
    Q_PROPERTY(double selectedLowerFrequencyHz MEMBER m_selectedLowerFrequencyHz NOTIFY stateChanged)
    Q_PROPERTY(double selectedUpperFrequencyHz MEMBER m_selectedUpperFrequencyHz NOTIFY stateChanged)
    Q_PROPERTY(bool canApplyBand MEMBER m_canApplyBand NOTIFY stateChanged)
    Q_PROPERTY(QString bandValidationMessage MEMBER m_bandValidationMessage NOTIFY stateChanged)
    Q_PROPERTY(QString bandApplicationMessage MEMBER m_bandApplicationMessage NOTIFY stateChanged)
    Q_PROPERTY(bool mapAvailable MEMBER m_mapAvailable NOTIFY mapChanged)
    Q_PROPERTY(QString mapMessage MEMBER m_mapMessage NOTIFY mapChanged)
    Q_PROPERTY(QVariantList mapSamples MEMBER m_mapSamples NOTIFY mapChanged)
    Q_PROPERTY(qlonglong mapFrameNumber MEMBER m_mapFrameNumber NOTIFY resultChanged)
    Q_PROPERTY(QImage mapFrame MEMBER m_mapFrame NOTIFY resultChanged)
    Q_PROPERTY(QRectF mapRegion MEMBER m_mapRegion NOTIFY resultChanged)
    Q_PROPERTY(QVariantList phaseSamples MEMBER m_phaseSamples NOTIFY phaseChanged)
    Q_PROPERTY(bool phaseAvailable MEMBER m_phaseAvailable NOTIFY phaseChanged)
    Q_PROPERTY(bool phaseBusy MEMBER m_phaseBusy NOTIFY phaseChanged)
    Q_PROPERTY(bool phaseCancelling MEMBER m_phaseCancelling NOTIFY phaseChanged)
    Q_PROPERTY(bool phaseCanCalculate MEMBER m_phaseCanCalculate NOTIFY phaseChanged)
    Q_PROPERTY(QString phaseMessage MEMBER m_phaseMessage NOTIFY phaseChanged)
    Q_PROPERTY(int phaseReferenceSite MEMBER m_phaseReferenceSite NOTIFY phaseChanged)
    Q_PROPERTY(int phaseAxis MEMBER m_phaseAxis NOTIFY phaseChanged)
    Q_PROPERTY(double phaseFrequencyHz MEMBER m_phaseFrequencyHz NOTIFY phaseChanged)
    Q_PROPERTY(bool canExportReport MEMBER m_canExportReport NOTIFY reportChanged)
    Q_PROPERTY(bool reportBusy MEMBER m_reportBusy NOTIFY reportChanged)
    Q_PROPERTY(QString reportMessage MEMBER m_reportMessage NOTIFY reportChanged)
    Q_PROPERTY(bool startAccepts MEMBER m_startAccepts NOTIFY stateChanged)
    Q_PROPERTY(QString startRefusalMessage MEMBER m_startRefusalMessage NOTIFY stateChanged)
    Q_PROPERTY(QString validationText MEMBER m_validationText NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap traceWindow MEMBER m_traceWindow NOTIFY diagnosticChanged)
    Q_PROPERTY(QStringList calls MEMBER m_calls NOTIFY callsChanged)

public:
    explicit SpectrumControllerDouble(QObject* parent = nullptr);

    // The returned text comes from `validationText`; `validationMessage` is a separate property
    // that this call leaves alone.
    Q_INVOKABLE QString validateAnalysis(double captureFrameRate, int densityIndex, int workerThreadCount);
    Q_INVOKABLE QString gridPlan(double captureFrameRate, int densityIndex);
    Q_INVOKABLE void selectDiagnosticSite(int index);
    // Returns `traceWindow` unchanged, so the samples are not cut to the requested times or
    // columns.
    Q_INVOKABLE QVariantMap diagnosticTraceWindow(double startSeconds, double endSeconds, int columns, bool detrend);
    Q_INVOKABLE void setPhaseReferenceSite(int index);
    Q_INVOKABLE void setPhaseAxis(int axis);
    // Leaves phaseBusy and phaseSamples as they are; a test that needs a running or finished phase
    // map writes them.
    Q_INVOKABLE void calculatePhaseMap();
    Q_INVOKABLE void cancelPhaseMap();
    Q_INVOKABLE QUrl suggestedAnalysisFileUrl(int format);
    // Gives an empty URL and makes no log entry.
    Q_INVOKABLE QUrl analysisExportFolderUrl() const { return {}; }
    Q_INVOKABLE bool exportAnalysis(const QUrl& path, int format, bool logarithmicColors);
    // An accepted start takes over density and thread count; the frame rate is kept in the log
    // alone. A refused start changes neither.
    Q_INVOKABLE bool startAnalysis(double captureFrameRate, int densityIndex, int workerThreadCount);
    Q_INVOKABLE void cancel();
    // Takes band and phase frequency from the entry in `candidates`, which needs the keys
    // lowerFrequencyHz, upperFrequencyHz and frequencyHz.
    Q_INVOKABLE void selectCandidate(int index);
    // Does not check that lowerHz is below upperHz.
    Q_INVOKABLE void setSelectedBand(double lowerHz, double upperHz);
    // Returns `canApplyBand` and changes nothing but the log.
    Q_INVOKABLE bool applyBandToAmplification();
    Q_INVOKABLE void clearCalls();

signals:
    // Also announces the local spectrum and the trace window. diagnosticStale is the exception in
    // its group and notifies through stateChanged.
    void diagnosticChanged();
    void stateChanged();
    // No method here emits this signal, mapChanged or reportChanged; they come from property
    // writes.
    void resultChanged();
    // Belongs to no property. It marks an accepted start and does not follow when a test merely
    // sets `busy`.
    void analysisStarted();
    void mapChanged();
    void phaseChanged();
    void reportChanged();
    void callsChanged();

private:
    // To be called at the top of an invokable, before an early return, or ignored calls would be
    // missing from the log.
    void record(const QString& call);

    // Set by an accepted start; no method clears it.
    bool m_busy{false};
    bool m_cancelling{false};
    // True from the start while `ready` is false: a fresh double can be used but has no result.
    bool m_available{true};
    bool m_ready{false};
    bool m_stale{false};
    // Kept in step with m_errorMessage by startAnalysis(). Through the properties the two are
    // independent, so a test that shows an error writes both.
    bool m_hasError{false};
    // cancel() does not set this; a test writes it to show that the cancelled run has ended.
    bool m_cancelled{false};
    double m_progress{0};
    QString m_stageName{};
    QString m_errorMessage{};
    QString m_validationMessage{};
    QString m_warningMessage{};
    QString m_analysisHelp{QStringLiteral("Analysis help")};
    int m_gridDensityIndex{1};
    int m_workerThreadCount{0};
    // Fixed numbers, not read from the machine, so views show the same values wherever the tests
    // run. An accepted start does not adapt this one to the requested count.
    int m_effectiveWorkerThreadCount{4};
    int m_maximumWorkerThreadCount{4};
    int m_availableLogicalProcessorCount{4};
    QString m_resultGridDescription{};
    QString m_diagnosticGridDescription{};
    // Its size bounds the index that selectDiagnosticSite() accepts.
    QVariantList m_diagnosticSites{};
    QString m_diagnosticText{};
    QImage m_diagnosticFrame{};
    // The unit square gives the region a size even before a test sets one; m_mapRegion starts the
    // same way.
    QRectF m_diagnosticRegion{0, 0, 1, 1};
    bool m_diagnosticStale{false};
    // -1 means no selection. Writing the property skips the range check that
    // selectDiagnosticSite() makes.
    int m_selectedDiagnosticSite{-1};
    double m_diagnosticDurationSeconds{0};
    double m_diagnosticSampleRate{0};
    double m_diagnosticSegmentStartSeconds{0};
    double m_diagnosticSegmentEndSeconds{0};
    bool m_diagnosticSegmentAccepted{false};
    // Selecting another site does not change the local spectrum fields; a test that needs a
    // matching spectrum writes them too.
    QVariantList m_localSpectrumPoints{};
    QVariantList m_localSpectrumCandidates{};
    double m_localSpectrumStepHz{0};
    double m_localSpectrumPeakHz{0};
    bool m_localSpectrumAvailable{false};
    QString m_localSpectrumMessage{};
    QString m_inputSummary{};
    QString m_resultSummary{};
    double m_minimumFrequencyHz{0};
    // With the minimum 0 and the step 0.1, an empty double already has a usable frequency axis.
    // RealAnalysis replaces the three, with half the frame rate as maximum.
    double m_maximumFrequencyHz{120};
    double m_frequencyStepHz{0.1};
    QVariantList m_spectrumPoints{};
    // Replacing the list leaves the selected band alone; selectCandidate() has to be called, or
    // the band written, to match it.
    QVariantList m_candidates{};
    double m_selectedLowerFrequencyHz{0};
    double m_selectedUpperFrequencyHz{0};
    bool m_canApplyBand{false};
    QString m_bandValidationMessage{};
    QString m_bandApplicationMessage{};
    bool m_mapAvailable{false};
    QString m_mapMessage{};
    QVariantList m_mapSamples{};
    // 0 before a result, as RealAnalysis publishes frame numbers from 1.
    qlonglong m_mapFrameNumber{0};
    QImage m_mapFrame{};
    QRectF m_mapRegion{0, 0, 1, 1};
    QVariantList m_phaseSamples{};
    bool m_phaseAvailable{false};
    bool m_phaseBusy{false};
    bool m_phaseCancelling{false};
    bool m_phaseCanCalculate{false};
    QString m_phaseMessage{};
    // -1 stands for no reference site, which is also what RealAnalysis writes when no site was
    // accepted.
    int m_phaseReferenceSite{-1};
    // 0 or 1 when set by setPhaseAxis(); a property write is not checked.
    int m_phaseAxis{0};
    // 0 when the band was set by hand and no candidate frequency belongs to it.
    double m_phaseFrequencyHz{0};
    bool m_canExportReport{false};
    bool m_reportBusy{false};
    QString m_reportMessage{};
    // Starts true, so a test has to ask for a refusal.
    bool m_startAccepts{true};
    // Copied to errorMessage when a start is refused; left empty, the refusal shows no error.
    QString m_startRefusalMessage{};
    QString m_validationText{};
    QVariantMap m_traceWindow{};
    // In order of the calls, oldest first; it grows until clearCalls().
    QStringList m_calls;
};

} // namespace vexo::test_spectrum
