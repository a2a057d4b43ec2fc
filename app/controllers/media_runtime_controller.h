#pragma once

#include "media/libav_runtime.h"

#include <QObject>
#include <QString>

namespace vexo::ui::controllers {

// Whether the FFmpeg libraries the program loaded are the ones it was built for. Asked once
// at construction and never refreshed: every controller that would open a video reads it
// first, and the media code repeats the check itself before it touches a file.
class MediaRuntimeController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available NOTIFY statusChanged)
    Q_PROPERTY(QString versionSummary READ versionSummary NOTIFY statusChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY statusChanged)

public:
    explicit MediaRuntimeController(QObject* parent = nullptr);
    // Judges the given library versions instead of the loaded ones (a seam for tests).
    explicit MediaRuntimeController(const LibavVersionWords& loadedVersions,
                                    QObject* parent = nullptr);

    bool available() const { return m_available; }
    QString versionSummary() const { return m_versionSummary; }
    const QString& errorMessage() const { return m_errorMessage; }

signals:
    // Declared so that QML bindings and other controllers can connect; the values are fixed
    // at construction, so it is never emitted.
    void statusChanged();

private:
    bool m_available = false;
    QString m_versionSummary;
    QString m_errorMessage;
};

} // namespace vexo::ui::controllers
