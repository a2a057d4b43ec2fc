#pragma once

#include "camera/camera_records.h"
#include "capture/capture_media.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <functional>

class QIODevice;

namespace vexo::camera::gopro {

// Everything one capture journal holds: the session's camera, its states before and during the
// recording, the media before and after, and the failures. The program writes it and moves it
// aside; it never reads one back. The media on the card before the recording can be a whole
// card's worth, so they are written once into a baseline file beside the journal, which the
// journal's "before" names with their count; the journal itself is rewritten after every step.
struct CaptureJournalContent {
    QString serialNumber;
    QUuid sessionId;
    QString phase;
    int durationSeconds = 15;
    QJsonObject originalState;
    bool settingsDirty = false;
    bool startSent = false;
    QJsonObject standardState;
    QJsonObject highestState;
    QJsonObject readySettings;
    CaptureMediaMap before;
    QString beforeFile;    // file name of the baseline file; empty when there is none
    QList<CaptureMediaEntry> recorded;
    QJsonObject lastOwnedState;
    QString error;
    QString restoreError;
    CameraError failure;
    CameraError restoreFailure;
    CameraError startFailure;
};

// Writes text to the open save file and returns the number of bytes written; the seam through
// which tests make a write come up short.
using CaptureJournalWriteFunction = std::function<qint64(QIODevice& file, const QByteArray& text)>;

// The folder of capture journals: the application-local data location + "/camera/captures".
QString captureJournalFolder();
// SHA-256 (lowercase hex) of the serial's UTF-8, "-", the session id without braces, ".json".
QString captureJournalFileName(const QString& serialNumber, const QUuid& sessionId);

// The baseline file of the journal at journalPath: its name with ".before.json" in place of
// ".json".
QString captureJournalBaselinePath(const QString& journalPath);

QJsonObject cameraErrorToJson(const CameraError& error);
QJsonObject captureMediaEntryToJson(const CaptureMediaEntry& entry);
QJsonObject captureJournalObject(const CaptureJournalContent& content);
// Indented (four spaces), member names in ascending order.
QByteArray captureJournalText(const CaptureJournalContent& content);
// The baseline file: the camera, the session and every entry of `before`, in the same form.
QByteArray captureJournalBaselineText(const CaptureJournalContent& content);

// Save the journal, or its baseline file, atomically: the old file stays as it was unless the
// whole text was written and committed. An empty write function writes the text as it is.
bool saveCaptureJournal(const QString& path, const CaptureJournalContent& content,
                        const CaptureJournalWriteFunction& write = {});
bool saveCaptureJournalBaseline(const QString& path, const CaptureJournalContent& content,
                                const CaptureJournalWriteFunction& write = {});

// "yyyyMMddTHHmmsszzz" of the current UTC time.
QString captureJournalTimestamp();

// Removes the journal at path and its baseline file; true when neither is left.
bool removeCaptureJournal(const QString& path);

// Sets a journal aside once its work is done: copies it to path + ".resolved-" + UTC time,
// moves its baseline file to the same suffix, then removes it. True when all of that succeeded.
bool resolveCaptureJournal(const QString& path);

// Moves the journal at path, and its baseline file, to the name + "." + tag + "-" + UTC time +
// "-" + a new UUID (the same suffix for both; the baseline file first). True when there is no
// journal to move.
bool archiveCaptureJournalFile(const QString& path, const QString& tag);

// The journals of one camera in the folder, any session ("<digest>.json", "<digest>-*.json"),
// baseline files last, so that archiving a journal first takes its baseline file along.
QStringList captureJournalsOfCamera(const QString& folder, const QString& serialNumber);

} // namespace vexo::camera::gopro
