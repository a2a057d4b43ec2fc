/*
 * Holds one image and paints it scaled into the item. A new image and a new geometry both affect
 * the painted rectangle, so each announces it and asks for a repaint.
 */
#include "static_frame_item.h"

#include "frame_geometry.h"

#include <QPainter>

namespace vexo::ui::items {

StaticFrameItem::StaticFrameItem(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void StaticFrameItem::setImage(const QImage& image)
{
    // Copies of a QImage share its cache key, so this compares identity without looking at pixels.
    if (image.cacheKey() == m_image.cacheKey())
        return;
    m_image = image;
    emit imageChanged();
    emit paintedRectChanged();
    update();
}

QRectF StaticFrameItem::paintedRect() const
{
    return paintedFrameRect(m_image.size(), width(), height());
}

void StaticFrameItem::paint(QPainter* painter)
{
    if (m_image.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(paintedRect(), m_image);
}

void StaticFrameItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    emit paintedRectChanged();
    update();
}

} // namespace vexo::ui::items
