/*
 * Gives a file a new name while leaving an entry that already holds that name untouched. On Linux
 * both path functions end in renameWithoutReplacingAt, which tries an atomic rename and then a
 * hard link; elsewhere Qt's rename does the work. moveWithoutReplacing completes the Linked
 * outcome by dropping the old name.
 */
#include "no_replace_rename.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vexo::media {

NoReplaceRename renameWithoutReplacing(const QString& from, const QString& to, QString* errorText)
{
#ifdef Q_OS_LINUX
    // The encoded temporaries live until the call returns, which keeps the raw pointers valid.
    return renameWithoutReplacingAt(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                                    QFile::encodeName(to).constData(), errorText);
#else
    // QFile::rename refuses an existing target; on Windows it moves without
    // MOVEFILE_REPLACE_EXISTING.
    QFile file(from);
    if (file.rename(to))
        return NoReplaceRename::Moved;
    *errorText = file.errorString();
    return QFileInfo::exists(to) ? NoReplaceRename::TargetExists : NoReplaceRename::Failed;
#endif
}

#ifdef Q_OS_LINUX
NoReplaceRename renameWithoutReplacingAt(int fromFolder, const char* from, int toFolder, const char* to,
                                         QString* errorText)
{
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
        return NoReplaceRename::Moved;
    int code = errno;
    // These codes can mean that the call or its flag is unsupported, so a link is worth trying;
    // others, such as EEXIST, are final.
    if (code == EINVAL || code == ENOSYS || code == ENOTSUP) {
        if (::linkat(fromFolder, from, toFolder, to, 0) == 0)
            return NoReplaceRename::Linked;
        // From here the code is linkat's, so a target found by either call is reported as
        // TargetExists.
        code = errno;
    }
    *errorText = qt_error_string(code);
    return code == EEXIST ? NoReplaceRename::TargetExists : NoReplaceRename::Failed;
}
#endif

bool moveWithoutReplacing(const QString& from, const QString& to, QString* errorText)
{
    switch (renameWithoutReplacing(from, to, errorText)) {
    case NoReplaceRename::Moved:
        return true;
    case NoReplaceRename::Linked:
        break;
    case NoReplaceRename::TargetExists:
    case NoReplaceRename::Failed:
        return false;
    }
#ifdef Q_OS_LINUX
    const QByteArray source = QFile::encodeName(from);
    if (::unlink(source.constData()) == 0)
        return true;
    // Saved before the second unlink, which may overwrite errno: the message must tell why the
    // source name stayed.
    const int code = errno;
    ::unlink(QFile::encodeName(to).constData());
    *errorText = qt_error_string(code);
#endif
    return false;
}

} // namespace vexo::media
