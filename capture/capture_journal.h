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
// aside; it never reads one back.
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

QJsonObject cameraErrorToJson(const CameraError& error);
QJsonObject captureMediaEntryToJson(const CaptureMediaEntry& entry);
QJsonObject captureJournalObject(const CaptureJournalContent& content);
// Indented (four spaces), member names in ascending order.
QByteArray captureJournalText(const CaptureJournalContent& content);

// Saves the journal atomically: the old file stays as it was unless the whole text was written
// and committed. An empty write function writes the text as it is.
bool saveCaptureJournal(const QString& path, const CaptureJournalContent& content,
                        const CaptureJournalWriteFunction& write = {});

// "yyyyMMddTHHmmsszzz" of the current UTC time.
QString captureJournalTimestamp();

// Moves the journal at path to path + "." + tag + "-" + UTC time + "-" + a new UUID. True when
// there is nothing to move.
bool archiveCaptureJournalFile(const QString& path, const QString& tag);

// The journals of one camera in the folder, any session ("<digest>.json", "<digest>-*.json").
QStringList captureJournalsOfCamera(const QString& folder, const QString& serialNumber);

} // namespace vexo::camera::gopro
