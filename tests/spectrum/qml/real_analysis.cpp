/*
 * Generates a clip with a known vibration, analyses it synchronously and converts the result into
 * the variant lists and maps that QML views read. run() first does the steps that can fail, then
 * builds the spectrum points, candidates, map samples, sites and phase rows, and writes them to
 * the target at the end. The first candidate drives the selected band, the map and the phase, and
 * the first accepted site is the phase reference. A failed run therefore leaves the target as it
 * was.
 */
#include "real_analysis.h"

#include "spectrum_controller_double.h"
#include "tests/spectrum/spectrum_fixtures.h"

#include "spectrum/band_power.h"
#include "spectrum/relative_phase.h"
#include "spectrum/spectrum_analysis_job.h"

#include <QVariantList>

#include <cmath>

namespace vexo::test_spectrum {

namespace {

// The `error` key is present on failure alone; a successful run() returns the frequencies and the
// phase count instead.
QVariantMap failure(const QString& error)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

// Holds the part that map samples and phase samples share; the callers add their own values to the
// returned map.
QVariantMap cellRow(const QRectF& cell, double sampleX, double sampleY)
{
    return {{QStringLiteral("x"), cell.x()},         {QStringLiteral("y"), cell.y()},
            {QStringLiteral("width"), cell.width()}, {QStringLiteral("height"), cell.height()},
            {QStringLiteral("sampleX"), sampleX},    {QStringLiteral("sampleY"), sampleY}};
}

} // namespace

QString RealAnalysis::outputPath(const QString& name) const
{
    return m_dir.filePath(name);
}

QVariantMap RealAnalysis::run(QObject* object)
{
    auto* target = qobject_cast<SpectrumControllerDouble*>(object);
    // The cast gives null for a null object as well as for an object of another type.
    if (!target || !m_dir.isValid())
        return failure(QStringLiteral("no target or no temporary folder"));
    MotionClip clip;
    clip.width = 203;
    clip.height = 121;
    clip.movingWidth = 100;
    clip.displacement = binTones({{20.0, 0.3}}, 256);
    VideoInfo info;
    QString error;
    if (!writeMotionClip(m_dir.filePath(QStringLiteral("vibration.nut")), clip, &info, &error))
        return failure(error);
    // Set after writeMotionClip(), which receives `info` to fill. The rate fixes the frequency
    // scale: bin 20 of 256 at 100 fps is 20 * 100 / 256 = 7.8125 Hz.
    info.captureFrameRate = 100.0;

    project_data::SpectrumAnalysisRequest request;
    request.videoInfo = info;
    request.startFrame = 0;
    request.endFrameExclusive = clip.frameCount;
    request.requestedGrid = QSize(16, 8);
    request.workerThreadCount = 2;
    const project_data::SpectrumResult result = SpectrumAnalysis::runAnalysis(request, {}, {});
    if (!result.succeeded)
        return failure(result.errorMessage);
    // front() below needs at least one candidate.
    if (result.candidates.empty())
        return failure(QStringLiteral("the analysis found no candidate"));

    const double fs = result.request.videoInfo.captureFrameRate;
    QVariantList points;
    // Bin 0, the constant part at 0 Hz, is left out, which agrees with minimumFrequencyHz being
    // one bin width. Index i stands for i times the bin width.
    for (size_t i = 1; i < result.spectrum.size(); ++i)
        points.append(QVariantMap{{QStringLiteral("frequencyHz"), double(i) * result.binWidthHz},
                                  {QStringLiteral("relativePower"), result.spectrum[i]}});
    QVariantList candidates;
    for (const auto& c : result.candidates) {
        // The share can be non-finite. It is then published as 0.0 with bandPowerAvailable false,
        // so a reader must check the flag before taking 0 as a measured value.
        const double share = SpectrumAnalysis::relativeBandPower(result, c.lowerHz, c.upperHz);
        candidates.append(QVariantMap{{QStringLiteral("frequencyHz"), c.frequencyHz},
                                      {QStringLiteral("bandPowerAvailable"), std::isfinite(share)},
                                      {QStringLiteral("relativeBandPower"), std::isfinite(share) ? share : 0.0},
                                      {QStringLiteral("relativePower"), c.relativePower},
                                      {QStringLiteral("contrastDb"), c.contrastDb},
                                      {QStringLiteral("spatialSupport"), c.spatialSupport},
                                      {QStringLiteral("stabilityEvaluated"), c.stabilityEvaluated},
                                      {QStringLiteral("stability"), c.stability},
                                      {QStringLiteral("lowerFrequencyHz"), c.lowerHz},
                                      {QStringLiteral("upperFrequencyHz"), c.upperHz}});
    }
    const auto& top = result.candidates.front();
    QVariantList mapSamples;
    for (const auto& row : SpectrumAnalysis::bandPowerBySite(result.siteSpectra, result.binWidthHz,
                                                             top.lowerHz, top.upperHz)) {
        QVariantMap map = cellRow(row.cell, row.sampleX, row.sampleY);
        map.insert(QStringLiteral("value"), row.power);
        map.insert(QStringLiteral("valid"), row.valid);
        map.insert(QStringLiteral("frequencyHz"), row.peakFrequencyHz);
        mapSamples.append(map);
    }
    QVariantList sites;
    int reference = -1;
    // One less than the number of frames, so frames 0 to 257 (exclusive) give 256. It is the
    // denominator of validFraction: 192 valid samples make 0.75.
    const qint64 samplesPerSite = request.endFrameExclusive - request.startFrame - 1;
    for (size_t k = 0; k < result.sites.size(); ++k) {
        const auto& site = result.sites[k];
        // Keeps the first accepted site. If there is none, reference stays -1, the phase step is
        // skipped and run() still succeeds with phaseValid 0.
        if (reference < 0 && site.accepted)
            reference = int(k);
        sites.append(QVariantMap{
            {QStringLiteral("index"), int(k)}, {QStringLiteral("x"), site.sampleX},
            {QStringLiteral("y"), site.sampleY}, {QStringLiteral("accepted"), site.accepted},
            {QStringLiteral("reason"), QString()},
            {QStringLiteral("validFraction"),
             samplesPerSite >= 1 ? double(site.validSamples) / double(samplesPerSite) : 0.0},
            {QStringLiteral("gapCount"), site.gapCount}});
    }
    QVariantList phaseRows;
    int phaseValid = 0;
    if (reference >= 0) {
        const auto phases = SpectrumAnalysis::relativePhase(result.sites, reference, 0, fs,
                                                            top.frequencyHz, [] { return false; });
        for (size_t k = 0; k < phases.size(); ++k) {
            const auto& sample = phases[k];
            QVariantMap map = cellRow(sample.cell, sample.sampleX, sample.sampleY);
            map.insert(QStringLiteral("index"), int(k));
            map.insert(QStringLiteral("valid"), sample.valid);
            map.insert(QStringLiteral("phaseDegrees"), sample.phaseDegrees);
            map.insert(QStringLiteral("quality"), sample.quality);
            map.insert(QStringLiteral("reason"), QString());
            // Interval indexes lie one frame behind the clip: intervalStart 0 at 100 fps becomes
            // 0.01 s. A negative length is published as a duration of 0.
            map.insert(QStringLiteral("startSeconds"), (sample.intervalStart + 1) / fs);
            map.insert(QStringLiteral("durationSeconds"), std::max(0, sample.intervalLength) / fs);
            phaseRows.append(map);
            phaseValid += sample.valid ? 1 : 0;
        }
    }

    // The names must match the Q_PROPERTY declarations of the double: setProperty() with an
    // unknown name adds a dynamic property and the views see nothing. Each changed value emits its
    // notify signal at once, so lists are written before the values that refer to them, such as
    // diagnosticSites before selectedDiagnosticSite.
    target->setProperty("minimumFrequencyHz", result.binWidthHz);
    target->setProperty("maximumFrequencyHz", fs / 2.0);
    target->setProperty("frequencyStepHz", result.binWidthHz);
    target->setProperty("selectedLowerFrequencyHz", top.lowerHz);
    target->setProperty("selectedUpperFrequencyHz", top.upperHz);
    target->setProperty("spectrumPoints", points);
    target->setProperty("candidates", candidates);
    target->setProperty("mapFrame", result.firstFrame);
    target->setProperty("mapRegion", result.request.roi);
    // Published counting from 1, so startFrame 0 becomes frame 1.
    target->setProperty("mapFrameNumber", result.request.startFrame + 1);
    target->setProperty("mapSamples", mapSamples);
    target->setProperty("mapAvailable", true);
    target->setProperty("diagnosticFrame", result.firstFrame);
    target->setProperty("diagnosticRegion", result.request.roi);
    target->setProperty("diagnosticSites", sites);
    target->setProperty("selectedDiagnosticSite", sites.isEmpty() ? -1 : 0);
    target->setProperty("phaseFrequencyHz", top.frequencyHz);
    target->setProperty("phaseReferenceSite", reference);
    target->setProperty("phaseSamples", phaseRows);
    target->setProperty("phaseAvailable", phaseValid > 0);
    // Written last, so a handler that waits for `ready` finds the other values in place.
    target->setProperty("ready", true);
    // The caller can compare the frequency found with the one put into the clip, 7.8125 Hz.
    return {{QStringLiteral("ok"), true}, {QStringLiteral("frequencyHz"), top.frequencyHz},
            {QStringLiteral("expectedFrequencyHz"), 20.0 * fs / 256.0},
            {QStringLiteral("phaseValid"), phaseValid}};
}

} // namespace vexo::test_spectrum
