/*
 * Checks how the GoPro HTTP client turns request kinds into GET requests, and answers or failures
 * into one callback with a JSON object and an error. Tests put a fault on a path of the fake
 * camera, send a request, and wait for the callback through the event loop. Much of the checking
 * concerns outcomeUnknown, which is set when a mutating request may or may not have taken effect
 * and stays false for queries. The fake enumerator stands in for the route check that comes before
 * sending. The last tests cover aborting and destroying a client with requests still pending.
 */
#include "camera/gopro/gopro_http_client.h"
#include "tests/support/fake_gopro_camera.h"
#include "tests/support/fake_usb_camera_enumerator.h"

#include <QNetworkReply>
#include <QtTest>

using namespace vexo::camera;
using namespace vexo::camera::gopro;
using vexo::testing::FakeCameraFault;
using vexo::testing::FakeGoProCamera;
using vexo::testing::FakeUsbCameraEnumerator;

namespace {

// Holds what one callback delivered. Tests with several requests give each its own Outcome, so a
// callback that is lost or mixed up shows.
struct Outcome {
    int calls = 0;
    QJsonObject answer;
    CameraError error;
};

// Captures a bare pointer: the Outcome must outlive the client, or at least the last moment at
// which the client can run the callback.
GoProResponseCallback recorder(Outcome* outcome)
{
    return [outcome](const QJsonObject& answer, const CameraError& error) {
        ++outcome->calls;
        outcome->answer = answer;
        outcome->error = error;
    };
}

} // namespace

// Slots ending in _data fill the table for the slot of the same name, and init and cleanup run
// around each row, so faults and recorded requests do not carry over.
class GoProHttpClientTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void requestKinds_data();
    void requestKinds();
    void errorMapping_data();
    void errorMapping();
    void chunkedAnswers_data();
    void chunkedAnswers();
    void routeFailureNeverSends();
    void unansweredMutatingRequestTimesOut();
    void oversizedAnswerIsAborted_data();
    void oversizedAnswerIsAborted();
    void refusedAndClosedConnections();
    void abortAllRunsEveryCallback();
    void destroyedClientRunsNoCallback();

private:
    // Sends one request of `kind` while `path` answers with `fault`; the request must end with
    // exactly one callback and leave nothing outstanding.
    void sendUnderFault(int kind, const QString& path, const FakeCameraFault& fault, Outcome* outcome);

    std::unique_ptr<FakeGoProCamera> camera_;
    std::shared_ptr<FakeUsbCameraEnumerator> enumerator_;
};

void GoProHttpClientTest::init()
{
    camera_ = std::make_unique<FakeGoProCamera>(31);
    QString error;
    QVERIFY2(camera_->start(&error), qPrintable(error));
    enumerator_ = std::make_shared<FakeUsbCameraEnumerator>();
}

void GoProHttpClientTest::cleanup()
{
    camera_.reset();
    enumerator_.reset();
}

// The QTRY and QCOMPARE macros return only from this helper when they fail. Callers therefore
// check QTest::currentTestFailed() before they read the outcome.
void GoProHttpClientTest::sendUnderFault(int kind, const QString& path, const FakeCameraFault& fault,
                                         Outcome* outcome)
{
    camera_->setFault(path, fault);
    GoProHttpClient client(enumerator_);
    client.send(camera_->endpoint(), kind, recorder(outcome));
    QTRY_COMPARE(outcome->calls, 1);
    // The client is destroyed on return, so this has to be checked here.
    QCOMPARE(client.outstandingCount(), 0);
}

void GoProHttpClientTest::requestKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<bool>("mutating");
    // Kinds are written as plain numbers so that the table pins the numeric values as well as the
    // targets.
    QTest::addRow("0 info") << 0 << 0 << 0 << "/gp/gpControl/info" << false;
    QTest::addRow("1 version") << 1 << 0 << 0 << "/gopro/version" << false;
    QTest::addRow("2 state") << 2 << 0 << 0 << "/gopro/camera/state" << false;
    QTest::addRow("3 wired usb on") << 3 << 0 << 0 << "/gopro/camera/control/wired_usb?p=1" << true;
    QTest::addRow("4 wired usb off") << 4 << 0 << 0 << "/gopro/camera/control/wired_usb?p=0" << true;
    QTest::addRow("5 client info") << 5 << 0 << 0 << "/gopro/camera/analytics/set_client_info" << true;
    // Both arguments are 9, yet the target has p=2: this kind ignores them.
    QTest::addRow("6 ui external") << 6 << 9 << 9 << "/gopro/camera/control/set_ui_controller?p=2" << true;
    // a is 0 and b is 5. The expected p=0 shows that the value comes from a; taking b would give
    // p=5.
    QTest::addRow("7 ui value") << 7 << 0 << 5 << "/gopro/camera/control/set_ui_controller?p=0" << true;
    QTest::addRow("8 keep alive") << 8 << 0 << 0 << "/gopro/camera/keep_alive" << false;
    QTest::addRow("9 presets") << 9 << 0 << 0 << "/gopro/camera/presets/get" << false;
    // The preset id also comes from a, while the setting row below uses a for the setting and b
    // for the option.
    QTest::addRow("10 load preset") << 10 << 65536 << 0 << "/gopro/camera/presets/load?id=65536" << true;
    QTest::addRow("11 setting") << 11 << 134 << 2 << "/gopro/camera/setting?setting=134&option=2" << true;
    QTest::addRow("12 media list") << 12 << 0 << 0 << "/gopro/media/list" << false;
    QTest::addRow("13 stream start") << 13 << 0 << 0 << "/gopro/camera/stream/start?port=8554" << true;
    QTest::addRow("14 stream stop") << 14 << 0 << 0 << "/gopro/camera/stream/stop" << true;
    QTest::addRow("15 shutter") << 15 << 0 << 0 << "/gopro/camera/shutter/start" << true;
}

void GoProHttpClientTest::requestKinds()
{
    QFETCH(int, kind);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(QString, sent);
    QFETCH(bool, mutating);

    // The flag is checked on the target itself, because a successful request does not reveal it:
    // outcomeUnknown matters only on failure.
    QCOMPARE(goProRequestTarget(kind, a, b).mutating, mutating);

    GoProHttpClient client(enumerator_);
    Outcome outcome;
    client.send(camera_->endpoint(), kind, recorder(&outcome), a, b);
    QTRY_COMPARE(outcome.calls, 1);
    QCOMPARE(outcome.error.code, 0);
    QCOMPARE(camera_->requestPaths(), QStringList{sent});
    const auto request = camera_->requests().constFirst();
    QCOMPARE(request.method, QStringLiteral("GET"));
    QCOMPARE(request.headers.value("user-agent"), QByteArray("VEXO-Vidizi/OpenGoPro"));
    // One route check for one request: the check is neither skipped nor repeated.
    QCOMPARE(enumerator_->routeCheckCount(), 1);
}

void GoProHttpClientTest::errorMapping_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("outcomeUnknown");
    QTest::addColumn<bool>("answerKept");
    QTest::addColumn<QString>("detail");

    const QString state = QStringLiteral("/gopro/camera/state");
    const QString shutter = QStringLiteral("/gopro/camera/shutter/start");
    // An empty body with status 200 counts as success and gives an empty answer.
    QTest::addRow("empty 200") << 2 << state << 200 << QByteArray() << 0 << false << false << "";
    QTest::addRow("array body") << 2 << state << 200 << QByteArray("[]") << 12 << false << false
                                << "Invalid or oversized JSON response";
    // The same broken answer as in the row above, but for a command: the camera may have acted
    // before answering, so the outcome is unknown.
    QTest::addRow("array body mutating") << 15 << shutter << 200 << QByteArray("[]") << 12 << true << false
                                         << "Invalid or oversized JSON response";
    QTest::addRow("not json") << 2 << state << 200 << QByteArray("{\"status\":") << 12 << false << false
                              << "Invalid or oversized JSON response";
    // 0, "0", false and null in the error field all mean success, and the answer is passed on.
    QTest::addRow("error 0") << 2 << state << 200 << QByteArray("{\"error\":0}") << 0 << false << true << "";
    QTest::addRow("error \"0\"") << 2 << state << 200 << QByteArray("{\"error\":\"0\"}") << 0 << false << true << "";
    QTest::addRow("error false") << 2 << state << 200 << QByteArray("{\"error\":false}") << 0 << false << true << "";
    QTest::addRow("error null") << 2 << state << 200 << QByteArray("{\"error\":null}") << 0 << false << true << "";
    // A readable error in a 200 answer is a definite refusal, so the outcome is known even for a
    // command. The answer is handed over together with the error.
    QTest::addRow("error 1") << 15 << shutter << 200 << QByteArray("{\"error\":1}") << 11 << false << true
                             << "{\"error\":1}";
    QTest::addRow("error busy") << 2 << state << 200 << QByteArray("{\"error\":\"busy\"}") << 11 << false << true
                                << "{\"error\":\"busy\"}";
    QTest::addRow("error object") << 2 << state << 200 << QByteArray("{\"error\":{}}") << 11 << false << true
                                  << "{\"error\":{}}";
    // A 5xx status leaves open whether a command took effect.
    QTest::addRow("503 mutating") << 15 << shutter << 503 << QByteArray("{}") << 11 << true << false << "";
    QTest::addRow("500 mutating") << 15 << shutter << 500 << QByteArray() << 11 << true << false << "";
    // A 4xx status means that the command was turned down, so its outcome is known.
    QTest::addRow("404 mutating") << 15 << shutter << 404 << QByteArray("{}") << 11 << false << false << "";
    QTest::addRow("400 mutating") << 15 << shutter << 400 << QByteArray() << 11 << false << false << "";
    QTest::addRow("503 query") << 2 << state << 503 << QByteArray("{}") << 11 << false << false << "";
}

void GoProHttpClientTest::errorMapping()
{
    QFETCH(int, kind);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    QFETCH(bool, outcomeUnknown);
    QFETCH(bool, answerKept);
    QFETCH(QString, detail);

    FakeCameraFault fault;
    // For 200 the fault's own default status stays in place, and only the body is replaced.
    if (status != 200)
        fault.httpStatus = status;
    fault.body = body;
    fault.replaceBody = true;
    Outcome outcome;
    sendUnderFault(kind, path, fault, &outcome);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(outcome.error.code, code);
    QCOMPARE(outcome.error.outcomeUnknown, outcomeUnknown);
    // A success reports 0 and not 200. A 200 answer with an unusable body, code 12, does keep its
    // 200.
    QCOMPARE(outcome.error.httpStatus, code == 0 ? 0 : status);
    QCOMPARE(!outcome.answer.isEmpty(), answerKept);
    if (!detail.isEmpty())
        QCOMPARE(outcome.error.detail, detail);
    // Code 11 with status 200 comes from the error field in the body, where the detail is compared
    // exactly above. For a real HTTP error the detail starts with other text, so only its ending
    // is checked.
    if (code == 11 && status != 200) {
        QVERIFY(outcome.error.nativeCode != 0);
        if (!body.isEmpty())
            QVERIFY2(outcome.error.detail.endsWith(QStringLiteral("; response=") + QString::fromUtf8(body)),
                     qPrintable(outcome.error.detail));
    }
}

void GoProHttpClientTest::chunkedAnswers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("chunks");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("outcomeUnknown");

    const QString state = QStringLiteral("/gopro/camera/state");
    const QString shutter = QStringLiteral("/gopro/camera/shutter/start");
    // The body is raw chunk framing: 5 bytes {"a": and then 2 bytes 1} join to {"a":1}, and the
    // chunk of size 0 ends the answer.
    QTest::addRow("well formed") << 2 << state << QByteArray("5\r\n{\"a\":\r\n2\r\n1}\r\n0\r\n\r\n") << 0 << false;
    QTest::addRow("chunk size not hex") << 2 << state << QByteArray("zz\r\n{\"a\":1}\r\n0\r\n\r\n") << 12 << false;
    QTest::addRow("chunk size not hex mutating") << 15 << shutter << QByteArray("q7\r\n{}\r\n0\r\n\r\n") << 12 << true;
    // The first chunk is valid, so part of the body has arrived by the time decoding fails. That
    // part must not reach the caller.
    QTest::addRow("second chunk size broken") << 2 << state << QByteArray("5\r\n{\"a\":\r\n!!\r\n1}\r\n0\r\n\r\n") << 12 << false;
}

// A chunked answer that cannot be decoded is an invalid answer, never an empty success.
void GoProHttpClientTest::chunkedAnswers()
{
    QFETCH(int, kind);
    QFETCH(QString, path);
    QFETCH(QByteArray, chunks);
    QFETCH(int, code);
    QFETCH(bool, outcomeUnknown);

    FakeCameraFault fault;
    fault.body = chunks;
    fault.replaceBody = true;
    fault.chunked = true;
    Outcome outcome;
    sendUnderFault(kind, path, fault, &outcome);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(outcome.error.code, code);
    QCOMPARE(outcome.error.outcomeUnknown, outcomeUnknown);
    if (code == 0)
        QCOMPARE(outcome.answer, (QJsonObject{{QStringLiteral("a"), 1}}));
    else
        QVERIFY(outcome.answer.isEmpty());
}

void GoProHttpClientTest::routeFailureNeverSends()
{
    const CameraError route =
        CameraError::make(CameraErrorCode::RouteMismatch, QStringLiteral("Camera route is not the selected USB adapter"));
    // The error stays set for the route check that send makes, so the request is stopped before it
    // reaches the camera.
    enumerator_->setRouteError(route);
    GoProHttpClient client(enumerator_);
    Outcome outcome;
    client.send(camera_->endpoint(), GoProRequestKind::ShutterStart, recorder(&outcome));
    // The callback must not run inside send, even when the failure is known at once. Callers can
    // finish their own bookkeeping before it arrives.
    QCOMPARE(outcome.calls, 0);
    QTRY_COMPARE(outcome.calls, 1);
    // The route error is passed through unchanged, not wrapped in a network error.
    QVERIFY(outcome.error == route);
    QVERIFY(outcome.answer.isEmpty());
    QVERIFY(camera_->requests().isEmpty());
}

void GoProHttpClientTest::unansweredMutatingRequestTimesOut()
{
    FakeCameraFault hang;
    hang.hang = true;
    camera_->setFault(QStringLiteral("/gopro/camera/control/wired_usb"), hang);
    camera_->setFault(QStringLiteral("/gopro/camera/state"), hang);

    // The last argument shortens the request timeout to 300 ms. Both requests wait at the same
    // time, and each one times out for itself.
    GoProHttpClient client(enumerator_, nullptr, 300);
    Outcome command;
    Outcome query;
    client.send(camera_->endpoint(), GoProRequestKind::WiredUsbControlOn, recorder(&command));
    client.send(camera_->endpoint(), GoProRequestKind::CameraState, recorder(&query));
    QTRY_COMPARE_WITH_TIMEOUT(command.calls, 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(query.calls, 1, 5000);
    QCOMPARE(command.error.code, 10);
    // No status line arrived, so there is no HTTP status to report.
    QCOMPARE(command.error.httpStatus, 0);
    QVERIFY(command.error.outcomeUnknown);
    QCOMPARE(query.error.code, 10);
    QVERIFY(!query.error.outcomeUnknown);
}

void GoProHttpClientTest::oversizedAnswerIsAborted_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("outcomeUnknown");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("aborted");
    const qint64 mib = 1024 * 1024;
    // 2 MiB is too much for an ordinary answer, whether it belongs to a query or to a command.
    QTest::addRow("query") << 2 << "/gopro/camera/state" << false << 2 * mib << true;
    QTest::addRow("command") << 11 << "/gopro/camera/setting" << true << 2 * mib << true;
    // The media list of a full card passes 1 MiB long before it reaches its entry limit.
    QTest::addRow("media list of a full card") << 12 << "/gopro/media/list" << false << 12 * mib << false;
    // One byte over the client's own constant, so the row still tests the boundary if the limit is
    // changed.
    QTest::addRow("media list beyond its own limit")
        << 12 << "/gopro/media/list" << false << GoProHttpClient::maximumMediaListBodyBytes + 1 << true;
}

void GoProHttpClientTest::oversizedAnswerIsAborted()
{
    QFETCH(int, kind);
    QFETCH(QString, path);
    QFETCH(bool, outcomeUnknown);
    QFETCH(qint64, bytes);
    QFETCH(bool, aborted);

    FakeCameraFault big;
    big.oversizeBytes = bytes;
    camera_->setFault(path, big);
    GoProHttpClient client(enumerator_);
    Outcome outcome;
    // 134 and 2 fill in the query of the setting command, kind 11.
    client.send(camera_->endpoint(), kind, recorder(&outcome), 134, 2);
    QTRY_COMPARE_WITH_TIMEOUT(outcome.calls, 1, 20000);
    if (!aborted) {
        QCOMPARE(outcome.error.code, 0);
        // The body is {"pad":"..."}, whose frame takes 10 characters. For 12 MiB that leaves
        // 12582912 - 10 = 12582902 characters, so nothing was cut off.
        QCOMPARE(outcome.answer.value(QStringLiteral("pad")).toString().size(), bytes - 10);
        return;
    }
    QCOMPARE(outcome.error.code, 11);
    // The headers had already arrived when the client cancelled the reply, so the status is 200
    // although the request failed.
    QCOMPARE(outcome.error.httpStatus, 200);
    QCOMPARE(outcome.error.nativeCode, int(QNetworkReply::OperationCanceledError));
    QCOMPARE(outcome.error.outcomeUnknown, outcomeUnknown);
    QVERIFY(outcome.answer.isEmpty());
    // The detail may quote only a small part of the body; otherwise an oversized answer would end
    // up in the error text.
    QVERIFY(outcome.error.detail.size() < 4096);
}

void GoProHttpClientTest::refusedAndClosedConnections()
{
    GoProHttpClient client(enumerator_);

    camera_->refuseConnections();
    Outcome refused;
    client.send(camera_->endpoint(), GoProRequestKind::SetClientInfo, recorder(&refused));
    QTRY_COMPARE(refused.calls, 1);
    QCOMPARE(refused.error.code, 10);
    QCOMPARE(refused.error.nativeCode, int(QNetworkReply::ConnectionRefusedError));
    // Network failures of a command are reported as unknown across the board, even for a refused
    // connection.
    QVERIFY(refused.error.outcomeUnknown);

    camera_->acceptConnections();
    FakeCameraFault close;
    close.closeWithoutAnswer = true;
    camera_->setFault(QStringLiteral("/gopro/camera/state"), close);
    Outcome closed;
    client.send(camera_->endpoint(), GoProRequestKind::CameraState, recorder(&closed));
    QTRY_COMPARE(closed.calls, 1);
    QCOMPARE(closed.error.code, 10);
    QVERIFY(!closed.error.outcomeUnknown);
    // At least one and not exactly one, because QNetworkAccessManager may send a request again
    // when the connection closes before an answer.
    QVERIFY(camera_->requestCount(QStringLiteral("/gopro/camera/state")) >= 1);

    // Removes the fault on the state path and takes the count afterwards, so that a followed
    // redirect would show up as one more state request.
    camera_->clearFaults();
    const int stateReads = camera_->requestCount(QStringLiteral("/gopro/camera/state"));
    FakeCameraFault redirect;
    redirect.redirectTo = QStringLiteral("http://%1:8080/gopro/camera/state").arg(camera_->address().toString());
    camera_->setFault(QStringLiteral("/gopro/version"), redirect);
    Outcome redirected;
    client.send(camera_->endpoint(), GoProRequestKind::ApiVersion, recorder(&redirected));
    QTRY_COMPARE(redirected.calls, 1);
    // The redirect itself is the final answer and counts as an HTTP error.
    QCOMPARE(redirected.error.code, 11);
    QCOMPARE(redirected.error.httpStatus, 302);
    QCOMPARE(camera_->requestCount(QStringLiteral("/gopro/camera/state")), stateReads); // not followed
}

void GoProHttpClientTest::abortAllRunsEveryCallback()
{
    FakeCameraFault hang;
    hang.hang = true;
    camera_->setFault(QStringLiteral("/gopro/camera/state"), hang);
    camera_->setFault(QStringLiteral("/gopro/camera/shutter/start"), hang);

    GoProHttpClient client(enumerator_);
    Outcome a;
    Outcome b;
    Outcome c;
    client.send(camera_->endpoint(), GoProRequestKind::CameraState, recorder(&a));
    client.send(camera_->endpoint(), GoProRequestKind::CameraState, recorder(&b));
    client.send(camera_->endpoint(), GoProRequestKind::ShutterStart, recorder(&c));
    // Waits until the camera has received the three requests, so that abortAll meets them in
    // flight and not still queued.
    QTRY_COMPARE(camera_->requests().size(), 3);

    client.abortAll();
    // Compared without waiting: abortAll runs the callbacks before it returns. Two requests of the
    // same kind still get a callback each.
    QCOMPARE(a.calls, 1);
    QCOMPARE(b.calls, 1);
    QCOMPARE(c.calls, 1);
    QCOMPARE(a.error.code, 10);
    QVERIFY(!a.error.outcomeUnknown);
    QCOMPARE(c.error.code, 10);
    // The camera has the shutter command, and whether it acted on it cannot be known after the
    // abort.
    QVERIFY(c.error.outcomeUnknown);
    QCOMPARE(client.outstandingCount(), 0);

    // Nothing runs a second time later.
    QTest::qWait(50);
    QCOMPARE(a.calls + b.calls + c.calls, 3);
}

void GoProHttpClientTest::destroyedClientRunsNoCallback()
{
    FakeCameraFault slow;
    slow.delayMs = 100;
    camera_->setFault(QStringLiteral("/gopro/camera/state"), slow);

    // Declared outside the block because the callbacks hold pointers to them, and a callback that
    // ran late would still need somewhere valid to write.
    Outcome pending;
    Outcome routed;
    {
        GoProHttpClient client(enumerator_);
        client.send(camera_->endpoint(), GoProRequestKind::CameraState, recorder(&pending));
        QTRY_COMPARE(camera_->requests().size(), 1);
        // Set only after the first request has passed its own route check, so the failure hits
        // KeepAlive. Its callback is still waiting for the event loop when the client is destroyed
        // at the end of the block.
        enumerator_->failNextRouteChecks(1, CameraError::make(CameraErrorCode::RouteMismatch, QStringLiteral("x")));
        client.send(camera_->endpoint(), GoProRequestKind::KeepAlive, recorder(&routed));
    }
    // Waits well past the 100 ms answer delay, so both callbacks would have had time to run.
    QTest::qWait(300);
    QCOMPARE(pending.calls, 0);
    QCOMPARE(routed.calls, 0);
}

// Starts a QCoreApplication without a GUI, and the .moc include must follow the class it
// describes.
QTEST_GUILESS_MAIN(GoProHttpClientTest)
#include "tst_gopro_http_client.moc"
