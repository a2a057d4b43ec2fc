#pragma once

#include <QChar>
#include <QList>
#include <QString>

namespace vexo::test_support {

// Lengths in bytes of result names that every save must take: about where staging names that
// grew with the result's name passed the file system's 255 bytes, and that limit itself.
inline const QList<int> longNameBytes{199, 200, 210, 255};

// A file name of exactly bytes bytes in UTF-8, ending in suffix: Latin letters, or Cyrillic ones
// (two bytes each) with one Latin letter where the count is odd.
inline QString nameOfBytes(int bytes, bool cyrillic, const QString& suffix)
{
    const int room = bytes - int(suffix.toUtf8().size());
    const QString name = cyrillic ? QString(room / 2, QChar(0x0436)) + QString(room % 2, QLatin1Char('a'))
                                  : QString(room, QLatin1Char('a'));
    return name + suffix;
}

} // namespace vexo::test_support
