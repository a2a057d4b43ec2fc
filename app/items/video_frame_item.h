#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>

namespace vexo::ui::playback {
class PlaybackController;
}

namespace vexo::ui::items {

// Shows the frames of playback: either the source frames or the processed frames of one
// playback controller, drawn through the scene graph as a texture that is uploaded once per new
// frame. Lives on the GUI thread.
class VideoFrameItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QObject* playbackController READ playbackController WRITE setPlaybackController
                   NOTIFY playbackControllerChanged)
    Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY frameAvailabilityChanged)
    Q_PROPERTY(QRectF paintedRect READ paintedRect NOTIFY paintedRectChanged)
    Q_PROPERTY(bool processedPreview READ processedPreview WRITE setProcessedPreview
                   NOTIFY processedPreviewChanged)

public:
    explicit VideoFrameItem(QQuickItem* parent = nullptr);

    QObject* playbackController() const;
    // Anything but a playback controller counts as none.
    void setPlaybackController(QObject* controller);
    bool hasFrame() const { return m_hasFrame; }
    QRectF paintedRect() const;
    bool processedPreview() const { return m_processedPreview; }
    void setProcessedPreview(bool processed);

signals:
    void playbackControllerChanged();
    void frameAvailabilityChanged();
    void paintedRectChanged();
    void processedPreviewChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    // Runs in the scene graph's synchronisation step while the GUI thread is blocked, so it
    // reads the image and the flags without locking.
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
    void setFrame(const QImage& image);
    void clearFrame();
    void showCurrentFrame();

    QPointer<playback::PlaybackController> m_playbackController;
    QImage m_image;
    bool m_textureDirty = false;
    bool m_hasFrame = false;
    bool m_processedPreview = false;
};

} // namespace vexo::ui::items
