/*
 * Forwards camera requests from the owner's thread to a session living on a worker thread, and
 * passes the session's signals back out. Requests are wrapped in lambdas and posted to the
 * session's event queue, through submitOperation when the caller needs an id to match the answer,
 * through relay when it does not. The session is touched directly only in the constructor, before
 * it moves to the worker thread; afterwards access goes through posted calls. Destruction shuts
 * the session down first, then ends the thread.
 */
#include "camera/camera_service.h"

#include "camera/gopro/gopro_session.h"

namespace vexo::camera {

using gopro::GoProSession;

// The session gets no parent because Qt refuses to move an object that has one to another thread.
// The thread object is a child of the service and stays on the creating thread.
CameraService::CameraService(QObject* parent, std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator,
                             const CameraTimeLimits& limits, const gopro::SessionCaptureFactory& captureFactory)
    : QObject(parent), thread_(new QThread(this)), session_(new GoProSession(std::move(enumerator), limits))
{
    // Made before the move: what the factory creates are the session's children and move with it.
    if (captureFactory)
        session_->installCapture(captureFactory);
    // Registered before the thread starts, so the types are known by the time a queued signal has
    // to copy its arguments.
    registerCameraMetaTypes();
    thread_->setObjectName(QStringLiteral("GoPro camera I/O"));
    session_->moveToThread(thread_);
    // The session dies on its own thread once the thread's loop has ended.
    connect(thread_, &QThread::finished, session_, &QObject::deleteLater);

    // These are automatic connections: a signal emitted on the camera thread is queued and
    // re-emitted on the thread this service lives on, so receivers there need no locking.
    connect(session_, &GoProSession::snapshotChanged, this, &CameraService::snapshotChanged);
    connect(session_, &GoProSession::devicesChanged, this, &CameraService::devicesChanged);
    connect(session_, &GoProSession::operationAccepted, this, &CameraService::operationAccepted);
    connect(session_, &GoProSession::operationFinished, this, &CameraService::operationFinished);
    connect(session_, &GoProSession::preparePreviewReceiver, this, &CameraService::preparePreviewReceiver);
    connect(session_, &GoProSession::stopPreviewReceiver, this, &CameraService::stopPreviewReceiver);
    connect(session_, &GoProSession::recordingReadyToSave, this, &CameraService::recordingReadyToSave);
    connect(session_, &GoProSession::recordingSaved, this, &CameraService::recordingSaved);

    // Started last, with the session moved and its signals connected, so nothing the session emits
    // from its loop is missed.
    thread_->start(QThread::InheritPriority);
}

CameraService::~CameraService()
{
    // Never from the camera thread itself: the blocking call would wait for its own loop.
    if (thread_->isRunning() && QThread::currentThread() != thread_) {
        // The order matters. The blocking call needs a running loop and returns once shutdown has
        // finished; quit then ends the loop, and wait keeps the child thread object from being
        // destroyed while it still runs.
        GoProSession* session = session_;
        QMetaObject::invokeMethod(session_, [session] { session->shutdown(); }, Qt::BlockingQueuedConnection);
        thread_->quit();
        thread_->wait();
    }
}

QUuid CameraService::submitOperation(Operation operation)
{
    // The id is made on the calling thread and returned before the operation runs. A caller on the
    // service's thread can store it before the queued answers are delivered.
    const QUuid id = QUuid::createUuid();
    GoProSession* session = session_;
    // Posted calls run in the order they were posted, so findCameras followed by cancelDiscovery
    // reaches the session in that order. The lambda holds the session pointer rather than the
    // service.
    QMetaObject::invokeMethod(
        session_, [session, id, operation = std::move(operation)] { operation(session, id); }, Qt::QueuedConnection);
    return id;
}

QUuid CameraService::findCameras()
{
    return submitOperation([](GoProSession* s, const QUuid& id) { s->findCameras(id); });
}

QUuid CameraService::cancelDiscovery()
{
    return submitOperation([](GoProSession* s, const QUuid& id) { s->cancelDiscovery(id); });
}

QUuid CameraService::connectCamera(const QUuid& candidateId)
{
    // Captured by value, because the caller's reference may be gone when the lambda runs on the
    // other thread.
    return submitOperation([candidateId](GoProSession* s, const QUuid& id) { s->connectCamera(id, candidateId); });
}

QUuid CameraService::disconnectCamera()
{
    return submitOperation([](GoProSession* s, const QUuid& id) { s->disconnectCamera(id); });
}

QUuid CameraService::retryConnection()
{
    return submitOperation([](GoProSession* s, const QUuid& id) { s->retryConnection(id); });
}

QUuid CameraService::prepareForClose(bool leaveCameraUnchanged)
{
    return submitOperation(
        [leaveCameraUnchanged](GoProSession* s, const QUuid& id) { s->prepareForClose(id, leaveCameraUnchanged); });
}

} // namespace vexo::camera

namespace vexo::camera {

// Shares the session's event queue with submitOperation, so relayed calls and operations keep
// their relative order. The caller gets nothing back to match an answer with.
void CameraService::relay(std::function<void(GoProSession* session)> call)
{
    GoProSession* session = session_;
    QMetaObject::invokeMethod(session_, [session, call = std::move(call)] { call(session); }, Qt::QueuedConnection);
}

QUuid CameraService::startRecording(int durationSeconds)
{
    // The duration is passed on as given; no range check happens on this side.
    return submitOperation(
        [durationSeconds](GoProSession* s, const QUuid& id) { s->startRecording(id, durationSeconds); });
}

QUuid CameraService::saveRecording(const QString& path)
{
    return submitOperation([path](GoProSession* s, const QUuid& id) { s->saveRecording(id, path); });
}

QUuid CameraService::cancelRecordingDownload()
{
    return submitOperation([](GoProSession* s, const QUuid& id) { s->cancelRecordingDownload(id); });
}

QUuid CameraService::restoreCameraSettings()
{
    return submitOperation([](GoProSession* s, const QUuid& id) { s->restoreCameraSettings(id); });
}

QUuid CameraService::retryLivePreview()
{
    return submitOperation([](GoProSession* s, const QUuid& id) { s->retryLivePreview(id); });
}

QUuid CameraService::reinitializeCamera()
{
    return submitOperation([](GoProSession* s, const QUuid& id) { s->reinitializeCamera(id); });
}

void CameraService::setPreviewWanted(bool wanted)
{
    relay([wanted](GoProSession* s) { s->setPreviewWanted(wanted); });
}

void CameraService::reportPreviewLiveness(qulonglong generation, bool live, const QString& error)
{
    // The generation travels unchanged with the report, and nothing here compares it with the
    // current one. The error text is copied into the lambda.
    relay([generation, live, error](GoProSession* s) { s->reportPreviewLiveness(generation, live, error); });
}

void CameraService::reportPreviewReady(qulonglong generation, bool success, const QString& error)
{
    relay([generation, success, error](GoProSession* s) { s->reportPreviewReady(generation, success, error); });
}

void CameraService::reportPreviewStopped(qulonglong generation)
{
    relay([generation](GoProSession* s) { s->reportPreviewStopped(generation); });
}

} // namespace vexo::camera
