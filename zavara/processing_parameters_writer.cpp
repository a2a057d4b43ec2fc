/*
 * Records how a video was made as an indented JSON document and puts it into a staging file that
 * already exists and is empty. Small helpers each build one nested object from the request, the
 * source record or the run's counts, and buildDocument() joins them under fixed keys.
 * writeReserved() checks the file, builds all the bytes, and only then takes hold of the file,
 * writes it and confirms its size. If building or writing fails the file is removed, but a file
 * refused at the checks stays as it was. No state is kept between calls.
 */
#include "processing_parameters_writer.h"

#include "media/cleanup_warning.h"
#include "media/error_output.h"
#include "media/exclusive_file.h"
#include "video_watermark_renderer.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>
#include <exception>

namespace vexo {

namespace {

using media::setMessage;

// Gives the position of a frame at a constant nominal rate, in microseconds: frame 75 at 25 frames
// per second is 3000000. For a source with a variable rate this is the nominal position, not the
// frame's own timestamp.
qint64 frameTimeUs(qint64 frame, double nominalFrameRate)
{
    // The negated comparison is true for NaN as well as for zero and negative rates, and isfinite
    // catches infinity, so an unusable rate gives 0 and never reaches the division.
    if (!(nominalFrameRate > 0.0) || !std::isfinite(nominalFrameRate))
        return 0;
    // Rounds to the nearest microsecond: frame 2 at 30 frames per second is 66666.67 and becomes
    // 66667, where a plain cast would give 66666.
    return std::llround(static_cast<double>(frame) * 1000000.0 / nominalFrameRate);
}

// Two records feed this object: sourceInfo supplies what was read from the file, and a copy
// carrying the run's capture rate supplies the two values computed from that rate.
QJsonObject sourceObject(const project_data::ProcessingRequest& request,
                         const VideoInfo& sourceInfo, double captureFrameRate)
{
    // The recording duration and slow-motion factor depend on the rate the run actually used,
    // which may be a manual override of the detected one.
    VideoInfo atCaptureRate = sourceInfo;
    // Only the copy changes, so detectedCaptureFrameRate below still shows the detected value
    // beside the one the run used.
    atCaptureRate.captureFrameRate = captureFrameRate;

    QJsonObject source;
    source.insert(QStringLiteral("averagePlaybackFrameRate"), sourceInfo.playbackFrameRate());
    source.insert(QStringLiteral("averageSlowZavaraFactor"),
                  atCaptureRate.averageSlowZavaraFactor());
    source.insert(QStringLiteral("captureFrameRate"), captureFrameRate);
    // The manual flag comes from the request, unlike its neighbours, which come from sourceInfo or
    // the captureFrameRate argument.
    source.insert(QStringLiteral("captureFrameRateManual"),
                  request.videoInfo.captureFrameRateManual);
    source.insert(QStringLiteral("container"), sourceInfo.containerName);
    source.insert(QStringLiteral("detectedCaptureFrameRate"), sourceInfo.detectedCaptureFrameRate);
    source.insert(QStringLiteral("durationUs"), sourceInfo.durationUs);
    source.insert(QStringLiteral("estimatedRecordingDurationUs"),
                  atCaptureRate.estimatedRecordingDurationUs());
    source.insert(QStringLiteral("filePath"), sourceInfo.filePath);
    source.insert(QStringLiteral("frameCount"), sourceInfo.frameCount);
    source.insert(QStringLiteral("height"), sourceInfo.frameSize.height());
    source.insert(QStringLiteral("nominalFrameRate"), sourceInfo.nominalFrameRate);
    source.insert(QStringLiteral("slowZavaraPlaybackIntent"), sourceInfo.slowZavaraPlaybackIntent);
    source.insert(QStringLiteral("uniformStartFrame"), sourceInfo.uniformStartFrame);
    source.insert(QStringLiteral("variableFrameRate"), sourceInfo.variableFrameRate);
    source.insert(QStringLiteral("videoCodec"), sourceInfo.codecName);
    source.insert(QStringLiteral("width"), sourceInfo.frameSize.width());
    return source;
}

// Mixes stored settings with values derived from them. With the region optimisation on, an
// amplification factor of 20 gives an expanded region factor of 10; with it off the key is still
// written and holds null.
QJsonObject processingObject(const project_data::ProcessingParameters& parameters,
                             const VideoInfo& sourceInfo, qint64 processedFrameCount)
{
    QJsonObject fragment;
    // The end frame is exclusive, and so is its time: frames 50 to 125 at 25 frames per second
    // give 2000000 and 5000000, whose difference is the full length of 75 frames.
    fragment.insert(QStringLiteral("endFrameExclusive"), parameters.endFrameExclusive);
    fragment.insert(QStringLiteral("endTimeUs"),
                    frameTimeUs(parameters.endFrameExclusive, sourceInfo.nominalFrameRate));
    // This count is the caller's and is not compared with the fragment's length here, so the two
    // can differ in the document.
    fragment.insert(QStringLiteral("processedFrameCount"), processedFrameCount);
    fragment.insert(QStringLiteral("startFrame"), parameters.startFrame);
    fragment.insert(QStringLiteral("startTimeUs"),
                    frameTimeUs(parameters.startFrame, sourceInfo.nominalFrameRate));

    QJsonObject processing;
    processing.insert(QStringLiteral("amplificationFactor"), parameters.amplificationFactor);
    processing.insert(QStringLiteral("effectiveWorkerThreadCount"),
                      parameters.effectiveWorkerThreadCount());
    // The ring around a partial region is amplified at about half the factor (the processor's
    // outer weight); without the region window there is no such ring.
    processing.insert(QStringLiteral("expandedRegionAmplificationFactor"),
                      parameters.regionProcessingOptimizationEnabled
                          ? QJsonValue(parameters.amplificationFactor * 0.5)
                          : QJsonValue(QJsonValue::Null));
    // insert() takes a copy of the nested object, so every fragment key has to be set before this
    // line.
    processing.insert(QStringLiteral("fragment"), fragment);
    processing.insert(QStringLiteral("lowerFrequencyHz"), parameters.lowerFrequencyHz);
    // A fixed label for the coordinates of both rectangles in this object. It has to change
    // together with the meaning of the values passed to rectToJson().
    processing.insert(QStringLiteral("regionCoordinateSpace"),
                      QStringLiteral("decodedFrameNormalizedTopLeft"));
    processing.insert(QStringLiteral("regionOfInterest"),
                      ProcessingParametersWriter::rectToJson(parameters.regionOfInterest));
    processing.insert(QStringLiteral("regionProcessingOptimizationEnabled"),
                      parameters.regionProcessingOptimizationEnabled);
    processing.insert(QStringLiteral("rotationFrequencyHz"), parameters.rotationFrequencyHz());
    processing.insert(QStringLiteral("rotationSpeedRpm"), parameters.rotationSpeedRpm);
    // Without a reference region the key is kept with null, so the set of keys does not depend on
    // the settings. The optional is dereferenced only after has_value() has been checked.
    processing.insert(QStringLiteral("stabilizationReferenceRegion"),
                      parameters.stabilizationReferenceRegion.has_value()
                          ? QJsonValue(ProcessingParametersWriter::rectToJson(
                                *parameters.stabilizationReferenceRegion))
                          : QJsonValue(QJsonValue::Null));
    processing.insert(QStringLiteral("upperFrequencyHz"), parameters.upperFrequencyHz);
    processing.insert(QStringLiteral("workerThreadCount"), parameters.workerThreadCount);
    // The mode is derived from the stored count, where 0 stands for automatic: 0 gives "automatic"
    // and 4 gives "manual". workerThreadCount keeps the 0, while effectiveWorkerThreadCount
    // carries the resolved number under its own key.
    processing.insert(QStringLiteral("workerThreadMode"),
                      parameters.workerThreadCount == 0 ? QStringLiteral("automatic")
                                                        : QStringLiteral("manual"));
    return processing;
}

QJsonObject exportObject(const project_data::ProcessingRequest& request,
                         const VideoInfo& sourceInfo)
{
    QJsonObject watermark;
    // The enabled flag is a constant, not a setting. The ratios and the text are taken from the
    // renderer's own members, so a change there reaches the document without an edit here.
    watermark.insert(QStringLiteral("enabled"), true);
    watermark.insert(QStringLiteral("marginRatio"), VideoWatermarkRenderer::marginRatio);
    watermark.insert(QStringLiteral("maximumWidthRatio"),
                     VideoWatermarkRenderer::maximumWidthRatio);
    watermark.insert(QStringLiteral("position"), QStringLiteral("bottomRight"));
    watermark.insert(QStringLiteral("text"), VideoWatermarkRenderer::text());

    const project_data::VideoExportSettings& settings = request.exportSettings;
    QJsonObject exported;
    exported.insert(QStringLiteral("container"), settings.container);
    exported.insert(QStringLiteral("includeAudio"), settings.includeAudio);
    // Taken from the source's nominal rate, since the settings used here supply only the preserve
    // flags and no rate of their own.
    exported.insert(QStringLiteral("playbackFrameRate"), sourceInfo.nominalFrameRate);
    exported.insert(QStringLiteral("preserveFrameRate"), settings.preserveFrameRate);
    exported.insert(QStringLiteral("preserveFrameSize"), settings.preserveFrameSize);
    exported.insert(QStringLiteral("qualityPercent"), settings.qualityPercent);
    exported.insert(QStringLiteral("videoCodec"), settings.codec);
    exported.insert(QStringLiteral("videoFilePath"), request.videoFilePath);
    exported.insert(QStringLiteral("watermark"), watermark);
    return exported;
}

QJsonObject recordingObject(const project_data::RecordingMetadata& recording)
{
    QJsonObject object;
    object.insert(QStringLiteral("comment"), recording.comment);
    object.insert(QStringLiteral("equipmentDesignation"), recording.equipmentDesignation);
    object.insert(QStringLiteral("equipmentType"), recording.equipmentType);
    object.insert(QStringLiteral("inspectedComponent"), recording.inspectedComponent);
    object.insert(QStringLiteral("loadDescription"), recording.loadDescription);
    object.insert(QStringLiteral("operatingMode"), recording.operatingMode);
    // An invalid date is written as an empty string, not as null, so an unset date looks like an
    // unset text field.
    object.insert(QStringLiteral("recordingDateTime"),
                  recording.recordingDateTime.isValid()
                      ? recording.recordingDateTime.toString(Qt::ISODateWithMs)
                      : QString());
    return object;
}

// Gives the algorithm and application entries the same two-key shape.
QJsonObject nameVersion(const QString& name, const QString& version)
{
    QJsonObject object;
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("version"), version);
    return object;
}

} // namespace

// The order of the insert calls does not affect the output, because QJsonObject sorts its keys. No
// argument is validated and no file is touched, so the bytes can be built without a staging file.
QByteArray ProcessingParametersWriter::buildDocument(
    const project_data::ProcessingRequest& request, const VideoInfo& sourceInfo,
    double captureFrameRate, qint64 processedFrameCount) const
{
    QJsonObject root;
    // The name and version texts of the algorithm and the application are literals in this
    // function, so a new version needs an edit here.
    root.insert(QStringLiteral("algorithm"),
                nameVersion(QStringLiteral("Riesz phase magnification"),
                            QStringLiteral("riesz-phase-cpu-0.3")));
    root.insert(QStringLiteral("application"),
                nameVersion(QStringLiteral("vexo-motion"), QStringLiteral("0.3.37 build 74")));
    // The value is in UTC, so its ISO text ends in Z. The clock is read on each call, so equal
    // arguments can still give different bytes.
    root.insert(QStringLiteral("createdAtUtc"),
                QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    root.insert(QStringLiteral("export"), exportObject(request, sourceInfo));
    root.insert(QStringLiteral("processing"),
                processingObject(request.parameters, sourceInfo, processedFrameCount));
    root.insert(QStringLiteral("recording"), recordingObject(request.recording));
    // A constant that nothing here derives from the keys, so a change of layout has to raise it by
    // hand.
    root.insert(QStringLiteral("schemaVersion"), 1);
    root.insert(QStringLiteral("source"), sourceObject(request, sourceInfo, captureFrameRate));
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Writes the four numbers as they are, without clamping them. A region over the middle of the
// frame, half as wide and half as high, gives x and y of 0.25 and width and height of 0.5.
QJsonObject ProcessingParametersWriter::rectToJson(const QRectF& rect)
{
    QJsonObject object;
    object.insert(QStringLiteral("height"), rect.height());
    object.insert(QStringLiteral("width"), rect.width());
    object.insert(QStringLiteral("x"), rect.x());
    object.insert(QStringLiteral("y"), rect.y());
    return object;
}

bool ProcessingParametersWriter::removeTemporaryFile(const QString& path, QString* warning)
{
    if (path.isEmpty())
        return true;
    QFile file(path);
    // A file that is already gone counts as success, so a second call for the same path also
    // returns true.
    if (!file.exists())
        return true;
    if (file.remove())
        return true;
    // The reason is read from the same QFile object whose remove() failed, because the error
    // belongs to that object.
    setMessage(warning, tr("A temporary file may remain at %1: %2")
                            .arg(path, file.errorString()));
    return false;
}

// Returns true only once the document is written and the file reports a size above zero. Each
// failure path returns false and passes a message on through error.
bool ProcessingParametersWriter::writeReserved(const QString& stagingPath,
                                               const project_data::ProcessingRequest& request,
                                               const VideoInfo& sourceInfo,
                                               double captureFrameRate,
                                               qint64 processedFrameCount, QString* error,
                                               int stagingDescriptor) const
{
    // Only the empty file the pipeline reserved may be filled: anything else at that name is
    // not ours, so it is refused and left alone.
    const QFileInfo reserved(stagingPath);
    // exists() and isFile() follow a link to its target, so isSymLink() is needed to refuse a link
    // that points to an ordinary empty file.
    if (stagingPath.isEmpty() || reserved.isSymLink() || !reserved.exists() || !reserved.isFile()
        || reserved.size() != 0) {
        // Returns directly and not through failAndRemove, which would delete a file this call has
        // just refused.
        setMessage(error, tr("The reserved staging JSON file is missing or is not empty."));
        return false;
    }

    // The absolute path is fixed once, so opening and removal name the same file even if the
    // working directory changes in between.
    const QString absolutePath = reserved.absoluteFilePath();
    // Set as soon as failAndRemove starts. If the clean-up itself throws, the catch blocks see it
    // and only report, without trying the removal a second time.
    bool handled = false;
    // Always returns false, so a failing step can remove the file, report and leave in one return
    // statement.
    const auto failAndRemove = [&](const QString& message) {
        handled = true;
        QString warning;
        removeTemporaryFile(absolutePath, &warning);
        setMessage(error, media::appendCleanupWarning(message, warning));
        return false;
    };

    try {
        // Built before the file is opened. An exception here reaches the catch blocks with handled
        // still false, so the reserved file is removed.
        const QByteArray document =
            buildDocument(request, sourceInfo, captureFrameRate, processedFrameCount);

        // Declared inside the try block, so its destructor has run before a catch block calls
        // failAndRemove.
        media::ExclusiveFile file;
        QString reason;
        // Descriptor 0 is a valid one, so the test is for 0 or more; the default of -1 selects
        // opening by name.
        const bool held = stagingDescriptor >= 0
            ? file.adoptEmpty(stagingDescriptor, absolutePath, &reason)
            : file.openEmpty(absolutePath, &reason);
        if (!held) {
            // Whatever is at the name now is not the file that was reserved: leave it alone.
            setMessage(error, tr("Could not open the staging JSON file: %1").arg(reason));
            return false;
        }
        if (!file.writeAll(document, &reason)) {
            // Closed before the removal, because Windows can refuse to delete a file that is still
            // open.
            file.close();
            return failAndRemove(tr("Could not write the staging JSON file: %1").arg(reason));
        }
        // Asked of the file object before close(), not looked up again through the path.
        const qint64 size = file.size();
        file.close();

        // Written as a negated comparison so that a negative size fails in the same way as zero.
        if (!(size > 0))
            return failAndRemove(tr("The written staging JSON file is empty."));
        return true;
    } catch (const std::exception& exception) {
        const QString message = tr("Exception while writing the staging JSON file: %1")
                                    .arg(QString::fromLocal8Bit(exception.what()));
        // True here means the exception came out of failAndRemove, after removal had been started.
        if (handled) {
            setMessage(error, message);
            return false;
        }
        return failAndRemove(message);
    } catch (...) {
        const QString message = tr("Unknown exception while writing the staging JSON file.");
        if (handled) {
            setMessage(error, message);
            return false;
        }
        return failAndRemove(message);
    }
}

} // namespace vexo
