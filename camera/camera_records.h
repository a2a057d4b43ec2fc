#pragma once

#include <QHostAddress>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <QtGlobal>

// Plain value records of the camera side. They travel by value between the camera thread,
// the global pool and the GUI thread; every member is a value or a Qt implicitly shared type.
namespace vexo::camera {

enum class CameraErrorCode : int {
    None = 0,
    UnsupportedPlatform = 1,
    EnumerationFailed = 2,
    NoUsbInterface = 3,
    DiscoveryFailed = 4,
    InvalidSelection = 5,
    Busy = 6,
    RouteMismatch = 7,
    IdentityMismatch = 8,
    UnsupportedCamera = 9,
    TransportLost = 10,
    HttpRejected = 11,
    InvalidResponse = 12,
    ControlNotConfirmed = 13,
    ExternalControl = 14,
    RestorePending = 15,
    JournalFailed = 16,
    RecordingActive = 17,
};

// The snake_case name of a code ("none", "busy", ...), the only textual form of the codes;
// "unknown" for a value outside 0..17.
QString cameraErrorCodeName(int code);

enum class CameraOperationStatus : int {
    Succeeded = 0,
    Rejected = 1,
    Failed = 2,
    Cancelled = 3,
    Uncertain = 4,
};

enum class CameraDiscoveryState : int { Idle = 0, Searching = 1, Failed = 2 };

enum class CameraConnectionState : int {
    Disconnected = 0,
    Connecting = 1,
    Connected = 2,
    Recovering = 3,
    Failed = 4,
};

struct CameraError {
    int code = 0; // CameraErrorCode
    QString detail;
    int httpStatus = 0;
    int nativeCode = 0;
    bool outcomeUnknown = false;

    bool ok() const { return code == 0; }
    static CameraError make(CameraErrorCode code, const QString& detail = {}, int httpStatus = 0,
                            int nativeCode = 0, bool outcomeUnknown = false)
    {
        return CameraError{static_cast<int>(code), detail, httpStatus, nativeCode, outcomeUnknown};
    }
    friend bool operator==(const CameraError&, const CameraError&) = default;
};

struct CameraOperationResult {
    QUuid operation;
    int status = static_cast<int>(CameraOperationStatus::Failed);
    CameraError error;
};

struct CameraIdentity {
    QString modelName;
    QString serialNumber;
    QString firmwareVersion;
    int modelNumber = -1;
    int apiMajor = -1;
    int apiMinor = -1;

    friend bool operator==(const CameraIdentity&, const CameraIdentity&) = default;
};

struct UsbAdapter {
    QString adapterId;
    QString deviceInstanceId;
    QString displayName;
    quint32 interfaceIndex = 0;
    QHostAddress localAddress;
    int prefixLength = -1;

    friend bool operator==(const UsbAdapter&, const UsbAdapter&) = default;
};

// The route to one camera: the adapter it is reached through plus the camera's own address.
struct UsbEndpoint : UsbAdapter {
    QHostAddress address;
    quint16 port = 8080;

    UsbEndpoint() = default;
    explicit UsbEndpoint(const UsbAdapter& adapter) : UsbAdapter(adapter) {}
    friend bool operator==(const UsbEndpoint&, const UsbEndpoint&) = default;
};

struct UsbEnumeration {
    QList<UsbAdapter> adapters;
    CameraError error;
};

struct CameraCandidate {
    QUuid id;
    UsbEndpoint endpoint;
    CameraIdentity identity;
};

struct CameraObservation {
    bool valid = false;
    bool encoding = false;
    bool busy = false;
    int usbControlled = -1;
    int uiController = -1;
    int batteryPercent = -1;
    int storageState = -1;
    qint64 freeBytes = -1;
    qint64 recordingDurationUs = -1;
    qint64 receivedMonotonicMs = -1;
};

struct CameraCaptureSnapshot {
    QString phase = QStringLiteral("Idle");
    QString previewState = QStringLiteral("Off");
    QString previewError;
    QString error;
    QString restoreError;
    CameraError failure;
    CameraError restoreFailure;
    CameraError startFailure;
    QUuid sessionId;
    quint64 previewGeneration = 0;
    int sessionDurationSeconds = 15;
    int elapsedSeconds = 0;
    bool elapsedKnown = false;
    bool previewWanted = false;
    bool canStartRecording = false;
    bool canSaveRecording = false;
    bool canCancelRecordingDownload = false;
    bool canRestoreCameraSettings = false;
    bool canRetryLivePreview = false;
    bool canReinitializeCamera = false;
    bool canLeavePreview = false;
    bool settingsRestorePending = false;
    bool blocksDisconnect = false;
    bool blocksShutdown = false;
    qint64 transferredBytes = 0;
    qint64 totalBytes = 0;
    QString recordedFileName;
    QString savedFilePath;
    // File entries of the card's media list before the last recording start; 0 until read.
    int cardFileEntries = 0;
};

struct CameraSnapshot {
    quint64 revision = 0;
    quint64 connectionEpoch = 0;
    int discoveryState = static_cast<int>(CameraDiscoveryState::Idle);
    int connectionState = static_cast<int>(CameraConnectionState::Disconnected);
    CameraIdentity identity;
    UsbEndpoint endpoint;
    CameraObservation observation;
    bool observationFresh = false;
    bool externalRecording = false;
    bool controlAcquired = false;
    bool restorePending = false;
    bool disconnecting = false;
    bool shuttingDown = false;
    bool safeToClose = false;
    CameraError discoveryError;
    CameraError connectionError;
    CameraCaptureSnapshot capture;
};

// Requests the metatype ids of the records that cross threads in queued signals.
void registerCameraMetaTypes();

} // namespace vexo::camera

Q_DECLARE_METATYPE(vexo::camera::CameraSnapshot)
Q_DECLARE_METATYPE(vexo::camera::CameraOperationResult)
Q_DECLARE_METATYPE(vexo::camera::CameraCandidate)
Q_DECLARE_METATYPE(vexo::camera::UsbEndpoint)
Q_DECLARE_METATYPE(vexo::camera::CameraCaptureSnapshot)
