#pragma once

#include "camera/camera_records.h"
#include "camera/platform/usb_camera_enumerator.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>

namespace vexo::camera::gopro {

class GoProSession;

// The capture side the camera session drives (the capture coordinator), seen from the session:
// the calls the session makes and the capture operations it passes on unchanged. The capture
// side reaches back through the session's handlers onCaptureChanged, requestControlRenewal and
// cancelControlRenewal and through the session's signals. All calls run on the camera thread.
class ISessionCapture {
public:
    virtual ~ISessionCapture() = default;

    // Every publication of the session's snapshot.
    virtual void onSessionSnapshot(const CameraSnapshot& snapshot) = 0;
    // Before control is released: stop the live preview (confirmed), then call `done`.
    virtual void stopPreviewBeforeRelease(int retries, std::function<void(const CameraError&)> done) = 0;
    // The close sequence and the end of the camera thread.
    virtual void shutdown() = 0;

    virtual void startRecording(const QUuid& operation, int durationSeconds) = 0;
    virtual void saveRecording(const QUuid& operation, const QString& path) = 0;
    virtual void cancelRecordingDownload(const QUuid& operation) = 0;
    virtual void restoreCameraSettings(const QUuid& operation) = 0;
    virtual void retryLivePreview(const QUuid& operation) = 0;
    virtual void reinitializeCamera(const QUuid& operation) = 0;
    virtual void setPreviewWanted(bool wanted) = 0;
    virtual void onPreviewLiveness(quint64 generation, bool live, const QString& error) = 0;
    virtual void onPreviewReady(quint64 generation, bool success, const QString& error) = 0;
    virtual void onPreviewStopped(quint64 generation) = 0;
};

// Makes the capture side of a session on the camera thread, given the session (the parent of
// whatever it creates) and the session's USB enumerator.
using SessionCaptureFactory = std::function<std::unique_ptr<ISessionCapture>(
    GoProSession* session, std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator)>;

} // namespace vexo::camera::gopro
