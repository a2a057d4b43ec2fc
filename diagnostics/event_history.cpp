/*
 * Turns controller signals into numbered events that clients fetch by cursor.
 * connectApplicationSignals wires the signals up. Most of them go through noteStateChange, which
 * gathers codes in a set until flushPendingEvents records them, while progress steps and camera
 * operations reach recordEvent directly. Each event carries the revision current when it is
 * recorded, not when its change happened. handleGetEvents reads the history without consuming it,
 * so several clients can page through it independently.
 */
#include "diagnostics/semantic_debug_service.h"

#include "app/controllers/analysis_fragment_controller.h"
#include "app/controllers/application_controller.h"
#include "app/controllers/export_controller.h"
#include "app/controllers/media_runtime_controller.h"
#include "app/controllers/preview_controller.h"
#include "app/controllers/processing_settings_controller.h"
#include "app/controllers/spectrum_controller.h"
#include "app/controllers/video_session_controller.h"
#include "app/playback/playback_controller.h"
#include "capture/camera_controller.h"
#include "diagnostics/json_readers.h"

#include <QDateTime>
#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <utility>

// The revision counter and the bounded event history. State changes raise the revision at
// once and are recorded as one event per code at most every 75 ms; progress steps and camera
// operations are recorded at once without touching the revision. GUI thread only.

namespace vexo::diagnostics::service {

namespace {

// Both the length of the history and the default and ceiling of a getEvents limit, so one reply
// can hold everything kept.
constexpr int kHistoryLimit = 256;

} // namespace

// Appends one event and drops the oldest beyond the limit. While the service is not running
// nothing is stored and no id is used up. handleGetEvents relies on ids rising in append order.
void SemanticDebugService::recordEvent(const QString& code, const QJsonObject& data)
{
    if (!m_running)
        return;
    QJsonObject event;
    event.insert(QStringLiteral("id"), static_cast<double>(m_nextEventId++));
    event.insert(QStringLiteral("revision"), static_cast<double>(m_revision));
    event.insert(QStringLiteral("code"), code);
    event.insert(QStringLiteral("occurredAtUtc"),
                 QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    // The key is left out when there is nothing to say, so readers must treat "data" as optional.
    if (!data.isEmpty())
        event.insert(QStringLiteral("data"), data);
    m_eventHistory.append(event);
    while (m_eventHistory.size() > kHistoryLimit)
        m_eventHistory.removeFirst();
}

// With coalesce the revision rises now, before the event exists, so a request based on the old
// state is refused as stale even while the event is still pending. Without it the event is
// recorded at once and the revision stays as it is.
void SemanticDebugService::noteStateChange(const QString& code, bool coalesce)
{
    if (!coalesce) {
        recordEvent(code, {});
        return;
    }
    if (!m_running)
        return;
    ++m_revision;
    // The set keeps one entry per code while the revision counts every call: three settings
    // changes within one window raise the revision by 3 and leave one "settings.changed" event.
    m_pendingEventCodes.insert(code);
    // A fixed window from the first change of a batch: a running timer is not restarted.
    if (!m_eventTimer.isActive())
        m_eventTimer.start();
}

// Records the gathered codes as separate events that all carry the latest revision. QSet has no
// defined order, so the order of events within a batch says nothing about which change came first.
void SemanticDebugService::flushPendingEvents()
{
    if (!m_running || m_pendingEventCodes.isEmpty())
        return;
    // Emptied before recording, so a code noted from here on belongs to a new batch.
    const QSet<QString> codes = std::exchange(m_pendingEventCodes, {});
    for (const QString& code : codes)
        recordEvent(code, {});
}

// Records an event only when the progress enters another step of 5 percent or the stage name
// changes. The last step and stage belong to the caller, one pair per operation, so preview and
// export do not suppress each other's events.
void SemanticDebugService::noteProgress(const QString& code, double progress,
                                        const QString& stageName, int* lastStep,
                                        QString* lastStage)
{
    if (!m_running)
        return;
    // 0.42 gives 8.4 and step 8; 0.44 gives 8.8, still step 8, and is skipped; 0.46 gives step 9.
    // NaN and infinity count as 0, and the clamp comes before the cast because converting an
    // out-of-range double to int is undefined.
    const double scaled = std::isfinite(progress) ? std::floor(progress * 20.0) : 0.0;
    const int step = static_cast<int>(std::clamp(scaled, 0.0, 20.0));
    if (step == *lastStep && stageName == *lastStage)
        return;
    *lastStep = step;
    *lastStage = stageName;
    recordEvent(code, {});
}

// Steps run from 0 to 20, so -1 matches none of them and the first report after a reset counts as
// new even at progress 0.
void SemanticDebugService::resetProgressThrottle()
{
    m_lastPreviewProgressStep = -1;
    m_lastExportProgressStep = -1;
    m_lastPreviewStage.clear();
    m_lastExportStage.clear();
}

// Each call adds a further set of connections; a second one without disconnecting would raise the
// revision twice for a single change.
void SemanticDebugService::connectApplicationSignals()
{
    if (m_application == nullptr)
        return;
    // The lambda keeps only the pointer to the code, so pass a string literal or something else
    // that outlives the connection.
    const auto coalesced = [this](auto* sender, auto signal, const char* code) {
        connect(sender, signal, this, [this, code] { noteStateChange(QLatin1String(code), true); });
    };

    auto* session = m_application->videoSession();
    using Session = ui::controllers::VideoSessionController;
    coalesced(session, &Session::sourceChanged, "source.changed");
    coalesced(session, &Session::stateChanged, "source.state_changed");
    coalesced(session, &Session::videoInfoChanged, "source.metadata_changed");
    coalesced(session, &Session::errorMessageChanged, "source.error_changed");

    coalesced(m_application->analysisFragment(),
              &ui::controllers::AnalysisFragmentController::rangeChanged, "selection.changed");
    coalesced(m_application->processingSettings(),
              &ui::controllers::ProcessingSettingsController::settingsChanged, "settings.changed");

    auto* playback = m_application->playback();
    using Playback = ui::playback::PlaybackController;
    coalesced(playback, &Playback::stateChanged, "playback.state_changed");
    coalesced(playback, &Playback::timelineChanged, "playback.timeline_changed");
    coalesced(playback, &Playback::playbackModeChanged, "playback.mode_changed");
    coalesced(playback, &Playback::errorMessageChanged, "playback.error_changed");
    coalesced(playback, &Playback::previewStateChanged, "playback.preview_changed");

    auto* preview = m_application->preview();
    coalesced(preview, &ui::controllers::PreviewController::stateChanged, "preview.state_changed");
    // Kept apart from the state signals so that a running preview does not make clients' expected
    // revisions stale with every step.
    connect(preview, &ui::controllers::PreviewController::progressChanged, this, [this, preview] {
        noteProgress(QStringLiteral("preview.progress_changed"), preview->progress(),
                     preview->stageName(), &m_lastPreviewProgressStep, &m_lastPreviewStage);
    });

    auto* exporter = m_application->exporter();
    coalesced(exporter, &ui::controllers::ExportController::stateChanged, "export.state_changed");
    connect(exporter, &ui::controllers::ExportController::progressChanged, this, [this, exporter] {
        noteProgress(QStringLiteral("export.progress_changed"), exporter->progress(),
                     exporter->stageName(), &m_lastExportProgressStep, &m_lastExportStage);
    });

    coalesced(m_application->mediaRuntime(),
              &ui::controllers::MediaRuntimeController::statusChanged, "media_runtime.changed");

    auto* spectrum = m_application->spectrum();
    using Spectrum = ui::controllers::SpectrumController;
    coalesced(spectrum, &Spectrum::stateChanged, "spectrum.state_changed");
    coalesced(spectrum, &Spectrum::phaseChanged, "spectrum.phase_changed");
    coalesced(spectrum, &Spectrum::reportChanged, "spectrum.report_changed");
    coalesced(spectrum, &Spectrum::diagnosticChanged, "spectrum.point_changed");

    auto* camera = m_application->camera();
    using Camera = ui::controllers::CameraController;
    connect(camera, &Camera::stateChanged, this, &SemanticDebugService::checkCameraChanges);
    connect(camera, &Camera::operationAccepted, this, [this](const QUuid& operation) {
        // Runs before the event is recorded, so a revision raised by this check is already in the
        // event.
        checkCameraChanges();
        recordEvent(QStringLiteral("camera.operation_accepted"),
                    {{QStringLiteral("operationId"), operation.toString(QUuid::WithoutBraces)}});
    });
    connect(camera, &Camera::operationFinished, this,
            [this](const camera::CameraOperationResult& result) {
                checkCameraChanges();
                recordEvent(QStringLiteral("camera.operation_finished"),
                            {{QStringLiteral("operationId"),
                              result.operation.toString(QUuid::WithoutBraces)}});
            });
}

// Returns the events with an id above the cursor, oldest first; the client passes nextCursor back
// to continue. With ids 9 to 13 held, cursor 10 and limit 2 give events 11 and 12 and nextCursor
// 12.
QJsonObject SemanticDebugService::handleGetEvents(const QJsonObject& params,
                                                  QString* errorCode) const
{
    qint64 cursor = 0;
    if (params.contains(QStringLiteral("cursor"))) {
        const QJsonValue value = params.value(QStringLiteral("cursor"));
        if (!isSafeInteger(value) || value.toDouble() < 0) {
            *errorCode = QStringLiteral("invalid_cursor");
            return {};
        }
        cursor = static_cast<qint64>(value.toDouble());
    }
    qint64 limit = kHistoryLimit;
    if (params.contains(QStringLiteral("limit"))) {
        const QJsonValue value = params.value(QStringLiteral("limit"));
        if (!isSafeInteger(value) || value.toDouble() < 1) {
            *errorCode = QStringLiteral("invalid_limit");
            return {};
        }
        limit = std::min<qint64>(static_cast<qint64>(value.toDouble()), kHistoryLimit);
    }

    QJsonArray events;
    // Stays at the given cursor when nothing newer exists, so a polling client keeps its place.
    double nextCursor = static_cast<double>(cursor);
    for (const QJsonObject& event : m_eventHistory) {
        if (events.size() >= limit)
            break;
        const double id = event.value(QStringLiteral("id")).toDouble();
        if (id > static_cast<double>(cursor)) {
            events.append(event);
            nextCursor = id;
        }
    }
    // The highest id no longer held. A client whose cursor is lower has missed events: with 45 as
    // the oldest id this is 44, and cursor 40 has lost 41 to 44.
    const double droppedBefore =
        m_eventHistory.isEmpty()
            ? static_cast<double>(m_nextEventId - 1)
            : m_eventHistory.first().value(QStringLiteral("id")).toDouble() - 1.0;

    QJsonObject result;
    result.insert(QStringLiteral("events"), events);
    result.insert(QStringLiteral("nextCursor"), nextCursor);
    result.insert(QStringLiteral("droppedBefore"), droppedBefore);
    result.insert(QStringLiteral("revision"), static_cast<double>(m_revision));
    return result;
}

} // namespace vexo::diagnostics::service
