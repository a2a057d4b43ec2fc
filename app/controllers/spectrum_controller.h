#pragma once

#include "media/processing_callbacks.h"
#include "reporting/analysis_export_snapshot.h"
#include "spectrum/relative_phase_sample.h"
#include "spectrum/spectrum_analysis_request.h"
#include "spectrum/spectrum_result.h"
#include "spectrum/spectrum_site.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace vexo::ui::playback {
class PlaybackController;
}

namespace vexo::ui::controllers {

class AnalysisFragmentController;
class ExportController;
class MediaRuntimeController;
class PreviewController;
class ProcessingSettingsController;
class VideoSessionController;

// Runs one analysis on a pool thread (a seam for tests; the program uses
// SpectrumAnalysis::runAnalysis).
using SpectrumAnalysisRunner = std::function<project_data::SpectrumResult(
    const project_data::SpectrumAnalysisRequest& request,
    const project_data::CancellationCallback& cancel,
    const std::function<void(double progress)>& progress)>;

// Writes one analysis export on a pool thread (a seam for tests; the program uses
// reporting::AnalysisReport::writeAnalysisExport): the empty string on success, else the message.
using AnalysisExportRunner = std::function<QString(const QString& path, int format,
                                                   const reporting::AnalysisExportSnapshot& snapshot)>;

// The outcome of one relative phase task: the samples, or a failure (memory exhaustion) that
// the task caught so that nothing is rethrown on the GUI thread.
struct PhaseTaskOutcome {
    std::vector<project_data::RelativePhaseSample> samples;
    bool failed = false;
};

// The spectral motion analysis for QML and the diagnostic service: builds the request of the
// current source, fragment, region and capture rate with its input identity, runs the analysis
// job on Qt's global pool, keeps the last successful result and publishes what is derived from
// it (candidates, band, band-power map, per-site diagnostics, relative phase map). Lives on
// the GUI thread; only the analysis job and the phase task run elsewhere, on their own copies,
// sharing nothing but their cancel flags.
class SpectrumController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool cancelling READ cancelling NOTIFY stateChanged)
    Q_PROPERTY(bool available READ available NOTIFY stateChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY stateChanged)
    Q_PROPERTY(bool stale READ stale NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(bool cancelled READ cancelled NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(QString stageName READ stageName NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(QString validationMessage READ validationMessage NOTIFY stateChanged)
    Q_PROPERTY(QString warningMessage READ warningMessage NOTIFY stateChanged)
    Q_PROPERTY(QString analysisHelp READ analysisHelp CONSTANT)
    Q_PROPERTY(int gridDensityIndex READ gridDensityIndex NOTIFY stateChanged)
    Q_PROPERTY(int workerThreadCount READ workerThreadCount NOTIFY stateChanged)
    Q_PROPERTY(int effectiveWorkerThreadCount READ effectiveWorkerThreadCount NOTIFY stateChanged)
    Q_PROPERTY(int maximumWorkerThreadCount READ maximumWorkerThreadCount CONSTANT)
    Q_PROPERTY(int availableLogicalProcessorCount READ availableLogicalProcessorCount CONSTANT)
    Q_PROPERTY(QString resultGridDescription READ resultGridDescription NOTIFY stateChanged)
    Q_PROPERTY(QString diagnosticGridDescription READ diagnosticGridDescription NOTIFY diagnosticChanged)
    Q_PROPERTY(QVariantList diagnosticSites READ diagnosticSites NOTIFY diagnosticChanged)
    Q_PROPERTY(QString diagnosticText READ diagnosticText NOTIFY diagnosticChanged)
    Q_PROPERTY(QImage diagnosticFrame READ diagnosticFrame NOTIFY diagnosticChanged)
    Q_PROPERTY(QRectF diagnosticRegion READ diagnosticRegion NOTIFY diagnosticChanged)
    Q_PROPERTY(bool diagnosticStale READ diagnosticStale NOTIFY stateChanged)
    Q_PROPERTY(int selectedDiagnosticSite READ selectedDiagnosticSite NOTIFY diagnosticChanged)
    Q_PROPERTY(double diagnosticDurationSeconds READ diagnosticDurationSeconds NOTIFY diagnosticChanged)
    Q_PROPERTY(double diagnosticSampleRate READ diagnosticSampleRate NOTIFY diagnosticChanged)
    Q_PROPERTY(double diagnosticSegmentStartSeconds READ diagnosticSegmentStartSeconds NOTIFY diagnosticChanged)
    Q_PROPERTY(double diagnosticSegmentEndSeconds READ diagnosticSegmentEndSeconds NOTIFY diagnosticChanged)
    Q_PROPERTY(bool diagnosticSegmentAccepted READ diagnosticSegmentAccepted NOTIFY diagnosticChanged)
    Q_PROPERTY(QVariantList localSpectrumPoints READ localSpectrumPoints NOTIFY diagnosticChanged)
    Q_PROPERTY(QVariantList localSpectrumCandidates READ localSpectrumCandidates NOTIFY diagnosticChanged)
    Q_PROPERTY(double localSpectrumStepHz READ localSpectrumStepHz NOTIFY diagnosticChanged)
    Q_PROPERTY(double localSpectrumPeakHz READ localSpectrumPeakHz NOTIFY diagnosticChanged)
    Q_PROPERTY(bool localSpectrumAvailable READ localSpectrumAvailable NOTIFY diagnosticChanged)
    Q_PROPERTY(QString localSpectrumMessage READ localSpectrumMessage NOTIFY diagnosticChanged)
    Q_PROPERTY(QString inputSummary READ inputSummary NOTIFY stateChanged)
    Q_PROPERTY(QString resultSummary READ resultSummary NOTIFY stateChanged)
    Q_PROPERTY(double minimumFrequencyHz READ minimumFrequencyHz NOTIFY stateChanged)
    Q_PROPERTY(double maximumFrequencyHz READ maximumFrequencyHz NOTIFY stateChanged)
    Q_PROPERTY(double frequencyStepHz READ frequencyStepHz NOTIFY stateChanged)
    Q_PROPERTY(QVariantList spectrumPoints READ spectrumPoints NOTIFY resultChanged)
    Q_PROPERTY(QVariantList candidates READ candidates NOTIFY resultChanged)
    Q_PROPERTY(double selectedLowerFrequencyHz READ selectedLowerFrequencyHz NOTIFY stateChanged)
    Q_PROPERTY(double selectedUpperFrequencyHz READ selectedUpperFrequencyHz NOTIFY stateChanged)
    Q_PROPERTY(bool canApplyBand READ canApplyBand NOTIFY stateChanged)
    Q_PROPERTY(QString bandValidationMessage READ bandValidationMessage NOTIFY stateChanged)
    Q_PROPERTY(QString bandApplicationMessage READ bandApplicationMessage NOTIFY stateChanged)
    Q_PROPERTY(bool mapAvailable READ mapAvailable NOTIFY mapChanged)
    Q_PROPERTY(QString mapMessage READ mapMessage NOTIFY mapChanged)
    Q_PROPERTY(qlonglong mapFrameNumber READ mapFrameNumber NOTIFY resultChanged)
    Q_PROPERTY(QImage mapFrame READ mapFrame NOTIFY resultChanged)
    Q_PROPERTY(QRectF mapRegion READ mapRegion NOTIFY resultChanged)
    Q_PROPERTY(QVariantList mapSamples READ mapSamples NOTIFY mapChanged)
    Q_PROPERTY(QVariantList phaseSamples READ phaseSamples NOTIFY phaseChanged)
    Q_PROPERTY(bool phaseAvailable READ phaseAvailable NOTIFY phaseChanged)
    Q_PROPERTY(bool phaseBusy READ phaseBusy NOTIFY phaseChanged)
    Q_PROPERTY(bool phaseCancelling READ phaseCancelling NOTIFY phaseChanged)
    Q_PROPERTY(bool phaseCanCalculate READ phaseCanCalculate NOTIFY phaseChanged)
    Q_PROPERTY(QString phaseMessage READ phaseMessage NOTIFY phaseChanged)
    Q_PROPERTY(int phaseReferenceSite READ phaseReferenceSite NOTIFY phaseChanged)
    Q_PROPERTY(int phaseAxis READ phaseAxis NOTIFY phaseChanged)
    Q_PROPERTY(double phaseFrequencyHz READ phaseFrequencyHz NOTIFY phaseChanged)
    Q_PROPERTY(bool canExportReport READ canExportReport NOTIFY reportChanged)
    Q_PROPERTY(bool reportBusy READ reportBusy NOTIFY reportChanged)
    Q_PROPERTY(QString reportMessage READ reportMessage NOTIFY reportChanged)

public:
    SpectrumController(VideoSessionController* videoSession,
                       AnalysisFragmentController* analysisFragment,
                       ProcessingSettingsController* processingSettings,
                       MediaRuntimeController* mediaRuntime, playback::PlaybackController* playback,
                       PreviewController* preview, ExportController* exporter,
                       QObject* parent = nullptr);
    // Raises the cancel flags and waits, without a time limit, for the analysis, phase and
    // report tasks.
    ~SpectrumController() override;

    Q_INVOKABLE QString validateAnalysis(double captureFrameRate, int densityIndex,
                                         int workerThreadCount) const;
    Q_INVOKABLE QString gridPlan(double captureFrameRate, int densityIndex) const;
    Q_INVOKABLE void selectDiagnosticSite(int index);
    Q_INVOKABLE QVariantMap diagnosticTraceWindow(double startSeconds, double endSeconds,
                                                  int columns, bool detrend) const;
    Q_INVOKABLE void setPhaseReferenceSite(int index);
    Q_INVOKABLE void setPhaseAxis(int axis);
    Q_INVOKABLE void calculatePhaseMap();
    Q_INVOKABLE void cancelPhaseMap();
    Q_INVOKABLE bool startAnalysis(double captureFrameRate, int densityIndex, int workerThreadCount);
    Q_INVOKABLE QString validateCaptureFrameRate(double captureFrameRate) const;
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void selectCandidate(int index);
    Q_INVOKABLE void setSelectedBand(double lowerHz, double upperHz);
    Q_INVOKABLE bool applyBandToAmplification();
    // Starts the export of the current analysis in the given format to a local file; false
    // with reportMessage set when the export is not possible now.
    Q_INVOKABLE bool exportAnalysis(const QUrl& path, int format, bool logarithmicColors = true);
    // A free name "report_<date>_<time>[_n].pdf|docx" beside the source video for the report
    // formats (stamping the report time), an empty URL for the others.
    Q_INVOKABLE QUrl suggestedAnalysisFileUrl(int format);
    // The folder an export dialog without a suggested name starts in: that of the last analysis
    // export of this run while it exists, else that of the result's source video.
    Q_INVOKABLE QUrl analysisExportFolderUrl() const;

    // Replaces the analysis job for the runs started from now on; empty restores the real one.
    void setAnalysisRunner(SpectrumAnalysisRunner runner) { m_runner = std::move(runner); }
    // Replaces the export writer for the exports started from now on; empty restores the real one.
    void setExportRunner(AnalysisExportRunner runner) { m_exportRunner = std::move(runner); }
    // The snapshot an export of the current analysis hands to the writer.
    reporting::AnalysisExportSnapshot exportSnapshot(int format, bool logarithmicColors) const;

    // Called once by the application controller before teardown: blocks starts and result
    // handling, raises the cancel flags and waits for every task.
    void shutdown();

    // The request of the current inputs; densityIndex -1 takes the stored density.
    project_data::SpectrumAnalysisRequest buildRequest(double captureFrameRate, int densityIndex) const;
    // Lower-case hex SHA-256 of the request's inputs, the source generation and the file's size
    // and modification time as they are on disk now.
    QByteArray inputIdentity(const project_data::SpectrumAnalysisRequest& request) const;

    // The diagnostic service's view of the controller.
    QJsonObject diagnosticState() const;

    static QString formatSignificant(double value, int significantDigits);

    const project_data::SpectrumResult& result() const { return m_result; }
    quint64 runId() const { return m_runId; }

    bool busy() const { return m_busy; }
    bool cancelling() const { return m_cancelling; }
    bool available() const;
    bool ready() const { return m_result.succeeded; }
    bool stale() const;
    bool hasError() const { return !m_errorMessage.isEmpty(); }
    bool cancelled() const { return m_cancelled; }
    double progress() const { return m_progress; }
    QString stageName() const;
    QString errorMessage() const { return m_errorMessage; }
    QString validationMessage() const;
    QString warningMessage() const;
    QString analysisHelp() const;
    int gridDensityIndex() const { return m_gridDensityIndex; }
    int workerThreadCount() const { return m_workerThreadCount; }
    int effectiveWorkerThreadCount() const;
    int maximumWorkerThreadCount() const;
    int availableLogicalProcessorCount() const;
    QString resultGridDescription() const;
    QString diagnosticGridDescription() const;
    QVariantList diagnosticSites() const { return m_diagnosticSites; }
    QString diagnosticText() const { return m_diagnosticText; }
    QImage diagnosticFrame() const { return m_diagnosticFrame; }
    QRectF diagnosticRegion() const { return m_diagnosticRequest.roi; }
    bool diagnosticStale() const;
    int selectedDiagnosticSite() const { return m_selectedDiagnosticSite; }
    double diagnosticDurationSeconds() const;
    double diagnosticSampleRate() const { return m_diagnosticRequest.videoInfo.captureFrameRate; }
    double diagnosticSegmentStartSeconds() const;
    double diagnosticSegmentEndSeconds() const;
    bool diagnosticSegmentAccepted() const;
    QVariantList localSpectrumPoints() const { return m_localSpectrumPoints; }
    QVariantList localSpectrumCandidates() const { return m_localSpectrumCandidates; }
    double localSpectrumStepHz() const { return m_localSpectrumStepHz; }
    double localSpectrumPeakHz() const { return m_localSpectrumPeakHz; }
    bool localSpectrumAvailable() const { return !m_localSpectrumPoints.isEmpty(); }
    QString localSpectrumMessage() const { return m_localSpectrumMessage; }
    QString inputSummary() const;
    QString resultSummary() const;
    double minimumFrequencyHz() const;
    double maximumFrequencyHz() const;
    double frequencyStepHz() const;
    QVariantList spectrumPoints() const { return m_spectrumPoints; }
    QVariantList candidates() const { return m_candidates; }
    double selectedLowerFrequencyHz() const { return m_selectedLowerFrequencyHz; }
    double selectedUpperFrequencyHz() const { return m_selectedUpperFrequencyHz; }
    bool canApplyBand() const { return bandValidationMessage().isEmpty(); }
    QString bandValidationMessage() const;
    QString bandApplicationMessage() const;
    bool mapAvailable() const { return m_mapAvailable; }
    QString mapMessage() const { return m_mapMessage; }
    qlonglong mapFrameNumber() const;
    QImage mapFrame() const { return m_result.firstFrame; }
    QRectF mapRegion() const { return m_result.request.roi; }
    QVariantList mapSamples() const { return m_mapSamples; }
    QVariantList phaseSamples() const { return m_phaseRows; }
    bool phaseAvailable() const;
    bool phaseBusy() const { return m_phaseBusy; }
    bool phaseCancelling() const;
    bool phaseCanCalculate() const;
    QString phaseMessage() const;
    int phaseReferenceSite() const { return m_phaseReferenceSite; }
    int phaseAxis() const { return m_phaseAxis; }
    double phaseFrequencyHz() const { return m_phaseFrequencyHz; }
    bool canExportReport() const;
    bool reportBusy() const { return m_reportBusy; }
    QString reportMessage() const { return m_reportMessage; }

signals:
    void diagnosticChanged();
    void stateChanged();
    void resultChanged();
    void analysisStarted();
    void mapChanged();
    void phaseChanged();
    void reportChanged();

private:
    void onAnalysisProgress(quint64 runId, double progress);
    void onAnalysisFinished();
    void onSourceChanged();
    void phaseTaskFinished();
    void onReportFinished();
    // canExportReport, phaseAvailable and phaseCanCalculate depend on far more than the signal
    // that notifies them (the analysis, staleness, the preview and the export); every signal that
    // may move one of their inputs lands here, and reportChanged or phaseChanged follows whenever
    // an answer changed.
    void refreshDerivedFlags();
    void announceReport();
    void announcePhase();
    void clearPhaseResult();
    void buildPhaseRows(const std::vector<project_data::RelativePhaseSample>& samples);
    void rebuildSpectrumLists();
    void rebuildMapSamples();
    void rebuildDiagnosticSites();
    void rebuildLocalSpectrum();
    bool sitesBelongToResult() const;
    bool bandInsideNyquist(double nyquistBase) const;
    void raiseFlags();
    void waitForTasks();

    SpectrumAnalysisRunner m_runner;
    AnalysisExportRunner m_exportRunner;
    VideoSessionController* m_videoSession = nullptr;
    AnalysisFragmentController* m_analysisFragment = nullptr;
    ProcessingSettingsController* m_processingSettings = nullptr;
    MediaRuntimeController* m_mediaRuntime = nullptr;
    playback::PlaybackController* m_playback = nullptr;
    PreviewController* m_preview = nullptr;
    ExportController* m_exporter = nullptr;
    QFutureWatcher<project_data::SpectrumResult> m_analysisWatcher;
    QFutureWatcher<PhaseTaskOutcome> m_phaseWatcher;
    std::vector<project_data::RelativePhaseSample> m_phaseResult;
    // The analysis export task; its start and completion belong to the export entry points.
    QFutureWatcher<QString> m_reportWatcher;
    bool m_reportBusy = false;
    bool m_reportAvailable = false;
    bool m_phaseAvailableSeen = false;
    bool m_phaseCanCalculateSeen = false;
    QString m_reportMessage;
    QString m_bandApplicationMessage;
    QString m_exportPath;
    QDateTime m_exportTime;
    std::shared_ptr<std::atomic_bool> m_phaseCancelFlag;
    QVariantList m_phaseRows;
    int m_phaseReferenceSite = -1;
    int m_phaseAxis = 0;
    double m_phaseFrequencyHz = 0.0;
    bool m_phaseBusy = false;
    bool m_phaseResultAvailable = false;
    QString m_phaseMessage;
    std::shared_ptr<std::atomic_bool> m_analysisCancelFlag;
    project_data::SpectrumResult m_result;
    project_data::SpectrumAnalysisRequest m_diagnosticRequest;
    std::vector<project_data::SpectrumSite> m_diagnosticSiteRecords;
    QImage m_diagnosticFrame;
    QVariantList m_diagnosticSites;
    QString m_diagnosticText;
    int m_selectedDiagnosticSite = -1;
    int m_gridDensityIndex = 1;
    int m_workerThreadCount = 0;
    std::vector<float> m_detrendedX;
    std::vector<float> m_detrendedY;
    QVariantList m_localSpectrumPoints;
    QVariantList m_localSpectrumCandidates;
    double m_localSpectrumStepHz = 0.0;
    double m_localSpectrumPeakHz = 0.0;
    double m_localPhasePeakPower = 0.0;
    QString m_localSpectrumMessage;
    QVariantList m_spectrumPoints;
    QVariantList m_candidates;
    QVariantList m_mapSamples;
    QString m_mapMessage;
    bool m_mapAvailable = false;
    qint64 m_sourceGeneration = 0;
    quint64 m_runId = 0;
    bool m_busy = false;
    bool m_cancelling = false;
    bool m_cancelled = false;
    bool m_shuttingDown = false;
    double m_progress = 0.0;
    double m_selectedLowerFrequencyHz = 0.0;
    double m_selectedUpperFrequencyHz = 0.0;
    QString m_errorMessage;
};

} // namespace vexo::ui::controllers
