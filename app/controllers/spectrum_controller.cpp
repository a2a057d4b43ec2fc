/*
 * Runs a motion-frequency analysis of a video fragment on the global thread pool and turns the
 * outcome into texts and variant lists for views. buildRequest() freezes the current inputs with a
 * hash that identifies them, startAnalysis() hands that request to the pool, and
 * onAnalysisFinished() splits the outcome into m_result and the per-site diagnostic records. From
 * these two stores come the spectrum lists, band map, local spectrum, relative phase and export
 * snapshot. Comparing identities tells whether stored data still match the inputs and whether
 * sites and result come from the same inputs. Analysis, phase and export exclude one another
 * through their busy flags, which are cleared by the finish handlers on the controller's thread.
 * shutdown() must raise the cancel flags before it waits, or the wait lasts until the work ends by
 * itself.
 */
#include "spectrum_controller.h"

#include "analysis_fragment_controller.h"
#include "export_controller.h"
#include "media/local_file_path.h"
#include "media_runtime_controller.h"
#include "preview_controller.h"
#include "processing_settings_controller.h"
#include "video_session_controller.h"
#include "app/playback/playback_controller.h"
#include "reporting/analysis_export_format.h"
#include "reporting/analysis_export_writer.h"
#include "spectrum/band_power.h"
#include "spectrum/relative_phase.h"
#include "spectrum/site_sampler.h"
#include "spectrum/site_spectra.h"
#include "spectrum/spectrum_analysis_job.h"
#include "zavara/processing_parameters.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDataStream>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace vexo::ui::controllers {

namespace {

using project_data::RelativePhaseSample;
using project_data::SpectrumAnalysisRequest;
using project_data::SpectrumResult;
using project_data::SpectrumSite;

// Doubles both sides per density step: 0 gives 16 × 8, 1 gives 32 × 16 and 2 gives 64 × 32. Values
// outside 0 to 2 give an empty 0 × 0 grid, which also keeps a negative shift count from being
// evaluated.
QSize gridForDensity(int density)
{
    if (density < 0 || density > 2)
        return QSize(0, 0);
    return QSize(16 << density, 8 << density);
}

// The cast turns a negative value into a huge unsigned one, so a single comparison rejects both
// ends. This matters for -1, which buildRequest() reads as "use the stored density" and which must
// not come in through the public entry points.
bool densityValid(int density)
{
    return static_cast<unsigned>(density) <= 2u;
}

// Plain digits without group separators, independent of the locale. The 64-bit parameter lets
// callers pass a product such as width times height after widening one factor.
QString decimal(qint64 value)
{
    return QString::number(value);
}

// The analysis job as it runs on the global pool: owns its request copy and its share of the
// run's cancel flag; progress goes back to the controller as queued calls tagged with the run
// id, dropped by Qt when the controller is gone.
struct AnalysisTask {
    QPointer<SpectrumController> controller;
    SpectrumAnalysisRequest request;
    // Shared with the controller, which raises it; the task just reads it. Shared ownership keeps
    // the flag alive for whichever side lets go last.
    std::shared_ptr<std::atomic_bool> cancelFlag;
    quint64 runId = 0;
    // Supplied by startAnalysis() as a lambda written inside a member function, which gives this
    // free-standing struct a way to reach the controller's progress handler.
    std::function<void(SpectrumController*, quint64, double)> deliver;
    // Left empty for the normal case; operator() then falls back to
    // SpectrumAnalysis::runAnalysis().
    SpectrumAnalysisRunner runner;

    SpectrumResult operator()() const
    {
        // The lambdas below capture these copies rather than this. A queued progress call can
        // still wait in the event loop after the task object has been destroyed, so it must carry
        // its own target, id and callback.
        const auto flag = cancelFlag;
        const auto target = controller;
        const quint64 id = runId;
        const auto send = deliver;
        const SpectrumAnalysisRunner run = runner ? runner : SpectrumAnalysisRunner(
            [](const SpectrumAnalysisRequest& r, const project_data::CancellationCallback& c,
               const std::function<void(double)>& p) { return SpectrumAnalysis::runAnalysis(r, c, p); });
        // Runs synchronously on the pool thread. The second argument is polled for cancellation,
        // the third receives progress values.
        return run(
            request, [flag] { return flag->load(); },
            [target, id, send](double p) {
                // Posts the call to the thread the controller lives in, so members are changed
                // there and not on the pool thread. The value p is copied because the caller's
                // variable is gone by the time the event is handled.
                QMetaObject::invokeMethod(
                    target.data(), [target, id, send, p] {
                        // Evaluated when the event is delivered, not when it is posted, so it
                        // reflects whether the controller exists at that moment.
                        if (target)
                            send(target.data(), id, p);
                    },
                    Qt::QueuedConnection);
            });
    }
};

} // namespace

// Wires the signals so that a change in an input or in another operation ends up in stateChanged,
// and from there in refreshDerivedFlags(). The collaborators are dereferenced without null checks,
// here and in the methods below, so they must be non-null and outlive this object.
SpectrumController::SpectrumController(VideoSessionController* videoSession,
                                       AnalysisFragmentController* analysisFragment,
                                       ProcessingSettingsController* processingSettings,
                                       MediaRuntimeController* mediaRuntime,
                                       playback::PlaybackController* playback,
                                       PreviewController* preview, ExportController* exporter,
                                       QObject* parent)
    : QObject(parent)
    , m_videoSession(videoSession)
    , m_analysisFragment(analysisFragment)
    , m_processingSettings(processingSettings)
    , m_mediaRuntime(mediaRuntime)
    , m_playback(playback)
    , m_preview(preview)
    , m_exporter(exporter)
{
    // The watcher belongs to this object's thread, so the handler runs there after the pool task
    // has ended. The same holds for the phase and report watchers.
    connect(&m_analysisWatcher, &QFutureWatcherBase::finished, this,
            &SpectrumController::onAnalysisFinished);
    connect(&m_phaseWatcher, &QFutureWatcherBase::finished, this,
            &SpectrumController::phaseTaskFinished);
    // phaseChanged and reportChanged feed stateChanged, which calls refreshDerivedFlags(), which
    // may emit them again. The loop ends because announcePhase() and announceReport() store the
    // new values before emitting.
    connect(this, &SpectrumController::phaseChanged, this, &SpectrumController::stateChanged);
    connect(this, &SpectrumController::reportChanged, this, &SpectrumController::stateChanged);
    connect(&m_reportWatcher, &QFutureWatcherBase::finished, this, &SpectrumController::onReportFinished);
    // A new source does more than refresh the views: it discards the results, so it has its own
    // handler instead of a plain forward to stateChanged.
    connect(m_videoSession, &VideoSessionController::sourceChanged, this,
            &SpectrumController::onSourceChanged);
    connect(m_videoSession, &VideoSessionController::videoInfoChanged, this,
            &SpectrumController::stateChanged);
    connect(m_videoSession, &VideoSessionController::stateChanged, this,
            &SpectrumController::stateChanged);
    connect(m_analysisFragment, &AnalysisFragmentController::rangeChanged, this,
            &SpectrumController::stateChanged);
    connect(m_processingSettings, &ProcessingSettingsController::settingsChanged, this,
            &SpectrumController::stateChanged);
    connect(m_mediaRuntime, &MediaRuntimeController::statusChanged, this,
            &SpectrumController::stateChanged);
    connect(m_preview, &PreviewController::stateChanged, this, &SpectrumController::stateChanged);
    connect(m_exporter, &ExportController::stateChanged, this, &SpectrumController::stateChanged);
    connect(this, &SpectrumController::stateChanged, this,
            &SpectrumController::refreshDerivedFlags);
    connect(this, &SpectrumController::diagnosticChanged, this,
            &SpectrumController::refreshDerivedFlags);
    connect(this, &SpectrumController::resultChanged, this,
            &SpectrumController::refreshDerivedFlags);

    // Fills in the texts of the empty state, such as the hint to calculate a spectrum first. It
    // comes after the connections and the member initialisers because rebuilding the sites emits
    // diagnosticChanged, which already leads into refreshDerivedFlags() and so to the
    // collaborators.
    rebuildMapSamples();
    rebuildDiagnosticSites();
    buildPhaseRows({});
}

// Waits for the pool tasks while the watchers and flags still exist. Calling shutdown() earlier as
// well does no harm: raising a raised flag and waiting for a finished future change nothing.
SpectrumController::~SpectrumController()
{
    shutdown();
}

// The order matters. m_shuttingDown makes the finish and progress handlers return at once, the
// flags ask the tasks to stop, and then the thread blocks until they have. Waiting before raising
// the flags would sit through the full calculation.
void SpectrumController::shutdown()
{
    m_shuttingDown = true;
    raiseFlags();
    waitForTasks();
}

// Both pointers are null until the first run of their kind. The export has no flag, so a running
// export is waited for until its writer returns.
void SpectrumController::raiseFlags()
{
    if (m_analysisCancelFlag)
        m_analysisCancelFlag->exchange(true);
    if (m_phaseCancelFlag)
        m_phaseCancelFlag->exchange(true);
}

// Blocks the calling thread. A watcher that was never given a future returns immediately.
void SpectrumController::waitForTasks()
{
    m_analysisWatcher.waitForFinished();
    m_phaseWatcher.waitForFinished();
    m_reportWatcher.waitForFinished();
}

// ---------------------------------------------------------------------------------------------
// Requests and identity

SpectrumAnalysisRequest SpectrumController::buildRequest(double captureFrameRate, int densityIndex) const
{
    // Collects the live inputs of the other controllers into one value. The capture rate is a
    // parameter so that a rate can be tried out without changing the session, and a density of -1
    // stands for the stored index.
    SpectrumAnalysisRequest request;
    request.workerThreadCount = m_workerThreadCount;
    request.videoInfo = m_videoSession->videoInfo();
    request.videoInfo.captureFrameRate = captureFrameRate;
    request.roi = m_processingSettings->regionOfInterest();
    request.startFrame = m_analysisFragment->startFrame();
    request.endFrameExclusive = m_analysisFragment->endFrameExclusive();
    request.requestedGrid = gridForDensity(densityIndex == -1 ? m_gridDensityIndex : densityIndex);
    // Must stay the last assignment, because the hash covers the rate, region, frame range and
    // grid set above.
    request.identity = inputIdentity(request);
    return request;
}

// Hashes what determines the outcome of an analysis into a hexadecimal SHA-256 text. The worker
// thread count is left out, so changing it does not make a result stale. A new input that affects
// the outcome has to be added to the stream, or old results would still count as current.
QByteArray SpectrumController::inputIdentity(const SpectrumAnalysisRequest& request) const
{
    // A fresh QFileInfo every time: the size and modification time come from the disk now.
    const QFileInfo file(request.videoInfo.filePath);
    const QDateTime modified = file.lastModified();
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The source generation comes first, so opening the same unchanged file again still gives a
    // different identity. The explicit casts pin the width of each number in the stream, and an
    // invalid modification time is written as 0.
    stream << qint64(m_sourceGeneration) << file.absoluteFilePath() << qint64(file.size())
           << qint64(modified.isValid() ? modified.toMSecsSinceEpoch() : 0)
           << request.videoInfo.frameSize << double(request.videoInfo.captureFrameRate)
           << request.roi << qint64(request.startFrame) << qint64(request.endFrameExclusive)
           << request.requestedGrid;
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Gate for starting an analysis. The busy tests cover this controller's own tasks as well as
// preview and video export, so a new run cannot overlap with one of them.
bool SpectrumController::available() const
{
    return !m_shuttingDown && !m_busy && !m_phaseBusy && !m_reportBusy && !m_preview->busy()
        && !m_exporter->busy() && m_videoSession->ready() && m_mediaRuntime->available();
}

// Rebuilds the identity from the present inputs and compares it with the one stored in the result.
// Moving the fragment end from frame 300 to 301 makes the result stale, and moving it back makes
// it current again, because nothing is deleted here. The call reads file attributes from disk, so
// a file modified in place is noticed without a signal.
bool SpectrumController::stale() const
{
    if (!ready())
        return false;
    return m_result.request.identity != buildRequest(m_videoSession->captureFrameRate(), -1).identity;
}

QString SpectrumController::validateAnalysis(double captureFrameRate, int densityIndex,
                                             int workerThreadCount) const
{
    // Checked before the request is built, since buildRequest() would take -1 as the stored
    // density and validate the wrong grid. An empty return text means the values are acceptable.
    if (!densityValid(densityIndex))
        return tr("Select one of the available grid densities.");
    SpectrumAnalysisRequest request = buildRequest(captureFrameRate, densityIndex);
    request.workerThreadCount = workerThreadCount;
    return request.validate();
}

QString SpectrumController::validateCaptureFrameRate(double captureFrameRate) const
{
    // A dry run with the stored density: the session keeps its own rate whatever the outcome.
    return buildRequest(captureFrameRate, -1).validate();
}

QString SpectrumController::validationMessage() const
{
    return buildRequest(m_videoSession->captureFrameRate(), -1).validate();
}

// ---------------------------------------------------------------------------------------------
// Running an analysis

bool SpectrumController::startAnalysis(double captureFrameRate, int densityIndex, int workerThreadCount)
{
    // Validates first, then commits the values, then starts the task. A return of false means that
    // no run was started; an earlier result stays in place.
    if (!available())
        return false;
    if (!densityValid(densityIndex)) {
        m_errorMessage = tr("Select one of the available grid densities.");
        emit stateChanged();
        return false;
    }
    // A trial request that exists for validation. It carries the proposed rate, so a rejected rate
    // does not reach the session.
    SpectrumAnalysisRequest request = buildRequest(captureFrameRate, densityIndex);
    request.workerThreadCount = workerThreadCount;
    // Remembered because the next line overwrites the message with an empty text on success. If
    // the session then refuses the rate, the comparison tells whether the views still show the old
    // text.
    const QString previousMessage = m_errorMessage;
    m_errorMessage = request.validate();
    if (!m_errorMessage.isEmpty()) {
        emit stateChanged();
        return false;
    }
    // An unchanged rate skips the setter. A refusal ends the start here, before the density, the
    // thread count or the busy state have been touched.
    if (captureFrameRate != m_videoSession->captureFrameRate()
        && !m_videoSession->setCaptureFrameRate(captureFrameRate)) {
        // The cleared message must not stay visible in the views.
        if (previousMessage != m_errorMessage)
            emit stateChanged();
        return false;
    }
    // Stored once the checks have passed. From here on an older result computed with another
    // density is stale, even if this run is later cancelled, because stale() builds its request
    // from the stored index.
    m_gridDensityIndex = densityIndex;
    m_workerThreadCount = workerThreadCount;
    // Built again from the committed values. stale() later compares against a request made the
    // same way, so the identity taken here has to reflect the state after the rate and density
    // were stored.
    request = buildRequest(captureFrameRate, -1);

    m_playback->pause();
    m_busy = true;
    m_cancelling = false;
    m_cancelled = false;
    m_progress = 0.0;
    m_bandApplicationMessage.clear();
    // A new flag per run. Lowering the old one again could revive a task that still holds it; with
    // separate flags a cancelled run stays cancelled.
    m_analysisCancelFlag = std::make_shared<std::atomic_bool>(false);
    // Progress calls still queued from the previous run carry the old id and are ignored by
    // onAnalysisProgress().
    ++m_runId;
    // Emitted after the busy state and the flag are in place. A listener that calls cancel() from
    // here therefore raises the flag of this run, and the task starts already cancelled.
    emit stateChanged();
    emit analysisStarted();

    AnalysisTask task;
    task.controller = this;
    task.request = std::move(request);
    task.cancelFlag = m_analysisCancelFlag;
    task.runId = m_runId;
    task.runner = m_runner;
    task.deliver = [](SpectrumController* controller, quint64 id, double p) {
        controller->onAnalysisProgress(id, p);
    };
    // The request was moved into the task, and the task is moved into the pool, so the worker uses
    // its own data while the inputs may go on changing.
    m_analysisWatcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), std::move(task)));
    return true;
}

// Merely asks for the stop. m_busy stays true until the task has returned and onAnalysisFinished()
// has run, which keeps a new analysis from starting in between.
void SpectrumController::cancel()
{
    if (!m_busy)
        return;
    if (m_analysisCancelFlag)
        m_analysisCancelFlag->exchange(true);
    m_cancelling = true;
    emit stateChanged();
}

void SpectrumController::onAnalysisProgress(quint64 runId, double progress)
{
    // Rejects progress that arrives during shutdown, after the run has ended, or from an earlier
    // run. Without the last two tests a late event could overwrite the final 1.0 or the 0.0 of a
    // new run.
    if (m_shuttingDown || !m_busy || runId != m_runId)
        return;
    m_progress = progress;
    emit stateChanged();
}

QString SpectrumController::stageName() const
{
    // Cancelling takes precedence over the progress. Otherwise the text switches at 0.9: a
    // progress of 0.89 still reports the motion pass, 0.9 the spectrum calculation.
    if (m_cancelling)
        return tr("Cancelling spectrum analysis");
    if (m_progress < 0.9)
        return tr("Analyzing motion frame by frame…");
    return tr("Calculating spectrum");
}

// Takes over the outcome on the controller's thread. A cancelled run leaves the earlier result and
// diagnostics alone, a failed one may still replace the diagnostics, and a successful one replaces
// both.
void SpectrumController::onAnalysisFinished()
{
    if (m_shuttingDown)
        return;
    SpectrumResult r;
    const QFuture<SpectrumResult> future = m_analysisWatcher.future();
    // A task that ended with an exception leaves no result, and calling result() would rethrow the
    // exception here. An error result is made up instead, so the failure takes the normal path
    // below.
    if (future.resultCount() > 0)
        r = future.result();
    else
        r.errorMessage = tr("Spectrum analysis failed.");

    // The flag counts even when the run completed before it noticed the request. onSourceChanged()
    // relies on this: it calls cancel(), and an outcome that belongs to the previous source is
    // dropped here.
    if (r.cancelled || (m_analysisCancelFlag && m_analysisCancelFlag->load())) {
        m_busy = false;
        m_cancelling = false;
        m_cancelled = true;
        emit stateChanged();
        return;
    }
    m_busy = false;
    m_cancelling = false;
    m_cancelled = false;
    // Tested before success, because a failed run can deliver sites too. They are kept so that the
    // diagnostics can show why points were rejected.
    const bool tookSites = !r.sites.empty();
    if (tookSites) {
        // The reference is an index into the old site list and means nothing for the new one, so
        // it goes back to "none" before the records are exchanged.
        m_phaseReferenceSite = -1;
        m_phaseFrequencyHz = 0.0;
        clearPhaseResult();
        m_diagnosticSiteRecords = std::move(r.sites);
        // A moved-from vector has an unspecified content. Clearing it makes sure that r, which may
        // become m_result, carries no sites.
        r.sites.clear();
        // The sites keep their own request. After a failed run it differs from the one in m_result
        // unless the inputs were the same, and sitesBelongToResult() uses that to block phase and
        // export.
        m_diagnosticRequest = r.request;
        m_diagnosticFrame = r.firstFrame;
    }
    if (r.succeeded) {
        // Its sites now live in the diagnostic site records.
        m_result = std::move(r);
        // Drops the band of the previous run. If there are no candidates, selectCandidate(0)
        // returns at once, the band stays at 0–0, and the map asks for a selection instead of
        // showing a band chosen for other data.
        m_selectedLowerFrequencyHz = 0.0;
        m_selectedUpperFrequencyHz = 0.0;
        m_progress = 1.0;
        rebuildSpectrumLists();
        rebuildMapSamples();
        emit resultChanged();
        // Preselects the first candidate, which also sets the phase frequency and builds the map
        // again for its band.
        selectCandidate(0);
    } else {
        m_errorMessage = r.errorMessage.isEmpty() ? tr("Spectrum analysis failed.") : r.errorMessage;
    }
    if (tookSites) {
        rebuildDiagnosticSites();
        // Repeated on purpose. The first call ran while the old records and result were in place;
        // the phase rows must be built again now that both have been exchanged.
        clearPhaseResult();
    }
    emit stateChanged();
}

// Returns the controller to its empty state. A running analysis and a running phase calculation
// are both told to stop, the latter by clearPhaseResult(), and their outcomes are discarded when
// they finish. A running export goes on, since it works on its own snapshot.
void SpectrumController::onSourceChanged()
{
    // Changes the identity of requests built from now on, so data from before the switch cannot
    // match, even if the same file was opened again.
    ++m_sourceGeneration;
    cancel();
    m_result = SpectrumResult();
    m_errorMessage.clear();
    m_cancelled = false;
    m_selectedLowerFrequencyHz = 0.0;
    m_selectedUpperFrequencyHz = 0.0;
    m_bandApplicationMessage.clear();
    m_diagnosticSiteRecords.clear();
    m_diagnosticFrame = QImage();
    m_diagnosticRequest = SpectrumAnalysisRequest();
    m_phaseReferenceSite = -1;
    m_phaseFrequencyHz = 0.0;
    clearPhaseResult();
    // The rebuilds come after the stores have been emptied, because they read the result, the
    // records and the selected band. Run earlier, they would publish the old source's lists once
    // more.
    rebuildDiagnosticSites();
    rebuildSpectrumLists();
    rebuildMapSamples();
    emit resultChanged();
    emit stateChanged();
}

// Resolves the stored count through ProcessingParameters, so the rule for turning a requested
// count into an actual one stays in that class.
int SpectrumController::effectiveWorkerThreadCount() const
{
    project_data::ProcessingParameters parameters;
    parameters.workerThreadCount = m_workerThreadCount;
    return parameters.effectiveWorkerThreadCount();
}

int SpectrumController::maximumWorkerThreadCount() const
{
    return project_data::ProcessingParameters::clampedLogicalProcessorCount();
}

int SpectrumController::availableLogicalProcessorCount() const
{
    return project_data::ProcessingParameters::logicalProcessorCount();
}

// ---------------------------------------------------------------------------------------------
// Texts

QString SpectrumController::formatSignificant(double value, int significantDigits)
{
    // Formats with a number of significant digits and strips trailing zeros. Infinity and NaN
    // become a dash, as they have no usable logarithm below.
    if (!std::isfinite(value))
        return QStringLiteral("—");
    // Handled apart because the logarithm of zero is minus infinity, which cannot be converted to
    // an int.
    if (value == 0.0)
        return QStringLiteral("0");
    // Decimals are the digits left after the integer part. With 4 digits, 12.5 has floor(log10) =
    // 1, so 4 - 1 - 1 = 2 decimals give 12.50, later trimmed to 12.5. For 0.0123 the exponent is
    // -2 and 5 decimals remain. The lower clamp keeps large numbers whole: 123456 prints in full
    // rather than rounded to 4 digits. The upper clamp makes values far below 1e-12 print as 0.
    const int decimals = std::clamp(
        significantDigits - int(std::floor(std::log10(std::abs(value)))) - 1, 0, 12);
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    QString text = locale.toString(value, 'f', decimals);
    // Trimming is limited to texts with a fraction; otherwise 100 would shrink to 1.
    if (decimals > 0) {
        // Zero digit and decimal point come from the locale as strings that may be longer than one
        // code unit, so their own size is chopped off.
        const QString zero = locale.zeroDigit();
        while (text.endsWith(zero))
            text.chop(zero.size());
        const QString point = locale.decimalPoint();
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

QString SpectrumController::gridPlan(double captureFrameRate, int densityIndex) const
{
    // Describes the grid that would be used for the proposed values, without storing them. The
    // text is empty when there is no usable grid.
    if (!densityValid(densityIndex))
        return QString();
    const SpectrumAnalysisRequest request = buildRequest(captureFrameRate, densityIndex);
    const QSize grid = request.effectiveGrid();
    // QSize::isValid() accepts 0 × 0, so the sides are tested separately.
    if (!grid.isValid() || grid.width() < 1 || grid.height() < 1)
        return QString();
    const QSize reduced = request.reducedAnalysisSize();
    // The values go into one arg() call, which fills the markers in a single pass. The point count
    // is widened to 64 bits before the multiplication.
    return tr("Effective grid: %1 × %2 (%3 points), analysis image: %4 × %5 pixels. Maximum "
              "fragment: %6 frames for this grid.")
        .arg(decimal(grid.width()), decimal(grid.height()),
             decimal(qint64(grid.width()) * grid.height()), decimal(reduced.width()),
             decimal(reduced.height()), decimal(request.maximumFrameCount()));
}

QString SpectrumController::resultGridDescription() const
{
    if (!ready())
        return QString();
    // Read from the request stored with the result, so the text keeps describing that result after
    // the grid setting has changed.
    const QSize grid = m_result.request.effectiveGrid();
    const QSize requested = m_result.request.requestedGrid;
    return tr("Grid: %1 × %2 (%3 points); requested: %4 × %5.")
        .arg(decimal(grid.width()), decimal(grid.height()),
             decimal(qint64(grid.width()) * grid.height()), decimal(requested.width()),
             decimal(requested.height()));
}

QString SpectrumController::resultSummary() const
{
    if (!ready())
        return QString();
    const SpectrumResult& r = m_result;
    // Frame numbers are shown from 1 with an inclusive end, while the request stores them from 0
    // with an exclusive end. The range 0 to 300 thus reads "1–300": the start gains one and the
    // end needs no change. The second arg() call fills the marker %10 left over by the first.
    return tr("%1 fps; frames %2–%3; %4/%5 reliable sites; grid %6 Hz; window scale %7 Hz; "
              "%8 × %9 analysis pixels; %10 ms.")
        .arg(formatSignificant(r.request.videoInfo.captureFrameRate, 8),
             decimal(r.request.startFrame + 1), decimal(r.request.endFrameExclusive),
             decimal(r.validSites), decimal(r.selectedSites), formatSignificant(r.binWidthHz, 4),
             formatSignificant(r.windowResolutionHz, 4), decimal(r.analysisSize.width()),
             decimal(r.analysisSize.height()))
        .arg(decimal(r.elapsedMs));
}

QString SpectrumController::inputSummary() const
{
    // Describes the live inputs, not those of the result. The region is stored as fractions, so
    // 0.25 is shown as 25.0 percent.
    const QRectF roi = m_processingSettings->regionOfInterest();
    // The same locale as every other number the views show beside this summary.
    auto percent = [](double v) { return QLocale().toString(v * 100.0, 'f', 1); };
    return tr("Frames %1–%2; analysis region: x=%3%, y=%4%, width=%5%, height=%6%.")
        .arg(decimal(m_analysisFragment->startFrame() + 1),
             decimal(m_analysisFragment->endFrameExclusive()), percent(roi.x()),
             percent(roi.y()), percent(roi.width()), percent(roi.height()));
}

QString SpectrumController::analysisHelp() const
{
    // The adjacent literals form one translation source text. Changing a single word changes the
    // key, and existing translations no longer apply until they are updated.
    return tr("What the analysis measures\n"
              "The program looks for repeating changes in image details within the selected "
              "area. It estimates their frequencies from the source video. Relative power "
              "describes the strength of the calculated signal; it does not measure movement "
              "in millimetres.\n\n"
              "How to interpret a peak\n"
              "A peak is a frequency worth investigating, not proof of a particular mechanical "
              "vibration. Camera shake, changing light and large movement can also affect the "
              "signal. Compare the spectrum with the band map and the signals at individual "
              "analysis points.\n\n"
              "Frame rate and accuracy\n"
              "Frequencies depend on the recording frame rate you enter. Use the camera's "
              "capture rate, which may differ from the playback rate of a slow-motion file. "
              "Vidizi faster than half the capture rate can appear at a lower frequency. A fine "
              "FFT grid gives more positions on the frequency axis, but does not by itself "
              "distinguish two close vibrations or guarantee measurement accuracy.");
}

// Joins two independent notes with a blank line. The timing note follows the live inputs, the
// overlap note follows the stored result, so the second can appear while no session is ready.
QString SpectrumController::warningMessage() const
{
    QString text;
    if (m_videoSession->ready()) {
        const SpectrumAnalysisRequest q = buildRequest(m_videoSession->captureFrameRate(), -1);
        text = q.videoInfo.frameTimingWarning(q.startFrame, q.endFrameExclusive);
    }
    if (m_result.unresolvedPeaks) {
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        text += tr("Some peaks overlap. The proposed band does not guarantee isolation of one "
                   "component.");
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// Export entry state (the export itself is started by the export entry points)

bool SpectrumController::canExportReport() const
{
    // The sites must come from the same inputs as the result because the snapshot combines both.
    // After a failed run that replaced the sites, the older result may still be ready, but the
    // pair no longer fits together.
    return !m_shuttingDown && !m_busy && !m_phaseBusy && !m_reportBusy && !m_preview->busy()
        && !m_exporter->busy() && ready() && !stale() && sitesBelongToResult();
}

// Compares the computed availability with the last announced one and signals just the differences.
// It runs on every stateChanged, diagnosticChanged and resultChanged, so views learn of changes
// caused by other controllers without those knowing about phase or export.
void SpectrumController::refreshDerivedFlags()
{
    if (phaseAvailable() != m_phaseAvailableSeen || phaseCanCalculate() != m_phaseCanCalculateSeen)
        announcePhase();
    if (canExportReport() != m_reportAvailable)
        announceReport();
}

void SpectrumController::announceReport()
{
    // Stored before the signal. The emit leads back into refreshDerivedFlags(), which would
    // announce again without end if it still saw the old value.
    m_reportAvailable = canExportReport();
    emit reportChanged();
}

void SpectrumController::announcePhase()
{
    // Same rule as for the report: both values are stored first, so the nested refresh finds
    // nothing new.
    m_phaseAvailableSeen = phaseAvailable();
    m_phaseCanCalculateSeen = phaseCanCalculate();
    emit phaseChanged();
}

// Before the first run both requests are default ones and compare equal, so a true result means
// little by itself. Callers test ready() first.
bool SpectrumController::sitesBelongToResult() const
{
    return m_diagnosticRequest.identity == m_result.request.identity;
}

// Copies what an export needs into one value, so the pool task is independent of later changes.
reporting::AnalysisExportSnapshot SpectrumController::exportSnapshot(int format, bool logarithmicColors) const
{
    reporting::AnalysisExportSnapshot snapshot;
    snapshot.result = m_result;
    // The sites are taken from the diagnostic records, because onAnalysisFinished() moved them out
    // of the result.
    snapshot.cells.reserve(m_diagnosticSiteRecords.size());
    for (const SpectrumSite& site : m_diagnosticSiteRecords)
        snapshot.cells.push_back(reporting::exportCellFrom(site));
    if (!m_phaseResult.empty())
        snapshot.phaseSamples = m_phaseResult;
    snapshot.logo = QImage(QStringLiteral(":/ui/icons/application.png"));
    snapshot.version = QStringLiteral("0.3.37 build 74");
    const bool report = format == reporting::PdfReport || format == reporting::DocxReport;
    // A report carries the time its suggested name was stamped with, so name and content agree.
    snapshot.createdAt = report && m_exportTime.isValid() ? m_exportTime : QDateTime::currentDateTime();
    snapshot.lowerHz = m_selectedLowerFrequencyHz;
    snapshot.upperHz = m_selectedUpperFrequencyHz;
    snapshot.phaseFrequencyHz = m_phaseFrequencyHz;
    snapshot.phaseAxis = m_phaseAxis;
    snapshot.phaseReferenceSite = m_phaseReferenceSite;
    // The two flags differ when a calculation ended without one valid estimate: samples exist, so
    // hasPhaseCalculation is true, yet there is no phase map to show and hasPhase is false.
    snapshot.hasPhase = phaseAvailable();
    snapshot.hasPhaseCalculation = !m_phaseResult.empty();
    snapshot.hasPowerMap = mapAvailable();
    snapshot.logarithmicColors = logarithmicColors;
    return snapshot;
}

bool SpectrumController::exportAnalysis(const QUrl& path, int format, bool logarithmicColors)
{
    // Relies on the order of the format constants, with PdfReport first and PhaseMapPng last. A
    // new format must lie between them to be accepted. The two map formats additionally need their
    // map.
    const bool formatPossible = format >= reporting::PdfReport && format <= reporting::PhaseMapPng
        && (format != reporting::PowerMapPng || mapAvailable())
        && (format != reporting::PhaseMapPng || phaseAvailable());
    const QString localPath = media::localPathFromSelection(path);
    if (!canExportReport() || localPath.isEmpty() || !formatPossible) {
        m_reportMessage = tr("Choose an available export format for the current analysis and a local file.");
        // Announced although the availability has not changed, so that the views pick up the new
        // message.
        announceReport();
        return false;
    }

    // Taken before the next line clears m_exportTime, since exportSnapshot() reads it for reports.
    // Clearing it afterwards keeps a later export from reusing the old stamp.
    reporting::AnalysisExportSnapshot snapshot = exportSnapshot(format, logarithmicColors);
    m_exportTime = QDateTime();
    m_exportPath = localPath;
    m_reportBusy = true;
    m_reportMessage = tr("Saving analysis export…");

    // The task owns the snapshot, the path and the format; nothing of the controller is
    // touched on the pool thread. Whatever the writer throws becomes a message here, so no
    // exception reaches the GUI thread through the future.
    AnalysisExportRunner runner = m_exportRunner ? m_exportRunner : AnalysisExportRunner(
        [](const QString& target, int index, const reporting::AnalysisExportSnapshot& data) {
            return reporting::AnalysisReport::writeAnalysisExport(target, index, data);
        });
    // Translated ahead of the lambda, which then carries just the finished text to the pool
    // thread.
    const QString failure = tr("The analysis export failed because of a resource or document error.");
    m_reportWatcher.setFuture(QtConcurrent::run(
        QThreadPool::globalInstance(),
        [runner = std::move(runner), snapshot = std::move(snapshot), target = m_exportPath, format, failure]() {
            try {
                return runner(target, format, snapshot);
            } catch (...) {
                return failure;
            }
        }));
    announceReport();
    emit stateChanged();
    return true;
}

void SpectrumController::onReportFinished()
{
    if (m_shuttingDown)
        return;
    // An empty text means success; otherwise it is the message to show. There is no test for a
    // missing result, as the task turns exceptions into a text.
    const QString outcome = m_reportWatcher.future().result();
    m_reportBusy = false;
    m_reportMessage = outcome.isEmpty() ? tr("Analysis export saved: %1").arg(m_exportPath) : outcome;
    announceReport();
    emit stateChanged();
}

// Also records the time used in the name, which the following report export puts into its content.
// Formats other than the two reports get no suggestion, and the recorded time is cleared.
QUrl SpectrumController::suggestedAnalysisFileUrl(int format)
{
    m_exportTime = QDateTime();
    if (format != reporting::PdfReport && format != reporting::DocxReport)
        return {};
    m_exportTime = QDateTime::currentDateTime();
    // The time uses hyphens instead of colons because Windows does not allow colons in file names.
    const QString base = QStringLiteral("report_") + m_exportTime.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    const QString extension = format == reporting::PdfReport ? QStringLiteral(".pdf") : QStringLiteral(".docx");
    const QDir folder = QFileInfo(m_result.request.videoInfo.filePath).absoluteDir();
    QString candidate = folder.filePath(base + extension);
    // Tries the plain name first, then the suffixes _2, _3 and so on until a name is free. The
    // test applies to the moment of the suggestion; the file is not reserved.
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = folder.filePath(base + QStringLiteral("_%1").arg(n) + extension);
    return QUrl::fromLocalFile(candidate);
}

QUrl SpectrumController::analysisExportFolderUrl() const
{
    // Prefers the folder of the last started export, as long as it still exists. Otherwise the
    // folder of the analysed video is used, or an empty URL when there is no result.
    if (!m_exportPath.isEmpty()) {
        const QFileInfo last(m_exportPath);
        if (last.absoluteDir().exists())
            return QUrl::fromLocalFile(last.absolutePath());
    }
    const QString source = m_result.request.videoInfo.filePath;
    if (source.isEmpty())
        return {};
    return QUrl::fromLocalFile(QFileInfo(source).absolutePath());
}

// ---------------------------------------------------------------------------------------------
// Relative phase

bool SpectrumController::phaseAvailable() const
{
    // Staleness is tested at each call, so changed inputs hide the phase map without deleting it,
    // and returning to the old inputs shows it again.
    return m_phaseResultAvailable && !stale();
}

bool SpectrumController::phaseCancelling() const
{
    // A raised flag alone is not enough. clearPhaseResult() raises it as well, and it stays raised
    // after the task has ended.
    return m_phaseBusy && m_phaseCancelFlag && m_phaseCancelFlag->load();
}

// Checks in turn that nothing else is running, that sites and result fit the inputs, that a
// frequency was chosen (0 means none), and that the reference is an accepted site.
// calculatePhaseMap() relies on this for its index and its rate.
bool SpectrumController::phaseCanCalculate() const
{
    if (m_shuttingDown || m_busy || m_phaseBusy || m_reportBusy || m_preview->busy()
        || m_exporter->busy())
        return false;
    if (!ready() || stale() || !sitesBelongToResult())
        return false;
    if (!std::isfinite(m_phaseFrequencyHz) || m_phaseFrequencyHz <= 0.0)
        return false;
    return m_phaseReferenceSite >= 0
        && m_phaseReferenceSite < int(m_diagnosticSiteRecords.size())
        && m_diagnosticSiteRecords[std::size_t(m_phaseReferenceSite)].accepted;
}

// Names the first condition that is not met, in the order a user would satisfy them. The stored
// message about the last outcome appears once the selection is complete, so it cannot hide a
// missing step.
QString SpectrumController::phaseMessage() const
{
    if (m_phaseBusy && phaseCancelling())
        return tr("Cancelling phase calculation…");
    if (m_phaseBusy)
        return tr("Calculating relative phase…");
    if (!ready() || stale() || !sitesBelongToResult())
        return tr("Calculate a spectrum for the current fragment and analysis region before "
                  "comparing phase.");
    // Written as a negated comparison so that NaN also counts as "no frequency".
    if (!(m_phaseFrequencyHz > 0.0))
        return tr("Select one frequency candidate for the phase map.");
    if (m_phaseReferenceSite < 0)
        return tr("Click a cell to select the phase reference point.");
    if (m_phaseReferenceSite >= int(m_diagnosticSiteRecords.size())
        || !m_diagnosticSiteRecords[std::size_t(m_phaseReferenceSite)].accepted)
        return tr("This reference has no accepted continuous signal. Choose another point.");
    if (!m_phaseMessage.isEmpty())
        return m_phaseMessage;
    return tr("Calculate phase for the selected frequency, component and reference.");
}

void SpectrumController::setPhaseReferenceSite(int index)
{
    // Changes are refused during a calculation, because its outcome would then be stored beside a
    // reference it was not computed for. Choosing the same site again keeps the finished result.
    if (m_phaseBusy || index < 0 || index >= int(m_diagnosticSiteRecords.size())
        || index == m_phaseReferenceSite)
        return;
    m_phaseReferenceSite = index;
    clearPhaseResult();
}

void SpectrumController::setPhaseAxis(int axis)
{
    // The axis is 0 or 1 and is passed on to the phase calculation. As with the reference, a real
    // change invalidates the result and a running task blocks it.
    if (m_phaseBusy || (axis != 0 && axis != 1) || axis == m_phaseAxis)
        return;
    m_phaseAxis = axis;
    clearPhaseResult();
}

void SpectrumController::calculatePhaseMap()
{
    if (!phaseCanCalculate())
        return;
    // Must come before the new flag is created. clearPhaseResult() raises the flag held at that
    // moment, and in the reverse order it would cancel the run about to start.
    clearPhaseResult();
    m_phaseCancelFlag = std::make_shared<std::atomic_bool>(false);
    m_phaseBusy = true;
    const auto flag = m_phaseCancelFlag;
    // A full copy, because a source change can empty the records while the task is still reading
    // the sites.
    std::vector<SpectrumSite> sites = m_diagnosticSiteRecords;
    const int reference = m_phaseReferenceSite;
    const int axis = m_phaseAxis;
    // Taken from the stored request, not from the session, since the site signals were sampled at
    // that rate.
    const double rate = m_result.request.videoInfo.captureFrameRate;
    const double frequency = m_phaseFrequencyHz;
    m_phaseWatcher.setFuture(QtConcurrent::run(
        QThreadPool::globalInstance(),
        [sites = std::move(sites), reference, axis, rate, frequency, flag]() {
            PhaseTaskOutcome outcome;
            try {
                outcome.samples = SpectrumAnalysis::relativePhase(
                    sites, reference, axis, rate, frequency, [flag] { return flag->load(); });
            } catch (...) {
                // Partial samples are dropped and the failure travels as a flag, so
                // phaseTaskFinished() needs no exception handling.
                outcome.samples.clear();
                outcome.failed = true;
            }
            return outcome;
        }));
    announcePhase();
    emit stateChanged();
}

void SpectrumController::cancelPhaseMap()
{
    // A second request, or one after clearPhaseResult() has already raised the flag, changes
    // nothing.
    if (!m_phaseBusy || !m_phaseCancelFlag || m_phaseCancelFlag->load())
        return;
    m_phaseCancelFlag->exchange(true);
    // Not visible at once: phaseMessage() reports the cancelling state while the task is busy.
    // This text shows after the task ends, because phaseTaskFinished() leaves the message alone
    // for a cancelled run.
    m_phaseMessage = tr("Phase calculation cancelled.");
    announcePhase();
    emit stateChanged();
}

// Invalidates the phase data after a change of reference, axis, band or source. Raising the flag
// also discards a calculation still under way, whose outcome would belong to the old selection.
// The rows are rebuilt without samples, so sites that fit the result stay listed as having no
// estimate yet.
void SpectrumController::clearPhaseResult()
{
    if (m_phaseCancelFlag)
        m_phaseCancelFlag->exchange(true);
    m_phaseResultAvailable = false;
    m_phaseResult.clear();
    m_phaseMessage.clear();
    buildPhaseRows(m_phaseResult);
    announcePhase();
}

void SpectrumController::phaseTaskFinished()
{
    if (m_shuttingDown)
        return;
    m_phaseBusy = false;
    // A raised flag means the outcome is no longer wanted, even if the calculation completed. The
    // busy state was cleared above in either case, or phase and analysis would stay blocked.
    if (m_phaseCancelFlag && !m_phaseCancelFlag->load()) {
        const QFuture<PhaseTaskOutcome> future = m_phaseWatcher.future();
        PhaseTaskOutcome outcome;
        // A missing result is treated like a failure, because result() cannot be read in that
        // case.
        if (future.resultCount() > 0)
            outcome = future.result();
        else
            outcome.failed = true;
        if (outcome.failed) {
            m_phaseResult.clear();
            m_phaseResultAvailable = false;
            buildPhaseRows(m_phaseResult);
            m_phaseMessage = tr("The phase calculation failed while allocating or processing data.");
        } else {
            m_phaseResult = std::move(outcome.samples);
            buildPhaseRows(m_phaseResult);
            int valid = 0;
            for (const RelativePhaseSample& s : m_phaseResult)
                valid += s.valid ? 1 : 0;
            // One valid estimate is enough for a map. With none the samples are kept nevertheless,
            // so the rows can give the reason for each cell.
            m_phaseResultAvailable = valid > 0;
            m_phaseMessage = valid == 0
                ? tr("No stable phase estimates. Try another reference, component or frequency.")
                : tr("Phase shown for %1 of %2 points. Each pair uses its common continuous "
                     "interval.")
                      .arg(decimal(valid), decimal(qint64(m_phaseResult.size())));
        }
    }
    announcePhase();
    emit stateChanged();
}

// Makes one row per diagnostic site, matching samples to sites by index. Without a fitting result
// the list stays empty, because the cells would belong to other inputs.
void SpectrumController::buildPhaseRows(const std::vector<RelativePhaseSample>& samples)
{
    m_phaseRows.clear();
    if (!ready() || !sitesBelongToResult())
        return;
    const double fs = m_result.request.videoInfo.captureFrameRate;
    m_phaseRows.reserve(qsizetype(m_diagnosticSiteRecords.size()));
    for (std::size_t i = 0; i < m_diagnosticSiteRecords.size(); ++i) {
        const SpectrumSite& site = m_diagnosticSiteRecords[i];
        // A sample list shorter than the site list is padded with default samples, so a row exists
        // for each site and its index stays usable as the reference index.
        const RelativePhaseSample sample = i < samples.size() ? samples[i] : RelativePhaseSample();
        QString reason;
        // Tells "not calculated" apart from "calculated but rejected"; the default sample alone
        // could not show that difference.
        if (samples.empty()) {
            reason = tr("No phase estimate yet.");
        } else {
            switch (sample.reason) {
            case RelativePhaseSample::Usable:
                break;
            case RelativePhaseSample::ShortOverlap:
                reason = tr("The common continuous interval is too short.");
                break;
            case RelativePhaseSample::WeakFit:
                reason = tr("The selected component has insufficient energy at this frequency "
                            "in this cell or the reference.");
                break;
            case RelativePhaseSample::UnstablePhase:
                reason = tr("The relative phase changes by more than 30° between interval halves.");
                break;
            default:
                reason = tr("No accepted signal in this cell or the reference.");
                break;
            }
        }
        QVariantMap row;
        row.insert(QStringLiteral("index"), int(i));
        row.insert(QStringLiteral("x"), site.cell.x());
        row.insert(QStringLiteral("y"), site.cell.y());
        row.insert(QStringLiteral("width"), site.cell.width());
        row.insert(QStringLiteral("height"), site.cell.height());
        row.insert(QStringLiteral("sampleX"), site.sampleX);
        row.insert(QStringLiteral("sampleY"), site.sampleY);
        row.insert(QStringLiteral("valid"), sample.valid);
        row.insert(QStringLiteral("phaseDegrees"), sample.phaseDegrees);
        row.insert(QStringLiteral("quality"), sample.quality);
        row.insert(QStringLiteral("reason"), reason);
        // N frames give N - 1 samples, each for the step to the following frame, hence the offset
        // of one. Sample 0 at 30 fps lies at 1/30 s. A rate of zero yields 0 instead of a division
        // by zero, and a negative length counts as zero.
        row.insert(QStringLiteral("startSeconds"), fs > 0.0 ? (sample.intervalStart + 1) / fs : 0.0);
        row.insert(QStringLiteral("durationSeconds"),
                   fs > 0.0 ? std::max(0, sample.intervalLength) / fs : 0.0);
        m_phaseRows.append(row);
    }
}

// ---------------------------------------------------------------------------------------------
// Spectrum lists, band and map

double SpectrumController::minimumFrequencyHz() const
{
    // The first bin above 0 Hz, which is the lowest frequency in the point list.
    return ready() ? m_result.binWidthHz : 0.0;
}

// Half the capture rate, the Nyquist limit: 60 fps gives 30 Hz. With a result its own rate
// applies, so the axis stays in step with the stored spectrum while the session rate is edited.
double SpectrumController::maximumFrequencyHz() const
{
    return ready() ? m_result.request.videoInfo.captureFrameRate / 2.0
                   : m_videoSession->captureFrameRate() / 2.0;
}

double SpectrumController::frequencyStepHz() const
{
    // Without a result there is no bin width, so 0.1 Hz serves as the step.
    return ready() ? m_result.binWidthHz : 0.1;
}

qlonglong SpectrumController::mapFrameNumber() const
{
    // Counted from 1 for display, which leaves 0 free to mean that there is no frame.
    return ready() ? qlonglong(m_result.request.startFrame + 1) : 0;
}

void SpectrumController::rebuildSpectrumLists()
{
    m_spectrumPoints.clear();
    m_candidates.clear();
    if (!ready())
        return;
    const std::vector<double>& spectrum = m_result.spectrum;
    m_spectrumPoints.reserve(qsizetype(spectrum.size()));
    // Starts at 1 to leave out the 0 Hz bin. The frequency is index times bin width, so with 0.25
    // Hz per bin index 4 stands for 1 Hz.
    for (std::size_t i = 1; i < spectrum.size(); ++i) {
        QVariantMap point;
        point.insert(QStringLiteral("frequencyHz"), double(i) * m_result.binWidthHz);
        point.insert(QStringLiteral("relativePower"), spectrum[i]);
        m_spectrumPoints.append(point);
    }
    for (const project_data::FrequencyCandidate& c : m_result.candidates) {
        // Can be non-finite. The row then carries 0.0 and a flag that says so, because these rows
        // also go into the JSON state and JSON has no notation for NaN.
        const double share = SpectrumAnalysis::relativeBandPower(m_result, c.lowerHz, c.upperHz);
        QVariantMap row;
        row.insert(QStringLiteral("frequencyHz"), c.frequencyHz);
        row.insert(QStringLiteral("bandPowerAvailable"), std::isfinite(share));
        row.insert(QStringLiteral("relativeBandPower"), std::isfinite(share) ? share : 0.0);
        row.insert(QStringLiteral("relativePower"), c.relativePower);
        row.insert(QStringLiteral("contrastDb"), c.contrastDb);
        row.insert(QStringLiteral("spatialSupport"), c.spatialSupport);
        row.insert(QStringLiteral("stabilityEvaluated"), c.stabilityEvaluated);
        row.insert(QStringLiteral("stability"), c.stability);
        row.insert(QStringLiteral("lowerFrequencyHz"), c.lowerHz);
        row.insert(QStringLiteral("upperFrequencyHz"), c.upperHz);
        m_candidates.append(row);
    }
}

// Both limits are strict. At 60 fps a band of 5–29.9 Hz passes and 5–30 Hz does not. The
// unselected state 0–0 fails as well, so no separate flag for "no band" is needed.
bool SpectrumController::bandInsideNyquist(double rate) const
{
    const double lower = m_selectedLowerFrequencyHz;
    const double upper = m_selectedUpperFrequencyHz;
    return std::isfinite(lower) && std::isfinite(upper) && lower > 0.0 && lower < upper
        && upper < rate * 0.5;
}

// Recomputes the power per cell for the selected band. It has to run after a change of either the
// result or the band, and mapChanged is emitted in the empty cases too, so views drop old cells.
void SpectrumController::rebuildMapSamples()
{
    m_mapSamples.clear();
    m_mapAvailable = false;
    if (!ready() || m_result.firstFrame.isNull() || m_result.siteSpectra.empty()) {
        m_mapMessage = tr("Calculate a spectrum to show the first frame and local frequency map.");
    } else if (!bandInsideNyquist(m_result.request.videoInfo.captureFrameRate)) {
        m_mapMessage = tr("Select a valid frequency band to highlight it on the first frame.");
    } else {
        const auto rows = SpectrumAnalysis::bandPowerBySite(
            m_result.siteSpectra, m_result.binWidthHz, m_selectedLowerFrequencyHz,
            m_selectedUpperFrequencyHz);
        int valid = 0;
        for (const project_data::SiteBandPower& r : rows) {
            QVariantMap sample;
            sample.insert(QStringLiteral("x"), r.cell.x());
            sample.insert(QStringLiteral("y"), r.cell.y());
            sample.insert(QStringLiteral("width"), r.cell.width());
            sample.insert(QStringLiteral("height"), r.cell.height());
            sample.insert(QStringLiteral("sampleX"), r.sampleX);
            sample.insert(QStringLiteral("sampleY"), r.sampleY);
            sample.insert(QStringLiteral("value"), r.power);
            sample.insert(QStringLiteral("valid"), r.valid);
            sample.insert(QStringLiteral("frequencyHz"), r.peakFrequencyHz);
            m_mapSamples.append(sample);
            valid += r.valid ? 1 : 0;
        }
        // True even when no cell is valid: the map then exists with its cells transparent, and the
        // message explains why.
        m_mapAvailable = true;
        m_mapMessage = valid < 1
            ? tr("No sufficiently strong local signal in this band. Unavailable cells remain "
                 "transparent.")
            : tr("Highlighted cells: %1 of %2 reliable sites. Values are normalized to the "
                 "strongest site in this band.")
                  .arg(decimal(valid), decimal(m_result.validSites));
    }
    emit mapChanged();
}

// Returns the first obstacle to applying the band, or an empty text when there is none.
// applyBandToAmplification() uses it as its precondition.
QString SpectrumController::bandValidationMessage() const
{
    if (!ready())
        return tr("Calculate a spectrum first.");
    if (stale())
        return tr("The spectrum is stale. Recalculate it for the current inputs.");
    if (m_busy || m_preview->busy() || m_exporter->busy() || m_videoSession->busy())
        return tr("Wait for the active operation to finish.");
    if (!bandInsideNyquist(m_videoSession->captureFrameRate()))
        return tr("Select a band strictly between 0 Hz and the Nyquist frequency.");
    return QString();
}

QString SpectrumController::bandApplicationMessage() const
{
    // Hidden while the result is stale rather than cleared, as the message speaks about a
    // selection made for other inputs.
    return stale() ? QString() : m_bandApplicationMessage;
}

void SpectrumController::selectCandidate(int index)
{
    if (index < 0 || index >= int(m_result.candidates.size()))
        return;
    // Copied because setSelectedBand() emits signals, and a reference into m_result would not
    // survive a listener that replaces the result.
    const project_data::FrequencyCandidate c = m_result.candidates[std::size_t(index)];
    setSelectedBand(c.lowerHz, c.upperHz);
    // Set after the band, because setSelectedBand() resets the phase frequency to 0. The call that
    // follows is still needed: it announces the new frequency, and it covers the case where an
    // unchanged band made setSelectedBand() return early.
    m_phaseFrequencyHz = c.frequencyHz;
    clearPhaseResult();
}

// Stores the limits as given; whether they are usable is decided later by bandInsideNyquist(). A
// band set by hand has no single frequency, so the phase frequency is reset and a candidate must
// be chosen before phase can be calculated.
void SpectrumController::setSelectedBand(double lowerHz, double upperHz)
{
    if (lowerHz == m_selectedLowerFrequencyHz && upperHz == m_selectedUpperFrequencyHz)
        return;
    m_selectedLowerFrequencyHz = lowerHz;
    m_selectedUpperFrequencyHz = upperHz;
    m_bandApplicationMessage.clear();
    m_phaseFrequencyHz = 0.0;
    clearPhaseResult();
    rebuildMapSamples();
    emit stateChanged();
}

bool SpectrumController::applyBandToAmplification()
{
    if (!bandValidationMessage().isEmpty())
        return false;
    // A working copy. The real settings stay unchanged until the widened band is known to fit.
    project_data::ProcessingParameters parameters = m_processingSettings->processingParameters();
    parameters.lowerFrequencyHz = m_selectedLowerFrequencyHz;
    parameters.upperFrequencyHz = m_selectedUpperFrequencyHz;
    // The end is exclusive, so the difference is the frame count: 100 to 400 gives 300 frames.
    const qint64 frames = m_analysisFragment->endFrameExclusive() - m_analysisFragment->startFrame();
    const double fs = m_videoSession->captureFrameRate();
    // May move the limits in the copy so that the fragment becomes long enough for the band. On
    // failure the method leaves before the settings are written, as the message promises.
    if (!parameters.widenBandToFitFragment(fs, frames)) {
        m_bandApplicationMessage =
            tr("The selected fragment has %1 frames. Automatic band expansion up to four times "
               "the original width could not satisfy the amplifier's duration requirement. "
               "Select a longer fragment or adjust the band manually. Amplification settings "
               "were not changed.")
                .arg(decimal(frames));
        emit stateChanged();
        return false;
    }
    m_processingSettings->setFrequencyBand(parameters.lowerFrequencyHz, parameters.upperFrequencyHz);
    // Reads the band back, because the settings can decline the change without reporting it. The
    // small tolerance allows for rounding on the way.
    if (std::abs(m_processingSettings->lowerFrequencyHz() - parameters.lowerFrequencyHz) >= 1e-9
        || std::abs(m_processingSettings->upperFrequencyHz() - parameters.upperFrequencyHz) >= 1e-9) {
        m_bandApplicationMessage =
            tr("The band could not be applied. Check that amplification settings are editable.");
        emit stateChanged();
        return false;
    }
    const QString lower = formatSignificant(m_selectedLowerFrequencyHz, 8);
    const QString upper = formatSignificant(m_selectedUpperFrequencyHz, 8);
    // Exact comparison is fine here: the limits were copied from the selection, so a difference
    // can come only from the widening. The selection itself is not changed.
    if (parameters.lowerFrequencyHz == m_selectedLowerFrequencyHz
        && parameters.upperFrequencyHz == m_selectedUpperFrequencyHz) {
        m_bandApplicationMessage = tr("Band %1–%2 Hz applied to amplification without expansion; "
                                      "the selected fragment is long enough.")
                                       .arg(lower, upper);
    } else {
        m_bandApplicationMessage =
            tr("For amplification, the band was expanded from %1–%2 Hz to %3–%4 Hz for the "
               "selected %5 frames. The spectrum selection is unchanged. Nearby oscillations may "
               "also be amplified.")
                .arg(lower, upper, formatSignificant(parameters.lowerFrequencyHz, 8),
                     formatSignificant(parameters.upperFrequencyHz, 8), decimal(frames));
    }
    emit stateChanged();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Per-site diagnostics

QString SpectrumController::diagnosticGridDescription() const
{
    if (m_diagnosticSiteRecords.empty())
        return QString();
    // Uses the request stored with the sites, which can differ from the request of the result
    // after a failed run.
    const QSize grid = m_diagnosticRequest.effectiveGrid();
    const QSize requested = m_diagnosticRequest.requestedGrid;
    return tr("Grid: %1 × %2 (%3 points); requested: %4 × %5.")
        .arg(decimal(grid.width()), decimal(grid.height()),
             decimal(qint64(grid.width()) * grid.height()), decimal(requested.width()),
             decimal(requested.height()));
}

// Counterpart of stale() for the site records. It is separate because diagnostics can come from a
// failed run while an older result, or none, is present.
bool SpectrumController::diagnosticStale() const
{
    if (m_diagnosticSiteRecords.empty())
        return false;
    return m_diagnosticRequest.identity
        != buildRequest(m_videoSession->captureFrameRate(), -1).identity;
}

double SpectrumController::diagnosticDurationSeconds() const
{
    const double fs = diagnosticSampleRate();
    if (m_diagnosticSiteRecords.empty() || !(fs > 0.0))
        return 0.0;
    // Frames divided by the rate: 300 frames at 60 fps last 5 s.
    return double(m_diagnosticRequest.endFrameExclusive - m_diagnosticRequest.startFrame) / fs;
}

// Also the bounds check for the segment getters and rebuildLocalSpectrum(), which index the
// records right after it. The value -1 means that no site is selected.
bool SpectrumController::diagnosticSegmentAccepted() const
{
    return m_selectedDiagnosticSite >= 0
        && m_selectedDiagnosticSite < int(m_diagnosticSiteRecords.size())
        && m_diagnosticSiteRecords[std::size_t(m_selectedDiagnosticSite)].accepted;
}

double SpectrumController::diagnosticSegmentStartSeconds() const
{
    const double fs = diagnosticSampleRate();
    if (!diagnosticSegmentAccepted() || !(fs > 0.0))
        return 0.0;
    // The offset of one turns a sample index into the later of the two frames it compares, as in
    // the phase rows.
    return (m_diagnosticSiteRecords[std::size_t(m_selectedDiagnosticSite)].segmentStart + 1) / fs;
}

double SpectrumController::diagnosticSegmentEndSeconds() const
{
    const double fs = diagnosticSampleRate();
    if (!diagnosticSegmentAccepted() || !(fs > 0.0))
        return 0.0;
    const SpectrumSite& site = m_diagnosticSiteRecords[std::size_t(m_selectedDiagnosticSite)];
    // The same offset applies to both ends, so their distance is the plain length. Start 0 with
    // 120 samples at 60 fps runs from 1/60 s to 121/60 s, which is 2 s.
    return (site.segmentStart + site.segmentLength + 1) / fs;
}

// Turns the site records into rows with a readable verdict, then selects the first site. It must
// follow a replacement of the records, because the selection, the detrended traces and the local
// spectrum refer to them by index.
void SpectrumController::rebuildDiagnosticSites()
{
    m_diagnosticSites.clear();
    // A sample compares two neighbouring frames, so 300 frames give 299 samples. With an empty
    // request the value drops below 1, which the fraction further down guards against.
    const qint64 samples = m_diagnosticRequest.endFrameExclusive - m_diagnosticRequest.startFrame - 1;
    const double fs = diagnosticSampleRate();
    int accepted = 0;
    for (std::size_t k = 0; k < m_diagnosticSiteRecords.size(); ++k) {
        const SpectrumSite& s = m_diagnosticSiteRecords[k];
        QString reason;
        // A cell without texture gets this reason alone; the segment and loss figures are added
        // for textured cells.
        if (!s.textured) {
            reason = tr("No textured point in this cell on the first frame.");
        } else {
            reason = s.accepted ? tr("Accepted continuous segment.")
                                : tr("Continuous segment is too short (minimum 64 samples and "
                                     "25% of the fragment).");
            const double length = fs > 0.0 ? s.segmentLength / fs : 0.0;
            const double start = fs > 0.0 ? (s.segmentStart + 1) / fs : 0.0;
            reason += QLatin1Char(' ')
                + tr("Longest segment: %1 s, starting at %2 s. Lost samples: low contrast %3, "
                     "phase jump %4, non-finite %5.")
                      .arg(QString::number(length, 'f', 3), QString::number(start, 'f', 3),
                           decimal(s.lowContrastSamples), decimal(s.phaseJumpSamples),
                           decimal(s.nonFiniteSamples));
        }
        accepted += s.accepted ? 1 : 0;
        QVariantMap site;
        site.insert(QStringLiteral("index"), int(k));
        site.insert(QStringLiteral("x"), s.sampleX);
        site.insert(QStringLiteral("y"), s.sampleY);
        site.insert(QStringLiteral("accepted"), s.accepted);
        site.insert(QStringLiteral("reason"), reason);
        site.insert(QStringLiteral("validFraction"),
                    samples >= 1 ? double(s.validSamples) / double(samples) : 0.0);
        site.insert(QStringLiteral("gapCount"), s.gapCount);
        m_diagnosticSites.append(site);
    }
    m_diagnosticText = m_diagnosticSiteRecords.empty()
        ? QString()
        : tr("Accepted points: %1 of %2. Spectrum uses each point's longest continuous segment; "
             "gaps are not interpolated.")
              .arg(decimal(accepted), decimal(qint64(m_diagnosticSiteRecords.size())));
    // Resets to "no site" first, which also clears the local spectrum. If there are no records
    // this is the final state.
    m_selectedDiagnosticSite = -1;
    m_detrendedX.clear();
    m_detrendedY.clear();
    rebuildLocalSpectrum();
    if (!m_diagnosticSiteRecords.empty()) {
        m_selectedDiagnosticSite = 0;
        // Detrended once per selection and kept, so that diagnosticTraceWindow() can answer
        // repeated requests without doing it again.
        m_detrendedX = SpectrumAnalysis::detrendSegments(m_diagnosticSiteRecords[0].xSignal);
        m_detrendedY = SpectrumAnalysis::detrendSegments(m_diagnosticSiteRecords[0].ySignal);
        rebuildLocalSpectrum();
    }
    emit diagnosticChanged();
}

// Leaves the current selection alone when the index is out of range. The local spectrum is rebuilt
// after the index has been stored, because it reads the site through it.
void SpectrumController::selectDiagnosticSite(int index)
{
    if (index < 0 || index >= int(m_diagnosticSiteRecords.size()))
        return;
    m_selectedDiagnosticSite = index;
    const SpectrumSite& site = m_diagnosticSiteRecords[std::size_t(index)];
    m_detrendedX = SpectrumAnalysis::detrendSegments(site.xSignal);
    m_detrendedY = SpectrumAnalysis::detrendSegments(site.ySignal);
    rebuildLocalSpectrum();
    emit diagnosticChanged();
}

void SpectrumController::rebuildLocalSpectrum()
{
    // Everything is cleared up front, so the early returns below cannot leave data of the
    // previously selected site.
    m_localSpectrumPoints.clear();
    m_localSpectrumCandidates.clear();
    m_localSpectrumStepHz = 0.0;
    m_localSpectrumPeakHz = 0.0;
    m_localPhasePeakPower = 0.0;
    m_localSpectrumMessage.clear();
    if (!diagnosticSegmentAccepted()) {
        m_localSpectrumMessage =
            tr("Local spectrum unavailable: this point has no accepted continuous segment.");
        return;
    }
    SpectrumResult local;
    // Calculates into a separate result for this one site; m_result keeps the spectrum of the
    // whole region.
    if (!SpectrumAnalysis::computeLocalSpectrum(
            m_diagnosticSiteRecords[std::size_t(m_selectedDiagnosticSite)], diagnosticSampleRate(),
            &local)) {
        m_localSpectrumMessage = tr("The local spectrum could not be calculated.");
        return;
    }
    m_localSpectrumStepHz = local.binWidthHz;
    m_localPhasePeakPower = local.peakPowerPerSite;
    for (const project_data::FrequencyCandidate& c : local.candidates) {
        QVariantMap row;
        row.insert(QStringLiteral("frequencyHz"), c.frequencyHz);
        row.insert(QStringLiteral("relativePower"), c.relativePower);
        row.insert(QStringLiteral("lowerFrequencyHz"), c.lowerHz);
        row.insert(QStringLiteral("upperFrequencyHz"), c.upperHz);
        m_localSpectrumCandidates.append(row);
    }
    const QString none = tr("No measurable local spectral power in the accepted segment.");
    // A spectrum of a single bin holds nothing but 0 Hz, which is not plotted.
    if (local.spectrum.size() <= 1) {
        m_localSpectrumMessage = none;
        return;
    }
    double best = 0.0;
    m_localSpectrumPoints.reserve(qsizetype(local.spectrum.size()));
    for (std::size_t i = 1; i < local.spectrum.size(); ++i) {
        const double frequency = double(i) * local.binWidthHz;
        QVariantMap point;
        point.insert(QStringLiteral("frequencyHz"), frequency);
        point.insert(QStringLiteral("relativePower"), local.spectrum[i]);
        m_localSpectrumPoints.append(point);
        // The strict comparison keeps the lowest frequency on a tie: with powers 0.2, 1.0, 1.0 in
        // bins 1 to 3 and 0.5 Hz per bin the peak is 1.0 Hz. If no bin exceeds zero, the peak
        // stays at 0 and the closing message says that nothing was measurable.
        if (local.spectrum[i] > best) {
            best = local.spectrum[i];
            m_localSpectrumPeakHz = frequency;
        }
    }
    m_localSpectrumMessage = best > 0.0
        ? tr("Local spectrum of the highlighted segment. Linear trend is removed; power is "
             "normalized within this point. The largest bin is not a confirmed vibration "
             "frequency.")
        : none;
}

// Returns the selected site's trace for a time window, reduced to columns with a minimum and
// maximum for each axis. Both keys are present even without a selected site; the list is then
// empty and raw is false.
QVariantMap SpectrumController::diagnosticTraceWindow(double startSeconds, double endSeconds,
                                                      int columns, bool detrend) const
{
    QVariantMap out;
    QVariantList samples;
    bool raw = false;
    if (m_selectedDiagnosticSite >= 0 && m_selectedDiagnosticSite < int(m_diagnosticSiteRecords.size())) {
        const SpectrumSite& site = m_diagnosticSiteRecords[std::size_t(m_selectedDiagnosticSite)];
        // The detrended signals belong to the selected site because both places that change the
        // selection refresh them as well.
        const auto trace = SpectrumAnalysis::traceWindow(
            detrend ? m_detrendedX : site.xSignal, detrend ? m_detrendedY : site.ySignal,
            diagnosticSampleRate(), startSeconds, endSeconds, columns, &raw);
        samples.reserve(qsizetype(trace.size()));
        for (const SpectrumAnalysis::TraceColumn& c : trace) {
            QVariantMap column;
            column.insert(QStringLiteral("timeSeconds"), c.timeSeconds);
            column.insert(QStringLiteral("timeEndSeconds"), c.timeEndSeconds);
            column.insert(QStringLiteral("xMin"), c.xMin);
            column.insert(QStringLiteral("xMax"), c.xMax);
            column.insert(QStringLiteral("yMin"), c.yMin);
            column.insert(QStringLiteral("yMax"), c.yMax);
            column.insert(QStringLiteral("valid"), c.valid);
            column.insert(QStringLiteral("hasGap"), c.hasGap);
            samples.append(column);
        }
    }
    out.insert(QStringLiteral("samples"), samples);
    out.insert(QStringLiteral("raw"), raw);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Diagnostic state

QJsonObject SpectrumController::diagnosticState() const
{
    // Gathers the state into one JSON object. The sums run over the site records, so they describe
    // the diagnostics and can differ from the figures of the result after a failed run.
    int untextured = 0;
    int accepted = 0;
    int lowContrast = 0;
    int phaseJumps = 0;
    int nonFinite = 0;
    for (const SpectrumSite& s : m_diagnosticSiteRecords) {
        untextured += s.textured ? 0 : 1;
        accepted += s.accepted ? 1 : 0;
        lowContrast += s.lowContrastSamples;
        phaseJumps += s.phaseJumpSamples;
        nonFinite += s.nonFiniteSamples;
    }
    // Fetched once and reused below, so the counts and the rows looked up by index come from the
    // same lists.
    const QVariantList sites = diagnosticSites();
    const QVariantList phaseRows = phaseSamples();
    int phaseValid = 0;
    for (const QVariant& row : phaseRows)
        phaseValid += row.toMap().value(QStringLiteral("valid")).toBool() ? 1 : 0;

    QJsonObject o;
    o.insert(QStringLiteral("busy"), busy());
    o.insert(QStringLiteral("ready"), ready());
    o.insert(QStringLiteral("stale"), stale());
    o.insert(QStringLiteral("progress"), progress());
    o.insert(QStringLiteral("error"), errorMessage());
    // The identity is hexadecimal text, so the Latin-1 conversion loses nothing.
    o.insert(QStringLiteral("identity"), QString::fromLatin1(m_result.request.identity));
    o.insert(QStringLiteral("algorithm"), QStringLiteral("phase-spectrum-3"));
    o.insert(QStringLiteral("diagnosticSiteCount"), int(m_diagnosticSiteRecords.size()));
    o.insert(QStringLiteral("diagnosticSites"), QJsonArray::fromVariantList(sites));
    o.insert(QStringLiteral("workerThreadCount"), workerThreadCount());
    o.insert(QStringLiteral("maximumWorkerThreadCount"), maximumWorkerThreadCount());
    o.insert(QStringLiteral("selectedLowerFrequencyHz"), selectedLowerFrequencyHz());
    o.insert(QStringLiteral("selectedUpperFrequencyHz"), selectedUpperFrequencyHz());
    o.insert(QStringLiteral("phaseCanCalculate"), phaseCanCalculate());
    o.insert(QStringLiteral("bandApplicationMessage"), bandApplicationMessage());
    o.insert(QStringLiteral("diagnosticStale"), diagnosticStale());
    o.insert(QStringLiteral("diagnosticText"), diagnosticText());
    o.insert(QStringLiteral("gridDensityIndex"), gridDensityIndex());
    o.insert(QStringLiteral("resultGrid"), resultGridDescription());
    o.insert(QStringLiteral("diagnosticGrid"), diagnosticGridDescription());
    o.insert(QStringLiteral("localSpectrumAvailable"), localSpectrumAvailable());
    o.insert(QStringLiteral("localSpectrumPeakHz"), localSpectrumPeakHz());
    o.insert(QStringLiteral("localSpectrumStepHz"), localSpectrumStepHz());
    o.insert(QStringLiteral("localPhasePeakPower"), m_localPhasePeakPower);
    o.insert(QStringLiteral("diagnosticSegmentStartSeconds"), diagnosticSegmentStartSeconds());
    o.insert(QStringLiteral("diagnosticSegmentEndSeconds"), diagnosticSegmentEndSeconds());
    o.insert(QStringLiteral("diagnosticIdentity"), QString::fromLatin1(m_diagnosticRequest.identity));
    o.insert(QStringLiteral("diagnosticAccepted"), accepted);
    o.insert(QStringLiteral("untexturedCells"), untextured);
    o.insert(QStringLiteral("lowContrastSamples"), lowContrast);
    o.insert(QStringLiteral("phaseJumpSamples"), phaseJumps);
    o.insert(QStringLiteral("nonFiniteSamples"), nonFinite);
    const int selected = selectedDiagnosticSite();
    // With no selection the key is still written, holding an empty object, so readers can rely on
    // its presence. The phase reference further down follows the same rule.
    o.insert(QStringLiteral("selectedDiagnosticSite"),
             selected >= 0 && selected < sites.size()
                 ? QJsonObject::fromVariantMap(sites.at(selected).toMap())
                 : QJsonObject());
    o.insert(QStringLiteral("mapAvailable"), mapAvailable());
    o.insert(QStringLiteral("mapMessage"), mapMessage());
    o.insert(QStringLiteral("mapFrameNumber"), double(mapFrameNumber()));
    o.insert(QStringLiteral("mapSiteCount"), int(m_result.siteSpectra.size()));
    o.insert(QStringLiteral("phaseAvailable"), phaseAvailable());
    o.insert(QStringLiteral("phaseBusy"), phaseBusy());
    o.insert(QStringLiteral("phaseReferenceSite"), phaseReferenceSite());
    o.insert(QStringLiteral("phaseAxis"), phaseAxis());
    o.insert(QStringLiteral("phaseFrequencyHz"), phaseFrequencyHz());
    o.insert(QStringLiteral("phaseMessage"), phaseMessage());
    o.insert(QStringLiteral("reportBusy"), reportBusy());
    o.insert(QStringLiteral("reportMessage"), reportMessage());
    o.insert(QStringLiteral("phaseValidSites"), phaseValid);
    const int reference = phaseReferenceSite();
    o.insert(QStringLiteral("phaseReferenceSample"),
             reference >= 0 && reference < phaseRows.size()
                 ? QJsonObject::fromVariantMap(phaseRows.at(reference).toMap())
                 : QJsonObject());
    o.insert(QStringLiteral("validSites"), m_result.validSites);
    o.insert(QStringLiteral("selectedSites"), m_result.selectedSites);
    o.insert(QStringLiteral("sampleCount"), m_result.sampleCount);
    o.insert(QStringLiteral("fftSize"), m_result.fftSize);
    o.insert(QStringLiteral("unresolvedPeaks"), m_result.unresolvedPeaks);
    o.insert(QStringLiteral("binWidthHz"), m_result.binWidthHz);
    o.insert(QStringLiteral("elapsedMs"), double(m_result.elapsedMs));
    o.insert(QStringLiteral("candidates"), QJsonArray::fromVariantList(candidates()));
    return o;
}

} // namespace vexo::ui::controllers
