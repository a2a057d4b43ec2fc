#pragma once

#include <QImage>
#include <QRect>
#include <QtGlobal>

namespace vexo::test_support {

// A frame that carries its own index: a band of black/white cells across the top of the picture
// (3 rows of 8 cells: 20 index bits and a 4-bit check), large enough to survive H.264 at the
// writer's quality and 4:2:0 chroma subsampling. Works from 32 x 24 pixels upwards.
//
//   paintFrameIndex(image, 17);                // image is any 32-bit format
//   QCOMPARE(decodeFrameIndex(decoded), 17);   // -1 when the band is unreadable
//
// The band covers frameIndexBand(size); painters that draw their own picture leave it alone.

constexpr qint64 kMaxEncodedFrameIndex = (qint64(1) << 20) - 1;

QRect frameIndexBand(const QSize& size);
void paintFrameIndex(QImage& image, qint64 index);
qint64 decodeFrameIndex(const QImage& image);

} // namespace vexo::test_support
