/*
 * Qt Test cases that hold ProcessingParametersWriter to the JSON document it builds and to the way
 * it stores it. A fixed request and source go in through alignedRequest() and sourceInfo(); the
 * bytes that come out are compared as masked text with a golden document, or parsed and checked
 * key by key. The storage cases work on real files in temporary folders: writeReserved() must fill
 * a file that already exists and is empty, and must refuse a missing file, a filled one, a folder
 * or a link without touching it.
 */
#include "zavara/processing_parameters_writer.h"

#include "zavara/processing_parameters.h"
#include "zavara/processing_request.h"
#include "media/video_info.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace vexo;

namespace {

// A 29.97 fps source whose fragment 120..360 was processed at a manual capture rate of 30.
VideoInfo sourceInfo()
{
    VideoInfo info;
    info.filePath = QStringLiteral("/videos/pump.mp4");
    info.containerName = QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2");
    info.codecName = QStringLiteral("h264");
    info.frameSize = QSize(1920, 1080);
    info.durationUs = 20020000;
    info.frameCount = 600;
    // 600 frames in 20.02 s average 29.97003 fps, slightly off this nominal 29.97. The golden
    // document holds both numbers, so taking one for the other changes its text.
    info.nominalFrameRate = 29.97;
    info.detectedCaptureFrameRate = 29.97;
    info.captureFrameRate = 29.97;
    info.uniformStartFrame = 0;
    return info;
}

project_data::ProcessingRequest alignedRequest()
{
    project_data::ProcessingRequest request;
    request.videoInfo = sourceInfo();
    // Changed in the request's copy alone: the sourceInfo() passed beside it keeps 29.97, and the
    // rate in force reaches the writer as an argument of its own.
    request.videoInfo.captureFrameRate = 30.0;
    request.videoInfo.captureFrameRateManual = true;
    request.parameters.startFrame = 120;
    request.parameters.endFrameExclusive = 360;
    // The file's times are derived from the frames at the nominal rate, not copied.
    request.parameters.startTimeUs = 0;
    // Together with the start of 0 this contradicts the frame range, so copied times would show up
    // at once against the golden 4004004 and 12012012.
    request.parameters.endTimeUs = -1;
    request.parameters.regionOfInterest = QRectF(0.25, 0.5, 0.5, 0.25);
    request.parameters.lowerFrequencyHz = 4.5;
    request.parameters.upperFrequencyHz = 8.0;
    request.parameters.amplificationFactor = 20.0;
    request.parameters.rotationSpeedRpm = 1500.0;
    // A count of 0 is written as it stands, with the mode "automatic"; the number of threads
    // really used has a separate key.
    request.parameters.workerThreadCount = 0;
    request.videoFilePath = QStringLiteral("/videos/out/pump_processed.mp4");
    request.parametersFilePath = QStringLiteral("/videos/out/pump_processed.mp4.json");
    return request;
}

// The time of creation and the machine's thread count differ from run to run.
QString masked(QByteArray document)
{
    QString text = QString::fromUtf8(document);
    // The pattern stops at the next quote, so an ill-formed time is masked as well. Its form is
    // checked in machineDependentValues().
    text.replace(QRegularExpression(QStringLiteral("\"createdAtUtc\": \"[^\"]*\"")),
                 QStringLiteral("\"createdAtUtc\": \"<time>\""));
    // The placeholder replaces a bare number and has no quotes, so masked text is no longer valid
    // JSON. Tests that need values must parse the unmasked document.
    text.replace(QRegularExpression(QStringLiteral("\"effectiveWorkerThreadCount\": \\d+")),
                 QStringLiteral("\"effectiveWorkerThreadCount\": <threads>"));
    return text;
}

const char* const kGolden = R"({
    "algorithm": {
        "name": "Riesz phase magnification",
        "version": "riesz-phase-cpu-0.3"
    },
    "application": {
        "name": "vexo-motion",
        "version": "0.3.37 build 74"
    },
    "createdAtUtc": "<time>",
    "export": {
        "container": "mp4",
        "includeAudio": false,
        "playbackFrameRate": 29.97,
        "preserveFrameRate": true,
        "preserveFrameSize": true,
        "qualityPercent": 75,
        "videoCodec": "h264",
        "videoFilePath": "/videos/out/pump_processed.mp4",
        "watermark": {
            "enabled": true,
            "marginRatio": 0.02,
            "maximumWidthRatio": 0.28,
            "position": "bottomRight",
            "text": "vexo-motion 0.3.37 build 74"
        }
    },
    "processing": {
        "amplificationFactor": 20,
        "effectiveWorkerThreadCount": <threads>,
        "expandedRegionAmplificationFactor": 10,
        "fragment": {
            "endFrameExclusive": 360,
            "endTimeUs": 12012012,
            "processedFrameCount": 240,
            "startFrame": 120,
            "startTimeUs": 4004004
        },
        "lowerFrequencyHz": 4.5,
        "regionCoordinateSpace": "decodedFrameNormalizedTopLeft",
        "regionOfInterest": {
            "height": 0.25,
            "width": 0.5,
            "x": 0.25,
            "y": 0.5
        },
        "regionProcessingOptimizationEnabled": true,
        "rotationFrequencyHz": 25,
        "rotationSpeedRpm": 1500,
        "stabilizationReferenceRegion": null,
        "upperFrequencyHz": 8,
        "workerThreadCount": 0,
        "workerThreadMode": "automatic"
    },
    "recording": {
        "comment": "",
        "equipmentDesignation": "",
        "equipmentType": "",
        "inspectedComponent": "",
        "loadDescription": "",
        "operatingMode": "",
        "recordingDateTime": ""
    },
    "schemaVersion": 1,
    "source": {
        "averagePlaybackFrameRate": 29.97002997002997,
        "averageSlowZavaraFactor": 1.001,
        "captureFrameRate": 30,
        "captureFrameRateManual": true,
        "container": "mov,mp4,m4a,3gp,3g2,mj2",
        "detectedCaptureFrameRate": 29.97,
        "durationUs": 20020000,
        "estimatedRecordingDurationUs": 20000000,
        "filePath": "/videos/pump.mp4",
        "frameCount": 600,
        "height": 1080,
        "nominalFrameRate": 29.97,
        "slowZavaraPlaybackIntent": false,
        "uniformStartFrame": 0,
        "variableFrameRate": false,
        "videoCodec": "h264",
        "width": 1920
    }
}
)";

// Broken JSON gives a warning and an empty object, not a failure here; the caller then fails on
// the first key it looks up.
QJsonObject parsed(const QByteArray& document)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("%s", qPrintable(error.errorString()));
    return json.object();
}

// An empty array creates an empty file and still counts as success, since 0 bytes written equals a
// size of 0. That is how the tests reserve a staging file. Existing content is truncated.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Qt Test runs initTestCase() before the other slots and calls a slot ending in _data to fill the
// table for the slot of the same name without the suffix.
class TestProcessingParametersWriter : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void documentMatchesGolden();
    void machineDependentValues();
    void derivedValues_data();
    void derivedValues();
    void slowMotionSourceHasNoRecordingDuration();
    void writesIntoReservedFile();
    void refusesUnreservedStagingPath_data();
    void refusesUnreservedStagingPath();
    void removeTemporaryFile();

private:
    // Lives as long as the test object and is deleted with it, along with anything left inside.
    QTemporaryDir m_tmp;
};

void TestProcessingParametersWriter::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    // On Unix, QTemporaryDir takes its parent folder from TMPDIR, so the folders the later tests
    // make land inside m_tmp.
    qputenv("TMPDIR", m_tmp.path().toUtf8());
}

void TestProcessingParametersWriter::documentMatchesGolden()
{
    const ProcessingParametersWriter writer;
    const QByteArray document = writer.buildDocument(alignedRequest(), sourceInfo(), 30.0, 240);
    const QString text = masked(document);
    const QString golden = QString::fromUtf8(kGolden);
    // Comparing line by line makes the failure name the first differing line instead of two whole
    // documents. If all the shared lines agree, the texts can differ just in their number of
    // lines, which the last comparison catches.
    if (text != golden) {
        const QStringList got = text.split(QLatin1Char('\n'));
        const QStringList want = golden.split(QLatin1Char('\n'));
        for (int i = 0; i < qMin(got.size(), want.size()); ++i)
            QCOMPARE(got.at(i), want.at(i));
        QCOMPARE(got.size(), want.size());
    }
    // Neither the parameters-file path nor a staging name belongs in the document.
    QVERIFY(!text.contains(QStringLiteral(".json")));
}

void TestProcessingParametersWriter::machineDependentValues()
{
    const project_data::ProcessingRequest request = alignedRequest();
    // The window is one millisecond wider on both sides, so a stamp cut to whole milliseconds
    // still falls inside it.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    const QJsonObject root =
        parsed(ProcessingParametersWriter().buildDocument(request, sourceInfo(), 30.0, 240));
    const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1);

    const QString created = root.value(QStringLiteral("createdAtUtc")).toString();
    // Exactly three digits of milliseconds and a closing Z are required. The Z also makes
    // fromString() below return a UTC time that compares directly with the two limits.
    QVERIFY2(QRegularExpression(QStringLiteral(
                 "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
                 .match(created)
                 .hasMatch(),
             qPrintable(created));
    const QDateTime stamp = QDateTime::fromString(created, Qt::ISODateWithMs);
    QVERIFY(stamp >= before && stamp <= after);

    const QJsonValue threads =
        root.value(QStringLiteral("processing")).toObject().value(
            QStringLiteral("effectiveWorkerThreadCount"));
    // toInt() returns 0 for a value that is not a number, so the type is checked first. The
    // expected count comes from the request itself, which keeps the test valid on a machine with
    // any number of cores.
    QVERIFY(threads.isDouble());
    QCOMPARE(threads.toInt(), request.parameters.effectiveWorkerThreadCount());
}

void TestProcessingParametersWriter::derivedValues_data()
{
    // The change names an edit that derivedValues() makes to the request, the key is looked up in
    // the "processing" object, and the expected value is a QJsonValue so that null, numbers,
    // strings and objects fit one column.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("expected");

    const project_data::ProcessingParameters base = alignedRequest().parameters;
    project_data::ProcessingParameters fourWorkers = base;
    fourWorkers.workerThreadCount = 4;
    // Must hold the same numbers as the QRectF that the "stabilised" change sets: x 0, y 0, width
    // 0.125, height 0.5.
    QJsonObject rect;
    rect.insert(QStringLiteral("height"), 0.5);
    rect.insert(QStringLiteral("width"), 0.125);
    rect.insert(QStringLiteral("x"), 0.0);
    rect.insert(QStringLiteral("y"), 0.0);

    QTest::addRow("region optimisation off writes null factor")
        << "noWindow" << "expandedRegionAmplificationFactor" << QJsonValue(QJsonValue::Null);
    // An empty change keeps the aligned request, whose factor of 20 is halved to 10. The
    // optimisation flag is not set there, so this row relies on its being on by default.
    QTest::addRow("region optimisation on halves the factor")
        << "" << "expandedRegionAmplificationFactor" << QJsonValue(10.0);
    QTest::addRow("four workers are manual") << "fourWorkers" << "workerThreadMode"
                                             << QJsonValue(QStringLiteral("manual"));
    QTest::addRow("four workers requested") << "fourWorkers" << "workerThreadCount"
                                            << QJsonValue(4);
    // The expected number is asked of the parameters rather than written out, so the row ties the
    // document to effectiveWorkerThreadCount() and not to a fixed count.
    QTest::addRow("four workers effective at most four")
        << "fourWorkers" << "effectiveWorkerThreadCount"
        << QJsonValue(fourWorkers.effectiveWorkerThreadCount());
    QTest::addRow("no rotation speed gives zero frequency")
        << "stopped" << "rotationFrequencyHz" << QJsonValue(0.0);
    QTest::addRow("stabilisation region as rectangle")
        << "stabilised" << "stabilizationReferenceRegion" << QJsonValue(rect);
}

void TestProcessingParametersWriter::derivedValues()
{
    QFETCH(QString, change);
    QFETCH(QString, key);
    QFETCH(QJsonValue, expected);

    project_data::ProcessingRequest request = alignedRequest();
    project_data::ProcessingParameters& parameters = request.parameters;
    // A change without a branch here leaves the request as it is, so a new name in the table needs
    // a branch too.
    if (change == QLatin1String("noWindow"))
        parameters.regionProcessingOptimizationEnabled = false;
    else if (change == QLatin1String("fourWorkers"))
        parameters.workerThreadCount = 4;
    else if (change == QLatin1String("stopped"))
        parameters.rotationSpeedRpm = 0.0;
    else if (change == QLatin1String("stabilised"))
        parameters.stabilizationReferenceRegion = QRectF(0.0, 0.0, 0.125, 0.5);

    const QJsonObject processing =
        parsed(ProcessingParametersWriter().buildDocument(request, sourceInfo(), 30.0, 240))
            .value(QStringLiteral("processing"))
            .toObject();
    // A missing key would read as Undefined. Checking for it first makes clear that the null rows
    // expect a null that is really written, not an omitted key.
    QVERIFY(processing.contains(key));
    QCOMPARE(processing.value(key), expected);
}

void TestProcessingParametersWriter::slowMotionSourceHasNoRecordingDuration()
{
    // A 29.97 fps playback of a 240 fps recording: the physical duration would need the
    // boundaries of the slowed segments, so both derived values are "not available".
    project_data::ProcessingRequest request = alignedRequest();
    // The month, the day and the 45 milliseconds all need leading zeros, so a missing one shows in
    // the expected text 2024-03-05T07:08:09.045Z.
    request.recording.recordingDateTime =
        QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 45), Qt::UTC);
    const QJsonObject root =
        parsed(ProcessingParametersWriter().buildDocument(request, sourceInfo(), 240.0, 240));
    const QJsonObject source = root.value(QStringLiteral("source")).toObject();
    // The request still says 30 here, so 240 proves that the rate is taken from the argument.
    QCOMPARE(source.value(QStringLiteral("captureFrameRate")), QJsonValue(240.0));
    QCOMPARE(source.value(QStringLiteral("detectedCaptureFrameRate")), QJsonValue(29.97));
    // "Not available" is a written 0 in these two keys, unlike the null used for the expanded
    // region's factor.
    QCOMPARE(source.value(QStringLiteral("estimatedRecordingDurationUs")), QJsonValue(0));
    QCOMPARE(source.value(QStringLiteral("averageSlowZavaraFactor")), QJsonValue(0.0));
    QCOMPARE(root.value(QStringLiteral("recording")).toObject().value(
                 QStringLiteral("recordingDateTime")),
             QJsonValue(QStringLiteral("2024-03-05T07:08:09.045Z")));
}

void TestProcessingParametersWriter::writesIntoReservedFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString staging = dir.filePath(QStringLiteral(".clip.mp4.json.0000.staging.json"));
    // The empty file is the reservation: writeReserved() fills it and does not create it.
    QVERIFY(writeFile(staging, QByteArray()));

    QString error = QStringLiteral("stale");
    QVERIFY(ProcessingParametersWriter().writeReserved(staging, alignedRequest(), sourceInfo(),
                                                       30.0, 240, &error));
    QFile file(staging);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QCOMPARE(masked(written), QString::fromUtf8(kGolden));
    // The staging name starts with a dot, so QDir::Hidden is needed for it to be counted on Unix.
    // A total of 1 means that no helper file was left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void TestProcessingParametersWriter::refusesUnreservedStagingPath_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addRow("missing file") << "missing";
    QTest::addRow("file not empty") << "nonEmpty";
    QTest::addRow("folder") << "folder";
    // A check that followed the link would find an existing, empty file and accept it, so this
    // case needs the link itself to be noticed.
    QTest::addRow("symbolic link to an empty file") << "symlink";
}

void TestProcessingParametersWriter::refusesUnreservedStagingPath()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("staging.json"));
    const QString target = dir.filePath(QStringLiteral("target.json"));
    // The kind "missing" has no branch because nothing has to be created for it.
    if (kind == QLatin1String("nonEmpty"))
        QVERIFY(writeFile(path, QByteArrayLiteral("{}")));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("staging.json")));
    else if (kind == QLatin1String("symlink")) {
        QVERIFY(writeFile(target, QByteArray()));
        QVERIFY(QFile::link(target, path));
    }

    QString error;
    QVERIFY(!ProcessingParametersWriter().writeReserved(path, alignedRequest(), sourceInfo(), 30.0,
                                                        240, &error));
    // All four kinds share one message, so a change to its wording has to be made here as well.
    QCOMPARE(error, QStringLiteral("The reserved staging JSON file is missing or is not empty."));

    // Whatever was there is not ours: it is left exactly as it was.
    const QFileInfo after(path);
    if (kind == QLatin1String("missing")) {
        QVERIFY(!after.exists());
    } else if (kind == QLatin1String("nonEmpty")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArrayLiteral("{}"));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(after.isDir());
    } else {
        QVERIFY(after.isSymLink());
        // The link may survive while its target is written through it, so the target's size is
        // checked too.
        QCOMPARE(QFileInfo(target).size(), 0);
    }
}

void TestProcessingParametersWriter::removeTemporaryFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString warning;
    // An empty path and a file that does not exist both count as success: there is nothing left to
    // remove.
    QVERIFY(ProcessingParametersWriter::removeTemporaryFile(QString(), &warning));
    QVERIFY(ProcessingParametersWriter::removeTemporaryFile(dir.filePath(QStringLiteral("none")),
                                                            &warning));
    const QString path = dir.filePath(QStringLiteral("leftover.json"));
    QVERIFY(writeFile(path, QByteArrayLiteral("x")));
    QVERIFY(ProcessingParametersWriter::removeTemporaryFile(path, &warning));
    QVERIFY(!QFileInfo::exists(path));
    // One warning string went through all three calls, so this covers each of them.
    QVERIFY(warning.isEmpty());
}

// Starts a QCoreApplication without a GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(TestProcessingParametersWriter)
#include "tst_processing_parameters_writer.moc"
