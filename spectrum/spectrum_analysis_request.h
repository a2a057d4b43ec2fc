#pragma once

#include "media/video_info.h"

#include <QByteArray>
#include <QRectF>
#include <QSize>
#include <QString>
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

    // Size of the image the analysis works on: the region's pixel rectangle, fitted into
    // 512 x 512. Invalid without a frame size or a usable region.
    QSize reducedAnalysisSize() const;
    // The grid actually analysed (every site at least 4 pixels inside a 6-pixel margin of
    // the reduced image), or an invalid size.
    QSize effectiveGrid() const;
    // Longest fragment, in frames, that the effective grid allows within the signal memory
    // budget; 0 without an effective grid.
    qint64 maximumFrameCount() const;
    // The first failed check as a translated message; empty when the request is valid.
    QString validate() const;

    // Largest number of phase samples per axis over all sites of one run.
    static constexpr qint64 kSignalSampleBudget = 8388608;
    // The region test shared with the site sampler.
    static bool regionUsable(const QRectF& roi);
};

} // namespace vexo::project_data
