/*
 * Lets QML window tests drive the application with a scripted camera side and previews they can
 * hold back. Two controller subclasses pass replacement parts to the base constructor through
 * seams, one a gated preview pipeline, the other a camera controller on a fake USB enumerator, and
 * keep a shared pointer to the replacement so a test can steer it later. The hooks take a shorter
 * path and emit the camera service's signals themselves. The rig owns a fake camera and has to be
 * started before it is attached, since attaching does nothing until a camera exists.
 */
#include "test_application_controller.h"

#include "camera/camera_service.h"
#include "camera/gopro/session_capture_adapter.h"
#include "capture/camera_controller.h"
#include "capture/gopro_capture_coordinator.h"
#include "tests/support/fake_gopro_camera.h"
#include "tests/support/fake_usb_camera_enumerator.h"
#include "tests/support/process_test_folders.h"
#include "tests/support/quick_capture_limits.h"

#include <QUuid>

namespace vexo::test_app {

namespace {

ui::controllers::ApplicationSeams heldSeams(const std::shared_ptr<GatedPipeline>& gate)
{
    ui::controllers::ApplicationSeams seams;
    seams.previewPipeline = gate->factory();
    return seams;
}

// Emits one of the service's signals while the real session's signals stay blocked.
template <typename Emit>
void playAs(camera::CameraService* service, Emit emitSignal)
{
    // Signals emitted while an object is blocked are dropped, not queued, so nothing the session
    // sent in the meantime bursts out when the block is lifted here.
    service->blockSignals(false);
    emitSignal();
    // The block is set whatever its state was before, so the first hook call on a service already
    // leaves it silenced.
    service->blockSignals(true);
}

camera::CameraTimeLimits quickCameraLimits()
{
    camera::CameraTimeLimits limits;
    // Requests and freshness keep the product's values: the machine may be loaded.
    limits.discoveryDeadlineMs = 800;
    limits.acquisitionRereadMs = 20;
    limits.pollIntervalMs = 50;
    limits.keepAliveIntervalMs = 300;
    limits.recoveryDeadlineMs = 8000;
    limits.rediscoveryPauseMs = 50;
    return limits;
}

// The coordinator's waits cut short; each camera request keeps the product's limit, which a
// sanitizer build needs more time for (a full card's media list, say).
camera::gopro::CaptureTimeLimits quickCaptureLimits()
{
    camera::gopro::CaptureTimeLimits limits = test_support::quickCaptureWaits();
    limits.requestTimeoutMs *= test_support::kTestSlowdown;
    return limits;
}

// The capture coordinator with the shortened limits, as the session's capture side.
class QuickCaptureCoordinator : public camera::gopro::GoProCaptureCoordinator {
public:
    // The session adapter gets this class as a template argument and no limits, so the constructor
    // has to supply them itself.
    QuickCaptureCoordinator(std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator, QObject* parent)
        : GoProCaptureCoordinator(std::move(enumerator), parent, quickCaptureLimits())
    {
    }
};

ui::controllers::ApplicationSeams fakeCameraSeams(
    const std::shared_ptr<testing::FakeUsbCameraEnumerator>& enumerator)
{
    ui::controllers::ApplicationSeams seams;
    // The lambda holds its own shared pointer, so the enumerator lives at least as long as this
    // seam and the controller gets the same one the test steers.
    seams.cameraController = [enumerator](QObject* parent) {
        ui::controllers::CameraControllerSeams camera;
        camera.enumerator = enumerator;
        camera.timeLimits = quickCameraLimits();
        camera.captureFactory =
            camera::gopro::SessionCaptureAdapter<QuickCaptureCoordinator>::factory();
        return new ui::controllers::CameraController(camera, parent);
    };
    return seams;
}

} // namespace

// Delegating creates the gate before the base class is built, so one object reaches both the seams
// and m_gate.
HeldPreviewApplicationController::HeldPreviewApplicationController(QObject* parent)
    : HeldPreviewApplicationController(std::make_shared<GatedPipeline>(), parent)
{
}

// The base class is initialised before m_gate, so heldSeams still reads a filled pointer and the
// move happens afterwards.
HeldPreviewApplicationController::HeldPreviewApplicationController(
    std::shared_ptr<GatedPipeline> gate, QObject* parent)
    : ApplicationController(heldSeams(gate), parent), m_gate(std::move(gate))
{
}

void HeldPreviewApplicationController::releasePreviews()
{
    m_gate->openPermanently();
}

int HeldPreviewApplicationController::previewsStarted() const
{
    return m_gate->started();
}

void CameraTestHooks::publishFinishedRecording(QObject* cameraController, const QString& sessionId,
                                               const QString& fileName)
{
    auto* controller = qobject_cast<ui::controllers::CameraController*>(cameraController);
    if (!controller)
        return;
    camera::CameraService* service = controller->service();
    // Starts from an empty snapshot, unlike the other hooks, so everything not set here falls back
    // to its default, the connection state included.
    camera::CameraSnapshot snapshot;
    snapshot.revision = 100;
    snapshot.capture.phase = QStringLiteral("AwaitingSave");
    // A text that is not a valid UUID becomes the null id without an error.
    snapshot.capture.sessionId = QUuid(sessionId);
    snapshot.capture.canSaveRecording = true;
    snapshot.capture.recordedFileName = fileName;
    // The snapshot goes out first, so a slot that answers the ready signal can already rely on the
    // published session and file name.
    playAs(service, [&] {
        emit service->snapshotChanged(snapshot);
        emit service->recordingReadyToSave();
    });
}

void CameraTestHooks::announceSavedRecording(QObject* cameraController, const QString& path)
{
    auto* controller = qobject_cast<ui::controllers::CameraController*>(cameraController);
    if (!controller)
        return;
    camera::CameraService* service = controller->service();
    // Copying the controller's current snapshot keeps the session id and file name of the
    // recording; the raised revision marks the copy as newer, for example 101 after 100.
    camera::CameraSnapshot snapshot = controller->snapshot();
    ++snapshot.revision;
    snapshot.capture.phase = QStringLiteral("Completed");
    snapshot.capture.canSaveRecording = false;
    snapshot.capture.savedFilePath = path;
    // Read once before anything is emitted, so acceptance and result carry the same id even if the
    // controller's pending operation changes in between. Without a pending save the id is null,
    // and only the snapshot and the saved path are played.
    const QUuid save = controller->pendingOperationId();
    playAs(service, [&] {
        if (!save.isNull())
            emit service->operationAccepted(save);
        emit service->snapshotChanged(snapshot);
        if (!save.isNull())
            emit service->operationFinished(camera::CameraOperationResult{
                save, static_cast<int>(camera::CameraOperationStatus::Succeeded), {}});
        emit service->recordingSaved(path);
    });
}

void CameraTestHooks::listCameras(QObject* cameraController, const QStringList& ids,
                                  const QStringList& serials)
{
    auto* controller = qobject_cast<ui::controllers::CameraController*>(cameraController);
    if (!controller)
        return;
    QList<camera::CameraCandidate> list;
    for (int i = 0; i < ids.size(); ++i) {
        camera::CameraCandidate candidate;
        candidate.id = QUuid::fromString(ids.at(i));
        candidate.identity.modelName = QStringLiteral("HERO11 Black");
        // Ids and serials are paired by position. value() yields an empty serial when that list is
        // shorter, and surplus serials are ignored; an empty id list announces that no camera is
        // present.
        candidate.identity.serialNumber = serials.value(i);
        list << candidate;
    }
    camera::CameraService* service = controller->service();
    playAs(service, [&] { emit service->devicesChanged(list); });
}

void CameraTestHooks::publishConnectionState(QObject* cameraController, int state)
{
    auto* controller = qobject_cast<ui::controllers::CameraController*>(cameraController);
    if (!controller)
        return;
    camera::CameraSnapshot snapshot = controller->snapshot();
    ++snapshot.revision;
    // The number is passed on unchecked, so the caller must give a valid enum value. The capture
    // part of the snapshot stays as it was.
    snapshot.connectionState = state;
    camera::CameraService* service = controller->service();
    playAs(service, [&] { emit service->snapshotChanged(snapshot); });
}

QString CameraTestHooks::captureDetails(QObject* cameraController) const
{
    auto* controller = qobject_cast<ui::controllers::CameraController*>(cameraController);
    if (!controller)
        return {};
    const camera::CameraCaptureSnapshot capture = controller->snapshot().capture;
    QString details = QStringLiteral("phase %1, error '%2' (%3), restore error '%4' (%5), settings pending %6, preview %7")
                          .arg(capture.phase, capture.error, capture.failure.detail, capture.restoreError,
                               capture.restoreFailure.detail)
                          .arg(capture.settingsRestorePending)
                          .arg(capture.previewState);
    const QList<ui::controllers::CameraOperationRecord> operations = controller->operations();
    if (!operations.isEmpty()) {
        const ui::controllers::CameraOperationRecord& last = operations.last();
        // Finished is tested first because a finished command may also have been accepted; one
        // that is neither was only sent. The status and error printed below mean a result only
        // once the command has finished.
        const QString state = last.finished ? QStringLiteral("finished")
                              : last.acceptedByBackend ? QStringLiteral("accepted") : QStringLiteral("sent");
        details += QStringLiteral(", last command %1 %2 %3 ms ago (status %4, '%5')")
                       .arg(last.action, state)
                       .arg(last.requestedAtUtc.msecsTo(QDateTime::currentDateTimeUtc()))
                       .arg(last.result.status)
                       .arg(last.result.error.detail);
    }
    return details;
}

FakeCameraRig::FakeCameraRig(QObject* parent) : QObject(parent)
{
    // The camera's control and capture journals of this run go to test folders of this process
    // alone, fresh: the component, window and Russian runs of this executable run side by side.
    test_support::useProcessTestFolders();
    test_support::removeProcessTestFolders();
}

// Defined here because the header only forward-declares the fake camera, and unique_ptr needs the
// complete type to delete it.
FakeCameraRig::~FakeCameraRig() = default;

// Calling it again keeps the running camera and its state. After a failure m_camera stays empty
// and m_error holds what the camera reported, so another call tries with a new camera.
bool FakeCameraRig::start()
{
    if (m_camera)
        return true;
    auto camera = std::make_unique<testing::FakeGoProCamera>(163);
    if (!camera->start(&m_error))
        return false;
    // A 15 s clip comes out of the camera in under a second, as two chapters.
    camera->setRecordingTiming(600, 200);
    camera->setChaptersPerRecording(2);
    // A system video mode the coordinator knows how to put back (the fake starts with 1).
    camera->setSetting(180, 101);
    // Stored only once it listens and is configured, so a non-null m_camera means a started camera
    // to the other methods.
    m_camera = std::move(camera);
    return true;
}

void FakeCameraRig::attach(QObject* application)
{
    // Any other kind of controller gives null here and is left alone.
    auto* app = qobject_cast<FakeCameraApplicationController*>(application);
    if (app && m_camera)
        app->enumerator()->setAdapters({m_camera->adapter()});
}

bool FakeCameraRig::streaming() const
{
    return m_camera && m_camera->streaming();
}

void FakeCameraRig::delayNextStreamStop(int milliseconds)
{
    if (!m_camera)
        return;
    testing::FakeCameraFault fault;
    fault.delayMs = milliseconds;
    // One request uses the fault up, so later stops are answered without the delay.
    fault.remaining = 1;
    m_camera->setFault(QStringLiteral("/gopro/camera/stream/stop"), fault);
}

int FakeCameraRig::streamStopCount() const
{
    return m_camera ? m_camera->requestCount(QStringLiteral("/gopro/camera/stream/stop")) : 0;
}

void FakeCameraRig::fillCard(int files)
{
    if (!m_camera)
        return;
    m_camera->clearMedia();
    for (int i = 0; i < files; ++i) {
        // Numbers run from 0001 to 9000 in each folder, then start again in the next: file 0 is
        // 100GOPRO/GX010001.MP4, file 8999 is 100GOPRO/GX019000.MP4 and file 9000 is
        // 101GOPRO/GX010001.MP4.
        const QString name = QStringLiteral("GX01%1.MP4").arg(1 + i % 9000, 4, 10, QLatin1Char('0'));
        m_camera->addMediaFile(testing::FakeMediaFile{QStringLiteral("%1GOPRO").arg(100 + i / 9000), name, 5000, i, i, {}});
    }
    // Set to the same count as the media list, so the two answers of the camera agree.
    m_camera->setStatus(37, files);
}

void FakeCameraApplicationController::failRouteChecks(int count)
{
    m_enumerator->failNextRouteChecks(
        count, camera::CameraError::make(camera::CameraErrorCode::RouteMismatch, QStringLiteral("USB link gone")));
}

int FakeCameraApplicationController::pendingRouteFailures() const
{
    return m_enumerator->pendingRouteFailures();
}

// The enumerator must exist before the base constructor receives the seams, and a member
// initialised in this class would come too late, hence the delegation.
FakeCameraApplicationController::FakeCameraApplicationController(QObject* parent)
    : FakeCameraApplicationController(std::make_shared<testing::FakeUsbCameraEnumerator>(), parent)
{
}

FakeCameraApplicationController::FakeCameraApplicationController(
    std::shared_ptr<testing::FakeUsbCameraEnumerator> enumerator, QObject* parent)
    : ApplicationController(fakeCameraSeams(enumerator), parent), m_enumerator(std::move(enumerator))
{
}

QImage CameraTestHooks::frame(int width, int height) const
{
    if (width <= 0 || height <= 0)
        return {};
    // A new QImage has uninitialised pixels, so the fill is what makes the frame the same in each
    // run.
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(QColor(128, 128, 128));
    return image;
}

} // namespace vexo::test_app
