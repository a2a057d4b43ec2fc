#pragma once

#include "no_replace_rename.h"

#include <QString>

#include <sys/stat.h>

namespace vexo::media {

// True when both states describe one node of one file system (the same device and inode).
bool sameNode(const struct stat& first, const struct stat& second);

// Closes descriptor unless it is -1, and sets it to -1.
void closeDescriptor(int& descriptor);

// Opens the folder name inside the folder behind parentFd (AT_FDCWD: the working folder)
// without following a link, and only when it is a folder of this user; -1 otherwise, with
// errno EPERM for a non-folder or another user's folder. status, when given, receives the
// held folder's state.
int openOwnFolder(int parentFd, const char* name, struct stat* status = nullptr);

// Creates the new file name inside the folder behind folderFd (AT_FDCWD: the working folder),
// opened with access (O_RDWR or O_WRONLY) and the given mode. Every existing entry, a link
// included, is refused, so the file is new and the caller's. The descriptor, or -1 with errno.
int createExclusively(int folderFd, const char* name, int access, mode_t mode);

// Takes the exclusive advisory lock on the open file fd, trying until waitMs have passed (0:
// once). The lock lasts as long as the descriptor stays open and ends with the process at
// the latest, so a lock file left by a crash never blocks anyone. False with errno on failure.
bool lockExclusively(int fd, int waitMs);

// A file held open by descriptor from the moment it was created or checked. Anyone who may
// write its folder can swap the name for something else (a symbolic link to another file,
// say) at any time; the descriptor keeps naming the file that was created. So the data goes
// through descriptor() only, and the name is trusted only after namedBy() confirmed it.
// Owns its descriptor; not copyable, movable.
class ExclusiveFile {
public:
    enum class Outcome {
        Created,
        NameTaken, // an entry of that name exists (a dangling link included)
        Failed,
    };

    ExclusiveFile() = default;
    ~ExclusiveFile();
    ExclusiveFile(ExclusiveFile&& other) noexcept;
    ExclusiveFile& operator=(ExclusiveFile&& other) noexcept;
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;

    // Creates a new empty regular file at path, for reading and writing, never through a link
    // and never reusing an entry. errorText receives the system's reason on Failed.
    Outcome create(const QString& path, QString* errorText);
    // Opens an existing empty regular file for reading and writing; a link at path is
    // refused, not followed.
    bool openEmpty(const QString& path, QString* errorText);
    // Takes a duplicate of a descriptor another owner holds on an empty regular file.
    bool adoptEmpty(int descriptor, const QString& path, QString* errorText);

    bool isOpen() const { return m_descriptor >= 0; }
    // -1 when not open.
    int descriptor() const { return m_descriptor; }
    const QString& path() const { return m_path; }

    // True when path names this very file itself (not a link to it, not another file).
    bool namedBy(const QString& path) const;
    // The file's size now; -1 when it cannot be read.
    qint64 size() const;
    // Writes the whole of data at offset 0 and makes it durable.
    bool writeAll(const QByteArray& data, QString* errorText);

    void close();

private:
    bool takeEmpty(int descriptor, const QString& path, QString* errorText);

    int m_descriptor = -1;
    QString m_path;
};

// Publishes a held file from its name from to the name to, never replacing what is at to
// (renameWithoutReplacing). Moved only when to names the held file afterwards: when from no
// longer names it, nothing is moved (Failed); when the entry that arrived at to turns out not
// to be the held file (from was swapped at the last moment), that entry is taken away again
// and the result is Failed. errorText receives the reason on TargetExists and Failed.
NoReplaceRename publishHeldFile(const ExclusiveFile& file, const QString& from, const QString& to,
                                QString* errorText);

} // namespace vexo::media
