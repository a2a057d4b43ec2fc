#pragma once

#include <QString>
#include <QtGlobal>

namespace vexo::camera::gopro {

// One MP4 file on the camera's card, as the media list names it.
struct CaptureMediaEntry {
    QString folder;      // the folder's "d", e.g. 100GOPRO
    QString name;        // the file's "n", e.g. GX010042.MP4
    qint64 size = 0;     // the file's "s", at least 1
    QString fingerprint; // SHA-256 (lowercase hex) of the compact JSON of the file's "cre" and "mod"
};

} // namespace vexo::camera::gopro
