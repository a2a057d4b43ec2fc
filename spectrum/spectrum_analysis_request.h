#pragma once

#include "media/video_info.h"

#include <QByteArray>
#include <QRectF>
#include <QSize>
#include <QtGlobal>

namespace vexo::project_data {

// The inputs of one spectral analysis of a video fragment. The capture frame rate of
// videoInfo is the sampling rate of every phase signal; roi is normalised to the upright
// decoded frame (0..1, origin top left).
struct SpectrumAnalysisRequest {
    VideoInfo videoInfo;
    QRectF roi = QRectF(0.0, 0.0, 1.0, 1.0);
    qint64 startFrame = 0;
    qint64 endFrameExclusive = 0;
    // Given by the spectrum controller; a result is stale once the identity of the current
    // inputs differs from the one stored here.
    QByteArray identity;
    QSize requestedGrid = QSize(32, 16); // columns x rows: 16x8, 32x16 or 64x32
    int workerThreadCount = 0;           // 0 = automatic
};

} // namespace vexo::project_data
