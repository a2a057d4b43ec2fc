#pragma once

#include <QRectF>
#include <QSize>

namespace vexo::ui::items {

// The rectangle a frame of imageSize covers when it is scaled into an item of itemWidth x
// itemHeight keeping its aspect ratio and centred; empty for an empty image or item.
inline QRectF paintedFrameRect(const QSize& imageSize, double itemWidth, double itemHeight)
{
    if (imageSize.isEmpty() || !(itemWidth > 0.0) || !(itemHeight > 0.0))
        return {};
    QSizeF scaled(imageSize);
    scaled.scale(itemWidth, itemHeight, Qt::KeepAspectRatio);
    return {(itemWidth - scaled.width()) * 0.5, (itemHeight - scaled.height()) * 0.5,
            scaled.width(), scaled.height()};
}

} // namespace vexo::ui::items
