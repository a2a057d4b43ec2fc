/*
 * Answers file questions from QML by turning local-file URLs into plain paths and asking the file
 * system about them; any URL that is not local becomes an empty path.
 */
#include "local_file_names.h"

#include "media/local_file_path.h"

#include <QFileInfo>

namespace vexo::ui::items {

QVariantMap LocalFileNames::resolve(const QUrl& folder, const QString& typedName,
                                    const QString& defaultSuffix) const
{
    const media::TypedFileTarget target =
        media::typedFileTarget(localPath(folder), typedName, defaultSuffix);
    QVariantMap answer;
    answer.insert(QStringLiteral("path"), target.path);
    answer.insert(QStringLiteral("url"),
                  target.path.isEmpty() ? QUrl() : QUrl::fromLocalFile(target.path));
    answer.insert(QStringLiteral("namesFolder"), target.namesFolder);
    answer.insert(QStringLiteral("missingFolder"), target.missingFolder);
    return answer;
}

QString LocalFileNames::localPath(const QUrl& file) const
{
    return file.isLocalFile() ? file.toLocalFile() : QString();
}

QString LocalFileNames::fileName(const QUrl& file) const
{
    const QString path = localPath(file);
    // Without a slash lastIndexOf gives -1, so the whole text is returned; a path ending in a
    // slash gives an empty name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool LocalFileNames::exists(const QUrl& file) const
{
    const QString path = localPath(file);
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // QFileInfo::exists follows links, so a dangling link is found only by the second test.
    return info.exists() || info.isSymLink();
}

} // namespace vexo::ui::items
