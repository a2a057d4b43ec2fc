/*
 * Builds painters that fill a picture with an analytic grey texture, shifted by a displacement
 * computed from the frame index alone. Frames can therefore be painted in any order, and no shift
 * error adds up. The returned functions hold copies of their parameters and may outlive them.
 */
#include "moving_texture.h"

#include "frame_index_code.h"

#include <QtMath>

#include <cmath>

namespace vexo::test_support {

double textureLevel(const MovingTexture& texture, double x, double y)
{
    const double k = 2.0 * M_PI / texture.wavelengthPx;
    // The weights add up to 1, so the level stays within contrast of 128: a contrast of 60 gives
    // 68 to 188.
    const double value = 0.5 * std::sin(k * x) + 0.3 * std::sin(k * y / 1.3 + 0.7)
        + 0.2 * std::sin(k * (x + y) / 0.9 + 1.9);
    return 128.0 + texture.contrast * value;
}

FramePainter movingTexturePainter(const MovingTexture& texture)
{
    return [texture](QImage& image, int frameIndex) {
        QRect region = texture.region;
        const QRect band = texture.carryIndex ? frameIndexBand(image.size()) : QRect();
        if (region.isEmpty())
            region = QRect(0, band.isEmpty() ? 0 : band.bottom() + 1, image.width(), image.height());
        // The default region has the full picture height below the band and so reaches past the
        // bottom edge; this clips it.
        region &= image.rect();
        const QPointF shift = texture.displacement ? texture.displacement(frameIndex) : QPointF();
        for (int y = 0; y < image.height(); ++y) {
            uchar* row = image.scanLine(y);
            for (int x = 0; x < image.width(); ++x) {
                const bool moving = region.contains(x, y);
                // Moving the texture right by shift means sampling it that much further left,
                // hence the minus.
                const double level = textureLevel(texture, x + 0.5 - (moving ? shift.x() : 0.0),
                                                  y + 0.5 - (moving ? shift.y() : 0.0));
                const uchar grey = uchar(qBound(0L, std::lround(level), 255L));
                uchar* pixel = row + 4 * x;   // RGBA8888
                pixel[0] = pixel[1] = pixel[2] = grey;
                pixel[3] = 255;
            }
        }
        // Painted last, because the loop above also fills the band's rows.
        if (texture.carryIndex)
            paintFrameIndex(image, frameIndex);
    };
}

DisplacementFunction sinusoidalDisplacement(double amplitudePx, double frequencyHz, double frameRate,
                                            QPointF direction, double phaseRadians)
{
    const double length = std::hypot(direction.x(), direction.y());
    const QPointF unit = length > 0.0 ? direction / length : QPointF(1.0, 0.0);
    return [=](int frameIndex) {
        // With 0.25 px, 12 Hz and 240 frames per second a cycle takes 20 frames, and frame 5 is at
        // the peak of 0.25 px.
        const double value = amplitudePx * std::sin(2.0 * M_PI * frequencyHz * frameIndex / frameRate + phaseRadians);
        return unit * value;
    };
}

DisplacementFunction linearDisplacement(QPointF stepPxPerFrame)
{
    return [=](int frameIndex) { return stepPxPerFrame * double(frameIndex); };
}

} // namespace vexo::test_support
