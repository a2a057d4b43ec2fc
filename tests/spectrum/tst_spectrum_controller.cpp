/*
 * Drives a SpectrumController through its public calls and compares the state, texts and signals
 * it reports with values worked out by hand. Most tests swap the real analysis for a gated job:
 * the test starts a run, inspects the controller while the job is held, then hands over a permit
 * or cancels and spins the event loop until the controller is idle. Two tests run the real
 * analysis on clips written to a temporary directory. Workflow, controller and job are rebuilt for
 * each test, and teardown has a fixed order because the controller points into the workflow and
 * the running job points into the gate object.
 */
#include "spectrum_fixtures.h"

#include "app/controllers/spectrum_controller.h"
#include "tests/app/workflow_fixture.h"
#include "zavara/processing_parameters.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QtEndian>

#include <atomic>
#include <cmath>
#include <memory>

using namespace vexo;
using namespace vexo::test_spectrum;
using vexo::project_data::CancellationCallback;
using vexo::project_data::FrequencyCandidate;
using vexo::project_data::SpectrumAnalysisRequest;
using vexo::project_data::SpectrumResult;
using vexo::project_data::SpectrumSite;
using vexo::ui::controllers::SpectrumController;

namespace {

// Upper limit for a wait, in milliseconds. The waits return as soon as their condition holds, so a
// large value costs time only when a test is about to fail.
constexpr int kWaitMs = 60000;
constexpr double kPi = 3.141592653589793;

// Big-endian bytes as QDataStream writes them, built by hand.
void putInt64(QByteArray& b, qint64 v)
{
    char raw[8];
    qToBigEndian(v, raw);
    b.append(raw, 8);
}
// A negative value keeps its two's complement pattern, as in QDataStream, so -1 becomes ff ff ff
// ff.
void putInt32(QByteArray& b, qint32 v)
{
    char raw[4];
    qToBigEndian(v, raw);
    b.append(raw, 4);
}
void putDouble(QByteArray& b, double v)
{
    quint64 bits;
    // Copying the bits into an integer lets the byte order be swapped without treating a scrambled
    // pattern as a double. Eight bytes match QDataStream's default double precision.
    std::memcpy(&bits, &v, 8);
    char raw[8];
    qToBigEndian(bits, raw);
    b.append(raw, 8);
}
// Writes the length in bytes, not characters, and then the UTF-16 units with the high byte first.
// "ab" becomes 00 00 00 04 00 61 00 62. An empty string gets length 0, whereas QDataStream marks a
// null QString with ff ff ff ff, so this helper matches the stream only for strings that are not
// null.
void putString(QByteArray& b, const QString& s)
{
    putInt32(b, qint32(s.size() * 2));
    for (QChar c : s) {
        b.append(char(c.unicode() >> 8));
        b.append(char(c.unicode() & 0xff));
    }
}

// A job that waits until the test releases it or the run is cancelled, then returns what the
// test scripted (or, without a script, the real analysis' outcome for a cancelled run).
struct GatedJob {
    // Each permit ends one job. A permit handed over before the job reaches its wait is kept, so a
    // test may release right after starting a run without first checking that the job has begun.
    QSemaphore release;
    // The two counters are written on the job's thread and read by the test. Comparing them tells
    // whether a job has been entered and whether it has come back.
    std::atomic_int started{0};
    std::atomic_int ended{0};
    // When set, the job neither leaves its wait on cancellation nor marks its result as cancelled.
    // This reproduces a run that finishes normally although it was cancelled too late.
    std::atomic_bool ignoreCancel{false};
    // Called on the job's thread, so tests replace it only while no job is running. Left empty,
    // the job yields a default result.
    std::function<SpectrumResult(const SpectrumAnalysisRequest&)> script;
    // One callback per run, in start order, kept after the run has ended so that a test can report
    // progress on behalf of an old run. Guarded by the mutex, because the job appends while the
    // test reads.
    QList<std::function<void(double)>> progress;
    QMutex mutex;

    // The returned function captures this object by pointer, so the GatedJob has to outlive every
    // run started with it. That is why cleanup destroys the controller before the job.
    ui::controllers::SpectrumAnalysisRunner runner()
    {
        return [this](const SpectrumAnalysisRequest& request, const CancellationCallback& cancel,
                      const std::function<void(double)>& p) {
            ++started;
            {
                QMutexLocker lock(&mutex);
                progress.append(p);
            }
            // Waits in slices of 5 ms so that cancellation is noticed soon without a second
            // wake-up path. Leaving through cancel() takes no permit, so a permit released
            // afterwards would still be there for the next job.
            while (!release.tryAcquire(1, 5)) {
                if (!ignoreCancel && cancel())
                    break;
            }
            SpectrumResult result = script ? script(request) : SpectrumResult();
            // Overwrites whatever the script put there, so a script may return a bare result, as
            // the failing one does, and the controller still gets the request with its identity.
            result.request = request;
            // Asked again after the wait, because the permit may have arrived first while the run
            // was already cancelled. The scripted success is then turned into a cancelled result.
            if (!ignoreCancel && cancel()) {
                result.succeeded = false;
                result.cancelled = true;
            }
            ++ended;
            return result;
        };
    }
};

// A successful result for the request: 8 sites of cosine signals, two candidates.
SpectrumResult scriptedResult(const SpectrumAnalysisRequest& request, bool withCandidates = true)
{
    SpectrumResult r;
    r.request = request;
    r.succeeded = true;
    const double fs = request.videoInfo.captureFrameRate;
    r.fftSize = 256;
    r.sampleCount = 256;
    r.binWidthHz = fs / 256.0;
    r.windowResolutionHz = fs / 256.0;
    // A low floor with two peaks at the candidates' bins, the second half as strong as the first.
    // Bin 0 is zero, so there is no constant part.
    r.spectrum.assign(128, 0.01);
    r.spectrum[0] = 0.0;
    r.spectrum[20] = 1.0;
    r.spectrum[40] = 0.5;
    r.selectedSites = 8;
    r.validSites = 8;
    r.analysisSize = QSize(200, 120);
    r.firstFrame = QImage(200, 120, QImage::Format_RGBA8888);
    r.firstFrame.fill(Qt::gray);
    if (withCandidates) {
        FrequencyCandidate a;
        a.frequencyHz = 20 * r.binWidthHz;
        a.relativePower = 1.0;
        a.lowerHz = 19.5 * r.binWidthHz;
        a.upperHz = 20.5 * r.binWidthHz;
        // Copied from the first candidate, so a field not set below has the same value in both.
        FrequencyCandidate b = a;
        b.frequencyHz = 40 * r.binWidthHz;
        b.relativePower = 0.5;
        b.lowerHz = 39.5 * r.binWidthHz;
        b.upperHz = 40.5 * r.binWidthHz;
        r.candidates = {a, b};
    }
    // The sites are eight equal columns across the frame, each with its sample point in the
    // middle. Site 3, for example, covers 0.375 to 0.5 and samples at 0.4375.
    for (int s = 0; s < 8; ++s) {
        SpectrumSite site;
        site.cell = QRectF(s / 8.0, 0.0, 1 / 8.0, 1.0);
        site.sampleX = (s + 0.5) / 8.0;
        site.sampleY = 0.5;
        site.textured = true;
        site.accepted = true;
        site.segmentLength = 256;
        site.validSamples = 256;
        for (int j = 0; j < 256; ++j) {
            // Exactly 20 cycles fit in 256 samples, so the tone falls on bin 20 without leakage.
            // Each site is shifted by 0.3 rad against its left neighbour, so the expected phase
            // between two sites is 0.3 times the difference of their indices. The Y signal stays
            // zero, which gives the phase test a component without any motion.
            site.xSignal.push_back(float(std::cos(2 * kPi * 20 * j / 256.0 + 0.3 * s)));
            site.ySignal.push_back(0.0f);
        }
        project_data::SiteSpectrum spectrum;
        spectrum.cell = site.cell;
        spectrum.sampleX = site.sampleX;
        spectrum.sampleY = site.sampleY;
        spectrum.spectrum.assign(128, 0.001);
        spectrum.spectrum[0] = 0.0;
        // Sites 0 to 3 carry the tone far above the noise floor of 0.001, while sites 4 to 7 reach
        // only twice that floor. The local spectra therefore differ between the two halves
        // although the signals have equal amplitude.
        spectrum.spectrum[20] = s < 4 ? 1.0 : 0.002;
        spectrum.noiseFloor = 0.001;
        r.siteSpectra.push_back(spectrum);
        r.sites.push_back(site);
    }
    return r;
}

} // namespace

// Clips are shared by the whole run of the class, everything else is made anew by init and torn
// down by cleanup. No test depends on the state that another one left in the controller.
class TestSpectrumController : public QObject {
    Q_OBJECT

private:
    // Holds the generated clips and removes them when the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_clip;
    // A byte copy of the first clip under another path. Switching to it changes the source but not
    // the pictures, so what a test sees comes from the switch itself.
    QString m_otherClip;
    std::unique_ptr<test_app::Workflow> m_workflow;
    std::unique_ptr<SpectrumController> m_spectrum;
    std::unique_ptr<GatedJob> m_job;
    // Supplies the pipeline factory of the workflow. A preview stays busy as long as the test
    // keeps the gate closed, which makes "another job is running" a stable situation.
    test_app::GatedPipeline m_gate;

    SpectrumController& spectrum() { return *m_spectrum; }
    test_app::Workflow& workflow() { return *m_workflow; }

    void openSource(const QString& path)
    {
        QString error;
        QVERIFY2(test_app::openClip(*m_workflow, path, &error), qPrintable(error));
    }

    // qWaitFor processes events while it polls, so results queued from the job's thread can reach
    // the controller. Returns false after the time limit. It does not release the gated job; the
    // test must do that or cancel first, or the wait runs to its limit.
    bool waitIdle()
    {
        return QTest::qWaitFor([&] { return !m_spectrum->busy(); }, kWaitMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        MotionClip clip;
        // One tone at bin 20 of 256 samples. Read at 100 fps, that is 20 * 100 / 256 = 7.8125 Hz,
        // the same frequency as the first scripted candidate.
        clip.displacement = binTones({{20.0, 0.25}}, 256);
        VideoInfo info;
        QString error;
        m_clip = m_dir.filePath("tone.nut");
        QVERIFY2(writeMotionClip(m_clip, clip, &info, &error), qPrintable(error));
        m_otherClip = m_dir.filePath("other.nut");
        QVERIFY(QFile::copy(m_clip, m_otherClip));
    }

    // Also called by hand in the middle of a test that has already destroyed its controller. The
    // controller must be gone by then, because replacing the workflow frees the objects it points
    // to.
    void init()
    {
        m_gate = test_app::GatedPipeline();
        m_workflow = std::make_unique<test_app::Workflow>(m_gate.factory());
        // The controller gets raw pointers into the workflow and does not keep it alive, so the
        // workflow has to be built first and destroyed last of the two.
        m_spectrum = std::make_unique<SpectrumController>(
            &m_workflow->session, &m_workflow->fragment, &m_workflow->settings, &m_workflow->runtime,
            &m_workflow->playback, m_workflow->preview.get(), m_workflow->exporter.get());
        m_job = std::make_unique<GatedJob>();
    }

    void cleanup()
    {
        // Ends a job the test left waiting, including one that ignores cancellation. Without the
        // permits such a job would never return, and destroying the controller waits for its jobs.
        // The number only has to be at least the count of jobs still waiting.
        if (m_job)
            m_job->release.release(100);
        // The controller goes first, while the workflow it points to and the job its runner points
        // to still exist. The gate is opened next so that a held preview can end before the
        // workflow is destroyed.
        m_spectrum.reset();
        m_gate.openPermanently();
        m_workflow.reset();
        m_job.reset();
    }

    void identityIsTheDigestOfTheInputs()
    {
        // Works on a copy of its own, because the test changes the file's modification time and
        // the shared clip must stay as it is. QFile::copy does not overwrite, hence the removal
        // beforehand.
        const QString path = m_dir.filePath("identity.nut");
        QFile::remove(path);
        QVERIFY(QFile::copy(m_clip, path));
        // The odd 123 ms show that the identity uses the time in full milliseconds; a value cut to
        // seconds would give another digest.
        const QDateTime fixed = QDateTime::fromMSecsSinceEpoch(1715000000123, Qt::UTC);
        {
            // setFileTime works only on an open file. The block closes it again before the source
            // is opened.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(fixed, QFileDevice::FileModificationTime));
        }
        openSource(path);
        QVERIFY(workflow().settings.setRegionOfInterest(0.125, 0.25, 0.5, 0.625));
        QVERIFY(workflow().fragment.setRangeFrames(3, 200));

        // The expected identity, built independently of the controller. Order and width of each
        // field are part of the contract: swapping two fields or writing a 32-bit value as 64 bits
        // changes the digest, and with it the answer to whether a held result is stale.
        QByteArray bytes;
        putInt64(bytes, 1); // one source change so far
        putString(bytes, QFileInfo(path).absoluteFilePath());
        putInt64(bytes, QFileInfo(path).size());
        putInt64(bytes, 1715000000123);
        putInt32(bytes, 203);
        putInt32(bytes, 121);
        putDouble(bytes, 240.0);
        putDouble(bytes, 0.125);
        putDouble(bytes, 0.25);
        putDouble(bytes, 0.5);
        putDouble(bytes, 0.625);
        putInt64(bytes, 3);
        putInt64(bytes, 200);
        putInt32(bytes, 32);
        putInt32(bytes, 16);
        const QByteArray expected = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
        const SpectrumAnalysisRequest request = spectrum().buildRequest(240.0, -1);
        QCOMPARE(request.identity, expected);
        // SHA-256 gives 32 bytes, written as two hex digits each.
        QCOMPARE(request.identity.size(), 64);
        // The worker count is not an input of the identity.
        SpectrumAnalysisRequest otherWorkers = request;
        otherWorkers.workerThreadCount = 7;
        // The same request with another worker count has to hash to the same value; otherwise
        // changing the number of threads would make a finished spectrum stale.
        QCOMPARE(spectrum().inputIdentity(otherWorkers), expected);

        // A real run on this source, then the file's time changes on disk.
        QVERIFY(spectrum().startAnalysis(100.0, 0, 2));
        QVERIFY(waitIdle());
        QVERIFY2(spectrum().ready(), qPrintable(spectrum().errorMessage()));
        QVERIFY(!spectrum().stale());
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(fixed.addSecs(60), QFileDevice::FileModificationTime));
        }
        // Nothing told the controller about the new time. stale() compares the held identity with
        // the file as it is now, so it turns true by itself, and false again below once the old
        // time is back; it is not a flag that sticks.
        QVERIFY(spectrum().stale());
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(fixed, QFileDevice::FileModificationTime));
        }
        QVERIFY(!spectrum().stale());
        QCOMPARE(spectrum().candidates().size() > 0, true);
        const QVariantMap top = spectrum().candidates().first().toMap();
        // 7.8125 Hz, the tone written into the clip, although the selected range has only 200 - 3
        // = 197 frames.
        QCOMPARE(top.value("frequencyHz").toDouble(), 20.0 * 100.0 / 256.0);
    }

    void refusals_data()
    {
        // The situation names what is going on when the start is attempted; an empty one means an
        // opened clip and an idle controller. An empty message means that the refusal must be
        // silent.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("density");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("message");
        const QString grid = QStringLiteral("Select one of the available grid densities.");
        QTest::addRow("density 3") << "" << 3 << 100.0 << grid;
        QTest::addRow("density -1") << "" << -1 << 100.0 << grid;
        QTest::addRow("rate 0") << "" << 1 << 0.0
                                << "Enter a capture frame rate greater than 0 and no greater than 10000 fps.";
        // Density 3 is invalid as well, yet no message is expected. This row and the next one pin
        // the order of the checks: whether an analysis can start at all comes before the arguments
        // are looked at.
        QTest::addRow("no source, silent") << "no source" << 3 << 100.0 << "";
        QTest::addRow("preview running, silent") << "preview" << 3 << 100.0 << "";
        QTest::addRow("analysis running, silent") << "running" << 1 << 100.0 << "";
        QTest::addRow("after shutdown, silent") << "shutdown" << 1 << 100.0 << "";
    }

    void refusals()
    {
        QFETCH(QString, situation);
        QFETCH(int, density);
        QFETCH(double, rate);
        QFETCH(QString, message);
        if (situation != QLatin1String("no source"))
            openSource(m_clip);
        spectrum().setAnalysisRunner(m_job->runner());
        // A refused start must not use up a run number, so the number before the attempt is kept
        // for comparison. The "running" row takes it again after its own successful start.
        quint64 runs = spectrum().runId();
        if (situation == QLatin1String("preview")) {
            workflow().preview->createPreview();
            QTRY_VERIFY_WITH_TIMEOUT(workflow().preview->busy(), kWaitMs);
            QVERIFY(!spectrum().available());
        }
        if (situation == QLatin1String("running")) {
            QVERIFY(spectrum().startAnalysis(100.0, 0, 1));
            runs = spectrum().runId();
            QCOMPARE(runs, quint64(1));
        }
        if (situation == QLatin1String("shutdown"))
            spectrum().shutdown();
        // Taken after the situation has been set up, and the spies are created here too, so that
        // only the refused call is measured and not the preview, the first run or the shutdown.
        const QString before = spectrum().errorMessage();
        QSignalSpy state(&spectrum(), &SpectrumController::stateChanged);
        QSignalSpy started(&spectrum(), &SpectrumController::analysisStarted);
        QVERIFY(!spectrum().startAnalysis(rate, density, 0));
        QCOMPARE(spectrum().runId(), runs);
        QCOMPARE(started.count(), 0);
        if (message.isEmpty()) {
            QCOMPARE(state.count(), 0);
            QCOMPARE(spectrum().errorMessage(), before);
        } else {
            // A refusal with a text notifies exactly once, so a view bound to the error message is
            // updated without repeated redraws.
            QCOMPARE(spectrum().errorMessage(), message);
            QVERIFY(spectrum().hasError());
            QCOMPARE(state.count(), 1);
        }
        if (situation == QLatin1String("preview"))
            m_gate.openPermanently();
    }

    void startWithARateSetsTheSessionRateFirst()
    {
        openSource(m_clip);
        QCOMPARE(workflow().session.captureFrameRate(), 30.0);
        spectrum().setAnalysisRunner(m_job->runner());
        m_job->script = [](const SpectrumAnalysisRequest& r) { return scriptedResult(r); };
        double rateWhenStarted = 0.0;
        connect(&spectrum(), &SpectrumController::analysisStarted, this,
                [&] { rateWhenStarted = workflow().session.captureFrameRate(); });
        QVERIFY(spectrum().startAnalysis(120.0, 1, 0));
        QCOMPARE(rateWhenStarted, 120.0);
        QVERIFY(workflow().session.captureFrameRateManual());
        QCOMPARE(spectrum().runId(), quint64(1));
        m_job->release.release();
        QVERIFY(waitIdle());
        QVERIFY(spectrum().ready());
        QVERIFY(!spectrum().stale());
        QCOMPARE(spectrum().result().request.videoInfo.captureFrameRate, 120.0);
        // The finished run was made at 120 fps and frequencies scale with the rate, so its result
        // no longer fits the session. The result is kept but reported as stale, and its band can
        // no longer be used.
        QVERIFY(workflow().session.setCaptureFrameRate(240.0));
        QVERIFY(spectrum().stale());
        QCOMPARE(spectrum().bandValidationMessage(),
                 QStringLiteral("The spectrum is stale. Recalculate it for the current inputs."));
    }

    void successSelectsTheFirstCandidate()
    {
        openSource(m_clip);
        spectrum().setAnalysisRunner(m_job->runner());
        m_job->script = [](const SpectrumAnalysisRequest& r) { return scriptedResult(r); };
        QSignalSpy result(&spectrum(), &SpectrumController::resultChanged);
        QVERIFY(spectrum().startAnalysis(100.0, 1, 0));
        QCOMPARE(spectrum().stageName(), QStringLiteral("Analyzing motion frame by frame…"));
        m_job->release.release();
        QVERIFY(waitIdle());
        QVERIFY(spectrum().ready());
        // The whole result arrives in one notification, not one per part.
        QCOMPARE(result.count(), 1);
        const double bw = 100.0 / 256.0;
        // The first candidate's band is selected without a call from the test: 19.5 and 20.5 bins
        // of 0.390625 Hz are 7.6171875 and 8.0078125 Hz.
        QCOMPARE(spectrum().selectedLowerFrequencyHz(), 19.5 * bw);
        QCOMPARE(spectrum().selectedUpperFrequencyHz(), 20.5 * bw);
        QCOMPARE(spectrum().phaseFrequencyHz(), 20 * bw);
        QCOMPARE(spectrum().progress(), 1.0);
        QCOMPARE(spectrum().candidates().size(), 2);
        // One point fewer than the 128 bins of the scripted spectrum.
        QCOMPARE(spectrum().spectrumPoints().size(), 127);
        QCOMPARE(spectrum().diagnosticSites().size(), 8);
        QCOMPARE(spectrum().selectedDiagnosticSite(), 0);
        QVERIFY(spectrum().result().sites.empty()); // they moved into the diagnostics

        // Without candidates the band stays 0 to 0 Hz.
        m_job->script = [](const SpectrumAnalysisRequest& r) { return scriptedResult(r, false); };
        QVERIFY(spectrum().startAnalysis(100.0, 1, 0));
        m_job->release.release();
        QVERIFY(waitIdle());
        QCOMPARE(spectrum().selectedLowerFrequencyHz(), 0.0);
        QCOMPARE(spectrum().selectedUpperFrequencyHz(), 0.0);
        QCOMPARE(spectrum().phaseFrequencyHz(), 0.0);
        QCOMPARE(spectrum().mapMessage(),
                 QStringLiteral("Select a valid frequency band to highlight it on the first frame."));
    }

    // A job that fails without giving a reason must still leave the user with a text, so the
    // controller supplies a general one; a text from the job is shown unchanged.
    void failedRunKeepsTheOldResult_data()
    {
        QTest::addColumn<QString>("jobMessage");
        QTest::addColumn<QString>("shown");
        QTest::addRow("job gave no text") << "" << "Spectrum analysis failed.";
        QTest::addRow("job's text") << "Decoded frames do not match the selected uniform range."
                                    << "Decoded frames do not match the selected uniform range.";
    }

    void failedRunKeepsTheOldResult()
    {
        QFETCH(QString, jobMessage);
        QFETCH(QString, shown);
        openSource(m_clip);
        spectrum().setAnalysisRunner(m_job->runner());
        m_job->script = [](const SpectrumAnalysisRequest& r) { return scriptedResult(r); };
        QVERIFY(spectrum().startAnalysis(100.0, 1, 0));
        m_job->release.release();
        QVERIFY(waitIdle());
        // Remembered to prove that the result held after the failure is the one from the first
        // run. The failing run uses another density and thus has another identity.
        const QByteArray identity = spectrum().result().request.identity;
        m_job->script = [jobMessage](const SpectrumAnalysisRequest&) {
            SpectrumResult failed;
            failed.errorMessage = jobMessage;
            return failed;
        };
        QVERIFY(spectrum().startAnalysis(100.0, 0, 0));
        m_job->release.release();
        QVERIFY(waitIdle());
        // Ready and in error at the same time: the error describes the latest run, while the
        // spectrum on display is still the older successful one.
        QVERIFY(spectrum().ready());
        QVERIFY(spectrum().hasError());
        QCOMPARE(spectrum().errorMessage(), shown);
        QCOMPARE(spectrum().candidates().size(), 2);
        QCOMPARE(spectrum().result().request.identity, identity);
        // A valid start clears the message.
        QVERIFY(spectrum().startAnalysis(100.0, 1, 0));
        QVERIFY(!spectrum().hasError());
    }

    void sourceChangeWhileRunning()
    {
        openSource(m_clip);
        spectrum().setAnalysisRunner(m_job->runner());
        m_job->script = [](const SpectrumAnalysisRequest& r) { return scriptedResult(r); };
        QVERIFY(spectrum().startAnalysis(100.0, 1, 0));
        m_job->release.release();
        QVERIFY(waitIdle());
        QVERIFY(spectrum().ready());

        m_job->ignoreCancel = true; // the job finishes "successfully" after its flag was raised
        QVERIFY(spectrum().startAnalysis(100.0, 1, 0));
        // Created after the second start, so the single count below is the removal of the old
        // result caused by the source change.
        QSignalSpy result(&spectrum(), &SpectrumController::resultChanged);
        workflow().session.openSource(QUrl::fromLocalFile(m_otherClip));
        QCOMPARE(result.count(), 1);
        // The old result disappears at once, while the job is still running. The controller stays
        // busy and cancelling until the job has really returned.
        QVERIFY(!spectrum().ready());
        QVERIFY(spectrum().busy());
        QVERIFY(spectrum().cancelling());
        QCOMPARE(spectrum().stageName(), QStringLiteral("Cancelling spectrum analysis"));
        QVERIFY(spectrum().candidates().isEmpty());
        m_job->release.release();
        QVERIFY(waitIdle());
        QVERIFY(spectrum().cancelled());
        QVERIFY(!spectrum().ready());
        // Still one: the late "success" was computed for the former source and must not be
        // published. Its sites are dropped as well, so the diagnostics stay empty.
        QCOMPARE(result.count(), 1);
        QVERIFY(spectrum().diagnosticSites().isEmpty());
    }

    void cancelledRunThatSucceededCountsAsCancelled()
    {
        openSource(m_clip);
        spectrum().setAnalysisRunner(m_job->runner());
        m_job->script = [](const SpectrumAnalysisRequest& r) { return scriptedResult(r); };
        m_job->ignoreCancel = true;
        QVERIFY(spectrum().startAnalysis(100.0, 1, 0));
        // The job ignores this and returns succeeded = true with sites and candidates. The
        // controller's own record of the cancellation decides, not the flags in the result.
        spectrum().cancel();
        QVERIFY(spectrum().cancelling());
        m_job->release.release();
        QVERIFY(waitIdle());
        QVERIFY(spectrum().cancelled());
        QVERIFY(!spectrum().ready());
        QVERIFY(spectrum().diagnosticSites().isEmpty());
    }

    void progressOfOlderRunsIsDropped()
    {
        openSource(m_clip);
        spectrum().setAnalysisRunner(m_job->runner());
        // No script is set, so this job can end only through the cancellation that follows.
        QVERIFY(spectrum().startAnalysis(100.0, 1, 0));
        QTRY_COMPARE_WITH_TIMEOUT(m_job->started.load(), 1, kWaitMs);
        spectrum().cancel();
        QVERIFY(waitIdle());
        QVERIFY(spectrum().startAnalysis(100.0, 1, 0));
        QTRY_COMPARE_WITH_TIMEOUT(m_job->started.load(), 2, kWaitMs);
        std::function<void(double)> first, second;
        {
            // The list is filled on the job's thread, so the callbacks are copied out under the
            // lock and called without it.
            QMutexLocker lock(&m_job->mutex);
            first = m_job->progress[0];
            second = m_job->progress[1];
        }
        // Speaks for the first run while the second is active. The report must be recognized as
        // belonging to an older run and leave the progress at 0.
        first(0.5);
        QTest::qWait(0); // nothing to wait for: the queued call is delivered below
        QCoreApplication::processEvents();
        QCOMPARE(spectrum().progress(), 0.0);
        second(0.95);
        QTRY_COMPARE(spectrum().progress(), 0.95);
        // The stage text follows the progress: a run starts with the motion stage and has moved on
        // to the spectrum stage at 0.95.
        QCOMPARE(spectrum().stageName(), QStringLiteral("Calculating spectrum"));
        spectrum().cancel();
        second(0.97); // still applied while cancelling
        QTRY_COMPARE(spectrum().progress(), 0.97);
    }

    void phaseMap()
    {
        openSource(m_clip);
        spectrum().setAnalysisRunner(m_job->runner());
        m_job->script = [](const SpectrumAnalysisRequest& r) { return scriptedResult(r); };
        QVERIFY(spectrum().startAnalysis(100.0, 1, 0));
        m_job->release.release();
        QVERIFY(waitIdle());
        // There is one row per site even before anything was calculated, each able to say why it
        // has no value.
        QCOMPARE(spectrum().phaseSamples().size(), 8);
        QCOMPARE(spectrum().phaseSamples().first().toMap().value("reason").toString(),
                 QStringLiteral("No phase estimate yet."));
        QCOMPARE(spectrum().phaseMessage(),
                 QStringLiteral("Click a cell to select the phase reference point."));
        // An analysis alone is not enough; a reference site has to be chosen first, as the phases
        // are relative to it.
        QVERIFY(!spectrum().phaseCanCalculate());
        spectrum().setPhaseReferenceSite(2);
        QVERIFY(spectrum().phaseCanCalculate());

        // Axis 2 and -1 are ignored.
        QSignalSpy phase(&spectrum(), &SpectrumController::phaseChanged);
        spectrum().setPhaseAxis(2);
        spectrum().setPhaseAxis(-1);
        QCOMPARE(phase.count(), 0);
        QCOMPARE(spectrum().phaseAxis(), 0);

        spectrum().calculatePhaseMap();
        QVERIFY(spectrum().phaseBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!spectrum().phaseBusy(), kWaitMs);
        QVERIFY(spectrum().phaseAvailable());
        QCOMPARE(spectrum().phaseMessage(),
                 QStringLiteral("Phase shown for 8 of 8 points. Each pair uses its common continuous interval."));
        const QVariantMap row3 = spectrum().phaseSamples().at(3).toMap();
        QVERIFY(row3.value("valid").toBool());
        // Site 3 is one step from reference 2, so the difference is 0.3 rad = 17.19 degrees. The
        // tolerance of half a degree would not hide a wrong sign or a neighbour's value, which is
        // off by at least 17 degrees.
        QVERIFY(std::abs(row3.value("phaseDegrees").toDouble() - 0.3 * 180.0 / kPi) < 0.5);
        // The signal begins one frame after the start of the fragment, at 1 / 100 = 0.01 s, and
        // its 256 samples last 256 / 100 = 2.56 s.
        QCOMPARE(row3.value("startSeconds").toDouble(), 1.0 / 100.0);
        QCOMPARE(row3.value("durationSeconds").toDouble(), 2.56);

        // The same reference keeps the result, another clears it.
        spectrum().setPhaseReferenceSite(2);
        QVERIFY(spectrum().phaseAvailable());
        spectrum().setPhaseReferenceSite(5);
        QVERIFY(!spectrum().phaseAvailable());

        // Cancel and restart at once: only the second task's list is ever shown.
        spectrum().setPhaseReferenceSite(0);
        spectrum().calculatePhaseMap();
        spectrum().cancelPhaseMap();
        QCOMPARE(spectrum().phaseMessage(), QStringLiteral("Cancelling phase calculation…"));
        spectrum().setPhaseReferenceSite(6); // ignored while busy
        QCOMPARE(spectrum().phaseReferenceSite(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!spectrum().phaseBusy(), kWaitMs);
        QCOMPARE(spectrum().phaseMessage(), QStringLiteral("Phase calculation cancelled."));
        QVERIFY(!spectrum().phaseAvailable());
        spectrum().setPhaseReferenceSite(6);
        // Recognizes a list computed for reference 0, the one just cancelled, by site 0 having a
        // valid phase of zero. With reference 6, site 0 is 6 * 0.3 = 1.8 rad, about 103 degrees,
        // away, so a correct list can't set the flag.
        bool sawFirstList = false;
        connect(&spectrum(), &SpectrumController::phaseChanged, this, [&] {
            const QVariantList rows = spectrum().phaseSamples();
            if (rows.size() == 8 && rows[0].toMap().value("valid").toBool()
                && std::abs(rows[0].toMap().value("phaseDegrees").toDouble()) < 1e-9)
                sawFirstList = true;
        });
        spectrum().calculatePhaseMap();
        spectrum().cancelPhaseMap();
        spectrum().setPhaseAxis(0);
        QTRY_VERIFY_WITH_TIMEOUT(!spectrum().phaseBusy(), kWaitMs);
        spectrum().calculatePhaseMap();
        QTRY_VERIFY_WITH_TIMEOUT(!spectrum().phaseBusy(), kWaitMs);
        QVERIFY(spectrum().phaseAvailable());
        QVERIFY(!sawFirstList);
        // The reference compared with itself has no phase difference, which confirms that the list
        // shown was made for site 6.
        QVERIFY(std::abs(spectrum().phaseSamples().at(6).toMap().value("phaseDegrees").toDouble()) < 1e-9);

        // Y is all zeros: no stable estimate anywhere.
        spectrum().setPhaseAxis(1);
        spectrum().calculatePhaseMap();
        QTRY_VERIFY_WITH_TIMEOUT(!spectrum().phaseBusy(), kWaitMs);
        QVERIFY(!spectrum().phaseAvailable());
        QCOMPARE(spectrum().phaseMessage(),
                 QStringLiteral("No stable phase estimates. Try another reference, component or frequency."));
    }

    // Also: the flags that depend on other jobs notify through their own signals, so views bound
    // to canExportReport (reportChanged) and phaseCanCalculate (phaseChanged) follow them.
    void phaseMapRefusedWhilePreviewRuns()
    {
        openSource(m_clip);
        spectrum().setAnalysisRunner(m_job->runner());
        m_job->script = [](const SpectrumAnalysisRequest& r) { return scriptedResult(r); };
        QVERIFY(spectrum().startAnalysis(100.0, 1, 0));
        QVERIFY(!spectrum().canExportReport());
        // Set up while the run is active, so it catches the notification that comes with the end
        // of the analysis. Without it a bound view would keep the export disabled.
        QSignalSpy reportAfterAnalysis(&spectrum(), &SpectrumController::reportChanged);
        m_job->release.release();
        QVERIFY(waitIdle());
        QVERIFY(spectrum().canExportReport());
        QVERIFY(reportAfterAnalysis.count() >= 1);
        spectrum().setPhaseReferenceSite(1);
        QVERIFY(spectrum().phaseCanCalculate());
        QSignalSpy report(&spectrum(), &SpectrumController::reportChanged);
        QSignalSpy phase(&spectrum(), &SpectrumController::phaseChanged);
        workflow().preview->createPreview();
        QTRY_VERIFY_WITH_TIMEOUT(workflow().preview->busy(), kWaitMs);
        QVERIFY(!spectrum().phaseCanCalculate());
        QVERIFY(!spectrum().canExportReport());
        // One notification each for the preview becoming busy. Nothing in the spectrum changed;
        // only the answers to the two flags did.
        QCOMPARE(phase.count(), 1);
        QCOMPARE(report.count(), 1);
        // Calling the method directly while its flag is false must do nothing, so the rule does
        // not depend on a view disabling its button.
        spectrum().calculatePhaseMap();
        QVERIFY(!spectrum().phaseBusy());
        m_gate.openPermanently();
    }

    void forwardedSignalsAreCounted()
    {
        openSource(m_clip);
        spectrum().setAnalysisRunner(m_job->runner());
        m_job->script = [](const SpectrumAnalysisRequest& r) { return scriptedResult(r); };
        QVERIFY(spectrum().startAnalysis(100.0, 1, 0));
        m_job->release.release();
        QVERIFY(waitIdle());
        QSignalSpy state(&spectrum(), &SpectrumController::stateChanged);
        QSignalSpy phase(&spectrum(), &SpectrumController::phaseChanged);
        QSignalSpy map(&spectrum(), &SpectrumController::mapChanged);
        spectrum().setSelectedBand(10.0, 12.0);
        // The phase result is cleared (phaseChanged, forwarded as stateChanged), the map rebuilt
        // and the band announced.
        QCOMPARE(phase.count(), 1);
        QCOMPARE(map.count(), 1);
        QCOMPARE(state.count(), 2);
        spectrum().setSelectedBand(10.0, 12.0);
        // Setting the band that is already selected emits nothing and clears nothing, so a view
        // that writes its value back can't start a loop of notifications.
        QCOMPARE(state.count(), 2);
        QCOMPARE(phase.count(), 1);
    }

    void selectingCandidatesAndBands()
    {
        openSource(m_clip);
        spectrum().setAnalysisRunner(m_job->runner());
        m_job->script = [](const SpectrumAnalysisRequest& r) { return scriptedResult(r); };
        QVERIFY(spectrum().startAnalysis(100.0, 1, 0));
        m_job->release.release();
        QVERIFY(waitIdle());
        const double bw = 100.0 / 256.0;
        spectrum().setPhaseReferenceSite(1);
        spectrum().calculatePhaseMap();
        QTRY_VERIFY_WITH_TIMEOUT(!spectrum().phaseBusy(), kWaitMs);
        QVERIFY(spectrum().phaseAvailable());

        // The selected candidate again: the band stays, the phase result is discarded.
        QSignalSpy phase(&spectrum(), &SpectrumController::phaseChanged);
        QSignalSpy map(&spectrum(), &SpectrumController::mapChanged);
        spectrum().selectCandidate(0);
        QCOMPARE(phase.count(), 1);
        // The map depends on the band, which is unchanged, so it is not rebuilt; the phase result
        // is dropped even so.
        QCOMPARE(map.count(), 0);
        QVERIFY(!spectrum().phaseAvailable());
        QCOMPARE(spectrum().phaseFrequencyHz(), 20 * bw);
        spectrum().selectCandidate(1);
        QCOMPARE(spectrum().selectedLowerFrequencyHz(), 39.5 * bw);
        QCOMPARE(spectrum().phaseFrequencyHz(), 40 * bw);
        QCOMPARE(map.count(), 1);
        const int before = phase.count();
        // Indices just outside the two candidates, one on each side, are ignored without a signal.
        spectrum().selectCandidate(-1);
        spectrum().selectCandidate(2);
        QCOMPARE(phase.count(), before);

        // A free band clears the phase frequency.
        spectrum().setSelectedBand(10.0, 12.0);
        QCOMPARE(spectrum().phaseFrequencyHz(), 0.0);
        QVERIFY(spectrum().canApplyBand());
        // Stored unchanged, reported by the band check.
        spectrum().setSelectedBand(12.0, 10.0);
        // An inverted band is neither swapped nor refused by the setter. A view can thus hold a
        // half-edited band, while the validation text and the apply call keep it from being used.
        QCOMPARE(spectrum().selectedLowerFrequencyHz(), 12.0);
        QCOMPARE(spectrum().selectedUpperFrequencyHz(), 10.0);
        const QString nyquist = QStringLiteral("Select a band strictly between 0 Hz and the Nyquist frequency.");
        QCOMPARE(spectrum().bandValidationMessage(), nyquist);
        QVERIFY(!spectrum().canApplyBand());
        QVERIFY(!spectrum().applyBandToAmplification());
        spectrum().setSelectedBand(40.0, 50.0); // the session's Nyquist frequency
        QCOMPARE(spectrum().bandValidationMessage(), nyquist);
        QCOMPARE(spectrum().mapMessage(),
                 QStringLiteral("Select a valid frequency band to highlight it on the first frame."));
        // At 100 fps the limit is 50 Hz and the comparison is strict: 50 is refused above, 49.99
        // is accepted here.
        spectrum().setSelectedBand(40.0, 49.99);
        QVERIFY(spectrum().canApplyBand());
        QVERIFY(spectrum().mapAvailable());
    }

    void applyingTheBand()
    {
        openSource(m_clip);
        spectrum().setAnalysisRunner(m_job->runner());
        m_job->script = [](const SpectrumAnalysisRequest& r) { return scriptedResult(r); };
        QVERIFY(spectrum().startAnalysis(100.0, 1, 0));
        m_job->release.release();
        QVERIFY(waitIdle());
        // The end is exclusive, so the difference is the number of frames. The controller's
        // messages quote this same number.
        const qint64 frames = workflow().fragment.endFrameExclusive() - workflow().fragment.startFrame();
        auto& settings = workflow().settings;

        // Long enough: applied as it is.
        spectrum().setSelectedBand(5.0, 15.0);
        QVERIFY(spectrum().applyBandToAmplification());
        QCOMPARE(settings.lowerFrequencyHz(), 5.0);
        QCOMPARE(settings.upperFrequencyHz(), 15.0);
        QCOMPARE(spectrum().bandApplicationMessage(),
                 QStringLiteral("Band 5–15 Hz applied to amplification without expansion; the selected fragment is long enough."));

        // A band too narrow for the fragment, which widening can still carry.
        double width = 0.0;
        project_data::ProcessingParameters widened;
        // Searches for a suitable width instead of fixing one, as the frames a band needs depend
        // on the amplifier's parameters. It starts at 2 Hz and shrinks by a tenth each time (2,
        // 1.8, 1.62, ...) until the band needs more frames than the fragment has and can still be
        // widened to fit.
        for (double w = 2.0; w > 0.005; w *= 0.9) {
            // Starts from the current settings so that the parameters other than the band match
            // those the controller works with. On success widenBandToFitFragment has changed p,
            // which then holds the band expected in the settings.
            project_data::ProcessingParameters p = settings.processingParameters();
            p.lowerFrequencyHz = 8.0;
            p.upperFrequencyHz = 8.0 + w;
            if (p.minimumFrameCount(100.0) > frames && p.widenBandToFitFragment(100.0, frames)) {
                width = w;
                widened = p;
                break;
            }
        }
        QVERIFY(width > 0.0);
        spectrum().setSelectedBand(8.0, 8.0 + width);
        QVERIFY(spectrum().applyBandToAmplification());
        // Only the amplification settings get the wider band. The selection stays as the user made
        // it, so the spectrum view does not shift.
        QCOMPARE(spectrum().selectedLowerFrequencyHz(), 8.0);
        QCOMPARE(spectrum().selectedUpperFrequencyHz(), 8.0 + width);
        QCOMPARE(settings.lowerFrequencyHz(), widened.lowerFrequencyHz);
        QCOMPARE(settings.upperFrequencyHz(), widened.upperFrequencyHz);
        QVERIFY(spectrum().bandApplicationMessage().startsWith(
            QStringLiteral("For amplification, the band was expanded from 8–%1 Hz to ")
                .arg(SpectrumController::formatSignificant(8.0 + width, 8))));
        QVERIFY(spectrum().bandApplicationMessage().contains(QStringLiteral("for the selected %1 frames.").arg(frames)));

        // Far too narrow: refused with the frame count, settings unchanged.
        spectrum().setSelectedBand(8.0, 8.0001);
        QVERIFY(!spectrum().applyBandToAmplification());
        QCOMPARE(settings.lowerFrequencyHz(), widened.lowerFrequencyHz);
        QCOMPARE(spectrum().bandApplicationMessage(),
                 QStringLiteral("The selected fragment has %1 frames. Automatic band expansion up to four times the original width could not satisfy the amplifier's duration requirement. Select a longer fragment or adjust the band manually. Amplification settings were not changed.")
                     .arg(frames));

        // Settings that refuse the band.
        spectrum().setSelectedBand(6.0, 16.0);
        settings.setLocked(true);
        QVERIFY(!spectrum().applyBandToAmplification());
        QCOMPARE(spectrum().bandApplicationMessage(),
                 QStringLiteral("The band could not be applied. Check that amplification settings are editable."));
        settings.setLocked(false);
        QCOMPARE(settings.lowerFrequencyHz(), widened.lowerFrequencyHz);

        // While an analysis runs.
        QVERIFY(spectrum().startAnalysis(100.0, 1, 0));
        QVERIFY(spectrum().bandApplicationMessage().isEmpty()); // cleared by the start
        QCOMPARE(spectrum().bandValidationMessage(), QStringLiteral("Wait for the active operation to finish."));
        QVERIFY(!spectrum().applyBandToAmplification());
        // Starting a run leaves the selection alone; it is replaced only when a successful result
        // arrives.
        QCOMPARE(spectrum().selectedLowerFrequencyHz(), 6.0);
        m_job->release.release();
        QVERIFY(waitIdle());
    }

    void bandPowerMapOfAHalfMovingVideo()
    {
        // A real analysis of a clip that moves only left of x = 100, followed by a gap 30 pixels
        // wide without texture. This gives cells with signal, cells without it and cells that
        // can't be measured at all.
        MotionClip clip;
        clip.width = 241;
        clip.height = 97;
        clip.movingWidth = 100;
        clip.gapWidth = 30;
        clip.displacement = binTones({{20.0, 0.25}}, 256);
        VideoInfo info;
        QString error;
        const QString path = m_dir.filePath("half.nut");
        if (!QFile::exists(path))
            QVERIFY2(writeMotionClip(path, clip, &info, &error), qPrintable(error));
        openSource(path);
        QVERIFY(spectrum().startAnalysis(100.0, 0, 2));
        QVERIFY(waitIdle());
        QVERIFY2(spectrum().ready(), qPrintable(spectrum().errorMessage()));
        QVERIFY(spectrum().mapAvailable());
        int valid = 0;
        for (const QVariant& v : spectrum().mapSamples()) {
            const QVariantMap m = v.toMap();
            if (m.value("valid").toBool()) {
                ++valid;
                // Sample positions are fractions of the frame width, so they are scaled back to
                // pixels: with a width of 241, the limit of 100 pixels is about 0.415.
                QVERIFY(m.value("sampleX").toDouble() * clip.width < clip.movingWidth);
                QVERIFY(m.value("value").toDouble() > 0.0 && m.value("value").toDouble() <= 1.0);
            }
        }
        QVERIFY(valid >= 40);
        QCOMPARE(spectrum().mapMessage(),
                 QStringLiteral("Highlighted cells: %1 of %2 reliable sites. Values are normalized to the strongest site in this band.")
                     .arg(valid).arg(spectrum().result().validSites));
        QCOMPARE(spectrum().mapFrameNumber(), qlonglong(1));
        QCOMPARE(spectrum().mapFrame().size(), QSize(241, 97));

        spectrum().setSelectedBand(0.1, 0.3); // below the first bin (0.39 Hz)
        // The band is valid, so the map exists, but no bin falls into it and every cell stays
        // without a value. An available map with nothing highlighted is a different case from an
        // invalid band, which has its own message.
        QVERIFY(spectrum().mapAvailable());
        for (const QVariant& v : spectrum().mapSamples())
            QVERIFY(!v.toMap().value("valid").toBool());
        QCOMPARE(spectrum().mapMessage(),
                 QStringLiteral("No sufficiently strong local signal in this band. Unavailable cells remain transparent."));

        // Per-site diagnostics of the same run.
        QCOMPARE(spectrum().diagnosticSites().size(), 128);
        QVERIFY(spectrum().diagnosticText().startsWith(QStringLiteral("Accepted points: ")));
        int gapSite = -1;
        for (const QVariant& v : spectrum().diagnosticSites()) {
            const QVariantMap m = v.toMap();
            const double x = m.value("x").toDouble() * clip.width;
            // Looks only at points from 110 to 120, ten pixels inside the gap from 100 to 130, to
            // keep away from the textured edges on either side.
            if (x > clip.movingWidth + 10 && x < clip.movingWidth + clip.gapWidth - 10) {
                gapSite = m.value("index").toInt();
                QCOMPARE(m.value("reason").toString(),
                         QStringLiteral("No textured point in this cell on the first frame."));
                QCOMPARE(m.value("validFraction").toDouble(), 0.0);
            }
        }
        QVERIFY(gapSite >= 0);
        spectrum().selectDiagnosticSite(0);
        QVERIFY(spectrum().diagnosticSegmentAccepted());
        QVERIFY(spectrum().localSpectrumAvailable());
        QCOMPARE(spectrum().localSpectrumPeakHz(), 20.0 * 100.0 / 256.0);
        QCOMPARE(spectrum().diagnosticSegmentStartSeconds(), 0.01);
        // 0.01 s start plus 256 / 100 = 2.56 s gives 2.57 s.
        QCOMPARE(spectrum().diagnosticSegmentEndSeconds(), 2.57);
        const QVariantMap trace = spectrum().diagnosticTraceWindow(0.0, 10.0, 64, true);
        // The window covers the entire segment of 256 samples but asks for 64 points, so the trace
        // is condensed and not marked as raw.
        QCOMPARE(trace.value("samples").toList().size(), 64);
        QVERIFY(!trace.value("raw").toBool());
        spectrum().selectDiagnosticSite(gapSite);
        QVERIFY(!spectrum().diagnosticSegmentAccepted());
        QVERIFY(!spectrum().localSpectrumAvailable());
        QCOMPARE(spectrum().diagnosticSegmentStartSeconds(), 0.0);
        QCOMPARE(spectrum().localSpectrumMessage(),
                 QStringLiteral("Local spectrum unavailable: this point has no accepted continuous segment."));
        // A site without an accepted segment has no trace: the list is empty rather than filled
        // with zeros that would look like a still point.
        QVERIFY(spectrum().diagnosticTraceWindow(0.0, 10.0, 64, false).value("samples").toList().isEmpty());
    }

    void diagnosticStateKeysAndTypes()
    {
        // A fresh controller.
        QJsonObject state = spectrum().diagnosticState();
        enum Kind { Bool, Int, Double, String, Array, Object };
        // The contract of the exported state: names and JSON types. Readers rely on both, so a
        // new, renamed or retyped entry has to be changed here too.
        const QList<QPair<QString, Kind>> keys{
            {"busy", Bool}, {"ready", Bool}, {"stale", Bool}, {"progress", Double},
            {"error", String}, {"identity", String}, {"algorithm", String},
            {"diagnosticSiteCount", Int}, {"diagnosticSites", Array}, {"workerThreadCount", Int},
            {"maximumWorkerThreadCount", Int}, {"selectedLowerFrequencyHz", Double},
            {"selectedUpperFrequencyHz", Double}, {"phaseCanCalculate", Bool},
            {"bandApplicationMessage", String}, {"diagnosticStale", Bool},
            {"diagnosticText", String}, {"gridDensityIndex", Int}, {"resultGrid", String},
            {"diagnosticGrid", String}, {"localSpectrumAvailable", Bool},
            {"localSpectrumPeakHz", Double}, {"localSpectrumStepHz", Double},
            {"localPhasePeakPower", Double}, {"diagnosticSegmentStartSeconds", Double},
            {"diagnosticSegmentEndSeconds", Double}, {"diagnosticIdentity", String},
            {"diagnosticAccepted", Int}, {"untexturedCells", Int}, {"lowContrastSamples", Int},
            {"phaseJumpSamples", Int}, {"nonFiniteSamples", Int},
            {"selectedDiagnosticSite", Object}, {"mapAvailable", Bool}, {"mapMessage", String},
            {"mapFrameNumber", Double}, {"mapSiteCount", Int}, {"phaseAvailable", Bool},
            {"phaseBusy", Bool}, {"phaseReferenceSite", Int}, {"phaseAxis", Int},
            {"phaseFrequencyHz", Double}, {"phaseMessage", String}, {"reportBusy", Bool},
            {"reportMessage", String}, {"phaseValidSites", Int}, {"phaseReferenceSample", Object},
            {"validSites", Int}, {"selectedSites", Int}, {"sampleCount", Int}, {"fftSize", Int},
            {"unresolvedPeaks", Bool}, {"binWidthHz", Double}, {"elapsedMs", Double},
            {"candidates", Array}};
        QCOMPARE(keys.size(), 55);
        auto checkTypes = [&](const QJsonObject& o) {
            // The equal count together with the search for each key proves that the sets are
            // identical; an extra key fails here, a missing one below.
            QCOMPARE(o.size(), 55);
            for (const auto& [key, kind] : keys) {
                QVERIFY2(o.contains(key), qPrintable(key));
                const QJsonValue v = o.value(key);
                const int id = v.toVariant().metaType().id();
                switch (kind) {
                case Bool: QVERIFY2(v.isBool(), qPrintable(key)); break;
                // Whole numbers must be stored as integers. A count stored as a double with a
                // fraction would be caught, and so would a number stored as text.
                case Int: QVERIFY2(id == QMetaType::LongLong, qPrintable(key)); break;
                // QJsonValue keeps a whole-numbered double as an integer, so a double reads as
                // one only when it has a fraction.
                case Double:
                    QVERIFY2(id == QMetaType::Double
                                 || (id == QMetaType::LongLong && v.toDouble() == std::floor(v.toDouble())),
                             qPrintable(key));
                    break;
                case String: QVERIFY2(v.isString(), qPrintable(key)); break;
                case Array: QVERIFY2(v.isArray(), qPrintable(key)); break;
                case Object: QVERIFY2(v.isObject(), qPrintable(key)); break;
                }
            }
        };
        // The keys must be complete before any analysis has run, so a reader never has to test
        // whether one exists.
        checkTypes(state);
        QCOMPARE(state.value("algorithm").toString(), QStringLiteral("phase-spectrum-3"));
        QCOMPARE(state.value("gridDensityIndex").toInt(), 1);
        QCOMPARE(state.value("phaseReferenceSite").toInt(), -1);
        QVERIFY(state.value("selectedDiagnosticSite").toObject().isEmpty());
        QVERIFY(state.value("phaseReferenceSample").toObject().isEmpty());
        QCOMPARE(state.value("identity").toString(), QString());

        openSource(m_clip);
        spectrum().setAnalysisRunner(m_job->runner());
        m_job->script = [](const SpectrumAnalysisRequest& r) { return scriptedResult(r); };
        QVERIFY(spectrum().startAnalysis(100.0, 1, 0));
        m_job->release.release();
        QVERIFY(waitIdle());
        spectrum().selectDiagnosticSite(3);
        state = spectrum().diagnosticState();
        checkTypes(state);
        QCOMPARE(state.value("selectedDiagnosticSite").toObject().value("index").toInt(), 3);
        QCOMPARE(state.value("candidates").toArray().size(), 2);
        QCOMPARE(state.value("candidates").toArray().at(0).toObject().size(), 10);
        QCOMPARE(state.value("diagnosticSiteCount").toInt(), 8);
        QCOMPARE(state.value("fftSize").toInt(), 256);
        QCOMPARE(state.value("mapFrameNumber").toDouble(), 1.0);
        // Non-empty only once a result is held; it is the hexadecimal digest of the inputs.
        QCOMPARE(state.value("identity").toString().size(), 64);
        // Fractional values keep their double type in process.
        QCOMPARE(state.value("selectedLowerFrequencyHz").toVariant().metaType().id(), int(QMetaType::Double));
        QCOMPARE(state.value("binWidthHz").toVariant().metaType().id(), int(QMetaType::Double));
        QCOMPARE(state.value("validSites").toVariant().metaType().id(), int(QMetaType::LongLong));
        QCOMPARE(state.value("identity").toString(), state.value("diagnosticIdentity").toString());

        // A failed run with sites: the diagnostics move on, the held result stays.
        m_job->script = [](const SpectrumAnalysisRequest& r) {
            SpectrumResult failed = scriptedResult(r);
            failed.succeeded = false;
            failed.errorMessage = QStringLiteral("No continuous reliable phase signals were found.");
            // Three default sites, neither textured nor accepted. Their number differs from the
            // eight of the held result, so the counts below show which run each field describes.
            failed.sites.assign(3, SpectrumSite());
            return failed;
        };
        // Density 0 instead of 1, so the two runs have different identities.
        QVERIFY(spectrum().startAnalysis(100.0, 0, 0));
        state = spectrum().diagnosticState();
        QVERIFY(state.value("busy").toBool());
        QCOMPARE(state.value("validSites").toInt(), 8);
        m_job->release.release();
        QVERIFY(waitIdle());
        state = spectrum().diagnosticState();
        checkTypes(state);
        QCOMPARE(state.value("diagnosticSiteCount").toInt(), 3);
        // The diagnostics describe the failed run, while validSites still belongs to the earlier
        // success.
        QCOMPARE(state.value("untexturedCells").toInt(), 3);
        QCOMPARE(state.value("validSites").toInt(), 8);
        QVERIFY(state.value("identity").toString() != state.value("diagnosticIdentity").toString());
        // The held result is stale now: another density was requested.
        QVERIFY(state.value("stale").toBool());
        QVERIFY(!state.value("phaseCanCalculate").toBool());
    }

    void texts()
    {
        QCOMPARE(SpectrumController::formatSignificant(240.0, 8), QStringLiteral("240"));
        QCOMPARE(SpectrumController::formatSignificant(13.5, 8), QStringLiteral("13.5"));
        QCOMPARE(SpectrumController::formatSignificant(0.1171875, 4), QStringLiteral("0.1172"));
        // The digit count limits only the fraction: two digits of 987.6 give 988 and not 990, and
        // 123456789 below keeps all its digits without an exponent.
        QCOMPARE(SpectrumController::formatSignificant(987.6, 2), QStringLiteral("988"));
        QCOMPARE(SpectrumController::formatSignificant(0.0, 3), QStringLiteral("0"));
        QCOMPARE(SpectrumController::formatSignificant(std::nan(""), 3), QStringLiteral("—"));
        QCOMPARE(SpectrumController::formatSignificant(123456789.0, 3), QStringLiteral("123456789"));
        openSource(m_clip);
        QVERIFY(workflow().fragment.setRangeFrames(0, 100));
        QVERIFY(workflow().settings.setRegionOfInterest(0.1, 0.2, 0.5, 0.25));
        // Frames are counted from 1 in the text and from 0 in the code. The range 0 to 100 with an
        // exclusive end therefore reads 1–100.
        QCOMPARE(spectrum().inputSummary(),
                 QStringLiteral("Frames 1–100; analysis region: x=10.0%, y=20.0%, width=50.0%, height=25.0%."));
        {
            // The region follows the locale like the frame rate shown beside the summary.
            const QLocale previous;
            QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
            const QString russian = spectrum().inputSummary();
            // Restored before the check, because a failing QVERIFY2 leaves the function at once
            // and would pass the Russian default on to the tests that follow.
            QLocale::setDefault(previous);
            QVERIFY2(russian.contains(QStringLiteral("x=10,0%, y=20,0%, width=50,0%, height=25,0%")),
                     qPrintable(russian));
        }
        QVERIFY(spectrum().gridPlan(100.0, 0).startsWith(QStringLiteral("Effective grid: ")));
        // For a density that does not exist, as for a region too narrow for a grid below, there is
        // no plan text at all; the caller gets an empty string.
        QVERIFY(spectrum().gridPlan(100.0, 3).isEmpty());
        QVERIFY(workflow().settings.setRegionOfInterest(0.0, 0.0, 0.07, 0.5)); // 15 px wide
        QCOMPARE(spectrum().gridPlan(100.0, 0), QString());
    }

    void destructionWaitsForTheJobs()
    {
        openSource(m_clip);
        spectrum().setAnalysisRunner(m_job->runner());
        m_job->script = [](const SpectrumAnalysisRequest& r) { return scriptedResult(r); };
        QVERIFY(spectrum().startAnalysis(100.0, 1, 0));
        m_job->release.release();
        QVERIFY(waitIdle());
        // Another job that only a cancellation ends.
        m_job->script = {};
        QVERIFY(spectrum().startAnalysis(100.0, 1, 0));
        QTRY_COMPARE_WITH_TIMEOUT(m_job->started.load(), 2, kWaitMs);
        QVERIFY(spectrum().busy());
        m_spectrum.reset();
        // Read right after the destruction with no wait in between. The count is 2 only if the
        // destructor blocked until the job's function had finished.
        QCOMPARE(m_job->ended.load(), 2);

        // A controller destroyed while its phase task runs.
        init();
        openSource(m_clip);
        spectrum().setAnalysisRunner(m_job->runner());
        m_job->script = [](const SpectrumAnalysisRequest& r) { return scriptedResult(r); };
        QVERIFY(spectrum().startAnalysis(100.0, 1, 0));
        m_job->release.release();
        QVERIFY(waitIdle());
        spectrum().setPhaseReferenceSite(0);
        spectrum().calculatePhaseMap();
        QVERIFY(spectrum().phaseBusy());
        m_spectrum.reset(); // returns only after the task has stopped; nothing is left to deliver
        QVERIFY(QThreadPool::globalInstance()->waitForDone(kWaitMs));
        // Delivers whatever is still queued. A call aimed at the destroyed controller would show
        // up here instead of in a later test.
        QCoreApplication::processEvents();
    }
};

// Creates the application object that the event loop and the queued calls need. The moc output is
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(TestSpectrumController)
#include "tst_spectrum_controller.moc"
