/*
 * Reads the camera's media list into a map and works out, by comparing two such maps, which files
 * a recording added. parseMediaList filters folders and files by name and size and gives each
 * entry a fingerprint; resolveNewMedia then compares a poll with the baseline. No state is kept
 * here, so the caller must pass the signature returned by one poll into the next.
 * recordedMediaUnchanged later checks that the accepted files are still the same.
 */
#include "capture_media.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexo::camera::gopro {

namespace {

// "s" as a decimal string or as a whole JSON number; -1 otherwise.
qint64 fileSize(const QJsonValue& value)
{
    if (value.isString()) {
        bool ok = false;
        // Base 10 with ok rejects text such as "0x10" and values beyond 64 bits. A negative number
        // passes here and is dropped by parseMediaList.
        const qint64 size = value.toString().toLongLong(&ok, 10);
        return ok ? size : -1;
    }
    if (value.isDouble()) {
        const double number = value.toDouble();
        // The bound lies just below the qint64 limit of about 9.223e18, so the cast cannot
        // overflow, which would be undefined. 1.5 and 1e19 both give -1.
        if (std::isfinite(number) && number == std::floor(number) && number >= -9.2e18 && number <= 9.2e18)
            return qint64(number);
        return -1;
    }
    return -1;
}

bool sameEntry(const CaptureMediaEntry& a, const CaptureMediaEntry& b)
{
    // Folder and name are not compared because the callers have already found the entry by its
    // key.
    return a.size == b.size && a.fingerprint == b.fingerprint;
}

} // namespace

bool isCameraFolderName(const QString& folder)
{
    // Unlike the file name below, the folder name is matched with its case.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{3}GOPRO")));
    return pattern.match(folder).hasMatch();
}

bool isCameraFileName(const QString& name)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("G[HX][0-9]{6}\\.MP4")),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

QString captureMediaKey(const CaptureMediaEntry& entry)
{
    return entry.folder + QLatin1Char('/') + entry.name;
}

QString captureMediaFingerprint(const QJsonObject& file)
{
    QJsonObject stamps;
    for (const QLatin1String key : {QLatin1String("cre"), QLatin1String("mod")}) {
        // A missing member is left out rather than stored as null, so the two cases give different
        // fingerprints. The JSON type counts as well: "5" and 5 differ.
        if (file.contains(key))
            stamps.insert(key, file.value(key));
    }
    const QByteArray text = QJsonDocument(stamps).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

namespace {

// The "fs" array of a camera folder ("d" like 100GOPRO); empty for any other folder.
QJsonArray cameraFolderFiles(const QJsonObject& folder)
{
    const QJsonValue files = folder.value(QLatin1String("fs"));
    if (!files.isArray() || !isCameraFolderName(folder.value(QLatin1String("d")).toString()))
        return {};
    return files.toArray();
}

} // namespace

int mediaListEntries(const QJsonObject& answer)
{
    // Summed in 64 bits and clamped on return, so a huge list cannot wrap to a small count.
    qint64 entries = 0;
    for (const QJsonValue folder : answer.value(QLatin1String("media")).toArray())
        entries += cameraFolderFiles(folder.toObject()).size();
    return int(qMin<qint64>(entries, std::numeric_limits<int>::max()));
}

bool parseMediaList(const QJsonObject& answer, CaptureMediaMap* map)
{
    const QJsonValue media = answer.value(QLatin1String("media"));
    if (!media.isArray())
        return false;
    // Cleared before the limit is checked, so a list that is too long leaves the map empty. The
    // limit counts raw entries, before anything is hashed: 100,000 pass and 100,001 fail.
    map->clear();
    if (mediaListEntries(answer) > kMaxMediaListEntries)
        return false;
    for (const QJsonValue folderValue : media.toArray()) {
        const QJsonObject folder = folderValue.toObject();
        const QString folderName = folder.value(QLatin1String("d")).toString();
        for (const QJsonValue fileValue : cameraFolderFiles(folder)) {
            const QJsonObject file = fileValue.toObject();
            const QString name = file.value(QLatin1String("n")).toString();
            if (!isCameraFileName(name))
                continue;
            const qint64 size = fileSize(file.value(QLatin1String("s")));
            if (size < 1)
                continue;
            CaptureMediaEntry entry{folderName, name, size, captureMediaFingerprint(file)};
            const QString key = captureMediaKey(entry);
            if (map->contains(key))
                continue;
            map->insert(key, entry);
        }
    }
    return true;
}

int recordingMediaEntries(int durationSeconds)
{
    // Rounds up to whole minutes: 15 and 60 seconds give 1, 61 gives 2, and 0 still gives 1.
    return qMax(1, (durationSeconds + 59) / 60);
}

NewMediaResolution resolveNewMedia(const CaptureMediaMap& baseline, const CaptureMediaMap& current,
                                   const QString& previousSignature)
{
    NewMediaResolution resolution;
    // Checked before the search for new files, so a changed card is reported even if the new files
    // would also be ambiguous.
    for (auto it = baseline.cbegin(); it != baseline.cend(); ++it) {
        const auto found = current.constFind(it.key());
        if (found == current.cend() || !sameEntry(found.value(), it.value())) {
            resolution.outcome = NewMediaResolution::Outcome::CardChanged;
            return resolution;
        }
    }
    QString group;
    QList<int> chapterNumbers;
    QList<CaptureMediaEntry> candidates;
    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        if (baseline.contains(it.key()))
            continue;
        // "GX010001.MP4" has the prefix "GX", chapter "01" and number "0001". "GX020001.MP4" in
        // the same folder joins its group, while "GX010002.MP4" or another folder makes the result
        // ambiguous. The positions rely on names that passed isCameraFileName.
        const CaptureMediaEntry& entry = it.value();
        // Characters 1-2 the prefix, 3-4 the chapter, 5-8 the file number.
        const QString entryGroup = entry.folder + QLatin1Char('/') + entry.name.left(2) + entry.name.mid(4, 4);
        if (!group.isEmpty() && entryGroup != group) {
            resolution.outcome = NewMediaResolution::Outcome::Ambiguous;
            return resolution;
        }
        group = entryGroup;
        chapterNumbers.append(entry.name.mid(2, 2).toInt());
        candidates.append(entry);
    }
    if (candidates.isEmpty())
        return resolution;
    // Chapters 1 and 3 make two candidates, so 2 is missing and the poll waits with an empty
    // signature. A missing last chapter does not show here, which is one reason for a second
    // matching poll.
    for (int chapter = 1; chapter <= candidates.size(); ++chapter) {
        if (!chapterNumbers.contains(chapter))
            return resolution;
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const CaptureMediaEntry& a, const CaptureMediaEntry& b) { return a.name < b.name; });
    for (const CaptureMediaEntry& entry : std::as_const(candidates)) {
        // The size is part of the signature, so a file that is still growing changes it and puts
        // off acceptance.
        resolution.signature += entry.folder + entry.name + QString::number(entry.size)
                                + entry.fingerprint + QLatin1Char('|');
    }
    if (resolution.signature == previousSignature) {
        resolution.outcome = NewMediaResolution::Outcome::Accepted;
        resolution.chapters = candidates;
    }
    return resolution;
}

bool recordedMediaUnchanged(const QList<CaptureMediaEntry>& recorded, const CaptureMediaMap& current)
{
    for (const CaptureMediaEntry& entry : recorded) {
        const auto found = current.constFind(captureMediaKey(entry));
        if (found == current.cend() || !sameEntry(found.value(), entry))
            return false;
    }
    return true;
}

} // namespace vexo::camera::gopro
