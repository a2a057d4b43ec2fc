#pragma once

#include "report_document.h"
#include "stored_zip.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

class QIODevice;

namespace vexo::reporting::AnalysisReport {

// Writes the document as a WordprocessingML package (stored ZIP) into an open, writable
// device, one block per page. False, before anything is written, for a null logo or an image
// that cannot be encoded; false when the archive cannot be written (the caller discards the
// file then).
bool writeDocxReport(QIODevice* device, const ReportDocument& document);

// The text fragments of the package, exposed for the tests of their exact form.
QString docxEscapedText(const QString& text);
QString docxRun(const QString& text, bool bold);
QString docxParagraph(const QString& text, const QString& styleId, bool pageBreakBefore);
QString docxDrawingRun(const QString& relationshipId, int drawingId, const QImage& image,
                       qint64 maximumWidthEmu, qint64 maximumHeightEmu);
QByteArray encodePng(const QImage& image);
QString docxRelationship(const QString& id, const QString& type, const QString& target);
QString docxRelationshipsPart(const QString& relationships);
void appendTextEntry(QList<ZipEntry>* entries, const QString& path, const QString& text);

} // namespace vexo::reporting::AnalysisReport
