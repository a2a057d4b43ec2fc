/*
 * Stores the camera's earlier control values as a JSON file named after its serial number, with a
 * lock file beside it. begin takes the lock, moves a leftover journal aside and writes the new
 * one; remove deletes the file and then lets the lock go. path_ and lock_ carry the state from one
 * call to the other, so both must be made on the same object.
 */
#include "camera/storage/camera_control_journal.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace vexo::camera::storage {

namespace {

CameraError journalFailure(const QString& detail)
{
    return CameraError::make(CameraErrorCode::JournalFailed, detail);
}

} // namespace

// Constructor and destructor are defined here, where QLockFile is a complete type; the unique_ptr
// could not destroy it from the header's forward declaration. Destroying the object gives up a
// held lock but leaves the journal file on disk.
CameraControlJournal::CameraControlJournal() = default;
CameraControlJournal::~CameraControlJournal() = default;

QString CameraControlJournal::folder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return base.isEmpty() ? QString() : base + QStringLiteral("/camera");
}

QString CameraControlJournal::fileName(const QString& serialNumber)
{
    // The hash yields a valid file name of fixed length whatever characters the serial number
    // contains.
    return QString::fromLatin1(QCryptographicHash::hash(serialNumber.toUtf8(), QCryptographicHash::Sha256).toHex())
           + QStringLiteral(".json");
}

bool CameraControlJournal::locked() const
{
    return lock_ && lock_->isLocked();
}

CameraError CameraControlJournal::begin(const CameraIdentity& identity, const CameraObservation& prior)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (base.isEmpty())
        return journalFailure(QStringLiteral("No application data location"));
    const QString dir = base + QStringLiteral("/camera");
    if (!QDir().mkpath(dir))
        return journalFailure(dir);
    path_ = dir + QLatin1Char('/') + fileName(identity.serialNumber);

    // The lock comes first: a journal another instance holds is never touched.
    lock_ = std::make_unique<QLockFile>(path_ + QStringLiteral(".lock"));
    // A timeout of 0 makes the attempt return at once rather than wait for the other holder.
    if (!lock_->tryLock(0))
        return CameraError::make(CameraErrorCode::ExternalControl, QStringLiteral("Camera journal is locked"));

    // A journal still present was not removed by an earlier run. It is renamed, not overwritten,
    // so the original values in it survive; the time stamp goes down to milliseconds to keep
    // archive names apart.
    if (QFile::exists(path_)) {
        const QString archive = path_ + QStringLiteral(".previous-run-")
                                + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmsszzz"));
        if (!QFile::rename(path_, archive))
            return journalFailure(path_);
    }

    QJsonObject journal;
    journal.insert(QStringLiteral("schemaVersion"), 1);
    journal.insert(QStringLiteral("serialNumber"), identity.serialNumber);
    journal.insert(QStringLiteral("firmware"), identity.firmwareVersion);
    journal.insert(QStringLiteral("originalUsb"), prior.usbControlled);
    journal.insert(QStringLiteral("originalUi"), prior.uiController);
    journal.insert(QStringLiteral("plannedUsb"), 1);
    journal.insert(QStringLiteral("plannedUi"), 2);
    journal.insert(QStringLiteral("createdUtc"),
                   QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    const QByteArray document = QJsonDocument(journal).toJson(QJsonDocument::Indented);

    // QSaveFile writes to a temporary file and puts it in place on commit, so path_ never shows a
    // half-written document.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        return journalFailure(file.errorString());
    if (file.write(document) != document.size()) {
        const QString message = file.errorString();
        file.cancelWriting();
        return journalFailure(message);
    }
    if (!file.commit())
        return journalFailure(file.errorString());
    return {};
}

CameraError CameraControlJournal::remove()
{
    // No path yet or no file counts as success. If deleting fails, the lock stays held and the
    // call can be repeated.
    if (path_.isEmpty() || !QFile::exists(path_) || QFile::remove(path_)) {
        lock_.reset();
        return {};
    }
    return journalFailure(path_);
}

} // namespace vexo::camera::storage
