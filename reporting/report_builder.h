#pragma once

#include "analysis_export_snapshot.h"
#include "report_document.h"

#include <QImage>
#include <QString>

namespace vexo::reporting::AnalysisReport {

// The report of one analysis: every section, its order and its wording, with the figures
// rendered once. sourceFrame is the report picture of the source (frame 1, fitted); a null
// frame only removes the source figures. Never fails. Runs on the export's pool thread.
ReportDocument buildReportDocument(const AnalysisExportSnapshot& snapshot, const QImage& sourceFrame);

// "Relative band power: …% of total spectral power (excluding zero frequency)." for the band,
// or "Relative band power: unavailable." when the share is not finite.
QString bandPowerSentence(const AnalysisExportSnapshot& snapshot, double lowerHz, double upperHz);

} // namespace vexo::reporting::AnalysisReport
