/*
 * Writes a ZIP archive in one forward pass, without seeking back. Size and CRC of an entry are
 * computed before its local header goes out, and the same loop collects the matching directory
 * record in memory. The buffered directory and the end record that points to it follow the last
 * entry. The type of each streamed value sets the width of its header field, so changing a
 * constant's type would shift everything behind it.
 */
#include "stored_zip.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>

namespace vexo::reporting::AnalysisReport {

namespace {

constexpr quint32 kLocalHeaderSignature = 0x04034B50;
constexpr quint32 kCentralHeaderSignature = 0x02014B50;
constexpr quint32 kEndOfDirectorySignature = 0x06054B50;
constexpr quint16 kVersion = 20;
constexpr quint16 kUtf8NameFlag = 0x0800;
constexpr quint16 kStored = 0;
constexpr quint16 kDosTime = 0;         // 00:00:00
// Day 1 in the low five bits plus month 1 shifted left by 5 gives 33; the year field counts from
// 1980 and is 0.
constexpr quint16 kDosDate = 0x0021;    // 1980-01-01
constexpr qint64 kMaxField32 = 0xFFFFFFFFLL;
constexpr qsizetype kMaxEntries = 0xFFFF;
constexpr qsizetype kMaxNameBytes = 0xFFFF;

// The ZIP CRC-32 (reflected polynomial 0xEDB88320), bit by bit: the archives of a report are
// small enough that a table buys nothing.
quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        // Without the unsigned cast, a negative char would be sign-extended and disturb the upper
        // 24 bits.
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// Raw bytes: QDataStream's QByteArray operator would put a length in front. Qt 6.4 takes an
// int length, so members beyond 2 GiB go in pieces.
void writeRaw(QDataStream& stream, const QByteArray& bytes)
{
    constexpr qsizetype kPiece = qsizetype(1) << 30;
    for (qsizetype at = 0; at < bytes.size(); at += kPiece) {
        const qsizetype length = std::min(kPiece, bytes.size() - at);
        stream.writeRawData(bytes.constData() + at, static_cast<int>(length));
    }
}

} // namespace

bool writeStoredZip(QIODevice* device, const QList<ZipEntry>& entries)
{
    if (device == nullptr || !device->isWritable() || device->pos() != 0
        || entries.size() > kMaxEntries)
        return false;

    QDataStream out(device);
    // QDataStream defaults to big-endian, while ZIP needs the signature 0x04034B50 stored as the
    // bytes 50 4B 03 04.
    out.setByteOrder(QDataStream::LittleEndian);
    QByteArray directory;
    QDataStream dir(&directory, QIODevice::WriteOnly);
    dir.setByteOrder(QDataStream::LittleEndian);

    for (const ZipEntry& entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        if (name.isEmpty() || name.size() > kMaxNameBytes || entry.data.size() > kMaxField32
            || device->pos() > kMaxField32)
            return false;
        // Taken before the header is written, because the directory must point at the header's
        // first byte.
        const auto offset = static_cast<quint32>(device->pos());
        const quint32 crc = crc32(entry.data);
        const auto size = static_cast<quint32>(entry.data.size());
        const auto nameLength = static_cast<quint16>(name.size());

        // The size appears twice, as compressed and uncompressed size, which are equal for stored
        // data.
        out << kLocalHeaderSignature << kVersion << kUtf8NameFlag << kStored << kDosTime
            << kDosDate << crc << size << size << nameLength << quint16(0);
        writeRaw(out, name);
        writeRaw(out, entry.data);

        dir << kCentralHeaderSignature << kVersion << kVersion << kUtf8NameFlag << kStored
            << kDosTime << kDosDate << crc << size << size << nameLength
            << quint16(0)   // extra-field length
            << quint16(0)   // comment length
            << quint16(0)   // disk number start
            << quint16(0)   // internal attributes
            << quint32(0)   // external attributes
            << offset;
        writeRaw(dir, name);
    }

    // The check in the loop runs before each entry, so the end of the last one is tested here.
    if (device->pos() > kMaxField32)
        return false;
    const auto directoryOffset = static_cast<quint32>(device->pos());
    const auto count = static_cast<quint16>(entries.size());
    writeRaw(out, directory);
    out << kEndOfDirectorySignature << quint16(0) << quint16(0) << count << count
        << static_cast<quint32>(directory.size()) << directoryOffset << quint16(0);

    // A stream keeps its first error status, so one check at the end covers all earlier writes.
    return out.status() == QDataStream::Ok && dir.status() == QDataStream::Ok;
}

} // namespace vexo::reporting::AnalysisReport
