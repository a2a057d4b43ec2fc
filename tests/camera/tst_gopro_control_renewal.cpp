/*
 * Runs the GoPro USB control renewal against a fake camera and checks both how it ends and which
 * requests it sends. A run first checks the camera's identity, then goes through stages 0 to 5:
 * release the UI, switch wired USB off, switch it on, register the client, take the UI, confirm.
 * State readings between the commands decide what happens next, so a test steers a run by
 * presetting status values or by putting a fault on a path. An accepted run completes from the
 * event loop, which is why tests wait for the call count before they look at the result.
 */
#include "camera/gopro/gopro_control_renewal.h"
#include "tests/support/fake_gopro_camera.h"
#include "tests/support/fake_usb_camera_enumerator.h"

#include <QtTest>

using namespace vexo::camera;
using namespace vexo::camera::gopro;
using vexo::testing::FakeCameraFault;
using vexo::testing::FakeGoProCamera;
using vexo::testing::FakeUsbCameraEnumerator;

namespace {

// Holds what a completion delivered. The call count tells a completion that never ran from one
// that delivered default values.
struct Result {
    int calls = 0;
    CameraObservation observation;
    CameraError error;
};

// The returned function keeps a bare pointer, so the Result has to stay alive for as long as the
// renewal can still complete.
GoProControlRenewal::Completion recorder(Result* result)
{
    return [result](const CameraObservation& observation, const CameraError& error) {
        ++result->calls;
        result->observation = observation;
        result->error = error;
    };
}

// Request targets as the fake camera records them, query included. Faults are set on the path
// without the query, so one on wired_usb can hit the off command as well as the on command.
const QString info = QStringLiteral("/gp/gpControl/info");
const QString state = QStringLiteral("/gopro/camera/state");
const QString uiRelease = QStringLiteral("/gopro/camera/control/set_ui_controller?p=0");
const QString uiTake = QStringLiteral("/gopro/camera/control/set_ui_controller?p=2");
const QString usbOff = QStringLiteral("/gopro/camera/control/wired_usb?p=0");
const QString usbOn = QStringLiteral("/gopro/camera/control/wired_usb?p=1");
const QString clientInfo = QStringLiteral("/gopro/camera/analytics/set_client_info");

} // namespace

// Qt Test finds the private slots by name: init and cleanup surround each test function and each
// data row, and failures_data supplies the rows for failures.
class GoProControlRenewalTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void renewsHeldControl();
    void skipsSatisfiedCommands();
    void uiTakenBeforeUsbSwitch();
    void failures_data();
    void failures();
    void failingReadsEndAtLimitWithLastError();
    void unknownOutcomeThatTookEffectGoesOn();
    void busyResetsConfirmations();
    void secondStartIsRefused();
    void cancelRunsNoCompletion();

private:
    // The default limit of 30 s lies well past the 5 s that QTRY_COMPARE waits by default, so a
    // stuck run fails the wait instead of ending in the renewal's own timeout.
    std::unique_ptr<GoProControlRenewal> renewal(int limitMs = 30000);

    std::unique_ptr<FakeGoProCamera> camera_;
    std::shared_ptr<FakeUsbCameraEnumerator> enumerator_;
};

void GoProControlRenewalTest::init()
{
    camera_ = std::make_unique<FakeGoProCamera>(32);
    QString error;
    // When a check in init fails, Qt Test skips the test function, so a camera that could not
    // start gives one clear error.
    QVERIFY2(camera_->start(&error), qPrintable(error));
    // Control starts out held: 116 at 1 makes the renewal send the off command, and 114 at 2 makes
    // it release the UI first. Tests that set both to 0 see those two commands skipped.
    camera_->setStatus(116, 1);
    camera_->setStatus(114, 2);
    enumerator_ = std::make_shared<FakeUsbCameraEnumerator>();
}

void GoProControlRenewalTest::cleanup()
{
    camera_.reset();
}

std::unique_ptr<GoProControlRenewal> GoProControlRenewalTest::renewal(int limitMs)
{
    CameraTimeLimits limits;
    // A short poll interval keeps a full run, with its dozen or so state readings, quick.
    limits.renewalPollMs = 20;
    limits.renewalLimitMs = limitMs;
    limits.requestTimeoutMs = 1000;
    return std::make_unique<GoProControlRenewal>(enumerator_, limits);
}

void GoProControlRenewalTest::renewsHeldControl()
{
    // ignoreMessage also fails the test if the message does not appear, so these lines check the
    // log as well as quieten it. qInfo puts quotes around a QString, hence those around the serial
    // and the empty pair in the last message.
    QTest::ignoreMessage(QtInfoMsg, QStringLiteral("GoPro USB control renewal started \"%1\"").arg(camera_->serial()).toUtf8());
    for (int stage = 1; stage <= 5; ++stage)
        QTest::ignoreMessage(QtInfoMsg, QByteArray("GoPro USB control renewal stage ") + QByteArray::number(stage));
    QTest::ignoreMessage(QtInfoMsg, "GoPro USB control renewal finished 5 0 \"\" USB/UI 1 2");

    auto r = renewal();
    Result result;
    r->start(camera_->endpoint(), camera_->serial(), recorder(&result));
    QTRY_COMPARE(result.calls, 1);
    QCOMPARE(result.error.code, 0);
    QCOMPARE(result.observation.usbControlled, 1);
    QCOMPARE(result.observation.uiController, 2);
    // After the identity check, stages 0, 1, 2 and 4 each read the state, send their command and
    // read again to see its effect. Stage 3 reads and registers, without a reading of its own
    // afterwards. Stage 5 reads twice, checks the identity again and reads once more.
    QCOMPARE(camera_->requestPaths(), (QStringList{info, state, uiRelease, state, state, usbOff, state, state, usbOn,
                                                   state, state, clientInfo, state, uiTake, state, state, state, info,
                                                   state}));
    QVERIFY(!r->running());
}

void GoProControlRenewalTest::skipsSatisfiedCommands()
{
    camera_->setStatus(116, 0);
    camera_->setStatus(114, 0);
    auto r = renewal();
    Result result;
    r->start(camera_->endpoint(), camera_->serial(), recorder(&result));
    QTRY_COMPARE(result.calls, 1);
    QCOMPARE(result.error.code, 0);
    // Stages 0 and 1 now take one reading each and send nothing. From usbOn onwards the sequence
    // is the same as for held control.
    QCOMPARE(camera_->requestPaths(), (QStringList{info, state, state, state, usbOn, state, state, clientInfo, state,
                                                   uiTake, state, state, state, info, state}));
}

void GoProControlRenewalTest::uiTakenBeforeUsbSwitch()
{
    camera_->setStatus(114, 0);
    // Stage 0 is done at the first reading; at stage 1's first reading another client holds the UI.
    camera_->changeStatusAfterReads(1, 114, 2);
    auto r = renewal();
    Result result;
    r->start(camera_->endpoint(), camera_->serial(), recorder(&result));
    QTRY_COMPARE(result.calls, 1);
    // The same value 2 that stage 0 would release ends the run once it turns up later. The second
    // reading is the last request, so no USB command goes out.
    QCOMPARE(result.error.code, 14);
    QCOMPARE(result.error.detail, QStringLiteral("usb_control_renewal_ui_changed"));
    QCOMPARE(camera_->requestPaths(), (QStringList{info, state, state}));
}

void GoProControlRenewalTest::failures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("detail");
    // An empty detail means that only the code is compared.
    QTest::addRow("another camera") << "serial" << 8 << "usb_control_renewal_camera_changed";
    QTest::addRow("info fails") << "info500" << 11 << "";
    QTest::addRow("recording") << "encoding" << 17 << "usb_control_renewal_camera_recording";
    QTest::addRow("invalid state") << "invalid" << 12 << "usb_control_renewal_state_invalid";
    QTest::addRow("foreign ui value") << "ui1" << 14 << "usb_control_renewal_external_control";
    QTest::addRow("release refused") << "release400" << 11 << "";
    QTest::addRow("registration refused") << "client400" << 11 << "";
    QTest::addRow("usb never comes back") << "usbOnIgnored" << 13 << "usb_control_renewal_timeout";
}

void GoProControlRenewalTest::failures()
{
    QFETCH(QString, setup);
    QFETCH(int, code);
    QFETCH(QString, detail);

    QString serial = camera_->serial();
    FakeCameraFault fault;
    if (setup == QLatin1String("serial")) {
        // The camera is unchanged; the caller asks for a serial that differs from the one the
        // camera reports.
        serial = QStringLiteral("C3461325999999");
    } else if (setup == QLatin1String("info500")) {
        fault.httpStatus = 500;
        camera_->setFault(QStringLiteral("/gp/gpControl/info"), fault);
    } else if (setup == QLatin1String("encoding")) {
        camera_->setEncoding(true);
    } else if (setup == QLatin1String("invalid")) {
        camera_->setStatus(8, QJsonValue(QJsonValue::Undefined));
    } else if (setup == QLatin1String("ui1")) {
        camera_->setStatus(114, 1);
    } else if (setup == QLatin1String("release400")) {
        fault.httpStatus = 400;
        camera_->setFault(QStringLiteral("/gopro/camera/control/set_ui_controller"), fault);
    } else if (setup == QLatin1String("client400")) {
        fault.httpStatus = 400;
        camera_->setFault(QStringLiteral("/gopro/camera/analytics/set_client_info"), fault);
    } else if (setup == QLatin1String("usbOnIgnored")) {
        // With both values at 0 the off command is skipped, so the fault meets the on command in
        // stage 2. Readings keep succeeding but show no change, and the run ends with code 13 at
        // its limit.
        camera_->setStatus(116, 0);
        camera_->setStatus(114, 0);
        fault.replaceBody = true;
        fault.body = "{}"; // answered, but the camera does not switch
        camera_->setFault(QStringLiteral("/gopro/camera/control/wired_usb"), fault);
    }
    // The time limit leaves a loaded machine room for the steps before the wait for USB.
    auto r = renewal(setup == QLatin1String("usbOnIgnored") ? 2000 : 30000);
    Result result;
    r->start(camera_->endpoint(), serial, recorder(&result));
    QTRY_COMPARE_WITH_TIMEOUT(result.calls, 1, 15000);
    QCOMPARE(result.error.code, code);
    if (!detail.isEmpty())
        QCOMPARE(result.error.detail, detail);
    QVERIFY(!r->running());
    // Nothing more is sent after the end.
    const int sent = camera_->requests().size();
    // 100 ms spans several 20 ms poll intervals, so a poll timer left running would show up as an
    // extra request.
    QTest::qWait(100);
    QCOMPARE(camera_->requests().size(), sent);
}

void GoProControlRenewalTest::failingReadsEndAtLimitWithLastError()
{
    // The identity check passes, then every reading fails.
    FakeCameraFault fault;
    fault.httpStatus = 503;
    camera_->setFault(state, fault);
    // Long enough for several readings also on a loaded machine.
    auto r = renewal(2000);
    Result result;
    r->start(camera_->endpoint(), camera_->serial(), recorder(&result));
    QTRY_COMPARE_WITH_TIMEOUT(result.calls, 1, 15000);
    // The last reading's error is reported, not the timeout code 13 that a run gets when its
    // readings succeed but the awaited change does not come.
    QCOMPARE(result.error.code, 11);
    QCOMPARE(result.error.httpStatus, 503);
    // A failed reading is tried again at the next poll instead of ending the run.
    QVERIFY(camera_->requestCount(state) > 2);
}

void GoProControlRenewalTest::unknownOutcomeThatTookEffectGoesOn()
{
    FakeCameraFault hang;
    hang.hang = true;
    // The camera switches but does not answer. The request times out after 200 ms, and the next
    // reading shows the change, so the run must go on from there.
    hang.applyEffect = true;
    hang.remaining = 1;
    camera_->setFault(QStringLiteral("/gopro/camera/control/wired_usb"), hang); // the "off" command
    CameraTimeLimits limits;
    limits.renewalPollMs = 20;
    limits.requestTimeoutMs = 200;
    GoProControlRenewal r(enumerator_, limits);
    Result result;
    r.start(camera_->endpoint(), camera_->serial(), recorder(&result));
    QTRY_COMPARE_WITH_TIMEOUT(result.calls, 1, 10000);
    QCOMPARE(result.error.code, 0);
}

void GoProControlRenewalTest::busyResetsConfirmations()
{
    camera_->setStatus(116, 0);
    camera_->setStatus(114, 0);
    auto r = renewal();
    Result result;
    r->start(camera_->endpoint(), camera_->serial(), recorder(&result));
    QTRY_COMPARE(r->stage(), 5);
    // Drops the opening identity check from the record, so the first info found below is the one
    // made in stage 5.
    camera_->clearRequests();
    camera_->setBusyForReads(1);
    QTRY_COMPARE(result.calls, 1);
    QCOMPARE(result.error.code, 0);
    // However the busy reading fell, two calm confirming readings precede the identity check.
    const QStringList paths = camera_->requestPaths();
    const int identity = static_cast<int>(paths.indexOf(info));
    // Also catches an indexOf result of -1, before it is used as a position.
    QVERIFY(identity >= 2);
    QCOMPARE(paths.mid(identity - 2, 4), (QStringList{state, state, info, state}));
}

void GoProControlRenewalTest::secondStartIsRefused()
{
    auto r = renewal();
    Result first;
    Result second;
    r->start(camera_->endpoint(), camera_->serial(), recorder(&first));
    r->start(camera_->endpoint(), camera_->serial(), recorder(&second));
    // Checked without waiting: the refusal arrives before start returns. It carries an observation
    // with no reading in it, and the first run carries on undisturbed.
    QCOMPARE(second.calls, 1);
    QCOMPARE(second.error.code, 6);
    QCOMPARE(second.error.detail, QStringLiteral("usb_control_renewal_in_progress"));
    QCOMPARE(second.observation.usbControlled, -1);
    QTRY_COMPARE(first.calls, 1);
    QCOMPARE(first.error.code, 0);
}

void GoProControlRenewalTest::cancelRunsNoCompletion()
{
    camera_->setStatus(116, 0);
    camera_->setStatus(114, 0);
    FakeCameraFault slow;
    slow.delayMs = 150;
    camera_->setFault(QStringLiteral("/gopro/camera/control/wired_usb"), slow);
    auto r = renewal();
    Result result;
    r->start(camera_->endpoint(), camera_->serial(), recorder(&result));
    // 116 is 0, so the one wired_usb request is the on command of stage 2. Its answer is held back
    // for 150 ms, which leaves time to cancel while it is pending.
    QTRY_COMPARE(camera_->requestCount(QStringLiteral("/gopro/camera/control/wired_usb")), 1);
    QCOMPARE(r->stage(), 2);
    r->cancel();
    QVERIFY(!r->running());
    // Waits past the delayed answer, which must neither complete the cancelled run nor move it on
    // to registration in stage 3.
    QTest::qWait(300);
    QCOMPARE(result.calls, 0);
    QCOMPARE(camera_->requestCount(QStringLiteral("/gopro/camera/analytics/set_client_info")), 0);

    // A later start runs normally.
    r->start(camera_->endpoint(), camera_->serial(), recorder(&result));
    QTRY_COMPARE(result.calls, 1);
    QCOMPARE(result.error.code, 0);
}

// The class with Q_OBJECT sits in a .cpp file, so the .moc include below has to bring in its
// meta-object code. The main function provides the QCoreApplication whose event loop the sockets
// and timers need.
QTEST_GUILESS_MAIN(GoProControlRenewalTest)
#include "tst_gopro_control_renewal.moc"
