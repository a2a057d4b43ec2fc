#pragma once

#include "media/video_frame.h"

#include <QCoreApplication>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>

namespace vexo {

// The program's name and version, drawn into the bottom-right corner of every processed frame.
// The mark is shaped, stroked and filled once per run by prepare(); draw() then only composites
// the small prepared image. One object per pipeline run, used on the run's thread.
class VideoWatermarkRenderer {
    Q_DECLARE_TR_FUNCTIONS(VideoWatermarkRenderer)

public:
    // Also written into the processing-parameters file, which describes the mark.
    static constexpr double marginRatio = 0.02;
    static constexpr double maximumWidthRatio = 0.28;
    static QString text();

    static int fontPixelSize(const QSize& frameSize);
    static int margin(const QSize& frameSize);

    bool prepare(const QSize& frameSize, QString* error = nullptr);
    bool draw(media::VideoFrame& frame, QString* error = nullptr) const;

    // Null until prepared.
    const QImage& image() const { return m_image; }
    // Top-left corner of the mark on a frame; (0, 0) until prepared.
    QPoint position() const { return m_position; }
    // The only frame size draw() accepts; invalid until prepared.
    QSize frameSize() const { return m_frameSize; }

private:
    QImage m_image;
    QPoint m_position;
    QSize m_frameSize;
};

} // namespace vexo
