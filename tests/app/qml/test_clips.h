#pragma once

#include <QObject>
#include <QTemporaryDir>
#include <QUrl>

namespace vexo::test_app {

// Writes small H.264 clips for QML tests into a folder that lives as long as the object. Each
// frame carries its index, as the synthetic video writer paints it.
class TestClips : public QObject {
    Q_OBJECT

public:
    explicit TestClips(QObject* parent = nullptr);

    // The clip's file URL, or an empty URL when writing failed (the warning says why).
    Q_INVOKABLE QUrl write(const QString& name, int frameCount, int width, int height,
                           double framesPerSecond);
    Q_INVOKABLE QUrl folderUrl() const;
    // A subfolder of the clip folder (made when missing), as a file URL.
    Q_INVOKABLE QUrl makeFolder(const QString& name);
    // Whether a file exists at this path relative to the clip folder.
    Q_INVOKABLE bool exists(const QString& relativePath) const;

private:
    QTemporaryDir m_folder;
};

} // namespace vexo::test_app
