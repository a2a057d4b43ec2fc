#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

namespace vexo::camera::gopro {

// One recorded file on the camera's card, as the media list names it. Its key is
// folder + "/" + name.
struct CaptureMediaEntry {
    QString folder;      // "100GOPRO"
    QString name;        // "GX010001.MP4"
    qint64 size = 0;     // bytes, at least 1
    // Lowercase hexadecimal SHA-256 of the compact JSON of the file's "cre" and "mod" members.
    QString fingerprint;

    QString key() const { return folder + QLatin1Char('/') + name; }
    friend bool operator==(const CaptureMediaEntry&, const CaptureMediaEntry&) = default;
};

} // namespace vexo::camera::gopro

Q_DECLARE_METATYPE(vexo::camera::gopro::CaptureMediaEntry)
