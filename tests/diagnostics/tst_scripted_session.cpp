/*
 * Runs a whole session through diagnostic requests: open a clip, set region and band, preview,
 * export, analyse the spectrum. The clip is synthetic with a known vibration, so the result can be
 * judged by numbers: the same phase measurement is applied to the decoded source and the decoded
 * export, and the two amplitudes are compared. Requests only start work, so the steps are
 * separated by waitForSnapshot(), which polls until the state needed by the next step is reached
 * and gathers the event codes checked along the way.
 */
#include "tests/diagnostics/service_harness.h"
#include "tests/support/libav_probe.h"
#include "tests/support/synthetic_video_writer.h"

#include <QJsonArray>
#include <QtTest>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>

using namespace vexo;
using namespace vexo::test_diagnostics;

namespace {

// A portrait clip as phones record it: a vertical grating that vibrates sideways by a known
// sub-pixel amount inside a rectangle, still everywhere else.
constexpr int kWidth = 360;
constexpr int kHeight = 640;
constexpr int kRate = 60;
// At 60 frames per second this is 2.5 s, or 27.5 periods of the 11 Hz vibration, which itself lies
// well under the 30 Hz limit of that rate.
constexpr int kFrames = 150;
constexpr double kWavelength = 16.0;
constexpr double kVibrationHz = 11.0;
// A quarter pixel is 1/64 of the wavelength, a phase change of about 0.098 radians.
constexpr double kAmplitudePx = 0.25;
constexpr double kAmplification = 5.0;
const QRect kMoving(40, 100, 280, 300);
// Where motion is measured: inside the moving part, away from its edges and the watermark,
// a whole number of wavelengths wide.
const QRect kWindow(80, 150, 192, 200);

// Zero at frame 0, which makes the first frame the rest position. Frame 1 gives 0.25 * sin(2 pi *
// 11 / 60), about 0.228 px.
double displacementAt(int frame)
{
    return kAmplitudePx * std::sin(2.0 * M_PI * kVibrationHz * frame / kRate);
}

void paintGrating(QImage& image, int frame)
{
    const double shift = displacementAt(frame);
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const double d = kMoving.contains(x, y) ? shift : 0.0;
            const double level = 128.0 + 60.0 * std::sin(2.0 * M_PI * (x + 0.5 - d) / kWavelength);
            const uchar grey = uchar(std::lround(std::clamp(level, 0.0, 255.0)));
            // Assumes four bytes per pixel. The three colour bytes are equal, so their order does
            // not matter, and the fourth makes the pixel opaque. The level runs from 68 to 188, so
            // the clamp does not flatten the sine.
            uchar* pixel = row + 4 * x;
            pixel[0] = pixel[1] = pixel[2] = grey;
            pixel[3] = 255;
        }
    }
}

// The grating's horizontal position in the window of each frame, from the phase of its
// spatial frequency, in pixels relative to the first frame.
QList<double> measuredDisplacements(const QList<QImage>& frames)
{
    QList<double> positions;
    double previousPhase = 0.0;
    double unwrapped = 0.0;
    for (int i = 0; i < frames.size(); ++i) {
        const QImage& image = frames.at(i);
        std::complex<double> sum;
        for (int y = kWindow.top(); y <= kWindow.bottom(); ++y) {
            const uchar* row = image.constScanLine(y);
            // QRect::right() is left + width - 1, so x runs from 80 to 271: 192 columns, or 12
            // whole wavelengths. Over whole wavelengths the constant grey level sums to zero and
            // only the grating's own phase remains.
            for (int x = kWindow.left(); x <= kWindow.right(); ++x) {
                const double angle = -2.0 * M_PI * (x + 0.5) / kWavelength;
                // One byte per pixel is enough because the picture is grey. Adding up the whole
                // window averages out coding noise, which is what makes a shift far below one
                // pixel measurable.
                sum += double(row[4 * x]) * std::polar(1.0, angle);
            }
        }
        // A grating shifted by d has phase -pi/2 - 2 pi d / wavelength.
        const double phase = std::arg(sum);
        if (i == 0) {
            unwrapped = phase;
        } else {
            double step = phase - previousPhase;
            // std::arg jumps by 2 pi at the ends of its range, so the nearest whole number of
            // turns is removed. Going from 3.1 to -3.1 gives -6.2, which becomes about 0.083. This
            // holds while the grating moves less than half a wavelength, 8 px, between two frames.
            step -= 2.0 * M_PI * std::round(step / (2.0 * M_PI));
            unwrapped += step;
        }
        previousPhase = phase;
        positions.append(unwrapped);
    }
    // Needs at least one frame. Subtracting the first phase also removes the constant -pi/2.
    const double first = positions.first();
    // The sign flips because a shift to the right lowers the phase: -0.098 radians becomes 0.098 *
    // 16 / (2 pi), or 0.25 px.
    for (double& position : positions)
        position = -(position - first) * kWavelength / (2.0 * M_PI);
    return positions;
}

// Amplitude of the component at the vibration frequency (least squares with an offset).
double amplitudeAtVibration(const QList<double>& displacement)
{
    // Sums for fitting d = a sin(w) + b cos(w) + m. The offset m is needed because positions are
    // relative to the first frame, not to their mean, and 27.5 periods do not let the sine and
    // cosine sums cancel completely.
    double ss = 0, sc = 0, cc = 0, s1 = 0, c1 = 0, n = 0, ds = 0, dc = 0, d1 = 0;
    for (int i = 0; i < displacement.size(); ++i) {
        const double w = 2.0 * M_PI * kVibrationHz * i / kRate;
        const double s = std::sin(w), c = std::cos(w), d = displacement.at(i);
        ss += s * s; sc += s * c; cc += c * c; s1 += s; c1 += c; n += 1;
        ds += d * s; dc += d * c; d1 += d;
    }
    // Solve [ss sc s1; sc cc c1; s1 c1 n] [a b m] = [ds dc d1] by Cramer's rule.
    const auto det3 = [](double a, double b, double c, double d, double e, double f, double g,
                         double h, double k) {
        return a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
    };
    // The determinant is not zero as long as the frames cover enough different phases of the
    // vibration, which 150 frames do.
    const double det = det3(ss, sc, s1, sc, cc, c1, s1, c1, n);
    const double a = det3(ds, sc, s1, dc, cc, c1, d1, c1, n) / det;
    const double b = det3(ss, ds, s1, sc, dc, c1, s1, d1, n) / det;
    // Combining both parts gives the amplitude whatever the phase, so a time shift of the
    // vibration in the export would not change it.
    return std::hypot(a, b);
}

} // namespace

class TestScriptedSession : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void amplifyThroughTheServiceAlone();

private:
    // Polls the events and the snapshot until the snapshot satisfies done.
    bool waitForSnapshot(const std::function<bool(const QJsonObject&)>& done, QString* error);

    ServiceEnvironment m_environment;
    std::unique_ptr<ServiceHarness> m_harness;
    // Kept between waits, so each poll continues after the events already read.
    double m_cursor = 0;
    // Codes from all waits so far; the test looks here for events that passed while it was waiting
    // for a state.
    QStringList m_seenCodes;
};

void TestScriptedSession::initTestCase()
{
    QVERIFY(m_environment.valid());
    m_environment.apply();
}

// Each poll reads the events first, then the snapshot that is tested. After 60 seconds without
// success the last snapshot, cut to 2000 characters, becomes the error text, showing which field
// held things up. On success the error is left as it was.
bool TestScriptedSession::waitForSnapshot(const std::function<bool(const QJsonObject&)>& done,
                                          QString* error)
{
    QJsonObject snapshot;
    const bool reached = QTest::qWaitFor(
        [&] {
            const QJsonObject events =
                m_harness->call("diagnostics.getEvents", {{"cursor", m_cursor}}).value("result").toObject();
            m_cursor = events.value("nextCursor").toDouble();
            for (const QJsonValue& event : events.value("events").toArray())
                m_seenCodes.append(event.toObject().value("code").toString());
            snapshot = m_harness->call("diagnostics.getSnapshot").value("result").toObject();
            return done(snapshot);
        },
        60000);
    if (!reached)
        *error = QString::fromUtf8(QJsonDocument(snapshot).toJson(QJsonDocument::Compact)).left(2000);
    return reached;
}

void TestScriptedSession::amplifyThroughTheServiceAlone()
{
    const QString clip = m_environment.root() + "/vibration.mp4";
    const QString output = m_environment.root() + "/amplified.mp4";
    test_support::SyntheticVideoSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.frameRate = {kRate, 1};
    settings.frameCount = kFrames;
    settings.quantizer = 4;
    settings.painter = paintGrating;
    QString error;
    QVERIFY2(test_support::writeSyntheticVideo(clip, settings, nullptr, &error), qPrintable(error));

    m_harness = std::make_unique<ServiceHarness>();
    QVERIFY2(m_harness->start(true, &error), qPrintable(error));
    const auto section = [](const QJsonObject& snapshot, const char* name) {
        return snapshot.value(QLatin1String(name)).toObject();
    };
    // Turns an action into a yes or no for QVERIFY and logs the error code of a refusal, which the
    // plain boolean would lose.
    const auto succeed = [&](const QString& method, const QJsonObject& params = {}) {
        const QJsonObject answer = m_harness->act(method, params);
        if (!answer.value("ok").toBool())
            qWarning("%s refused: %s", qPrintable(method), qPrintable(errorCode(answer)));
        return answer.value("ok").toBool();
    };

    QVERIFY(succeed("diagnostics.openVideo", {{"path", clip}}));
    QVERIFY2(waitForSnapshot([&](const QJsonObject& s) {
                 return section(s, "source").value("ready").toBool()
                     && section(s, "playback").value("canNavigate").toBool();
             }, &error),
             qPrintable(error));
    QVERIFY(succeed("diagnostics.setCaptureFrameRate", {{"framesPerSecond", kRate}}));
    // The region is given as fractions of the frame: 40 / 360 is about 0.111 and 100 / 640 is
    // 0.15625. It matches the vibrating rectangle exactly.
    QVERIFY(succeed("diagnostics.setRoi", {{"x", kMoving.x() / double(kWidth)},
                                           {"y", kMoving.y() / double(kHeight)},
                                           {"width", kMoving.width() / double(kWidth)},
                                           {"height", kMoving.height() / double(kHeight)}}));
    // The band from 9 to 14 Hz encloses the 11 Hz vibration; outside it the motion would not be
    // the part selected for amplification.
    QVERIFY(succeed("diagnostics.setProcessingParameters", {{"lowerFrequencyHz", 9},
                                                            {"upperFrequencyHz", 14},
                                                            {"amplificationFactor", kAmplification},
                                                            {"rotationSpeedRpm", 0}}));
    QVERIFY2(waitForSnapshot([&](const QJsonObject& s) {
                 return section(s, "settings").value("valid").toBool()
                     && section(s, "preview").value("available").toBool();
             }, &error),
             qPrintable(error));

    QVERIFY(succeed("diagnostics.startPreview"));
    // An accepted startPreview only means that the work began. Export is the next step, so the
    // wait covers its availability as well as the finished preview.
    QVERIFY2(waitForSnapshot([&](const QJsonObject& s) {
                 return section(s, "preview").value("state").toString() == "ready"
                     && section(s, "export").value("available").toBool();
             }, &error),
             qPrintable(error));
    QVERIFY(m_seenCodes.contains("preview.progress_changed"));
    QVERIFY(m_seenCodes.contains("preview.state_changed"));

    // The path has no extension, while the file probed later is amplified.mp4, so the export is
    // expected to add it.
    QVERIFY(succeed("diagnostics.setExportDestination", {{"path", m_environment.root() + "/amplified"}}));
    QVERIFY(succeed("diagnostics.startExport"));
    QVERIFY2(waitForSnapshot([&](const QJsonObject& s) {
                 return section(s, "export").value("state").toString() == "completed";
             }, &error),
             qPrintable(error));
    QVERIFY(m_seenCodes.contains("export.progress_changed"));
    const QJsonObject report = m_harness->call("diagnostics.getPerformance").value("result").toObject();
    QCOMPARE(report.value("exportCompleted"), QJsonValue(true));
    QCOMPARE(report.value("performance").toObject().value("available"), QJsonValue(true));

    // The spectrum analysis of the same source, through the service too, finds the vibration.
    QVERIFY(succeed("diagnostics.spectrum", {{"action", "start"}}));
    QVERIFY2(waitForSnapshot([&](const QJsonObject& s) {
                 const QJsonObject spectrum = section(s, "spectrum");
                 return !spectrum.value("busy").toBool() && spectrum.value("ready").toBool();
             }, &error),
             qPrintable(error));
    QVERIFY(m_seenCodes.contains("spectrum.command"));
    QVERIFY(m_seenCodes.contains("spectrum.state_changed"));
    // Asked for again because waitForSnapshot() keeps its snapshot to itself.
    const QJsonArray candidates = section(m_harness->call("diagnostics.getSnapshot")
                                              .value("result").toObject(), "spectrum")
                                      .value("candidates").toArray();
    QVERIFY(!candidates.isEmpty());
    const double peak = candidates.first().toObject().value("frequencyHz").toDouble();
    qInfo("strongest spectrum candidate at %.2f Hz", peak);
    // A clip of 2.5 s resolves frequencies about 0.4 Hz apart, so the tolerance is a little more
    // than one such step.
    QVERIFY2(std::abs(peak - kVibrationHz) < 0.5, qPrintable(QString::number(peak)));

    test_support::ProbedVideo source;
    test_support::ProbedVideo amplified;
    QVERIFY2(test_support::probeVideo(clip, &source, test_support::ProbeImages::Decode, &error),
             qPrintable(error));
    QVERIFY2(test_support::probeVideo(output, &amplified, test_support::ProbeImages::Decode, &error),
             qPrintable(error));
    QCOMPARE(amplified.width, kWidth);
    QCOMPARE(amplified.height, kHeight);
    // The export must neither drop nor repeat frames, as the amplitude fit takes the frame index
    // as time.
    QCOMPARE(amplified.images.size(), kFrames);

    const double sourceAmplitude = amplitudeAtVibration(measuredDisplacements(source.images));
    const double amplifiedAmplitude = amplitudeAtVibration(measuredDisplacements(amplified.images));
    qInfo("motion amplitude at %.1f Hz: source %.3f px, exported %.3f px", kVibrationHz,
          sourceAmplitude, amplifiedAmplitude);
    // Checks the measurement itself before relying on it: the decoded source must give back the
    // painted 0.25 px to within 0.05.
    QVERIFY2(std::abs(sourceAmplitude - kAmplitudePx) < 0.05, qPrintable(QString::number(sourceAmplitude)));
    // The bound is half the requested factor of 5, leaving room for losses in filtering and
    // coding. With a source of 0.25 px the export must move by more than 0.625 px, which an
    // unprocessed copy could not reach.
    QVERIFY2(amplifiedAmplitude > 2.5 * sourceAmplitude,
             qPrintable(QStringLiteral("%1 vs %2").arg(amplifiedAmplitude).arg(sourceAmplitude)));
}

QTEST_MAIN(TestScriptedSession)
#include "tst_scripted_session.moc"
