#pragma once

#include "media/video_info.h"
#include "media/video_source.h"
#include "tests/support/synthetic_video_writer.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace vexo::test_spectrum {

// A textured clip whose picture moves by a known sub-pixel displacement (pixels, per frame
// index) in the columns [0, movingWidth); columns [movingWidth, movingWidth + gapWidth) are
// uniform grey and the rest stands still. movingWidth < 0: the whole picture moves.
struct MotionClip {
    int width = 203;
    int height = 121;
    int frameCount = 257;
    int frameRate = 100;
    double wavelengthPx = 12.0;
    std::function<QPointF(int frameIndex)> displacement;
    int movingWidth = -1;
    int gapWidth = 0;
    bool grey = false; // uniform grey everywhere
    test_support::SyntheticCodec codec = test_support::SyntheticCodec::Ffv1;
};

// Writes the clip ("nut" for the lossless codec, "mp4" for H.264) and analyses it; the
// message says what failed.
bool writeMotionClip(const QString& path, const MotionClip& clip, VideoInfo* info, QString* error);

// Paints frame frameIndex of the clip into an RGBA8888 image of the clip's size.
QImage motionFrame(const MotionClip& clip, int frameIndex);

// amplitude sin(2 pi bin i / fftSize) for every listed tone: a motion exactly on bins of a
// transform of fftSize samples, whatever the capture rate.
std::function<QPointF(int)> binTones(QList<QPair<double, double>> binsAndAmplitudes, int fftSize);

// What a scripted source does.
struct FrameScript {
    VideoInfo info;                  // what openPrepared reports back
    std::function<QImage(int)> image; // the picture of frame i of the file
    std::function<qint64(int)> timestampUs; // empty: i * 10000
    std::function<qint64(int)> frameIndex;  // empty: i
    int endAt = -1;                  // reading this frame ends the video (or fails with readError)
    QString readError;
    int cancelAt = -1;               // reading this frame raises the flag and fails as FFmpeg does
    std::shared_ptr<std::atomic_bool> cancelFlag;
};

// A file source without FFmpeg for the job's failure paths; counts what it was asked.
class ScriptedFrameSource final : public media::IVideoSource {
public:
    explicit ScriptedFrameSource(FrameScript script, std::atomic_int* opened = nullptr);

    bool open(const QString&, QString* error) override;
    bool openPrepared(const VideoInfo& info, QString* error) override;
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    const VideoInfo& videoInfo() const override { return m_info; }
    bool seekToTimeUs(qint64, QString* error) override;
    bool seekToFrame(qint64 frameIndex, QString* error) override;
    media::ReadStatus readFrame(media::VideoFrame* frame, QString* error) override;
    media::ReadStatus skipFrame(qint64*, qint64*, QString* error) override;
    bool isCancelled() const override { return false; }

private:
    FrameScript m_script;
    std::atomic_int* m_opened = nullptr;
    VideoInfo m_info;
    bool m_open = false;
    int m_next = 0;
};

} // namespace vexo::test_spectrum
