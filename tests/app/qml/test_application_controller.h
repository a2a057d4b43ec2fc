#pragma once

#include "app/controllers/application_controller.h"
#include "tests/app/workflow_fixture.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>

namespace vexo::testing {
class FakeGoProCamera;
class FakeUsbCameraEnumerator;
}

namespace vexo::test_app {

// The application controller with previews that wait at their start until the test lets them
// go or they are cancelled, so a test can hold a preview busy.
class HeldPreviewApplicationController : public ui::controllers::ApplicationController {
    Q_OBJECT

public:
    explicit HeldPreviewApplicationController(QObject* parent = nullptr);
    HeldPreviewApplicationController(std::shared_ptr<GatedPipeline> gate, QObject* parent);

    // Every held and later preview runs through.
    Q_INVOKABLE void releasePreviews();
    Q_INVOKABLE int previewsStarted() const;

private:
    std::shared_ptr<GatedPipeline> m_gate;
};

// Plays the camera side for window tests by emitting the camera service's signals, as a camera
// session would after a recording. The real session behind the service publishes snapshots and
// answers operations of its own (a camera-less session refuses a save after publishing its idle
// state); from the first call on, the hooks silence it for that controller, so that only what the
// hooks play reaches the controller.
class CameraTestHooks : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // A recording of the capture session sessionId has ended and may be saved.
    Q_INVOKABLE void publishFinishedRecording(QObject* cameraController, const QString& sessionId,
                                              const QString& fileName);
    // The save the controller asked for succeeded: the recording was downloaded and joined into
    // path. Publishes the completed capture, finishes the controller's pending save and reports
    // the saved file, in the session's order.
    Q_INVOKABLE void announceSavedRecording(QObject* cameraController, const QString& path);
    // Discovery listed these cameras (ids without braces), named "HERO11 Black / <serial>".
    Q_INVOKABLE void listCameras(QObject* cameraController, const QStringList& ids,
                                 const QStringList& serials);
    // The session's connection state changed to this value (camera::CameraConnectionState).
    Q_INVOKABLE void publishConnectionState(QObject* cameraController, int state);
    // A mid-grey frame of this size for live pictures of controller doubles (0 by 0: null).
    Q_INVOKABLE QImage frame(int width, int height) const;
    // The capture side's technical reasons, for failure messages.
    Q_INVOKABLE QString captureDetails(QObject* cameraController) const;
};

// A GoPro on loopback for window tests: the fake camera, recording short clips of two chapters and
// streaming its live preview while asked to. It outlives the applications that use it.
class FakeCameraRig : public QObject {
    Q_OBJECT

public:
    explicit FakeCameraRig(QObject* parent = nullptr);
    ~FakeCameraRig() override;

    // Starts the camera; false when it cannot listen.
    Q_INVOKABLE bool start();
    // Lists the camera's USB adapter in the application's enumerator.
    Q_INVOKABLE void attach(QObject* application);
    Q_INVOKABLE bool streaming() const;
    Q_INVOKABLE QString error() const { return m_error; }
    // The next stream stop is answered this much later; how many stream stops arrived so far.
    Q_INVOKABLE void delayNextStreamStop(int milliseconds);
    Q_INVOKABLE int streamStopCount() const;
    // The card holds this many files from earlier, and nothing else (0: an empty card).
    Q_INVOKABLE void fillCard(int files);

    testing::FakeGoProCamera* camera() const { return m_camera.get(); }

private:
    std::unique_ptr<testing::FakeGoProCamera> m_camera;
    QString m_error;
};

// The application controller with a camera side that reaches the fake camera only: a fake USB
// enumerator (empty until a rig attaches) and time limits shortened all the way down to the
// camera session and the capture coordinator.
class FakeCameraApplicationController : public ui::controllers::ApplicationController {
    Q_OBJECT

public:
    explicit FakeCameraApplicationController(QObject* parent = nullptr);

    testing::FakeUsbCameraEnumerator* enumerator() const { return m_enumerator.get(); }
    // The next `count` route checks to the camera fail: the USB link is gone for a moment.
    Q_INVOKABLE void failRouteChecks(int count);
    // How many of those failures are still to come.
    Q_INVOKABLE int pendingRouteFailures() const;

private:
    FakeCameraApplicationController(std::shared_ptr<testing::FakeUsbCameraEnumerator> enumerator,
                                    QObject* parent);

    std::shared_ptr<testing::FakeUsbCameraEnumerator> m_enumerator;
};

} // namespace vexo::test_app
