#pragma once

#include <QString>
#include <QUrl>

namespace vexo::media {

// True when the path holds a NUL, a line break, escape, DEL or another control character (the
// C0 and C1 ranges), or is not valid Unicode (a lone UTF-16 surrogate). The file system would
// cut a path at a NUL, and a lone surrogate cannot be encoded and reaches the file system as
// U+FFFD, so checks of its suffix or its existence would judge another name than the one
// created: such a path names no file.
bool holdsControlCharacter(const QString& path);

// The local path of a file chosen in a file dialog, or an empty string when the selection does
// not name a local file. A dialog hands its choice back either as a local-file URL or, for a
// name typed into Qt's own (non-native) Quick dialog, as a bare absolute path without a scheme;
// both are accepted. A relative path, any other scheme and a path holding a NUL or another
// control character are refused, so no caller creates a file under a name cut short or mangled
// on its way to the file system.
QString localPathFromSelection(const QUrl& selection);

} // namespace vexo::media
