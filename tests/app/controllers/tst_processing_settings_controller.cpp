/*
 * Tests the rules of ProcessingSettingsController against a real session and fragment controller,
 * with the video analysis replaced by a prepared record. Tests that need a video open one under a
 * made-up path, which gives a 240 fps capture rate, then change settings and check the values, the
 * messages or the number of settingsChanged signals. Data-driven tests store their steps as
 * functions taking a Workspace, because QTest builds the rows before init() has created one. A new
 * Workspace is made for every test function and data row, so nothing set in one row reaches the
 * next.
 */
#include "app/controllers/analysis_fragment_controller.h"
#include "app/controllers/media_runtime_controller.h"
#include "app/controllers/processing_settings_controller.h"
#include "app/controllers/video_session_controller.h"

#include <QLocale>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using vexo::VideoInfo;
using vexo::project_data::ProcessingRequest;
using vexo::ui::controllers::AnalysisFragmentController;
using vexo::ui::controllers::MediaRuntimeController;
using vexo::ui::controllers::ProcessingSettingsController;
using vexo::ui::controllers::VideoAnalysisHooks;
using vexo::ui::controllers::VideoAnalysisResult;
using vexo::ui::controllers::VideoSessionController;

namespace {

// The analysed record a source opens with; the session then forces 240 fps as manual rate.
VideoInfo clipInfo(qint64 frameCount = 1000, QSize frameSize = QSize(160, 120))
{
    VideoInfo info;
    info.containerName = QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2");
    info.codecName = QStringLiteral("h264");
    info.frameSize = frameSize;
    info.frameCount = frameCount;
    info.nominalFrameRate = 30.0;
    // Multiplying before dividing keeps the microseconds: 1000 frames give 1000000000 / 30 =
    // 33333333, the fraction being cut off.
    info.durationUs = frameCount * 1000000 / 30;
    info.detectedCaptureFrameRate = 30.0;
    info.captureFrameRate = 30.0;
    return info;
}

const QString kNyquistMessageEn = QStringLiteral("Upper frequency must be below the Nyquist frequency of 120.00 Hz.");

} // namespace

// A session whose analysis is a stand-in returning a prepared record, with the fragment and
// the settings controller wired as the application controller wires them.
struct Workspace {
    // The session's analysis callback captures this and reads nextInfo when analysis runs, so one
    // Workspace can open several different records in turn. It also means the object must stay
    // where it was built.
    Workspace()
        : session(&runtime,
                  [this](const QString& path, const VideoAnalysisHooks&) {
                      VideoInfo info = nextInfo;
                      info.filePath = path;
                      return VideoAnalysisResult::makeSucceeded(info);
                  })
        , fragment(&session)
        , settings(&session, &fragment)
    {
    }

    // Returns true once the source is open and ready. nextInfo has to be set before openSource(),
    // because the analysis callback copies it. qWaitFor keeps processing events until the session
    // is no longer busy, and a timeout or a session that ends up not ready both give false.
    bool open(const QString& name, const VideoInfo& info = clipInfo())
    {
        nextInfo = info;
        session.openSource(QUrl::fromLocalFile(QStringLiteral("/videos/") + name));
        return QTest::qWaitFor([this] { return !session.busy(); }) && session.ready();
    }

    // Declaration order matters here: members are built from top to bottom and destroyed in
    // reverse. The runtime and nextInfo exist before the session that uses them, and the settings
    // controller goes before the fragment and session it points to.
    MediaRuntimeController runtime;
    VideoInfo nextInfo;
    VideoSessionController session;
    AnalysisFragmentController fragment;
    ProcessingSettingsController settings;
};

using Action = std::function<void(Workspace&)>;
using Reading = std::function<double(const ProcessingSettingsController&)>;
// Lets the two std::function types be stored in QTest data columns and fetched again with QFETCH.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Reading)

class TestProcessingSettingsController : public QObject {
    Q_OBJECT

private slots:
    // QTest calls init() and cleanup() around every test function and every data row, but runs the
    // matching _data() function before the first init().
    void init();
    void cleanup();

    void defaultsFollowTheSourcePath();
    void setters_data();
    void setters();
    void outOfRangeFactorIsExplained();
    void frequencyLimitsAt240Fps();
    void applyRotationBand_data();
    void applyRotationBand();
    void validationMessageOrder_data();
    void validationMessageOrder();
    void warningMessage_data();
    void warningMessage();
    void settingsChangedFollowsTheFingerprint();
    void buildsRequestForTheFragment();

private:
    std::unique_ptr<Workspace> m_workspace;
};

void TestProcessingSettingsController::init()
{
    m_workspace = std::make_unique<Workspace>();
    // The session is built on this runtime, so its own error text is reported here. When init()
    // fails, QTest does not run the test body.
    QVERIFY2(m_workspace->runtime.available(), qPrintable(m_workspace->runtime.errorMessage()));
}

void TestProcessingSettingsController::cleanup()
{
    // Destroys the controllers before the default locale is put back. validationMessageOrder()
    // changes that locale for the whole process, and without the reset a Russian row would alter
    // number formatting in later tests.
    m_workspace.reset();
    QLocale::setDefault(QLocale::c());
}

void TestProcessingSettingsController::defaultsFollowTheSourcePath()
{
    Workspace& w = *m_workspace;
    ProcessingSettingsController& s = w.settings;
    QVERIFY(w.open(QStringLiteral("a.mp4")));

    // Moves every setting that verifyDefaults() checks away from its default, so a value missed by
    // a reset shows up. The region covers the middle 80 x 60 pixels of the 160 x 120 frame.
    const auto customise = [&] {
        s.setRotationSpeedRpm(1500);
        s.setFrequencyBand(20, 30);
        s.setAmplificationFactor(12);
        s.setWorkerThreadCount(1);
        s.setRegionProcessingOptimizationEnabled(false);
        QVERIFY(s.setRegionOfInterest(0.25, 0.25, 0.5, 0.5));
    };
    const auto verifyDefaults = [&] {
        QCOMPARE(s.rotationSpeedRpm(), 700.0);
        QCOMPARE(s.lowerFrequencyHz(), 9.0);
        QCOMPARE(s.upperFrequencyHz(), 14.0);
        QCOMPARE(s.amplificationFactor(), 5.0);
        QCOMPARE(s.workerThreadCount(), 0);
        // A stored worker count of 0 stands for automatic choice, which resolves to the maximum.
        QCOMPARE(s.effectiveWorkerThreadCount(), s.maximumWorkerThreadCount());
        QVERIFY(s.regionProcessingOptimizationEnabled());
        QCOMPARE(s.regionOfInterest(), QRectF(0, 0, 1, 1));
        QVERIFY(!s.regionCustomized());
    };

    verifyDefaults();
    customise();
    QCOMPARE(s.rotationSpeedRpm(), 1500.0);
    QVERIFY(s.regionCustomized());

    // Opening the same path again keeps the customised values, since the defaults are tied to a
    // change of path and not to the act of opening.
    QVERIFY(w.open(QStringLiteral("a.mp4")));
    QCOMPARE(s.rotationSpeedRpm(), 1500.0);
    QCOMPARE(s.upperFrequencyHz(), 30.0);
    QCOMPARE(s.workerThreadCount(), 1);
    QVERIFY(!s.regionProcessingOptimizationEnabled());

    // The lock blocks edits through the setters, yet a different source path must still bring back
    // the defaults.
    s.setLocked(true);
    QVERIFY(w.open(QStringLiteral("b.mp4")));
    verifyDefaults();

    // The lock has to be lifted first, or customise() would change nothing and the check of
    // resetToDefaults() would pass without testing it.
    s.setLocked(false);
    customise();
    s.resetToDefaults();
    verifyDefaults();
}

void TestProcessingSettingsController::setters_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("emits");
    QTest::addColumn<Reading>("reading");
    QTest::addColumn<double>("expected");

    // Readings convert to double, so one column type serves numbers, counts and flags alike; a
    // flag reads as 1.0 or 0.0.
    const Reading rpm = [](const ProcessingSettingsController& s) { return s.rotationSpeedRpm(); };
    const Reading lower = [](const ProcessingSettingsController& s) { return s.lowerFrequencyHz(); };
    const Reading upper = [](const ProcessingSettingsController& s) { return s.upperFrequencyHz(); };
    const Reading factor = [](const ProcessingSettingsController& s) { return s.amplificationFactor(); };
    const Reading workers = [](const ProcessingSettingsController& s) { return double(s.workerThreadCount()); };
    const Reading rpmValid = [](const ProcessingSettingsController& s) { return double(s.rotationSpeedValid()); };
    const Reading factorValid = [](const ProcessingSettingsController& s) { return double(s.amplificationValid()); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // QCOMPARE on doubles is itself approximate and takes 700 + 5e-10 as equal to 700. In this row
    // it is therefore the missing signal that shows the change was dropped.
    QTest::addRow("rpm within tolerance") << Action([](Workspace& w) { w.settings.setRotationSpeedRpm(700 + 5e-10); })
                                          << false << rpm << 700.0;
    QTest::addRow("rpm NaN ignored") << Action([=](Workspace& w) { w.settings.setRotationSpeedRpm(nan); })
                                     << false << rpm << 700.0;
    // Two limits apply to a number. A value as large as 1e7 is dropped like NaN, while 100 in the
    // next rows is stored and merely marked invalid, so that the user can be told what is wrong
    // with it.
    QTest::addRow("rpm 1e7 ignored") << Action([](Workspace& w) { w.settings.setRotationSpeedRpm(1e7); })
                                     << false << rpm << 700.0;
    QTest::addRow("rpm out of range stored") << Action([](Workspace& w) { w.settings.setRotationSpeedRpm(100); })
                                             << true << rpm << 100.0;
    QTest::addRow("rpm out of range invalid") << Action([](Workspace& w) { w.settings.setRotationSpeedRpm(100); })
                                              << true << rpmValid << 0.0;
    // Zero lies outside the 500 to 7000 range but is accepted as a special value.
    QTest::addRow("rpm 0 valid") << Action([](Workspace& w) { w.settings.setRotationSpeedRpm(0); })
                                 << true << rpmValid << 1.0;
    QTest::addRow("lower infinite ignored") << Action([=](Workspace& w) { w.settings.setLowerFrequencyHz(-inf); })
                                            << false << lower << 9.0;
    QTest::addRow("lower changed") << Action([](Workspace& w) { w.settings.setLowerFrequencyHz(8.5); })
                                   << true << lower << 8.5;
    QTest::addRow("upper within tolerance") << Action([](Workspace& w) { w.settings.setUpperFrequencyHz(14 - 5e-10); })
                                            << false << upper << 14.0;
    QTest::addRow("band within tolerance") << Action([](Workspace& w) { w.settings.setFrequencyBand(9 + 5e-10, 14); })
                                           << false << lower << 9.0;
    // Both edges are taken or refused together: the valid lower edge 10 is not stored when the
    // upper one is NaN.
    QTest::addRow("band with a NaN edge ignored") << Action([=](Workspace& w) { w.settings.setFrequencyBand(10, nan); })
                                                  << false << lower << 9.0;
    QTest::addRow("band with one edge moved") << Action([](Workspace& w) { w.settings.setFrequencyBand(9, 15); })
                                              << true << upper << 15.0;
    QTest::addRow("factor 60 stored") << Action([](Workspace& w) { w.settings.setAmplificationFactor(60); })
                                      << true << factor << 60.0;
    QTest::addRow("factor 60 invalid") << Action([](Workspace& w) { w.settings.setAmplificationFactor(60); })
                                       << true << factorValid << 0.0;
    QTest::addRow("factor -1e7 ignored") << Action([](Workspace& w) { w.settings.setAmplificationFactor(-1e7); })
                                         << false << factor << 5.0;
    QTest::addRow("workers -1 ignored") << Action([](Workspace& w) { w.settings.setWorkerThreadCount(-1); })
                                        << false << workers << 0.0;
    // The maximum is read when the row runs, so the row holds whatever number of workers the
    // machine allows.
    QTest::addRow("workers above maximum ignored")
        << Action([](Workspace& w) { w.settings.setWorkerThreadCount(w.settings.maximumWorkerThreadCount() + 1); })
        << false << workers << 0.0;
    QTest::addRow("workers 1 stored") << Action([](Workspace& w) { w.settings.setWorkerThreadCount(1); })
                                      << true << workers << 1.0;
    // From here on the reading has little or nothing to do with the action. The signal count
    // carries the check, and the reading shows that an unrelated setting stayed put.
    QTest::addRow("same optimisation switch ignored")
        << Action([](Workspace& w) { w.settings.setRegionProcessingOptimizationEnabled(true); })
        << false << workers << 0.0;
    // Taking the lock must not count as a settings change either, as the row expects no signal at
    // all from the two calls.
    QTest::addRow("read-only ignores a change") << Action([](Workspace& w) {
        w.settings.setLocked(true);
        w.settings.setAmplificationFactor(10);
    }) << false << factor << 5.0;
    QTest::addRow("read-only refuses a region") << Action([](Workspace& w) {
        w.settings.setLocked(true);
        QVERIFY(!w.settings.setRegionOfInterest(0.1, 0.1, 0.5, 0.5));
    }) << false << factor << 5.0;
    // 4.0 / 160 of the frame width is 4 pixels, which is too narrow even though the height of 60
    // pixels is ample.
    QTest::addRow("too small region refused")
        << Action([](Workspace& w) { QVERIFY(!w.settings.setRegionOfInterest(0.1, 0.1, 4.0 / 160, 0.5)); })
        << false << factor << 5.0;
    // Returns true although nothing changes: the result tells whether the region is acceptable,
    // not whether it differs from the current one.
    QTest::addRow("same region accepted silently")
        << Action([](Workspace& w) { QVERIFY(w.settings.setRegionOfInterest(0, 0, 1, 1)); })
        << false << factor << 5.0;
}

void TestProcessingSettingsController::setters()
{
    QFETCH(Action, action);
    QFETCH(bool, emits);
    QFETCH(Reading, reading);
    QFETCH(double, expected);

    Workspace& w = *m_workspace;
    QVERIFY(w.open(QStringLiteral("clip.mp4")));
    // The spy is attached after opening, because opening emits settingsChanged itself and would
    // spoil the count.
    QSignalSpy changed(&w.settings, &ProcessingSettingsController::settingsChanged);
    action(w);
    QCOMPARE(changed.count(), emits ? 1 : 0);
    QCOMPARE(reading(w.settings), expected);
}

void TestProcessingSettingsController::outOfRangeFactorIsExplained()
{
    Workspace& w = *m_workspace;
    QVERIFY(w.open(QStringLiteral("clip.mp4")));
    QVERIFY(w.settings.settingsValid());
    QCOMPARE(w.settings.validationMessage(), QString());

    w.settings.setAmplificationFactor(60);
    QVERIFY(!w.settings.settingsValid());
    QCOMPARE(w.settings.validationMessage(), QStringLiteral("Amplification factor must be between 1 and 50."));
    QString error;
    ProcessingRequest request;
    QVERIFY(!w.settings.buildProcessingRequest(&request, &error));
    QCOMPARE(error, w.settings.validationMessage());
    // A refused build leaves the caller's request untouched, so the file path is still empty.
    QVERIFY(request.videoInfo.filePath.isEmpty());
}

void TestProcessingSettingsController::frequencyLimitsAt240Fps()
{
    Workspace& w = *m_workspace;
    ProcessingSettingsController& s = w.settings;
    // With no source there is no capture rate to derive a limit from, and the maximum falls back
    // to 0.1 Hz.
    QCOMPARE(s.maximumFrequencyHz(), 0.1);
    QVERIFY(!s.frequencyEditingAvailable());

    QVERIFY(w.open(QStringLiteral("clip.mp4")));
    QVERIFY(s.frequencyEditingAvailable());
    QCOMPARE(s.captureFrameRate(), 240.0);
    // Everything here follows from 240 fps: Nyquist is 240 / 2 = 120 Hz, the warning starts at 80
    // percent of it, 96 Hz, and the highest value offered stays 0.1 Hz below it, 119.9 Hz.
    QCOMPARE(s.nyquistFrequencyHz(), 120.0);
    QCOMPARE(s.nyquistWarningFrequencyHz(), 96.0);
    QCOMPARE(s.maximumFrequencyHz(), 119.9);
    // 700 rpm is 700 / 60 = 11.67 turns per second, and the third harmonic is three times that, 35
    // Hz.
    QVERIFY(std::abs(s.harmonic1FrequencyHz() - 700.0 / 60) < 1e-12);
    QVERIFY(std::abs(s.harmonic3FrequencyHz() - 35.0) < 1e-12);
    // For the default 9 to 14 Hz band the need is 480 frames, which at 240 fps is 2 seconds. The
    // whole clip of 1000 frames covers it.
    QCOMPARE(s.recommendedMinimumFrameCount(), qlonglong(480));
    QCOMPARE(s.recommendedMinimumDurationUs(), qlonglong(2000000));
    QVERIFY(s.fragmentDurationSufficient());

    // 100 Hz lies between the warning level of 96 and the limit of 120, so it is valid but
    // flagged.
    s.setUpperFrequencyHz(100);
    QVERIFY(s.nearNyquist());
    QVERIFY(s.upperFrequencyValid());
    // The limit is exclusive: exactly 120 Hz is already invalid. An invalid edge is no longer
    // reported as near Nyquist, so the user sees an error and not a warning beside it.
    s.setUpperFrequencyHz(120);
    QVERIFY(!s.upperFrequencyValid());
    QVERIFY(!s.frequencyBandValid());
    QVERIFY(!s.nearNyquist());
    // An invalid band has no meaningful minimum length. The recommendations drop to 0 and the
    // fragment counts as insufficient, but no fragment message appears, since the band has to be
    // corrected first.
    QCOMPARE(s.recommendedMinimumFrameCount(), qlonglong(0));
    QCOMPARE(s.recommendedMinimumDurationUs(), qlonglong(0));
    QVERIFY(!s.fragmentDurationSufficient());
    QCOMPARE(s.fragmentValidationMessage(), QString());

    s.setUpperFrequencyHz(14);
    // The end frame is exclusive, so this selects 479 frames, one short of the minimum.
    QVERIFY(w.fragment.setRangeFrames(0, 479));
    QCOMPARE(s.fragmentValidationMessage(), QStringLiteral("Select at least 480 frames for this frequency band."));

    // A lower edge this close to 0 needs more frames than any fragment has, and their time
    // in microseconds no longer fits a qint64.
    s.setLowerFrequencyHz(1e-13);
    // The frame count stays usable and positive, while the duration that cannot be represented is
    // reported as 0.
    QVERIFY(s.recommendedMinimumFrameCount() > 0);
    QCOMPARE(s.recommendedMinimumDurationUs(), qlonglong(0));
}

void TestProcessingSettingsController::applyRotationBand_data()
{
    QTest::addColumn<double>("rpm");
    QTest::addColumn<int>("order");
    QTest::addColumn<double>("percent");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");

    // The band is rpm / 60 * order, widened by the percentage on both sides: 700 / 60 = 11.67 Hz,
    // less 10 percent is 10.5 and plus 10 percent is 12.83. The next row gives 1200 / 60 * 3 = 60
    // Hz, so 57 to 63. Refused rows expect the default 9 and 14, as a refusal leaves the band
    // alone.
    QTest::addRow("first harmonic 10 percent") << 700.0 << 1 << 10.0 << true << 10.5 << 700.0 / 60 * 1.1;
    QTest::addRow("third harmonic 5 percent") << 1200.0 << 3 << 5.0 << true << 57.0 << 63.0;
    QTest::addRow("order 0") << 700.0 << 0 << 10.0 << false << 9.0 << 14.0;
    QTest::addRow("order 4") << 700.0 << 4 << 10.0 << false << 9.0 << 14.0;
    QTest::addRow("0 percent") << 700.0 << 1 << 0.0 << false << 9.0 << 14.0;
    QTest::addRow("100 percent") << 700.0 << 1 << 100.0 << false << 9.0 << 14.0;
    QTest::addRow("NaN percent") << 700.0 << 1 << std::nan("") << false << 9.0 << 14.0;
    QTest::addRow("rpm 0") << 0.0 << 1 << 10.0 << false << 9.0 << 14.0;
    // 300 rpm is stored by the setter but lies outside the valid range, so no band may be derived
    // from it.
    QTest::addRow("invalid rpm") << 300.0 << 1 << 10.0 << false << 9.0 << 14.0;
    // 4800 rpm is 80 Hz. With 50 percent the upper edge is 80 * 1.5 = 120 Hz, which equals Nyquist
    // and is refused; with 49 percent it is 119.2 Hz and passes.
    QTest::addRow("upper edge at Nyquist") << 4800.0 << 1 << 50.0 << false << 9.0 << 14.0;
    QTest::addRow("upper edge just below Nyquist") << 4800.0 << 1 << 49.0 << true << 40.8 << 119.2;
}

void TestProcessingSettingsController::applyRotationBand()
{
    QFETCH(double, rpm);
    QFETCH(int, order);
    QFETCH(double, percent);
    QFETCH(bool, applied);
    QFETCH(double, lower);
    QFETCH(double, upper);

    Workspace& w = *m_workspace;
    QVERIFY(w.open(QStringLiteral("clip.mp4")));
    // The speed is set before the spy exists, because a new speed emits settingsChanged too and
    // the test counts signals from applyRotationBand() alone.
    w.settings.setRotationSpeedRpm(rpm);
    QSignalSpy changed(&w.settings, &ProcessingSettingsController::settingsChanged);
    QCOMPARE(w.settings.applyRotationBand(order, percent), applied);
    QCOMPARE(changed.count(), applied ? 1 : 0);
    QVERIFY(std::abs(w.settings.lowerFrequencyHz() - lower) < 1e-9);
    QVERIFY(std::abs(w.settings.upperFrequencyHz() - upper) < 1e-9);
    if (applied) {
        // The same band again is still a success, without a change.
        QVERIFY(w.settings.applyRotationBand(order, percent));
        QCOMPARE(changed.count(), 1);
    }
}

void TestProcessingSettingsController::validationMessageOrder_data()
{
    QTest::addColumn<Action>("setup");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("message");

    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale russian(QLocale::Russian, QLocale::Russia);

    // Each row adds its own fault to those of the rows below it, so the expected message
    // shows that the earlier check wins.
    const auto tooShort = [](Workspace& w) { QVERIFY(w.fragment.setRangeFrames(0, 100)); };
    const auto badFactor = [=](Workspace& w) { tooShort(w); w.settings.setAmplificationFactor(60); };
    const auto aboveNyquist = [=](Workspace& w) { badFactor(w); w.settings.setUpperFrequencyHz(130); };
    // Branches off badFactor rather than joining the chain, since an upper edge of 10 Hz cannot
    // also be above Nyquist. Its row therefore proves that this check comes before amplification
    // and fragment length, and says nothing about the other frequency checks.
    const auto upperBelowLower = [=](Workspace& w) { badFactor(w); w.settings.setFrequencyBand(20, 10); };
    const auto lowerZero = [=](Workspace& w) { aboveNyquist(w); w.settings.setLowerFrequencyHz(0); };
    const auto badRpm = [=](Workspace& w) { lowerZero(w); w.settings.setRotationSpeedRpm(100); };
    // The returned action copies info and then, because it runs after this function has returned
    // and its locals are gone.
    const auto open = [](const VideoInfo& info, std::function<void(Workspace&)> then) {
        return Action([=](Workspace& w) {
            QVERIFY(w.open(QStringLiteral("clip.mp4"), info));
            then(w);
        });
    };
    const auto openClip = [=](std::function<void(Workspace&)> then) { return open(clipInfo(), then); };

    QTest::addRow("no source") << Action([](Workspace&) {}) << english
                               << QStringLiteral("Open and analyze a source video.");
    // The detected rate is zeroed so that clearing the manual override leaves no rate to fall back
    // on. The faults are added after that, and the missing rate must still be reported first.
    QTest::addRow("capture rate cleared") << Action([=](Workspace& w) {
        VideoInfo info = clipInfo();
        info.detectedCaptureFrameRate = 0.0;
        QVERIFY(w.open(QStringLiteral("clip.mp4"), info));
        w.session.clearCaptureFrameRateOverride();
        badRpm(w);
    }) << english << QStringLiteral("Enter the camera capture frame rate before choosing the frequency band.");
    // A single frame cannot hold the 100-frame range that tooShort selects, so this row adds the
    // speed fault alone.
    QTest::addRow("one-frame source") << open(clipInfo(1), [=](Workspace& w) { w.settings.setRotationSpeedRpm(100); })
                                      << english << QStringLiteral("Choose a valid analysis fragment.");
    QTest::addRow("no frame size") << open(clipInfo(1000, QSize()), badRpm)
                                   << english << QStringLiteral("Choose a valid analysis region.");
    QTest::addRow("rotation speed") << openClip(badRpm) << english
                                    << QStringLiteral("Rotation speed must be 0 or between 500 and 7000 RPM.");
    QTest::addRow("lower edge") << openClip(lowerZero) << english
                                << QStringLiteral("Lower frequency must be greater than 0 Hz.");
    QTest::addRow("upper below lower") << openClip(upperBelowLower) << english
                                       << QStringLiteral("Upper frequency must be greater than lower frequency.");
    QTest::addRow("above Nyquist, English") << openClip(aboveNyquist) << english << kNyquistMessageEn;
    // The default locale affects the number, 120,00 with a comma, while the sentence stays English
    // because no translation is installed here.
    QTest::addRow("above Nyquist, Russian")
        << openClip(aboveNyquist) << russian
        << QStringLiteral("Upper frequency must be below the Nyquist frequency of 120,00 Hz.");
    QTest::addRow("amplification") << openClip(badFactor) << english
                                   << QStringLiteral("Amplification factor must be between 1 and 50.");
    QTest::addRow("fragment too short")
        << openClip(tooShort) << english
        << QStringLiteral("The selected fragment is too short for this frequency band. Select at least 480 frames.");
    QTest::addRow("all valid") << openClip([](Workspace&) {}) << english << QString();
}

void TestProcessingSettingsController::validationMessageOrder()
{
    QFETCH(Action, setup);
    QFETCH(QLocale, locale);
    QFETCH(QString, message);

    // Set before the steps run, so that any text built along the way already uses this locale;
    // cleanup() restores it.
    QLocale::setDefault(locale);
    Workspace& w = *m_workspace;
    setup(w);
    // The message, the validity flag and the request builder must agree: an empty message means
    // valid and buildable, and a refused build reports the very same text.
    QCOMPARE(w.settings.validationMessage(), message);
    QCOMPARE(w.settings.settingsValid(), message.isEmpty());
    QString error;
    ProcessingRequest request;
    QCOMPARE(w.settings.buildProcessingRequest(&request, &error), message.isEmpty());
    QCOMPARE(error, message);
}

void TestProcessingSettingsController::warningMessage_data()
{
    QTest::addColumn<bool>("irregularTiming");
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QString>("parameterWarning");

    const QString nyquist = QStringLiteral("The selected band is close to Nyquist; reliable frequency separation may be poor.");
    const QString high = QStringLiteral("High amplification may produce visible artifacts.");
    const QString unity = QStringLiteral("An amplification factor of 1 leaves motion unchanged.");

    // One parameter warning is shown at a time, with the Nyquist one first. A factor of 25 counts
    // as high, 20 does not, and 60 is out of range, so it belongs to the validation message
    // instead.
    QTest::addRow("nothing to warn about") << false << 14.0 << 5.0 << QString();
    QTest::addRow("near Nyquist") << false << 100.0 << 5.0 << nyquist;
    QTest::addRow("near Nyquist wins over high amplification") << false << 100.0 << 25.0 << nyquist;
    QTest::addRow("high amplification") << false << 14.0 << 25.0 << high;
    QTest::addRow("factor 20 is not high") << false << 14.0 << 20.0 << QString();
    QTest::addRow("invalid factor is not high") << false << 14.0 << 60.0 << QString();
    QTest::addRow("factor of exactly 1") << false << 14.0 << 1.0 << unity;
    QTest::addRow("irregular timing alone") << true << 14.0 << 5.0 << QString();
    QTest::addRow("irregular timing before high amplification") << true << 14.0 << 25.0 << high;
}

void TestProcessingSettingsController::warningMessage()
{
    QFETCH(bool, irregularTiming);
    QFETCH(double, upper);
    QFETCH(double, factor);
    QFETCH(QString, parameterWarning);

    Workspace& w = *m_workspace;
    VideoInfo info = clipInfo();
    // Without a timestamp list the timing counts as irregular exactly when flagged variable.
    info.variableFrameRate = irregularTiming;
    QVERIFY(w.open(QStringLiteral("clip.mp4"), info));
    w.settings.setUpperFrequencyHz(upper);
    w.settings.setAmplificationFactor(factor);

    // The timing text is taken from the session's own record for the same frames, so this test
    // does not depend on its wording, only on where it appears.
    const QString timing = w.session.videoInfo().frameTimingWarning(w.fragment.startFrame(),
                                                                    w.fragment.endFrameExclusive());
    QCOMPARE(timing.isEmpty(), !irregularTiming);
    // The timing warning comes first, and a blank line separates it from a parameter warning when
    // both exist.
    QString expected = timing;
    if (!parameterWarning.isEmpty())
        expected = (timing.isEmpty() ? QString() : timing + QStringLiteral("\n\n")) + parameterWarning;
    QCOMPARE(w.settings.warningMessage(), expected);
}

void TestProcessingSettingsController::settingsChangedFollowsTheFingerprint()
{
    Workspace& w = *m_workspace;
    QSignalSpy changed(&w.settings, &ProcessingSettingsController::settingsChanged);

    QVERIFY(w.open(QStringLiteral("clip.mp4")));
    // Opening runs through several visible states (source, analysing, ready).
    QVERIFY(changed.count() >= 1);

    changed.clear();
    // The signals are emitted by hand with nothing changed behind them. Along with a reset to
    // values already in place, they must not be passed on as settings changes.
    emit w.session.stateChanged();
    emit w.session.videoInfoChanged();
    emit w.fragment.rangeChanged();
    w.settings.resetToDefaults();
    w.settings.useFullFrame();
    QCOMPARE(changed.count(), 0);

    // The session and the fragment both re-announce a new capture rate; one change.
    QVERIFY(w.session.setCaptureFrameRate(120));
    QCOMPARE(changed.count(), 1);
    QVERIFY(w.session.setCaptureFrameRate(120));
    QCOMPARE(changed.count(), 1);

    QVERIFY(w.fragment.setRangeFrames(10, 600));
    QCOMPARE(changed.count(), 2);
    QVERIFY(w.fragment.setRangeFrames(10, 600));
    QCOMPARE(changed.count(), 2);

    w.settings.setFrequencyBand(10, 12);
    QCOMPARE(changed.count(), 3);
    // Both band edges return to their defaults in one step, so the reset is announced once and not
    // once per value.
    w.settings.resetToDefaults();
    QCOMPARE(changed.count(), 4);
}

void TestProcessingSettingsController::buildsRequestForTheFragment()
{
    Workspace& w = *m_workspace;
    ProcessingSettingsController& s = w.settings;
    QString error;
    // No source is open yet, but the error is about the missing request, so the null check comes
    // before the validation of settings.
    QVERIFY(!s.buildProcessingRequest(nullptr, &error));
    QCOMPARE(error, QStringLiteral("A processing request is required."));

    QVERIFY(w.open(QStringLiteral("clip.mp4")));
    // 250 fps differs from the 240 the session sets on opening, and the values below differ from
    // their defaults, so a field left out of the request cannot match by chance.
    QVERIFY(w.session.setCaptureFrameRate(250));
    QVERIFY(w.fragment.setRangeFrames(100, 700));
    QVERIFY(s.setRegionOfInterest(0.25, 0.125, 0.5, 0.625));
    s.setFrequencyBand(10, 15);
    s.setAmplificationFactor(7);
    s.setRotationSpeedRpm(720);
    s.setWorkerThreadCount(1);
    s.setRegionProcessingOptimizationEnabled(false);

    ProcessingRequest request;
    // These two fields are filled in beforehand to show that the builder leaves them as the caller
    // set them.
    request.videoFilePath = QStringLiteral("kept.mp4");
    request.temporaryResult = true;
    QVERIFY2(s.buildProcessingRequest(&request, &error), qPrintable(error));

    QCOMPARE(request.videoInfo.filePath, w.session.filePath());
    QCOMPARE(request.videoInfo.frameCount, qint64(1000));
    QCOMPARE(request.videoInfo.captureFrameRate, 250.0);
    QCOMPARE(request.parameters.startFrame, qint64(100));
    QCOMPARE(request.parameters.endFrameExclusive, qint64(700));
    QCOMPARE(request.parameters.startTimeUs, qint64(w.fragment.playbackStartUs()));
    QCOMPARE(request.parameters.endTimeUs, qint64(w.fragment.playbackEndUs()));
    // Frame 100 starts after time 0. Without this check, the comparisons above would also pass if
    // the fragment and the request both reported 0.
    QVERIFY(request.parameters.startTimeUs > 0);
    QCOMPARE(request.parameters.regionOfInterest, QRectF(0.25, 0.125, 0.5, 0.625));
    QCOMPARE(request.parameters.lowerFrequencyHz, 10.0);
    QCOMPARE(request.parameters.upperFrequencyHz, 15.0);
    QCOMPARE(request.parameters.amplificationFactor, 7.0);
    QCOMPARE(request.parameters.rotationSpeedRpm, 720.0);
    QCOMPARE(request.parameters.workerThreadCount, 1);
    QVERIFY(!request.parameters.regionProcessingOptimizationEnabled);
    // No reference region was chosen, so it stays unset in the request.
    QVERIFY(!request.parameters.stabilizationReferenceRegion);
    QCOMPARE(request.videoFilePath, QStringLiteral("kept.mp4"));
    QVERIFY(request.temporaryResult);
}

// Runs the tests with a QCoreApplication and no GUI, which still gives qWaitFor an event loop. The
// moc output is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestProcessingSettingsController)
#include "tst_processing_settings_controller.moc"
