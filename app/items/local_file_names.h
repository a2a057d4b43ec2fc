#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace vexo::ui::items {

// What the interface's file dialogs ask of the local file system: the file that a typed name
// names, the exact local path of a chosen file and whether a file is there. Paths go between QML
// and C++ as plain text or as local-file URLs made here, never as URLs parsed from typed text.
class LocalFileNames : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The file named by a name typed into a save dialog shown at folder: a map with "path" (the
    // absolute path, empty when the text names no file), "url" (its local-file URL),
    // "namesFolder" (the text names an existing folder, whose path and URL are given) and
    // "missingFolder" (the folder that would hold the file when it does not exist).
    Q_INVOKABLE QVariantMap resolve(const QUrl& folder, const QString& typedName,
                                    const QString& defaultSuffix) const;
    // The exact local path of a local-file URL, or an empty string for any other URL.
    Q_INVOKABLE QString localPath(const QUrl& file) const;
    // The last part of a local-file URL's path, exactly.
    Q_INVOKABLE QString fileName(const QUrl& file) const;
    // Whether something (a file, a folder or a link, even a dangling one) is at that local file.
    Q_INVOKABLE bool exists(const QUrl& file) const;
};

} // namespace vexo::ui::items
