#pragma once

#include "report_document.h"

#include <QString>

class QIODevice;
class QPainter;

namespace vexo::reporting::AnalysisReport {

// Renders the document as an A4 PDF (72 dpi, one device unit per point) into an open,
// writable device, every block from a new page, with header, footer, wrapped text, scaled
// figures and tables that repeat their header row after a page break. True only when every
// block fitted and the painter finished; false without writing for a null device or logo.
bool writePdfReport(QIODevice* device, const ReportDocument& document);

// Shrinks the painter's font so that the widest white-space separated word of text fits
// availableWidth (size x available / widest x 0.98); words are never broken. Nothing
// changes when the widest word fits or availableWidth is not positive.
void shrinkFontToWidth(QPainter& painter, const QString& text, double availableWidth);

} // namespace vexo::reporting::AnalysisReport
