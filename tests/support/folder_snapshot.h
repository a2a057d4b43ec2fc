#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexo::test_support {

// Everything below path, without following a link: one line per entry with its relative name,
// type, mode, owner and, for a file, a digest of its bytes (for a link, its target). Two equal
// snapshots mean that nothing below was created, removed, changed or re-permitted; path itself
// is the first line. Empty when path does not exist.
inline QStringList folderSnapshot(const QString& path, const QString& relative = QStringLiteral("."))
{
    QStringList lines;
    const QByteArray name = QFile::encodeName(path);
    struct stat state {};
    if (::lstat(name.constData(), &state) != 0)
        return lines;
    QString line = QStringLiteral("%1 mode %2 uid %3").arg(relative).arg(state.st_mode, 0, 8).arg(state.st_uid);
    if (S_ISLNK(state.st_mode)) {
        char target[4096];
        const ssize_t length = ::readlink(name.constData(), target, sizeof target);
        line += QStringLiteral(" -> ") + QFile::decodeName(QByteArray(target, int(std::max<ssize_t>(length, 0))));
    } else if (S_ISREG(state.st_mode)) {
        QFile file(path);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
        line += QStringLiteral(" sha1 ") + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    }
    lines << line;
    if (!S_ISDIR(state.st_mode))
        return lines;
    QStringList names;
    if (DIR* dir = ::opendir(name.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray entryName(entry->d_name);
            if (entryName != "." && entryName != "..")
                names << QFile::decodeName(entryName);
        }
        ::closedir(dir);
    }
    names.sort();
    for (const QString& entry : std::as_const(names))
        lines << folderSnapshot(path + QLatin1Char('/') + entry, relative + QLatin1Char('/') + entry);
    return lines;
}

} // namespace vexo::test_support
