#include "staging_entries.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace vexo::media {

namespace {

constexpr int kRandomLength = 6;
constexpr int kAttempts = 16;
// A sweep holds the lock of an entry it takes only for the few calls that remove it.
constexpr int kCreationLockWaitMs = 2000;

bool isRandomCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

QString replacedText()
{
    return QCoreApplication::translate("ExclusiveFile",
                                       "The new staging entry was replaced by another entry.");
}

void warnLeftInPlace(const QString& path, const QString& reason)
{
    qWarning("Staging cleanup left %s in place: %s", qUtf8Printable(path), qUtf8Printable(reason));
}

// The names in the folder behind directory, "." and ".." excepted; the descriptor itself is
// left open and unmoved (the listing reads a duplicate).
QList<QByteArray> entryNames(int directory)
{
    QList<QByteArray> names;
    const int listing = ::fcntl(directory, F_DUPFD_CLOEXEC, 0);
    if (listing < 0)
        return names;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return names;
    }
    // A duplicate shares the reading position with the original.
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

// Empty when the folder behind directory holds only regular files of this user named
// lockName or accepted by allowed; otherwise why it does not.
QString foreignEntry(int directory, StagingFolder::EntryFilter allowed)
{
    for (const QByteArray& name : entryNames(directory)) {
        struct stat entry {};
        if (name != StagingFolder::lockName && (allowed == nullptr || !allowed(name)))
            return QStringLiteral("it holds \"%1\", which a save does not create").arg(QFile::decodeName(name));
        if (::fstatat(directory, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue; // removed by its save meanwhile
            return QStringLiteral("its entry \"%1\" cannot be examined").arg(QFile::decodeName(name));
        }
        if (!S_ISREG(entry.st_mode) || entry.st_uid != ::geteuid())
            return QStringLiteral("its entry \"%1\" is not a regular file of this user").arg(QFile::decodeName(name));
    }
    return {};
}

// Unlinks the lock file name of the folder behind directory only while it still names the
// file behind lock, whose lock the caller holds. Only a holder ever takes the name away, so
// the name cannot change between the check and the unlink.
void unlinkHeldLock(int directory, int lock)
{
    struct stat held {};
    struct stat named {};
    if (::fstat(lock, &held) == 0
        && ::fstatat(directory, StagingFolder::lockName, &named, AT_SYMLINK_NOFOLLOW) == 0
        && sameNode(held, named))
        ::unlinkat(directory, StagingFolder::lockName, 0);
}

// The folder at path, opened for listing its entries; -1 when it cannot be (a path the system
// would cut at a NUL included).
int openForListing(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty() || name.contains('\0'))
        return -1;
    return ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

QByteArray newStagingName(const QByteArray& prefix, const QByteArray& suffix)
{
    static constexpr char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name = prefix;
    for (int i = 0; i < kRandomLength; ++i)
        name.append(kCharacters[QRandomGenerator::global()->bounded(int(sizeof kCharacters - 1))]);
    return name + suffix;
}

bool isStagingName(const QByteArray& name, const QByteArray& prefix, const QByteArray& suffix)
{
    if (name.size() != prefix.size() + kRandomLength + suffix.size() || !name.startsWith(prefix)
        || !name.endsWith(suffix))
        return false;
    const QByteArray random = name.mid(prefix.size(), kRandomLength);
    return std::all_of(random.cbegin(), random.cend(), isRandomCharacter);
}

QString movedAwayText()
{
    return QCoreApplication::translate(
        "ExclusiveFile", "The program's own staging entry was moved away under another name.");
}

bool isStillLinked(int descriptor)
{
    struct stat held {};
    return descriptor >= 0 && ::fstat(descriptor, &held) == 0 && held.st_nlink > 0;
}

ExclusiveFile::Outcome createStagingFile(const QString& folder, const QByteArray& prefix,
                                         const QByteArray& suffix, ExclusiveFile* file, QString* path,
                                         QString* errorText, QString* remaining)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const QString candidate = folder + QLatin1Char('/') + QString::fromLatin1(newStagingName(prefix, suffix));
        ExclusiveFile created;
        QString reason;
        const ExclusiveFile::Outcome outcome = created.create(candidate, &reason);
        if (outcome == ExclusiveFile::Outcome::NameTaken)
            continue;
        if (outcome == ExclusiveFile::Outcome::Failed) {
            *errorText = reason;
            return outcome;
        }
        if (!lockExclusively(created.descriptor(), kCreationLockWaitMs)) {
            if (errno == EWOULDBLOCK)
                continue; // a sweep of another run holds it and removes it
            *errorText = qt_error_string(errno);
            return ExclusiveFile::Outcome::Failed;
        }
        // Between the creation and the lock a sweep may have taken the new file for one left by
        // a killed run and deleted it; it lets go of the lock only after that.
        if (!created.namedBy(candidate)) {
            if (!isStillLinked(created.descriptor()))
                continue;
            // Moved away rather than deleted: someone who may write the folder took the name.
            *errorText = replacedText();
            if (remaining != nullptr)
                *remaining = candidate;
            return ExclusiveFile::Outcome::Failed;
        }
        *file = std::move(created);
        *path = candidate;
        return ExclusiveFile::Outcome::Created;
    }
    *errorText = qt_error_string(EEXIST);
    return ExclusiveFile::Outcome::NameTaken;
}

QStringList removeAbandonedStagingFiles(const QString& folder, const QByteArray& prefix,
                                        const QList<QByteArray>& suffixes)
{
    QStringList removed;
    const int parent = openForListing(folder);
    if (parent < 0)
        return removed;
    for (const QByteArray& name : entryNames(parent)) {
        if (std::none_of(suffixes.cbegin(), suffixes.cend(),
                         [&](const QByteArray& suffix) { return isStagingName(name, prefix, suffix); }))
            continue;
        struct stat named {};
        // Another user's staging is that user's own runs' to remove.
        if (::fstatat(parent, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_uid != ::geteuid())
            continue;
        const QString path = folder + QLatin1Char('/') + QFile::decodeName(name);
        if (!S_ISREG(named.st_mode) || named.st_nlink != 1) {
            warnLeftInPlace(path, QStringLiteral("it is not a regular file with a single name"));
            continue;
        }
        int file = ::openat(parent, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat held {};
        if (file < 0 || ::fstat(file, &held) != 0 || !sameNode(held, named) || !lockExclusively(file, 0)) {
            // Gone meanwhile, or held by a running export.
            closeDescriptor(file);
            continue;
        }
        // Removed while locked, so that a creation that lost the race sees its file gone.
        struct stat again {};
        if (::fstatat(parent, name.constData(), &again, AT_SYMLINK_NOFOLLOW) == 0 && sameNode(again, held)
            && ::unlinkat(parent, name.constData(), 0) == 0)
            removed.append(QFile::decodeName(name));
        closeDescriptor(file);
    }
    ::close(parent);
    return removed;
}

StagingFolder::~StagingFolder()
{
    remove();
}

bool StagingFolder::create(const QString& parent, const QByteArray& prefix, QString* errorText,
                           QString* remaining)
{
    remove();
    const auto failWith = [this, errorText](const QString& reason) {
        *errorText = reason;
        remove();
        return false;
    };
    const QByteArray parentName = QFile::encodeName(parent);
    // The system would cut a name at a NUL and so use another folder than the one named.
    if (parentName.isEmpty() || parentName.contains('\0'))
        return failWith(qt_error_string(EINVAL));
    m_parent = ::open(parentName.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_parent < 0)
        return failWith(qt_error_string(errno));
    m_parentPath = parent;

    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const QByteArray name = newStagingName(prefix, {});
        if (::mkdirat(m_parent, name.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return failWith(qt_error_string(errno));
        }
        const QString named = m_parentPath + QLatin1Char('/') + QFile::decodeName(name);
        if (m_madeHook)
            m_madeHook(named);
        struct stat held {};
        int directory = openOwnFolder(m_parent, name.constData(), &held);
        if (directory < 0 && errno == ENOENT)
            continue; // a sweep of another run removed the new folder before its lock was made
        const QList<QByteArray> entries = directory >= 0 ? entryNames(directory) : QList<QByteArray>();
        if (entries == QList<QByteArray>{QByteArray(lockName)}) {
            // A sweep of another run took the new folder for one whose save was killed before it
            // made its lock, and removes it.
            closeDescriptor(directory);
            continue;
        }
        // A new folder is empty: anything else under the new name was put there by someone
        // who may write the parent folder, and nothing in it is ours.
        if (directory < 0 || !entries.isEmpty()) {
            closeDescriptor(directory);
            if (remaining != nullptr)
                *remaining = named;
            return failWith(replacedText());
        }
        // The new folder is empty and ours: when it cannot be used it goes again.
        const auto dropNew = [&](int code) {
            struct stat again {};
            if (::fstatat(m_parent, name.constData(), &again, AT_SYMLINK_NOFOLLOW) == 0 && sameNode(again, held))
                ::unlinkat(m_parent, name.constData(), AT_REMOVEDIR);
            closeDescriptor(directory);
            return failWith(qt_error_string(code));
        };
        if ((held.st_mode & 07777) != 0700) {
            // The umask took more than the group's and others' bits.
            errno = EPERM;
            if (::fchmod(directory, 0700) != 0 || ::fstat(directory, &held) != 0 || (held.st_mode & 07777) != 0700)
                return dropNew(errno);
        }
        int lock = createExclusively(directory, lockName, O_RDWR, 0600);
        if (lock < 0) {
            if (errno != EEXIST && errno != ENOENT)
                return dropNew(errno);
            // A sweep of another run is taking the new folder away, or took it.
            closeDescriptor(directory);
            continue;
        }
        if (!lockExclusively(lock, kCreationLockWaitMs)) {
            const int code = errno;
            closeDescriptor(lock);
            closeDescriptor(directory);
            if (code == EWOULDBLOCK)
                continue;
            return failWith(qt_error_string(code));
        }
        // A sweep that took the lock first deleted the lock file and the folder before it let go.
        // (A folder moved away meanwhile is still this save's, used through its descriptor.)
        struct stat lockHeld {};
        struct stat lockNamed {};
        if (::fstat(lock, &lockHeld) != 0
            || ::fstatat(directory, lockName, &lockNamed, AT_SYMLINK_NOFOLLOW) != 0 || !sameNode(lockHeld, lockNamed)) {
            closeDescriptor(lock);
            closeDescriptor(directory);
            continue;
        }
        m_directory = directory;
        m_lock = lock;
        m_name = name;
        m_status = held;
        return true;
    }
    return failWith(qt_error_string(EEXIST));
}

QString StagingFolder::path() const
{
    return m_name.isEmpty() ? QString() : m_parentPath + QLatin1Char('/') + QFile::decodeName(m_name);
}

bool StagingFolder::movedAway() const
{
    struct stat held {};
    struct stat named {};
    if (m_directory < 0 || ::fstat(m_directory, &held) != 0 || held.st_nlink == 0)
        return false;
    return ::fstatat(m_parent, m_name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameNode(named, held);
}

void StagingFolder::remove()
{
    if (m_directory >= 0) {
        // Only this user can create entries in the folder, and every one is the save's.
        for (const QByteArray& name : entryNames(m_directory)) {
            if (name != lockName)
                ::unlinkat(m_directory, name.constData(), 0);
        }
        if (m_lock >= 0)
            unlinkHeldLock(m_directory, m_lock);
        // The folder itself goes by its name, so only when that name still leads to it.
        struct stat named {};
        if (::fstatat(m_parent, m_name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(named.st_mode)
            && sameNode(named, m_status))
            ::unlinkat(m_parent, m_name.constData(), AT_REMOVEDIR);
    }
    closeDescriptor(m_lock);
    closeDescriptor(m_directory);
    closeDescriptor(m_parent);
    m_parentPath.clear();
    m_name.clear();
    m_status = {};
}

QStringList StagingFolder::removeAbandoned(const QString& parent, const QByteArray& prefix,
                                           EntryFilter allowed)
{
    QStringList removed;
    const int folder = openForListing(parent);
    if (folder < 0)
        return removed;
    for (const QByteArray& name : entryNames(folder)) {
        if (!isStagingName(name, prefix, {}))
            continue;
        struct stat named {};
        // Another user's staging is that user's own saves' to remove.
        if (::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_uid != ::geteuid())
            continue;
        const QString path = parent + QLatin1Char('/') + QFile::decodeName(name);
        if (!S_ISDIR(named.st_mode)) {
            warnLeftInPlace(path, QStringLiteral("it is not a folder"));
            continue;
        }
        struct stat held {};
        int directory = openOwnFolder(folder, name.constData(), &held);
        if (directory < 0 || !sameNode(held, named)) {
            closeDescriptor(directory);
            continue;
        }
        if ((held.st_mode & 07777) != 0700) {
            warnLeftInPlace(path, QStringLiteral("its mode is %1, not 0700").arg(held.st_mode & 07777, 4, 8, QLatin1Char('0')));
            closeDescriptor(directory);
            continue;
        }
        QString foreign = foreignEntry(directory, allowed);
        if (!foreign.isEmpty()) {
            warnLeftInPlace(path, foreign);
            closeDescriptor(directory);
            continue;
        }
        // A folder without its lock file is one whose save was killed before it made it, or one
        // being made right now: the lock decides. A creation that finds the lock file taken
        // gives the folder up. Like a creation, the sweep checks after taking the lock that its
        // file is still the folder's lock file: another sweep may have taken it first.
        bool lockCreated = false;
        int lock = ::openat(directory, lockName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (lock < 0 && errno == ENOENT) {
            lock = createExclusively(directory, lockName, O_RDWR, 0600);
            lockCreated = lock >= 0;
        }
        struct stat lockState {};
        struct stat lockNamed {};
        if (lock < 0 || !lockExclusively(lock, 0) || ::fstat(lock, &lockState) != 0 || !S_ISREG(lockState.st_mode)
            || ::fstatat(directory, lockName, &lockNamed, AT_SYMLINK_NOFOLLOW) != 0
            || !sameNode(lockState, lockNamed)) {
            // Held by a running save or another sweep, or gone meanwhile.
            closeDescriptor(lock);
            closeDescriptor(directory);
            continue;
        }
        // While the lock is held nothing adds entries: a save does so only under its own lock.
        foreign = foreignEntry(directory, allowed);
        if (!foreign.isEmpty()) {
            if (lockCreated)
                unlinkHeldLock(directory, lock);
            warnLeftInPlace(path, foreign);
            closeDescriptor(lock);
            closeDescriptor(directory);
            continue;
        }
        for (const QByteArray& entry : entryNames(directory)) {
            if (entry != lockName)
                ::unlinkat(directory, entry.constData(), 0);
        }
        // The lock file last and the lock given up only after the folder is gone, so that a
        // creation or sweep that lost the race sees it.
        unlinkHeldLock(directory, lock);
        struct stat again {};
        if (::fstatat(folder, name.constData(), &again, AT_SYMLINK_NOFOLLOW) == 0 && sameNode(again, held)
            && ::unlinkat(folder, name.constData(), AT_REMOVEDIR) == 0)
            removed.append(QFile::decodeName(name));
        closeDescriptor(lock);
        closeDescriptor(directory);
    }
    ::close(folder);
    return removed;
}

} // namespace vexo::media
