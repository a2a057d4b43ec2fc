#include "local_file_path.h"

#include <QDir>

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
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || holdsControlCharacter(path))
        return QString();
    return path;
}

} // namespace vexo::media
