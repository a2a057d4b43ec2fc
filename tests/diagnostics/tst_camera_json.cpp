/*
 * Pins the JSON that cameraJsonFrom() builds from a set of inputs and a clock reading: its key
 * sets, its null and empty values and its number formats. Each test fills plain input structs by
 * hand, passes them in with a fixed time and reads the resulting object back, so no camera or
 * window takes part. Table-driven tests take their rows from the _data method of the same name.
 * The name mappings for statuses and errors are also called directly, and the last test runs two
 * documents through cameraComparisonJson() to fix which differences survive there. The tests share
 * no state, so they can run alone or in another order.
 */
#include "diagnostics/camera_json.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>

using namespace vexo;
using namespace vexo::diagnostics::service;

namespace {

// QStringList equality depends on order, so both sides of a key comparison pass through here and
// an expected list can be written in reading order. The parameter is taken by value so that a
// braced list or the result of keys() can be sorted in place. Sorting removes nothing, so an
// extra, missing or doubled key still fails the comparison.
QStringList sorted(QStringList keys)
{
    keys.sort();
    return keys;
}

// The clock reading in milliseconds, on the same scale as receivedMonotonicMs. It is well above
// the 3000 ms freshness limit, so a stamp of 0 counts as old and kNow - 3001 is still a positive
// stamp.
constexpr qint64 kNow = 1'000'000;

// Leaves to the caller just the inputs that decide freshness and ownership. freshFlag is the
// session's own verdict and is not derived from stamp, so a row can set the two against each
// other, such as a false flag with a stamp only 10 ms old.
camera::CameraSnapshot observedSnapshot(qint64 stamp, bool freshFlag, bool valid, bool encoding,
                                        bool external)
{
    camera::CameraSnapshot snapshot;
    snapshot.observationFresh = freshFlag;
    snapshot.externalRecording = external;
    snapshot.observation.valid = valid;
    snapshot.observation.encoding = encoding;
    // freshness() expects this value back when valid is true and null otherwise, while it expects
    // the battery level set below in every row, valid or not.
    snapshot.observation.busy = true;
    snapshot.observation.receivedMonotonicMs = stamp;
    snapshot.observation.batteryPercent = 80;
    return snapshot;
}

} // namespace

// Qt Test runs the private slots as tests and finds the row source of a test by appending _data to
// its name. Renaming one of a pair means renaming the other, because QFETCH needs the columns that
// the _data slot declares.
class TestCameraJson : public QObject {
    Q_OBJECT

private slots:
    void defaults();
    void freshness_data();
    void freshness();
    void statusNames_data();
    void statusNames();
    void errorNames_data();
    void errorNames();
    void largeCountersAreExactStrings();
    void devicesAndOperations();
    void comparisonDropsFastValues_data();
    void comparisonDropsFastValues();
};

// Feeds inputs left at their defaults through the builder, because a reader of the JSON must find
// the same keys when nothing is known yet. The size checks catch an added or dropped key; the
// sorted key lists catch a renamed one as well.
void TestCameraJson::defaults()
{
    const QJsonObject camera = cameraJsonFrom(CameraJsonInputs(), kNow);
    QCOMPARE(camera.size(), 22);
    QCOMPARE(camera.value("schemaVersion").toInt(), 1);
    QCOMPARE(camera.value("implementedStage").toInt(), 6);
    // Revisions are written as strings. toString() on a JSON number returns an empty string, so a
    // counter written as a number would fail here.
    QCOMPARE(camera.value("cameraRevision").toString(), "0");
    QCOMPARE(camera.value("connectionEpoch").toString(), "0");
    QCOMPARE(camera.value("discoveryState").toString(), "Idle");
    QCOMPARE(camera.value("connectionState").toString(), "Disconnected");
    // value() returns Undefined for an absent key, and Undefined is not equal to Null. Comparing
    // with an explicit Null therefore proves that the key is present.
    QCOMPARE(camera.value("selectedCandidateId"), QJsonValue(QJsonValue::Null));
    QCOMPARE(camera.value("devices").toArray().size(), 0);
    QCOMPARE(camera.value("operations").toArray().size(), 0);
    for (const char* key : {"pendingOperationId", "cancellationOperationId", "shutdownOperationId"})
        QCOMPARE(camera.value(key), QJsonValue(QJsonValue::Null));

    const QJsonObject identity = camera.value("identity").toObject();
    QCOMPARE(sorted(identity.keys()), sorted({"modelName", "serialNumber", "firmwareVersion",
                                              "modelNumber", "apiMajor", "apiMinor"}));
    // Unknown text is expected as empty and unknown numbers as null, so a reader cannot take a
    // missing model number for 0. Qt treats a null QString and an empty one as equal, so QString()
    // matches "" here.
    QCOMPARE(identity.value("modelName").toString(), QString());
    QCOMPARE(identity.value("modelNumber"), QJsonValue(QJsonValue::Null));
    QCOMPARE(identity.value("apiMinor"), QJsonValue(QJsonValue::Null));

    const QJsonObject endpoint = camera.value("endpoint").toObject();
    QCOMPARE(sorted(endpoint.keys()), sorted({"address", "port", "usb"}));
    QCOMPARE(endpoint.value("address").toString(), QString());
    // The port has a value even while the address is empty, and interfaceIndex below reads 0 when
    // unset, whereas an unset prefixLength becomes null.
    QCOMPARE(endpoint.value("port").toInt(), 8080);
    const QJsonObject usb = endpoint.value("usb").toObject();
    QCOMPARE(sorted(usb.keys()), sorted({"adapterId", "deviceInstanceId", "displayName",
                                         "interfaceIndex", "localAddress", "prefixLength"}));
    QCOMPARE(usb.value("interfaceIndex").toInt(), 0);
    QCOMPARE(usb.value("localAddress").toString(), QString());
    QCOMPARE(usb.value("prefixLength"), QJsonValue(QJsonValue::Null));

    const QJsonObject control = camera.value("control").toObject();
    QCOMPARE(sorted(control.keys()), sorted({"acquired", "restorePending", "disconnecting",
                                             "shuttingDown", "closing", "safeToClose"}));
    const QJsonObject observation = camera.value("observation").toObject();
    QCOMPARE(observation.size(), 14);
    // Compared as a QJsonValue because toBool() would also return false for a missing key or a
    // null.
    QCOMPARE(observation.value("fresh"), QJsonValue(false));
    // Null means not known, which a reader has to be able to tell from a real false or 0.
    for (const char* key : {"ageMs", "receivedMonotonicMs", "lastKnownEncoding",
                            "confirmedEncoding", "lastKnownBusy", "usbControlled", "uiController",
                            "batteryPercent", "storageState", "freeBytes", "recordingDurationUs"})
        QCOMPARE(observation.value(key), QJsonValue(QJsonValue::Null));
    // Ownership has a word of its own for this case, since "none" would claim that nobody is
    // recording.
    QCOMPARE(observation.value("recordingOwnership").toString(), "unknown");

    const QJsonObject capture = camera.value("capture").toObject();
    QCOMPARE(sorted(capture.keys()),
             sorted({"phase", "sessionId", "previewState", "previewWanted", "hasLiveFrame",
                     "previewError", "error", "restoreError", "failure", "restoreFailure",
                     "startFailure", "settingsRestorePending", "canLeavePreview",
                     "selectedDurationSeconds", "sessionDurationSeconds", "elapsedSeconds",
                     "transferredBytes", "totalBytes", "blocksDisconnect", "blocksShutdown",
                     "savedFilePath"}));
    QCOMPARE(capture.value("phase").toString(), "Idle");
    QCOMPARE(capture.value("previewState").toString(), "Off");
    QCOMPARE(capture.value("sessionId"), QJsonValue(QJsonValue::Null));
    QCOMPARE(capture.value("elapsedSeconds"), QJsonValue(QJsonValue::Null));
    QCOMPARE(capture.value("selectedDurationSeconds").toInt(), 15);
    QCOMPARE(capture.value("transferredBytes").toString(), "0");

    const QJsonObject actions = camera.value("actions").toObject();
    QCOMPARE(sorted(actions.keys()),
             sorted({"discover", "cancel_discovery", "select", "connect", "disconnect",
                     "retry_connection", "start_recording", "select_recording_duration",
                     "save_recording", "cancel_recording_download", "restore_camera_settings",
                     "retry_live_preview", "reinitialize_camera"}));

    const QJsonObject errors = camera.value("errors").toObject();
    QCOMPARE(sorted(errors.keys()), sorted({"discovery", "connection", "command"}));
    // The error sources share one shape, so the same reading code serves them all. An error that
    // is not set keeps its object and reports the code "none" instead of vanishing.
    for (const QString& key : errors.keys()) {
        const QJsonObject error = errors.value(key).toObject();
        QCOMPARE(sorted(error.keys()),
                 sorted({"code", "detail", "httpStatus", "nativeCode", "outcomeUnknown"}));
        QCOMPARE(error.value("code").toString(), "none");
    }

    const QJsonObject features = camera.value("features").toObject();
    QCOMPARE(features.size(), 11);
    QCOMPARE(features.value("previewLens").toString(), "CameraDefault");
    QCOMPARE(features.value("recordingLens").toString(), "Linear");
    QCOMPARE(features.value("previewTransport").toString(), "usb_preview_mpegts");
    // QJsonArray equality depends on order, so the durations must keep this sequence. The default
    // selectedDurationSeconds of 15 checked above is its first entry.
    QCOMPARE(features.value("durationSeconds").toArray(), QJsonArray({15, 30, 60, 300}));
}

// The age is kNow - stamp, floored at 0. An observation is fresh when freshFlag and valid are both
// true, the stamp is not negative and the age is at most 3000 ms. Ownership is "unknown" unless
// fresh; after that external is considered before encoding, and with neither set it is "none".
void TestCameraJson::freshness_data()
{
    QTest::addColumn<qint64>("stamp");
    QTest::addColumn<bool>("freshFlag");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("encoding");
    QTest::addColumn<bool>("external");
    QTest::addColumn<QJsonValue>("age");
    QTest::addColumn<bool>("fresh");
    QTest::addColumn<QString>("ownership");

    // 1000000 - 997000 gives exactly 3000, and the limit itself still counts as fresh.
    QTest::addRow("3000 ms is fresh") << kNow - 3000 << true << true << false << false
                                      << QJsonValue(3000) << true << "none";
    // One millisecond more and ownership drops from "none" to "unknown", although the recorded
    // encoding value is the same in both rows.
    QTest::addRow("3001 ms is not") << kNow - 3001 << true << true << false << false
                                    << QJsonValue(3001) << false << "unknown";
    // 1000000 - 1000500 is -500, which is reported as 0 and passes the age limit. Being fresh and
    // encoding with no external recorder, it belongs to the application.
    QTest::addRow("stamp after the clock counts as 0") << kNow + 500 << true << true << true
                                                       << false << QJsonValue(0) << true
                                                       << "application";
    // An age of 10 ms would pass, but the session's flag overrides it, and neither encoding nor
    // external counts once freshness is lost.
    QTest::addRow("session says stale") << kNow - 10 << false << true << true << true
                                        << QJsonValue(10) << false << "unknown";
    // The age is still reported because it depends on the stamp alone; validity affects fresh and
    // the values that hang on it.
    QTest::addRow("invalid observation") << kNow - 10 << true << false << true << false
                                         << QJsonValue(10) << false << "unknown";
    // A negative stamp means that nothing was received, so the age is null and not 1000001, even
    // with the flag and validity both true.
    QTest::addRow("never received") << qint64(-1) << true << true << true << false
                                    << QJsonValue(QJsonValue::Null) << false << "unknown";
    QTest::addRow("someone else records") << kNow - 10 << true << true << true << true
                                          << QJsonValue(10) << true << "external";
    // Zero is an ordinary stamp and not a marker for a missing one: the age is the full 1000000
    // ms, far past the limit.
    QTest::addRow("stamp 0 is a stamp") << qint64(0) << true << true << false << false
                                        << QJsonValue(double(kNow)) << false << "unknown";
}

// Works out the remaining expectations from the row's own inputs. confirmedEncoding follows fresh
// while lastKnownEncoding follows valid alone, so old but valid data loses the first and keeps the
// second. In the 3001 ms row confirmedEncoding is null and lastKnownEncoding is false.
void TestCameraJson::freshness()
{
    QFETCH(qint64, stamp);
    QFETCH(bool, freshFlag);
    QFETCH(bool, valid);
    QFETCH(bool, encoding);
    QFETCH(bool, external);
    QFETCH(QJsonValue, age);
    QFETCH(bool, fresh);
    QFETCH(QString, ownership);

    CameraJsonInputs inputs;
    inputs.snapshot = observedSnapshot(stamp, freshFlag, valid, encoding, external);
    const QJsonObject observation =
        cameraJsonFrom(inputs, kNow).value("observation").toObject();
    QCOMPARE(observation.value("ageMs"), age);
    QCOMPARE(observation.value("fresh").toBool(), fresh);
    QCOMPARE(observation.value("recordingOwnership").toString(), ownership);
    QCOMPARE(observation.value("confirmedEncoding"),
             fresh ? QJsonValue(encoding) : QJsonValue(QJsonValue::Null));
    QCOMPARE(observation.value("lastKnownEncoding"),
             valid ? QJsonValue(encoding) : QJsonValue(QJsonValue::Null));
    QCOMPARE(observation.value("lastKnownBusy"),
             valid ? QJsonValue(true) : QJsonValue(QJsonValue::Null));
    // The stamp is passed on without the floor that applies to the age: kNow + 500 comes out as
    // 1000500 next to an age of 0.
    QCOMPARE(observation.value("receivedMonotonicMs"),
             stamp >= 0 ? QJsonValue(double(stamp)) : QJsonValue(QJsonValue::Null));
    // Expected in the invalid and stale rows too, so the battery level is not tied to freshness or
    // validity.
    QCOMPARE(observation.value("batteryPercent").toInt(), 80);
}

void TestCameraJson::statusNames_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("name");
    QTest::addRow("0") << 0 << "succeeded";
    QTest::addRow("1") << 1 << "rejected";
    QTest::addRow("2") << 2 << "failed";
    QTest::addRow("3") << 3 << "cancelled";
    QTest::addRow("4") << 4 << "uncertain";
    // The nearest values on either side of the named range 0 to 4. They fall back to a word,
    // unlike cameraErrorName(), which returns empty text for a code it has no name for.
    QTest::addRow("5") << 5 << "unknown";
    QTest::addRow("-1") << -1 << "unknown";
}

void TestCameraJson::statusNames()
{
    QFETCH(int, status);
    QFETCH(QString, name);
    QCOMPARE(operationStatusName(status), name);
}

// A name's position in the list is its code, from 0 for "none" to 17 for "recording_active".
// Inserting a name in the middle would shift the codes after it, so a new one goes at the end and
// the row for 18 moves up with it.
void TestCameraJson::errorNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    const QStringList names{"none", "unsupported_platform", "enumeration_failed",
                            "no_usb_interface", "discovery_failed", "invalid_selection", "busy",
                            "route_mismatch", "identity_mismatch", "unsupported_camera",
                            "transport_lost", "http_rejected", "invalid_response",
                            "control_not_confirmed", "external_control", "restore_pending",
                            "journal_failed", "recording_active"};
    for (int code = 0; code < names.size(); ++code)
        QTest::addRow("%d", code) << code << names.at(code);
    QTest::addRow("18 has no name") << 18 << "";
    QTest::addRow("-1 has no name") << -1 << "";
}

// Checks each code directly and again through cameraErrorJson(), so the two must agree for codes
// without a name as well. The other fields are the same in each row, which shows that they are
// passed on whatever the code is, even for "none".
void TestCameraJson::errorNames()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QCOMPARE(cameraErrorName(code), name);
    camera::CameraError error;
    error.code = code;
    error.detail = "why";
    error.httpStatus = 503;
    error.outcomeUnknown = true;
    const QJsonObject json = cameraErrorJson(error);
    QCOMPARE(json.value("code").toString(), name);
    QCOMPARE(json.value("detail").toString(), "why");
    QCOMPARE(json.value("httpStatus").toInt(), 503);
    QCOMPARE(json.value("outcomeUnknown"), QJsonValue(true));
}

// Many JSON readers hold numbers as doubles, which cannot represent every integer above 2^53. Byte
// counts and revisions are therefore written as decimal strings, and the values here are ones that
// such a conversion would damage.
void TestCameraJson::largeCountersAreExactStrings()
{
    CameraJsonInputs inputs;
    // 2^53 + 1 = 9007199254740993 is the first positive integer a double cannot hold; it would
    // round to a neighbour. Adding 2 gives 9007199254740995, which is odd and would be lost in the
    // same way.
    const qint64 big = (qint64(1) << 53) + 1;
    inputs.snapshot.capture.transferredBytes = big;
    inputs.snapshot.capture.totalBytes = big + 2;
    // Both counters use the top bit of an unsigned 64-bit value. Passing through a signed type
    // would turn this one into -1 and make the next one negative.
    inputs.snapshot.revision = ~quint64(0);
    inputs.snapshot.connectionEpoch = (quint64(1) << 63) + 7;
    const QJsonObject camera = cameraJsonFrom(inputs, kNow);
    const QJsonObject capture = camera.value("capture").toObject();
    QCOMPARE(capture.value("transferredBytes").toString(), "9007199254740993");
    QCOMPARE(capture.value("totalBytes").toString(), "9007199254740995");
    QCOMPARE(camera.value("cameraRevision").toString(), "18446744073709551615");
    QCOMPARE(camera.value("connectionEpoch").toString(), "9223372036854775815");
    // A negative count keeps its sign.
    inputs.snapshot.capture.transferredBytes = -5;
    QCOMPARE(cameraJsonFrom(inputs, kNow).value("capture").toObject().value("transferredBytes"),
             QJsonValue("-5"));
}

// Uses one filled and one empty candidate, and operations at different stages, to check that list
// order is kept and how absent parts are written.
void TestCameraJson::devicesAndOperations()
{
    CameraJsonInputs inputs;
    camera::CameraCandidate candidate;
    // Given in upper case with braces, and expected back in lower case without them.
    candidate.id = QUuid("{6E0F2D3A-1B2C-4D5E-8F90-A1B2C3D4E5F6}");
    candidate.identity.modelName = "HERO11 Black";
    candidate.identity.modelNumber = 58;
    candidate.endpoint.address = QHostAddress("172.25.190.51");
    candidate.endpoint.localAddress = QHostAddress("172.25.190.50");
    candidate.endpoint.prefixLength = 24;
    candidate.endpoint.interfaceIndex = 7;
    // The second candidate has a null id, which has to appear as JSON null and not as a string of
    // zeros.
    inputs.devices = {candidate, camera::CameraCandidate()};
    inputs.selectedCandidateId = "6e0f2d3a-1b2c-4d5e-8f90-a1b2c3d4e5f6";
    const QDateTime requested = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);

    // Initialised by position, so this line depends on the member order of CameraOperationView.
    // The first empty braces leave the completion time unset, which is expected as null below.
    CameraOperationView queued{QUuid::createUuid(), "discover", requested, {}, false, false, {}};
    CameraOperationView accepted = queued;
    accepted.operationId = QUuid::createUuid();
    accepted.acceptedByBackend = true;
    CameraOperationView uncertain = accepted;
    uncertain.operationId = QUuid::createUuid();
    // Once finished is set the state comes from the result status: 4 gives "uncertain", and the 9
    // used further down has no name and gives "unknown".
    uncertain.finished = true;
    uncertain.completedAtUtc = requested.addMSecs(5);
    uncertain.result.status = 4;
    uncertain.result.error.code = 10;
    // The copy keeps the operationId of the entry before it, so two entries share an id, and the
    // builder is expected to list both.
    CameraOperationView odd = uncertain;
    odd.result.status = 9;
    inputs.operations = {queued, accepted, uncertain, odd};
    inputs.pendingOperationId = queued.operationId;

    const QJsonObject camera = cameraJsonFrom(inputs, kNow);
    QCOMPARE(camera.value("selectedCandidateId").toString(), inputs.selectedCandidateId);
    const QJsonArray devices = camera.value("devices").toArray();
    QCOMPARE(devices.size(), 2);
    const QJsonObject device = devices.at(0).toObject();
    QCOMPARE(sorted(device.keys()), sorted({"candidateId", "identity", "endpoint"}));
    QCOMPARE(device.value("candidateId").toString(), "6e0f2d3a-1b2c-4d5e-8f90-a1b2c3d4e5f6");
    QCOMPARE(device.value("identity").toObject().value("modelNumber").toInt(), 58);
    const QJsonObject endpoint = device.value("endpoint").toObject();
    QCOMPARE(endpoint.value("address").toString(), "172.25.190.51");
    QCOMPARE(endpoint.value("usb").toObject().value("localAddress").toString(), "172.25.190.50");
    QCOMPARE(endpoint.value("usb").toObject().value("prefixLength").toInt(), 24);
    QCOMPARE(endpoint.value("usb").toObject().value("interfaceIndex").toInt(), 7);
    QCOMPARE(devices.at(1).toObject().value("candidateId"), QJsonValue(QJsonValue::Null));

    const QJsonArray operations = camera.value("operations").toArray();
    QCOMPARE(operations.size(), 4);
    // The ids are random on each run, so only their form can be checked: lower case, hyphenated
    // and without braces.
    const QRegularExpression uuidText("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    // Matched by index to inputs.operations above, so the two lists must be kept in the same
    // order.
    const QStringList states{"queued", "accepted", "uncertain", "unknown"};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject entry = operations.at(i).toObject();
        QCOMPARE(sorted(entry.keys()), sorted({"operationId", "action", "state",
                                               "acceptedByBackend", "finished", "requestedAtUtc",
                                               "completedAtUtc", "error"}));
        QVERIFY(uuidText.match(entry.value("operationId").toString()).hasMatch());
        QCOMPARE(entry.value("state").toString(), states.at(i));
        QCOMPARE(entry.value("requestedAtUtc").toString(), "2023-11-14T22:13:20.123Z");
    }
    QCOMPARE(operations.at(0).toObject().value("completedAtUtc"), QJsonValue(QJsonValue::Null));
    QCOMPARE(operations.at(0).toObject().value("error").toObject().value("code").toString(),
             "none");
    // The request time ends in .123 and completion was set 5 ms later, hence .128. An uncertain
    // outcome still has a completion time.
    QCOMPARE(operations.at(2).toObject().value("completedAtUtc").toString(),
             "2023-11-14T22:13:20.128Z");
    // Code 10 is the entry at index 10 of the list in errorNames_data().
    QCOMPARE(operations.at(2).toObject().value("error").toObject().value("code").toString(),
             "transport_lost");
    QCOMPARE(camera.value("pendingOperationId").toString(),
             queued.operationId.toString(QUuid::WithoutBraces));
}

// Each row names one change that the test applies to a copy of the inputs. With false the
// comparison form has to hide the change, with true it has to show it.
void TestCameraJson::comparisonDropsFastValues_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("comparisonChanges");
    QTest::addRow("camera revision") << "revision" << false;
    QTest::addRow("observation stamp and age") << "stamp" << false;
    QTest::addRow("battery") << "battery" << false;
    QTest::addRow("free space") << "free" << false;
    QTest::addRow("recording duration") << "duration" << false;
    QTest::addRow("elapsed seconds") << "elapsed" << false;
    QTest::addRow("download bytes") << "bytes" << false;
    QTest::addRow("live frame") << "frame" << false;
    QTest::addRow("encoding") << "encoding" << true;
    QTest::addRow("connection epoch") << "epoch" << true;
    QTest::addRow("status text") << "text" << true;
    // Nothing in the inputs changes here; the clock moves on by 5000 ms. The age grows from 100 to
    // 5100 and crosses the 3000 ms limit, so fresh flips. Age alone is hidden, but its effect on
    // freshness is not.
    QTest::addRow("freshness") << "fresh" << true;
}

// The strings tested here must match those in the _data method. One that matches no branch would
// leave both documents equal and fail at the first check.
void TestCameraJson::comparisonDropsFastValues()
{
    QFETCH(QString, change);
    QFETCH(bool, comparisonChanges);

    CameraJsonInputs before;
    before.snapshot = observedSnapshot(kNow - 100, true, true, false, false);
    // elapsedSeconds is null for a default capture, so the value is marked as known in both
    // documents; otherwise the "elapsed" row might not change anything.
    before.snapshot.capture.elapsedKnown = true;
    CameraJsonInputs after = before;
    qint64 now = kNow;
    auto& snapshot = after.snapshot;
    if (change == "revision")
        snapshot.revision = 99;
    else if (change == "stamp") {
        // The stamp moves by 50 and the clock by 20, so the age goes from 100 to 70 ms. Stamp and
        // age both differ while the observation stays fresh.
        snapshot.observation.receivedMonotonicMs += 50;
        now += 20;
    } else if (change == "battery")
        snapshot.observation.batteryPercent = 10;
    else if (change == "free")
        snapshot.observation.freeBytes = 1 << 20;
    else if (change == "duration")
        snapshot.observation.recordingDurationUs = 5;
    else if (change == "elapsed")
        snapshot.capture.elapsedSeconds = 3;
    else if (change == "bytes") {
        snapshot.capture.transferredBytes = 7;
        snapshot.capture.totalBytes = 8;
    } else if (change == "frame")
        after.hasLiveFrame = true;
    else if (change == "encoding")
        snapshot.observation.encoding = true;
    else if (change == "epoch")
        snapshot.connectionEpoch = 2;
    else if (change == "text")
        after.statusText = "Connected";
    else if (change == "fresh")
        now += 5000;

    const QJsonObject first = cameraJsonFrom(before, kNow);
    const QJsonObject second = cameraJsonFrom(after, now);
    // Proves that the change reaches the full document. Without this, a row expecting no
    // difference would also pass for a change that had no effect at all.
    QVERIFY(first != second);
    QCOMPARE(cameraComparisonJson(first) != cameraComparisonJson(second), comparisonChanges);

    const QJsonObject comparison = cameraComparisonJson(first);
    // The full document has 22 keys, so one is dropped here. Inside it the observation goes from
    // 14 keys to 9 and the capture from 21 to 17, matching the rows marked false: stamp, age,
    // battery, free space and duration in the first, elapsed time, two byte counts and the live
    // frame flag in the second.
    QCOMPARE(comparison.size(), 21);
    QVERIFY(!comparison.contains("cameraRevision"));
    QCOMPARE(comparison.value("observation").toObject().size(), 9);
    QCOMPARE(comparison.value("capture").toObject().size(), 17);
    QVERIFY(comparison.value("observation").toObject().contains("fresh"));
}

// Creates a QCoreApplication without GUI support, which suffices for plain data and lets the test
// run without a display.
QTEST_GUILESS_MAIN(TestCameraJson)
#include "tst_camera_json.moc"
