/*
 * Turns the state of the workflow controllers into JSON for diagnostic clients. buildSnapshot
 * gathers the sections from builder functions, which read the controllers' getters, reduce their
 * flags to one state word and pass 64-bit counters through jsonNumber. snapshot adds the values
 * that belong to the service instance. performanceReportFrom then picks a shorter report out of
 * that JSON by key, without going back to the controllers. The key names therefore tie the two
 * halves together: a key renamed in a builder but not in the report is silently lost from the
 * report.
 */
#include "diagnostics/application_snapshot.h"

#include "app/controllers/analysis_fragment_controller.h"
#include "app/controllers/application_controller.h"
#include "app/controllers/export_controller.h"
#include "app/controllers/media_runtime_controller.h"
#include "app/controllers/preview_controller.h"
#include "app/controllers/processing_settings_controller.h"
#include "app/controllers/spectrum_controller.h"
#include "app/controllers/video_session_controller.h"
#include "app/playback/playback_controller.h"
#include "diagnostics/camera_json.h"
#include "diagnostics/protocol/diagnostic_protocol.h"
#include "diagnostics/semantic_debug_service.h"
#include "media/libav_runtime.h"
#include "zavara/video_watermark_renderer.h"

#include <QDateTime>

// The application snapshot: one consistent JSON view of every workflow controller, built in
// one pass on the GUI thread, never cached.

namespace vexo::diagnostics::service {

namespace {

const QString kApplicationVersion = QStringLiteral("0.3.37 build 74");

// Converts before dividing, so the fraction survives: 1500 microseconds give 1.5, where an integer
// division would give 1. The result goes into JSON as a double and needs no jsonNumber.
double milliseconds(qint64 microseconds)
{
    return static_cast<double>(microseconds) / 1000.0;
}

// Mixes two sources: most stream facts come from the session's own getters, while the preparation
// times, the decoder limit and uniformStartFrame come from the VideoInfo behind it. The object is
// filled whatever the session state is, so a client has to look at "state" or "hasSource" before
// it relies on the metadata.
QJsonObject sourceJson(const ui::controllers::VideoSessionController& session)
{
    // A reference into the session, not a copy. It is used only within this call and must not be
    // kept, since the session owns the data.
    const VideoInfo& info = session.videoInfo();
    QJsonObject preparation;
    // These times are inserted as they are, without milliseconds(), because the VideoInfo fields
    // already carry the unit named in the key.
    preparation.insert(QStringLiteral("totalMs"), jsonNumber(info.totalMs));
    preparation.insert(QStringLiteral("metadataMs"), jsonNumber(info.metadataMs));
    preparation.insert(QStringLiteral("decodeMs"), jsonNumber(info.decodeMs));
    preparation.insert(QStringLiteral("timingMs"), jsonNumber(info.timingMs));
    preparation.insert(QStringLiteral("decoderThreadLimit"), info.decoderThreadLimit);

    QJsonObject metadata;
    metadata.insert(QStringLiteral("containerName"), session.containerName());
    metadata.insert(QStringLiteral("codecName"), session.codecName());
    metadata.insert(QStringLiteral("frameWidth"), session.frameWidth());
    metadata.insert(QStringLiteral("frameHeight"), session.frameHeight());
    // The casts at the jsonNumber calls select one of its two overloads. A plain int would convert
    // equally well to qint64 and quint64, and the compiler would reject the call as ambiguous.
    metadata.insert(QStringLiteral("frameCount"), jsonNumber(qint64(session.frameCount())));
    metadata.insert(QStringLiteral("durationUs"), jsonNumber(qint64(session.durationUs())));
    metadata.insert(QStringLiteral("playbackDurationUs"),
                    jsonNumber(qint64(session.playbackDurationUs())));
    metadata.insert(QStringLiteral("nominalFrameRate"), session.nominalFrameRate());
    metadata.insert(QStringLiteral("playbackFrameRate"), session.playbackFrameRate());
    metadata.insert(QStringLiteral("detectedCaptureFrameRate"), session.detectedCaptureFrameRate());
    metadata.insert(QStringLiteral("captureFrameRate"), session.captureFrameRate());
    metadata.insert(QStringLiteral("captureFrameRateKnown"), session.captureFrameRateKnown());
    metadata.insert(QStringLiteral("captureFrameRateManual"), session.captureFrameRateManual());
    metadata.insert(QStringLiteral("captureFrameRateRequired"),
                    session.captureFrameRateRequired());
    metadata.insert(QStringLiteral("captureTimingMapRequired"),
                    session.captureTimingMapRequired());
    metadata.insert(QStringLiteral("estimatedRecordingDurationUs"),
                    jsonNumber(qint64(session.estimatedRecordingDurationUs())));
    metadata.insert(QStringLiteral("averageSlowZavaraFactor"), session.averageSlowZavaraFactor());
    metadata.insert(QStringLiteral("effectiveFrameRate"), session.effectiveFrameRate());
    metadata.insert(QStringLiteral("variableFrameRate"), session.variableFrameRate());
    metadata.insert(QStringLiteral("uniformStartFrame"), jsonNumber(info.uniformStartFrame));
    // QJsonObject is inserted by value, so "preparation" must be complete by now; later changes to
    // the local object would not show up here. performanceReportFrom finds these times under
    // source, metadata, preparation, so moving them means changing that lookup too.
    metadata.insert(QStringLiteral("preparation"), preparation);

    QJsonObject source;
    source.insert(QStringLiteral("state"), sessionStateName(session.state()));
    source.insert(QStringLiteral("hasSource"), session.hasSource());
    source.insert(QStringLiteral("busy"), session.busy());
    source.insert(QStringLiteral("cancelling"), session.cancelling());
    source.insert(QStringLiteral("ready"), session.ready());
    source.insert(QStringLiteral("fileName"), session.fileName());
    source.insert(QStringLiteral("filePath"), session.filePath());
    source.insert(QStringLiteral("errorMessage"), session.errorMessage());
    source.insert(QStringLiteral("metadata"), metadata);
    return source;
}

// The range is half-open: with startFrame 100 and endFrameExclusive 160, frame 159 is the last one
// inside and 160 is outside. The raw flags go out beside the state word, because "unavailable"
// hides whether the selection would otherwise be valid.
QJsonObject selectionJson(const ui::controllers::AnalysisFragmentController& fragment)
{
    QJsonObject selection;
    selection.insert(QStringLiteral("state"),
                     selectionStateName(fragment.available(), fragment.selectionValid()));
    selection.insert(QStringLiteral("available"), fragment.available());
    selection.insert(QStringLiteral("customized"), fragment.rangeCustomized());
    selection.insert(QStringLiteral("valid"), fragment.selectionValid());
    selection.insert(QStringLiteral("physicalTimingAvailable"), fragment.physicalTimingAvailable());
    selection.insert(QStringLiteral("startFrame"), jsonNumber(qint64(fragment.startFrame())));
    selection.insert(QStringLiteral("endFrameExclusive"),
                     jsonNumber(qint64(fragment.endFrameExclusive())));
    selection.insert(QStringLiteral("selectedFrameCount"),
                     jsonNumber(qint64(fragment.selectedFrameCount())));
    selection.insert(QStringLiteral("playbackStartUs"), jsonNumber(qint64(fragment.playbackStartUs())));
    selection.insert(QStringLiteral("playbackEndUs"), jsonNumber(qint64(fragment.playbackEndUs())));
    selection.insert(QStringLiteral("playbackDurationUs"),
                     jsonNumber(qint64(fragment.playbackDurationUs())));
    selection.insert(QStringLiteral("physicalDurationUs"),
                     jsonNumber(qint64(fragment.physicalDurationUs())));
    return selection;
}

// Reports the settings together with the verdicts the controller has reached about them. Nothing
// is checked or corrected here, so values that fail validation are reported too, with "valid"
// false and the reason in "validationMessage".
QJsonObject settingsJson(const ui::controllers::ProcessingSettingsController& settings)
{
    QJsonObject object;
    object.insert(QStringLiteral("state"),
                  settingsStateName(settings.available(), settings.settingsValid(),
                                    settings.warningMessage()));
    object.insert(QStringLiteral("available"), settings.available());
    object.insert(QStringLiteral("frequencyEditingAvailable"),
                  settings.frequencyEditingAvailable());
    object.insert(QStringLiteral("valid"), settings.settingsValid());
    object.insert(QStringLiteral("rotationSpeedRpm"), settings.rotationSpeedRpm());
    object.insert(QStringLiteral("harmonic1FrequencyHz"), settings.harmonic1FrequencyHz());
    object.insert(QStringLiteral("harmonic2FrequencyHz"), settings.harmonic2FrequencyHz());
    object.insert(QStringLiteral("harmonic3FrequencyHz"), settings.harmonic3FrequencyHz());
    object.insert(QStringLiteral("lowerFrequencyHz"), settings.lowerFrequencyHz());
    object.insert(QStringLiteral("upperFrequencyHz"), settings.upperFrequencyHz());
    object.insert(QStringLiteral("amplificationFactor"), settings.amplificationFactor());
    object.insert(QStringLiteral("availableLogicalProcessorCount"),
                  settings.availableLogicalProcessorCount());
    object.insert(QStringLiteral("maximumWorkerThreadCount"), settings.maximumWorkerThreadCount());
    object.insert(QStringLiteral("workerThreadCount"), settings.workerThreadCount());
    object.insert(QStringLiteral("effectiveWorkerThreadCount"),
                  settings.effectiveWorkerThreadCount());
    // A stored count of 0 stands for automatic and any other value for a manual choice.
    // "workerThreadCount" keeps the raw 0, so this key spares the client from knowing that
    // convention; the number in effect is reported separately just above.
    object.insert(QStringLiteral("workerThreadMode"),
                  settings.workerThreadCount() != 0 ? QStringLiteral("manual")
                                                    : QStringLiteral("automatic"));
    object.insert(QStringLiteral("captureFrameRate"), settings.captureFrameRate());
    object.insert(QStringLiteral("nyquistFrequencyHz"), settings.nyquistFrequencyHz());
    object.insert(QStringLiteral("nearNyquist"), settings.nearNyquist());
    object.insert(QStringLiteral("fragmentDurationSufficient"),
                  settings.fragmentDurationSufficient());
    object.insert(QStringLiteral("recommendedMinimumFrameCount"),
                  jsonNumber(qint64(settings.recommendedMinimumFrameCount())));
    object.insert(QStringLiteral("recommendedMinimumDurationUs"),
                  jsonNumber(qint64(settings.recommendedMinimumDurationUs())));
    object.insert(QStringLiteral("regionCustomized"), settings.regionCustomized());
    object.insert(QStringLiteral("regionProcessingOptimizationEnabled"),
                  settings.regionProcessingOptimizationEnabled());
    object.insert(QStringLiteral("regionValid"), settings.regionValid());
    object.insert(QStringLiteral("regionOfInterest"), regionJson(settings.regionOfInterest()));
    object.insert(QStringLiteral("validationMessage"), settings.validationMessage());
    object.insert(QStringLiteral("warningMessage"), settings.warningMessage());
    return object;
}

QJsonObject previewJson(const ui::controllers::PreviewController& preview)
{
    // Borrowed from the controller for the length of this call. previewPerformanceJson copies the
    // figures into JSON values, so nothing in the returned object points back to the statistics.
    const project_data::ProcessingStatistics& statistics = preview.statistics();
    QJsonObject object;
    object.insert(QStringLiteral("storage"), QStringLiteral("temporary-file"));
    object.insert(QStringLiteral("storageBytes"), jsonNumber(qint64(preview.storageBytes())));
    object.insert(QStringLiteral("unsaved"), preview.unsaved());
    // The flags are filled by position, so their order here must match the order of the fields in
    // PreviewStateFlags. hasError reaches the client only through this word: an error stays hidden
    // behind "cancelling" or "processing" while either of those applies.
    object.insert(QStringLiteral("state"),
                  previewStateName({preview.cancelling(), preview.busy(), preview.hasError(),
                                    preview.ready(), preview.stale(), preview.available()}));
    object.insert(QStringLiteral("available"), preview.available());
    object.insert(QStringLiteral("busy"), preview.busy());
    object.insert(QStringLiteral("cancelling"), preview.cancelling());
    object.insert(QStringLiteral("ready"), preview.ready());
    object.insert(QStringLiteral("stale"), preview.stale());
    object.insert(QStringLiteral("progress"), preview.progress());
    object.insert(QStringLiteral("stageName"), preview.stageName());
    object.insert(QStringLiteral("errorMessage"), preview.errorMessage());
    object.insert(QStringLiteral("startFrame"), jsonNumber(qint64(preview.startFrame())));
    object.insert(QStringLiteral("endFrameExclusive"),
                  jsonNumber(qint64(preview.endFrameExclusive())));
    object.insert(QStringLiteral("frameCount"), jsonNumber(qint64(preview.frameCount())));
    object.insert(QStringLiteral("durationUs"), jsonNumber(qint64(preview.durationUs())));
    // Revisions are unsigned, so they are cast to quint64 and take the other jsonNumber overload
    // than the frame counts and durations around them.
    object.insert(QStringLiteral("settingsRevision"), jsonNumber(quint64(preview.settingsRevision())));
    object.insert(QStringLiteral("previewRevision"), jsonNumber(quint64(preview.previewRevision())));
    object.insert(QStringLiteral("performance"), previewPerformanceJson(statistics));
    return object;
}

// Same shape as the preview section, with the destination and the remaining time added. Here
// hasError also has a field of its own, so a client can see an error even while the state word
// says "processing".
QJsonObject exportJson(const ui::controllers::ExportController& exporter)
{
    const project_data::ProcessingStatistics& statistics = exporter.statistics();
    const QJsonObject performance = exportPerformanceJson(statistics);
    QJsonObject object;
    // Filled by position, like the preview flags, but the order differs after the third entry:
    // completed and canStart stand where the preview has ready and stale. Copying one list to the
    // other would give wrong states.
    object.insert(QStringLiteral("state"),
                  exportStateName({exporter.cancelling(), exporter.busy(), exporter.hasError(),
                                   exporter.completed(), exporter.canStart(),
                                   exporter.available()}));
    object.insert(QStringLiteral("available"), exporter.available());
    object.insert(QStringLiteral("canStart"), exporter.canStart());
    object.insert(QStringLiteral("busy"), exporter.busy());
    object.insert(QStringLiteral("cancelling"), exporter.cancelling());
    object.insert(QStringLiteral("completed"), exporter.completed());
    object.insert(QStringLiteral("hasError"), exporter.hasError());
    object.insert(QStringLiteral("hasDestination"), exporter.hasDestination());
    object.insert(QStringLiteral("progress"), exporter.progress());
    object.insert(QStringLiteral("stageName"), exporter.stageName());
    object.insert(QStringLiteral("errorMessage"), exporter.errorMessage());
    object.insert(QStringLiteral("destinationFilePath"), exporter.destinationFilePath());
    object.insert(QStringLiteral("parametersFilePath"), exporter.parametersFilePath());
    object.insert(QStringLiteral("frameCount"), jsonNumber(qint64(exporter.frameCount())));
    object.insert(QStringLiteral("durationUs"), jsonNumber(qint64(exporter.durationUs())));
    object.insert(QStringLiteral("remainingTimeUs"), jsonNumber(qint64(exporter.remainingTimeUs())));
    object.insert(QStringLiteral("exportRevision"), jsonNumber(quint64(exporter.exportRevision())));
    object.insert(QStringLiteral("watermark"), watermarkJson());
    object.insert(QStringLiteral("performance"), performance);
    return object;
}

} // namespace

// JSON numbers are doubles here, which hold whole numbers exactly up to 2^53, that is
// 9007199254740992. One more than that is rounded back to the same value. Counted in microseconds
// the limit is about 285 years, so durations stay exact.
QJsonValue jsonNumber(qint64 value)
{
    return QJsonValue(static_cast<double>(value));
}

// The same 2^53 limit applies as for the signed overload. Going through qint64 instead would turn
// values above its maximum negative, while this cast keeps them positive and only loses low
// digits.
QJsonValue jsonNumber(quint64 value)
{
    return QJsonValue(static_cast<double>(value));
}

// Gives the mean time per frame in milliseconds: 600000 microseconds over 300 frames are 600 ms,
// or 2.0 per frame. A zero or negative total or count gives 0.0, which avoids the division by zero
// when no frame was measured; a client cannot tell that 0.0 from a real zero, so it should look at
// "measuredFrames".
double averageMilliseconds(qint64 totalUs, qint64 count)
{
    if (totalUs <= 0 || count <= 0)
        return 0.0;
    return static_cast<double>(totalUs) / 1000.0 / static_cast<double>(count);
}

// 600000 of 2400000 microseconds gives 25.0. The result is not capped, so a part longer than the
// whole gives more than 100; a zero or negative input on either side gives 0.0.
double sharePercent(qint64 partUs, qint64 wholeUs)
{
    if (partUs <= 0 || wholeUs <= 0)
        return 0.0;
    return static_cast<double>(partUs) * 100.0 / static_cast<double>(wholeUs);
}

// Translates the number from VideoSessionController::state(). The cases are bare integers, so the
// compiler does not notice when the session's numbering changes: both have to be changed together.
// A value outside 0 to 5 becomes "unknown" instead of failing.
QString sessionStateName(int state)
{
    switch (state) {
    case 0:
        return QStringLiteral("empty");
    case 1:
        return QStringLiteral("analyzing");
    case 2:
        return QStringLiteral("cancelling");
    case 3:
        return QStringLiteral("ready");
    case 4:
        return QStringLiteral("error");
    case 5:
        return QStringLiteral("cancelled");
    default:
        return QStringLiteral("unknown");
    }
}

// Availability is tested first, so an invalid selection is called "invalid" only when there is
// something to select from.
QString selectionStateName(bool available, bool selectionValid)
{
    if (!available)
        return QStringLiteral("unavailable");
    return selectionValid ? QStringLiteral("ready") : QStringLiteral("invalid");
}

// The order matters: a warning shows only for settings that are available and valid. With
// available and valid both true, a non-empty message gives "warning"; with valid false the same
// message gives "invalid".
QString settingsStateName(bool available, bool settingsValid, const QString& warningMessage)
{
    if (!available)
        return QStringLiteral("unavailable");
    if (!settingsValid)
        return QStringLiteral("invalid");
    return warningMessage.isEmpty() ? QStringLiteral("ready") : QStringLiteral("warning");
}

// Several flags can be set at once and the first match wins. The pending requests come before
// "playing", so a video that still plays while a pause is waiting is "pausing", and a start that
// is waiting is "starting" even if the player is also busy. An error outranks them all.
QString playbackStateName(const PlaybackStateFlags& flags)
{
    if (flags.hasError)
        return QStringLiteral("error");
    if (flags.pausePending)
        return QStringLiteral("pausing");
    if (flags.playPending)
        return QStringLiteral("starting");
    if (flags.playing)
        return QStringLiteral("playing");
    if (flags.busy)
        return QStringLiteral("loading");
    if (flags.ready)
        return QStringLiteral("ready");
    return QStringLiteral("unavailable");
}

// Work in progress comes first: with busy and ready both set, as when a new preview is made while
// an old one exists, the word is "processing". Cancelling is tested before busy, since a job being
// cancelled can still count as busy.
QString previewStateName(const PreviewStateFlags& flags)
{
    if (flags.cancelling)
        return QStringLiteral("cancelling");
    if (flags.busy)
        return QStringLiteral("processing");
    if (flags.hasError)
        return QStringLiteral("error");
    // Has to come before the plain ready test, which would otherwise catch this case too. Stale
    // without ready does not count and falls through to the tests below.
    if (flags.ready && flags.stale)
        return QStringLiteral("stale");
    if (flags.ready)
        return QStringLiteral("ready");
    if (flags.available)
        return QStringLiteral("available");
    return QStringLiteral("unavailable");
}

// Follows the preview's order for the first three tests. "completed" comes before "ready", so a
// finished export that could be started again still reads "completed"; the client sees from the
// separate "canStart" field that another run is possible.
QString exportStateName(const ExportStateFlags& flags)
{
    if (flags.cancelling)
        return QStringLiteral("cancelling");
    if (flags.busy)
        return QStringLiteral("processing");
    if (flags.hasError)
        return QStringLiteral("error");
    if (flags.completed)
        return QStringLiteral("completed");
    // Stronger than available: "ready" means the export can start now, while "available" alone
    // means the controller offers it but canStart is still false.
    if (flags.canStart)
        return QStringLiteral("ready");
    if (flags.available)
        return QStringLiteral("available");
    return QStringLiteral("unavailable");
}

// The values are passed on unchanged, as fractions of the frame and not pixels: by the
// coordinateSpace label, x 0.25 with width 0.5 covers the middle half of the upright frame. A
// client must multiply by the frame size itself.
QJsonObject regionJson(const QRectF& region)
{
    QJsonObject object;
    object.insert(QStringLiteral("coordinateSpace"), QStringLiteral("normalized_upright_frame"));
    object.insert(QStringLiteral("x"), region.x());
    object.insert(QStringLiteral("y"), region.y());
    object.insert(QStringLiteral("width"), region.width());
    object.insert(QStringLiteral("height"), region.height());
    return object;
}

namespace {

// The totals and thread figures that the preview and the export performance sections share.
QJsonObject performanceSummaryJson(const project_data::ProcessingStatistics& s)
{
    QJsonObject object;
    // performanceReportFrom reads this flag to choose between the export's and the preview's
    // figures. The other keys are written even when it is false, so their numbers mean something
    // only when it is true.
    object.insert(QStringLiteral("available"), s.hasMeasurements());
    object.insert(QStringLiteral("clock"), QStringLiteral("monotonic_wall"));
    object.insert(QStringLiteral("measuredFrames"), jsonNumber(s.measuredFrames));
    // Fields ending in Us hold microseconds and keys ending in Ms promise milliseconds, so each
    // such pair needs the conversion. Without it the client would read values a thousand times too
    // large.
    object.insert(QStringLiteral("totalElapsedMs"), milliseconds(s.totalElapsedUs));
    object.insert(QStringLiteral("frameLoopElapsedMs"), milliseconds(s.frameLoopElapsedUs));
    object.insert(QStringLiteral("frameThroughputFps"), s.frameThroughputFps());
    object.insert(QStringLiteral("availableLogicalProcessorCount"),
                  s.availableLogicalProcessorCount);
    object.insert(QStringLiteral("requestedZavaraWorkerThreadCount"),
                  s.requestedZavaraWorkerThreadCount);
    object.insert(QStringLiteral("zavaraWorkerThreadCount"), s.zavaraWorkerThreadCount);
    object.insert(QStringLiteral("decoderThreadLimit"), s.decoderThreadLimit);
    object.insert(QStringLiteral("encoderThreadLimit"), s.encoderThreadLimit);
    object.insert(QStringLiteral("zavaraProcessingFrameWidth"), s.zavaraProcessingFrameWidth);
    object.insert(QStringLiteral("zavaraProcessingFrameHeight"), s.zavaraProcessingFrameHeight);
    object.insert(QStringLiteral("regionProcessingOptimizationApplied"),
                  s.regionProcessingOptimizationApplied);
    return object;
}

} // namespace

// Adds three layers to the shared summary: times per pipeline step, per-frame averages with shares
// of the frame loop, and the stages inside the zavara processing. The steps and the core stages
// become nested objects, unlike in the export section, which stays flat.
QJsonObject previewPerformanceJson(const project_data::ProcessingStatistics& s)
{
    QJsonObject pipeline;
    pipeline.insert(QStringLiteral("sourceOpeningMs"), milliseconds(s.sourceOpeningUs));
    pipeline.insert(QStringLiteral("sourceSeekMs"), milliseconds(s.sourceSeekUs));
    pipeline.insert(QStringLiteral("decoderMs"), milliseconds(s.decoderUs));
    pipeline.insert(QStringLiteral("zavaraProcessingMs"), milliseconds(s.zavaraProcessingUs));
    pipeline.insert(QStringLiteral("encoderStartupMs"), milliseconds(s.encoderStartupUs));
    pipeline.insert(QStringLiteral("encoderWriteMs"), milliseconds(s.encoderWriteUs));
    pipeline.insert(QStringLiteral("encoderFinalizeMs"), milliseconds(s.encoderFinalizeUs));
    pipeline.insert(QStringLiteral("encoderCriticalPathMs"), milliseconds(s.encoderCriticalPathUs()));
    pipeline.insert(QStringLiteral("parametersWriteMs"), milliseconds(s.parametersWriteUs));
    pipeline.insert(QStringLiteral("publicationMs"), milliseconds(s.publicationUs));
    // The averages divide by the frames that were measured, not by the length of the selected
    // range, so they stay right for a run that measured only some of its frames.
    pipeline.insert(QStringLiteral("averageDecoderMsPerFrame"),
                    averageMilliseconds(s.decoderUs, s.measuredFrames));
    pipeline.insert(QStringLiteral("averageZavaraMsPerFrame"),
                    averageMilliseconds(s.zavaraProcessingUs, s.measuredFrames));
    pipeline.insert(QStringLiteral("averageEncoderWriteMsPerFrame"),
                    averageMilliseconds(s.encoderWriteUs, s.measuredFrames));
    // Each share is taken of the frame loop time on its own. Nothing makes the three add up to
    // 100, so the rest must not be read as the time of one particular step.
    pipeline.insert(QStringLiteral("decoderShareOfFrameLoopPercent"),
                    sharePercent(s.decoderUs, s.frameLoopElapsedUs));
    pipeline.insert(QStringLiteral("zavaraShareOfFrameLoopPercent"),
                    sharePercent(s.zavaraProcessingUs, s.frameLoopElapsedUs));
    pipeline.insert(QStringLiteral("encoderWriteShareOfFrameLoopPercent"),
                    sharePercent(s.encoderWriteUs, s.frameLoopElapsedUs));

    QJsonObject core;
    core.insert(QStringLiteral("measuredMs"), milliseconds(s.measuredZavaraStagesUs()));
    // Tells how much of the zavara time the separately measured stages explain: 900000 of 1000000
    // microseconds gives 90.0. A low figure means that the stage times below leave much of the
    // work out.
    core.insert(QStringLiteral("coverageOfZavaraProcessingPercent"),
                sharePercent(s.measuredZavaraStagesUs(), s.zavaraProcessingUs));
    core.insert(QStringLiteral("luminanceMs"), milliseconds(s.luminanceUs));
    core.insert(QStringLiteral("pyramidDecompositionMs"), milliseconds(s.pyramidDecompositionUs));
    core.insert(QStringLiteral("quadratureMs"), milliseconds(s.quadratureUs));
    core.insert(QStringLiteral("phaseAccumulationMs"), milliseconds(s.phaseAccumulationUs));
    core.insert(QStringLiteral("temporalFilterMs"), milliseconds(s.temporalFilterUs));
    core.insert(QStringLiteral("phaseDenoisingMs"), milliseconds(s.phaseDenoisingUs));
    core.insert(QStringLiteral("phaseShiftMs"), milliseconds(s.phaseShiftUs));
    core.insert(QStringLiteral("reconstructionMs"), milliseconds(s.reconstructionUs));
    core.insert(QStringLiteral("compositionMs"), milliseconds(s.compositionUs));

    // Starts from the shared keys and adds to them. insert replaces an existing key, so a new key
    // here must not repeat one from the summary unless it is meant to override it.
    QJsonObject object = performanceSummaryJson(s);
    // The requested count decides the mode, not the count actually used: requested 0 with 8
    // workers running is "automatic", while requested 8 is "manual".
    object.insert(QStringLiteral("zavaraWorkerThreadMode"),
                  s.requestedZavaraWorkerThreadCount == 0 ? QStringLiteral("automatic")
                                                          : QStringLiteral("manual"));
    // Explains a 0 in the decoder and encoder thread limits to the client: the backend chooses the
    // number itself, and it does not mean that no threads were used.
    object.insert(QStringLiteral("threadLimitZeroMeans"), QStringLiteral("backend_automatic"));
    object.insert(QStringLiteral("accountedElapsedMs"), milliseconds(s.accountedElapsedUs()));
    object.insert(QStringLiteral("unaccountedElapsedMs"), milliseconds(s.unaccountedElapsedUs()));
    object.insert(QStringLiteral("pipeline"), pipeline);
    object.insert(QStringLiteral("zavaraCore"), core);
    return object;
}

// A short form with the decoder time directly in the object, where the preview has it under
// "pipeline". Code that reads the report's "performance" object has to allow for both shapes.
QJsonObject exportPerformanceJson(const project_data::ProcessingStatistics& s)
{
    QJsonObject object = performanceSummaryJson(s);
    object.insert(QStringLiteral("decoderMs"), milliseconds(s.decoderUs));
    object.insert(QStringLiteral("zavaraProcessingMs"), milliseconds(s.zavaraProcessingUs));
    object.insert(QStringLiteral("encoderCriticalPathMs"), milliseconds(s.encoderCriticalPathUs()));
    return object;
}

// The text and ratios come from the renderer's own constants, so they follow a change there.
// "enabled" and "position" are literals, so a change to either in the renderer has to be repeated
// here by hand.
QJsonObject watermarkJson()
{
    QJsonObject object;
    object.insert(QStringLiteral("enabled"), true);
    object.insert(QStringLiteral("text"), VideoWatermarkRenderer::text());
    object.insert(QStringLiteral("position"), QStringLiteral("bottomRight"));
    object.insert(QStringLiteral("maximumWidthRatio"), VideoWatermarkRenderer::maximumWidthRatio);
    object.insert(QStringLiteral("marginRatio"), VideoWatermarkRenderer::marginRatio);
    return object;
}

// Works on plain values, so it can be called without a controller. The backend names are fixed
// labels and appear even when the runtime is unavailable; only "state", "available" and
// "errorMessage" tell whether it can be used.
QJsonObject mediaRuntimeJson(bool available, const QString& versions, const QString& errorMessage)
{
    QJsonObject object;
    object.insert(QStringLiteral("state"),
                  available ? QStringLiteral("ready") : QStringLiteral("unavailable"));
    object.insert(QStringLiteral("available"), available);
    object.insert(QStringLiteral("integration"), QStringLiteral("linked-shared-libraries"));
    object.insert(QStringLiteral("versions"), versions);
    object.insert(QStringLiteral("metadataBackend"), QStringLiteral("libavformat"));
    object.insert(QStringLiteral("decoderBackend"), QStringLiteral("libavcodec"));
    object.insert(QStringLiteral("encoderBackend"), QStringLiteral("libavcodec"));
    object.insert(QStringLiteral("errorMessage"), errorMessage);
    return object;
}

// Reports the version check of the libraries, which is separate from the runtime section: its
// failing state is "incompatible", not "unavailable".
QJsonObject libavJson(bool compatible, const QString& versions, const QString& errorMessage)
{
    QJsonObject object;
    object.insert(QStringLiteral("state"),
                  compatible ? QStringLiteral("ready") : QStringLiteral("incompatible"));
    object.insert(QStringLiteral("compatible"), compatible);
    object.insert(QStringLiteral("versions"), versions);
    object.insert(QStringLiteral("videoSourceBackend"), media::libav::backendName());
    object.insert(QStringLiteral("errorMessage"), errorMessage);
    return object;
}

// The section has no hasError key of its own. Since playbackStateName tests the error first, the
// state "error" carries that fact completely, and the text is in "errorMessage". Preview playback
// has a separate message that does not influence the state.
QJsonObject playbackSectionJson(const ui::playback::PlaybackController& playback)
{
    QJsonObject playbackSection;
    // The six flags are matched to PlaybackStateFlags by position, so this order must follow the
    // order of its fields, from hasError to ready.
    playbackSection.insert(QStringLiteral("state"),
                           playbackStateName({playback.hasError(), playback.pausePending(),
                                              playback.playPending(), playback.playing(),
                                              playback.busy(), playback.ready()}));
    playbackSection.insert(QStringLiteral("ready"), playback.ready());
    playbackSection.insert(QStringLiteral("busy"), playback.busy());
    playbackSection.insert(QStringLiteral("playing"), playback.playing());
    playbackSection.insert(QStringLiteral("hasFrame"), playback.hasFrame());
    playbackSection.insert(QStringLiteral("canPlay"), playback.canPlay());
    playbackSection.insert(QStringLiteral("canNavigate"), playback.canNavigate());
    playbackSection.insert(QStringLiteral("playPending"), playback.playPending());
    playbackSection.insert(QStringLiteral("pausePending"), playback.pausePending());
    playbackSection.insert(QStringLiteral("playbackSpeed"), playback.playbackSpeed());
    playbackSection.insert(QStringLiteral("positionUs"), jsonNumber(qint64(playback.positionUs())));
    playbackSection.insert(QStringLiteral("durationUs"), jsonNumber(qint64(playback.durationUs())));
    playbackSection.insert(QStringLiteral("currentFrameIndex"),
                           jsonNumber(qint64(playback.currentFrameIndex())));
    playbackSection.insert(QStringLiteral("frameCount"), jsonNumber(qint64(playback.frameCount())));
    playbackSection.insert(QStringLiteral("progress"), playback.progress());
    playbackSection.insert(QStringLiteral("previewAvailable"), playback.previewAvailable());
    playbackSection.insert(QStringLiteral("hasPreviewFrame"), playback.hasPreviewFrame());
    playbackSection.insert(QStringLiteral("previewGenerationActive"),
                           playback.previewGenerationActive());
    playbackSection.insert(QStringLiteral("exportActive"), playback.exportActive());
    playbackSection.insert(QStringLiteral("errorMessage"), playback.errorMessage());
    playbackSection.insert(QStringLiteral("previewErrorMessage"), playback.previewErrorMessage());
    return playbackSection;
}

// Reads the controllers one after another in a single call, so nothing may change them in between
// if the sections are to agree. The getters' results are dereferenced without a test, so
// application and the controllers used here must exist. The revision comes from the caller and is
// only passed on.
QJsonObject SemanticDebugService::buildSnapshot(ui::controllers::ApplicationController* application,
                                                quint64 revision)
{
    const QJsonObject source = sourceJson(*application->videoSession());
    const QJsonObject selection = selectionJson(*application->analysisFragment());
    const QJsonObject settings = settingsJson(*application->processingSettings());

    const QJsonObject playbackSection = playbackSectionJson(*application->playback());

    const QJsonObject preview = previewJson(*application->preview());
    const QJsonObject exportSection = exportJson(*application->exporter());

    const ui::controllers::MediaRuntimeController& runtime = *application->mediaRuntime();
    const QJsonObject mediaRuntime =
        mediaRuntimeJson(runtime.available(), runtime.versionSummary(), runtime.errorMessage());

    QString libavMessage;
    // checkVersions receives a pointer to libavMessage, so it has to run before libavJson reads
    // that text.
    const bool compatible = LibavRuntime::checkVersions(&libavMessage);
    const QJsonObject libav = libavJson(compatible, LibavRuntime::versionSummary(), libavMessage);

    QJsonObject snapshot;
    snapshot.insert(QStringLiteral("apiVersion"), protocol::apiVersion());
    snapshot.insert(QStringLiteral("applicationVersion"), kApplicationVersion);
    snapshot.insert(QStringLiteral("applicationDisplayName"),
                    ui::controllers::ApplicationController::applicationDisplayName());
    snapshot.insert(QStringLiteral("revision"), jsonNumber(revision));
    // UTC with milliseconds, so times from machines in different zones can be compared. It is
    // taken after the sections above were read and just before the spectrum and camera sections.
    snapshot.insert(QStringLiteral("generatedAtUtc"),
                    QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    snapshot.insert(QStringLiteral("source"), source);
    snapshot.insert(QStringLiteral("selection"), selection);
    snapshot.insert(QStringLiteral("settings"), settings);
    snapshot.insert(QStringLiteral("playback"), playbackSection);
    snapshot.insert(QStringLiteral("preview"), preview);
    snapshot.insert(QStringLiteral("spectrum"), spectrumJson(application));
    snapshot.insert(QStringLiteral("camera"), cameraJson(application));
    snapshot.insert(QStringLiteral("export"), exportSection);
    // The same object goes out under two keys, so clients may read either name and get equal data.
    // Changing only one of the two lines would let them drift apart.
    snapshot.insert(QStringLiteral("ffmpeg"), mediaRuntime);
    snapshot.insert(QStringLiteral("mediaRuntime"), mediaRuntime);
    snapshot.insert(QStringLiteral("libav"), libav);
    return snapshot;
}

// Adds what buildSnapshot cannot derive from its two arguments: the service's instance id and
// whether control is enabled. Each call builds a fresh object, so the caller may change the result
// freely.
QJsonObject SemanticDebugService::snapshot() const
{
    QJsonObject result = buildSnapshot(m_application, m_revision);
    result.insert(QStringLiteral("instanceId"), m_instanceId);
    result.insert(QStringLiteral("controlEnabled"), m_controlEnabled);
    return result;
}

// Passes the controller's own object through as it is, so the keys of this section are decided
// there and not in this code.
QJsonObject SemanticDebugService::spectrumJson(ui::controllers::ApplicationController* application)
{
    return application->spectrum()->diagnosticState();
}


// Takes the figures from a full snapshot, which costs a complete build per call but ensures that
// the report's revision, states and times all come from the same reading.
QJsonObject SemanticDebugService::buildPerformanceReport() const
{
    return performanceReportFrom(snapshot());
}

// Depends only on the JSON it is given, so it also works on a stored snapshot. A missing section
// does not fail: value() returns an undefined value, toObject() turns that into an empty object,
// and the lookups after it simply find nothing.
QJsonObject performanceReportFrom(const QJsonObject& full)
{
    const QJsonObject preview = full.value(QStringLiteral("preview")).toObject();
    const QJsonObject exported = full.value(QStringLiteral("export")).toObject();
    const QJsonObject libav = full.value(QStringLiteral("libav")).toObject();
    const QJsonObject preparation = full.value(QStringLiteral("source"))
                                        .toObject()
                                        .value(QStringLiteral("metadata"))
                                        .toObject()
                                        .value(QStringLiteral("preparation"))
                                        .toObject();
    const QJsonObject previewPerformance = preview.value(QStringLiteral("performance")).toObject();
    const QJsonObject exportPerformance = exported.value(QStringLiteral("performance")).toObject();

    // The export is asked first, so if both are busy the report names the export. A missing "busy"
    // counts as false, and with neither busy the word stays "none".
    QString activeOperation = QStringLiteral("none");
    if (exported.value(QStringLiteral("busy")).toBool(false))
        activeOperation = QStringLiteral("export");
    else if (preview.value(QStringLiteral("busy")).toBool(false))
        activeOperation = QStringLiteral("preview");

    QJsonObject report;
    // Captures report by reference, so it writes straight into the object declared above. An
    // absent source key is skipped, which leaves the key out of the report instead of adding a
    // null; a real false or 0 is still copied.
    const auto copy = [&report](const char* key, const QJsonObject& from, const char* fromKey) {
        const QJsonValue value = from.value(QLatin1String(fromKey));
        if (!value.isUndefined())
            report.insert(QLatin1String(key), value);
    };
    // Inserted directly and not through copy, so the key is always there, as an empty object if
    // the snapshot had no preparation data.
    report.insert(QStringLiteral("sourcePreparation"), preparation);
    copy("revision", full, "revision");
    copy("previewState", preview, "state");
    copy("previewBusy", preview, "busy");
    copy("previewReady", preview, "ready");
    copy("previewProgress", preview, "progress");
    copy("settingsRevision", preview, "settingsRevision");
    copy("previewRevision", preview, "previewRevision");
    copy("exportState", exported, "state");
    copy("exportBusy", exported, "busy");
    copy("exportCompleted", exported, "completed");
    copy("exportProgress", exported, "progress");
    copy("exportRevision", exported, "exportRevision");
    report.insert(QStringLiteral("activeOperation"), activeOperation);
    copy("videoSourceBackend", libav, "videoSourceBackend");
    // Measured export figures win over the preview's, whichever of the two ran last: with both
    // available the export's are used, and without export measurements the preview's are, even if
    // those are not available either. Both objects also follow under their own keys, so a client
    // that needs one in particular should read that one.
    report.insert(QStringLiteral("performance"),
                  exportPerformance.value(QStringLiteral("available")).toBool(false)
                      ? exportPerformance
                      : previewPerformance);
    report.insert(QStringLiteral("previewPerformance"), previewPerformance);
    report.insert(QStringLiteral("exportPerformance"), exportPerformance);
    return report;
}

} // namespace vexo::diagnostics::service
