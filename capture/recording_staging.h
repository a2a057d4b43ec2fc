#pragma once

#include "media/staging_entries.h"

#include <QString>
#include <QStringList>

namespace vexo::camera::transfer {

// The hidden folder ".vexo-gopro-XXXXXX" in which one save downloads and joins its chapters,
// beside the user's file. The destination folder may be writable by other local users, so
// nothing here goes by the folder's name once it exists: the folder is created exclusively and
// private to the owner, held open, and every file in it is reached through that descriptor.
// Its lock file, locked for as long as this object lives, tells other saves that the folder is
// in use; a folder whose lock nobody holds was left by a save that was killed.
class RecordingStaging {
public:
    static inline const QString namePrefix = QStringLiteral(".vexo-gopro-");

    RecordingStaging() = default;
    RecordingStaging(const RecordingStaging&) = delete;
    RecordingStaging& operator=(const RecordingStaging&) = delete;

    // Creates the folder inside `folder`; false with the system's reason when it cannot.
    bool create(const QString& folder, QString* errorText);
    bool isValid() const { return m_folder.isValid(); }
    // The folder's name in the destination folder (for messages and tests).
    QString path() const { return m_folder.path(); }

    // A path of an entry of the folder that resolves through the held descriptor, for code that
    // opens files by name (the joining). Only the owner can create entries in the folder.
    QString filePath(const QString& name) const;
    // Creates a new file in the folder (never an existing entry, never through a link) and
    // returns its descriptor, or -1 with the reason.
    int createFile(const QString& name, QString* errorText) const;

    // Deletes the folder's entries and the folder itself; the lock goes with it.
    void remove() { m_folder.remove(); }

    // Removes the staging folders in `folder` that no running save holds, and only those that
    // are exactly what a save makes: this user's, mode 0700, reached without following a link,
    // holding nothing but the lock file, chapter files and the joined file. Anything else is
    // left whole (with a warning in the log). Returns the names it removed.
    static QStringList removeAbandoned(const QString& folder);

    // The names a save gives the files in its folder besides the lock file:
    // "chapter0000.mp4", "chapter0001.mp4", ... and "final.mp4".
    static bool isSaveEntryName(const QByteArray& name);

private:
    media::StagingFolder m_folder;
};

} // namespace vexo::camera::transfer
