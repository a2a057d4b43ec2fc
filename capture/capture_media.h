#pragma once

#include "capture/capture_media_entry.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

namespace vexo::camera::gopro {

// Media keyed by folder + "/" + name, in case-sensitive key order.
using CaptureMediaMap = QMap<QString, CaptureMediaEntry>;

// The whole text is a camera media folder name ("100GOPRO") or a camera video file name
// ("GX010001.MP4", any case); nothing may follow, not even a line break.
bool isCameraFolderName(const QString& folder);
bool isCameraFileName(const QString& name);

QString captureMediaKey(const CaptureMediaEntry& entry);

// The fingerprint of one file object of the media list: lowercase hexadecimal SHA-256 of the
// compact JSON of an object holding only its "cre" and "mod" members (those it has).
QString captureMediaFingerprint(const QJsonObject& file);

// The most file entries of the camera folders that a media list may hold to be used.
inline constexpr int kMaxMediaListEntries = 100'000;

// The file entries of the camera folders of a media list answer, whatever they name, all of
// them also beyond the limit; 0 when "media" is not an array. Counting reads no entry.
int mediaListEntries(const QJsonObject& answer);

// Fills map with the MP4 files of the camera folders of a media list answer. False (map left as
// it was) when "media" is not an array; false when the list holds more than
// kMaxMediaListEntries file entries. Malformed folders and files are skipped; the first of two
// equal keys wins.
bool parseMediaList(const QJsonObject& answer, CaptureMediaMap* map);

// The most entries a recording of durationSeconds can add to the card's media list: the camera
// starts a new chapter file at about 4 GB, several minutes of 1080p at 240 frames per second, so
// one entry for every minute begun leaves room to spare.
int recordingMediaEntries(int durationSeconds);

// One poll of the card after a recording, compared with the baseline taken before it.
struct NewMediaResolution {
    enum class Outcome {
        Waiting,     // nothing new, a chapter still missing, or the set seen for the first time
        CardChanged, // a baseline file vanished or changed ("media_card_changed")
        Ambiguous,   // new files of more than one recording ("new_media_ambiguous")
        Accepted,    // the same complete recording seen by two successive polls
    };
    Outcome outcome = Outcome::Waiting;
    QList<CaptureMediaEntry> chapters; // Accepted: in name order
    QString signature;                 // the complete set seen by this poll; empty when none
};

NewMediaResolution resolveNewMedia(const CaptureMediaMap& baseline, const CaptureMediaMap& current,
                                   const QString& previousSignature);

// Every recorded chapter is still listed under its key with the same size and fingerprint.
bool recordedMediaUnchanged(const QList<CaptureMediaEntry>& recorded, const CaptureMediaMap& current);

} // namespace vexo::camera::gopro
