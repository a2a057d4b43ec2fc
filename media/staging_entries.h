#pragma once

#include "exclusive_file.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include <sys/stat.h>

namespace vexo::media {

// The program's staging entries beside a result: a hidden fixed prefix (".vexo-export-"), six
// random characters of [A-Za-z0-9] and a fixed suffix (".mp4"; nothing for a folder). Their
// length does not depend on the result's own name, so every name the file system accepts for
// a result can be staged beside it.
//
// Every staging entry is locked (flock) for as long as the run that made it holds it: a file
// on itself, a folder on the "lock" file inside it. The lock ends with the process, so a later
// run into the same folder tells what a killed run left from what a running one uses by
// trying the lock, never by age. A sweep removes only what is exactly a staging entry of this
// user; a creation checks after taking its lock that no sweep took the entry away first.
QByteArray newStagingName(const QByteArray& prefix, const QByteArray& suffix);

// The staging files of a video export (the MP4 and its parameters JSON, ".mp4" and ".json").
inline const QByteArray videoStagingPrefix = QByteArrayLiteral(".vexo-export-");
bool isStagingName(const QByteArray& name, const QByteArray& prefix, const QByteArray& suffix);

// Creates a new empty staging file of prefix and suffix in folder, opened for reading and
// writing and locked, into file, with its absolute path: Created. NameTaken when every name
// tried was taken; Failed with errorText otherwise, and when the new file was moved away at
// once by someone who may write the folder, remaining receives the name it was created under
// (the file itself may remain elsewhere).
ExclusiveFile::Outcome createStagingFile(const QString& folder, const QByteArray& prefix,
                                         const QByteArray& suffix, ExclusiveFile* file, QString* path,
                                         QString* errorText, QString* remaining = nullptr);

// True while the open file still has a name somewhere: it was moved, not deleted.
bool isStillLinked(int descriptor);

// The reason of the warning "A file may remain at %1: %2" that names a staging entry of the
// program which someone who may write its folder moved away: the program no longer knows
// where it is, and removes nothing by a name it no longer trusts.
QString movedAwayText();

// Removes from folder the staging files of prefix and one of suffixes that nobody holds: only
// regular files of this user with a single name, reached without following a link. Returns
// the names removed; other entries of this user under a staging name are left with a warning
// in the log.
QStringList removeAbandonedStagingFiles(const QString& folder, const QByteArray& prefix,
                                        const QList<QByteArray>& suffixes);

// A private staging folder (mode 0700, this user's) made exclusively beside a result and used
// only through its descriptor: anyone who may write the parent folder can swap the name at any
// time, so after its creation the name is trusted only to remove the folder itself. Its lock
// file "lock" is locked for as long as the object holds the folder.
class StagingFolder {
public:
    // Names of the entries a folder of this kind holds besides its lock file.
    using EntryFilter = bool (*)(const QByteArray& name);

    static inline const char* const lockName = "lock";

    StagingFolder() = default;
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    // Creates a new folder named prefix and six random characters inside parent. False with
    // errorText on failure; when the new folder was swapped for something else at once,
    // remaining receives its name (the folder itself may remain elsewhere).
    bool create(const QString& parent, const QByteArray& prefix, QString* errorText,
                QString* remaining = nullptr);

    // Called with the new folder's path right after it was made, before it is opened: the seam
    // of tests that play someone who swaps the name at that moment.
    void setMadeHook(std::function<void(const QString& path)> hook) { m_madeHook = std::move(hook); }

    bool isValid() const { return m_directory >= 0; }
    // The held folder and the folder it was made in (an O_PATH descriptor); -1 when not valid.
    int descriptor() const { return m_directory; }
    int parentDescriptor() const { return m_parent; }
    // Its name in the parent folder and its path, for messages.
    const QByteArray& name() const { return m_name; }
    QString path() const;
    // True when the held folder still exists but its name no longer leads to it: someone who
    // may write the parent folder moved it away (remove() then leaves it where it is).
    bool movedAway() const;

    // Deletes the folder's files and, when its name still leads to it, the folder; the lock
    // goes with it. Never fails; nothing else is touched.
    void remove();

    // Removes the folders of prefix inside parent that no running save holds, but only those
    // that are exactly what a save makes: a folder of this user of mode 0700, reached without
    // following a link, holding nothing but regular files of this user named "lock" or
    // accepted by allowed. Anything else is left whole, with a warning in the log. Returns the
    // names removed.
    static QStringList removeAbandoned(const QString& parent, const QByteArray& prefix,
                                       EntryFilter allowed);

private:
    std::function<void(const QString& path)> m_madeHook;
    int m_parent = -1;
    int m_directory = -1;
    int m_lock = -1;
    QString m_parentPath;
    QByteArray m_name;
    struct stat m_status {};
};

} // namespace vexo::media
