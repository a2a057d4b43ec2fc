#pragma once

#include <QString>

namespace vexo::reporting {

// The export format index used by the export writer, the export dialog and the diagnostic
// service. It travels as an int; values outside 0..7 are refused by the writer.
enum AnalysisExportFormat : int {
    PdfReport = 0,
    DocxReport = 1,
    SpectrumCsv = 2,
    CellCsv = 3,
    AnalysisJson = 4,
    SpectrumPng = 5,
    PowerMapPng = 6,
    PhaseMapPng = 7,
};

// The file extension a format requires ("pdf", "docx", "csv", "json", "png"), or an empty
// string for an index outside 0..7.
QString analysisExportExtension(int format);

} // namespace vexo::reporting
