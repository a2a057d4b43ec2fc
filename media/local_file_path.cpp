/*
 * Turns what a file dialog or its name field hands back into an absolute local path, or into a
 * result that names no file. A chosen URL is reduced to text and then passes one shared set of
 * checks, while a typed name is joined to its folder and sorted by what exists on disk. No state
 * is kept, so an answer about the disk holds only for the moment of the call.
 */
#include "local_file_path.h"

#include <QDir>
#include <QFileInfo>

namespace vexo::media {

bool holdsControlCharacter(const QString& path)
{
    if (!path.isValidUtf16())
        return true;
    for (const QChar c : path) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

namespace {

// The text a scheme-less URL was parsed from: a typed name may hold '#' or '?', which the URL
// parser has split off into fragment and query.
QString schemelessText(const QUrl& selection)
{
    QString text = selection.path(QUrl::FullyDecoded);
    if (selection.hasQuery())
        text += QLatin1Char('?') + selection.query(QUrl::FullyDecoded);
    if (selection.hasFragment())
        text += QLatin1Char('#') + selection.fragment(QUrl::FullyDecoded);
    return text;
}

} // namespace

QString localPathFromSelection(const QUrl& selection)
{
    if (!selection.isValid() || selection.isEmpty())
        return QString();
    QString path;
    if (selection.isLocalFile()) {
        path = selection.toLocalFile();
    } else if (selection.scheme().isEmpty() && selection.host().isEmpty()) {
        path = schemelessText(selection);
    } else {
        return QString();
    }
    // Both accepted forms meet here, so a bare "clip.csv" ends as an empty string just like a
    // refused scheme.
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || holdsControlCharacter(path))
        return QString();
    return path;
}

TypedFileTarget typedFileTarget(const QString& folder, const QString& typedName,
                                const QString& defaultSuffix)
{
    TypedFileTarget target;
    if (typedName.isEmpty())
        return target;
    QString path = typedName;
    if (!path.startsWith(QLatin1Char('/'))) {
        if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
            return target;
        // The folder "/" already ends in the separator: with "a.csv" it gives "/a.csv", not
        // "//a.csv".
        path = folder.endsWith(QLatin1Char('/')) ? folder + path : folder + QLatin1Char('/') + path;
    }
    // Tested before the suffix is added, so that an existing folder "notes" is entered instead of
    // becoming "notes.csv".
    if (QFileInfo(path).isDir()) {
        target.path = path;
        target.namesFolder = true;
        return target;
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // For "/a.csv" the slash is at 0 and left(0) would be empty, so the root is named outright.
    const QString parent = slash == 0 ? QStringLiteral("/") : path.left(slash);
    const QString name = path.mid(slash + 1);
    // The name is empty when the text ends in '/' without naming an existing folder: "/x/new/"
    // reports "/x/new" as missing.
    if (name.isEmpty() || !QFileInfo(parent).isDir()) {
        target.missingFolder = parent;
        return target;
    }
    QString suffix = defaultSuffix;
    if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    if (!suffix.isEmpty() && name.indexOf(QLatin1Char('.'), 1) < 0)
        path += QLatin1Char('.') + suffix;
    target.path = path;
    return target;
}

} // namespace vexo::media
