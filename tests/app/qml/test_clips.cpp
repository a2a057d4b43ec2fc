/*
 * Renders synthetic videos into one temporary folder and hands their locations to QML as file
 * URLs. write, makeFolder and exists resolve the given name against that same folder, so a path
 * such as "sub/a.mp4" means the same file to each of them.
 */
#include "test_clips.h"

#include "tests/support/synthetic_video_writer.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace vexo::test_app {

TestClips::TestClips(QObject* parent) : QObject(parent) {}

QUrl TestClips::write(const QString& name, int frameCount, int width, int height,
                      double framesPerSecond)
{
    test_support::SyntheticVideoSettings settings;
    settings.frameCount = frameCount;
    settings.width = width;
    settings.height = height;
    // A whole rate becomes n/1, any other is rounded to thousandths: 29.97 gives 29970/1000 and
    // 23.9764 gives 23976/1000.
    if (framesPerSecond == std::round(framesPerSecond))
        settings.frameRate = {int(framesPerSecond), 1};
    else
        settings.frameRate = {int(std::lround(framesPerSecond * 1000.0)), 1000};
    const QString path = QDir(m_folder.path()).filePath(name);
    QString error;
    if (!test_support::writeSyntheticVideo(path, settings, nullptr, &error)) {
        qWarning("could not write %s: %s", qPrintable(path), qPrintable(error));
        return {};
    }
    return QUrl::fromLocalFile(path);
}

QUrl TestClips::folderUrl() const
{
    return QUrl::fromLocalFile(m_folder.path());
}

QUrl TestClips::makeFolder(const QString& name)
{
    QDir folder(m_folder.path());
    if (!folder.mkpath(name))
        return {};
    return QUrl::fromLocalFile(folder.filePath(name));
}

bool TestClips::exists(const QString& relativePath) const
{
    return QFileInfo::exists(QDir(m_folder.path()).filePath(relativePath));
}

} // namespace vexo::test_app
