#pragma once

#include "cancellation_latch.h"
#include "processing_callbacks.h"
#include "video_info.h"

#include <QCoreApplication>
#include <QImage>
#include <QString>

#include <functional>

namespace vexo {

// Reads a video file once from end to end and fills a VideoInfo: container and codec, upright
// size, duration and frame count, declared and trustworthy capture rates, the slowed-playback
// intent and the presentation time of every frame, which only a full decode establishes.
// An analysis runs entirely on the calling thread (FFmpeg's decoder adds up to 8 threads of its
// own); the callbacks are called on that thread during analyze(). Several analyses may run one
// after another on one analyzer.
class LibavVideoAnalyzer {
    // Messages are translated in the bare context "LibavVideoAnalyzer", which is also the
    // context lupdate extracts them under.
    Q_DECLARE_TR_FUNCTIONS(LibavVideoAnalyzer)

public:
    using FirstFrameCallback = std::function<void(const QImage& image)>;
    using ProgressCallback = std::function<void(double progress)>;

    explicit LibavVideoAnalyzer(const project_data::CancellationCallback& cancel);

    // On success *info is replaced by the analysed record and the error cleared; on failure
    // *info is untouched and the error receives a message. firstFrame receives the first decoded
    // frame, upright, as Format_RGBA8888; progress receives values in [0, 0.99] or -1 (unknown).
    bool analyze(const QString& filePath, VideoInfo* info, QString* error, const FirstFrameCallback& firstFrame,
                 const ProgressCallback& progress);

    // Whether the last analysis ended because the cancellation callback asked for it.
    bool wasCancelled() const { return m_latch.isSet(); }

private:
    media::libav::CancellationLatch m_latch;
};

} // namespace vexo
