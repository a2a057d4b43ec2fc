#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QIODevice;

namespace vexo::reporting {

// One member of a stored ZIP archive: its path inside the archive and its bytes.
struct ZipEntry {
    QString name;
    QByteArray data;
};

namespace AnalysisReport {

// Writes entries, in list order, as a ZIP archive of uncompressed members with a fixed
// timestamp (1980-01-01 00:00), UTF-8 names, no extra fields, comments or ZIP64 records, so
// the same entries always give the same bytes. The device must be writable and at position
// 0, and at most 65535 entries fit; otherwise nothing is written and the result is false.
// A failure later on (an empty or overlong name, data or offsets beyond 32 bits, a write
// error of the device) leaves what was already written and returns false; the caller writes
// into a save file and discards it.
bool writeStoredZip(QIODevice* device, const QList<ZipEntry>& entries);

} // namespace AnalysisReport

} // namespace vexo::reporting
