#pragma once

#include "camera/camera_records.h"

#include <functional>

namespace vexo::camera::gopro {

// What the camera session calls on the capture side it drives (the capture coordinator).
// The coordinator reaches back through the session's public handlers onCaptureChanged,
// requestControlRenewal and cancelControlRenewal. All calls run on the camera thread.
class ISessionCapture {
public:
    virtual ~ISessionCapture() = default;

    // Every publication of the session's snapshot.
    virtual void onSessionSnapshot(const CameraSnapshot& snapshot) = 0;
    // Before control is released: stop the live preview (confirmed), then call `done`.
    virtual void stopPreviewBeforeRelease(int retries, std::function<void(const CameraError&)> done) = 0;
    // The close sequence and the end of the camera thread.
    virtual void shutdown() = 0;
};

} // namespace vexo::camera::gopro
