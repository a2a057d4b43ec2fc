/*
 * Translates diagnostic requests into calls on the application's controllers, from opening a video
 * through range, region and processing settings to playback, preview and export. A handler either
 * returns through refuse, which sets an error code and gives back an empty object, or starts from
 * acceptedResult and adds values read from the controller after the call. The handlers keep
 * nothing themselves; the state lives in the controllers reached through m_application. The busy,
 * available and pending flags of those controllers decide whether a step may run now, so a client
 * has to take the steps in an order the controllers allow.
 */
#include "diagnostics/semantic_debug_service.h"

#include "app/controllers/analysis_fragment_controller.h"
#include "app/controllers/application_controller.h"
#include "app/controllers/export_controller.h"
#include "app/controllers/preview_controller.h"
#include "app/controllers/processing_settings_controller.h"
#include "app/controllers/video_session_controller.h"
#include "app/playback/playback_controller.h"
#include "diagnostics/application_snapshot.h"
#include "diagnostics/json_readers.h"
#include "media/local_file_path.h"
#include "zavara/processing_parameters.h"

#include <QFileInfo>
#include <QUrl>

// The video workflow methods: each checks its parameters and the controller's state, then
// calls the same controller operation the interface calls and answers at once. Background
// work is followed through the revision, the events and the snapshot.

namespace vexo::diagnostics::service {

namespace {

// Lets a handler set the error code and leave in one statement. errorCode is written without a
// null test, so callers must pass a valid pointer. The returned object is empty, so the code is
// what tells a refusal from an answer.
QJsonObject refuse(QString* errorCode, const char* code)
{
    *errorCode = QLatin1String(code);
    return {};
}

} // namespace

// Accepts only an existing, readable regular file and hands the session its canonical path, which
// is also what the answer reports. The loading itself is not awaited here.
QJsonObject SemanticDebugService::handleOpenVideo(const QJsonObject& params, QString* errorCode)
{
    const QString path = params.value(QStringLiteral("path")).toString();
    if (path.isEmpty() || media::holdsControlCharacter(path))
        return refuse(errorCode, "invalid_path");
    // canonicalFilePath resolves links and ".." parts and returns an empty string when the file
    // does not exist, which is why the next test looks at canonical first. The file checks then
    // apply to the link's target, not to the link.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QFileInfo entry(canonical);
    if (canonical.isEmpty() || !entry.exists() || !entry.isFile() || !entry.isReadable())
        return refuse(errorCode, "invalid_path");
    ui::controllers::VideoSessionController* session = m_application->videoSession();
    // A running export blocks opening as well, not just a busy session, so the source is not
    // replaced under an export.
    if (session->busy() || m_application->exporter()->busy())
        return refuse(errorCode, "state_conflict");
    session->openSource(QUrl::fromLocalFile(canonical));
    QJsonObject result = acceptedResult();
    result.insert(QStringLiteral("path"), canonical);
    return result;
}

// Repeating the request is harmless: while a cancellation is under way it is accepted again
// without a second call to the session. In any state other than Analyzing there is nothing to
// cancel and the request is refused.
QJsonObject SemanticDebugService::handleCancelAnalysis(QString* errorCode)
{
    ui::controllers::VideoSessionController* session = m_application->videoSession();
    // This test has to come before the state test, so that a repeated request is accepted whatever
    // state the session reports while it is cancelling.
    if (session->cancelling())
        return acceptedResult();
    if (session->state() != ui::controllers::VideoSessionController::Analyzing)
        return refuse(errorCode, "state_conflict");
    session->cancelAnalysis();
    return acceptedResult();
}

// Checks here only that the rate is a finite number; which rates are acceptable is left to the
// session, whose refusal gets its own error code. The answer carries the rate the session holds
// afterwards.
QJsonObject SemanticDebugService::handleSetCaptureFrameRate(const QJsonObject& params,
                                                            QString* errorCode)
{
    const QJsonValue rate = params.value(QStringLiteral("framesPerSecond"));
    if (!isFiniteNumber(rate))
        return refuse(errorCode, "invalid_params");
    ui::controllers::VideoSessionController* session = m_application->videoSession();
    if (!session->setCaptureFrameRate(rate.toDouble()))
        return refuse(errorCode, "capture_frame_rate_rejected");
    QJsonObject result = acceptedResult();
    result.insert(QStringLiteral("captureFrameRate"), session->captureFrameRate());
    return result;
}

// Sets the analysed range as a half-open interval of frames: startFrame belongs to it,
// endFrameExclusive does not. The answer reports the range read back from the controller.
QJsonObject SemanticDebugService::handleSetRange(const QJsonObject& params, QString* errorCode)
{
    qint64 startFrame = 0;
    qint64 endFrameExclusive = 0;
    if (!readSafeInteger(params, QStringLiteral("startFrame"), &startFrame)
        || !readSafeInteger(params, QStringLiteral("endFrameExclusive"), &endFrameExclusive))
        return refuse(errorCode, "invalid_params");
    ui::controllers::AnalysisFragmentController* fragment = m_application->analysisFragment();
    if (!fragment->available())
        return refuse(errorCode, "state_conflict");
    // At least two frames are required: start 10 with end 12 passes, while end 11 is refused.
    // Since the end is exclusive it may equal the frame count, so a video of 300 frames accepts 0
    // to 300 but not 0 to 301.
    if (startFrame < 0 || endFrameExclusive - startFrame < 2
        || endFrameExclusive > m_application->videoSession()->frameCount())
        return refuse(errorCode, "invalid_range");
    // The controller can still turn down a range that passed the checks above; the separate code
    // lets the client tell the two cases apart.
    if (!fragment->setRangeFrames(startFrame, endFrameExclusive))
        return refuse(errorCode, "range_rejected");
    QJsonObject result = acceptedResult();
    result.insert(QStringLiteral("startFrame"), jsonNumber(qint64(fragment->startFrame())));
    result.insert(QStringLiteral("endFrameExclusive"),
                  jsonNumber(qint64(fragment->endFrameExclusive())));
    return result;
}

// Sets the region of interest from four numbers that must all be present and finite. Limits on
// position and size are left to the controller, which answers false for a region it does not take.
QJsonObject SemanticDebugService::handleSetRoi(const QJsonObject& params, QString* errorCode)
{
    const QJsonValue space = params.value(QStringLiteral("coordinateSpace"));
    // A missing or non-string coordinateSpace falls back to the one supported space; any other
    // string is refused.
    const QString coordinateSpace =
        space.isString() ? space.toString() : QStringLiteral("normalized_upright_frame");
    if (coordinateSpace != QLatin1String("normalized_upright_frame"))
        return refuse(errorCode, "unsupported_coordinate_space");
    double values[4] = {};
    // The order of the keys must match the argument order of setRegionOfInterest, because values
    // is passed on by index.
    const char* keys[4] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        const QJsonValue value = params.value(QLatin1String(keys[i]));
        if (!isFiniteNumber(value))
            return refuse(errorCode, "invalid_params");
        values[i] = value.toDouble();
    }
    ui::controllers::ProcessingSettingsController* settings = m_application->processingSettings();
    if (!settings->available())
        return refuse(errorCode, "state_conflict");
    if (!settings->setRegionOfInterest(values[0], values[1], values[2], values[3]))
        return refuse(errorCode, "invalid_roi");
    QJsonObject result = acceptedResult();
    const QJsonObject region = regionJson(settings->regionOfInterest());
    // The fields of the region go straight into the answer, beside the accepted fields, rather
    // than into a nested object.
    for (auto it = region.begin(); it != region.end(); ++it)
        result.insert(it.key(), it.value());
    result.insert(QStringLiteral("coordinateSpace"), coordinateSpace);
    return result;
}

// Changes any subset of the processing settings in one request. The given values are laid over a
// copy of the current ones, the combined set is checked, and only then are the setters called, and
// only for what was given. A refusal therefore leaves the controller untouched.
QJsonObject SemanticDebugService::handleSetProcessingParameters(const QJsonObject& params,
                                                                QString* errorCode)
{
    ui::controllers::ProcessingSettingsController* settings = m_application->processingSettings();
    if (!settings->available())
        return refuse(errorCode, "state_conflict");

    project_data::ProcessingParameters copy = settings->processingParameters();
    // Pairs each JSON key with a pointer to the field it sets, so one loop reads and checks the
    // numbers. A new number needs an entry here as well as a given flag and a setter call below.
    const struct {
        const char* key;
        double project_data::ProcessingParameters::*field;
    } numbers[] = {
        {"rotationSpeedRpm", &project_data::ProcessingParameters::rotationSpeedRpm},
        {"lowerFrequencyHz", &project_data::ProcessingParameters::lowerFrequencyHz},
        {"upperFrequencyHz", &project_data::ProcessingParameters::upperFrequencyHz},
        {"amplificationFactor", &project_data::ProcessingParameters::amplificationFactor},
    };
    for (const auto& number : numbers) {
        const QString key = QLatin1String(number.key);
        if (!params.contains(key))
            continue;
        const QJsonValue value = params.value(key);
        if (!isFiniteNumber(value))
            return refuse(errorCode, "invalid_params");
        copy.*number.field = value.toDouble();
    }
    const QString workersKey = QStringLiteral("workerThreadCount");
    if (params.contains(workersKey)) {
        qint64 workers = 0;
        // The bound is the largest 32-bit int and makes the narrowing cast below lossless. The
        // tighter limit, maximumWorkerThreadCount, is applied with the other validity checks.
        if (!readSafeInteger(params, workersKey, &workers) || workers < 0 || workers > 2147483647)
            return refuse(errorCode, "invalid_params");
        copy.workerThreadCount = static_cast<int>(workers);
    }
    const QString optimizationKey = QStringLiteral("regionProcessingOptimizationEnabled");
    if (params.contains(optimizationKey) && !params.value(optimizationKey).isBool())
        return refuse(errorCode, "invalid_params");

    const bool rotationGiven = params.contains(QStringLiteral("rotationSpeedRpm"));
    // Either end marks the band as given, because both ends are set together. With a current band
    // of 5 to 10, a request holding only upperFrequencyHz 8 sets 5 to 8, the lower end coming from
    // the copy.
    const bool bandGiven = params.contains(QStringLiteral("lowerFrequencyHz"))
        || params.contains(QStringLiteral("upperFrequencyHz"));
    const bool amplificationGiven = params.contains(QStringLiteral("amplificationFactor"));
    const bool workersGiven = params.contains(workersKey);
    const bool optimizationGiven = params.contains(optimizationKey);
    // A request with no known key, including one with only misspelt keys, is refused instead of
    // being accepted without effect.
    if (!rotationGiven && !bandGiven && !amplificationGiven && !workersGiven && !optimizationGiven)
        return refuse(errorCode, "empty_processing_parameters");

    // The whole set must be valid before anything is applied.
    if (!copy.rotationSpeedValid() || !copy.amplificationValid() || !copy.workerThreadCountValid()
        || copy.workerThreadCount > settings->maximumWorkerThreadCount()
        || !copy.frequencyBandValid(settings->captureFrameRate()))
        return refuse(errorCode, "invalid_processing_parameters");

    if (rotationGiven)
        settings->setRotationSpeedRpm(copy.rotationSpeedRpm);
    if (bandGiven)
        settings->setFrequencyBand(copy.lowerFrequencyHz, copy.upperFrequencyHz);
    if (amplificationGiven)
        settings->setAmplificationFactor(copy.amplificationFactor);
    if (workersGiven)
        settings->setWorkerThreadCount(copy.workerThreadCount);
    if (optimizationGiven)
        settings->setRegionProcessingOptimizationEnabled(params.value(optimizationKey).toBool());

    // The optimization flag is reported even when the request did not set it.
    QJsonObject result = acceptedResult();
    result.insert(QStringLiteral("settingsValid"), settings->settingsValid());
    result.insert(optimizationKey, settings->regionProcessingOptimizationEnabled());
    return result;
}

// Runs one of five playback actions and answers with the playback section as it stands after the
// call. Asking for a state that already holds is accepted without a call, while an action that
// would clash with a pending play or pause is refused.
QJsonObject SemanticDebugService::handlePlayback(const QJsonObject& params, QString* errorCode)
{
    ui::playback::PlaybackController* playback = m_application->playback();
    const QString action = params.value(QStringLiteral("action")).toString();
    const bool pending = playback->playPending() || playback->pausePending();

    if (action == QLatin1String("play")) {
        // A play request during playback skips the checks and counts as accepted, so a client can
        // repeat it.
        if (!playback->playing()) {
            if (!playback->canPlay() || pending)
                return refuse(errorCode, "state_conflict");
            playback->play();
        }
    } else if (action == QLatin1String("pause")) {
        // A pause is refused while a play is still pending. If playback is stopped or a pause is
        // already under way, the request is accepted and nothing is called.
        if (playback->playPending())
            return refuse(errorCode, "state_conflict");
        if (playback->playing() && !playback->pausePending())
            playback->pause();
    } else if (action == QLatin1String("toggle")) {
        // Unlike play and pause, toggle has no target state that could already be met, so it needs
        // canPlay and no pending change every time.
        if (!playback->canPlay() || pending)
            return refuse(errorCode, "state_conflict");
        playback->togglePlayback();
    } else if (action == QLatin1String("seek")) {
        const QJsonValue fraction = params.value(QStringLiteral("fraction"));
        // Both ends are allowed: 0.0 is the start and 1.0 the end. The number is checked before
        // the controller's state, so a fraction of 1.2 yields invalid_params even when navigation
        // is not possible.
        if (!isFiniteNumber(fraction) || fraction.toDouble() < 0.0 || fraction.toDouble() > 1.0)
            return refuse(errorCode, "invalid_params");
        if (!playback->canNavigate())
            return refuse(errorCode, "state_conflict");
        playback->seekToFraction(fraction.toDouble());
    } else if (action == QLatin1String("setSpeed")) {
        const QJsonValue speed = params.value(QStringLiteral("speed"));
        if (!isFiniteNumber(speed) || speed.toDouble() < 0.05 || speed.toDouble() > 1.0)
            return refuse(errorCode, "invalid_params");
        if (pending)
            return refuse(errorCode, "state_conflict");
        playback->setPlaybackSpeed(speed.toDouble());
    } else {
        return refuse(errorCode, "invalid_playback_action");
    }
    QJsonObject result = acceptedResult();
    result.insert(QStringLiteral("playback"), playbackSectionJson(*playback));
    return result;
}

// createPreview is not asked for a result; whether it started is read from busy right after the
// call. This depends on the controller becoming busy before createPreview returns. The answer
// carries the settings revision so the client can match the preview to its settings.
QJsonObject SemanticDebugService::handleStartPreview(QString* errorCode)
{
    ui::controllers::PreviewController* preview = m_application->preview();
    if (!preview->available() || preview->busy())
        return refuse(errorCode, "state_conflict");
    preview->createPreview();
    if (!preview->busy())
        return refuse(errorCode, "preview_start_rejected");
    QJsonObject result = acceptedResult();
    result.insert(QStringLiteral("settingsRevision"),
                  jsonNumber(quint64(preview->settingsRevision())));
    return result;
}

// The controller judges the destination and may explain a refusal. With an explanation the code is
// invalid_export_destination, without one export_destination_rejected; the text itself is not
// passed on. The answer gives both the video path and the parameters path held by the controller.
QJsonObject SemanticDebugService::handleSetExportDestination(const QJsonObject& params,
                                                             QString* errorCode)
{
    const QString path = params.value(QStringLiteral("path")).toString();
    if (path.isEmpty() || media::holdsControlCharacter(path))
        return refuse(errorCode, "invalid_path");
    ui::controllers::ExportController* exporter = m_application->exporter();
    if (!exporter->available())
        return refuse(errorCode, "state_conflict");
    QString message;
    if (!exporter->setDestinationPath(path, &message))
        return refuse(errorCode, message.isEmpty() ? "export_destination_rejected"
                                                   : "invalid_export_destination");
    QJsonObject result = acceptedResult();
    result.insert(QStringLiteral("destinationFilePath"), exporter->destinationFilePath());
    result.insert(QStringLiteral("parametersFilePath"), exporter->parametersFilePath());
    return result;
}

// Follows the same pattern as the preview: the start counts as successful if the exporter is busy
// once startExport has returned.
QJsonObject SemanticDebugService::handleStartExport(QString* errorCode)
{
    ui::controllers::ExportController* exporter = m_application->exporter();
    if (!exporter->canStart() || exporter->busy())
        return refuse(errorCode, "state_conflict");
    exporter->startExport();
    if (!exporter->busy())
        return refuse(errorCode, "export_start_rejected");
    QJsonObject result = acceptedResult();
    result.insert(QStringLiteral("destinationFilePath"), exporter->destinationFilePath());
    return result;
}

} // namespace vexo::diagnostics::service
