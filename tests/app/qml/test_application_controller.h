#pragma once

#include "app/controllers/application_controller.h"
#include "tests/app/workflow_fixture.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>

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
    // A mid-grey frame of this size for live pictures of controller doubles (0 by 0: null).
    Q_INVOKABLE QImage frame(int width, int height) const;
};

} // namespace vexo::test_app
