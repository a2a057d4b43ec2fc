#include "capture/recording_staging.h"

#include "media/exclusive_file.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexo::camera::transfer {

namespace {

const char* const kLockName = "lock";
constexpr int kRandomPartLength = 6;
constexpr time_t kUnlockedGraceSeconds = 60;

QString systemError(const QString& what)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

bool sameNode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The names in the folder behind `directory`, "." and ".." excepted; the descriptor itself is
// left open and unmoved (the listing reads a duplicate).
QList<QByteArray> entryNames(int directory)
{
    QList<QByteArray> names;
    const int listing = dup(directory);
    if (listing < 0)
        return names;
    DIR* dir = fdopendir(listing);
    if (dir == nullptr) {
        close(listing);
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    closedir(dir);
    return names;
}

// Unlinks every entry of the folder behind `directory` without following anything; entries
// that are folders are left (a save creates none).
void removeEntries(int directory)
{
    const QList<QByteArray> names = entryNames(directory);
    for (const QByteArray& name : names)
        unlinkat(directory, name.constData(), 0);
}

bool isStagingName(const QByteArray& name)
{
    const QByteArray prefix = QFile::encodeName(RecordingStaging::namePrefix);
    return name.size() == prefix.size() + kRandomPartLength && name.startsWith(prefix);
}

} // namespace

RecordingStaging::~RecordingStaging()
{
    remove();
}

bool RecordingStaging::create(const QString& folder, QString* errorText)
{
    remove();
    QByteArray pattern = QFile::encodeName(folder + QLatin1Char('/') + namePrefix + QStringLiteral("XXXXXX"));
    // mkdtemp makes a new folder of mode 0700 and never takes an existing name.
    if (mkdtemp(pattern.data()) == nullptr) {
        *errorText = systemError(QStringLiteral("Cannot create the staging folder"));
        return false;
    }
    struct stat held {};
    const int directory = media::openOwnFolder(AT_FDCWD, pattern.constData(), &held);
    // Someone may have put another folder under the new name at once: only our own private
    // folder is used.
    if (directory < 0 && errno != EPERM) {
        *errorText = systemError(QStringLiteral("Cannot open the staging folder"));
        return false;
    }
    if (directory < 0 || (held.st_mode & 07777) != 0700) {
        if (directory >= 0)
            close(directory);
        *errorText = QStringLiteral("The staging folder was replaced");
        return false;
    }
    m_directory = directory;
    m_path = QFile::decodeName(pattern);
    m_lock = media::createExclusively(m_directory, kLockName, O_RDWR, 0600);
    if (m_lock < 0 || !media::lockExclusively(m_lock, 0)) {
        *errorText = systemError(QStringLiteral("Cannot lock the staging folder"));
        remove();
        return false;
    }
    return true;
}

QString RecordingStaging::filePath(const QString& name) const
{
    return QStringLiteral("/proc/self/fd/%1/%2").arg(m_directory).arg(name);
}

int RecordingStaging::createFile(const QString& name, QString* errorText) const
{
    const int file = media::createExclusively(m_directory, QFile::encodeName(name).constData(), O_WRONLY, 0600);
    if (file < 0)
        *errorText = systemError(QStringLiteral("Cannot create %1").arg(name));
    return file;
}

void RecordingStaging::remove()
{
    if (m_directory < 0)
        return;
    removeEntries(m_directory);
    // The folder itself goes by its name, so only when that name still leads to it.
    struct stat held {};
    struct stat named {};
    const QByteArray path = QFile::encodeName(m_path);
    if (fstat(m_directory, &held) == 0 && lstat(path.constData(), &named) == 0 && S_ISDIR(named.st_mode)
        && sameNode(held, named))
        rmdir(path.constData());
    if (m_lock >= 0)
        close(m_lock);
    close(m_directory);
    m_lock = -1;
    m_directory = -1;
    m_path.clear();
}

QStringList RecordingStaging::removeAbandoned(const QString& folder)
{
    QStringList removed;
    const int parent = open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return removed;
    QList<QByteArray> candidates = entryNames(parent);
    candidates.removeIf([](const QByteArray& name) { return !isStagingName(name); });
    const time_t now = std::time(nullptr);
    for (const QByteArray& name : std::as_const(candidates)) {
        struct stat named {};
        if (fstatat(parent, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(named.st_mode)
            || named.st_uid != geteuid())
            continue;
        struct stat held {};
        const int directory = media::openOwnFolder(parent, name.constData(), &held);
        if (directory < 0)
            continue;
        bool abandoned = false;
        int lock = -1;
        if (sameNode(held, named)) {
            lock = openat(directory, kLockName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
            struct stat lockState {};
            if (lock >= 0)
                abandoned = fstat(lock, &lockState) == 0 && S_ISREG(lockState.st_mode)
                            && media::lockExclusively(lock, 0);
            else
                abandoned = errno == ENOENT && now - named.st_mtime > kUnlockedGraceSeconds;
        }
        if (abandoned) {
            removeEntries(directory);
            if (unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0)
                removed.append(QFile::decodeName(name));
        }
        if (lock >= 0)
            close(lock);
        close(directory);
    }
    close(parent);
    return removed;
}

} // namespace vexo::camera::transfer
