#pragma once

#include "camera/camera_records.h"
#include "camera/camera_time_limits.h"
#include "camera/gopro/session_capture.h"
#include "camera/platform/usb_camera_enumerator.h"
#include "capture/live_preview_receiver.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <memory>

namespace vexo::camera {
class CameraService;
}

namespace vexo::ui::models {
class CameraDeviceListModel;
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

// What the controller hands to the camera service and the live preview receiver it creates.
// The defaults are the product's: the system's USB enumerator, the product's time limits and the
// capture coordinator. Tests put a fake enumerator and shortened limits here.
struct CameraControllerSeams {
    std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator;
    camera::CameraTimeLimits timeLimits;
    // Empty: the capture coordinator with its default limits.
    camera::gopro::SessionCaptureFactory captureFactory;
    media::live::LivePreviewLimits previewLimits;
};

// The one object through which the interface and the diagnostic service see and drive the
// camera. Every action is one call of the camera service, which answers with an operation id at
// once; everything shown derives from the latest snapshot the service published, from the
// operations started here and from the live preview frames. Lives on the GUI thread for the
// whole run.
class CameraController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* devicesModel READ devicesModel CONSTANT)
    Q_PROPERTY(QString selectedCandidateId READ selectedCandidateId WRITE setSelectedCandidateId
                   NOTIFY stateChanged)
    Q_PROPERTY(QString discoveryState READ discoveryState NOTIFY stateChanged)
    Q_PROPERTY(QString connectionState READ connectionState NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QString modelName READ modelName NOTIFY stateChanged)
    Q_PROPERTY(QString serialNumber READ serialNumber NOTIFY stateChanged)
    Q_PROPERTY(QString firmwareVersion READ firmwareVersion NOTIFY stateChanged)
    Q_PROPERTY(QString cameraAddress READ cameraAddress NOTIFY stateChanged)
    Q_PROPERTY(QString batteryText READ batteryText NOTIFY stateChanged)
    Q_PROPERTY(QString storageText READ storageText NOTIFY stateChanged)
    Q_PROPERTY(QString recordingText READ recordingText NOTIFY stateChanged)
    Q_PROPERTY(bool canDiscover READ canDiscover NOTIFY stateChanged)
    Q_PROPERTY(bool canCancelDiscovery READ canCancelDiscovery NOTIFY stateChanged)
    Q_PROPERTY(bool canSelectCandidate READ canSelectCandidate NOTIFY stateChanged)
    Q_PROPERTY(bool canConnect READ canConnect NOTIFY stateChanged)
    Q_PROPERTY(bool canDisconnect READ canDisconnect NOTIFY stateChanged)
    Q_PROPERTY(bool canRetryConnection READ canRetryConnection NOTIFY stateChanged)
    Q_PROPERTY(bool shutdownReady READ shutdownReady NOTIFY stateChanged)
    Q_PROPERTY(bool closing READ closing NOTIFY stateChanged)
    Q_PROPERTY(int recordingDurationSeconds READ recordingDurationSeconds
                   WRITE setRecordingDurationSeconds NOTIFY stateChanged)
    Q_PROPERTY(QString capturePhase READ capturePhase NOTIFY stateChanged)
    Q_PROPERTY(QString previewState READ previewState NOTIFY stateChanged)
    Q_PROPERTY(QString previewError READ previewError NOTIFY stateChanged)
    Q_PROPERTY(QImage liveImage READ liveImage NOTIFY liveImageChanged)
    Q_PROPERTY(int recordingElapsedSeconds READ recordingElapsedSeconds NOTIFY stateChanged)
    Q_PROPERTY(bool recordingElapsedKnown READ recordingElapsedKnown NOTIFY stateChanged)
    Q_PROPERTY(bool canStartRecording READ canStartRecording NOTIFY stateChanged)
    Q_PROPERTY(bool canSelectRecordingDuration READ canSelectRecordingDuration NOTIFY stateChanged)
    Q_PROPERTY(bool canSaveRecording READ canSaveRecording NOTIFY stateChanged)
    Q_PROPERTY(bool canCancelRecordingDownload READ canCancelRecordingDownload NOTIFY stateChanged)
    Q_PROPERTY(bool canRestoreCameraSettings READ canRestoreCameraSettings NOTIFY stateChanged)
    Q_PROPERTY(bool canRetryLivePreview READ canRetryLivePreview NOTIFY stateChanged)
    Q_PROPERTY(bool canReinitializeCamera READ canReinitializeCamera NOTIFY stateChanged)
    Q_PROPERTY(QString recordingSessionId READ recordingSessionId NOTIFY stateChanged)
    Q_PROPERTY(QUrl suggestedRecordingFileUrl READ suggestedRecordingFileUrl NOTIFY stateChanged)
    Q_PROPERTY(qlonglong recordingTransferredBytes READ recordingTransferredBytes NOTIFY stateChanged)
    Q_PROPERTY(qlonglong recordingTotalBytes READ recordingTotalBytes NOTIFY stateChanged)
    Q_PROPERTY(bool recordingProgressKnown READ recordingProgressKnown NOTIFY stateChanged)
    Q_PROPERTY(QString recordingStatusText READ recordingStatusText NOTIFY stateChanged)
    Q_PROPERTY(QString recordingErrorText READ recordingErrorText NOTIFY stateChanged)

public:
    // Creates the camera service, the devices model and the live preview receiver as children.
    explicit CameraController(QObject* parent = nullptr);
    CameraController(const CameraControllerSeams& seams, QObject* parent = nullptr);
    ~CameraController() override;

    // At most this many finished records are kept; unfinished ones are never removed.
    static constexpr int kFinishedRecordLimit = 32;

    Q_INVOKABLE void findCameras();
    Q_INVOKABLE void cancelDiscovery();
    Q_INVOKABLE void connectSelectedCamera();
    Q_INVOKABLE void disconnectCamera();
    Q_INVOKABLE void retryConnection();
    Q_INVOKABLE void prepareForClose(bool leaveCameraUnchanged);
    Q_INVOKABLE void prepareForClose() { prepareForClose(false); }
    Q_INVOKABLE void setPreviewWanted(bool wanted);
    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void saveRecording(const QUrl& target);
    Q_INVOKABLE void cancelRecordingDownload();
    Q_INVOKABLE void restoreCameraSettings();
    Q_INVOKABLE void retryLivePreview();
    Q_INVOKABLE void reinitializeCamera();

    // Property getters and writers; the diagnostic service uses them as QML does.
    QAbstractItemModel* devicesModel() const;
    QString selectedCandidateId() const { return m_selectedCandidateId; }
    void setSelectedCandidateId(const QString& value);
    QString discoveryState() const;
    QString connectionState() const;
    QString statusText() const;
    QString errorText() const;
    QString modelName() const { return m_snapshot.identity.modelName; }
    QString serialNumber() const { return m_snapshot.identity.serialNumber; }
    QString firmwareVersion() const { return m_snapshot.identity.firmwareVersion; }
    QString cameraAddress() const;
    QString batteryText() const;
    QString storageText() const;
    QString recordingText() const;
    bool canDiscover() const;
    bool canCancelDiscovery() const;
    bool canSelectCandidate() const;
    bool canConnect() const;
    bool canDisconnect() const;
    bool canRetryConnection() const;
    bool shutdownReady() const { return m_snapshot.safeToClose; }
    bool closing() const;
    int recordingDurationSeconds() const { return m_recordingDurationSeconds; }
    void setRecordingDurationSeconds(int seconds);
    QString capturePhase() const { return m_snapshot.capture.phase; }
    QString previewState() const { return m_snapshot.capture.previewState; }
    QString previewError() const;
    QImage liveImage() const { return m_liveImage; }
    int recordingElapsedSeconds() const { return m_snapshot.capture.elapsedSeconds; }
    bool recordingElapsedKnown() const { return m_snapshot.capture.elapsedKnown; }
    bool canStartRecording() const;
    bool canSelectRecordingDuration() const;
    bool canSaveRecording() const;
    bool canCancelRecordingDownload() const;
    bool canRestoreCameraSettings() const;
    bool canRetryLivePreview() const;
    bool canReinitializeCamera() const;
    QString recordingSessionId() const;
    QUrl suggestedRecordingFileUrl() const;
    qlonglong recordingTransferredBytes() const { return m_snapshot.capture.transferredBytes; }
    qlonglong recordingTotalBytes() const { return m_snapshot.capture.totalBytes; }
    bool recordingProgressKnown() const { return m_snapshot.capture.totalBytes > 0; }
    QString recordingStatusText() const;
    QString recordingErrorText() const;

    // The user's text for a camera error, chosen by its code alone; the error's detail is never
    // part of it. Empty for code 0 and for codes outside the known ones.
    static QString errorTextFor(const camera::CameraError& error);

    // Plain members for the diagnostic service.
    camera::CameraSnapshot snapshot() const { return m_snapshot; }
    QList<camera::CameraCandidate> devices() const;
    QList<CameraOperationRecord> operations() const { return m_operations; }
    QUuid pendingOperationId() const { return m_pendingOperationId; }
    QUuid cancellationOperationId() const { return m_cancellationOperationId; }
    QUuid shutdownOperationId() const { return m_shutdownOperationId; }
    camera::CameraError commandError() const { return m_commandError; }
    // As the invokables; the new operation id, or a null id when refused.
    QUuid requestFindCameras();
    QUuid requestCancelDiscovery();
    QUuid requestConnectSelectedCamera();
    QUuid requestDisconnectCamera();
    QUuid requestRetryConnection();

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
    void onPreviewFrame(qulonglong generation, const QImage& image);
    void onPreviewFailed(qulonglong generation, const QString& error);

    bool isConnected() const;
    bool idleConnection() const;
    bool pendingIs(const QString& action) const;
    bool commandErrorHidden() const;
    QUuid beginOperation(const QUuid& operation, const QString& action);
    void trackOperation(const QUuid& operation, const QString& action);
    void pruneOperations();
    void clearLiveImage();

    camera::CameraService* m_service = nullptr;
    models::CameraDeviceListModel* m_devicesModel = nullptr;
    camera::CameraSnapshot m_snapshot;
    QString m_selectedCandidateId;
    camera::CameraError m_commandError;
    QString m_lastCommandAction;
    bool m_captureFailureRecovered = false;
    QUuid m_pendingOperationId;
    QUuid m_cancellationOperationId;
    QUuid m_shutdownOperationId;
    QList<CameraOperationRecord> m_operations;
    media::live::LivePreviewReceiver* m_receiver = nullptr;
    QImage m_liveImage;
    quint64 m_receiverGeneration = 0;
    bool m_firstFrameReported = false;
    bool m_previewWanted = false;
    int m_recordingDurationSeconds = 15;
    QString m_lastRecordingFolder;
};

} // namespace vexo::ui::controllers
