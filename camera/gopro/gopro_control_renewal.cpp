/*
 * Moves the camera's control through numbered stages by polling its state and comparing it with
 * what the current stage waits for. onState() makes the decisions: it sends a stage's command
 * once, polls until the value appears, then advances; stage 5 confirms the result. A non-empty
 * completion_ means that a renewal is running. Every end of a renewal raises epoch_, so replies
 * and polls from an earlier run are ignored. One timer limits the whole run, and finish() is the
 * way to the completion for every outcome but cancel().
 */
#include "camera/gopro/gopro_control_renewal.h"

#include "camera/gopro/gopro_parsing.h"

#include <QDebug>

namespace vexo::camera::gopro {

GoProControlRenewal::GoProControlRenewal(std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator,
                                         const CameraTimeLimits& limits, QObject* parent)
    : QObject(parent), httpClient_(std::move(enumerator), this, limits.requestTimeoutMs), timeoutTimer_(this),
      limits_(limits)
{
    timeoutTimer_.setSingleShot(true);
    connect(&timeoutTimer_, &QTimer::timeout, this, &GoProControlRenewal::onTimeout);
}

void GoProControlRenewal::start(const UsbEndpoint& endpoint, const QString& serialNumber, Completion completion)
{
    if (completion_) {
        completion(CameraObservation{},
                   CameraError::make(CameraErrorCode::Busy, QStringLiteral("usb_control_renewal_in_progress")));
        return;
    }
    ++epoch_;
    endpoint_ = endpoint;
    serialNumber_ = serialNumber;
    completion_ = std::move(completion);
    observation_ = CameraObservation{};
    lastError_ = CameraError{};
    stage_ = 0;
    commandSent_ = false;
    identityReconfirmed_ = false;
    confirmations_ = 0;
    qInfo() << "GoPro USB control renewal started" << serialNumber;
    // This limit covers all stages together and is not restarted by progress.
    timeoutTimer_.start(limits_.renewalLimitMs);
    checkIdentity(false);
}

void GoProControlRenewal::cancel()
{
    // Raised before abortAll(), because aborting can deliver replies at once and these must
    // already be stale.
    ++epoch_;
    completion_ = nullptr;
    timeoutTimer_.stop();
    httpClient_.abortAll();
}

// Wraps the callback so that it runs only while the renewal that sent the request is still active.
void GoProControlRenewal::send(GoProRequestKind kind, GoProResponseCallback callback, int argument)
{
    const quint64 sentEpoch = epoch_;
    httpClient_.send(endpoint_, kind,
                     [this, sentEpoch, callback = std::move(callback)](const QJsonObject& answer, const CameraError& error) {
                         if (completion_ && epoch_ == sentEpoch)
                             callback(answer, error);
                     },
                     argument, 0);
}

void GoProControlRenewal::schedulePoll()
{
    // The poll timer cannot be stopped, so it carries the epoch and does nothing if the run has
    // ended or been replaced.
    const quint64 scheduledEpoch = epoch_;
    QTimer::singleShot(limits_.renewalPollMs, this, [this, scheduledEpoch] {
        if (completion_ && epoch_ == scheduledEpoch)
            send(GoProRequestKind::CameraState,
                 [this](const QJsonObject& answer, const CameraError& error) { onState(answer, error); });
    });
}

void GoProControlRenewal::checkIdentity(bool reconfirm)
{
    send(GoProRequestKind::CameraInfo, [this, reconfirm](const QJsonObject& answer, const CameraError& error) {
        onIdentity(reconfirm, answer, error);
    });
}

void GoProControlRenewal::onIdentity(bool reconfirm, const QJsonObject& answer, const CameraError& error)
{
    if (!error.ok()) {
        finish(error);
        return;
    }
    const CameraIdentity identity = parseCameraIdentity(answer);
    // An empty expected serial number is refused as well; otherwise an answer without a serial
    // number would match it.
    if (serialNumber_.isEmpty() || identity.serialNumber != serialNumber_) {
        finish(CameraErrorCode::IdentityMismatch, "usb_control_renewal_camera_changed");
        return;
    }
    // False after the check at the start, true after the one in stage 5, where it lets the next
    // good state end the renewal.
    identityReconfirmed_ = reconfirm;
    send(GoProRequestKind::CameraState,
         [this](const QJsonObject& stateAnswer, const CameraError& stateError) { onState(stateAnswer, stateError); });
}

void GoProControlRenewal::onState(const QJsonObject& answer, const CameraError& error)
{
    // A failed state read does not end the run. The error is kept for onTimeout(), and the next
    // successful read clears it.
    if (!error.ok()) {
        lastError_ = error;
        schedulePoll();
        return;
    }
    lastError_ = CameraError{};
    observation_ = parseCameraObservation(answer);
    if (!observation_.valid) {
        finish(CameraErrorCode::InvalidResponse, "usb_control_renewal_state_invalid");
        return;
    }
    if (observation_.encoding) {
        finish(CameraErrorCode::RecordingActive, "usb_control_renewal_camera_recording");
        return;
    }
    // Only the values this sequence itself passes through are accepted: 0 or 1 for USB, 0 or 2 for
    // the UI. Anything else, such as a UI value of 1, ends the run as control from elsewhere.
    const int usb = observation_.usbControlled;
    const int ui = observation_.uiController;
    if ((usb != 0 && usb != 1) || (ui != 0 && ui != 2)) {
        finish(CameraErrorCode::ExternalControl, "usb_control_renewal_external_control");
        return;
    }
    // Busy states prove nothing, and the two confirmations must follow each other without one in
    // between.
    if (observation_.busy) {
        confirmations_ = 0;
        schedulePoll();
        return;
    }
    // Success takes three good states: the first makes the count 1 and polls, the second makes it
    // 2 and asks for the identity again, and the third, read after that check, finishes.
    if (stage_ == 5) {
        if (usb != 1 || ui != 2) {
            finish(CameraErrorCode::ControlNotConfirmed, "usb_control_renewal_not_confirmed");
            return;
        }
        if (identityReconfirmed_) {
            finish(CameraError{});
            return;
        }
        if (++confirmations_ < 2)
            schedulePoll();
        else
            checkIdentity(true);
        return;
    }
    if (stage_ == 4 && usb != 1) {
        finish(CameraErrorCode::ControlNotConfirmed, "usb_control_lost_before_ui_acquisition");
        return;
    }
    // Registration has no value in the polled state to wait for, so its reply moves the stage on
    // instead.
    if (stage_ == 3) {
        if (usb != 1) {
            finish(CameraErrorCode::ControlNotConfirmed, "usb_control_lost_before_registration");
            return;
        }
        send(GoProRequestKind::SetClientInfo,
             [this](const QJsonObject& reply, const CameraError& replyError) { onRegistrationReply(reply, replyError); });
        return;
    }

    // Stages 0, 1, 2 and 4: wait for the stage's value, sending its command once.
    const bool reached = (stage_ == 0 && ui == 0) || (stage_ == 1 && usb == 0) || (stage_ == 2 && usb == 1)
                         || (stage_ == 4 && ui == 2);
    // A value that is already right needs no command: if the UI value is 0 at the start, stage 0
    // passes without sending anything.
    if (reached) {
        advanceStage();
        return;
    }
    // The command is not sent again; later polls only wait for its effect, until the time limit.
    if (commandSent_) {
        schedulePoll();
        return;
    }
    // Stage 0 has seen the UI released, so a value other than 0 here means that it was taken again
    // in the meantime.
    if ((stage_ == 1 || stage_ == 2) && ui != 0) {
        finish(CameraErrorCode::ExternalControl, "usb_control_renewal_ui_changed");
        return;
    }
    commandSent_ = true;
    const auto reply = [this](const QJsonObject& a, const CameraError& e) { onCommandReply(a, e); };
    switch (stage_) {
    case 0:
        send(GoProRequestKind::UiControllerValue, reply, 0);
        break;
    case 1:
        send(GoProRequestKind::WiredUsbControlOff, reply);
        break;
    case 2:
        send(GoProRequestKind::WiredUsbControlOn, reply);
        break;
    default:
        send(GoProRequestKind::UiControllerExternal, reply);
        break;
    }
}

void GoProControlRenewal::onCommandReply(const QJsonObject&, const CameraError& error)
{
    // With an unknown outcome the camera may have carried the command out, so polling its state
    // decides. Other errors are final.
    if (!error.ok() && !error.outcomeUnknown) {
        finish(error);
        return;
    }
    lastError_ = error;
    schedulePoll();
}

// No later poll can show whether registration worked, so here even an unknown outcome ends the
// run.
void GoProControlRenewal::onRegistrationReply(const QJsonObject&, const CameraError& error)
{
    if (!error.ok()) {
        finish(error);
        return;
    }
    advanceStage();
}

void GoProControlRenewal::advanceStage()
{
    ++stage_;
    qInfo() << "GoPro USB control renewal stage" << stage_;
    commandSent_ = false;
    schedulePoll();
}

void GoProControlRenewal::onTimeout()
{
    if (!completion_)
        return;
    // An error still standing since the last good state explains the timeout better than the
    // general code does.
    if (!lastError_.ok())
        finish(lastError_);
    else
        finish(CameraErrorCode::ControlNotConfirmed, "usb_control_renewal_timeout");
}

void GoProControlRenewal::finish(CameraErrorCode code, const char* detail)
{
    finish(CameraError::make(code, QString::fromLatin1(detail)));
}

void GoProControlRenewal::finish(const CameraError& error)
{
    qInfo() << "GoPro USB control renewal finished" << stage_ << error.code << error.detail << "USB/UI"
            << observation_.usbControlled << observation_.uiController;
    // All running state is cleared before the completion is called, so that it finds running()
    // false and can start a new renewal.
    Completion completion = std::move(completion_);
    const CameraObservation observation = observation_;
    ++epoch_;
    completion_ = nullptr;
    timeoutTimer_.stop();
    // Aborted replies meet the epoch guard and are dropped.
    httpClient_.abortAll();
    if (completion)
        completion(observation, error);
}

} // namespace vexo::camera::gopro
