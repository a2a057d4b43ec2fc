#pragma once

#include <QString>

namespace vexo::media {

enum class NoReplaceRename {
    Moved,
    // The target now names the data, but the source name could not be dropped in the same
    // step (hard-link fallback); the caller still has to delete the source name.
    Linked,
    TargetExists,
    Failed,
};

// Moves from to to, never replacing what is at to; errorText receives the system's reason on
// TargetExists and Failed. Neither std::rename nor rename(2) will do: both silently replace
// the target on Linux. QFile::rename is not enough either: when its own rename fails because
// an entry appeared at the target after its existence check (or the target is a dangling
// symbolic link), it falls back to copying into the target opened with truncation, destroying
// that file or writing through the link. renameat2 with RENAME_NOREPLACE checks and moves in
// one step, so a file that appears at the last moment is kept; file systems without that flag
// get link + unlink, which refuses an existing target the same way.
NoReplaceRename renameWithoutReplacing(const QString& from, const QString& to, QString* errorText);

// The same for the entry from of the folder behind fromFolder and the name to of the folder
// behind toFolder (descriptors, or AT_FDCWD for the working folder), for code that holds the
// folders open rather than trusting their names (Linux).
NoReplaceRename renameWithoutReplacingAt(int fromFolder, const char* from, int toFolder, const char* to,
                                         QString* errorText);

// The same as one step: true when the data is at to and no longer at from. When the
// hard-link fallback cannot drop the source name, the new name is dropped again so that only
// one name holds the data, and the result is false with the reason.
bool moveWithoutReplacing(const QString& from, const QString& to, QString* errorText);

} // namespace vexo::media
