/*
 * Gives QML tests a scratch folder and the file operations they need in it. Clips are rendered and
 * checked by the shared fixtures and come back as a URL; the other methods resolve names against
 * the same temporary folder, so one name means one file throughout.
 */
#include "vibration_clips.h"

#include "tests/spectrum/spectrum_fixtures.h"

#include <QDir>
#include <QFile>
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
    // Frame count and rate keep the MotionClip defaults; one period lasts 256 / 20 = 12.8 frames.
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

bool VibrationClips::makeFolder(const QString& name) const
{
    // mkpath also creates missing parents and succeeds when the folder already exists.
    return QDir(m_dir.path()).mkpath(name);
}

QString VibrationClips::head(const QString& name, int bytes) const
{
    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(bytes));
}

bool VibrationClips::writeText(const QString& name, const QString& text) const
{
    QFile file(m_dir.filePath(name));
    // An empty text writes 0 bytes and still counts as success; only a negative result is a
    // failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0;
}

} // namespace vexo::test_spectrum
