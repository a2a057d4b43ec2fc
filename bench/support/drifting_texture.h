#pragma once

#include <QImage>
#include <QtGlobal>

namespace vexo::bench {

// Camera-like content for encoder and decoder benchmarks: a smooth texture upsampled from fixed
// noise, a little larger than the frame, whose frames are windows drifting a few pixels per
// frame, so the encoder has real motion and detail to code.

inline QImage driftingTexture(int width, int height)
{
    QImage noise(width / 8 + 16, height / 8 + 16, QImage::Format_RGBA8888);
    quint32 state = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            const int v = int(state >> 24);
            noise.setPixel(x, y, qRgb(v, (v * 3) & 0xff, 255 - v));
        }
    }
    return noise.scaled(noise.width() * 8, noise.height() * 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Frame frameIndex of the drift: a width x height window of the texture.
inline QImage driftingTextureFrame(const QImage& texture, int frameIndex, int width, int height)
{
    return texture.copy((frameIndex * 3) % 120, (frameIndex * 2) % 120, width, height);
}

} // namespace vexo::bench
