#pragma once

#include "reporting/stored_zip.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

namespace vexo::reporting::test {

// Reads the members of an archive of stored entries, walking the local headers in order.
// Returns false on anything that is not a well-formed stored member.
inline bool readStoredZip(const QByteArray& bytes, QList<ZipEntry>* entries)
{
    entries->clear();
    qsizetype at = 0;
    while (at + 4 <= bytes.size()) {
        const quint32 signature = qFromLittleEndian<quint32>(bytes.constData() + at);
        if (signature != 0x04034B50)
            return signature == 0x02014B50 || signature == 0x06054B50;
        if (at + 30 > bytes.size() || qFromLittleEndian<quint16>(bytes.constData() + at + 8) != 0)
            return false;
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 18);
        const quint16 nameLength = qFromLittleEndian<quint16>(bytes.constData() + at + 26);
        const quint16 extraLength = qFromLittleEndian<quint16>(bytes.constData() + at + 28);
        const qsizetype dataAt = at + 30 + nameLength + extraLength;
        if (dataAt + size > bytes.size())
            return false;
        entries->append({QString::fromUtf8(bytes.mid(at + 30, nameLength)), bytes.mid(dataAt, size)});
        at = dataAt + size;
    }
    return false;
}

} // namespace vexo::reporting::test
