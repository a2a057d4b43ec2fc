/*
 * Checks the JSON that the diagnostics service reports about the application: which keys exist,
 * which state names win, and how times and ratios are computed. Some tests go through a real
 * service, client and generated clip; others call the snapshot functions directly with made-up
 * flags or statistics. The clip and the private folders are made once, while each test function
 * and data row gets a new harness that cleanup() destroys. Tests that need a service must start
 * the harness before the first call and open the clip themselves.
 */
#include "app/controllers/export_controller.h"
#include "app/controllers/preview_controller.h"
#include "app/controllers/processing_settings_controller.h"
#include "app/controllers/spectrum_controller.h"
#include "app/controllers/video_session_controller.h"
#include "app/playback/playback_controller.h"
#include "diagnostics/application_snapshot.h"
#include "media/libav_runtime.h"
#include "tests/diagnostics/held_pipeline.h"
#include "tests/diagnostics/service_harness.h"
#include "tests/support/synthetic_video_writer.h"

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>
}

#include <QJsonArray>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace vexo;
using namespace vexo::diagnostics::service;
using namespace vexo::test_diagnostics;

namespace {

// Takes a copy, so the key lists keep their readable grouping while both sides of a comparison get
// the same order. Duplicates stay in, so a key listed twice by mistake makes the comparison fail.
QStringList sorted(QStringList keys)
{
    keys.sort();
    return keys;
}

// The complete top level as a client receives it, 18 keys. The last two, instanceId and
// controlEnabled, come from the service; buildSnapshot alone gives the other 16.
const QStringList kTopKeys{
    "apiVersion", "applicationVersion", "applicationDisplayName", "revision", "generatedAtUtc",
    "source", "selection", "settings", "playback", "preview", "spectrum", "camera", "export",
    "ffmpeg", "mediaRuntime", "libav", "instanceId", "controlEnabled"};
// metadata is an object with its own list below, as is preparation inside it. Each level is
// compared separately, since comparing keys at one level says nothing about those beneath it.
const QStringList kSourceKeys{"state", "hasSource", "busy", "cancelling", "ready",
                              "fileName", "filePath", "errorMessage", "metadata"};
const QStringList kMetadataKeys{
    "containerName", "codecName", "frameWidth", "frameHeight", "frameCount", "durationUs",
    "playbackDurationUs", "nominalFrameRate", "playbackFrameRate", "detectedCaptureFrameRate",
    "captureFrameRate", "captureFrameRateKnown", "captureFrameRateManual",
    "captureFrameRateRequired", "captureTimingMapRequired", "estimatedRecordingDurationUs",
    "averageSlowZavaraFactor", "effectiveFrameRate", "variableFrameRate", "uniformStartFrame",
    "preparation"};
const QStringList kPreparationKeys{"totalMs", "metadataMs", "decodeMs", "timingMs",
                                   "decoderThreadLimit"};
// The range is half open: endFrameExclusive is the first frame after the selection, so frames 0 to
// 89 of the clip give an end of 90. Playback and physical times are separate because they differ
// for a slow-motion source.
const QStringList kSelectionKeys{
    "state", "available", "customized", "valid", "physicalTimingAvailable", "startFrame",
    "endFrameExclusive", "selectedFrameCount", "playbackStartUs", "playbackEndUs",
    "playbackDurationUs", "physicalDurationUs"};
const QStringList kSettingsKeys{
    "state", "available", "frequencyEditingAvailable", "valid", "rotationSpeedRpm",
    "harmonic1FrequencyHz", "harmonic2FrequencyHz", "harmonic3FrequencyHz", "lowerFrequencyHz",
    "upperFrequencyHz", "amplificationFactor", "availableLogicalProcessorCount",
    "maximumWorkerThreadCount", "workerThreadCount", "effectiveWorkerThreadCount",
    "workerThreadMode", "captureFrameRate", "nyquistFrequencyHz", "nearNyquist",
    "fragmentDurationSufficient", "recommendedMinimumFrameCount", "recommendedMinimumDurationUs",
    "regionCustomized", "regionProcessingOptimizationEnabled", "regionValid", "regionOfInterest",
    "validationMessage", "warningMessage"};
const QStringList kRegionKeys{"coordinateSpace", "x", "y", "width", "height"};
const QStringList kPlaybackKeys{
    "state", "ready", "busy", "playing", "hasFrame", "canPlay", "canNavigate", "playPending",
    "pausePending", "playbackSpeed", "positionUs", "durationUs", "currentFrameIndex",
    "frameCount", "progress", "previewAvailable", "hasPreviewFrame", "previewGenerationActive",
    "exportActive", "errorMessage", "previewErrorMessage"};
const QStringList kPreviewKeys{
    "storage", "storageBytes", "unsaved", "state", "available", "busy", "cancelling", "ready",
    "stale", "progress", "stageName", "errorMessage", "startFrame", "endFrameExclusive",
    "frameCount", "durationUs", "settingsRevision", "previewRevision", "performance"};
// These 20 keys include pipeline and zavaraCore, which are objects listed separately below. The
// plain count is checked again in defaultStatistics and performanceReportKeys, so a new key needs
// changes there too.
const QStringList kPreviewPerformanceKeys{
    "available", "clock", "measuredFrames", "availableLogicalProcessorCount",
    "requestedZavaraWorkerThreadCount", "zavaraWorkerThreadCount", "zavaraWorkerThreadMode",
    "decoderThreadLimit", "encoderThreadLimit", "zavaraProcessingFrameWidth",
    "zavaraProcessingFrameHeight", "regionProcessingOptimizationApplied", "threadLimitZeroMeans",
    "totalElapsedMs", "frameLoopElapsedMs", "accountedElapsedMs", "unaccountedElapsedMs",
    "frameThroughputFps", "pipeline", "zavaraCore"};
const QStringList kPipelineKeys{
    "sourceOpeningMs", "sourceSeekMs", "decoderMs", "zavaraProcessingMs", "encoderStartupMs",
    "encoderWriteMs", "encoderFinalizeMs", "encoderCriticalPathMs", "parametersWriteMs",
    "publicationMs", "averageDecoderMsPerFrame", "averageZavaraMsPerFrame",
    "averageEncoderWriteMsPerFrame", "decoderShareOfFrameLoopPercent",
    "zavaraShareOfFrameLoopPercent", "encoderWriteShareOfFrameLoopPercent"};
const QStringList kCoreKeys{
    "measuredMs", "coverageOfZavaraProcessingPercent", "luminanceMs", "pyramidDecompositionMs",
    "quadratureMs", "phaseAccumulationMs", "temporalFilterMs", "phaseDenoisingMs", "phaseShiftMs",
    "reconstructionMs", "compositionMs"};
const QStringList kExportKeys{
    "state", "available", "canStart", "busy", "cancelling", "completed", "hasError",
    "hasDestination", "progress", "stageName", "errorMessage", "destinationFilePath",
    "parametersFilePath", "frameCount", "durationUs", "remainingTimeUs", "exportRevision",
    "watermark", "performance"};
// A flat set of 17 keys, smaller than the preview's: no accounted times, no worker mode and no
// nested groups. Its count is repeated as a number in two tests below.
const QStringList kExportPerformanceKeys{
    "available", "clock", "measuredFrames", "totalElapsedMs", "frameLoopElapsedMs", "decoderMs",
    "zavaraProcessingMs", "encoderCriticalPathMs", "frameThroughputFps",
    "availableLogicalProcessorCount", "requestedZavaraWorkerThreadCount",
    "zavaraWorkerThreadCount", "decoderThreadLimit", "encoderThreadLimit",
    "zavaraProcessingFrameWidth", "zavaraProcessingFrameHeight",
    "regionProcessingOptimizationApplied"};
const QStringList kWatermarkKeys{"enabled", "text", "position", "maximumWidthRatio",
                                 "marginRatio"};
// Serves both ffmpeg and mediaRuntime, because checkKeySets requires the two objects to be equal.
const QStringList kRuntimeKeys{"state", "available", "integration", "versions",
                               "metadataBackend", "decoderBackend", "encoderBackend",
                               "errorMessage"};
const QStringList kLibavKeys{"state", "compatible", "versions", "videoSourceBackend",
                             "errorMessage"};
// The performance report lifts values out of nested parts of the snapshot and gives them prefixed
// names, such as previewBusy for busy inside preview. performance repeats either
// previewPerformance or exportPerformance; activeOperation tests the choice.
const QStringList kReportKeys{
    "sourcePreparation", "revision", "previewState", "previewBusy", "previewReady",
    "previewProgress", "settingsRevision", "previewRevision", "exportState", "exportBusy",
    "exportCompleted", "exportProgress", "exportRevision", "activeOperation",
    "videoSourceBackend", "performance", "previewPerformance", "exportPerformance"};

// Follows a path of keys separated by slashes: "source/metadata" takes source from the top object
// and then metadata from that. A missing key or a value that isn't an object gives an empty
// object, so a comparison with a non-empty key list fails there instead of crashing.
QJsonObject child(const QJsonObject& object, const char* path)
{
    QJsonObject current = object;
    for (const QString& key : QString::fromLatin1(path).split('/'))
        current = current.value(key).toObject();
    return current;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and takes a slot ending in
// _data as the source of rows for the slot of the same name. The environment and the clip live as
// long as the test object; the harness is replaced around each test function or row, so no
// application state passes from one to the next.
class TestApplicationSnapshot : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keySetsAtStartAndWithAVideo();
    void emptyApplication();
    void captureTimingFollowsTheCaptureRate();
    void sessionStateNames_data();
    void sessionStateNames();
    void statePriorities_data();
    void statePriorities();
    void defaultStatistics();
    void runStatistics();
    void ratios_data();
    void ratios();
    void countsAreDoubles();
    void performanceReportKeys();
    void activeOperation_data();
    void activeOperation();
    void performanceDuringAPreview();

private:
    // Its comparisons return only from this helper when they fail, so a caller that goes on to
    // depend on the result has to ask QTest::currentTestFailed().
    void checkKeySets(const QJsonObject& snapshot);
    bool openClip(int frameCount, QString* error);

    // Declared before the harness, so its folders are removed after the harness is gone.
    ServiceEnvironment m_environment;
    std::unique_ptr<ServiceHarness> m_harness;
    QString m_clip;
};

// Writes the clip once for all tests, which only read it. A failure here makes Qt Test skip the
// test functions, so they can rely on the clip and on valid folders.
void TestApplicationSnapshot::initTestCase()
{
    QVERIFY(m_environment.valid());
    // Odd sizes need an intra codec without chroma subsampling limits.
    m_clip = m_environment.root() + "/clip.mkv";
    test_support::SyntheticVideoSettings settings;
    settings.container = "matroska";
    settings.codec = test_support::SyntheticCodec::Ffv1;
    // The unusual size of 97 by 61 is checked again in the snapshot, where a width and height that
    // were swapped or rounded to even numbers would show.
    settings.width = 97;
    settings.height = 61;
    // 90 frames at the clip's 30 fps play for 3 seconds, the 3000000 microseconds that
    // captureTimingFollowsTheCaptureRate expects.
    settings.frameCount = 90;
    QString error;
    QVERIFY2(test_support::writeSyntheticVideo(m_clip, settings, nullptr, &error),
             qPrintable(error));
}

// The variables are set before the application and service are built, so neither can pick up the
// user's own runtime or temporary folder during construction. The harness isn't started here,
// because the tests differ in whether they allow control.
void TestApplicationSnapshot::init()
{
    m_environment.apply();
    m_harness = std::make_unique<ServiceHarness>();
}

// The harness goes first, so the service is already gone when its runtime files are deleted. The
// runtime folder itself stays, with its permissions, for the next test.
void TestApplicationSnapshot::cleanup()
{
    m_harness.reset();
    QDir(m_environment.runtime() + "/VEXO").removeRecursively();
}

// Opens the shared clip in the harness's application and spins the event loop until the analysis
// ends. It needs no started service. On failure it returns false and puts the session's own
// message into error, which must not be null.
bool TestApplicationSnapshot::openClip(int, QString* error)
{
    auto& app = m_harness->application;
    app.videoSession()->openSource(QUrl::fromLocalFile(m_clip));
    // busy() also turns false when an analysis fails, so the end of the wait proves nothing by
    // itself and ready() decides.
    if (!QTest::qWaitFor([&] { return !app.videoSession()->busy(); }, 20000)
        || !app.videoSession()->ready()) {
        *error = "analysis failed: " + app.videoSession()->errorMessage();
        return false;
    }
    return true;
}

// Compares complete key sets, so an added key fails just as a missing or renamed one does. Whoever
// changes the snapshot has to change the lists above too. The harness must still hold the
// application the snapshot came from, as the spectrum part is compared with its live state.
void TestApplicationSnapshot::checkKeySets(const QJsonObject& snapshot)
{
    QCOMPARE(sorted(snapshot.keys()), sorted(kTopKeys));
    QCOMPARE(sorted(child(snapshot, "source").keys()), sorted(kSourceKeys));
    QCOMPARE(sorted(child(snapshot, "source/metadata").keys()), sorted(kMetadataKeys));
    QCOMPARE(sorted(child(snapshot, "source/metadata/preparation").keys()),
             sorted(kPreparationKeys));
    QCOMPARE(sorted(child(snapshot, "selection").keys()), sorted(kSelectionKeys));
    QCOMPARE(sorted(child(snapshot, "settings").keys()), sorted(kSettingsKeys));
    QCOMPARE(sorted(child(snapshot, "settings/regionOfInterest").keys()), sorted(kRegionKeys));
    QCOMPARE(sorted(child(snapshot, "playback").keys()), sorted(kPlaybackKeys));
    QCOMPARE(sorted(child(snapshot, "preview").keys()), sorted(kPreviewKeys));
    QCOMPARE(sorted(child(snapshot, "preview/performance").keys()),
             sorted(kPreviewPerformanceKeys));
    QCOMPARE(sorted(child(snapshot, "preview/performance/pipeline").keys()),
             sorted(kPipelineKeys));
    QCOMPARE(sorted(child(snapshot, "preview/performance/zavaraCore").keys()),
             sorted(kCoreKeys));
    QCOMPARE(sorted(child(snapshot, "export").keys()), sorted(kExportKeys));
    QCOMPARE(sorted(child(snapshot, "export/performance").keys()),
             sorted(kExportPerformanceKeys));
    QCOMPARE(sorted(child(snapshot, "export/watermark").keys()), sorted(kWatermarkKeys));
    QCOMPARE(sorted(child(snapshot, "ffmpeg").keys()), sorted(kRuntimeKeys));
    QCOMPARE(child(snapshot, "mediaRuntime"), child(snapshot, "ffmpeg"));
    QCOMPARE(sorted(child(snapshot, "libav").keys()), sorted(kLibavKeys));
    // For the camera only the number of keys is fixed here, so a renamed key would pass this line.
    QCOMPARE(child(snapshot, "camera").size(), 22);
    // The spectrum controller's own diagnostic state, unchanged.
    QCOMPARE(child(snapshot, "spectrum"), m_harness->application.spectrum()->diagnosticState());
    // The comparison above holds for whatever the spectrum controller returns; the number also
    // notices when that state itself gains or loses a key.
    QCOMPARE(child(snapshot, "spectrum").size(), 55);
}

// Checks the same sets twice, before and after a video is opened: keys must not come and go with
// the application's state, so a client can read them without first asking whether a video is
// loaded. The values are then checked against the known clip.
void TestApplicationSnapshot::keySetsAtStartAndWithAVideo()
{
    QString error;
    QVERIFY2(m_harness->start(true, &error), qPrintable(error));
    QJsonObject answer = m_harness->call("diagnostics.getSnapshot");
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    checkKeySets(answer.value("result").toObject());
    // A failed comparison inside checkKeySets leaves only that function. Without this check the
    // test would go on and report follow-up failures.
    if (QTest::currentTestFailed())
        return;

    QVERIFY2(openClip(90, &error), qPrintable(error));
    answer = m_harness->call("diagnostics.getSnapshot");
    const QJsonObject snapshot = answer.value("result").toObject();
    checkKeySets(snapshot);
    // The envelope and the snapshot inside it have to name the same revision, since a client uses
    // that number as expectedRevision in its next request.
    QCOMPARE(snapshot.value("revision"), answer.value("revision"));
    QCOMPARE(snapshot.value("instanceId").toString(), m_harness->access.instanceId());
    QCOMPARE(snapshot.value("controlEnabled"), QJsonValue(true));
    QCOMPARE(child(snapshot, "source").value("state").toString(), "ready");
    QCOMPARE(child(snapshot, "source").value("filePath").toString(),
             QFileInfo(m_clip).absoluteFilePath());
    const QJsonObject metadata = child(snapshot, "source/metadata");
    QCOMPARE(metadata.value("frameWidth").toInt(), 97);
    QCOMPARE(metadata.value("frameHeight").toInt(), 61);
    QCOMPARE(metadata.value("frameCount").toDouble(), 90.0);
    QCOMPARE(metadata.value("codecName").toString(), "ffv1");
    QCOMPARE(child(snapshot, "selection").value("state").toString(), "ready");
    QCOMPARE(child(snapshot, "selection").value("selectedFrameCount").toDouble(), 90.0);
    // Written out in full on purpose of an exact match, so these texts and the watermark text
    // below have to change together with the application's version.
    QCOMPARE(snapshot.value("applicationVersion").toString(), "0.3.37 build 74");
    QCOMPARE(snapshot.value("applicationDisplayName").toString(), "vexo-motion 0.3.37 build 74");
    QVERIFY(snapshot.value("generatedAtUtc").toString().endsWith('Z'));

    // This platform's FFmpeg passes the major-version rule of its own build headers.
    const QJsonObject libav = child(snapshot, "libav");
    QCOMPARE(libav.value("state").toString(), "ready");
    QCOMPARE(libav.value("compatible"), QJsonValue(true));
    QCOMPARE(libav.value("errorMessage").toString(), QString());
    QCOMPARE(libav.value("videoSourceBackend").toString(), "libav");
    const QString versions = libav.value("versions").toString();
    // The expected major version comes from the headers this test was built with. The dot after it
    // matters: a major of 6 gives "libavformat 6.", which doesn't match a text that begins with
    // "libavformat 61.".
    QVERIFY2(versions.startsWith(QStringLiteral("libavformat %1.").arg(LIBAVFORMAT_VERSION_MAJOR)),
             qPrintable(versions));
    QVERIFY(versions.contains(QStringLiteral("libavcodec %1.").arg(LIBAVCODEC_VERSION_MAJOR)));
    QVERIFY(versions.contains(QStringLiteral("libavutil %1.").arg(LIBAVUTIL_VERSION_MAJOR)));
    QVERIFY(versions.contains(QStringLiteral("libswscale %1.").arg(LIBSWSCALE_VERSION_MAJOR)));
    QVERIFY(versions.contains(
        QStringLiteral("libswresample %1.").arg(LIBSWRESAMPLE_VERSION_MAJOR)));
    // The same FFmpeg libraries appear under a second key with other fields: here each backend is
    // named after the library that does the work, while libav above names one backend for the
    // video source.
    const QJsonObject runtime = child(snapshot, "ffmpeg");
    QCOMPARE(runtime.value("state").toString(), "ready");
    QCOMPARE(runtime.value("integration").toString(), "linked-shared-libraries");
    QCOMPARE(runtime.value("metadataBackend").toString(), "libavformat");
    QCOMPARE(runtime.value("decoderBackend").toString(), "libavcodec");
    QCOMPARE(runtime.value("encoderBackend").toString(), "libavcodec");

    const QJsonObject watermark = child(snapshot, "export/watermark");
    QCOMPARE(watermark.value("enabled"), QJsonValue(true));
    // The default watermark text equals applicationDisplayName, so both follow the same version.
    QCOMPARE(watermark.value("text").toString(), "vexo-motion 0.3.37 build 74");
    QCOMPARE(watermark.value("position").toString(), "bottomRight");
    QCOMPARE(watermark.value("maximumWidthRatio").toDouble(), 0.28);
    QCOMPARE(watermark.value("marginRatio").toDouble(), 0.02);
}

// Fixes what a client sees before any video is opened: state names that say so, and numbers that
// are present with neutral values. The service is started without control, the opposite of the
// test above, to see controlEnabled follow that choice.
void TestApplicationSnapshot::emptyApplication()
{
    QString error;
    QVERIFY2(m_harness->start(false, &error), qPrintable(error));
    // buildSnapshot alone has the 16 keys; the service adds its two.
    const QJsonObject built = SemanticDebugServiceTestAccess::buildSnapshot(
        &m_harness->application, 42);
    // These are the 18 keys of kTopKeys less the two checked on the next line. The static function
    // knows only the application and a revision passed in, here 42, and so has neither an instance
    // id nor a control setting to report.
    QCOMPARE(built.size(), 16);
    QVERIFY(!built.contains("instanceId") && !built.contains("controlEnabled"));
    QCOMPARE(built.value("revision").toDouble(), 42.0);

    const QJsonObject snapshot = m_harness->call("diagnostics.getSnapshot").value("result").toObject();
    QCOMPARE(snapshot.value("controlEnabled"), QJsonValue(false));
    const QJsonObject source = child(snapshot, "source");
    QCOMPARE(source.value("state").toString(), "empty");
    QCOMPARE(source.value("hasSource"), QJsonValue(false));
    const QJsonObject selection = child(snapshot, "selection");
    QCOMPARE(selection.value("state").toString(), "unavailable");
    // Frame counts and times are 0 without a selection. uniformStartFrame, checked at the end, is
    // -1 instead, because 0 could be taken for the first frame.
    for (const char* key : {"selectedFrameCount", "playbackStartUs", "playbackEndUs",
                            "playbackDurationUs", "physicalDurationUs"})
        QCOMPARE(selection.value(key).toDouble(), 0.0);
    QCOMPARE(child(snapshot, "settings").value("state").toString(), "unavailable");
    QCOMPARE(child(snapshot, "settings").value("workerThreadMode").toString(), "automatic");
    QCOMPARE(child(snapshot, "preview").value("state").toString(), "unavailable");
    QCOMPARE(child(snapshot, "preview").value("storage").toString(), "temporary-file");
    QCOMPARE(child(snapshot, "export").value("state").toString(), "unavailable");
    QCOMPARE(child(snapshot, "playback").value("state").toString(), "unavailable");
    QCOMPARE(child(snapshot, "source/metadata").value("uniformStartFrame").toDouble(), -1.0);
}

// Reads the same clip at two capture rates. The playback rate stays 30 fps; only the capture rate
// decides whether physical time can be derived from the frame count.
void TestApplicationSnapshot::captureTimingFollowsTheCaptureRate()
{
    QString error;
    QVERIFY2(m_harness->start(false, &error), qPrintable(error));
    QVERIFY2(openClip(90, &error), qPrintable(error));

    // A 30 fps clip read at the 240 fps set after every analysis is a slow-motion source.
    QJsonObject metadata =
        child(m_harness->call("diagnostics.getSnapshot").value("result").toObject(),
              "source/metadata");
    // 240 fps counts as set by hand although the test has set nothing yet, because the application
    // applies it after the analysis.
    QCOMPARE(metadata.value("captureFrameRate").toDouble(), 240.0);
    QCOMPARE(metadata.value("captureFrameRateManual"), QJsonValue(true));
    QCOMPARE(metadata.value("captureTimingMapRequired"), QJsonValue(true));
    // With capture at 240 and playback at 30 fps, a factor of 8, a timing map is required. The
    // estimates then stay 0 and are not guessed from the rates, which would give 90 / 240 = 0.375
    // seconds.
    QCOMPARE(metadata.value("estimatedRecordingDurationUs").toDouble(), 0.0);
    QCOMPARE(metadata.value("averageSlowZavaraFactor").toDouble(), 0.0);
    QCOMPARE(metadata.value("effectiveFrameRate").toDouble(), 240.0);
    QCOMPARE(metadata.value("playbackFrameRate").toDouble(), 30.0);

    // Now the capture and playback rates agree, so no map is needed and the frame count gives the
    // recorded time: 90 / 30 = 3 seconds, or 3000000 microseconds. The slow-motion factor becomes
    // about 1, compared with a tolerance because it is a computed fraction.
    QVERIFY(m_harness->application.videoSession()->setCaptureFrameRate(30.0));
    metadata = child(m_harness->call("diagnostics.getSnapshot").value("result").toObject(),
                     "source/metadata");
    QCOMPARE(metadata.value("captureTimingMapRequired"), QJsonValue(false));
    QCOMPARE(metadata.value("estimatedRecordingDurationUs").toDouble(), 3000000.0);
    QVERIFY(std::abs(metadata.value("averageSlowZavaraFactor").toDouble() - 1.0) < 0.01);
    // Taken from a new snapshot, as the selection's physical time has to follow the changed rate
    // too. All 90 frames are selected, so it equals the recording's 3 seconds.
    const QJsonObject selection =
        child(m_harness->call("diagnostics.getSnapshot").value("result").toObject(), "selection");
    QCOMPARE(selection.value("physicalTimingAvailable"), QJsonValue(true));
    QCOMPARE(selection.value("physicalDurationUs").toDouble(), 3000000.0);
}

// The state is passed as a plain number so that values outside the known range can be tried: 6
// lies just above the last one and -1 just below the first. Both must give a name, not an empty
// text. The numbers are part of the check, so reordering the states would fail here.
void TestApplicationSnapshot::sessionStateNames_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("name");
    QTest::addRow("0") << 0 << "empty";
    QTest::addRow("1") << 1 << "analyzing";
    QTest::addRow("2") << 2 << "cancelling";
    QTest::addRow("3") << 3 << "ready";
    QTest::addRow("4") << 4 << "error";
    QTest::addRow("5") << 5 << "cancelled";
    QTest::addRow("6 is unknown") << 6 << "unknown";
    QTest::addRow("-1 is unknown") << -1 << "unknown";
}

void TestApplicationSnapshot::sessionStateNames()
{
    QFETCH(int, state);
    QFETCH(QString, name);
    QCOMPARE(sessionStateName(state), name);
}

// Several flags can be true at once, but one name is reported, so the rows fix which flag wins. A
// row typically sets the winning flag together with weaker ones; a wrong order of the tests inside
// the functions then gives another name.
void TestApplicationSnapshot::statePriorities_data()
{
    QTest::addColumn<QString>("kind");
    // cancelling/busy/hasError/ready/stale/available for the preview; cancelling/busy/hasError/
    // completed/canStart/available for the export; hasError/pausePending/playPending/playing/
    // busy/ready for playback.
    QTest::addColumn<QList<bool>>("flags");
    QTest::addColumn<QString>("name");

    using F = QList<bool>;
    // A run that is being cancelled is still busy, so both flags are set, and cancelling has to be
    // the name that shows.
    QTest::addRow("preview cancelling over processing")
        << "preview" << F{1, 1, 0, 0, 0, 0} << "cancelling";
    QTest::addRow("preview processing over error") << "preview" << F{0, 1, 1, 0, 0, 0}
                                                   << "processing";
    QTest::addRow("preview error over ready") << "preview" << F{0, 0, 1, 1, 0, 1} << "error";
    // stale counts only together with ready: a finished preview whose settings have changed since.
    // The row two lines further down sets stale without ready and has to fall through to
    // available.
    QTest::addRow("preview ready and stale") << "preview" << F{0, 0, 0, 1, 1, 1} << "stale";
    QTest::addRow("preview ready") << "preview" << F{0, 0, 0, 1, 0, 1} << "ready";
    QTest::addRow("preview stale alone is not stale") << "preview" << F{0, 0, 0, 0, 1, 1}
                                                      << "available";
    QTest::addRow("preview nothing") << "preview" << F{0, 0, 0, 0, 0, 0} << "unavailable";
    // The export rows start with all six flags set and clear one more from the left each time.
    // Each row thus proves that its name wins over all the flags to its right.
    QTest::addRow("export cancelling") << "export" << F{1, 1, 1, 1, 1, 1} << "cancelling";
    QTest::addRow("export processing") << "export" << F{0, 1, 1, 1, 1, 1} << "processing";
    QTest::addRow("export error") << "export" << F{0, 0, 1, 1, 1, 1} << "error";
    QTest::addRow("export completed over ready") << "export" << F{0, 0, 0, 1, 1, 1}
                                                 << "completed";
    QTest::addRow("export ready") << "export" << F{0, 0, 0, 0, 1, 1} << "ready";
    QTest::addRow("export available") << "export" << F{0, 0, 0, 0, 0, 1} << "available";
    QTest::addRow("export nothing") << "export" << F{0, 0, 0, 0, 0, 0} << "unavailable";
    // Playback has another order than the two above: the error comes first, and busy ranks below
    // playing.
    QTest::addRow("playback error over playing") << "playback" << F{1, 0, 0, 1, 0, 1} << "error";
    QTest::addRow("playback pausing over starting") << "playback" << F{0, 1, 1, 1, 1, 1}
                                                    << "pausing";
    QTest::addRow("playback starting") << "playback" << F{0, 0, 1, 1, 1, 1} << "starting";
    // Playback may load frames while it runs, so busy together with playing is still reported as
    // playing.
    QTest::addRow("playback playing over loading") << "playback" << F{0, 0, 0, 1, 1, 1}
                                                   << "playing";
    QTest::addRow("playback loading") << "playback" << F{0, 0, 0, 0, 1, 1} << "loading";
    QTest::addRow("playback ready") << "playback" << F{0, 0, 0, 0, 0, 1} << "ready";
    QTest::addRow("playback nothing") << "playback" << F{0, 0, 0, 0, 0, 0} << "unavailable";
}

// The six flags go into the argument in the order of the columns described above, so a change in
// that order has to be made in both places. Any kind other than preview or export is treated as
// playback.
void TestApplicationSnapshot::statePriorities()
{
    QFETCH(QString, kind);
    QFETCH(QList<bool>, flags);
    QFETCH(QString, name);
    if (kind == "preview")
        QCOMPARE(previewStateName({flags[0], flags[1], flags[2], flags[3], flags[4], flags[5]}),
                 name);
    else if (kind == "export")
        QCOMPARE(exportStateName({flags[0], flags[1], flags[2], flags[3], flags[4], flags[5]}),
                 name);
    else
        QCOMPARE(playbackStateName({flags[0], flags[1], flags[2], flags[3], flags[4], flags[5]}),
                 name);
    // The selection and settings names need no rows of their own; these fixed cases simply run
    // again with each row. The first shows that a missing selection is unavailable even when it is
    // flagged valid.
    QCOMPARE(selectionStateName(false, true), "unavailable");
    QCOMPARE(selectionStateName(true, false), "invalid");
    // Valid settings with a warning text are reported as warning; the same settings with an empty
    // text are ready.
    QCOMPARE(settingsStateName(true, true, "careful"), "warning");
    QCOMPARE(settingsStateName(true, false, ""), "invalid");
    QCOMPARE(settingsStateName(true, true, ""), "ready");
}

// Statistics of a run that did not take place still give the full set of keys, with available
// false and times of 0. A client can therefore show the fields without special handling of the
// first start.
void TestApplicationSnapshot::defaultStatistics()
{
    const project_data::ProcessingStatistics none;
    const QJsonObject preview = previewPerformanceJson(none);
    QCOMPARE(preview.size(), 20);
    QCOMPARE(preview.value("available"), QJsonValue(false));
    QCOMPARE(preview.value("clock").toString(), "monotonic_wall");
    // The worker count is 1 and not 0 even without a run, and the mode is automatic as long as no
    // number of workers has been requested; runStatistics requests 3 and gets manual.
    QCOMPARE(preview.value("zavaraWorkerThreadCount").toInt(), 1);
    QCOMPARE(preview.value("zavaraWorkerThreadMode").toString(), "automatic");
    QCOMPARE(preview.value("threadLimitZeroMeans").toString(), "backend_automatic");
    QCOMPARE(preview.value("frameThroughputFps").toDouble(), 0.0);
    // Goes over the keys that are there, so it covers new times in these two groups without a
    // change here. That the groups are complete is checked by checkKeySets.
    for (const QJsonObject& group : {child(preview, "pipeline"), child(preview, "zavaraCore")}) {
        for (const QString& key : group.keys())
            QCOMPARE(group.value(key).toDouble(), 0.0);
    }
    const QJsonObject exported = exportPerformanceJson(none);
    QCOMPARE(exported.size(), 17);
    QCOMPARE(exported.value("available"), QJsonValue(false));
    QCOMPARE(exported.value("zavaraWorkerThreadCount").toInt(), 1);
}

// Feeds one set of round numbers through both reports, so each derived figure can be worked out by
// hand. Input is in microseconds and output in milliseconds: 2'000'000 becomes 2000.0.
void TestApplicationSnapshot::runStatistics()
{
    project_data::ProcessingStatistics run;
    run.totalElapsedUs = 2'000'000;
    run.frameLoopElapsedUs = 1'000'000;
    run.decoderUs = 1'500'000; // longer than the frame loop
    run.zavaraProcessingUs = 400'000;
    run.encoderStartupUs = 1'000;
    run.encoderWriteUs = 2'000;
    run.encoderFinalizeUs = 3'000;
    // Only two of the core's stages have a time; the others keep their default, so the measured
    // sum below is 100 + 100 = 200 ms.
    run.luminanceUs = 100'000;
    run.phaseShiftUs = 100'000;
    run.measuredFrames = 50;
    run.requestedZavaraWorkerThreadCount = 3;
    run.zavaraWorkerThreadCount = 3;

    const QJsonObject preview = previewPerformanceJson(run);
    QCOMPARE(preview.value("available"), QJsonValue(true));
    QCOMPARE(preview.value("zavaraWorkerThreadMode").toString(), "manual");
    QCOMPARE(preview.value("totalElapsedMs").toDouble(), 2000.0);
    // The throughput uses the frame loop, not the whole run: 50 frames in 1 second give 50, while
    // the total of 2 seconds would give 25.
    QCOMPARE(preview.value("frameThroughputFps").toDouble(), 50.0);
    // Decoder 1500, processing 400 and encoder 1 + 2 + 3 add up to 1906 ms. The remaining 2000 -
    // 1906 = 94 ms of the run are reported as unaccounted.
    QCOMPARE(preview.value("accountedElapsedMs").toDouble(), 1906.0);
    QCOMPARE(preview.value("unaccountedElapsedMs").toDouble(), 94.0);
    const QJsonObject pipeline = child(preview, "pipeline");
    // 1500 of 1000 ms gives 150 percent. The share isn't cut off at 100, so a decoder time longer
    // than the loop stays visible.
    QCOMPARE(pipeline.value("decoderShareOfFrameLoopPercent").toDouble(), 150.0);
    // 400 ms of processing over 50 measured frames make 8 ms per frame.
    QCOMPARE(pipeline.value("averageZavaraMsPerFrame").toDouble(), 8.0);
    // The sum of the encoder's startup, write and finalize times, 1 + 2 + 3 ms. The export report
    // has to come to the same value although it doesn't list the three parts.
    QCOMPARE(pipeline.value("encoderCriticalPathMs").toDouble(), 6.0);
    QCOMPARE(pipeline.value("encoderStartupMs").toDouble(), 1.0);
    const QJsonObject core = child(preview, "zavaraCore");
    QCOMPARE(core.value("measuredMs").toDouble(), 200.0);
    // The core's measured 200 ms are half of the 400 ms that processing took as a whole.
    QCOMPARE(core.value("coverageOfZavaraProcessingPercent").toDouble(), 50.0);
    const QJsonObject exported = exportPerformanceJson(run);
    QCOMPARE(exported.value("encoderCriticalPathMs").toDouble(), 6.0);
    QCOMPARE(exported.value("decoderMs").toDouble(), 1500.0);

    // Time but no frames: available, no per-frame figures.
    project_data::ProcessingStatistics timeOnly;
    // Even 10 microseconds of total time make the statistics available; the number of frames plays
    // no part in that.
    timeOnly.totalElapsedUs = 10;
    timeOnly.decoderUs = 5;
    timeOnly.frameLoopElapsedUs = 8;
    const QJsonObject timeOnlyJson = previewPerformanceJson(timeOnly);
    QCOMPARE(timeOnlyJson.value("available"), QJsonValue(true));
    // With no measured frames there is nothing to divide by, so the average and the throughput are
    // 0 and not infinite, a value JSON can't hold.
    QCOMPARE(child(timeOnlyJson, "pipeline").value("averageDecoderMsPerFrame").toDouble(), 0.0);
    QCOMPARE(timeOnlyJson.value("frameThroughputFps").toDouble(), 0.0);
}

// Each row gives one pair of numbers to two functions. For the average, a is a time in
// microseconds and b a number of frames; for the share, b is the whole that a is a part of.
void TestApplicationSnapshot::ratios_data()
{
    QTest::addColumn<qint64>("a");
    QTest::addColumn<qint64>("b");
    QTest::addColumn<double>("average");
    QTest::addColumn<double>("share");
    // 3000 microseconds are 3 ms, over 4 frames 0.75 ms. As a share the same pair is 3000 / 4 *
    // 100 = 75000 percent.
    QTest::addRow("plain") << qint64(3000) << qint64(4) << 0.75 << 75000.0;
    // A zero divisor and a negative value on either side all give 0, so a broken measurement can't
    // put infinities or negative times into the report.
    QTest::addRow("zero count") << qint64(3000) << qint64(0) << 0.0 << 0.0;
    QTest::addRow("negative time") << qint64(-5) << qint64(2) << 0.0 << 0.0;
    QTest::addRow("negative whole") << qint64(5) << qint64(-2) << 0.0 << 0.0;
    // 300 microseconds are 0.3 ms, over 100 frames 0.003 ms. The share of 300 percent shows again
    // that it isn't capped.
    QTest::addRow("part above whole") << qint64(300) << qint64(100) << 0.003 << 300.0;
}

void TestApplicationSnapshot::ratios()
{
    QFETCH(qint64, a);
    QFETCH(qint64, b);
    QFETCH(double, average);
    QFETCH(double, share);
    QCOMPARE(averageMilliseconds(a, b), average);
    QCOMPARE(sharePercent(a, b), share);
}

// JSON numbers are written as doubles here, also for unsigned 64-bit counts. The large values
// would turn negative if they passed through a signed 64-bit integer on the way.
void TestApplicationSnapshot::countsAreDoubles()
{
    QCOMPARE(jsonNumber(quint64(1) << 63).toDouble(), 9223372036854775808.0);
    // The largest 64-bit value, 2^64 - 1, has no exact double and rounds up to 2^64.
    QCOMPARE(jsonNumber(~quint64(0)).toDouble(), 18446744073709551616.0);
    QCOMPARE(jsonNumber(qint64(-1)).toDouble(), -1.0);
    // A revision above 2^53 keeps a double's precision.
    const quint64 big = (quint64(1) << 53) + 1;
    // 2^53 + 1 is the first whole number a double can't hold; it lies halfway between two
    // neighbours and rounds to 2^53.
    QCOMPARE(jsonNumber(big).toDouble(), double(quint64(1) << 53));
    QVERIFY(jsonNumber(qint64(5)).isDouble());
}

// Asks the running service for the shorter performance report. The parameter it sends has no
// meaning for the method and must not cause an error.
void TestApplicationSnapshot::performanceReportKeys()
{
    QString error;
    QVERIFY2(m_harness->start(false, &error), qPrintable(error));
    const QJsonObject answer = m_harness->call("diagnostics.getPerformance", {{"ignored", true}});
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    const QJsonObject report = answer.value("result").toObject();
    QCOMPARE(sorted(report.keys()), sorted(kReportKeys));
    QCOMPARE(report.value("revision"), answer.value("revision"));
    QCOMPARE(report.value("activeOperation").toString(), "none");
    // Nothing has been exported, so the general performance entry repeats the preview's figures,
    // and these are marked unavailable because no preview has run either.
    QCOMPARE(report.value("performance"), report.value("previewPerformance"));
    QCOMPARE(report.value("performance").toObject().value("available"), QJsonValue(false));
    // The preparation times keep their full key set even though no video has been opened.
    QCOMPARE(sorted(report.value("sourcePreparation").toObject().keys()),
             sorted(kPreparationKeys));
    QCOMPARE(report.value("videoSourceBackend").toString(), "libav");
    QCOMPARE(report.value("exportPerformance").toObject().size(), 17);
    QCOMPARE(report.value("previewPerformance").toObject().size(), 20);
}

// The report makes two separate choices. The active operation follows the busy flags, with export
// before preview; the performance entry follows whether the export has measured figures, whatever
// is running.
void TestApplicationSnapshot::activeOperation_data()
{
    QTest::addColumn<bool>("previewBusy");
    QTest::addColumn<bool>("exportBusy");
    QTest::addColumn<bool>("exportMeasured");
    QTest::addColumn<QString>("active");
    QTest::addColumn<QString>("performanceOf");
    QTest::addRow("nothing runs") << false << false << false << "none" << "preview";
    QTest::addRow("preview runs") << true << false << false << "preview" << "preview";
    // The export runs but has no figures yet, so it is named as active while the performance shown
    // is still the preview's.
    QTest::addRow("export runs") << false << true << false << "export" << "preview";
    QTest::addRow("export over preview") << true << true << true << "export" << "export";
    // The reverse case: a preview runs, but an earlier export has been measured, so the export's
    // figures are shown.
    QTest::addRow("measured export while a preview runs")
        << true << false << true << "preview" << "export";
}

// Works on a small snapshot built by hand, without a service, so combinations that are hard to
// reach with real runs can be tried.
void TestApplicationSnapshot::activeOperation()
{
    QFETCH(bool, previewBusy);
    QFETCH(bool, exportBusy);
    QFETCH(bool, exportMeasured);
    QFETCH(QString, active);
    QFETCH(QString, performanceOf);

    project_data::ProcessingStatistics exportRun;
    // One time above 0 is enough to mark the export's statistics as available; the value itself
    // doesn't matter.
    if (exportMeasured)
        exportRun.totalElapsedUs = 1234;
    const QJsonObject previewPerformance = previewPerformanceJson({});
    const QJsonObject exportPerformance = exportPerformanceJson(exportRun);
    QJsonObject snapshot{
        {"revision", 9},
        {"preview", QJsonObject{{"busy", previewBusy}, {"performance", previewPerformance}}},
        {"export", QJsonObject{{"busy", exportBusy}, {"performance", exportPerformance}}},
    };
    const QJsonObject report = performanceReportFrom(snapshot);
    QCOMPARE(report.value("activeOperation").toString(), active);
    QCOMPARE(report.value("performance").toObject(),
             performanceOf == "export" ? exportPerformance : previewPerformance);
    QCOMPARE(report.value("revision").toDouble(), 9.0);
    // Values the snapshot lacks are left out.
    QVERIFY(!report.contains("previewState"));
    QCOMPARE(report.value("sourcePreparation").toObject(), QJsonObject());
}

// Catches the report in the middle of a preview, which a short clip would otherwise finish at an
// unpredictable moment. The held pipeline keeps the run busy until release(), then lets the real
// pipeline do its work, so the second report contains real measurements.
void TestApplicationSnapshot::performanceDuringAPreview()
{
    HeldPipeline previewHold;
    ui::controllers::ApplicationSeams seams;
    seams.previewPipeline = previewHold.factory();
    // Replaces the harness from init(), as the pipeline can only be passed in when the application
    // is built. The factory shares ownership of the hold's state, so that state lasts even though
    // previewHold leaves scope before cleanup() destroys the harness.
    m_harness = std::make_unique<ServiceHarness>(seams);
    QString error;
    QVERIFY2(m_harness->start(true, &error), qPrintable(error));
    QVERIFY2(openClip(90, &error), qPrintable(error));
    auto& app = m_harness->application;
    // At the initial 240 fps this clip would need a timing map; at 30 fps its physical timing is
    // known.
    QVERIFY(app.videoSession()->setCaptureFrameRate(30.0));
    // The session can be ready before playback is, so the test waits until frames can be navigated
    // before it asks for a preview.
    QTRY_VERIFY_WITH_TIMEOUT(app.playback()->canNavigate(), 20000);
    app.preview()->createPreview();
    // busy() has to be true as soon as createPreview() returns, without a turn of the event loop.
    // If the request was refused, the test stops here.
    QVERIFY(app.preview()->busy());

    const QJsonObject report = m_harness->call("diagnostics.getPerformance").value("result").toObject();
    QCOMPARE(report.value("activeOperation").toString(), "preview");
    QCOMPARE(report.value("previewBusy"), QJsonValue(true));
    QCOMPARE(report.value("previewState").toString(), "processing");
    // Compared with the controller's current value and not a fixed number, because opening the
    // clip and changing the rate may already have raised it.
    QCOMPARE(report.value("settingsRevision").toDouble(), double(app.preview()->settingsRevision()));
    // From here on the run can finish. If a check above fails first, the held run gives up waiting
    // by itself after 20 seconds, so the teardown isn't blocked for good.
    previewHold.release();
    QTRY_VERIFY_WITH_TIMEOUT(!app.preview()->busy(), 30000);
    QVERIFY(app.preview()->ready());
    const QJsonObject after = m_harness->call("diagnostics.getPerformance").value("result").toObject();
    QCOMPARE(after.value("activeOperation").toString(), "none");
    QCOMPARE(after.value("previewState").toString(), "ready");
    const QJsonObject performance = after.value("performance").toObject();
    QCOMPARE(performance.value("available"), QJsonValue(true));
    // The whole clip was selected, so all of its 90 frames must have been measured.
    QCOMPARE(performance.value("measuredFrames").toDouble(), 90.0);
    // No export has run, so the general entry has to be the preview's figures in full.
    QCOMPARE(performance, after.value("previewPerformance").toObject());
}

QTEST_MAIN(TestApplicationSnapshot)
#include "tst_application_snapshot.moc"
