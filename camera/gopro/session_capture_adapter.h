/*
 * Joins a session and a capture coordinator in both directions. Calls from the session arrive
 * through the ISessionCapture overrides and go straight to the coordinator; what the coordinator
 * reports travels back over Qt connections and one renewal handler, all set up in the constructor.
 * The adapter holds no state except the coordinator pointer. Because it is a template, the
 * Coordinator type must be complete only where the adapter is instantiated, and a missing method
 * or signal shows up there as a compile error.
 */
#pragma once

#include "camera/gopro/gopro_session.h"
#include "camera/gopro/session_capture.h"

namespace vexo::camera::gopro {

// Puts a capture coordinator type behind the session's capture interface: the coordinator is
// created as a child of the session, its signals are re-emitted by the session, its `changed`
// goes to the session's snapshot and its control renewals to the session. Header-only, so the
// camera library does not link the capture library that defines the coordinator.
template <class Coordinator>
class SessionCaptureAdapter : public ISessionCapture {
public:
    SessionCaptureAdapter(GoProSession* session, std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator)
        : coordinator_(new Coordinator(std::move(enumerator), session))
    {
        // Renewal passes through a handler and not a signal because it carries a completion
        // callback, which the session receives by move. The lambda holds the bare session pointer,
        // so it must not be called once the session is being destroyed.
        coordinator_->setControlRenewalHandler([session](std::function<void(const CameraError&)> completion) {
            session->requestControlRenewal(std::move(completion));
        });
        QObject::connect(coordinator_, &Coordinator::cancelControlRenewal, session, &GoProSession::cancelControlRenewal);
        QObject::connect(coordinator_, &Coordinator::changed, session, &GoProSession::onCaptureChanged);
        // Signal connected to signal: the session emits its own signal with the same arguments,
        // without a slot in between.
        QObject::connect(coordinator_, &Coordinator::operationAccepted, session, &GoProSession::operationAccepted);
        QObject::connect(coordinator_, &Coordinator::operationFinished, session, &GoProSession::operationFinished);
        QObject::connect(coordinator_, &Coordinator::prepareReceiver, session, &GoProSession::preparePreviewReceiver);
        QObject::connect(coordinator_, &Coordinator::stopReceiver, session, &GoProSession::stopPreviewReceiver);
        QObject::connect(coordinator_, &Coordinator::recordingReadyToSave, session, &GoProSession::recordingReadyToSave);
        QObject::connect(coordinator_, &Coordinator::recordingSaved, session, &GoProSession::recordingSaved);
    }

    static SessionCaptureFactory factory()
    {
        // The lambda captures nothing, so the factory can be copied freely, and each call builds a
        // new adapter with its own coordinator.
        return [](GoProSession* session, std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator) {
            return std::unique_ptr<ISessionCapture>(new SessionCaptureAdapter(session, std::move(enumerator)));
        };
    }

    Coordinator* coordinator() const { return coordinator_; }

    void onSessionSnapshot(const CameraSnapshot& snapshot) override { coordinator_->onSessionSnapshot(snapshot); }
    void stopPreviewBeforeRelease(int retries, std::function<void(const CameraError&)> done) override
    {
        // The argument order differs here: the interface takes retries first, the coordinator
        // takes the callback first.
        coordinator_->stopPreviewBeforeRelease(std::move(done), retries);
    }
    void shutdown() override { coordinator_->shutdown(); }
    void startRecording(const QUuid& operation, int durationSeconds) override
    {
        coordinator_->startRecording(operation, durationSeconds);
    }
    void saveRecording(const QUuid& operation, const QString& path) override { coordinator_->saveRecording(operation, path); }
    void cancelRecordingDownload(const QUuid& operation) override { coordinator_->cancelRecordingDownload(operation); }
    void restoreCameraSettings(const QUuid& operation) override { coordinator_->restoreCameraSettings(operation); }
    void retryLivePreview(const QUuid& operation) override { coordinator_->retryLivePreview(operation); }
    void reinitializeCamera(const QUuid& operation) override { coordinator_->reinitializeCamera(operation); }
    void setPreviewWanted(bool wanted) override { coordinator_->setPreviewWanted(wanted); }
    void onPreviewLiveness(quint64 generation, bool live, const QString& error) override
    {
        coordinator_->onPreviewLiveness(generation, live, error);
    }
    void onPreviewReady(quint64 generation, bool success, const QString& error) override
    {
        coordinator_->onPreviewReady(generation, success, error);
    }
    void onPreviewStopped(quint64 generation) override { coordinator_->onPreviewStopped(generation); }

private:
    // Destroying the adapter does not delete the coordinator or cut its connections, which link
    // coordinator and session directly; that happens when the session deletes its children.
    Coordinator* coordinator_; // child of the session
};

} // namespace vexo::camera::gopro
