#pragma once

#include <QImage>
#include <QtGlobal>

namespace vexo::media {

// One decoded or processed picture. File sources deliver Format_RGBA8888,
// stored results Format_ARGB32.
struct VideoFrame {
    QImage image;
    qint64 timestampUs = -1;
    qint64 frameIndex = -1;

    bool isValid() const { return !image.isNull() && timestampUs >= 0; }
};

enum class ReadStatus : int {
    Frame = 0,
    EndOfVideo = 1,
    Error = 2,
};

} // namespace vexo::media
