#pragma once

#include "camera/camera_records.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

namespace vexo::camera {
class CameraService;
}

namespace vexo::ui::controllers {

// One operation started through the camera controller.
struct CameraOperationRecord {
    QUuid operationId;
    QString action;
    QDateTime requestedAtUtc;
    QDateTime completedAtUtc;
    bool acceptedByBackend = false;
    bool finished = false;
    camera::CameraOperationResult result;
};

// The one object through which the interface and the diagnostic service see and drive the
// camera. Every action is one call of the camera service, which answers with an operation id at
// once; everything shown derives from the latest snapshot the service published and from the
// operations started here. Lives on the GUI thread for the whole run.
class CameraController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selectedCandidateId READ selectedCandidateId NOTIFY stateChanged)
    Q_PROPERTY(QString discoveryState READ discoveryState NOTIFY stateChanged)
    Q_PROPERTY(QString connectionState READ connectionState NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool shutdownReady READ shutdownReady NOTIFY stateChanged)
    Q_PROPERTY(bool closing READ closing NOTIFY stateChanged)
    Q_PROPERTY(int recordingDurationSeconds READ recordingDurationSeconds NOTIFY stateChanged)
    Q_PROPERTY(QString capturePhase READ capturePhase NOTIFY stateChanged)
    Q_PROPERTY(QString previewState READ previewState NOTIFY stateChanged)
    Q_PROPERTY(QImage liveImage READ liveImage NOTIFY liveImageChanged)
    Q_PROPERTY(bool canSaveRecording READ canSaveRecording NOTIFY stateChanged)
    Q_PROPERTY(QString recordingSessionId READ recordingSessionId NOTIFY stateChanged)
    Q_PROPERTY(QUrl suggestedRecordingFileUrl READ suggestedRecordingFileUrl NOTIFY stateChanged)

public:
    // Creates the camera service as a child.
    explicit CameraController(QObject* parent = nullptr);
    ~CameraController() override;

    // At most this many finished records are kept; unfinished ones are never removed.
    static constexpr int kFinishedRecordLimit = 32;

    Q_INVOKABLE void prepareForClose(bool leaveCameraUnchanged);
    Q_INVOKABLE void prepareForClose() { prepareForClose(false); }
    Q_INVOKABLE void setPreviewWanted(bool wanted);
    Q_INVOKABLE void saveRecording(const QUrl& target);

    QString selectedCandidateId() const { return m_selectedCandidateId; }
    QString discoveryState() const;
    QString connectionState() const;
    QString statusText() const;
    QString errorText() const;
    bool shutdownReady() const { return m_snapshot.safeToClose; }
    bool closing() const;
    int recordingDurationSeconds() const { return m_recordingDurationSeconds; }
    QString capturePhase() const { return m_snapshot.capture.phase; }
    QString previewState() const { return m_snapshot.capture.previewState; }
    QImage liveImage() const { return m_liveImage; }
    bool canSaveRecording() const;
    QString recordingSessionId() const;
    QUrl suggestedRecordingFileUrl() const;

    // Plain members for the diagnostic service.
    camera::CameraSnapshot snapshot() const { return m_snapshot; }
    QList<camera::CameraCandidate> devices() const { return m_devices; }
    QList<CameraOperationRecord> operations() const { return m_operations; }
    QUuid pendingOperationId() const { return m_pendingOperationId; }
    QUuid cancellationOperationId() const { return m_cancellationOperationId; }
    QUuid shutdownOperationId() const { return m_shutdownOperationId; }
    camera::CameraError commandError() const { return m_commandError; }

    // The service the controller drives; tests emit its signals to play the camera side.
    camera::CameraService* service() const { return m_service; }

signals:
    void stateChanged();
    void closeConfirmationRequired();
    void operationAccepted(const QUuid& operation);
    void operationFinished(const vexo::camera::CameraOperationResult& result);
    void liveImageChanged();
    void recordingReadyToSave();
    void recordingSaved(const QUrl& localFile);

private:
    void onSnapshotChanged(const camera::CameraSnapshot& snapshot);
    void onDevicesChanged(const QList<camera::CameraCandidate>& devices);
    void onOperationAccepted(const QUuid& operation);
    void onOperationFinished(const camera::CameraOperationResult& result);
    void onPreparePreviewReceiver(const camera::UsbEndpoint& endpoint, qulonglong generation);
    void onStopPreviewReceiver(qulonglong generation);

    bool containsCandidate(const QString& id) const;
    void beginOperation(const QUuid& operation, const QString& action);
    void trackOperation(const QUuid& operation, const QString& action);
    void pruneOperations();
    void clearLiveImage();

    camera::CameraService* m_service = nullptr;
    QList<camera::CameraCandidate> m_devices;
    camera::CameraSnapshot m_snapshot;
    QString m_selectedCandidateId;
    camera::CameraError m_commandError;
    QString m_lastCommandAction;
    bool m_captureFailureRecovered = false;
    QUuid m_pendingOperationId;
    QUuid m_cancellationOperationId;
    QUuid m_shutdownOperationId;
    QList<CameraOperationRecord> m_operations;
    QImage m_liveImage;
    quint64 m_receiverGeneration = 0;
    bool m_firstFrameReported = false;
    bool m_previewWanted = false;
    int m_recordingDurationSeconds = 15;
    QString m_lastRecordingFolder;
};

} // namespace vexo::ui::controllers
