/*
 * Gives a save its working folder and reaches the files in it through the folder's open
 * descriptor. create has to succeed first, because createFile and filePath both build on that
 * descriptor. removeAbandoned needs no instance: it hands the shared code the same name prefix and
 * isSaveEntryName as the test for known entries.
 */
#include "capture/recording_staging.h"

#include "media/exclusive_file.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>

namespace vexo::camera::transfer {

namespace {

QString systemError(const QString& what)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool RecordingStaging::create(const QString& folder, QString* errorText)
{
    QString reason;
    if (!m_folder.create(folder, QFile::encodeName(namePrefix), &reason)) {
        *errorText = QStringLiteral("Cannot create the staging folder: ") + reason;
        return false;
    }
    return true;
}

QString RecordingStaging::filePath(const QString& name) const
{
    // /proc/self/fd lists this process's own descriptors, so the path is of use only inside this
    // process and only while the folder is held open.
    return QStringLiteral("/proc/self/fd/%1/%2").arg(m_folder.descriptor()).arg(name);
}

int RecordingStaging::createFile(const QString& name, QString* errorText) const
{
    const int file =
        media::createExclusively(m_folder.descriptor(), QFile::encodeName(name).constData(), O_WRONLY, 0600);
    if (file < 0)
        *errorText = systemError(QStringLiteral("Cannot create %1").arg(name));
    return file;
}

QStringList RecordingStaging::removeAbandoned(const QString& folder)
{
    return media::StagingFolder::removeAbandoned(folder, QFile::encodeName(namePrefix), &isSaveEntryName);
}

bool RecordingStaging::isSaveEntryName(const QByteArray& name)
{
    if (name == "final.mp4")
        return true;
    // "chapter" and the index in at least four decimal digits (RecordingDownload::chapterFileName).
    if (name.size() < 15 || !name.startsWith("chapter") || !name.endsWith(".mp4"))
        return false;
    // Cuts off the 7 letters of "chapter" and the 4 characters of ".mp4": "chapter0012.mp4" has 15
    // characters, which leaves the 4 digits "0012".
    const QByteArray digits = name.mid(7, name.size() - 11);
    return std::all_of(digits.cbegin(), digits.cend(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace vexo::camera::transfer
