/*
 * Builds a text mark once as a small transparent image and composites it onto frames of one size.
 * prepare() must succeed first: it turns the text into a vector path, fits it to the frame,
 * outlines and fills it, and stores the image, its position and the frame size. draw() relies on
 * those three members and rejects a frame of another size. Font size and margin follow the shorter
 * side of the frame, so portrait and landscape versions of a size get the same values.
 */
#include "video_watermark_renderer.h"

#include "media/error_output.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace vexo {

namespace {

using media::setMessage;

double shorterSide(const QSize& frameSize)
{
    return static_cast<double>(std::min(frameSize.width(), frameSize.height()));
}

QFont watermarkFont(int pixelSize)
{
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    // defaultFamily() answers for the current style hint, so the hint has to be set first.
    font.setFamily(font.defaultFamily());
    font.setWeight(QFont::DemiBold);
    // A size in pixels keeps the mark independent of the screen's DPI.
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

QString VideoWatermarkRenderer::text()
{
    return QStringLiteral("vexo-motion 0.3.37 build 74");
}

int VideoWatermarkRenderer::fontPixelSize(const QSize& frameSize)
{
    // For 1920x1080, 0.028 * 1080 = 30.24 gives 30 pixels; the clamp below takes over for very
    // small and very large frames.
    const long size = std::lround(0.028 * shorterSide(frameSize));
    return static_cast<int>(std::clamp(size, 18L, 72L));
}

int VideoWatermarkRenderer::margin(const QSize& frameSize)
{
    const long size = std::lround(marginRatio * shorterSide(frameSize));
    return static_cast<int>(std::clamp(size, 12L, 48L));
}

bool VideoWatermarkRenderer::prepare(const QSize& frameSize, QString* error)
{
    // Cleared first, so that after a failed call draw() refuses frames instead of using the
    // previous mark.
    m_image = QImage();
    m_position = QPoint(0, 0);
    m_frameSize = QSize();

    if (frameSize.width() <= 0 || frameSize.height() <= 0) {
        setMessage(error, tr("The watermark frame size is invalid."));
        return false;
    }

    const int pixelSize = fontPixelSize(frameSize);
    QPainterPath path;
    path.addText(QPointF(0.0, 0.0), watermarkFont(pixelSize), text());

    QRectF bounds = path.boundingRect();
    if (path.isEmpty() || bounds.width() <= 0.0 || bounds.height() <= 0.0) {
        setMessage(error, tr("Could not prepare the video watermark."));
        return false;
    }

    // The mark is shrunk to fit the width cap but never enlarged.
    const double largestWidth = std::max(maximumWidthRatio * frameSize.width(), 1.0);
    const double scale = std::min(largestWidth / bounds.width(), 1.0);
    if (scale < 1.0) {
        path = QTransform::fromScale(scale, scale).map(path);
        // The image size and the translation below depend on the bounds, so they must follow the
        // scaled path.
        bounds = path.boundingRect();
    }

    const double outlineWidth = std::clamp(pixelSize * scale * 0.08, 1.5, 5.0);
    // The stroke is centred on the path and reaches half its width outside; the other half leaves
    // room for antialiased edges.
    const QRectF grown = bounds.adjusted(-outlineWidth, -outlineWidth, outlineWidth, outlineWidth);
    const QSize imageSize(std::max(static_cast<int>(std::ceil(grown.width())), 1),
                          std::max(static_cast<int>(std::ceil(grown.height())), 1));

    m_image = QImage(imageSize, QImage::Format_ARGB32_Premultiplied);
    if (m_image.isNull()) {
        setMessage(error, tr("Could not allocate the video watermark image."));
        return false;
    }
    m_image.fill(Qt::transparent);

    {
        QPainter painter(&m_image);
        if (!painter.isActive()) {
            m_image = QImage();
            setMessage(error, tr("Could not draw the video watermark."));
            return false;
        }
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        // The text's baseline starts at the origin, so most of the path has negative y; this moves
        // the grown bounds to pixel (0, 0).
        painter.translate(-grown.left(), -grown.top());

        QPen outline(QColor(0, 0, 0, 160));
        outline.setWidthF(outlineWidth);
        outline.setCapStyle(Qt::RoundCap);
        outline.setJoinStyle(Qt::RoundJoin);
        // Stroked before the fill, which then covers the inner half of the outline.
        painter.strokePath(path, outline);
        painter.fillPath(path, QBrush(QColor(255, 255, 255, 205), Qt::SolidPattern));
    }

    const int edgeMargin = margin(frameSize);
    // At 1920x1080 the margin is 22, so the image ends at x = 1898 and y = 1058. A frame too small
    // for mark and margin gets position 0.
    m_position = QPoint(std::max(0, frameSize.width() - edgeMargin - m_image.width()),
                        std::max(0, frameSize.height() - edgeMargin - m_image.height()));
    m_frameSize = frameSize;
    setMessage(error, QString());
    return true;
}

bool VideoWatermarkRenderer::draw(media::VideoFrame& frame, QString* error) const
{
    if (frame.image.isNull() || frame.image.size() != m_frameSize || m_image.isNull()) {
        setMessage(error, tr("The watermark renderer is not configured for this frame."));
        return false;
    }

    QPainter painter(&frame.image);
    if (!painter.isActive()) {
        setMessage(error, tr("Could not draw the video watermark."));
        return false;
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(m_position, m_image);
    painter.end();
    setMessage(error, QString());
    return true;
}

} // namespace vexo
