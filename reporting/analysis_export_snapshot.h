#pragma once

#include "spectrum/relative_phase_sample.h"
#include "spectrum/spectrum_result.h"

#include <QDateTime>
#include <QImage>
#include <QRectF>
#include <QString>

#include <vector>

namespace vexo::reporting {

// One analysis site as the export writes it, copied from the spectrum site.
struct ExportCell {
    double sampleX = 0.0; // normalised sample point
    double sampleY = 0.0;
    QRectF cell;          // normalised cell
    bool signalAccepted = false;
    int validSamples = 0;
    int gaps = 0;
    int segmentStart = 0;  // accepted signal segment, in samples
    int segmentLength = 0;
};

// The export cell of one spectrum site.
inline ExportCell exportCellFrom(const project_data::SpectrumSite& site)
{
    ExportCell cell;
    cell.sampleX = site.sampleX;
    cell.sampleY = site.sampleY;
    cell.cell = site.cell;
    cell.signalAccepted = site.accepted;
    cell.validSamples = site.validSamples;
    cell.gaps = site.gapCount;
    cell.segmentStart = site.segmentStart;
    cell.segmentLength = site.segmentLength;
    return cell;
}

// A copy of one finished analysis, built on the GUI thread and moved into the export task,
// which owns it from then on; nothing in it is shared with the controller except the
// implicitly shared Qt members.
struct AnalysisExportSnapshot {
    project_data::SpectrumResult result;
    std::vector<ExportCell> cells;                              // one per site, in site order
    std::vector<project_data::RelativePhaseSample> phaseSamples; // empty without a phase calculation
    QImage logo;                                                // the report formats refuse a null logo
    QString version;
    QDateTime createdAt;                                        // local time of the export
    double lowerHz = 0.0;                                       // band selected in the interface
    double upperHz = 0.0;
    double phaseFrequencyHz = 0.0;
    int phaseAxis = 0;                                          // 0 X, otherwise Y
    int phaseReferenceSite = -1;                                // index into sites and phaseSamples
    bool hasPhase = false;                                      // an up-to-date phase result exists
    bool hasPhaseCalculation = false;                           // phaseSamples is not empty
    bool hasPowerMap = false;                                   // the selected band's map is available
    bool logarithmicColors = true;
};

} // namespace vexo::reporting
