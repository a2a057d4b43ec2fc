/*
 * Supplies spectrum tests with motion that is known in advance, and with a frame source that fails
 * on cue. A displacement function gives the shift for each frame, the frame painter samples a
 * texture at the shifted positions, and the clip writer encodes those frames and analyses the
 * file. The scripted source skips files altogether: after a prepared open it serves pictures from
 * callbacks in index order, and the calls it does not support fail with a message.
 */
#include "spectrum_fixtures.h"

#include "media/libav_video_analyzer.h"
#include "tests/support/moving_texture.h"

#include <cmath>

namespace vexo::test_spectrum {

namespace {

constexpr double kPi = 3.141592653589793;

} // namespace

QImage motionFrame(const MotionClip& clip, int frameIndex)
{
    QImage image(clip.width, clip.height, QImage::Format_RGBA8888);
    test_support::MovingTexture texture;
    texture.wavelengthPx = clip.wavelengthPx;
    texture.carryIndex = false;
    const QPointF shift = clip.displacement ? clip.displacement(frameIndex) : QPointF();
    // A negative width becomes the full width, so the gap and the still part vanish.
    const int movingWidth = clip.movingWidth < 0 ? clip.width : clip.movingWidth;
    for (int y = 0; y < clip.height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < clip.width; ++x) {
            // Mid-grey stays for grey clips and for the gap: with movingWidth 100 and gapWidth 20,
            // columns 100 to 119 keep it and column 120 starts the still texture.
            double level = 128.0;
            if (!clip.grey) {
                // Sampling at the pixel centre minus the shift moves the picture by plus the
                // shift: with a shift of 0.25, column 10 shows the texture at 10.25.
                if (x < movingWidth)
                    level = test_support::textureLevel(texture, x + 0.5 - shift.x(), y + 0.5 - shift.y());
                else if (x >= movingWidth + clip.gapWidth)
                    level = test_support::textureLevel(texture, x + 0.5, y + 0.5);
            }
            const uchar grey = uchar(qBound(0L, std::lround(level), 255L));
            uchar* pixel = row + 4 * x;
            pixel[0] = pixel[1] = pixel[2] = grey;
            pixel[3] = 255;
        }
    }
    return image;
}

bool writeMotionClip(const QString& path, const MotionClip& clip, VideoInfo* info, QString* error)
{
    test_support::SyntheticVideoSettings settings;
    const bool lossless = clip.codec == test_support::SyntheticCodec::Ffv1;
    settings.container = lossless ? QStringLiteral("nut") : QStringLiteral("mp4");
    settings.codec = clip.codec;
    settings.losslessRgb = lossless;
    settings.width = clip.width;
    settings.height = clip.height;
    settings.frameRate = {clip.frameRate, 1};
    settings.frameCount = clip.frameCount;
    settings.quantizer = 10;
    // The clip is captured by value, so the painter does not depend on the caller's object. Both
    // images are taken to have 4 bytes per pixel.
    settings.painter = [clip](QImage& image, int frameIndex) {
        const QImage frame = motionFrame(clip, frameIndex);
        for (int y = 0; y < image.height() && y < frame.height(); ++y)
            std::copy(frame.constScanLine(y), frame.constScanLine(y) + 4 * std::min(image.width(), frame.width()),
                      image.scanLine(y));
    };
    if (!test_support::writeSyntheticVideo(path, settings, nullptr, error))
        return false;
    LibavVideoAnalyzer analyzer({});
    if (!analyzer.analyze(path, info, error, {}, {}))
        return false;
    // A frame lost or added on the way through the encoder and container would shift the known
    // motion against the frame index, so a differing count is a failure.
    if (info->frameCount != clip.frameCount) {
        *error = QStringLiteral("analysed %1 frames").arg(info->frameCount);
        return false;
    }
    return true;
}

std::function<QPointF(int)> binTones(QList<QPair<double, double>> binsAndAmplitudes, int fftSize)
{
    // The returned function outlives this call, so it holds its own copy of the tones. Motion is
    // horizontal only; bin 64 of 256 with amplitude 0.5 gives 0.5 at frame 1 and about 0 at frame
    // 2.
    return [binsAndAmplitudes, fftSize](int i) {
        double x = 0.0;
        for (const auto& [bin, amplitude] : binsAndAmplitudes)
            x += amplitude * std::sin(2.0 * kPi * bin * i / fftSize);
        return QPointF(x, 0.0);
    };
}

ScriptedFrameSource::ScriptedFrameSource(FrameScript script, std::atomic_int* opened)
    : m_script(std::move(script))
    , m_opened(opened)
{
}

bool ScriptedFrameSource::open(const QString&, QString* error)
{
    *error = QStringLiteral("not used");
    return false;
}

bool ScriptedFrameSource::openPrepared(const VideoInfo& info, QString* error)
{
    // The counter is optional and belongs to the caller, who must keep it alive as long as the
    // source.
    if (m_opened)
        ++*m_opened;
    m_info = info;
    m_open = true;
    error->clear();
    return true;
}

bool ScriptedFrameSource::seekToTimeUs(qint64, QString* error)
{
    *error = QStringLiteral("not used");
    return false;
}

bool ScriptedFrameSource::seekToFrame(qint64 frameIndex, QString* error)
{
    m_next = int(frameIndex);
    error->clear();
    return true;
}

media::ReadStatus ScriptedFrameSource::readFrame(media::VideoFrame* frame, QString* error)
{
    // The position advances before the script is consulted, so a read that fails or ends the video
    // still uses up its index.
    const int i = m_next++;
    // Indices start at 0, so the default of -1 does not trigger in reading from the start. A
    // script that sets cancelAt must also supply cancelFlag, which is dereferenced unchecked.
    if (i == m_script.cancelAt) {
        m_script.cancelFlag->store(true);
        *error = QStringLiteral("Video decoding was cancelled.");
        return media::ReadStatus::Error;
    }
    if (i == m_script.endAt) {
        *error = m_script.readError;
        return m_script.readError.isEmpty() ? media::ReadStatus::EndOfVideo : media::ReadStatus::Error;
    }
    frame->image = m_script.image(i);
    // The default spacing of 10000 microseconds matches 100 frames per second: frame 3 is at
    // 30000.
    frame->timestampUs = m_script.timestampUs ? m_script.timestampUs(i) : qint64(i) * 10000;
    frame->frameIndex = m_script.frameIndex ? m_script.frameIndex(i) : i;
    error->clear();
    return media::ReadStatus::Frame;
}

media::ReadStatus ScriptedFrameSource::skipFrame(qint64*, qint64*, QString* error)
{
    *error = QStringLiteral("not used");
    return media::ReadStatus::Error;
}

} // namespace vexo::test_spectrum
