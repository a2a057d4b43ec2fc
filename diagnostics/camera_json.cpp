/*
 * Turns copied camera values into the JSON that diagnostics report, and reduces that JSON to the
 * part that counts as a state change. cameraJsonFrom assembles the top-level object from small
 * builders, which share helpers that write unknown integers, times and ids as null. Nothing is
 * stored between calls, and the current time arrives as an argument, so equal inputs give equal
 * output. cameraComparisonJson works on the finished object by key name, so a key renamed or added
 * in a builder must be checked there too.
 */
#include "diagnostics/camera_json.h"

#include <QJsonArray>

#include <algorithm>

namespace vexo::diagnostics::service {

namespace {

// Greatest age in milliseconds at which an observation still counts as fresh. The limit itself is
// included: 3000 passes, 3001 does not.
constexpr qint64 kFreshObservationMs = 3000;

// Treats a negative value as "not known" and writes null, so a real 0, such as an empty battery,
// stays distinct from a missing reading. JSON numbers are doubles here, hence exact only up to
// 2^53.
QJsonValue optionalInteger(qint64 value)
{
    return value >= 0 ? QJsonValue(static_cast<double>(value)) : QJsonValue(QJsonValue::Null);
}

// A null address becomes an empty string, so the key keeps its string type whether or not an
// address is known.
QString addressText(const QHostAddress& address)
{
    return address.isNull() ? QString() : address.toString();
}

// An invalid time becomes null, which is what an operation without a completion time shows. Valid
// times are converted to UTC first, so the text does not depend on the machine's time zone.
QJsonValue utcText(const QDateTime& time)
{
    return time.isValid() ? QJsonValue(time.toUTC().toString(Qt::ISODateWithMs))
                          : QJsonValue(QJsonValue::Null);
}

// Reports the last reading twice over: as last known, which survives ageing, and as confirmed,
// which needs freshness. Take an encoding camera read at 10000 with observationFresh set. At 12500
// the age is 2500, so confirmedEncoding is true. At 13500 the age is 3500, so confirmedEncoding is
// null and the ownership "unknown", while lastKnownEncoding is still true.
QJsonObject observationJson(const camera::CameraSnapshot& snapshot, qint64 nowMonotonicMs)
{
    const camera::CameraObservation& observation = snapshot.observation;
    const bool ageKnown = observation.receivedMonotonicMs >= 0;
    // The clamp keeps the age at 0 when the observation is stamped later than the time passed in.
    // The -1 for an unknown age never reaches the JSON, because ageKnown guards both uses below.
    const qint64 ageMs =
        ageKnown ? std::max<qint64>(0, nowMonotonicMs - observation.receivedMonotonicMs) : -1;
    // The snapshot's own flag is necessary but not sufficient: age is measured again here, so a
    // flag left set cannot make an old reading look current.
    const bool fresh = snapshot.observationFresh && observation.valid && ageKnown
        && ageMs <= kFreshObservationMs;

    // Ownership is claimed only on fresh evidence. A fresh reading that is not encoding gives
    // "none" whatever externalRecording says; that flag is consulted only while the camera is
    // encoding.
    QString ownership = QStringLiteral("unknown");
    if (fresh && !observation.encoding)
        ownership = QStringLiteral("none");
    else if (fresh)
        ownership = snapshot.externalRecording ? QStringLiteral("external")
                                               : QStringLiteral("application");

    const QJsonValue null(QJsonValue::Null);
    QJsonObject object;
    object.insert(QStringLiteral("valid"), observation.valid);
    object.insert(QStringLiteral("fresh"), fresh);
    object.insert(QStringLiteral("ageMs"), ageKnown ? QJsonValue(double(ageMs)) : null);
    object.insert(QStringLiteral("receivedMonotonicMs"),
                  optionalInteger(observation.receivedMonotonicMs));
    // Depends on valid alone, not on age, so a reader must look at "fresh" before treating it as
    // the present state.
    object.insert(QStringLiteral("lastKnownEncoding"),
                  observation.valid ? QJsonValue(observation.encoding) : null);
    object.insert(QStringLiteral("confirmedEncoding"),
                  fresh ? QJsonValue(observation.encoding) : null);
    object.insert(QStringLiteral("lastKnownBusy"),
                  observation.valid ? QJsonValue(observation.busy) : null);
    // These integers use negative values for "not reported" and turn null one by one; they are
    // written even when the observation is not valid or no longer fresh.
    object.insert(QStringLiteral("usbControlled"), optionalInteger(observation.usbControlled));
    object.insert(QStringLiteral("uiController"), optionalInteger(observation.uiController));
    object.insert(QStringLiteral("batteryPercent"), optionalInteger(observation.batteryPercent));
    object.insert(QStringLiteral("storageState"), optionalInteger(observation.storageState));
    object.insert(QStringLiteral("freeBytes"), optionalInteger(observation.freeBytes));
    object.insert(QStringLiteral("recordingDurationUs"),
                  optionalInteger(observation.recordingDurationUs));
    object.insert(QStringLiteral("recordingOwnership"), ownership);
    return object;
}

// Combines the session's capture state with two values the controller holds itself: whether a live
// frame exists and which duration is selected. The selected duration and the session's duration
// are therefore separate keys and may differ.
QJsonObject captureJson(const CameraJsonInputs& inputs)
{
    const camera::CameraCaptureSnapshot& capture = inputs.snapshot.capture;
    QJsonObject object;
    object.insert(QStringLiteral("phase"), capture.phase);
    object.insert(QStringLiteral("sessionId"), operationIdValue(capture.sessionId));
    object.insert(QStringLiteral("previewState"), capture.previewState);
    object.insert(QStringLiteral("previewWanted"), capture.previewWanted);
    object.insert(QStringLiteral("hasLiveFrame"), inputs.hasLiveFrame);
    object.insert(QStringLiteral("previewError"), capture.previewError);
    object.insert(QStringLiteral("error"), capture.error);
    object.insert(QStringLiteral("restoreError"), capture.restoreError);
    object.insert(QStringLiteral("failure"), cameraErrorJson(capture.failure));
    object.insert(QStringLiteral("restoreFailure"), cameraErrorJson(capture.restoreFailure));
    object.insert(QStringLiteral("startFailure"), cameraErrorJson(capture.startFailure));
    object.insert(QStringLiteral("settingsRestorePending"), capture.settingsRestorePending);
    object.insert(QStringLiteral("canLeavePreview"), capture.canLeavePreview);
    object.insert(QStringLiteral("selectedDurationSeconds"), inputs.recordingDurationSeconds);
    object.insert(QStringLiteral("sessionDurationSeconds"), capture.sessionDurationSeconds);
    // Null separates an unknown elapsed time from a recording that has just begun at 0 seconds.
    object.insert(QStringLiteral("elapsedSeconds"),
                  capture.elapsedKnown ? QJsonValue(capture.elapsedSeconds)
                                       : QJsonValue(QJsonValue::Null));
    // Byte counts are written as decimal strings, which keeps every digit even above 2^53. Readers
    // have to parse them, unlike freeBytes in the observation, which is a number.
    object.insert(QStringLiteral("transferredBytes"), QString::number(capture.transferredBytes));
    object.insert(QStringLiteral("totalBytes"), QString::number(capture.totalBytes));
    object.insert(QStringLiteral("blocksDisconnect"), capture.blocksDisconnect);
    object.insert(QStringLiteral("blocksShutdown"), capture.blocksShutdown);
    object.insert(QStringLiteral("savedFilePath"), capture.savedFilePath);
    return object;
}

// The keys are snake_case action names, unlike the camelCase keys elsewhere, and form part of the
// output format. The flags are copied as they come; no rule is applied here.
QJsonObject actionsJson(const CameraActionFlags& actions)
{
    QJsonObject object;
    object.insert(QStringLiteral("discover"), actions.discover);
    object.insert(QStringLiteral("cancel_discovery"), actions.cancelDiscovery);
    object.insert(QStringLiteral("select"), actions.select);
    object.insert(QStringLiteral("connect"), actions.connect);
    object.insert(QStringLiteral("disconnect"), actions.disconnect);
    object.insert(QStringLiteral("retry_connection"), actions.retryConnection);
    object.insert(QStringLiteral("start_recording"), actions.startRecording);
    object.insert(QStringLiteral("select_recording_duration"), actions.selectRecordingDuration);
    object.insert(QStringLiteral("save_recording"), actions.saveRecording);
    object.insert(QStringLiteral("cancel_recording_download"), actions.cancelRecordingDownload);
    object.insert(QStringLiteral("restore_camera_settings"), actions.restoreCameraSettings);
    object.insert(QStringLiteral("retry_live_preview"), actions.retryLivePreview);
    object.insert(QStringLiteral("reinitialize_camera"), actions.reinitializeCamera);
    return object;
}

QJsonObject operationJson(const CameraOperationView& operation)
{
    // The furthest stage wins: finished is tested before acceptedByBackend, so an operation that
    // was accepted and then failed reads "failed", not "accepted". One that ended without being
    // accepted also shows its result status instead of staying "queued".
    QString state = QStringLiteral("queued");
    if (operation.finished)
        state = operationStatusName(operation.result.status);
    else if (operation.acceptedByBackend)
        state = QStringLiteral("accepted");

    QJsonObject object;
    object.insert(QStringLiteral("operationId"), operationIdValue(operation.operationId));
    object.insert(QStringLiteral("action"), operation.action);
    object.insert(QStringLiteral("state"), state);
    object.insert(QStringLiteral("acceptedByBackend"), operation.acceptedByBackend);
    object.insert(QStringLiteral("finished"), operation.finished);
    object.insert(QStringLiteral("requestedAtUtc"), utcText(operation.requestedAtUtc));
    object.insert(QStringLiteral("completedAtUtc"), utcText(operation.completedAtUtc));
    object.insert(QStringLiteral("error"), cameraErrorJson(operation.result.error));
    return object;
}

// Constant values that take nothing from the inputs, so this section cannot cause a difference
// between two comparison objects.
QJsonObject featuresJson()
{
    QJsonObject object;
    object.insert(QStringLiteral("usbDiscovery"), true);
    object.insert(QStringLiteral("usbConnection"), true);
    object.insert(QStringLiteral("livePreview"), true);
    object.insert(QStringLiteral("recordingControl"), true);
    object.insert(QStringLiteral("previewLens"), QStringLiteral("CameraDefault"));
    object.insert(QStringLiteral("recordingLens"), QStringLiteral("Linear"));
    object.insert(QStringLiteral("previewTransport"), QStringLiteral("usb_preview_mpegts"));
    object.insert(QStringLiteral("mediaDownload"), true);
    object.insert(QStringLiteral("chapterMerge"), true);
    object.insert(QStringLiteral("cameraAutoStop"), true);
    // Durations in seconds, the last being five minutes. The first equals the default of
    // recordingDurationSeconds in CameraJsonInputs.
    object.insert(QStringLiteral("durationSeconds"), QJsonArray{15, 30, 60, 300});
    return object;
}

} // namespace

// Session values come from the one snapshot copy, while the states, selection, operations and
// action flags come from the controller's inputs. Nested objects are completed before they are
// inserted, because insert stores a value: later changes to the local object would not show in the
// result.
QJsonObject cameraJsonFrom(const CameraJsonInputs& inputs, qint64 nowMonotonicMs)
{
    const camera::CameraSnapshot& snapshot = inputs.snapshot;

    QJsonArray devices;
    // Array order follows the input list. With no devices the key still holds an empty array, not
    // null.
    for (const camera::CameraCandidate& candidate : inputs.devices) {
        QJsonObject device;
        device.insert(QStringLiteral("candidateId"), operationIdValue(candidate.id));
        device.insert(QStringLiteral("identity"), cameraIdentityJson(candidate.identity));
        device.insert(QStringLiteral("endpoint"), cameraEndpointJson(candidate.endpoint));
        devices.append(device);
    }

    // "closing" is the controller's own flag; the other five come from the snapshot.
    QJsonObject control;
    control.insert(QStringLiteral("acquired"), snapshot.controlAcquired);
    control.insert(QStringLiteral("restorePending"), snapshot.restorePending);
    control.insert(QStringLiteral("disconnecting"), snapshot.disconnecting);
    control.insert(QStringLiteral("shuttingDown"), snapshot.shuttingDown);
    control.insert(QStringLiteral("closing"), inputs.closing);
    control.insert(QStringLiteral("safeToClose"), snapshot.safeToClose);

    QJsonArray operations;
    for (const CameraOperationView& operation : inputs.operations)
        operations.append(operationJson(operation));

    // Discovery and connection errors belong to the session, the command error to the controller.
    // The three are kept apart so that one does not hide another.
    QJsonObject errors;
    errors.insert(QStringLiteral("discovery"), cameraErrorJson(snapshot.discoveryError));
    errors.insert(QStringLiteral("connection"), cameraErrorJson(snapshot.connectionError));
    errors.insert(QStringLiteral("command"), cameraErrorJson(inputs.commandError));

    QJsonObject object;
    object.insert(QStringLiteral("schemaVersion"), 1);
    object.insert(QStringLiteral("implementedStage"), 6);
    // Both counters are written as strings to stay exact. The revision is removed again for
    // comparison, but the epoch stays, so a new epoch alone counts as a change.
    object.insert(QStringLiteral("cameraRevision"), QString::number(snapshot.revision));
    object.insert(QStringLiteral("connectionEpoch"), QString::number(snapshot.connectionEpoch));
    object.insert(QStringLiteral("discoveryState"), inputs.discoveryState);
    object.insert(QStringLiteral("connectionState"), inputs.connectionState);
    // This id is already text, so operationIdValue does not apply; the empty string is mapped to
    // null here to match the other ids.
    object.insert(QStringLiteral("selectedCandidateId"),
                  inputs.selectedCandidateId.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                       : QJsonValue(inputs.selectedCandidateId));
    object.insert(QStringLiteral("identity"), cameraIdentityJson(snapshot.identity));
    object.insert(QStringLiteral("endpoint"), cameraEndpointJson(snapshot.endpoint));
    object.insert(QStringLiteral("devices"), devices);
    object.insert(QStringLiteral("control"), control);
    object.insert(QStringLiteral("observation"), observationJson(snapshot, nowMonotonicMs));
    object.insert(QStringLiteral("capture"), captureJson(inputs));
    object.insert(QStringLiteral("actions"), actionsJson(inputs.actions));
    object.insert(QStringLiteral("pendingOperationId"), operationIdValue(inputs.pendingOperationId));
    object.insert(QStringLiteral("cancellationOperationId"),
                  operationIdValue(inputs.cancellationOperationId));
    object.insert(QStringLiteral("shutdownOperationId"),
                  operationIdValue(inputs.shutdownOperationId));
    object.insert(QStringLiteral("operations"), operations);
    object.insert(QStringLiteral("errors"), errors);
    object.insert(QStringLiteral("statusText"), inputs.statusText);
    object.insert(QStringLiteral("errorText"), inputs.errorText);
    object.insert(QStringLiteral("features"), featuresJson());
    return object;
}

// Works on a copy, leaving the caller's object intact. What remains decides whether the state
// changed, so a value that moves by itself must be removed here or it would raise a change at
// nearly every check. The "fresh" flag and the values derived from it stay in: a reading that
// grows too old counts as a change though no new one arrived.
QJsonObject cameraComparisonJson(const QJsonObject& camera)
{
    QJsonObject comparison = camera;
    comparison.remove(QStringLiteral("cameraRevision"));
    // toObject returns a separate copy, so the edited section has to be inserted again to take
    // effect.
    QJsonObject observation = comparison.value(QStringLiteral("observation")).toObject();
    // ageMs follows the clock and differs between calls even with an idle camera; the others move
    // with routine readings. Battery going from 80 to 79 is thus no state change.
    for (const char* key : {"ageMs", "receivedMonotonicMs", "batteryPercent", "freeBytes",
                            "recordingDurationUs"})
        observation.remove(QLatin1String(key));
    comparison.insert(QStringLiteral("observation"), observation);
    QJsonObject capture = comparison.value(QStringLiteral("capture")).toObject();
    // Progress values and the presence of a live frame are dropped, while phase, errors and
    // savedFilePath still count.
    for (const char* key : {"elapsedSeconds", "transferredBytes", "totalBytes", "hasLiveFrame"})
        capture.remove(QLatin1String(key));
    comparison.insert(QStringLiteral("capture"), capture);
    return comparison;
}

QJsonObject cameraIdentityJson(const camera::CameraIdentity& identity)
{
    QJsonObject object;
    object.insert(QStringLiteral("modelName"), identity.modelName);
    object.insert(QStringLiteral("serialNumber"), identity.serialNumber);
    object.insert(QStringLiteral("firmwareVersion"), identity.firmwareVersion);
    object.insert(QStringLiteral("modelNumber"), optionalInteger(identity.modelNumber));
    object.insert(QStringLiteral("apiMajor"), optionalInteger(identity.apiMajor));
    object.insert(QStringLiteral("apiMinor"), optionalInteger(identity.apiMinor));
    return object;
}

// Separates the camera's address and port from the local USB network interface, which goes into
// the nested "usb" object.
QJsonObject cameraEndpointJson(const camera::UsbEndpoint& endpoint)
{
    QJsonObject usb;
    usb.insert(QStringLiteral("adapterId"), endpoint.adapterId);
    usb.insert(QStringLiteral("deviceInstanceId"), endpoint.deviceInstanceId);
    usb.insert(QStringLiteral("displayName"), endpoint.displayName);
    usb.insert(QStringLiteral("interfaceIndex"), static_cast<double>(endpoint.interfaceIndex));
    usb.insert(QStringLiteral("localAddress"), addressText(endpoint.localAddress));
    usb.insert(QStringLiteral("prefixLength"), optionalInteger(endpoint.prefixLength));

    QJsonObject object;
    object.insert(QStringLiteral("address"), addressText(endpoint.address));
    object.insert(QStringLiteral("port"), int(endpoint.port));
    object.insert(QStringLiteral("usb"), usb);
    return object;
}

// An object is written even when there is no error, so readers judge by its fields, not by a null.
QJsonObject cameraErrorJson(const camera::CameraError& error)
{
    QJsonObject object;
    object.insert(QStringLiteral("code"), cameraErrorName(error.code));
    object.insert(QStringLiteral("detail"), error.detail);
    object.insert(QStringLiteral("httpStatus"), error.httpStatus);
    object.insert(QStringLiteral("nativeCode"), error.nativeCode);
    object.insert(QStringLiteral("outcomeUnknown"), error.outcomeUnknown);
    return object;
}

QJsonValue operationIdValue(const QUuid& id)
{
    return id.isNull() ? QJsonValue(QJsonValue::Null)
                       : QJsonValue(id.toString(QUuid::WithoutBraces));
}

QString operationStatusName(int status)
{
    switch (status) {
    case 0:
        return QStringLiteral("succeeded");
    case 1:
        return QStringLiteral("rejected");
    case 2:
        return QStringLiteral("failed");
    case 3:
        return QStringLiteral("cancelled");
    case 4:
        return QStringLiteral("uncertain");
    default:
        return QStringLiteral("unknown");
    }
}

// The range test runs first, so cameraErrorCodeName is never called with a code outside 0 to 17. A
// code added beyond 17 yields an empty name until this limit is raised.
QString cameraErrorName(int code)
{
    return code >= 0 && code <= 17 ? camera::cameraErrorCodeName(code) : QString();
}

QString discoveryStateName(int state)
{
    switch (state) {
    case 1:
        return QStringLiteral("Searching");
    case 2:
        return QStringLiteral("Failed");
    default:
        return QStringLiteral("Idle");
    }
}

// State 0 has no case of its own and shares the default with unexpected values, as in
// discoveryStateName. Both fallback names equal the initial strings in CameraJsonInputs.
QString connectionStateName(int state)
{
    switch (state) {
    case 1:
        return QStringLiteral("Connecting");
    case 2:
        return QStringLiteral("Connected");
    case 3:
        return QStringLiteral("Recovering");
    case 4:
        return QStringLiteral("Failed");
    default:
        return QStringLiteral("Disconnected");
    }
}

} // namespace vexo::diagnostics::service
