#pragma once

#include "analysis_export_snapshot.h"

#include <QJsonObject>
#include <QString>

class QTextStream;

namespace vexo::reporting::AnalysisReport {

// A finite double as 17 significant digits in general format ("0.10000000000000001"), an
// empty field for NaN and infinities.
QString csvNumber(double value);

// The member `name` of a cell object by the number rule when it is a JSON number; an empty
// field when it is null, missing or not a number.
QString csvNumberField(const QJsonObject& cell, const char* name);

// The two tables. Both write every line with "\r\n" themselves, so the stream's device must
// not be in text mode; the caller sets UTF-8 with a byte order mark, flushes and checks the
// stream status.
void writeSpectrumCsv(QTextStream& stream, const AnalysisExportSnapshot& snapshot);
void writeCellCsv(QTextStream& stream, const AnalysisExportSnapshot& snapshot);

} // namespace vexo::reporting::AnalysisReport
