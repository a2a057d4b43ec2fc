#include "vibration_clips.h"

#include "tests/spectrum/spectrum_fixtures.h"

#include <QFileInfo>

namespace vexo::test_spectrum {

QUrl VibrationClips::writeVibrationClip(const QString& name, int width, int height, int movingWidth,
                                      double amplitudePx, bool h264)
{
    MotionClip clip;
    clip.width = width;
    clip.height = height;
    clip.movingWidth = movingWidth;
    clip.codec = h264 ? test_support::SyntheticCodec::H264 : test_support::SyntheticCodec::Ffv1;
    clip.displacement = binTones({{20.0, amplitudePx}}, 256);
    VideoInfo info;
    QString error;
    const QString path = m_dir.filePath(name);
    if (!m_dir.isValid() || !writeMotionClip(path, clip, &info, &error)) {
        qWarning("Could not write the vibration clip: %s", qPrintable(error));
        return {};
    }
    return QUrl::fromLocalFile(path);
}

QString VibrationClips::outputPath(const QString& name) const
{
    return m_dir.filePath(name);
}

bool VibrationClips::exists(const QString& name) const
{
    return QFileInfo::exists(m_dir.filePath(name));
}

} // namespace vexo::test_spectrum
