/*
 * Fills an export snapshot with synthetic analysis results whose values follow from the cell
 * index, so that a test can work out what to expect. snapshot() goes through the grid row by row
 * and appends a cell, its site spectrum and its phase sample in the same pass, so index i means
 * the same cell in all three lists until a test edits one of them. The grid size is read during
 * that call and must be set before it. Each call builds a new snapshot that the caller may change
 * freely.
 */
#pragma once

#include "reporting/analysis_export_snapshot.h"

#include <QDateTime>
#include <QImage>
#include <QRectF>
#include <QTimeZone>

#include <cmath>

namespace vexo::reporting::test {

// A finished analysis of a 1920 x 1080 video at 240 fps over a grid of columns x rows cells
// covering the frame: 32 spectrum bins of 0.5 Hz with its peak at 12 Hz, two candidates, one
// site spectrum per accepted cell whose power in 10..14 Hz is `bandSum(i)`, and one phase
// sample per cell. Tests change what their case is about.
struct AnalysisFixture {
    int columns = 4;
    int rows = 2;

    // Bins 0 to 31 at 0.5 Hz cover 0 to 15.5 Hz, so bin 24 is 12 Hz. The bin numbers written out
    // below depend on both constants.
    static constexpr int kBins = 32;
    static constexpr double kBinWidth = 0.5;

    // Coordinates are fractions of the frame, counted along rows first. In the 4 x 2 grid cell 5
    // is column 1, row 1, which gives x 0.25, y 0.5, width 0.25 and height 0.5.
    QRectF cellRect(int i) const
    {
        const double w = 1.0 / columns;
        const double h = 1.0 / rows;
        return QRectF((i % columns) * w, (i / columns) * h, w, h);
    }

    // A site spectrum with about `band` spread over bins 20..28 (10..14 Hz), peaking at 12 Hz,
    // over a flat floor.
    static project_data::SiteSpectrum siteSpectrum(const QRectF& cell, double band, double noiseFloor = 1e-6)
    {
        project_data::SiteSpectrum site;
        site.cell = cell;
        site.sampleX = cell.center().x();
        site.sampleY = cell.center().y();
        site.spectrum.assign(kBins, noiseFloor);
        site.spectrum[0] = 0.0;
        // Nine bins share the band equally, so they add up to the requested value. The small rise
        // at bin 24 brings the total to 1.001 times that.
        for (int k = 20; k <= 28; ++k)
            site.spectrum[size_t(k)] = band / 9.0;
        // Without this rise the nine bins would be equal and the band would have no distinct peak.
        site.spectrum[24] += band * 1e-3; // the local peak: 12 Hz
        site.noiseFloor = noiseFloor;
        return site;
    }

    AnalysisExportSnapshot snapshot() const
    {
        AnalysisExportSnapshot snapshot;
        project_data::SpectrumResult& result = snapshot.result;
        VideoInfo& video = result.request.videoInfo;
        video.filePath = QStringLiteral("/videos/pump-bearing.mp4");
        video.frameSize = QSize(1920, 1080);
        video.nominalFrameRate = 30.0;
        video.captureFrameRate = 240.0;
        video.captureFrameRateManual = true;
        result.request.roi = QRectF(0, 0, 1, 1);
        result.request.startFrame = 12;
        // The end is exclusive: 1012 - 12 gives 1000 frames, one more than the 999 samples set
        // below.
        result.request.endFrameExclusive = 1012;
        result.request.identity = QByteArray("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
        result.request.requestedGrid = QSize(32, 16);
        result.succeeded = true;
        result.unresolvedPeaks = true;
        result.binWidthHz = kBinWidth;
        result.windowResolutionHz = 0.24;
        result.sampleCount = 999;
        result.fftSize = 2 * kBins;
        result.selectedSites = columns * rows;
        result.analysisSize = QSize(512, 288);
        result.spectrum.assign(kBins, 0.0);
        // A bell curve around bin 24 on a floor of 0.01; bin 22, for example, gets about 0.42. Bin
        // 0 is skipped and stays 0.
        for (int k = 1; k < kBins; ++k)
            result.spectrum[size_t(k)] = 0.01 + 0.99 * std::exp(-0.5 * std::pow((k - 24) / 1.5, 2));
        // Pins the peak to exactly 1.0, independent of rounding in the sum above.
        result.spectrum[24] = 1.0;
        result.firstFrame = QImage(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        result.firstFrame.fill(QColor(90, 90, 90));

        project_data::FrequencyCandidate strong;
        strong.frequencyHz = 12.0;
        strong.relativePower = 1.0;
        strong.contrastDb = 21.5;
        strong.spatialSupport = 0.75;
        strong.stabilityEvaluated = true;
        strong.stability = 1.0;
        strong.lowerHz = 11.0;
        strong.upperHz = 13.0;
        // Starts as a copy, so a field added to the strong candidate carries over here unless it
        // is overwritten too.
        project_data::FrequencyCandidate weak = strong;
        weak.frequencyHz = 4.5;
        weak.relativePower = 0.0125;
        weak.contrastDb = 6.25;
        weak.spatialSupport = 0.125;
        weak.stabilityEvaluated = false;
        weak.stability = 0.0;
        weak.lowerHz = 4.0;
        weak.upperHz = 5.0;
        result.candidates = {strong, weak};

        for (int i = 0; i < columns * rows; ++i) {
            ExportCell cell;
            cell.cell = cellRect(i);
            cell.sampleX = cell.cell.center().x();
            cell.sampleY = cell.cell.center().y();
            cell.signalAccepted = true;
            cell.validSamples = 990 - i;
            cell.gaps = i % 3;
            cell.segmentStart = i;
            cell.segmentLength = 480;
            snapshot.cells.push_back(cell);
            // Cell i gets a band power of about 1 + i, so the eight default cells all differ.
            result.siteSpectra.push_back(siteSpectrum(cell.cell, 1.0 + i));

            project_data::RelativePhaseSample sample;
            sample.cell = cell.cell;
            sample.sampleX = cell.sampleX;
            sample.sampleY = cell.sampleY;
            sample.valid = true;
            sample.reason = project_data::RelativePhaseSample::Usable;
            // The default cells run from -170 to 145 degrees. A ninth cell would reach 190 and
            // leave the range of -180 to 180.
            sample.phaseDegrees = -170.0 + 45.0 * i;
            sample.quality = 0.5 + 0.05 * i;
            sample.intervalStart = 10 * i;
            sample.intervalLength = 240;
            snapshot.phaseSamples.push_back(sample);
        }
        result.validSites = columns * rows;

        snapshot.logo = QImage(64, 64, QImage::Format_ARGB32_Premultiplied);
        snapshot.logo.fill(QColor(20, 130, 210));
        snapshot.version = QStringLiteral("0.3.37 build 74");
        snapshot.createdAt = QDateTime(QDate(2026, 12, 26), QTime(10, 15, 30));
        // The selected band matches bins 20 to 28, which siteSpectrum raises; move one and the
        // other has to follow.
        snapshot.lowerHz = 10.0;
        snapshot.upperHz = 14.0;
        snapshot.phaseFrequencyHz = 12.0;
        snapshot.phaseAxis = 0;
        snapshot.phaseReferenceSite = 2;
        snapshot.hasPhase = true;
        snapshot.hasPhaseCalculation = true;
        snapshot.hasPowerMap = true;
        snapshot.logarithmicColors = true;
        return snapshot;
    }
};

} // namespace vexo::reporting::test
