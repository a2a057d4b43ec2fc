#pragma once

// Buffers laid out the way swscale needs them. Its vectorised paths read and write whole
// blocks: past the end of a row, and after the last row up to a few dozen bytes. An image of
// exactly width x 4 bytes per row (what QImage allocates) is therefore overrun for most widths
// that are not a multiple of 16. Every pixel conversion of the program goes through here.

#include "media/internal/libav_ffmpeg.h"

#include <QImage>

namespace vexo::media::libav {

// Row starts (and strides) are multiples of this; this many spare bytes follow the last row.
inline constexpr int kScaleAlignment = 64;
inline constexpr int kScaleTailBytes = 128;

// Bytes per row of a scalable RGBA image of the given width; 0 when the width is not positive
// or the row does not fit swscale's int stride.
qsizetype scalableRgbaStride(int width);

// An RGBA8888 image over a padded buffer that it owns: 64-byte aligned rows and spare bytes
// after the last row. Null when the size is not positive, a row is too large or the memory
// cannot be allocated.
QImage scalableRgbaImage(int width, int height);

// The picture as RGBA8888 in a scalable buffer, for use as swscale input. *staging is reused
// while its size matches; false (and *staging null) when conversion or allocation fails.
bool stageRgbaForScale(const QImage& picture, QImage* staging);

// Buffers for a frame whose format, width and height are set: 64-byte aligned rows and spare
// bytes after the last row. FFmpeg's result code.
int allocateScalableFrame(AVFrame* frame);

// Makes a frame from allocateScalableFrame writable before it is filled again. When the encoder
// still references its buffers they are replaced by new scalable ones (the old content is not
// kept: the caller overwrites every pixel). FFmpeg's result code.
int makeScalableFrameWritable(AVFrame* frame);

// Why scaleFrameToRgba gave no image.
enum class ScaleFailure { None, InvalidSize, RowTooLarge, Allocation, Scaler, Conversion };

// The decoded frame converted to an RGBA8888 image of the frame's own size in a scalable
// buffer. *scaler is reused while the geometry and pixel format stay the same, otherwise
// replaced. A null image comes with the reason in *failure.
QImage scaleFrameToRgba(const AVFrame* frame, int flags, SwsContextPtr* scaler, ScaleFailure* failure);

} // namespace vexo::media::libav
