#pragma once

#include "camera/camera_records.h"
#include "capture/capture_media_entry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QNetworkReply;

namespace vexo::platform::camera {
class IUsbCameraEnumerator;
} // namespace vexo::platform::camera

namespace vexo::media::libav {
class RecordingAssembler;
} // namespace vexo::media::libav

namespace vexo::camera::transfer {

class RecordingStaging;

// Time limits of a save. The defaults are the product's; tests shorten them.
struct RecordingDownloadLimits {
    // No chapter data for this long ends the save ("save_timeout").
    int chapterStallMs = 30000;
    // The whole joining of the chapters.
    int joiningLimitMs = 1800000;
};

// Free bytes on the volume of a folder; negative when that cannot be told (the check is then
// skipped). The default asks QStorageInfo.
using AvailableSpaceQuery = std::function<qint64(const QString& folder)>;

// Copies the chapter files of one camera recording over the camera's USB network link into a
// hidden staging folder beside the chosen file, joins them (RecordingAssembler) and publishes
// the result under the chosen path by a rename. A save first removes the staging folders in
// that folder which no running save holds any more (left by a save that was killed). Lives on the camera thread; only the joining
// runs elsewhere, on the assembler's pool.
//
// Each accepted start ends in exactly one finished(): the published path and an empty error,
// or an empty path and one snake_case code. A start while one runs is ignored and emits
// nothing. The staging folder is removed on every end.
class RecordingDownload : public QObject {
    Q_OBJECT

public:
    RecordingDownload(std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator,
                      QObject* parent = nullptr);
    RecordingDownload(std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator,
                      const RecordingDownloadLimits& limits, AvailableSpaceQuery availableSpace,
                      QObject* parent = nullptr);
    // Emits nothing; stops a running request and waits for a running join.
    ~RecordingDownload() override;

    void start(const UsbEndpoint& endpoint, const QList<gopro::CaptureMediaEntry>& chapters,
               const QString& targetPath);
    // When active, ends the save with "save_cancelled" (after a running join has stopped).
    void cancel();
    bool isActive() const { return m_active; }

    // "chapter0000.mp4", "chapter0001.mp4", ...
    static QString chapterFileName(int index);

signals:
    void progress(qlonglong received, qlonglong total);
    void combining();
    void finished(QString path, QString error);

private:
    void requestNextChapter();
    void writeAvailableData();
    void chapterFinished(QNetworkReply* reply);
    void combineChapters();
    void assemblyFinished(const QString& error);
    void finish(const QString& error);
    // Progress, then whether the save still runs: a listener may have cancelled it.
    bool reportProgress();

    std::shared_ptr<platform::camera::IUsbCameraEnumerator> m_enumerator;
    RecordingDownloadLimits m_limits;
    AvailableSpaceQuery m_availableSpace;
    QNetworkAccessManager* m_network = nullptr;
    QNetworkReply* m_currentReply = nullptr;
    media::libav::RecordingAssembler* m_assembler = nullptr;
    QTimer* m_stallTimer = nullptr;
    std::unique_ptr<RecordingStaging> m_staging;
    QFile m_chapterFile;
    UsbEndpoint m_endpoint;
    QList<gopro::CaptureMediaEntry> m_chapters;
    QString m_targetPath;
    QString m_pendingError;
    int m_chapterIndex = 0;
    qint64 m_receivedBytes = 0;
    qint64 m_totalBytes = 0;
    QElapsedTimer m_progressClock;
    bool m_active = false;
};

} // namespace vexo::camera::transfer
