#pragma once

#include "synthetic_video_writer.h"

#include <QPointF>
#include <QRect>

#include <functional>

namespace vexo::test_support {

// Pattern mode of the synthetic writer: a smooth grey texture (a sum of three sinusoidal
// gratings, so shifting it by a fraction of a pixel is exact: every pixel is the analytic texture
// sampled at its centre minus the displacement) that moves inside a region by a known amount per
// frame; outside the region the texture stands still.
//
//   MovingTexture texture;
//   texture.displacement = sinusoidalDisplacement(0.25, 12.0, 240.0);   // 0.25 px at 12 Hz
//   settings.frameRate = {240, 1};
//   settings.painter = movingTexturePainter(texture);
//
// With carryIndex the frame index band (frame_index_code.h) is painted over the top rows and the
// default region starts below it.

using DisplacementFunction = std::function<QPointF(int frameIndex)>;

struct MovingTexture {
    double wavelengthPx = 12.0;
    double contrast = 60.0;            // peak deviation from grey 128, in 8-bit levels
    DisplacementFunction displacement; // pixels; empty: static texture
    QRect region;                      // empty: the whole picture (below the index band)
    bool carryIndex = true;
};

FramePainter movingTexturePainter(const MovingTexture& texture);

// Grey level of the texture at picture position (x, y) (pixel centres at .5), before rounding.
double textureLevel(const MovingTexture& texture, double x, double y);

// amplitude x sin(2 pi f i / rate + phase) along direction (normalised).
DisplacementFunction sinusoidalDisplacement(double amplitudePx, double frequencyHz, double frameRate,
                                            QPointF direction = QPointF(1.0, 0.0), double phaseRadians = 0.0);

// A steady drift of step pixels per frame.
DisplacementFunction linearDisplacement(QPointF stepPxPerFrame);

} // namespace vexo::test_support
