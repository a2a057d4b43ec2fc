/*
 * Checks how JSON answers from the camera become numbers, observations and identities, working
 * from literal text with no camera or network involved. Most tests come in pairs: the _data
 * function declares typed columns and adds rows, and its partner runs once per row, parses the
 * bytes and compares the result with the columns. A number that is absent or rejected is reported
 * as -1, so rows just inside and just outside a limit together pin down the accepted range.
 * Identity is tested in two steps, parsing and then judging, because a parsed identity can hold a
 * usable model number and still be refused.
 */
#include "camera/gopro/gopro_parsing.h"

#include <QJsonDocument>
#include <QtTest>

using namespace vexo::camera;
using namespace vexo::camera::gopro;

namespace {

// Malformed text yields an empty object here rather than a failure, so a typo in a literal shows
// up as missing fields in the parsed result.
QJsonObject object(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

class GoProParsingTest : public QObject {
    Q_OBJECT

private slots:
    void integers_data();
    void integers();
    void observation_data();
    void observation();
    void observationIsStamped();
    void identity_data();
    void identity();
    void apiVersion_data();
    void apiVersion();
};

// Negative numbers pass through unchanged, so readInteger alone cannot tell a genuine -1 from a
// rejected value; range checks have to come from its callers.
void GoProParsingTest::integers_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("expected");
    QTest::addRow("number") << QByteArray("42") << qint64(42);
    QTest::addRow("negative number") << QByteArray("-7") << qint64(-7);
    QTest::addRow("numeric string") << QByteArray("\"42\"") << qint64(42);
    // Larger than the 32-bit maximum of 2147483647, so text has to be converted in 64 bits.
    QTest::addRow("large string") << QByteArray("\"9000000000000\"") << qint64(9000000000000);
    // A fraction is refused, not rounded or truncated: 1.5 gives neither 1 nor 2.
    QTest::addRow("fraction") << QByteArray("1.5") << qint64(-1);
    QTest::addRow("text") << QByteArray("\"abc\"") << qint64(-1);
    QTest::addRow("string with space") << QByteArray("\"4 2\"") << qint64(-1);
    QTest::addRow("boolean") << QByteArray("true") << qint64(-1);
    QTest::addRow("null") << QByteArray("null") << qint64(-1);
    QTest::addRow("object") << QByteArray("{}") << qint64(-1);
    QTest::addRow("array") << QByteArray("[1]") << qint64(-1);
}

void GoProParsingTest::integers()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, expected);
    // A JSON document has an object or array at its root, so the bare value is wrapped, for
    // example 42 becomes {"v":42}, and then read back by key.
    const QJsonObject holder = QJsonDocument::fromJson("{\"v\":" + value + "}").object();
    QCOMPARE(readInteger(holder.value(QLatin1String("v"))), expected);
}

// Rows build up from the least that is accepted: an observation is valid only when keys 10 and 8
// both hold usable flags. The other keys are optional, and a missing or out-of-range one turns
// just its own field into -1.
void GoProParsingTest::observation_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("encoding");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<int>("battery");
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<qint64>("durationUs");
    QTest::addColumn<int>("usb");
    QTest::addColumn<int>("ui");
    QTest::addColumn<int>("storage");

    QTest::addRow("idle") << QByteArray(R"({"status":{"10":0,"8":0}})") << true << false << false << -1 << qint64(-1)
                          << qint64(-1) << -1 << -1 << -1;
    QTest::addRow("encoding as text") << QByteArray(R"({"status":{"10":"1","8":0}})") << true << true << false << -1
                                      << qint64(-1) << qint64(-1) << -1 << -1 << -1;
    // A flag must be 0 or 1. With 2 the whole observation is invalid and encoding falls back to
    // false.
    QTest::addRow("encoding 2") << QByteArray(R"({"status":{"10":2,"8":0}})") << false << false << false << -1
                                << qint64(-1) << qint64(-1) << -1 << -1 << -1;
    // Encoding is still reported as true although the observation is invalid, so code using these
    // fields has to check valid first.
    QTest::addRow("busy missing") << QByteArray(R"({"status":{"10":1}})") << false << true << false << -1 << qint64(-1)
                                  << qint64(-1) << -1 << -1 << -1;
    QTest::addRow("no status") << QByteArray(R"({"settings":{}})") << false << false << false << -1 << qint64(-1)
                               << qint64(-1) << -1 << -1 << -1;
    // Shows the key for each field and the unit conversions: 54 counts units of 1024 bytes, so 1
    // becomes 1024, and 13 counts seconds, so 5 becomes 5000000 microseconds.
    QTest::addRow("full") << QByteArray(R"({"status":{"10":0,"8":1,"116":1,"114":2,"70":100,"33":0,"54":1,"13":5}})")
                          << true << false << true << 100 << qint64(1024) << qint64(5000000) << 1 << 2 << 0;
    QTest::addRow("battery 101") << QByteArray(R"({"status":{"10":0,"8":0,"70":101}})") << true << false << false << -1
                                 << qint64(-1) << qint64(-1) << -1 << -1 << -1;
    QTest::addRow("battery -5") << QByteArray(R"({"status":{"10":0,"8":0,"70":-5}})") << true << false << false << -1
                                << qint64(-1) << qint64(-1) << -1 << -1 << -1;
    // The highest accepted value, 9000000000000, gives 9216000000000000 bytes, which fits easily
    // in a qint64. The next row is one higher and is dropped to -1.
    QTest::addRow("free space limit") << QByteArray(R"({"status":{"10":0,"8":0,"54":9000000000000}})") << true << false
                                      << false << -1 << qint64(9000000000000) * 1024 << qint64(-1) << -1 << -1 << -1;
    QTest::addRow("free space above limit") << QByteArray(R"({"status":{"10":0,"8":0,"54":"9000000000001"}})") << true
                                            << false << false << -1 << qint64(-1) << qint64(-1) << -1 << -1 << -1;
    QTest::addRow("free space negative") << QByteArray(R"({"status":{"10":0,"8":0,"54":-1}})") << true << false
                                         << false << -1 << qint64(-1) << qint64(-1) << -1 << -1 << -1;
    // The cast comes before the multiplication because 999999999 * 1000000 would overflow an int.
    QTest::addRow("duration limit") << QByteArray(R"({"status":{"10":1,"8":0,"13":999999999}})") << true << true
                                    << false << -1 << qint64(-1) << qint64(999999999) * 1000000 << -1 << -1 << -1;
    QTest::addRow("duration above limit") << QByteArray(R"({"status":{"10":1,"8":0,"13":1000000000}})") << true
                                          << true << false << -1 << qint64(-1) << qint64(-1) << -1 << -1 << -1;
}

// QTEST compares a field with the named column and needs both to have exactly the same type, so
// changing a field's type means changing its addColumn line too.
void GoProParsingTest::observation()
{
    QFETCH(QByteArray, answer);
    const CameraObservation o = parseCameraObservation(QJsonDocument::fromJson(answer).object());
    QTEST(o.valid, "valid");
    QTEST(o.encoding, "encoding");
    QTEST(o.busy, "busy");
    QTEST(o.batteryPercent, "battery");
    QTEST(o.freeBytes, "freeBytes");
    QTEST(o.recordingDurationUs, "durationUs");
    QTEST(o.usbControlled, "usb");
    QTEST(o.uiController, "ui");
    QTEST(o.storageState, "storage");
}

// The start time is taken before parsing and on QElapsedTimer's reference clock, so the stamp can
// only be equal or later if it uses that same clock. Wall-clock time would not be comparable.
void GoProParsingTest::observationIsStamped()
{
    QElapsedTimer clock;
    clock.start();
    const qint64 before = clock.msecsSinceReference();
    const CameraObservation o = parseCameraObservation(object(R"({"status":{"10":0,"8":0}})"));
    QVERIFY(o.receivedMonotonicMs >= before);
}

// Code 0 is accepted, 12 means a needed field is missing or has the wrong type, and 9 means a
// complete identity of another model, with the model name as the detail.
void GoProParsingTest::identity_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("modelNumber");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("detail");

    QTest::addRow("hero11") << QByteArray(R"({"info":{"model_name":"HERO11 Black","model_number":58,
        "serial_number":"C3461325012345","firmware_version":"H22.01.02.32.00"}})") << 58 << 0 << "";
    QTest::addRow("model number as text") << QByteArray(R"({"info":{"model_name":"HERO11 Black","model_number":"58",
        "serial_number":"C3461325012345","firmware_version":"H22.01.02.32.00"}})") << 58 << 0 << "";
    // The name sits at the root instead of under info, so nothing is read and even the model
    // number stays -1.
    QTest::addRow("no info") << QByteArray(R"({"model_name":"HERO11 Black"})") << -1 << 12
                             << "Incomplete camera identity";
    QTest::addRow("no serial") << QByteArray(R"({"info":{"model_name":"HERO11 Black","model_number":58,
        "firmware_version":"H22.01.02.32.00"}})") << 58 << 12 << "Incomplete camera identity";
    // Text is accepted for the model number, but a number is not accepted for the serial.
    QTest::addRow("serial as number") << QByteArray(R"({"info":{"model_name":"HERO11 Black","model_number":58,
        "serial_number":12345,"firmware_version":"H22.01.02.32.00"}})") << 58 << 12 << "Incomplete camera identity";
    // Name and number must both match: here the name is right and 57 is not. The next row has the
    // right number and fails on letter case alone.
    QTest::addRow("model 57") << QByteArray(R"({"info":{"model_name":"HERO11 Black","model_number":57,
        "serial_number":"C1","firmware_version":"H22"}})") << 57 << 9 << "HERO11 Black";
    QTest::addRow("other case") << QByteArray(R"({"info":{"model_name":"HERO11 BLACK","model_number":58,
        "serial_number":"C1","firmware_version":"H22"}})") << 58 << 9 << "HERO11 BLACK";
    QTest::addRow("hero12") << QByteArray(R"({"info":{"model_name":"HERO12 Black","model_number":62,
        "serial_number":"C1","firmware_version":"H23"}})") << 62 << 9 << "HERO12 Black";
}

// The info answer carries no API version, so both parts must still be -1 after parsing;
// checkApiVersion fills them in later.
void GoProParsingTest::identity()
{
    QFETCH(QByteArray, answer);
    const CameraIdentity identity = parseCameraIdentity(QJsonDocument::fromJson(answer).object());
    QTEST(identity.modelNumber, "modelNumber");
    QCOMPARE(identity.apiMajor, -1);
    QCOMPARE(identity.apiMinor, -1);
    const CameraError error = checkCameraIdentity(identity);
    QTEST(error.code, "code");
    QTEST(error.detail, "detail");
    QCOMPARE(error.httpStatus, 0);
    QVERIFY(!error.outcomeUnknown);
}

// Only the exact text "2.0" passes. The JSON number 2.0 is refused as well, since it is not a
// string.
void GoProParsingTest::apiVersion_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("accepted");
    QTest::addRow("2.0") << QByteArray(R"({"version":"2.0"})") << true;
    QTest::addRow("number 2.0") << QByteArray(R"({"version":2.0})") << false;
    QTest::addRow("2.0.1") << QByteArray(R"({"version":"2.0.1"})") << false;
    QTest::addRow("1.0") << QByteArray(R"({"version":"1.0"})") << false;
    QTest::addRow("missing") << QByteArray(R"({})") << false;
}

// The identity is written only on success: the answer "1.0" leaves apiMajor at -1 rather than 1.
void GoProParsingTest::apiVersion()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, accepted);
    CameraIdentity identity;
    const CameraError error = checkApiVersion(QJsonDocument::fromJson(answer).object(), &identity);
    QCOMPARE(error.ok(), accepted);
    QCOMPARE(identity.apiMajor, accepted ? 2 : -1);
    QCOMPARE(identity.apiMinor, accepted ? 0 : -1);
    if (!accepted) {
        QCOMPARE(error.code, 9);
        QCOMPARE(error.detail, QStringLiteral("Open GoPro API is not 2.0"));
    }
}

// Runs on a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(GoProParsingTest)
#include "tst_gopro_parsing.moc"
