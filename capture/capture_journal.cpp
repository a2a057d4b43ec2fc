/*
 * Renders a capture session's record as indented JSON and keeps it on disk as two files that share
 * a stem, the journal and its baseline. The save functions build the whole text in memory and hand
 * it to one writer, which replaces the file in a single step. The functions that remove, resolve
 * or archive derive the baseline's path from the journal's and treat the two as a pair. File names
 * begin with a digest of the serial number, so a directory listing alone finds one camera's files.
 */
#include "capture_journal.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

namespace vexo::camera::gopro {

namespace {

const QLatin1String kJournalSuffix(".json");
// This suffix also ends in kJournalSuffix, so a name has to be tested for this one to tell a
// baseline from a journal.
const QLatin1String kBaselineSuffix(".before.json");

// The digest is 64 characters of 0-9 and a-f, so whatever the serial contains, it fits in a file
// name and adds no wildcard to the patterns in captureJournalsOfCamera.
QString serialDigest(const QString& serialNumber)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(serialNumber.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool saveText(const QString& path, const QByteArray& text, const CaptureJournalWriteFunction& write)
{
    // QSaveFile writes to a temporary file and renames it over path on commit. It creates no
    // folders, so the open fails when the parent folder is missing.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const qint64 written = write ? write(file, text) : file.write(text);
    // A failed write reports -1, which is below every size, so this one test covers errors and
    // short writes.
    if (written < text.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool removeIfPresent(const QString& path)
{
    return !QFileInfo::exists(path) || QFile::remove(path);
}

} // namespace

QString captureJournalFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
           + QStringLiteral("/camera/captures");
}

QString captureJournalFileName(const QString& serialNumber, const QUuid& sessionId)
{
    return serialDigest(serialNumber) + QLatin1Char('-') + sessionId.toString(QUuid::WithoutBraces)
           + QStringLiteral(".json");
}

QString captureJournalBaselinePath(const QString& journalPath)
{
    // "a-1.json" becomes "a-1.before.json"; a path without the suffix keeps its whole name and
    // gets the ending appended.
    QString stem = journalPath;
    if (stem.endsWith(kJournalSuffix))
        stem.chop(kJournalSuffix.size());
    return stem + kBaselineSuffix;
}

QJsonObject cameraErrorToJson(const CameraError& error)
{
    return QJsonObject{
        {QStringLiteral("code"), error.code},
        {QStringLiteral("detail"), error.detail},
        {QStringLiteral("httpStatus"), error.httpStatus},
        {QStringLiteral("nativeCode"), error.nativeCode},
        {QStringLiteral("outcomeUnknown"), error.outcomeUnknown},
    };
}

QJsonObject captureMediaEntryToJson(const CaptureMediaEntry& entry)
{
    // The size is text: JSON numbers lose digits beyond 2^53 in many readers.
    return QJsonObject{
        {QStringLiteral("folder"), entry.folder},
        {QStringLiteral("name"), entry.name},
        {QStringLiteral("size"), QString::number(entry.size)},
        {QStringLiteral("fingerprint"), entry.fingerprint},
    };
}

QJsonObject captureJournalObject(const CaptureJournalContent& content)
{
    // The entries themselves are in the baseline file: the journal is written many times.
    const QJsonObject before{
        {QStringLiteral("count"), int(content.before.size())},
        {QStringLiteral("file"), content.beforeFile},
    };
    QJsonArray recorded;
    for (const CaptureMediaEntry& entry : content.recorded)
        recorded.append(captureMediaEntryToJson(entry));
    return QJsonObject{
        {QStringLiteral("schemaVersion"), 1},
        {QStringLiteral("serialNumber"), content.serialNumber},
        {QStringLiteral("sessionId"), content.sessionId.toString(QUuid::WithoutBraces)},
        {QStringLiteral("phase"), content.phase},
        {QStringLiteral("durationSeconds"), content.durationSeconds},
        {QStringLiteral("originalState"), content.originalState},
        {QStringLiteral("settingsDirty"), content.settingsDirty},
        {QStringLiteral("startSent"), content.startSent},
        {QStringLiteral("standardState"), content.standardState},
        {QStringLiteral("highestState"), content.highestState},
        {QStringLiteral("readySettings"), content.readySettings},
        {QStringLiteral("before"), before},
        {QStringLiteral("recorded"), recorded},
        {QStringLiteral("lastOwnedState"), content.lastOwnedState},
        {QStringLiteral("error"), content.error},
        {QStringLiteral("restoreError"), content.restoreError},
        {QStringLiteral("failure"), cameraErrorToJson(content.failure)},
        {QStringLiteral("restoreFailure"), cameraErrorToJson(content.restoreFailure)},
        {QStringLiteral("startFailure"), cameraErrorToJson(content.startFailure)},
    };
}

QByteArray captureJournalText(const CaptureJournalContent& content)
{
    // QJsonObject keeps its members sorted by name; Indented uses four spaces per level.
    return QJsonDocument(captureJournalObject(content)).toJson(QJsonDocument::Indented);
}

QByteArray captureJournalBaselineText(const CaptureJournalContent& content)
{
    QJsonArray before;
    for (const CaptureMediaEntry& entry : content.before)
        before.append(captureMediaEntryToJson(entry));
    const QJsonObject object{
        {QStringLiteral("schemaVersion"), 1},
        {QStringLiteral("serialNumber"), content.serialNumber},
        {QStringLiteral("sessionId"), content.sessionId.toString(QUuid::WithoutBraces)},
        {QStringLiteral("count"), int(content.before.size())},
        {QStringLiteral("before"), before},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

bool saveCaptureJournal(const QString& path, const CaptureJournalContent& content,
                        const CaptureJournalWriteFunction& write)
{
    return saveText(path, captureJournalText(content), write);
}

// content.beforeFile is neither set from path nor compared with it, so the caller has to keep the
// two in agreement.
bool saveCaptureJournalBaseline(const QString& path, const CaptureJournalContent& content,
                                const CaptureJournalWriteFunction& write)
{
    return saveText(path, captureJournalBaselineText(content), write);
}

QString captureJournalTimestamp()
{
    // Fixed width and free of colons: 07:08:09.045 becomes "T070809045", so names that differ only
    // in this stamp sort by time.
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz"));
}

bool removeCaptureJournal(const QString& path)
{
    // Kept in a variable so that both removals are attempted; inside the && a failure here would
    // skip the journal.
    const bool baselineRemoved = removeIfPresent(captureJournalBaselinePath(path));
    return removeIfPresent(path) && baselineRemoved;
}

bool resolveCaptureJournal(const QString& path)
{
    const QString suffix = QStringLiteral(".resolved-") + captureJournalTimestamp();
    const QString baseline = captureJournalBaselinePath(path);
    // The copy comes first and the removal last, so the journal's text exists under some name at
    // each step. The new names no longer end in ".json", which takes them out of
    // captureJournalsOfCamera.
    if (!QFile::copy(path, path + suffix))
        return false;
    if (QFileInfo::exists(baseline) && !QFile::rename(baseline, baseline + suffix))
        return false;
    return QFile::remove(path);
}

bool archiveCaptureJournalFile(const QString& path, const QString& tag)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return true;
    // The UUID keeps apart two archives made in the same millisecond.
    const QString suffix = QLatin1Char('.') + tag + QLatin1Char('-') + captureJournalTimestamp()
                           + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString baseline = captureJournalBaselinePath(path);
    // If this move fails, neither file has been renamed. If the next one fails, the baseline has
    // already moved and a repeated call moves the journal alone.
    if (QFileInfo::exists(baseline) && !QFile::rename(baseline, baseline + suffix))
        return false;
    return QFile::rename(path, path + suffix);
}

QStringList captureJournalsOfCamera(const QString& folder, const QString& serialNumber)
{
    const QString digest = serialDigest(serialNumber);
    const QDir dir(folder);
    QStringList journals;
    QStringList baselines;
    // The pattern with the star matches the baselines of sessions too; the loop below separates
    // them.
    const QStringList names = dir.entryList({digest + QStringLiteral(".json"), digest + QStringLiteral("-*.json")},
                                            QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        (name.endsWith(kBaselineSuffix) ? baselines : journals).append(dir.filePath(name));
    // When a caller archives the list in order, a baseline that moved with its journal is gone by
    // its own turn, and archiveCaptureJournalFile reports success for it.
    return journals + baselines;
}

} // namespace vexo::camera::gopro
