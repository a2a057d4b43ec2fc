/*
 * Turns the snapshot of a finished analysis into one JSON object for the analysis export. Settings
 * and run-wide results come first as flat metadata, then the aggregate spectrum, the frequency
 * candidates and one object per analysis site are added to that same object. Band power for the
 * selected band is computed here from the site spectra and joined to the sites by cell rectangle,
 * while phase samples are joined by index. Nothing is written to a device and the snapshot is only
 * read, so the caller serialises the returned object.
 */
#include "analysis_results_json.h"

#include "spectrum/band_power.h"

#include <QFileInfo>
#include <QJsonValue>

#include <cmath>

namespace vexo::reporting::AnalysisReport {

namespace {

// Non-finite numbers are written as null; the writer would do the same, but here it is the
// format's rule rather than a side effect.
QJsonValue number(double value)
{
    // This also absorbs divisions by a zero frame rate in cellsJson: 1.0 / 0 is infinite and 0 /
    // 0.0 is NaN, and both end up as null.
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

// Coordinates match when |a - b| x 10^12 <= min(|a|, |b|), or within 10^-12 where one of
// them is exactly 0: the fuzzy equality of Qt's floating-point geometry, spelled out so
// that the cell matching does not change with the Qt version.
bool fuzzyEqual(double a, double b)
{
    // With a zero operand the relative test below would have a minimum of 0 and accept only an
    // exact match, so a cell edge of 0 against 1e-17 would fail.
    if (a == 0.0 || b == 0.0)
        return std::abs(a - b) <= 1e-12;
    // For 0.5 and 0.5 + 1e-13 the left side is about 0.1, which is below 0.5, so they match; a
    // difference of 1e-12 gives about 1 and they do not. A NaN makes the comparison false, so it
    // matches nothing, itself included.
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

// All four values have to match, so cells that share a corner but differ in size stay apart.
bool sameRect(const QRectF& a, const QRectF& b)
{
    return fuzzyEqual(a.x(), b.x()) && fuzzyEqual(a.y(), b.y()) && fuzzyEqual(a.width(), b.width())
        && fuzzyEqual(a.height(), b.height());
}

// Takes a plain int, so a value without a case of its own still gets a name. These texts are part
// of the exported format; changing one changes what readers of the file have to recognise.
QString phaseReasonName(int reason)
{
    switch (reason) {
    case project_data::RelativePhaseSample::Usable:
        return QStringLiteral("usable");
    case project_data::RelativePhaseSample::ShortOverlap:
        return QStringLiteral("short_overlap");
    case project_data::RelativePhaseSample::WeakFit:
        return QStringLiteral("weak_fit");
    case project_data::RelativePhaseSample::UnstablePhase:
        return QStringLiteral("unstable_phase");
    default:
        // The same text that cellsJson sets beforehand for a site without a phase sample.
        return QStringLiteral("unavailable");
    }
}

// The stability number is written even when stabilityEvaluated is false, so a reader has to check
// that flag before using it. The order of the insert calls has no effect on the output, because
// QJsonObject keeps its keys sorted.
QJsonObject candidateJson(const project_data::FrequencyCandidate& candidate)
{
    QJsonObject object;
    object.insert(QStringLiteral("contrastDb"), number(candidate.contrastDb));
    object.insert(QStringLiteral("frequencyHz"), number(candidate.frequencyHz));
    object.insert(QStringLiteral("lowerHz"), number(candidate.lowerHz));
    object.insert(QStringLiteral("relativePower"), number(candidate.relativePower));
    object.insert(QStringLiteral("spatialSupport"), number(candidate.spatialSupport));
    object.insert(QStringLiteral("stability"), number(candidate.stability));
    object.insert(QStringLiteral("stabilityEvaluated"), candidate.stabilityEvaluated);
    object.insert(QStringLiteral("upperHz"), number(candidate.upperHz));
    return object;
}

} // namespace

// Used for both the region of interest and the site cells, so the two have the same shape in the
// file. Values stay in the units of the rectangle; no scaling to pixels happens here.
QJsonObject rectJson(const QRectF& rect)
{
    QJsonObject object;
    object.insert(QStringLiteral("height"), number(rect.height()));
    object.insert(QStringLiteral("width"), number(rect.width()));
    object.insert(QStringLiteral("x"), number(rect.left()));
    object.insert(QStringLiteral("y"), number(rect.top()));
    return object;
}

QJsonObject analysisMetadataJson(const AnalysisExportSnapshot& snapshot)
{
    const project_data::SpectrumResult& result = snapshot.result;
    const project_data::SpectrumAnalysisRequest& request = result.request;
    const VideoInfo& video = request.videoInfo;
    const QSize grid = request.effectiveGrid();
    // QSize counts as valid when neither side is negative, so a 0 x 0 grid is written as zeros. If
    // one side is negative, both gridColumns and gridRows become -1.
    const bool gridValid = grid.isValid();

    QJsonObject object;
    object.insert(QStringLiteral("acceptedSites"), result.validSites);
    object.insert(QStringLiteral("algorithm"), QStringLiteral("phase-spectrum-3"));
    object.insert(QStringLiteral("analysisHeight"), result.analysisSize.height());
    object.insert(QStringLiteral("analysisWidth"), result.analysisSize.width());
    object.insert(QStringLiteral("application"), QStringLiteral("vexo-motion"));
    object.insert(QStringLiteral("binWidthHz"), number(result.binWidthHz));
    object.insert(QStringLiteral("captureFps"), number(video.captureFrameRate));
    object.insert(QStringLiteral("captureFpsManual"), video.captureFrameRateManual);
    object.insert(QStringLiteral("colorFloor"), 0.0001);
    // ISO text to whole seconds. A local time gets no UTC offset in this format.
    object.insert(QStringLiteral("created"), snapshot.createdAt.toString(Qt::ISODate));
    object.insert(QStringLiteral("endFrameExclusive"), request.endFrameExclusive);
    object.insert(QStringLiteral("fftSize"), result.fftSize);
    object.insert(QStringLiteral("gridColumns"), gridValid ? grid.width() : -1);
    object.insert(QStringLiteral("gridRows"), gridValid ? grid.height() : -1);
    object.insert(QStringLiteral("hasPhase"), snapshot.hasPhase);
    object.insert(QStringLiteral("hasPhaseCalculation"), snapshot.hasPhaseCalculation);
    object.insert(QStringLiteral("hasPowerMap"), snapshot.hasPowerMap);
    // Latin-1 maps each byte to one character, so no byte sequence can fail to convert.
    object.insert(QStringLiteral("identity"), QString::fromLatin1(request.identity));
    object.insert(QStringLiteral("logarithmicColors"), snapshot.logarithmicColors);
    object.insert(QStringLiteral("lowerHz"), number(snapshot.lowerHz));
    object.insert(QStringLiteral("minimumDisplayedBandPower"), 0.0001);
    object.insert(QStringLiteral("nominalPlaybackFps"), number(video.nominalFrameRate));
    // Depends on the calculation and not on hasPhase, so a phase result that is no longer up to
    // date is still described, with hasPhase false beside it. Without a calculation the key
    // "phase" is absent rather than null.
    if (snapshot.hasPhaseCalculation) {
        QJsonObject phase;
        phase.insert(QStringLiteral("axis"), snapshot.phaseAxis == 0 ? QStringLiteral("X") : QStringLiteral("Y"));
        phase.insert(QStringLiteral("frequencyHz"), number(snapshot.phaseFrequencyHz));
        // This limit and the next four are literals, not values carried by the snapshot, so they
        // do not follow a change made in the phase calculation.
        phase.insert(QStringLiteral("maximumPhaseDriftDegrees"), 30);
        phase.insert(QStringLiteral("minimumAmplitudeRadians"), 1e-06);
        phase.insert(QStringLiteral("minimumFitFraction"), 0.3);
        phase.insert(QStringLiteral("minimumPeriodsPerHalf"), 4);
        phase.insert(QStringLiteral("minimumSamples"), 128);
        // Counts like "point" in cellsJson: site index 4 is written as 5, and the unset index -1
        // becomes 0, which no point has.
        phase.insert(QStringLiteral("referencePointOneBased"), snapshot.phaseReferenceSite + 1);
        object.insert(QStringLiteral("phase"), phase);
    }
    object.insert(QStringLiteral("phaseAlgorithm"), QStringLiteral("relative-phase-1"));
    object.insert(QStringLiteral("phaseConvention"),
                  QStringLiteral("positive_leads_reference_in_cos_omega_t_plus_phi"));
    object.insert(QStringLiteral("powerNormalization"), QStringLiteral("maximum_accepted_site_in_selected_band"));
    object.insert(QStringLiteral("requestedColumns"), request.requestedGrid.width());
    object.insert(QStringLiteral("requestedRows"), request.requestedGrid.height());
    object.insert(QStringLiteral("roiNormalized"), rectJson(request.roi));
    object.insert(QStringLiteral("sampleCount"), result.sampleCount);
    object.insert(QStringLiteral("schemaVersion"), 1);
    object.insert(QStringLiteral("selectedSites"), result.selectedSites);
    // Only the file name goes into the export, not the folder the video lies in.
    object.insert(QStringLiteral("sourceFile"), QFileInfo(video.filePath).fileName());
    object.insert(QStringLiteral("sourceHeight"), video.frameSize.height());
    object.insert(QStringLiteral("sourceWidth"), video.frameSize.width());
    object.insert(QStringLiteral("spectrumNormalization"), QStringLiteral("maximum_aggregate_spectral_bin"));
    object.insert(QStringLiteral("startFrameZeroBased"), request.startFrame);
    object.insert(QStringLiteral("timeOrigin"), QStringLiteral("seconds_from_fragment_start"));
    object.insert(QStringLiteral("unresolvedPeaks"), result.unresolvedPeaks);
    object.insert(QStringLiteral("upperHz"), number(snapshot.upperHz));
    object.insert(QStringLiteral("version"), snapshot.version);
    object.insert(QStringLiteral("windowResolutionHz"), number(result.windowResolutionHz));
    return object;
}

QJsonArray cellsJson(const AnalysisExportSnapshot& snapshot)
{
    // Times use the capture rate, not the nominal playback rate: 240 samples captured at 240 fps
    // last 1 second, even if the file plays at 30 fps.
    const double fps = snapshot.result.request.videoInfo.captureFrameRate;
    // Computed afresh for the band selected in the snapshot, so the band limits in the metadata
    // and the powers in the cells belong together.
    const std::vector<project_data::SiteBandPower> bandRows = SpectrumAnalysis::bandPowerBySite(
        snapshot.result.siteSpectra, snapshot.result.binWidthHz, snapshot.lowerHz, snapshot.upperHz);
    const QJsonValue null(QJsonValue::Null);

    QJsonArray cells;
    for (size_t i = 0; i < snapshot.cells.size(); ++i) {
        const ExportCell& cell = snapshot.cells[i];
        QJsonObject object;
        // Each object first gets every key with a fallback value; later inserts replace the value
        // under the same key. All cells therefore have the same keys, whatever results exist for
        // them.
        object.insert(QStringLiteral("point"), static_cast<int>(i + 1));
        object.insert(QStringLiteral("cell"), rectJson(cell.cell));
        object.insert(QStringLiteral("sampleX"), number(cell.sampleX));
        object.insert(QStringLiteral("sampleY"), number(cell.sampleY));
        object.insert(QStringLiteral("signalAccepted"), cell.signalAccepted);
        object.insert(QStringLiteral("validSamples"), cell.validSamples);
        object.insert(QStringLiteral("gaps"), cell.gaps);
        // Sample index 0 lies one frame interval after the fragment start, hence the added 1: at
        // 100 fps a start of 49 gives 0.5 seconds. The duration has no such shift, so a length of
        // 200 gives 2 seconds.
        object.insert(QStringLiteral("segmentStartSeconds"), number((cell.segmentStart + 1.0) / fps));
        object.insert(QStringLiteral("segmentDurationSeconds"), number(cell.segmentLength / fps));
        object.insert(QStringLiteral("powerValid"), false);
        object.insert(QStringLiteral("relativeBandPower"), null);
        // The fallback reason, tested in this order: a rejected signal outranks the state of the
        // band. It remains in place when no row matches the cell or the matching row is not valid.
        object.insert(QStringLiteral("powerReason"),
                      !cell.signalAccepted      ? QStringLiteral("signal_unavailable")
                          : snapshot.hasPowerMap ? QStringLiteral("weak_band_power")
                                                 : QStringLiteral("no_valid_band"));
        object.insert(QStringLiteral("localPeakHz"), null);
        object.insert(QStringLiteral("phaseValid"), false);
        object.insert(QStringLiteral("phaseDegrees"), null);
        object.insert(QStringLiteral("phaseQuality"), null);
        object.insert(QStringLiteral("phaseStartSeconds"), null);
        object.insert(QStringLiteral("phaseDurationSeconds"), null);
        object.insert(QStringLiteral("phaseReason"), snapshot.hasPhaseCalculation ? QStringLiteral("unavailable")
                                                                                  : QStringLiteral("not_calculated"));

        // Matching by rectangle means the result does not rely on rows being complete or in site
        // order. It compares each site with the rows until one fits, so the cost grows with sites
        // times rows.
        for (const project_data::SiteBandPower& row : bandRows) {
            if (!sameRect(row.cell, cell.cell))
                continue;
            if (row.valid) {
                object.insert(QStringLiteral("powerValid"), true);
                object.insert(QStringLiteral("relativeBandPower"), number(row.power));
                object.insert(QStringLiteral("localPeakHz"), number(row.peakFrequencyHz));
                object.insert(QStringLiteral("powerReason"), QStringLiteral("usable"));
            }
            // The first matching row decides, even an invalid one; a later row with the same
            // rectangle is not looked at.
            break;
        }

        // Phase samples share the site index, so no search is needed. The size check keeps a
        // shorter sample list from being read past its end; sites beyond it keep "unavailable".
        if (snapshot.hasPhaseCalculation && i < snapshot.phaseSamples.size()) {
            const project_data::RelativePhaseSample& sample = snapshot.phaseSamples[i];
            object.insert(QStringLiteral("phaseValid"), sample.valid);
            // The angle is withheld for an invalid sample, but quality and reason are still
            // written so that the rejection can be understood.
            object.insert(QStringLiteral("phaseDegrees"), sample.valid ? number(sample.phaseDegrees) : null);
            object.insert(QStringLiteral("phaseQuality"), number(sample.quality));
            object.insert(QStringLiteral("phaseReason"), phaseReasonName(sample.reason));
            // Without an interval both times stay null, instead of showing a start with zero
            // duration. The start has the same one-frame shift as the signal segment.
            if (sample.intervalLength > 0) {
                object.insert(QStringLiteral("phaseStartSeconds"), number((sample.intervalStart + 1.0) / fps));
                object.insert(QStringLiteral("phaseDurationSeconds"), number(sample.intervalLength / fps));
            }
        }
        cells.append(object);
    }
    return cells;
}

QJsonObject analysisResultsJson(const AnalysisExportSnapshot& snapshot)
{
    const project_data::SpectrumResult& result = snapshot.result;
    QJsonObject object = analysisMetadataJson(snapshot);
    // Names the two positions of each pair in "spectrum", so the pairs themselves can stay plain
    // arrays.
    object.insert(QStringLiteral("spectrumColumns"),
                  QJsonArray{QStringLiteral("frequencyHz"), QStringLiteral("relativePower")});
    // The frequency follows from the bin index: with a bin width of 0.25 Hz, bin 8 is written at 2
    // Hz and bin 0 at 0 Hz. A non-finite power becomes null but keeps its pair, so no bin is
    // dropped.
    QJsonArray spectrum;
    for (size_t i = 0; i < result.spectrum.size(); ++i)
        spectrum.append(QJsonArray{number(static_cast<double>(i) * result.binWidthHz), number(result.spectrum[i])});
    object.insert(QStringLiteral("spectrum"), spectrum);
    // Candidates keep the order of the result, and with none the key holds an empty array.
    QJsonArray candidates;
    for (const project_data::FrequencyCandidate& candidate : result.candidates)
        candidates.append(candidateJson(candidate));
    object.insert(QStringLiteral("candidates"), candidates);
    object.insert(QStringLiteral("cells"), cellsJson(snapshot));
    return object;
}

} // namespace vexo::reporting::AnalysisReport
