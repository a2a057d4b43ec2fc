#include "media/internal/scale_buffers.h"

#include <climits>
#include <cstdint>
#include <limits>
#include <cstdlib>
#include <cstring>

namespace vexo::media::libav {

namespace {

void releaseBuffer(void* block)
{
    std::free(block);
}

} // namespace

qsizetype scalableRgbaStride(int width)
{
    if (width <= 0)
        return 0;
    const qsizetype bytes = qsizetype(width) * 4;
    const qsizetype stride = (bytes + kScaleAlignment - 1) / kScaleAlignment * kScaleAlignment;
    return stride <= qsizetype(INT_MAX) ? stride : 0;
}

QImage scalableRgbaImage(int width, int height)
{
    const qsizetype stride = scalableRgbaStride(width);
    if (stride == 0 || height <= 0)
        return {};
    if (qsizetype(height) > (std::numeric_limits<qsizetype>::max() - kScaleTailBytes - kScaleAlignment) / stride)
        return {};
    const qsizetype size = stride * height + kScaleTailBytes;
    // Over-allocated and aligned by hand (std::aligned_alloc is not on every platform); the
    // image frees the block it came from.
    void* block = std::malloc(std::size_t(size) + kScaleAlignment);
    if (block == nullptr)
        return {};
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(block);
    void* buffer = reinterpret_cast<void*>((address + kScaleAlignment - 1) / kScaleAlignment * kScaleAlignment);
    // The spare bytes at the row ends and after the last row are never shown, but a conversion
    // may read them: keep them defined.
    uchar* const bytes = static_cast<uchar*>(buffer);
    const qsizetype rowBytes = qsizetype(width) * 4;
    if (stride > rowBytes) {
        for (int y = 0; y < height; ++y)
            std::memset(bytes + stride * y + rowBytes, 0, std::size_t(stride - rowBytes));
    }
    std::memset(bytes + stride * height, 0, kScaleTailBytes);
    QImage image(bytes, width, height, stride, QImage::Format_RGBA8888, releaseBuffer, block);
    if (image.isNull())
        std::free(block);
    return image;
}

bool stageRgbaForScale(const QImage& picture, QImage* staging)
{
    const QImage rgba = picture.format() == QImage::Format_RGBA8888
        ? picture
        : picture.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull()) {
        *staging = QImage();
        return false;
    }
    // A shared staging image would be copied into a plain one by the first write.
    if (staging->size() != rgba.size() || staging->bytesPerLine() != scalableRgbaStride(rgba.width())
        || !staging->isDetached())
        *staging = scalableRgbaImage(rgba.width(), rgba.height());
    if (staging->isNull())
        return false;
    const qsizetype rowBytes = qsizetype(rgba.width()) * 4;
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(staging->scanLine(y), rgba.constScanLine(y), std::size_t(rowBytes));
    return true;
}

int allocateScalableFrame(AVFrame* frame)
{
    return av_frame_get_buffer(frame, kScaleAlignment);
}

int makeScalableFrameWritable(AVFrame* frame)
{
    if (av_frame_is_writable(frame))
        return 0;
    // av_frame_make_writable would copy into buffers of FFmpeg's default alignment.
    const int format = frame->format;
    const int width = frame->width;
    const int height = frame->height;
    const AVColorRange range = frame->color_range;
    const AVColorSpace space = frame->colorspace;
    const AVColorPrimaries primaries = frame->color_primaries;
    const AVColorTransferCharacteristic transfer = frame->color_trc;
    av_frame_unref(frame);
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->color_range = range;
    frame->colorspace = space;
    frame->color_primaries = primaries;
    frame->color_trc = transfer;
    return allocateScalableFrame(frame);
}

QImage scaleFrameToRgba(const AVFrame* frame, int flags, SwsContextPtr* scaler, ScaleFailure* failure)
{
    auto failed = [failure](ScaleFailure reason) {
        *failure = reason;
        return QImage();
    };
    if (frame->width <= 0 || frame->height <= 0)
        return failed(ScaleFailure::InvalidSize);
    const qsizetype stride = scalableRgbaStride(frame->width);
    if (stride == 0)
        return failed(ScaleFailure::RowTooLarge);
    QImage image = scalableRgbaImage(frame->width, frame->height);
    if (image.isNull())
        return failed(ScaleFailure::Allocation);

    // sws_getCachedContext returns the given context when geometry and format still match and
    // otherwise frees it; either way the result replaces what was held.
    scaler->reset(sws_getCachedContext(scaler->release(), frame->width, frame->height,
                                       AVPixelFormat(frame->format), frame->width, frame->height,
                                       AV_PIX_FMT_RGBA, flags, nullptr, nullptr, nullptr));
    if (!*scaler)
        return failed(ScaleFailure::Scaler);

    uint8_t* rows[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(stride), 0, 0, 0};
    if (sws_scale(scaler->get(), frame->data, frame->linesize, 0, frame->height, rows, strides) != frame->height)
        return failed(ScaleFailure::Conversion);
    *failure = ScaleFailure::None;
    return image;
}

} // namespace vexo::media::libav
