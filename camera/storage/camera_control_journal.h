#pragma once

#include "camera/camera_records.h"

#include <QString>

#include <memory>

class QLockFile;

namespace vexo::camera::storage {

// The camera's original control values, written before the program first changes them and
// removed once they are back. A lock file beside the journal stays held while the program
// controls the camera, so a second instance cannot take the same camera.
//
// Runs on a pool thread (file system work); one task at a time uses an object.
class CameraControlJournal {
public:
    CameraControlJournal();
    ~CameraControlJournal();
    CameraControlJournal(const CameraControlJournal&) = delete;
    CameraControlJournal& operator=(const CameraControlJournal&) = delete;

    // "<AppLocalDataLocation>/camera"; empty when there is no such location.
    static QString folder();
    // 64 lower-case hex digits of the serial's SHA-256, then ".json".
    static QString fileName(const QString& serialNumber);

    CameraError begin(const CameraIdentity& identity, const CameraObservation& prior);
    CameraError remove();

    QString path() const { return path_; }
    bool locked() const;

private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
};

} // namespace vexo::camera::storage
