/*
 * Drives the diagnostics service against a live application object and checks both what it answers
 * and what it records. Requests go through the harness as calls or raw JSON lines, while changes
 * enter through access hooks or emitted controller signals. A change raises the revision at once
 * and leaves a pending flush, which later writes one event per code; progress reports skip that
 * path and go straight into the history. Starting the service gives revision 1 and a single start
 * event, and stopping it empties the history and drops a pending flush. Tests therefore start the
 * service before they note changes, and wait for the flush before they inspect events.
 */
#include "app/controllers/analysis_fragment_controller.h"
#include "app/controllers/export_controller.h"
#include "app/controllers/media_runtime_controller.h"
#include "app/controllers/preview_controller.h"
#include "app/controllers/processing_settings_controller.h"
#include "app/controllers/spectrum_controller.h"
#include "app/controllers/video_session_controller.h"
#include "app/playback/playback_controller.h"
#include "tests/diagnostics/held_pipeline.h"
#include "tests/diagnostics/service_harness.h"
#include "tests/support/synthetic_video_writer.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

using namespace vexo;
using namespace vexo::test_diagnostics;

// QTest::addColumn and QFETCH carry values through Qt's metatype system, so the std::function
// column of the signal table needs this declaration. It has to stay at global scope and ahead of
// its first use.
Q_DECLARE_METATYPE(std::function<void(vexo::ui::controllers::ApplicationController&)>)

class TestServiceDispatch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void capabilities_data();
    void capabilities();
    void gate_data();
    void gate();
    void whileAnExportRuns();

    void eventsAtStart();
    void coalescedChangesRaiseTheRevisionAtOnce();
    void oneBatchGivesOneEventPerCode();
    void coalescingIsAFixedWindow();
    void historyKeepsTheNewest256();
    void eventQueries_data();
    void eventQueries();
    void progressThrottle();
    void progressSignalsAreWired();
    void everyWatchedSignalHasItsCode_data();
    void everyWatchedSignalHasItsCode();
    void unwatchedSignalsRaiseNothing();
    void nothingIsRecordedWhileStopped();

private:
    // Declared before the harness so that it is destroyed after it; members go in reverse order.
    ServiceEnvironment m_environment;
    // Owned here and rebuilt by init(). A test that needs seams replaces it with its own, and
    // cleanup() frees whichever one is held.
    std::unique_ptr<ServiceHarness> m_harness;
};

void TestServiceDispatch::initTestCase()
{
    // A failure in initTestCase() stops the whole run, so no test goes on with an unusable
    // environment.
    QVERIFY(m_environment.valid());
}

void TestServiceDispatch::init()
{
    // The environment is applied first, so that the harness is constructed with it already in
    // force.
    m_environment.apply();
    m_harness = std::make_unique<ServiceHarness>();
}

void TestServiceDispatch::cleanup()
{
    // The harness goes before its directory does, so nothing it owns is still alive while the
    // files are deleted. The next row then starts without leftovers.
    m_harness.reset();
    QDir(m_environment.runtime() + "/VEXO").removeRecursively();
}

void TestServiceDispatch::capabilities_data()
{
    QTest::addColumn<bool>("control");
    QTest::addRow("read-only") << false;
    QTest::addRow("control") << true;
}

// Runs once read-only and once with control. The method list must be identical in both modes; the
// difference shows in controlEnabled.
void TestServiceDispatch::capabilities()
{
    QFETCH(bool, control);
    QString error;
    QVERIFY2(m_harness->start(control, &error), qPrintable(error));

    // The extra parameter shows that this method accepts keys it does not know: the answer is
    // still ok.
    const QJsonObject answer = m_harness->call("diagnostics.getCapabilities", {{"ignored", 1}});
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    const QJsonObject result = answer.value("result").toObject();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical and exact. A field
    // added to the answer fails here until it is listed.
    QCOMPARE(result.keys(),
             QStringList({"apiVersion", "controlEnabled", "framing", "instanceId",
                          "maximumClientCount", "maximumMessageBytes", "methods", "revision",
                          "revisionScope"}));
    QCOMPARE(result.value("apiVersion").toDouble(), 1.0);
    QCOMPARE(result.value("instanceId").toString(), m_harness->access.instanceId());
    QCOMPARE(result.value("controlEnabled").toBool(), control);
    QCOMPARE(result.value("framing").toString(), "json_lines");
    QCOMPARE(result.value("maximumMessageBytes").toDouble(), 65536.0);
    QCOMPARE(result.value("maximumClientCount").toDouble(), 4.0);
    // The revision appears twice, in the envelope and in the result, and the two must agree within
    // one answer.
    QCOMPARE(result.value("revision").toDouble(), answer.value("revision").toDouble());
    QCOMPARE(result.value("revisionScope").toString(), "configuration_and_state");

    // The order is part of the check, because entries are compared by index below. A new method
    // has to be inserted at the position where the service reports it.
    const QStringList expected{
        "getUi", "ui", "screenshot", "spectrum", "getCamera", "camera", "getCapabilities",
        "getSnapshot", "getPerformance", "getEvents", "openVideo", "setCaptureFrameRate",
        "setRange", "setRoi", "setProcessingParameters", "playback", "startPreview",
        "cancelPreview", "setExportDestination", "startExport", "cancelExport",
        "cancelAnalysis"};
    // Whatever is not listed here must be reported as mutating. For example, "getUi" is read-only
    // while "ui" is not.
    const QStringList readOnly{"getUi", "getCamera", "getCapabilities", "getSnapshot",
                               "getPerformance", "getEvents"};
    const QJsonArray methods = result.value("methods").toArray();
    // Checked before the loop, since a longer answer would run past the end of the expected list
    // and a shorter one would hide missing methods.
    QCOMPARE(methods.size(), 22);
    for (int i = 0; i < methods.size(); ++i) {
        const QJsonObject entry = methods.at(i).toObject();
        QCOMPARE(entry.keys(), QStringList({"mutating", "name"}));
        QCOMPARE(entry.value("name").toString(), "diagnostics." + expected.at(i));
        QCOMPARE(entry.value("mutating").toBool(), !readOnly.contains(expected.at(i)));
    }
}

// The rows pin the order in which a request is refused: method name, control mode, presence of the
// revision, its form, its match with the current one, and last the state of the application. When
// several reasons apply, the earliest wins, so an unknown method in read-only mode gives
// method_not_found and not control_disabled.
void TestServiceDispatch::gate_data()
{
    QTest::addColumn<bool>("control");
    QTest::addColumn<QByteArray>("method");
    // "@REV@" stands for the current revision, "@OLD@" for one below it.
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QString>("expected");

    QTest::addRow("unknown method, read-only") << false << QByteArray("diagnostics.nope")
                                               << QByteArray("{}") << "method_not_found";
    QTest::addRow("unknown method, control") << true << QByteArray("diagnostics.nope")
                                             << QByteArray("{}") << "method_not_found";
    // Method names are case-sensitive. The revision is valid here, so the name alone causes the
    // refusal.
    QTest::addRow("wrong case is unknown") << true << QByteArray("diagnostics.CancelPreview")
                                           << QByteArray("{\"expectedRevision\":@REV@}")
                                           << "method_not_found";
    // The revision is missing too, but control mode is looked at first.
    QTest::addRow("read-only without revision")
        << false << QByteArray("diagnostics.cancelPreview") << QByteArray("{}")
        << "control_disabled";
    QTest::addRow("read-only with revision")
        << false << QByteArray("diagnostics.cancelExport")
        << QByteArray("{\"expectedRevision\":@REV@}") << "control_disabled";
    QTest::addRow("missing revision") << true << QByteArray("diagnostics.cancelPreview")
                                      << QByteArray("{}") << "missing_expected_revision";
    QTest::addRow("revision as string") << true << QByteArray("diagnostics.cancelPreview")
                                        << QByteArray("{\"expectedRevision\":\"5\"}")
                                        << "invalid_expected_revision";
    QTest::addRow("negative revision") << true << QByteArray("diagnostics.cancelPreview")
                                       << QByteArray("{\"expectedRevision\":-1}")
                                       << "invalid_expected_revision";
    QTest::addRow("fractional revision") << true << QByteArray("diagnostics.cancelPreview")
                                         << QByteArray("{\"expectedRevision\":1.5}")
                                         << "invalid_expected_revision";
    // 2^60 is a whole number that a double holds exactly, so the refusal comes from its size and
    // not from a fractional part.
    QTest::addRow("revision 2^60") << true << QByteArray("diagnostics.cancelPreview")
                                   << QByteArray("{\"expectedRevision\":1152921504606846976}")
                                   << "invalid_expected_revision";
    // A key that is present with null counts as malformed, not as missing.
    QTest::addRow("revision null") << true << QByteArray("diagnostics.cancelPreview")
                                   << QByteArray("{\"expectedRevision\":null}")
                                   << "invalid_expected_revision";
    // With the revision at 3 this sends 3.0. Reaching state_conflict proves that the gate let it
    // through, because that error comes after the revision checks.
    QTest::addRow("revision written as n.0 passes")
        << true << QByteArray("diagnostics.cancelPreview")
        << QByteArray("{\"expectedRevision\":@REV@.0}") << "state_conflict";
    QTest::addRow("stale revision") << true << QByteArray("diagnostics.cancelPreview")
                                    << QByteArray("{\"expectedRevision\":@OLD@}")
                                    << "stale_revision";
    // "@NEXT@" is one above the current revision. The match has to be exact, so a number that is
    // too high gets the same code as one that is too low.
    QTest::addRow("future revision") << true << QByteArray("diagnostics.cancelExport")
                                     << QByteArray("{\"expectedRevision\":@NEXT@}")
                                     << "stale_revision";
    // There is no preview running, so the cancel itself refuses. The row shows that a correct
    // revision carries the request past the gate.
    QTest::addRow("passed gate, no preview to cancel")
        << true << QByteArray("diagnostics.cancelPreview")
        << QByteArray("{\"expectedRevision\":@REV@}") << "state_conflict";
    QTest::addRow("passed gate, no export to cancel")
        << true << QByteArray("diagnostics.cancelExport")
        << QByteArray("{\"expectedRevision\":@REV@}") << "state_conflict";
}

// Sends one row's request and checks that the refusal has no side effects. The revision is 3 by
// then, so "@OLD@" becomes 2 and "@NEXT@" becomes 4.
void TestServiceDispatch::gate()
{
    QFETCH(bool, control);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, params);
    QFETCH(QString, expected);
    QString error;
    QVERIFY2(m_harness->start(control, &error), qPrintable(error));
    // Move the revision off 1, so "one below" is a valid number.
    m_harness->access.noteChange("media_runtime.changed");
    m_harness->access.noteChange("media_runtime.changed");
    const quint64 revision = m_harness->revision();
    // Starts at 1 and gains one for each of the two notes, although both have the same code.
    QCOMPARE(revision, quint64(3));
    // The event for the two notes must be in the history before the snapshot is taken. Otherwise
    // it could arrive during the call and look like an effect of the refusal.
    QTRY_VERIFY(!m_harness->access.flushPending());
    const QList<QJsonObject> eventsBefore = m_harness->access.events();

    // QFETCH made a local copy, so the row itself keeps its placeholders. The text is sent as a
    // raw line, which preserves spellings such as 3.0.
    params.replace("@REV@", QByteArray::number(revision));
    params.replace("@OLD@", QByteArray::number(revision - 1));
    params.replace("@NEXT@", QByteArray::number(revision + 1));
    const QJsonObject answer = m_harness->callLine(
        "{\"apiVersion\":1,\"id\":\"g\",\"token\":\"@TOKEN@\",\"method\":\"" + method
            + "\",\"params\":" + params + "}",
        "g");
    QCOMPARE(answer.value("ok"), QJsonValue(false));
    QCOMPARE(errorCode(answer), expected);
    // Undefined means that the key is absent; a "result" set to null would fail.
    QCOMPARE(answer.value("result"), QJsonValue(QJsonValue::Undefined));
    // A refusal changes neither the revision nor the history.
    QCOMPARE(answer.value("revision").toDouble(), double(revision));
    QCOMPARE(m_harness->revision(), revision);
    QVERIFY(!m_harness->access.flushPending());
    QCOMPARE(m_harness->access.events(), eventsBefore);
}

// Holds an export in the middle of its run, so that requests arriving at that moment can be
// checked without racing against its end. The steps before the start are asynchronous, so each one
// is waited for before the next depends on it.
void TestServiceDispatch::whileAnExportRuns()
{
    HeldPipeline exportGate;
    ui::controllers::ApplicationSeams seams;
    seams.exportPipeline = exportGate.factory();
    // Seams are passed at construction, so the harness from init() is replaced. The application
    // reference is taken afterwards, because one taken earlier would dangle.
    m_harness = std::make_unique<ServiceHarness>(seams);
    auto& app = m_harness->application;

    const QString clip = m_environment.root() + "/clip.mp4";
    test_support::SyntheticVideoSettings settings;
    settings.frameCount = 90;
    QString error;
    QVERIFY2(test_support::writeSyntheticVideo(clip, settings, nullptr, &error), qPrintable(error));
    app.videoSession()->openSource(QUrl::fromLocalFile(clip));
    QTRY_VERIFY_WITH_TIMEOUT(app.videoSession()->ready(), 20000);
    QVERIFY(app.videoSession()->setCaptureFrameRate(30.0));
    QTRY_VERIFY_WITH_TIMEOUT(app.playback()->canNavigate(), 20000);
    QVERIFY2(app.processingSettings()->settingsValid(),
             qPrintable(app.processingSettings()->validationMessage()));
    app.preview()->createPreview();
    QTRY_VERIFY_WITH_TIMEOUT(app.preview()->ready() && app.playback()->previewAvailable()
                                 && app.playback()->canNavigate(),
                             30000);
    QVERIFY2(app.exporter()->setDestinationPath(m_environment.root() + "/out.mp4", &error),
             qPrintable(error));

    // The service starts after the setup, so the signals from loading and previewing are not
    // counted and the revision begins at 1.
    QVERIFY2(m_harness->start(true, &error), qPrintable(error));
    app.exporter()->startExport();
    QVERIFY(app.exporter()->busy());
    // busy() is already true when startExport() returns, but the pipeline may start later. Waiting
    // for it makes sure that the cancel meets a running export.
    QTRY_COMPARE(exportGate.started(), 1);

    // Created after the export has started, so the counts below come from cancelling.
    QSignalSpy progress(app.exporter(), &ui::controllers::ExportController::progressChanged);
    QJsonObject answer = m_harness->act("diagnostics.cancelExport");
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    QCOMPARE(answer.value("result").toObject(), QJsonObject({{"accepted", true}}));
    QVERIFY(app.exporter()->cancelling());
    QCOMPARE(progress.count(), 1);
    // The cancel changes the application's state, and the answer already carries the raised
    // revision.
    QVERIFY(answer.value("revision").toDouble() > 1.0);

    // Cancelling again is accepted but emits nothing more: the count stays at 1.
    answer = m_harness->act("diagnostics.cancelExport");
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    QCOMPARE(progress.count(), 1);

    // The preview has already finished, so there is nothing to cancel. Opening a video is refused
    // because the export is still held.
    answer = m_harness->act("diagnostics.cancelPreview");
    QCOMPARE(errorCode(answer), "state_conflict");
    answer = m_harness->act("diagnostics.openVideo", {{"path", clip}});
    QCOMPARE(errorCode(answer), "state_conflict");

    // Released after the last check that needs a running export. A cancelled export ends without
    // counting as completed.
    exportGate.release();
    QTRY_VERIFY_WITH_TIMEOUT(!app.exporter()->busy(), 20000);
    QVERIFY(!app.exporter()->completed());
}

// A fresh history holds just the start event, with id 1 and revision 1. nextCursor is the id of
// the last event returned, so a client can pass it back to continue.
void TestServiceDispatch::eventsAtStart()
{
    QString error;
    QVERIFY2(m_harness->start(false, &error), qPrintable(error));
    const QJsonObject answer = m_harness->call("diagnostics.getEvents");
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    const QJsonObject result = answer.value("result").toObject();
    QCOMPARE(result.keys(), QStringList({"droppedBefore", "events", "nextCursor", "revision"}));
    const QJsonArray events = result.value("events").toArray();
    QCOMPARE(events.size(), 1);
    const QJsonObject first = events.first().toObject();
    QCOMPARE(first.keys(), QStringList({"code", "id", "occurredAtUtc", "revision"}));
    QCOMPARE(first.value("code").toString(), "service.started");
    QCOMPARE(first.value("id").toDouble(), 1.0);
    QCOMPARE(first.value("revision").toDouble(), 1.0);
    QVERIFY(first.value("occurredAtUtc").toString().endsWith('Z'));
    QCOMPARE(result.value("nextCursor").toDouble(), 1.0);
    QCOMPARE(result.value("droppedBefore").toDouble(), 0.0);
    QCOMPARE(result.value("revision").toDouble(), 1.0);
}

// Separates the two effects of a change: the revision rises during the call, while the event waits
// for the flush.
void TestServiceDispatch::coalescedChangesRaiseTheRevisionAtOnce()
{
    QString error;
    QVERIFY2(m_harness->start(false, &error), qPrintable(error));
    // Through the hook, so no controller's follow-up signals are counted too.
    m_harness->access.noteChange("settings.changed");
    // Short enough that the second change is meant to fall into the same pending batch as the
    // first.
    QTest::qWait(10);
    m_harness->access.noteChange("settings.changed");
    // Two changes give 1 + 2 = 3, yet the history still holds the start event alone. A client can
    // therefore see a new revision before the event that explains it.
    QCOMPARE(m_harness->revision(), quint64(3));
    QCOMPARE(m_harness->access.events().size(), 1);
    const QJsonObject envelope = m_harness->call("diagnostics.getCapabilities");
    QCOMPARE(envelope.value("revision").toDouble(), 3.0);

    // Both changes end up in one event with id 2. It carries revision 3, the latest at the flush,
    // and not the 2 of the first change.
    QTRY_COMPARE(m_harness->access.events().size(), 2);
    const QJsonObject event = m_harness->access.events().last();
    QCOMPARE(event.value("code").toString(), "settings.changed");
    QCOMPARE(event.value("revision").toDouble(), 3.0);
    QCOMPARE(event.value("id").toDouble(), 2.0);
    QVERIFY(!event.contains("data"));
    QVERIFY(!m_harness->access.flushPending());
}

void TestServiceDispatch::oneBatchGivesOneEventPerCode()
{
    QString error;
    QVERIFY2(m_harness->start(false, &error), qPrintable(error));
    auto& app = m_harness->application;
    // A range change makes the settings and the preview follow with their own signals; every
    // emission counts, but each code is recorded once.
    emit app.analysisFragment()->rangeChanged();
    emit app.processingSettings()->settingsChanged();
    emit app.analysisFragment()->rangeChanged();
    emit app.playback()->stateChanged();
    const quint64 revision = m_harness->revision();
    // The four emissions take the revision from 1 to at least 5; follow-up signals from the
    // controllers can raise it further.
    QVERIFY(revision >= 5);
    QTRY_VERIFY(!m_harness->access.flushPending());
    // Writing the batch is not a change in itself, so the flush leaves the revision where it was.
    QCOMPARE(m_harness->revision(), revision);

    // Skips the start event with id 1, so index 0 has id 2. Events of one batch share the final
    // revision.
    const QList<QJsonObject> events = m_harness->access.events().mid(1);
    QStringList codes;
    for (int i = 0; i < events.size(); ++i) {
        codes.append(events.at(i).value("code").toString());
        QCOMPARE(events.at(i).value("id").toDouble(), double(i + 2));
        QCOMPARE(events.at(i).value("revision").toDouble(), double(revision));
        QVERIFY(!events.at(i).contains("data"));
    }
    // A set drops duplicates, so equal sizes prove that no code was recorded twice.
    QCOMPARE(QSet<QString>(codes.begin(), codes.end()).size(), codes.size());
    QVERIFY(codes.contains("selection.changed"));
    QVERIFY(codes.contains("settings.changed"));
    QVERIFY(codes.contains("playback.state_changed"));
}

// Changes that keep coming must not postpone the flush, or a busy application would stay silent to
// its clients.
void TestServiceDispatch::coalescingIsAFixedWindow()
{
    QString error;
    QVERIFY2(m_harness->start(false, &error), qPrintable(error));
    QElapsedTimer clock;
    clock.start();
    int changes = 0;
    // qWait() runs the event loop, which lets the flush timer fire between changes. With waits of
    // 10 ms there are about 40 rounds at most.
    while (clock.elapsed() < 400) {
        m_harness->access.noteChange("media_runtime.changed");
        ++changes;
        QTest::qWait(10);
    }
    QTRY_VERIFY(!m_harness->access.flushPending());
    // Each change counts although many share an event: 40 changes would give revision 41, and the
    // last event must carry that number too.
    QCOMPARE(m_harness->revision(), quint64(1 + changes));
    // A debounce would flush once, after the changes stopped.
    const auto flushed = eventsWithCode(m_harness->access.events(), "media_runtime.changed");
    QVERIFY2(flushed.size() >= 3, qPrintable(QString::number(flushed.size())));
    QCOMPARE(flushed.last().value("revision").toDouble(), double(1 + changes));
}

// The start event has id 1 and the 299 fillers take ids 2 to 300. Keeping 256 leaves ids 45 to
// 300, so 44 were dropped.
void TestServiceDispatch::historyKeepsTheNewest256()
{
    QString error;
    QVERIFY2(m_harness->start(false, &error), qPrintable(error));
    for (int i = 2; i <= 300; ++i)
        m_harness->access.recordEvent("test.filler");
    // Cursor 0 asks from the very beginning, although those events are gone. The query still
    // succeeds, and droppedBefore tells the client about the gap.
    const QJsonObject result =
        m_harness->call("diagnostics.getEvents", {{"cursor", 0}}).value("result").toObject();
    const QJsonArray events = result.value("events").toArray();
    QCOMPARE(events.size(), 256);
    QCOMPARE(events.first().toObject().value("id").toDouble(), 45.0);
    QCOMPARE(events.last().toObject().value("id").toDouble(), 300.0);
    QCOMPARE(result.value("nextCursor").toDouble(), 300.0);
    QCOMPARE(result.value("droppedBefore").toDouble(), 44.0);
}

// The cursor is exclusive: it names the last id already seen. In rows that expect an error, ids
// and nextCursor are fillers, because the test returns before comparing them.
void TestServiceDispatch::eventQueries_data()
{
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QString>("expectedError");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<double>("nextCursor");

    // The history holds ids 1 to 10.
    QTest::addRow("no params") << QByteArray("{}") << "" << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}
                               << 10.0;
    // Ids after 3, two at most, are 4 and 5. The next page starts from cursor 5.
    QTest::addRow("cursor and limit") << QByteArray("{\"cursor\":3,\"limit\":2}") << ""
                                      << QList<int>{4, 5} << 5.0;
    // An oversized limit is accepted rather than refused. After cursor 8 just ids 9 and 10 are
    // left.
    QTest::addRow("limit 1000 is 256") << QByteArray("{\"limit\":1000,\"cursor\":8}") << ""
                                       << QList<int>{9, 10} << 10.0;
    QTest::addRow("cursor 5.0 is whole") << QByteArray("{\"cursor\":5.0,\"limit\":1}") << ""
                                         << QList<int>{6} << 6.0;
    // With nothing to return, the cursor comes back unchanged instead of falling back to 10.
    QTest::addRow("cursor past the newest") << QByteArray("{\"cursor\":50}") << "" << QList<int>{}
                                            << 50.0;
    // Zero is an error and does not mean "no limit"; leaving the key out does that job for this
    // short history.
    QTest::addRow("limit 0") << QByteArray("{\"limit\":0}") << "invalid_limit" << QList<int>{}
                             << 0.0;
    QTest::addRow("limit -3") << QByteArray("{\"limit\":-3}") << "invalid_limit" << QList<int>{}
                              << 0.0;
    QTest::addRow("limit 2.5") << QByteArray("{\"limit\":2.5}") << "invalid_limit" << QList<int>{}
                               << 0.0;
    QTest::addRow("limit as string") << QByteArray("{\"limit\":\"10\"}") << "invalid_limit"
                                     << QList<int>{} << 0.0;
    QTest::addRow("limit null") << QByteArray("{\"limit\":null}") << "invalid_limit"
                                << QList<int>{} << 0.0;
    QTest::addRow("cursor -1") << QByteArray("{\"cursor\":-1}") << "invalid_cursor"
                               << QList<int>{} << 0.0;
    QTest::addRow("cursor 1.5") << QByteArray("{\"cursor\":1.5}") << "invalid_cursor"
                                << QList<int>{} << 0.0;
    QTest::addRow("cursor null") << QByteArray("{\"cursor\":null}") << "invalid_cursor"
                                 << QList<int>{} << 0.0;
    QTest::addRow("cursor true") << QByteArray("{\"cursor\":true}") << "invalid_cursor"
                                 << QList<int>{} << 0.0;
    // From 2^53 on, a double can no longer tell every whole number from its neighbour, so the
    // bound itself is already refused.
    QTest::addRow("cursor 2^53") << QByteArray("{\"cursor\":9007199254740992}")
                                 << "invalid_cursor" << QList<int>{} << 0.0;
    // The cursor is checked before the limit, so a client sees one error at a time.
    QTest::addRow("both invalid: cursor wins") << QByteArray("{\"cursor\":-1,\"limit\":0}")
                                               << "invalid_cursor" << QList<int>{} << 0.0;
}

void TestServiceDispatch::eventQueries()
{
    QFETCH(QByteArray, params);
    QFETCH(QString, expectedError);
    QFETCH(QList<int>, ids);
    QFETCH(double, nextCursor);
    QString error;
    QVERIFY2(m_harness->start(false, &error), qPrintable(error));
    // Nine fillers join the start event, which makes ids 1 to 10.
    for (int i = 2; i <= 10; ++i)
        m_harness->access.recordEvent("test.filler");

    // Sent as raw text so that 5.0, null and 2^53 reach the parser as written. The id is a number
    // here, while gate() uses a string.
    const QJsonObject answer = m_harness->callLine(
        "{\"apiVersion\":1,\"id\":1,\"token\":\"@TOKEN@\",\"method\":\"diagnostics.getEvents\","
        "\"params\":"
            + params + "}",
        1);
    if (!expectedError.isEmpty()) {
        QCOMPARE(errorCode(answer), expectedError);
        return;
    }
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    const QJsonObject result = answer.value("result").toObject();
    QList<int> got;
    for (const QJsonValue& event : result.value("events").toArray())
        got.append(event.toObject().value("id").toInt());
    QCOMPARE(got, ids);
    QCOMPARE(result.value("nextCursor").toDouble(), nextCursor);
    QCOMPARE(result.value("droppedBefore").toDouble(), 0.0);
}

// Progress is cut into steps of 0.05, rounded down: 0.42 × 20 = 8.4 gives step 8, and 0.45 × 20 =
// 9 gives step 9. An event is recorded when the step or the stage differs from the last one.
void TestServiceDispatch::progressThrottle()
{
    QString error;
    QVERIFY2(m_harness->start(false, &error), qPrintable(error));
    auto& access = m_harness->access;
    // Reads the history anew on each call, so the checks below see events immediately, without
    // waiting for a flush.
    const auto progressEvents = [&] {
        return eventsWithCode(access.events(), "preview.progress_changed").size();
    };

    // The first report has nothing to be compared with, so it is recorded.
    access.noteProgress(0.42, "Processing");
    QCOMPARE(progressEvents(), 1);
    access.noteProgress(0.449, "Processing"); // still step 8
    QCOMPARE(progressEvents(), 1);
    access.noteProgress(0.449, "Encoding"); // new stage, same step
    QCOMPARE(progressEvents(), 2);
    access.noteProgress(0.45, "Encoding"); // step 9
    QCOMPARE(progressEvents(), 3);
    access.noteProgress(1.0, "Encoding"); // step 20
    QCOMPARE(progressEvents(), 4);
    access.noteProgress(7.0, "Encoding"); // clamped to 20
    QCOMPARE(progressEvents(), 4);
    // Going from step 20 back to 0 is a difference like any other, so falling progress is recorded
    // as well.
    access.noteProgress(std::nan(""), "Encoding"); // reads as step 0
    QCOMPARE(progressEvents(), 5);
    // Progress events leave the revision alone.
    QCOMPARE(m_harness->revision(), quint64(1));
    QVERIFY(!access.flushPending());
}

// The repeated emissions report the same stage and step, so the second of each pair is dropped.
// Preview and export are throttled separately, and neither blocks the other's first event.
void TestServiceDispatch::progressSignalsAreWired()
{
    QString error;
    QVERIFY2(m_harness->start(false, &error), qPrintable(error));
    auto& app = m_harness->application;
    emit app.preview()->progressChanged();
    emit app.preview()->progressChanged();
    emit app.exporter()->progressChanged();
    emit app.exporter()->progressChanged();
    QCOMPARE(eventsWithCode(m_harness->access.events(), "preview.progress_changed").size(), 1);
    QCOMPARE(eventsWithCode(m_harness->access.events(), "export.progress_changed").size(), 1);

    // After a restart the first report is recorded again.
    m_harness->service.stop();
    QVERIFY2(m_harness->start(false, &error), qPrintable(error));
    emit app.preview()->progressChanged();
    emit app.exporter()->progressChanged();
    // One and not two: stopping emptied the history and also made the throttle forget its last
    // report.
    QCOMPARE(eventsWithCode(m_harness->access.events(), "preview.progress_changed").size(), 1);
    QCOMPARE(eventsWithCode(m_harness->access.events(), "export.progress_changed").size(), 1);
    QCOMPARE(m_harness->revision(), quint64(1));
}

// Qt Test calls this once, before init() builds a harness for a row. The lambdas therefore take
// the application as a parameter and capture nothing.
void TestServiceDispatch::everyWatchedSignalHasItsCode_data()
{
    using App = ui::controllers::ApplicationController;
    QTest::addColumn<QString>("code");
    QTest::addColumn<std::function<void(App&)>>("emitSignal");
    // The code serves as row name and expected value. It goes through "%s" because addRow() treats
    // its first argument as a printf format.
    const auto row = [](const char* code, std::function<void(App&)> emitSignal) {
        QTest::addRow("%s", code) << QString::fromLatin1(code) << emitSignal;
    };
    row("source.changed", [](App& a) { emit a.videoSession()->sourceChanged(); });
    row("source.state_changed", [](App& a) { emit a.videoSession()->stateChanged(); });
    // Codes do not simply repeat signal names: videoInfoChanged is reported as metadata,
    // rangeChanged as selection and diagnosticChanged as a spectrum point. Clients see the codes,
    // so a renamed signal must keep its code.
    row("source.metadata_changed", [](App& a) { emit a.videoSession()->videoInfoChanged(); });
    row("source.error_changed", [](App& a) { emit a.videoSession()->errorMessageChanged(); });
    row("selection.changed", [](App& a) { emit a.analysisFragment()->rangeChanged(); });
    row("settings.changed", [](App& a) { emit a.processingSettings()->settingsChanged(); });
    row("playback.state_changed", [](App& a) { emit a.playback()->stateChanged(); });
    row("playback.timeline_changed", [](App& a) { emit a.playback()->timelineChanged(); });
    row("playback.mode_changed", [](App& a) { emit a.playback()->playbackModeChanged(); });
    row("playback.error_changed", [](App& a) { emit a.playback()->errorMessageChanged(); });
    row("playback.preview_changed", [](App& a) { emit a.playback()->previewStateChanged(); });
    row("preview.state_changed", [](App& a) { emit a.preview()->stateChanged(); });
    row("export.state_changed", [](App& a) { emit a.exporter()->stateChanged(); });
    row("media_runtime.changed", [](App& a) { emit a.mediaRuntime()->statusChanged(); });
    row("spectrum.state_changed", [](App& a) { emit a.spectrum()->stateChanged(); });
    row("spectrum.phase_changed", [](App& a) { emit a.spectrum()->phaseChanged(); });
    row("spectrum.report_changed", [](App& a) { emit a.spectrum()->reportChanged(); });
    row("spectrum.point_changed", [](App& a) { emit a.spectrum()->diagnosticChanged(); });
}

void TestServiceDispatch::everyWatchedSignalHasItsCode()
{
    using App = ui::controllers::ApplicationController;
    QFETCH(QString, code);
    QFETCH(std::function<void(App&)>, emitSignal);
    QString error;
    QVERIFY2(m_harness->start(false, &error), qPrintable(error));
    emitSignal(m_harness->application);
    // At once, and at least once: a controller may follow with signals of its own.
    QVERIFY(m_harness->revision() >= 2);
    QTRY_VERIFY(!m_harness->access.flushPending());
    // Filtered by code, since follow-up signals may have put other codes into the same batch. The
    // row's own code must still occur exactly once.
    const auto events = eventsWithCode(m_harness->access.events(), code);
    QCOMPARE(events.size(), 1);
    QVERIFY(!events.first().contains("data"));
}

// These signals must not invalidate a client's revision. No wait is needed before the checks,
// because a watched signal would have raised the revision during the emit.
void TestServiceDispatch::unwatchedSignalsRaiseNothing()
{
    QString error;
    QVERIFY2(m_harness->start(false, &error), qPrintable(error));
    auto& app = m_harness->application;
    emit app.playback()->positionChanged();
    emit app.playback()->frameCleared();
    emit app.videoSession()->progressChanged();
    QCOMPARE(m_harness->revision(), quint64(1));
    QVERIFY(!m_harness->access.flushPending());
    QCOMPARE(m_harness->access.events().size(), 1);
}

// Covers the time before a start, the stop itself and the restart. The revision reads 1 even
// before the first start.
void TestServiceDispatch::nothingIsRecordedWhileStopped()
{
    auto& app = m_harness->application;
    emit app.processingSettings()->settingsChanged();
    emit app.preview()->progressChanged();
    QCOMPARE(m_harness->revision(), quint64(1));
    QVERIFY(!m_harness->access.flushPending());

    QString error;
    QVERIFY2(m_harness->start(false, &error), qPrintable(error));
    emit app.processingSettings()->settingsChanged();
    // Confirms that a batch really is waiting, so that the stop below has something to discard.
    QVERIFY(m_harness->access.flushPending());
    m_harness->service.stop();
    QVERIFY(!m_harness->access.flushPending());
    // The settings change had raised the revision, and stopping puts it back to 1. A signal
    // emitted afterwards changes nothing.
    QCOMPARE(m_harness->revision(), quint64(1));
    emit app.videoSession()->sourceChanged();
    QCOMPARE(m_harness->revision(), quint64(1));
    QVERIFY(m_harness->access.events().isEmpty());

    QVERIFY2(m_harness->start(false, &error), qPrintable(error));
    // Just the new start event: the batch discarded by the stop does not reappear after the
    // restart.
    QCOMPARE(m_harness->access.events().size(), 1);
    QCOMPARE(m_harness->revision(), quint64(1));
}

// Supplies main() with a Qt application object, which the waits and timers above rely on. The moc
// include has to follow the class, because Q_OBJECT is used in a source file and not in a header.
QTEST_MAIN(TestServiceDispatch)
#include "tst_service_dispatch.moc"
