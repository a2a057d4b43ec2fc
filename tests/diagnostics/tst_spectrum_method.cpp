/*
 * Exercises the diagnostics.spectrum method through a service harness and compares its answers
 * with the live spectrum controller. One short clip is written once for the class, while init()
 * gives each test row a new harness, so revisions start at 1 again and no selection or result
 * carries over. The tests begin with parameter types, cancels and refusals in an application
 * without a clip, then hold a preview to check the busy gate. The last test runs one real analysis
 * and works through band, candidate, site, export and phase to the applied band. Its steps depend
 * on their order, as later ones use what earlier ones left in the controller.
 */
#include "app/controllers/analysis_fragment_controller.h"
#include "app/controllers/preview_controller.h"
#include "app/controllers/processing_settings_controller.h"
#include "app/controllers/spectrum_controller.h"
#include "app/controllers/video_session_controller.h"
#include "app/playback/playback_controller.h"
#include "tests/diagnostics/held_pipeline.h"
#include "tests/diagnostics/service_harness.h"
#include "tests/support/moving_texture.h"
#include "tests/support/synthetic_video_writer.h"
#include "spectrum/spectrum_analysis_job.h"

#include <QDeadlineTimer>
#include <atomic>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

using namespace vexo;
using namespace vexo::test_diagnostics;

namespace {

// Rows hold JSON as text, so they can express a null, a wrong type or a member left out. Text that
// does not parse yields an empty object here, so a mistyped row would silently become a call
// without parameters.
QJsonObject paramsFrom(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// Qt Test finds the private slots through the meta-object. A slot ending in _data fills the table
// for the slot of the same name, and init() and cleanup() surround each row of it.
class TestSpectrumMethod : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void typeChecksComeFirst_data();
    void typeChecksComeFirst();
    void cancelsWithNothingRunning_data();
    void cancelsWithNothingRunning();
    void refusalsWithoutAResult_data();
    void refusalsWithoutAResult();
    void busyGateOfItsOwn();
    void analysisAndItsResult();

private:
    bool openClip(QString* error);

    // Declared before the harness, so it is destroyed after it and outlives the application that
    // runs inside it.
    ServiceEnvironment m_environment;
    // Normally the one made by init(); busyGateOfItsOwn() puts its own in its place.
    std::unique_ptr<ServiceHarness> m_harness;
    // Written once in initTestCase() and only read afterwards by openClip().
    QString m_clip;
};

void TestSpectrumMethod::initTestCase()
{
    QVERIFY(m_environment.valid());
    m_clip = m_environment.root() + "/vibration.mp4";
    test_support::MovingTexture texture;
    // The 30.0 agrees with the capture rate set in openClip(). At 30 frames per second a 6 Hz
    // vibration takes five frames a cycle, so the 90 frames below hold 18 cycles.
    texture.displacement = test_support::sinusoidalDisplacement(0.3, 6.0, 30.0);
    texture.carryIndex = false;
    test_support::SyntheticVideoSettings settings;
    settings.width = 160;
    settings.height = 120;
    settings.frameCount = 90;
    settings.quantizer = 6;
    settings.painter = test_support::movingTexturePainter(texture);
    QString error;
    QVERIFY2(test_support::writeSyntheticVideo(m_clip, settings, nullptr, &error), qPrintable(error));
}

void TestSpectrumMethod::init()
{
    // Comes first, so that the environment is in force when the harness builds its application and
    // starts the service.
    m_environment.apply();
    m_harness = std::make_unique<ServiceHarness>();
    QString error;
    QVERIFY2(m_harness->start(true, &error), qPrintable(error));
}

// Qt Test calls this after a failed row too. The harness goes before the runtime folder, so the
// folder is not removed under a running service.
void TestSpectrumMethod::cleanup()
{
    m_harness.reset();
    QDir(m_environment.runtime() + "/VEXO").removeRecursively();
}

// Opening is asynchronous, so this waits with the event loop running until the session is ready
// and playback can navigate. Failure is returned rather than checked with QVERIFY, whose bare
// return does not fit a function returning bool; callers wrap the call in QVERIFY2 instead.
bool TestSpectrumMethod::openClip(QString* error)
{
    auto& app = m_harness->application;
    app.videoSession()->openSource(QUrl::fromLocalFile(m_clip));
    if (!QTest::qWaitFor([&] { return app.videoSession()->ready() && app.playback()->canNavigate(); },
                         20000)) {
        *error = "the clip did not open: " + app.videoSession()->errorMessage();
        return false;
    }
    // The rate sets the frequency axis: 30 frames per second give a highest frequency of 15 Hz,
    // which analysisAndItsResult() expects.
    if (!app.videoSession()->setCaptureFrameRate(30.0)) {
        *error = "capture rate refused";
        return false;
    }
    // Waits again after the rate change, so that callers go on only with a player that can
    // navigate.
    return QTest::qWaitFor([&] { return app.playback()->canNavigate(); }, 20000);
}

// The two cancels would succeed without the bad member, and "nonsense" would be answered with
// unknown_spectrum_action. Getting invalid_parameters for them shows that types are checked before
// the action is looked at.
void TestSpectrumMethod::typeChecksComeFirst_data()
{
    QTest::addColumn<QByteArray>("params");
    QTest::addRow("density as a string, cancel") << QByteArray("{\"action\":\"cancel\",\"density\":\"1\"}");
    QTest::addRow("index null") << QByteArray("{\"action\":\"select_point\",\"index\":null}");
    QTest::addRow("lower edge a boolean") << QByteArray("{\"action\":\"set_band\",\"lowerHz\":true}");
    QTest::addRow("logarithmic as text") << QByteArray("{\"action\":\"export\",\"logarithmic\":\"yes\"}");
    QTest::addRow("path a number") << QByteArray("{\"action\":\"nonsense\",\"path\":5}");
    QTest::addRow("format an array") << QByteArray("{\"action\":\"cancel_phase\",\"format\":[1]}");
}

void TestSpectrumMethod::typeChecksComeFirst()
{
    QFETCH(QByteArray, params);
    const QJsonObject answer = m_harness->act("diagnostics.spectrum", paramsFrom(params));
    QCOMPARE(errorCode(answer), "invalid_parameters");
    // A refusal is not a change, so the revision stays at its starting value; an accepted command
    // would have made it 2.
    QCOMPARE(answer.value("revision").toDouble(), 1.0);
}

void TestSpectrumMethod::cancelsWithNothingRunning_data()
{
    QTest::addColumn<QString>("action");
    QTest::addRow("cancel") << "cancel";
    QTest::addRow("cancel_phase") << "cancel_phase";
}

// A cancel with nothing to stop still counts as a successful command: the revision goes from 1 to
// 2 and an event is recorded.
void TestSpectrumMethod::cancelsWithNothingRunning()
{
    QFETCH(QString, action);
    const QJsonObject answer = m_harness->act("diagnostics.spectrum", {{"action", action}});
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    const QJsonObject snapshot = answer.value("result").toObject();
    QCOMPARE(answer.value("revision").toDouble(), 2.0);
    // The snapshot inside the answer carries the same number as the answer itself, so it was taken
    // after the command had been counted.
    QCOMPARE(snapshot.value("revision"), answer.value("revision"));
    QCOMPARE(snapshot.value("instanceId").toString(), m_harness->access.instanceId());
    QCOMPARE(snapshot.value("spectrum").toObject(), m_harness->application.spectrum()->diagnosticState());
    // Pins the number of members in the state. The comparison above cannot notice an added or
    // dropped member, as both sides would change together, so this number has to be updated along
    // with diagnosticState().
    QCOMPARE(snapshot.value("spectrum").toObject().size(), 55);
    // Events are flushed with a delay; reading last() before the flush could miss the new one.
    QTRY_VERIFY(!m_harness->access.flushPending());
    QCOMPARE(m_harness->access.events().last().value("code").toString(), "spectrum.command");
}

// No row opens a clip, so a refusal comes either from the values sent or from the lack of a source
// or result. The @ROOT@ mark stands for the temporary folder, which is known only at run time and
// is filled in by the test.
void TestSpectrumMethod::refusalsWithoutAResult_data()
{
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QString>("expected");
    // Action names are case sensitive: "Start" is not "start".
    QTest::addRow("unknown action") << QByteArray("{\"action\":\"Start\"}") << "unknown_spectrum_action";
    QTest::addRow("no action") << QByteArray("{}") << "unknown_spectrum_action";
    QTest::addRow("candidate without a result") << QByteArray("{\"action\":\"select_candidate\",\"index\":0}")
                                                << "invalid_candidate";
    QTest::addRow("candidate index missing") << QByteArray("{\"action\":\"select_candidate\"}")
                                             << "invalid_candidate";
    // The band from 5 to 7 Hz is accepted once there is a result, as analysisAndItsResult() shows,
    // so here only the missing result is to blame.
    QTest::addRow("band without a result")
        << QByteArray("{\"action\":\"set_band\",\"lowerHz\":5,\"upperHz\":7}") << "invalid_band";
    QTest::addRow("apply without a result") << QByteArray("{\"action\":\"apply_band\"}")
                                            << "band_application_rejected";
    // Index 0 is the lowest possible one, yet with no sites it is already past the end.
    QTest::addRow("point without sites") << QByteArray("{\"action\":\"select_point\",\"index\":0}")
                                         << "invalid_parameters";
    QTest::addRow("reference without sites")
        << QByteArray("{\"action\":\"set_phase_reference\",\"index\":0}") << "invalid_parameters";
    QTest::addRow("axis 2") << QByteArray("{\"action\":\"set_phase_axis\",\"axis\":2}")
                            << "invalid_parameters";
    QTest::addRow("axis missing") << QByteArray("{\"action\":\"set_phase_axis\"}") << "invalid_parameters";
    QTest::addRow("phase without a result") << QByteArray("{\"action\":\"calculate_phase\"}")
                                            << "phase_start_rejected";
    QTest::addRow("export format missing")
        << QByteArray("{\"action\":\"export\",\"path\":\"@ROOT@/a.pdf\"}") << "invalid_parameters";
    // The path is absolute and not in use, so the refusal comes from the format alone.
    QTest::addRow("export format 8")
        << QByteArray("{\"action\":\"export\",\"format\":8,\"path\":\"@ROOT@/a.pdf\"}")
        << "invalid_parameters";
    QTest::addRow("export relative path")
        << QByteArray("{\"action\":\"export\",\"format\":0,\"path\":\"a.pdf\"}")
        << "invalid_or_existing_export_path";
    // A missing path gets the code for a bad path, whereas a missing format gets
    // invalid_parameters.
    QTest::addRow("export without a path") << QByteArray("{\"action\":\"export\",\"format\":4}")
                                           << "invalid_or_existing_export_path";
    QTest::addRow("export over an existing file")
        << QByteArray("{\"action\":\"export\",\"format\":2,\"path\":\"@ROOT@/existing.csv\"}")
        << "invalid_or_existing_export_path";
    QTest::addRow("export over a folder")
        << QByteArray("{\"action\":\"export\",\"format\":2,\"path\":\"@ROOT@\"}")
        << "invalid_or_existing_export_path";
    // Format and path are acceptable here, so the call gets as far as the report itself. The rows
    // above fail earlier, which shows that both values are checked before the lack of a result is
    // noticed.
    QTest::addRow("export with nothing to export")
        << QByteArray("{\"action\":\"export\",\"format\":0,\"path\":\"@ROOT@/report.pdf\"}")
        << "report_export_rejected";
    // The three rows with bad values answer invalid_parameters although no source is open either.
    // The plain start further down shows the code for the missing source, so the values are
    // checked first.
    QTest::addRow("start with density 3") << QByteArray("{\"action\":\"start\",\"density\":3}")
                                          << "invalid_parameters";
    // A number of the right JSON type but not a whole one: 1.5 is refused, not cut to 1.
    QTest::addRow("start with fractional workers")
        << QByteArray("{\"action\":\"start\",\"workers\":1.5}") << "invalid_parameters";
    QTest::addRow("start with too many workers")
        << QByteArray("{\"action\":\"start\",\"workers\":100000}") << "invalid_parameters";
    QTest::addRow("start without a source") << QByteArray("{\"action\":\"start\"}")
                                            << "spectrum_start_rejected";
}

void TestSpectrumMethod::refusalsWithoutAResult()
{
    QFETCH(QByteArray, params);
    QFETCH(QString, expected);
    params.replace("@ROOT@", m_environment.root().toUtf8());
    QFile existing(m_environment.root() + "/existing.csv");
    // WriteOnly truncates, so the file holds exactly "keep" at the start of every row.
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("keep");
    existing.close();

    const QJsonObject answer = m_harness->act("diagnostics.spectrum", paramsFrom(params));
    QCOMPARE(errorCode(answer), expected);
    QVERIFY(!QFile::exists(m_environment.root() + "/report.pdf"));
    QFile check(m_environment.root() + "/existing.csv");
    QVERIFY(check.open(QIODevice::ReadOnly));
    // The existing file has to keep its bytes whichever row ran; an export that opened it for
    // writing before refusing would have emptied it.
    QCOMPARE(check.readAll(), QByteArray("keep"));
    // The refused starts must not leave an analysis running behind their error.
    QVERIFY(!m_harness->application.spectrum()->busy());
}

// The preview pipeline is held open through a seam, so the busy state lasts until the test
// releases it and does not depend on how fast a preview is made.
void TestSpectrumMethod::busyGateOfItsOwn()
{
    HeldPipeline previewHold;
    ui::controllers::ApplicationSeams seams;
    seams.previewPipeline = previewHold.factory();
    // The new harness is built before the assignment destroys the one from init(), so for a moment
    // both exist. The replacement has not been started yet, hence the second start() below.
    m_harness = std::make_unique<ServiceHarness>(seams);
    QString error;
    QVERIFY2(m_harness->start(true, &error), qPrintable(error));
    QVERIFY2(openClip(&error), qPrintable(error));
    m_harness->application.preview()->createPreview();
    // Confirms the busy state first, otherwise the conflicts below might have another cause.
    QVERIFY(m_harness->application.preview()->busy());

    // While a preview is made every action but the two cancels is refused, unknown ones too.
    QCOMPARE(errorCode(m_harness->act("diagnostics.spectrum", {{"action", "nonsense"}})),
             "state_conflict");
    QCOMPARE(errorCode(m_harness->act("diagnostics.spectrum", {{"action", "start"}})),
             "state_conflict");
    QCOMPARE(m_harness->act("diagnostics.spectrum", {{"action", "cancel"}}).value("ok"),
             QJsonValue(true));
    // The preview is let go and waited for, so that cleanup() takes down an application at rest.
    previewHold.release();
    QTRY_VERIFY_WITH_TIMEOUT(!m_harness->application.preview()->busy(), 30000);
}

void TestSpectrumMethod::analysisAndItsResult()
{
    QString error;
    QVERIFY2(openClip(&error), qPrintable(error));
    auto* spectrum = m_harness->application.spectrum();
    // The real analysis, held at its start until the test lets it go.
    auto release = std::make_shared<std::atomic_bool>(false);
    // The runner captures the shared flag by value. If a failed check leaves this function early,
    // the flag still exists for a worker that is waiting on it.
    spectrum->setAnalysisRunner([release](const project_data::SpectrumAnalysisRequest& request,
                                          const project_data::CancellationCallback& cancel,
                                          const std::function<void(double)>& progress) {
        // Should the test fail before releasing the flag, the wait ends by itself after 20
        // seconds. The cancel callback is not polled during the hold, only passed on to the
        // analysis.
        const QDeadlineTimer deadline(20000);
        while (!release->load() && !deadline.hasExpired())
            QThread::msleep(2);
        return SpectrumAnalysis::runAnalysis(request, cancel, progress);
    });

    QJsonObject answer = m_harness->act("diagnostics.spectrum", {{"action", "start"}, {"workers", 2}});
    QVERIFY2(answer.value("ok").toBool(), qPrintable(errorCode(answer)));
    QVERIFY(spectrum->busy());
    QCOMPARE(spectrum->workerThreadCount(), 2);
    // The answer to the start already shows the analysis as running, so a client need not ask
    // again to learn that it began.
    QCOMPARE(answer.value("result").toObject().value("spectrum").toObject().value("busy"),
             QJsonValue(true));
    // A running analysis holds the workflow methods, cancelExport included, and itself.
    QCOMPARE(errorCode(m_harness->act("diagnostics.setRange", {{"startFrame", 0}, {"endFrameExclusive", 10}})),
             "state_conflict");
    QCOMPARE(errorCode(m_harness->act("diagnostics.cancelExport")), "state_conflict");
    QCOMPARE(errorCode(m_harness->act("diagnostics.spectrum", {{"action", "start"}})),
             "state_conflict");
    release->store(true);
    QTRY_VERIFY_WITH_TIMEOUT(!spectrum->busy(), 60000);
    // The end of busy alone could also mean a failed analysis; ready() tells the two apart, and
    // the controller's error is printed if it failed.
    QVERIFY2(spectrum->ready(), qPrintable(spectrum->diagnosticState().value("error").toString()));

    const double maximum = spectrum->maximumFrequencyHz();
    // Half the capture rate: 30 / 2 = 15.
    QCOMPARE(maximum, 15.0);
    // The upper edge must lie below the maximum: 5 to 15 Hz is refused although 15 is the maximum
    // itself.
    QCOMPARE(errorCode(m_harness->act("diagnostics.spectrum",
                                      {{"action", "set_band"}, {"lowerHz", 5}, {"upperHz", maximum}})),
             "invalid_band");
    // A lone lower edge is refused; it is not combined with the upper edge already selected.
    QCOMPARE(errorCode(m_harness->act("diagnostics.spectrum", {{"action", "set_band"}, {"lowerHz", 5}})),
             "invalid_band");
    QCOMPARE(errorCode(m_harness->act("diagnostics.spectrum",
                                      {{"action", "set_band"}, {"lowerHz", 7}, {"upperHz", 5}})),
             "invalid_band");
    answer = m_harness->act("diagnostics.spectrum", {{"action", "set_band"}, {"lowerHz", 5}, {"upperHz", 7}});
    QVERIFY2(answer.value("ok").toBool(), qPrintable(errorCode(answer)));
    QCOMPARE(spectrum->selectedLowerFrequencyHz(), 5.0);
    QCOMPARE(spectrum->selectedUpperFrequencyHz(), 7.0);

    const int candidates = int(spectrum->candidates().size());
    QVERIFY(candidates > 0);
    // 0.5 is refused rather than rounded to candidate 0. Below, 0.0 is accepted, since JSON
    // numbers are doubles and only the fraction matters.
    QCOMPARE(errorCode(m_harness->act("diagnostics.spectrum", {{"action", "select_candidate"}, {"index", 0.5}})),
             "invalid_candidate");
    // Valid indexes run from 0 to candidates - 1, so the count itself is the first one past the
    // end.
    QCOMPARE(errorCode(m_harness->act("diagnostics.spectrum",
                                      {{"action", "select_candidate"}, {"index", candidates}})),
             "invalid_candidate");
    QVERIFY(m_harness->act("diagnostics.spectrum", {{"action", "select_candidate"}, {"index", 0.0}})
                .value("ok").toBool());
    // The vibration's 6 Hz lies in the first candidate's band.
    QVERIFY(spectrum->selectedLowerFrequencyHz() < 6.0 && spectrum->selectedUpperFrequencyHz() > 6.0);

    const int sites = int(spectrum->diagnosticSites().size());
    // More than two sites are needed for index 2, used below, to be valid.
    QVERIFY(sites > 2);
    QCOMPARE(errorCode(m_harness->act("diagnostics.spectrum", {{"action", "select_point"}, {"index", 2.5}})),
             "invalid_parameters");
    QVERIFY(m_harness->act("diagnostics.spectrum", {{"action", "select_point"}, {"index", 2.0}})
                .value("ok").toBool());
    QCOMPARE(spectrum->selectedDiagnosticSite(), 2);
    QCOMPARE(errorCode(m_harness->act("diagnostics.spectrum",
                                      {{"action", "set_phase_reference"}, {"index", sites}})),
             "invalid_parameters");
    // Sends the current axis back, which must be accepted and leave the setting as it was for the
    // steps that follow.
    const int axis = spectrum->phaseAxis();
    answer = m_harness->act("diagnostics.spectrum", {{"action", "set_phase_axis"}, {"axis", axis}});
    QVERIFY(answer.value("ok").toBool());
    QCOMPARE(spectrum->phaseAxis(), axis);

    // No phase result yet: the phase map cannot be exported.
    QCOMPARE(errorCode(m_harness->act("diagnostics.spectrum",
                                      {{"action", "export"}, {"format", 7},
                                       {"path", m_environment.root() + "/phase.png"}})),
             "report_export_rejected");
    // With a result to export, a path with a control character is still refused before the
    // writer runs: a NUL would cut "nulrep.pdf" to "nulrep".
    {
        // Hidden and system entries are listed as well, so a file created under an odd or
        // shortened name shows up in the comparison after the loop.
        const QStringList before = QDir(m_environment.root()).entryList(
            QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        // In the second path the NUL follows a complete "nul.json", so a cut name would still look
        // like a proper report. The last one holds half of a surrogate pair, which has no valid
        // UTF-8 form. In the bell and DEL paths the dot ends the hex escape, which otherwise takes
        // in each hex digit after it.
        const QStringList controlPaths{
            m_environment.root() + "/nulrep" + QString(QChar(0)) + ".pdf",
            m_environment.root() + "/nul.json" + QString(QChar(0)) + ".json",
            m_environment.root() + "/line\nbreak.json", m_environment.root() + "/tab\t.csv",
            m_environment.root() + "/bell\x07.png", m_environment.root() + "/del\x7f.json",
            m_environment.root() + "/sur" + QString(QChar(0xD800)) + ".csv"};
        for (const QString& path : controlPaths) {
            // The format follows the suffix, for example 2 for the tab path ending in .csv, so a
            // mismatch between the two cannot explain the refusal.
            const int format = path.endsWith(".pdf") ? 0 : path.endsWith(".csv") ? 2
                : path.endsWith(".png") ? 5 : 4;
            QCOMPARE(errorCode(m_harness->act("diagnostics.spectrum",
                                              {{"action", "export"}, {"format", format}, {"path", path}})),
                     "invalid_or_existing_export_path");
            QVERIFY(!spectrum->reportBusy());
        }
        QCOMPARE(QDir(m_environment.root()).entryList(
                     QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                 before);
    }
    const QString exported = m_environment.root() + "/analysis.json";
    // An existing target is refused, and cleanup() does not clear this folder, so a leftover file
    // has to go first.
    QFile::remove(exported);
    answer = m_harness->act("diagnostics.spectrum",
                            {{"action", "export"}, {"format", 4}, {"path", exported}});
    QVERIFY2(answer.value("ok").toBool(), qPrintable(errorCode(answer)));
    // Success means that the export was accepted, not that it is finished: the report is still
    // being written when the answer comes, so the file is checked only after the wait.
    QCOMPARE(answer.value("result").toObject().value("spectrum").toObject().value("reportBusy"),
             QJsonValue(true));
    QTRY_VERIFY_WITH_TIMEOUT(!spectrum->reportBusy(), 30000);
    QVERIFY(QFile::exists(exported));
    // If the file cannot be opened the lambda yields empty bytes, which do not parse to an object,
    // so the check fails in that case too.
    QVERIFY(QJsonDocument::fromJson([&] {
                QFile file(exported);
                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            }()).isObject());
    // Now it exists, so it is not written again.
    QCOMPARE(errorCode(m_harness->act("diagnostics.spectrum",
                                      {{"action", "export"}, {"format", 4}, {"path", exported}})),
             "invalid_or_existing_export_path");

    // Whether a phase can be calculated depends on the analysis result. Without it this step is
    // left out and the band is still applied.
    if (spectrum->phaseCanCalculate()) {
        answer = m_harness->act("diagnostics.spectrum", {{"action", "calculate_phase"}});
        QVERIFY2(answer.value("ok").toBool(), qPrintable(errorCode(answer)));
        QTRY_VERIFY_WITH_TIMEOUT(!spectrum->phaseBusy(), 60000);
    }
    // Hands the selected band to the processing settings. The edges are read back from that
    // controller rather than from the spectrum one, to show that they arrived and still enclose 6
    // Hz.
    answer = m_harness->act("diagnostics.spectrum", {{"action", "apply_band"}});
    QVERIFY2(answer.value("ok").toBool(), qPrintable(errorCode(answer)));
    const double lower = m_harness->application.processingSettings()->lowerFrequencyHz();
    QVERIFY(lower < 6.0 && m_harness->application.processingSettings()->upperFrequencyHz() > 6.0);
}

// The class has Q_OBJECT in a source file, so its moc output is included here, after the
// declaration; without it the meta-object would be undefined.
QTEST_MAIN(TestSpectrumMethod)
#include "tst_spectrum_method.moc"
