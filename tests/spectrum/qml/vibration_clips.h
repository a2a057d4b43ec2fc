#pragma once

#include <QObject>
#include <QTemporaryDir>
#include <QUrl>

namespace vexo::test_spectrum {

// Writes generated vibration clips for the views that are driven through a whole analysis.
class VibrationClips : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Writes a clip of 257 frames at 100 fps whose picture vibrates at bin 20 of 256
    // (7.8125 Hz at 100 frames per second) by the given amplitude in pixels: the whole picture
    // when movingWidth is below 0, else only the columns [0, movingWidth) while the rest
    // stands still. H.264 in MP4 when h264 is set, else lossless. An empty URL on failure.
    Q_INVOKABLE QUrl writeVibrationClip(const QString& name, int width, int height, int movingWidth,
                                        double amplitudePx, bool h264);
    // Where a test keeps its grabs of the views: the test's temporary folder.
    Q_INVOKABLE QString outputPath(const QString& name) const;
    // Whether a file of that name exists in the test's temporary folder.
    Q_INVOKABLE bool exists(const QString& name) const;
    // A folder of that name in the test's temporary folder, made when missing.
    Q_INVOKABLE bool makeFolder(const QString& name) const;
    // The first bytes of a file there, as UTF-8 text (empty when it cannot be read), and a file
    // written there with the given text.
    Q_INVOKABLE QString head(const QString& name, int bytes) const;
    Q_INVOKABLE bool writeText(const QString& name, const QString& text) const;

private:
    QTemporaryDir m_dir;
};

} // namespace vexo::test_spectrum
