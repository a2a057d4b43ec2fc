/*
 * Shows one of a playback controller's two frame streams. A controller signal leads to setFrame,
 * which keeps the image, marks the texture as outdated and asks for an update; the scene graph
 * then calls updatePaintNode, which uploads the image and places it. Switching the stream or the
 * controller fetches the frame that is already there through showCurrentFrame.
 */
#include "video_frame_item.h"

#include "app/playback/playback_controller.h"
#include "frame_geometry.h"

#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSGTexture>

namespace vexo::ui::items {

VideoFrameItem::VideoFrameItem(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

QObject* VideoFrameItem::playbackController() const
{
    return m_playbackController.data();
}

void VideoFrameItem::setPlaybackController(QObject* controller)
{
    auto* playback = qobject_cast<playback::PlaybackController*>(controller);
    if (playback == m_playbackController)
        return;
    // The old controller has to be cut off first, or its frames would still arrive beside those of
    // the new one.
    if (m_playbackController)
        disconnect(m_playbackController, nullptr, this, nullptr);
    m_playbackController = playback;
    if (playback) {
        // Both streams stay connected in either mode, and each handler tests the mode when its
        // signal arrives, so switching the preview needs no reconnecting.
        connect(playback, &playback::PlaybackController::frameReady, this,
                [this](const QImage& image) {
                    if (!m_processedPreview)
                        setFrame(image);
                });
        connect(playback, &playback::PlaybackController::frameCleared, this, [this] {
            if (!m_processedPreview)
                clearFrame();
        });
        connect(playback, &playback::PlaybackController::previewFrameReady, this,
                [this](const QImage& image) {
                    if (m_processedPreview)
                        setFrame(image);
                });
        connect(playback, &playback::PlaybackController::previewFrameCleared, this, [this] {
            if (m_processedPreview)
                clearFrame();
        });
    }
    // The signals tell only of later changes, so a frame the new controller already holds is
    // fetched here.
    showCurrentFrame();
    emit playbackControllerChanged();
}

QRectF VideoFrameItem::paintedRect() const
{
    return paintedFrameRect(m_image.size(), width(), height());
}

void VideoFrameItem::setProcessedPreview(bool processed)
{
    if (processed == m_processedPreview)
        return;
    m_processedPreview = processed;
    showCurrentFrame();
    emit processedPreviewChanged();
}

void VideoFrameItem::showCurrentFrame()
{
    if (!m_playbackController) {
        clearFrame();
        return;
    }
    setFrame(m_processedPreview ? m_playbackController->previewFrame()
                                : m_playbackController->sourceFrame());
}

void VideoFrameItem::setFrame(const QImage& image)
{
    if (image.isNull()) {
        clearFrame();
        return;
    }
    const bool hadFrame = m_hasFrame;
    const QSize oldSize = m_image.size();
    m_image = image;
    m_textureDirty = true;
    m_hasFrame = true;
    update();
    // The painted rectangle depends on the image size and not on its content, so further frames of
    // the same size emit nothing.
    if (!hadFrame) {
        emit frameAvailabilityChanged();
        emit paintedRectChanged();
    } else if (oldSize != image.size()) {
        emit paintedRectChanged();
    }
}

void VideoFrameItem::clearFrame()
{
    if (!m_hasFrame && m_image.isNull())
        return;
    m_image = QImage();
    m_textureDirty = false;
    m_hasFrame = false;
    update();
    emit frameAvailabilityChanged();
    emit paintedRectChanged();
}

void VideoFrameItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The rectangle is in item coordinates, so moving the item without resizing it changes nothing
    // here.
    if (!qFuzzyCompare(newGeometry.width(), oldGeometry.width())
        || !qFuzzyCompare(newGeometry.height(), oldGeometry.height())) {
        update();
        emit paintedRectChanged();
    }
}

QSGNode* VideoFrameItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    QQuickWindow* currentWindow = window();
    if (!m_hasFrame || m_image.isNull() || !currentWindow) {
        delete oldNode;
        return nullptr;
    }
    auto* node = static_cast<QSGSimpleTextureNode*>(oldNode);
    if (!node) {
        node = new QSGSimpleTextureNode;
        node->setFiltering(QSGTexture::Linear);
        // A new node has no texture, even if this image was already uploaded for an earlier node.
        m_textureDirty = true;
    }
    if (m_textureDirty) {
        // When no texture can be made, the dirty flag stays set so that the next pass tries again.
        // A node with an older texture keeps showing it; one without any is dropped.
        QSGTexture* texture = currentWindow->createTextureFromImage(m_image);
        if (texture) {
            // Ownership is dropped while the textures change hands, so the replaced one is
            // deleted here exactly once, whatever setTexture does with an owned texture.
            QSGTexture* previous = node->texture();
            node->setOwnsTexture(false);
            node->setTexture(texture);
            node->setOwnsTexture(true);
            delete previous;
            m_textureDirty = false;
        } else if (!node->texture()) {
            delete node;
            return nullptr;
        }
    }
    // Set on every pass, because the item can change size without a new frame.
    node->setRect(paintedRect());
    return node;
}

} // namespace vexo::ui::items
