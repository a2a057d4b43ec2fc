// Physics of the phase motion processor: gratings vibrating by a sub-pixel sinusoid come out
// with their motion multiplied by 1 + c (A - 1) H(f), H the band-pass's complex response and c
// a texture-dependent efficiency of the local-phase estimate (below 1: the Riesz central
// differences and the amplitude-weighted phase blur lower it). Displacements are measured
// from the grey levels by projecting a window on the grating's own wave, then fitted by a
// sinusoid at the vibration frequency after the filter has settled.

#include "zavara/phase_zavara_processor.h"

#include <QtTest>

#include <cmath>
#include <complex>
#include <optional>

using namespace vexo;
using namespace vexo::zavara_core;
using Complex = std::complex<double>;

namespace {

constexpr double kRate = 240.0;
constexpr double kLowerHz = 9.0;
constexpr double kUpperHz = 14.0;
constexpr double kFactor = 10.0;
constexpr double kAlpha = kFactor - 1.0;
constexpr int kFrameCount = 200;
constexpr int kSettledFrom = 96; // the band-pass's impulse response has decayed below 1 % by then
constexpr double kReferenceWavelength = 12.0;

double bandCentreHz()
{
    const double wl = std::tan(M_PI * kLowerHz / kRate);
    const double wh = std::tan(M_PI * kUpperHz / kRate);
    return kRate / M_PI * std::atan(std::sqrt(wl * wh));
}

// The band-pass's frequency response, from its design equations.
Complex bandpassResponse(double frequencyHz)
{
    const double wl = std::tan(M_PI * kLowerHz / kRate);
    const double wh = std::tan(M_PI * kUpperHz / kRate);
    const double bandwidth = wh - wl;
    const double product = wh * wl;
    const double norm = 1.0 + bandwidth + product;
    const double b0 = bandwidth / norm;
    const double a1 = 2.0 * (product - 1.0) / norm;
    const double a2 = (1.0 - bandwidth + product) / norm;
    const Complex z1 = std::polar(1.0, -2.0 * M_PI * frequencyHz / kRate);
    return b0 * (1.0 - z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);
}

// A grating cos(k n.(p - d(t) n)) over a rectangle of the picture: n the unit wave vector,
// d(t) = amplitude sin(2 pi f t + phase) the vibration along it.
struct Grating {
    QRect area;
    double wavelengthPx = 12.0;
    double angleRadians = 0.0;
    double amplitudePx = 0.0;
    double vibrationPhase = 0.0;

    double waveNumber() const { return 2.0 * M_PI / wavelengthPx; }
    QPointF direction() const { return QPointF(std::cos(angleRadians), std::sin(angleRadians)); }
    double displacement(double frequencyHz, int frame) const
    {
        return amplitudePx * std::sin(2.0 * M_PI * frequencyHz * frame / kRate + vibrationPhase);
    }
};

// Decoded frames (RGBA8888) of gratings on mid grey. Later gratings paint over earlier ones.
class GratingScene {
public:
    GratingScene(QSize size, double frequencyHz)
        : m_size(size)
        , m_frequencyHz(frequencyHz)
    {
    }

    void add(const Grating& grating) { m_gratings.append(grating); }

    media::VideoFrame frame(int index) const
    {
        QImage image(m_size, QImage::Format_RGBA8888);
        image.fill(QColor(128, 128, 128));
        for (const Grating& grating : m_gratings) {
            const double k = grating.waveNumber();
            const QPointF n = grating.direction();
            const double shift = grating.displacement(m_frequencyHz, index);
            const QRect area = grating.area & image.rect();
            // cos(u + v) with u along the columns (including the shift) and v along the rows.
            QList<double> columnCos;
            QList<double> columnSin;
            for (int x = area.left(); x <= area.right(); ++x) {
                columnCos.append(std::cos(k * (n.x() * (x + 0.5) - shift)));
                columnSin.append(std::sin(k * (n.x() * (x + 0.5) - shift)));
            }
            for (int y = area.top(); y <= area.bottom(); ++y) {
                const double rowCos = std::cos(k * n.y() * (y + 0.5));
                const double rowSin = std::sin(k * n.y() * (y + 0.5));
                uchar* row = image.scanLine(y);
                for (int x = area.left(); x <= area.right(); ++x) {
                    const int column = x - area.left();
                    const double wave = columnCos.at(column) * rowCos - columnSin.at(column) * rowSin;
                    const uchar grey = uchar(qBound(0L, std::lround(128.0 + 90.0 * wave), 255L));
                    uchar* pixel = row + 4 * x;
                    pixel[0] = pixel[1] = pixel[2] = grey;
                    pixel[3] = 255;
                }
            }
        }
        return media::VideoFrame{image, qint64(index) * 1000000 / qint64(kRate), index};
    }

    QSize size() const { return m_size; }
    double frequencyHz() const { return m_frequencyHz; }

private:
    QSize m_size;
    double m_frequencyHz;
    QList<Grating> m_gratings;
};

// Measures a grating's displacement inside a window of the output, from the phase of the
// window's grey levels against the grating's own wave.
class DisplacementProbe {
public:
    // inputMotion: the phasor that gains are taken relative to (usually the grating's own).
    DisplacementProbe(const Grating& grating, const QRect& window, Complex inputMotion)
        : m_window(window)
        , m_waveNumber(grating.waveNumber())
        , m_inputMotion(inputMotion)
    {
        const QPointF n = grating.direction();
        for (int y = window.top(); y <= window.bottom(); ++y) {
            for (int x = window.left(); x <= window.right(); ++x) {
                const double phase = m_waveNumber * (n.x() * (x + 0.5) + n.y() * (y + 0.5));
                m_cosine.append(std::cos(phase));
                m_sine.append(std::sin(phase));
            }
        }
    }
    DisplacementProbe(const Grating& grating, const QRect& window)
        : DisplacementProbe(grating, window, std::polar(grating.amplitudePx, grating.vibrationPhase))
    {
    }

    double displacement(const QImage& image) const
    {
        QList<double> values;
        double mean = 0.0;
        for (int y = m_window.top(); y <= m_window.bottom(); ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = m_window.left(); x <= m_window.right(); ++x) {
                values.append(qGreen(row[x]));
                mean += values.last();
            }
        }
        mean /= values.size();
        double c = 0.0;
        double s = 0.0;
        for (qsizetype i = 0; i < values.size(); ++i) {
            c += (values.at(i) - mean) * m_cosine.at(i);
            s += (values.at(i) - mean) * m_sine.at(i);
        }
        return std::atan2(s, c) / m_waveNumber;
    }

    Complex inputMotion() const { return m_inputMotion; }

private:
    QRect m_window;
    double m_waveNumber;
    Complex m_inputMotion;
    QList<double> m_cosine;
    QList<double> m_sine;
};

// Complex amplitude of d(t) = m + a cos(wt) + b sin(wt), as the phasor of a sine: a motion
// amplitude x sin(wt + psi) gives amplitude x exp(i psi).
Complex fittedPhasor(const QList<double>& samples, int firstFrame, double frequencyHz)
{
    double normal[3][3] = {};
    double rhs[3] = {};
    for (int t = firstFrame; t < samples.size(); ++t) {
        const double w = 2.0 * M_PI * frequencyHz * t / kRate;
        const double basis[3] = {1.0, std::cos(w), std::sin(w)};
        for (int i = 0; i < 3; ++i) {
            rhs[i] += basis[i] * samples.at(t);
            for (int j = 0; j < 3; ++j)
                normal[i][j] += basis[i] * basis[j];
        }
    }
    // Gaussian elimination of the 3 x 3 normal equations.
    for (int pivot = 0; pivot < 3; ++pivot) {
        for (int row = pivot + 1; row < 3; ++row) {
            const double f = normal[row][pivot] / normal[pivot][pivot];
            for (int col = pivot; col < 3; ++col)
                normal[row][col] -= f * normal[pivot][col];
            rhs[row] -= f * rhs[pivot];
        }
    }
    double solution[3];
    for (int row = 2; row >= 0; --row) {
        double value = rhs[row];
        for (int col = row + 1; col < 3; ++col)
            value -= normal[row][col] * solution[col];
        solution[row] = value / normal[row][row];
    }
    return Complex(solution[2], solution[1]);
}

// Runs the scene through a processor and returns, for every probe, the output motion's
// phasor divided by the probe's input motion (complex gain). Empty on a processing failure.
std::optional<QList<Complex>> complexGains(const GratingScene& scene, const QList<DisplacementProbe>& probes,
                                           int frameCount = kFrameCount, int settledFrom = kSettledFrom)
{
    VideoInfo info;
    info.frameSize = scene.size();
    info.captureFrameRate = kRate;
    project_data::ProcessingParameters parameters;
    parameters.lowerFrequencyHz = kLowerHz;
    parameters.upperFrequencyHz = kUpperHz;
    parameters.amplificationFactor = kFactor;
    // One worker: results do not depend on the count (the processor tests compare 1 and 8),
    // and on these small pictures hand-offs between threads would only cost time.
    parameters.workerThreadCount = 1;

    PhaseZavaraProcessor processor;
    QString error;
    if (!processor.configure(info, parameters, &error)) {
        qWarning("configure failed: %s", qPrintable(error));
        return std::nullopt;
    }
    QList<QList<double>> displacements(probes.size());
    QList<media::VideoFrame> output;
    for (int i = 0; i < frameCount; ++i) {
        if (!processor.processFrame(scene.frame(i), &output, &error)) {
            qWarning("processFrame failed: %s", qPrintable(error));
            return std::nullopt;
        }
        const QImage image = output.first().image;
        for (int p = 0; p < probes.size(); ++p)
            displacements[p].append(probes.at(p).displacement(image));
    }

    QList<Complex> gains;
    for (int p = 0; p < probes.size(); ++p)
        gains.append(fittedPhasor(displacements.at(p), settledFrom, scene.frequencyHz()) / probes.at(p).inputMotion());
    return gains;
}

// A square picture moving as a whole, measured in its middle, away from the picture's edges
// (the coarsest level's phase blur reaches about 32 pixels).
DisplacementProbe wholePictureGrating(GratingScene* scene, double wavelengthPx, double angleRadians = 0.0)
{
    Grating grating;
    grating.area = QRect(QPoint(0, 0), scene->size());
    grating.wavelengthPx = wavelengthPx;
    grating.angleRadians = angleRadians;
    // Keeps the amplified phase, alpha x 2 pi amplitude / wavelength, near 0.35 rad: well
    // inside the quarter-period clamp of the phase shift.
    grating.amplitudePx = 0.35 * wavelengthPx / (2.0 * M_PI * kAlpha);
    scene->add(grating);
    const int side = int(std::floor(128.0 / wavelengthPx) * wavelengthPx);
    const QPoint centre(scene->size().width() / 2, scene->size().height() / 2);
    return DisplacementProbe(grating, QRect(centre.x() - side / 2, centre.y() - side / 2, side, side));
}

double wrapped(double radians)
{
    return std::remainder(radians, 2.0 * M_PI);
}

} // namespace

class TestPhaseMotionPhysics : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void bandCentreAmplifiedInPhase();
    void gainFollowsBandpassResponse_data();
    void gainFollowsBandpassResponse();
    void everyPyramidLevelAmplifies_data();
    void everyPyramidLevelAmplifies();
    void staticAreaStaysStatic();
    void antiPhaseRegionsStayInAntiPhase();

private:
    Complex m_centreGain;
    double m_efficiency = 0.0;
};

// The reference grating at the band centre, measured once: its gain gives the efficiency c
// that the other frequencies are predicted with.
void TestPhaseMotionPhysics::initTestCase()
{
    GratingScene scene(QSize(256, 256), bandCentreHz());
    const DisplacementProbe probe = wholePictureGrating(&scene, kReferenceWavelength);
    const auto gains = complexGains(scene, {probe});
    QVERIFY(gains.has_value());
    m_centreGain = gains->first();
    m_efficiency = (std::abs(m_centreGain) - 1.0) / kAlpha;
    qInfo("band centre %.3f Hz: gain %.3f, phase %.3f rad, efficiency c = %.3f", bandCentreHz(),
          std::abs(m_centreGain), std::arg(m_centreGain), m_efficiency);
}

void TestPhaseMotionPhysics::bandCentreAmplifiedInPhase()
{
    // 1 + c (A - 1) with c between about 0.55 and 1; a sign error would give a similar
    // magnitude in anti-phase.
    QVERIFY2(std::abs(m_centreGain) >= 1.0 + 0.55 * kAlpha && std::abs(m_centreGain) <= 1.02 * kFactor,
             qPrintable(QString::number(std::abs(m_centreGain))));
    QVERIFY2(std::abs(std::arg(m_centreGain)) < 0.1, qPrintable(QString::number(std::arg(m_centreGain))));
}

void TestPhaseMotionPhysics::gainFollowsBandpassResponse_data()
{
    QTest::addColumn<double>("frequencyHz");
    QTest::addColumn<int>("frameCount");
    QTest::addRow("lower band edge") << kLowerHz << kFrameCount;
    QTest::addRow("upper band edge") << kUpperHz << kFrameCount;
    QTest::addRow("far above the band") << 45.0 << kFrameCount;
    QTest::addRow("far below the band") << 4.0 << 360;
}

void TestPhaseMotionPhysics::gainFollowsBandpassResponse()
{
    QFETCH(double, frequencyHz);
    QFETCH(int, frameCount);
    GratingScene scene(QSize(256, 256), frequencyHz);
    const DisplacementProbe probe = wholePictureGrating(&scene, kReferenceWavelength);
    const auto gains = complexGains(scene, {probe}, frameCount, frameCount / 2);
    QVERIFY(gains.has_value());
    const Complex measured = gains->first();
    const Complex expected = 1.0 + m_efficiency * kAlpha * bandpassResponse(frequencyHz);
    qInfo("%.2f Hz: gain %.3f (expected %.3f), phase %.3f rad (expected %.3f)", frequencyHz,
          std::abs(measured), std::abs(expected), std::arg(measured), std::arg(expected));
    QVERIFY2(std::abs(std::abs(measured) / std::abs(expected) - 1.0) < 0.08,
             qPrintable(QStringLiteral("gain %1, expected %2").arg(std::abs(measured)).arg(std::abs(expected))));
    QVERIFY2(std::abs(wrapped(std::arg(measured) - std::arg(expected))) < 0.1,
             qPrintable(QStringLiteral("phase %1, expected %2").arg(std::arg(measured)).arg(std::arg(expected))));
}

void TestPhaseMotionPhysics::everyPyramidLevelAmplifies_data()
{
    // Each wavelength is carried mostly by one band level of the 4-level pyramid: without
    // that level's phase shift its gain falls to about 1 (level 0) or 3 (levels 1 to 3).
    QTest::addColumn<double>("wavelengthPx");
    QTest::addColumn<double>("angleRadians");
    QTest::addRow("level 0 texture") << 3.0 << 0.0;
    QTest::addRow("level 1 texture") << 10.0 << M_PI / 2;
    QTest::addRow("level 2 texture") << 20.0 << 0.0;
    QTest::addRow("level 3 texture") << 40.0 << 0.0;
    QTest::addRow("diagonal texture") << 12.0 << M_PI / 4;
}

void TestPhaseMotionPhysics::everyPyramidLevelAmplifies()
{
    QFETCH(double, wavelengthPx);
    QFETCH(double, angleRadians);
    // The coarsest texture gets more picture, so that its window stays clear of the edges.
    const QSize size = wavelengthPx > 30.0 ? QSize(384, 384) : QSize(256, 256);
    GratingScene scene(size, bandCentreHz());
    const DisplacementProbe probe = wholePictureGrating(&scene, wavelengthPx, angleRadians);
    const auto gains = complexGains(scene, {probe});
    QVERIFY(gains.has_value());
    const Complex gain = gains->first();
    qInfo("wavelength %.1f px at %.2f rad: gain %.3f, phase %.3f rad", wavelengthPx, angleRadians,
          std::abs(gain), std::arg(gain));
    QVERIFY2(std::abs(gain) >= 1.0 + 0.5 * kAlpha && std::abs(gain) <= 1.02 * kFactor,
             qPrintable(QString::number(std::abs(gain))));
    QVERIFY2(std::abs(std::arg(gain)) < 0.15, qPrintable(QString::number(std::arg(gain))));
}

void TestPhaseMotionPhysics::staticAreaStaysStatic()
{
    // Left a vibrating grating, right a standing one of the same texture; the static side
    // is measured more than 64 pixels from the moving part.
    GratingScene scene(QSize(384, 256), bandCentreHz());
    Grating moving;
    moving.area = QRect(0, 0, 160, 256);
    moving.amplitudePx = 0.35 * kReferenceWavelength / (2.0 * M_PI * kAlpha);
    Grating standing = moving;
    standing.area = QRect(160, 0, 224, 256);
    standing.amplitudePx = 0.0;
    scene.add(moving);
    scene.add(standing);

    // The standing side's output motion is taken relative to the moving side's input.
    const DisplacementProbe movingProbe(moving, QRect(40, 64, 96, 128));
    const DisplacementProbe standingProbe(standing, QRect(240, 64, 96, 128), movingProbe.inputMotion());
    const auto gains = complexGains(scene, {movingProbe, standingProbe});
    QVERIFY(gains.has_value());
    qInfo("moving side gain %.3f, static side motion %.4f of the input amplitude", std::abs(gains->at(0)),
          std::abs(gains->at(1)));
    QVERIFY2(std::abs(gains->at(0)) >= 1.0 + 0.5 * kAlpha, qPrintable(QString::number(std::abs(gains->at(0)))));
    QVERIFY2(std::abs(gains->at(1)) < 0.05, qPrintable(QString::number(std::abs(gains->at(1)))));
}

void TestPhaseMotionPhysics::antiPhaseRegionsStayInAntiPhase()
{
    // Two patches of one texture vibrating in anti-phase, 64 pixels apart, on a standing
    // copy of the texture.
    GratingScene scene(QSize(384, 256), bandCentreHz());
    Grating background;
    background.area = QRect(0, 0, 384, 256);
    scene.add(background);
    Grating left = background;
    left.area = QRect(0, 0, 160, 256);
    left.amplitudePx = 0.35 * kReferenceWavelength / (2.0 * M_PI * kAlpha);
    Grating right = left;
    right.area = QRect(224, 0, 160, 256);
    right.vibrationPhase = M_PI;
    scene.add(left);
    scene.add(right);

    const DisplacementProbe leftProbe(left, QRect(40, 64, 96, 128));
    const DisplacementProbe rightProbe(right, QRect(248, 64, 96, 128));
    const auto gains = complexGains(scene, {leftProbe, rightProbe});
    QVERIFY(gains.has_value());
    for (const Complex& gain : *gains) {
        qInfo("patch gain %.3f, phase %.3f rad", std::abs(gain), std::arg(gain));
        QVERIFY2(std::abs(gain) >= 1.0 + 0.5 * kAlpha, qPrintable(QString::number(std::abs(gain))));
    }
    const Complex leftMotion = gains->at(0) * leftProbe.inputMotion();
    const Complex rightMotion = gains->at(1) * rightProbe.inputMotion();
    const double separation = std::abs(wrapped(std::arg(leftMotion) - std::arg(rightMotion)));
    QVERIFY2(separation > M_PI - 0.15, qPrintable(QString::number(separation)));
}

QTEST_GUILESS_MAIN(TestPhaseMotionPhysics)
#include "tst_phase_motion_physics.moc"
