#pragma once

#include "camera/camera_records.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

// The camera JSON: the diagnostic picture of the camera side, built from one copy of the
// camera session's snapshot and the camera controller's own values, plus the comparison
// object that decides when the camera state counts as changed. Pure functions, GUI thread.
namespace vexo::diagnostics::service {

// One operation the camera controller tracks.
struct CameraOperationView {
    QUuid operationId;
    QString action;
    QDateTime requestedAtUtc;
    QDateTime completedAtUtc;
    bool acceptedByBackend = false;
    bool finished = false;
    camera::CameraOperationResult result;
};

// Whether the camera dialog would offer each action now.
struct CameraActionFlags {
    bool discover = false;
    bool cancelDiscovery = false;
    bool select = false;
    bool connect = false;
    bool disconnect = false;
    bool retryConnection = false;
    bool startRecording = false;
    bool selectRecordingDuration = false;
    bool saveRecording = false;
    bool cancelRecordingDownload = false;
    bool restoreCameraSettings = false;
    bool retryLivePreview = false;
    bool reinitializeCamera = false;
};

// Everything the camera JSON reads. The defaults describe an application that never saw a
// camera.
struct CameraJsonInputs {
    camera::CameraSnapshot snapshot;
    QString discoveryState = QStringLiteral("Idle");
    QString connectionState = QStringLiteral("Disconnected");
    QString selectedCandidateId;
    QList<camera::CameraCandidate> devices;
    QList<CameraOperationView> operations;
    QUuid pendingOperationId;
    QUuid cancellationOperationId;
    QUuid shutdownOperationId;
    camera::CameraError commandError;
    CameraActionFlags actions;
    bool closing = false;
    bool hasLiveFrame = false;
    int recordingDurationSeconds = 15;
    QString statusText;
    QString errorText;
};

// The camera object; nowMonotonicMs is the reading of the clock that stamps observations
// (QElapsedTimer::msecsSinceReference), against which the observation's age is measured.
QJsonObject cameraJsonFrom(const CameraJsonInputs& inputs, qint64 nowMonotonicMs);
// The camera object without its fast-changing values.
QJsonObject cameraComparisonJson(const QJsonObject& camera);

QJsonObject cameraIdentityJson(const camera::CameraIdentity& identity);
QJsonObject cameraEndpointJson(const camera::UsbEndpoint& endpoint);
QJsonObject cameraErrorJson(const camera::CameraError& error);
// Null for the null UUID, else the id without braces.
QJsonValue operationIdValue(const QUuid& id);
// "succeeded", "rejected", "failed", "cancelled", "uncertain"; "unknown" for anything else.
QString operationStatusName(int status);
// The code's snake_case name; empty for a code outside 0 to 17.
QString cameraErrorName(int code);
// "Searching", "Failed", else "Idle".
QString discoveryStateName(int state);
// "Connecting", "Connected", "Recovering", "Failed", else "Disconnected".
QString connectionStateName(int state);

} // namespace vexo::diagnostics::service
