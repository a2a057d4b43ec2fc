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

private:
    QTemporaryDir m_folder;
};

} // namespace vexo::test_app
