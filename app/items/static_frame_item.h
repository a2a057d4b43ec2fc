#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QSize>

namespace vexo::ui::items {

// Paints one still image kept in its aspect ratio and centred (the camera's live view, the
// analysis frame of the spectrum views). Lives on the GUI thread.
class StaticFrameItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY imageChanged)
    Q_PROPERTY(QSize frameSize READ frameSize NOTIFY imageChanged)
    Q_PROPERTY(QRectF paintedRect READ paintedRect NOTIFY paintedRectChanged)

public:
    explicit StaticFrameItem(QQuickItem* parent = nullptr);

    QImage image() const { return m_image; }
    // The same image (equal cache key) again costs nothing and emits nothing.
    void setImage(const QImage& image);
    bool hasFrame() const { return !m_image.isNull(); }
    QSize frameSize() const { return m_image.size(); }
    QRectF paintedRect() const;

    void paint(QPainter* painter) override;

signals:
    void imageChanged();
    void paintedRectChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QImage m_image;
};

} // namespace vexo::ui::items
