#include "gopro_capture_coordinator.h"

#include "camera/gopro/gopro_http_client.h"
#include "camera/gopro/gopro_parsing.h"
#include "camera/gopro/gopro_request.h"
#include "capture/recording_download.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTimer>
#include <QtDebug>

#include <cmath>
#include <limits>

namespace vexo::camera::gopro {

namespace {

const QString kIdle = QStringLiteral("Idle");
const QString kPreview = QStringLiteral("Preview");
const QString kPreparing = QStringLiteral("Preparing");
const QString kStarting = QStringLiteral("Starting");
const QString kRecording = QStringLiteral("Recording");
const QString kFinalizing = QStringLiteral("Finalizing");
const QString kUnknown = QStringLiteral("Unknown");
const QString kRestoring = QStringLiteral("Restoring");
const QString kReinitializing = QStringLiteral("Reinitializing");
const QString kAwaitingSave = QStringLiteral("AwaitingSave");
const QString kDownloading = QStringLiteral("Downloading");
const QString kCombining = QStringLiteral("Combining");
const QString kCompleted = QStringLiteral("Completed");
const QString kFailed = QStringLiteral("Failed");

const QString kPreviewOff = QStringLiteral("Off");
const QString kPreviewStarting = QStringLiteral("Starting");
const QString kPreviewLive = QStringLiteral("Live");
const QString kPreviewStale = QStringLiteral("Stale");
const QString kPreviewFailed = QStringLiteral("Failed");
const QString kPreviewSuspended = QStringLiteral("Suspended");

const QString kShutterOutcomeUnknown = QStringLiteral("shutter_outcome_unknown");

constexpr int kStatusOk = 0;
constexpr int kStatusRejected = 1;
constexpr int kStatusFailed = 2;
constexpr int kStatusCancelled = 3;

int kindOf(GoProRequestKind kind)
{
    return static_cast<int>(kind);
}

qint64 monotonicNowMs()
{
    QElapsedTimer timer;
    timer.start();
    return timer.msecsSinceReference();
}

CameraError codeError(CameraErrorCode code, const QString& detail)
{
    return CameraError::make(code, detail);
}

// The integer rule of the camera state: a whole JSON number that fits an int, else decimal
// text; -1 for anything else and for a missing member.
int readJsonInt(const QJsonObject& object, const QString& name)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined())
        return -1;
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::isfinite(number) && number == std::floor(number)
            && number >= double(std::numeric_limits<int>::min())
            && number <= double(std::numeric_limits<int>::max()))
            return int(number);
        return -1;
    }
    bool ok = false;
    const int parsed = value.toString().toInt(&ok, 10);
    return ok ? parsed : -1;
}

QJsonObject settingsOf(const QJsonObject& state)
{
    return state.value(QLatin1String("settings")).toObject();
}

QJsonObject statusOf(const QJsonObject& state)
{
    return state.value(QLatin1String("status")).toObject();
}

int settingOf(const QJsonObject& state, int id)
{
    return readJsonInt(settingsOf(state), QString::number(id));
}

int statusValue(const QJsonObject& state, int id)
{
    return readJsonInt(statusOf(state), QString::number(id));
}

bool isFlatVideoPreset(const QJsonObject& preset)
{
    if (preset.value(QLatin1String("mode")).toString() == QLatin1String("FLAT_MODE_VIDEO"))
        return true;
    return readJsonInt(preset, QStringLiteral("mode")) == 12;
}

// The duration option of setting 156 for a clip length, -1 for an unsupported one.
int durationOption(int seconds)
{
    switch (seconds) {
    case 15:
        return 1;
    case 30:
        return 2;
    case 60:
        return 3;
    case 300:
        return 4;
    default:
        return -1;
    }
}

} // namespace

// The context of one re-initialisation, captured by every step of its chain.
struct GoProCaptureCoordinator::ReinitializeContext {
    QUuid operation;
    QString serial;
    QString returnPhase;
    int idleCount = 0;
};

GoProCaptureCoordinator::GoProCaptureCoordinator(
    std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator, QObject* parent,
    const CaptureTimeLimits& limits)
    : QObject(parent),
      m_limits(limits),
      m_enumerator(std::move(enumerator)),
      m_httpClient(new GoProHttpClient(m_enumerator, this, limits.requestTimeoutMs)),
      m_recordingDownload(new transfer::RecordingDownload(m_enumerator, this)),
      m_tickTimer(new QTimer(this))
{
    connect(m_recordingDownload, &transfer::RecordingDownload::progress, this,
            &GoProCaptureCoordinator::onDownloadProgress);
    connect(m_recordingDownload, &transfer::RecordingDownload::combining, this,
            &GoProCaptureCoordinator::onDownloadCombining);
    connect(m_recordingDownload, &transfer::RecordingDownload::finished, this,
            &GoProCaptureCoordinator::onDownloadFinished);
    m_tickTimer->setInterval(m_limits.tickMs);
    m_tickTimer->setSingleShot(false);
    connect(m_tickTimer, &QTimer::timeout, this, &GoProCaptureCoordinator::tick);
    m_tickTimer->start();
}

GoProCaptureCoordinator::~GoProCaptureCoordinator()
{
    m_controlRenewalHandler = {};
    m_afterReceiverStop = {};
    m_previewStopCallback = {};
    m_releaseCallback = {};
}

// ---------------------------------------------------------------------------------------------
// Predicates and the published snapshot

bool GoProCaptureCoordinator::cameraUsable() const
{
    const CameraObservation& observation = m_sessionSnapshot.observation;
    if (m_closing || m_sessionSnapshot.connectionState != int(CameraConnectionState::Connected)
        || !m_sessionSnapshot.observationFresh || !observation.valid)
        return false;
    // Taken as unsigned: an observation stamped in the future is as unusable as an old one.
    const quint64 age = quint64(monotonicNowMs() - observation.receivedMonotonicMs);
    if (observation.receivedMonotonicMs < 0 || age > quint64(m_limits.observationMaxAgeMs))
        return false;
    return !observation.encoding && m_sessionSnapshot.controlAcquired;
}

bool GoProCaptureCoordinator::cameraIdle() const
{
    return cameraUsable() && !m_sessionSnapshot.observation.busy && !m_sessionSnapshot.shuttingDown
           && !m_sessionSnapshot.disconnecting;
}

bool GoProCaptureCoordinator::cameraFreeForPreview() const
{
    return cameraUsable() && (!m_sessionSnapshot.observation.busy || m_previewStreamActive);
}

bool GoProCaptureCoordinator::isBusyPhase() const
{
    const QString& phase = m_capture.phase;
    return phase == kPreparing || phase == kStarting || phase == kRecording || phase == kUnknown
           || phase == kFinalizing || phase == kRestoring || phase == kReinitializing;
}

bool GoProCaptureCoordinator::shutterOutcomeUnresolved() const
{
    return m_startSent && !m_recordingObserved && m_recordedMedia.isEmpty() && cameraIdle()
           && m_capture.startFailure.code != 0 && m_capture.startFailure.outcomeUnknown
           && (m_capture.phase == kUnknown || m_capture.phase == kFinalizing);
}

bool GoProCaptureCoordinator::sameCamera() const
{
    return m_sessionSnapshot.identity.serialNumber == m_journalSerial;
}

bool GoProCaptureCoordinator::quiet() const
{
    return !m_commandInFlight && !m_awaitingReceiverStop && !m_previewStopInProgress;
}

void GoProCaptureCoordinator::publishSnapshot()
{
    const QString& phase = m_capture.phase;
    const bool free = !m_renewalActive && cameraUsable()
                      && (!m_sessionSnapshot.observation.busy || m_previewStreamActive)
                      && !m_sessionSnapshot.shuttingDown && !m_sessionSnapshot.disconnecting;
    const bool phaseAllowsStart = phase == kIdle || phase == kPreview || phase == kCompleted
                                  || (phase == kFailed && !m_settingsDirty && !m_startSent);
    const bool isQuiet = quiet();
    const bool settled = cameraIdle() && (phase == kFailed || phase == kUnknown);
    const bool unresolved = shutterOutcomeUnresolved();
    const bool same = sameCamera();
    // A failed recording whose camera is seen idle again is over: nothing follows it any more,
    // so the settings it changed can be restored.
    const bool shutterSettled = m_startSent && settled && m_currentOperation.isNull();

    m_capture.canStartRecording = free && phaseAllowsStart && !m_settingsDirty && isQuiet
                                  && !m_sessionSnapshot.restorePending;
    m_capture.canSaveRecording = phase == kAwaitingSave && !m_recordedMedia.isEmpty() && cameraIdle() && same;
    m_capture.canCancelRecordingDownload = phase == kDownloading || phase == kCombining;
    m_capture.settingsRestorePending = m_settingsDirty;
    m_capture.canRestoreCameraSettings =
        (phase == kFailed || phase == kAwaitingSave || phase == kCompleted || shutterSettled) && m_settingsDirty
        && (!m_startSent || shutterSettled) && isQuiet && m_currentOperation.isNull() && !m_originalState.isEmpty() && cameraIdle() && same;
    m_capture.canRetryLivePreview = !m_settingsDirty && !m_startSent && isQuiet && m_currentOperation.isNull()
                                    && free && m_capture.previewWanted && !m_capture.previewError.isEmpty()
                                    && (phase == kIdle || phase == kPreview || phase == kFailed
                                        || phase == kCompleted);
    m_capture.canReinitializeCamera =
        free && !m_sessionSnapshot.restorePending && (!m_startSent || settled || unresolved) && isQuiet
        && !m_restoreRunning && (m_currentOperation.isNull() || unresolved)
        && (phaseAllowsStart || phase == kFailed || phase == kAwaitingSave || phase == kCompleted || settled
            || unresolved)
        && !m_capture.canCancelRecordingDownload;
    m_capture.blocksDisconnect = isBusyPhase() || m_settingsDirty || m_capture.canCancelRecordingDownload;
    m_capture.canLeavePreview = cameraUsable() && (!m_sessionSnapshot.observation.busy || m_previewStreamActive);
    m_capture.blocksShutdown = m_capture.blocksDisconnect || phase == kAwaitingSave;
    emit changed(m_capture);
}

bool GoProCaptureCoordinator::beginOperation(const QUuid& operation, bool allowed, const QString& refusal)
{
    if (!allowed) {
        emit operationFinished(
            CameraOperationResult{operation, kStatusRejected, codeError(CameraErrorCode::Busy, refusal)});
        return false;
    }
    emit operationAccepted(operation);
    m_currentOperation = operation;
    return true;
}

void GoProCaptureCoordinator::finishOperation(int status, const CameraError& error)
{
    if (m_currentOperation.isNull())
        return;
    const QUuid operation = m_currentOperation;
    m_currentOperation = QUuid();
    publishSnapshot();
    emit operationFinished(CameraOperationResult{operation, status, error});
}

void GoProCaptureCoordinator::failCapture(const QString& detail, const CameraError& error)
{
    CameraError failure = error;
    if (failure.code == 0)
        failure = codeError(CameraErrorCode::InvalidResponse, detail);

    if (m_capture.phase == kRestoring || m_restoreRunning) {
        m_capture.restoreError = detail;
        m_capture.restoreFailure = failure;
        if (m_capture.error.isEmpty())
            m_capture.error = QStringLiteral("settings_restore_failed");
        m_restoreRunning = false;
        m_restoreDeferred = false;
        if (m_startSent && !m_recordedMedia.isEmpty())
            m_startSent = false;
        if (!m_capture.savedFilePath.isEmpty())
            setPhase(kCompleted);
        else if (!m_recordedMedia.isEmpty())
            setPhase(kAwaitingSave);
        else
            setPhase(kFailed);
        if (!m_recordedMedia.isEmpty())
            m_capture.recordedFileName = m_recordedMedia.first().name;
        writeCaptureJournal();
        publishSnapshot();
        const CameraError reported =
            (m_restoreRequestedByUser || m_capture.failure.code == 0) ? failure : m_capture.failure;
        finishOperation(kStatusFailed, reported);
        m_restoreRequestedByUser = false;
        if (!m_recordedMedia.isEmpty())
            emit recordingReadyToSave();
        return;
    }

    m_capture.error = detail;
    m_capture.failure = failure;
    if (m_startSent) {
        const bool confirmedIdle = m_sessionSnapshot.observationFresh
                                   && m_sessionSnapshot.connectionState == int(CameraConnectionState::Connected)
                                   && !m_sessionSnapshot.observation.encoding;
        setPhase(confirmedIdle ? kFailed : kUnknown);
    } else if (m_settingsDirty) {
        m_restoreRunning = true;
        setPhase(kRestoring);
        writeCaptureJournal();
        publishSnapshot();
        restoreCapturedSettings([this] { completeSettingsRestore(); });
        return;
    } else {
        setPhase(kFailed);
    }
    if (!m_startSent && !m_settingsDirty && m_recordedMedia.isEmpty()) {
        // Nothing on the camera was changed: the journal has nothing to tell.
        if (!m_journalPath.isEmpty())
            QFile::remove(m_journalPath);
        m_journalPath.clear();
    }
    writeCaptureJournal();
    publishSnapshot();
    finishOperation(kStatusFailed, failure);
    if (m_releaseCallback) {
        ErrorCallback callback = std::move(m_releaseCallback);
        m_releaseCallback = {};
        callback(failure);
    }
}

// ---------------------------------------------------------------------------------------------
// Requests, guarded reads and control renewal

void GoProCaptureCoordinator::sendRequest(int kind, ResponseCallback callback, int a, int b)
{
    m_commandInFlight = true;
    const quint64 epoch = m_requestEpoch;
    m_httpClient->send(
        m_sessionSnapshot.endpoint, kind,
        [this, epoch, kind, a, b, callback = std::move(callback)](const QJsonObject& answer,
                                                                  const CameraError& error) {
            if (m_closing || epoch != m_requestEpoch)
                return;
            CameraError named = error;
            if (named.code != 0) {
                QString prefix = QStringLiteral("command=%1").arg(kind);
                if (kind == kindOf(GoProRequestKind::SetSetting))
                    prefix = QStringLiteral("setting=%1 option=%2").arg(a).arg(b);
                else if (kind == kindOf(GoProRequestKind::PresetsLoad))
                    prefix = QStringLiteral("preset=%1").arg(a);
                named.detail = prefix + QStringLiteral(": ") + named.detail;
            }
            m_commandInFlight = false;
            callback(answer, named);
        },
        a, b);
}

void GoProCaptureCoordinator::later(int ms, Continuation fn)
{
    const quint64 epoch = m_requestEpoch;
    QTimer::singleShot(ms, this, [this, epoch, fn = std::move(fn)] {
        if (m_closing || epoch != m_requestEpoch)
            return;
        fn();
    });
}

void GoProCaptureCoordinator::readCameraState(StateContinuation continuation, int busyRetries)
{
    sendRequest(kindOf(GoProRequestKind::CameraState),
                [this, continuation = std::move(continuation), busyRetries](const QJsonObject& answer,
                                                                            const CameraError& error) {
                    if (error.code != 0) {
                        failCapture(QStringLiteral("camera_state_unavailable"), error);
                        return;
                    }
                    if (!m_originalState.isEmpty() && !sameCamera()) {
                        failCapture(QStringLiteral("capture_identity_changed"), {});
                        return;
                    }
                    const CameraObservation observation = parseCameraObservation(answer);
                    if (!observation.valid || observation.encoding || observation.usbControlled != 1
                        || observation.uiController != 2) {
                        failCapture(QStringLiteral("camera_control_or_idle_changed"), {});
                        return;
                    }
                    if (observation.busy) {
                        if (busyRetries > 0) {
                            later(m_limits.busyRetryMs, [this, continuation, busyRetries] {
                                readCameraState(continuation, busyRetries - 1);
                            });
                        } else {
                            failCapture(QStringLiteral("camera_remained_busy"), {});
                        }
                        return;
                    }
                    continuation(answer);
                });
}

void GoProCaptureCoordinator::renewControl(Continuation onRenewed, ErrorCallback onFailed)
{
    if (!m_controlRenewalHandler || m_renewalActive) {
        onFailed(codeError(CameraErrorCode::Busy, QStringLiteral("usb_control_renewal_unavailable")));
        return;
    }
    m_renewalActive = true;
    publishSnapshot();
    const quint64 epoch = m_requestEpoch;
    m_controlRenewalHandler([this, epoch, onRenewed = std::move(onRenewed),
                             onFailed = std::move(onFailed)](const CameraError& error) {
        if (m_closing || epoch != m_requestEpoch)
            return;
        m_renewalActive = false;
        if (error.code != 0)
            onFailed(error);
        else
            onRenewed();
        publishSnapshot();
    });
}

void GoProCaptureCoordinator::setControlRenewalHandler(ControlRenewalHandler handler)
{
    m_controlRenewalHandler = std::move(handler);
}

// ---------------------------------------------------------------------------------------------
// Tick, session snapshots and shutdown

void GoProCaptureCoordinator::tick()
{
    if (m_closing || m_commandInFlight || m_awaitingReceiverStop || m_previewStopInProgress || m_releasePending
        || m_restoreRunning || m_renewalActive || m_capture.phase == kReinitializing)
        return;
    if (!m_capture.previewWanted && (m_receiverActive || m_previewStreamActive) && !isBusyPhase()) {
        if (cameraFreeForPreview())
            stopUnwantedPreview();
        return;
    }
    if (m_restoreDeferred && cameraIdle() && !m_startSent) {
        m_restoreDeferred = false;
        setPhase(kRestoring);
        publishSnapshot();
        m_restoreRunning = true;
        restoreCapturedSettings([this] { completeSettingsRestore(); });
        return;
    }
    if (m_startSent && isBusyPhase() && m_capture.phase != kRestoring) {
        followRecording();
        return;
    }
    startPreviewIfWanted();
}

void GoProCaptureCoordinator::onSessionSnapshot(const CameraSnapshot& snapshot)
{
    const int previousState = m_sessionSnapshot.connectionState;
    m_sessionSnapshot = snapshot;
    if (m_closing)
        return;
    const int connected = int(CameraConnectionState::Connected);
    if (snapshot.connectionState == connected && previousState != connected) {
        m_capture.previewError.clear();
        // A release that failed earlier no longer holds the tick back on a new connection.
        m_releasePending = false;
        if (m_settingsDirty && !m_startSent && !m_originalState.isEmpty())
            m_restoreDeferred = true;
    }
    if (cameraIdle() && m_capture.phase == kIdle)
        archivePreviousRunJournals();
    if (snapshot.connectionState != connected) {
        if (snapshot.connectionState == int(CameraConnectionState::Disconnected))
            m_releasePending = false;
        // The new epoch drops the answers and timers of a running stream stop; whoever waits
        // for that stop is answered here instead, so no operation stays open.
        ErrorCallback droppedStreamStop;
        if (m_receiverActive || m_capture.previewState == kPreviewLive) {
            ++m_requestEpoch;
            m_commandInFlight = false;
            if (m_previewStopInProgress)
                droppedStreamStop = std::move(m_previewStopCallback);
            m_previewStopCallback = {};
            m_previewStopInProgress = false;
            m_httpClient->abortAll();
            m_capture.previewState = kPreviewStale;
            m_awaitingReceiverStop = m_receiverActive;
            emit stopReceiver(m_capture.previewGeneration);
        }
        // The restoration after a recording keeps its phase: the tick does not follow the
        // recording while restoring, and a brief loss must not make the recording unsaveable.
        if (m_startSent && isBusyPhase() && m_capture.phase != kRestoring) {
            setPhase(kUnknown);
            m_capture.elapsedKnown = false;
        } else if (previousState == connected && m_capture.phase == kPreview) {
            setPhase(kIdle);
        }
        if (droppedStreamStop)
            droppedStreamStop(codeError(CameraErrorCode::TransportLost, QStringLiteral("preview_stop_link_lost")));
    }
    publishSnapshot();
}

void GoProCaptureCoordinator::shutdown()
{
    ++m_requestEpoch;
    m_closing = true;
    m_renewalActive = false;
    emit cancelControlRenewal();
    m_tickTimer->stop();
    m_httpClient->abortAll();
    cancelDownload();
    emit stopReceiver(m_capture.previewGeneration);
}

// ---------------------------------------------------------------------------------------------
// Live preview

void GoProCaptureCoordinator::startPreviewIfWanted()
{
    const QString& phase = m_capture.phase;
    if (!m_capture.previewWanted || !m_capture.previewError.isEmpty() || !cameraIdle() || m_settingsDirty
        || m_receiverActive || !(phase == kIdle || phase == kCompleted || phase == kFailed))
        return;
    if (m_capture.error.isEmpty())
        setPhase(kPreview);
    m_capture.previewState = kPreviewStarting;
    m_capture.previewError.clear();
    ++m_capture.previewGeneration;
    m_receiverActive = true;
    publishSnapshot();
    emit prepareReceiver(m_sessionSnapshot.endpoint, m_capture.previewGeneration);
}

void GoProCaptureCoordinator::stopUnwantedPreview()
{
    stopPreview([this] {
        if (m_capture.phase == kPreview)
            setPhase(kIdle);
        m_capture.previewState = kPreviewOff;
        publishSnapshot();
    });
}

void GoProCaptureCoordinator::setPreviewWanted(bool wanted)
{
    if (wanted == m_capture.previewWanted)
        return;
    m_capture.previewWanted = wanted;
    if (m_closing)
        return;
    if (!wanted) {
        if (!m_commandInFlight && !m_previewStopInProgress && cameraFreeForPreview()
            && (m_receiverActive || m_previewStreamActive) && !isBusyPhase())
            stopUnwantedPreview();
        m_capture.previewError.clear();
    }
    publishSnapshot();
}

void GoProCaptureCoordinator::onPreviewReady(quint64 generation, bool success, const QString& error)
{
    if (generation != m_capture.previewGeneration || m_closing || m_awaitingReceiverStop)
        return;
    if (success && cameraIdle() && m_capture.previewWanted) {
        auto startStream = [this] {
            m_previewStreamActive = true;
            sendRequest(kindOf(GoProRequestKind::StreamStart), [this](const QJsonObject&, const CameraError& error) {
                if (error.code == 0)
                    return;
                m_capture.previewState = kPreviewFailed;
                m_capture.previewError = QStringLiteral("preview_start_failed");
                emit stopReceiver(m_capture.previewGeneration);
                publishSnapshot();
            });
        };
        if (m_previewStreamActive) {
            stopPreviewStream([this, startStream](const CameraError& error) {
                if (error.code != 0) {
                    m_capture.previewError = QStringLiteral("preview_stop_unconfirmed");
                    m_capture.previewState = kPreviewFailed;
                    emit stopReceiver(m_capture.previewGeneration);
                    publishSnapshot();
                    return;
                }
                startStream();
            });
        } else {
            startStream();
        }
        return;
    }
    m_capture.previewState = kPreviewFailed;
    m_capture.previewError = error.isEmpty() ? QStringLiteral("preview_not_ready") : error;
    emit stopReceiver(generation);
    publishSnapshot();
}

void GoProCaptureCoordinator::onPreviewLiveness(quint64 generation, bool live, const QString& error)
{
    if (generation != m_capture.previewGeneration || m_awaitingReceiverStop || m_previewStopInProgress
        || !m_receiverActive)
        return;
    if (live) {
        m_capture.previewState = kPreviewLive;
        m_capture.previewError.clear();
    } else {
        m_capture.previewState = kPreviewStale;
        m_capture.previewError = error;
    }
    publishSnapshot();
}

void GoProCaptureCoordinator::onPreviewStopped(quint64 generation)
{
    if (generation != m_capture.previewGeneration)
        return;
    m_receiverActive = false;
    m_awaitingReceiverStop = false;
    if (m_capture.phase == kPreview)
        setPhase(kIdle);
    if (m_afterReceiverStop) {
        Continuation continuation = std::move(m_afterReceiverStop);
        m_afterReceiverStop = {};
        continuation();
    }
    publishSnapshot();
}

void GoProCaptureCoordinator::stopPreview(Continuation continuation)
{
    m_capture.previewState = kPreviewSuspended;
    auto stopReceiverStep = [this](Continuation next) {
        if (m_receiverActive) {
            m_awaitingReceiverStop = true;
            m_afterReceiverStop = std::move(next);
            emit stopReceiver(m_capture.previewGeneration);
        } else {
            next();
        }
        publishSnapshot();
    };
    if (m_previewStreamActive) {
        if (!cameraUsable()) {
            failCapture(QStringLiteral("preview_stop_requires_idle_camera"), {});
            return;
        }
        stopPreviewStream([this, stopReceiverStep, continuation](const CameraError& error) {
            if (error.code != 0) {
                failCapture(QStringLiteral("preview_stop_unconfirmed"), {});
                return;
            }
            stopReceiverStep(continuation);
        });
        return;
    }
    stopReceiverStep(std::move(continuation));
}

void GoProCaptureCoordinator::stopPreviewStream(ErrorCallback callback)
{
    if (m_previewStopInProgress) {
        callback(codeError(CameraErrorCode::Busy, QStringLiteral("preview_stop_in_progress")));
        return;
    }
    m_previewStopInProgress = true;
    m_previewStopCallback = std::move(callback);
    publishSnapshot();
    sendRequest(kindOf(GoProRequestKind::StreamStop), [this](const QJsonObject&, const CameraError& error) {
        if (error.code != 0 && !error.outcomeUnknown) {
            finishPreviewStreamStop(error);
            return;
        }
        confirmPreviewStopped([this](const CameraError& result) { finishPreviewStreamStop(result); },
                              m_limits.previewStopRetries);
    });
}

void GoProCaptureCoordinator::finishPreviewStreamStop(const CameraError& error)
{
    m_previewStopInProgress = false;
    ErrorCallback callback = std::move(m_previewStopCallback);
    m_previewStopCallback = {};
    if (callback)
        callback(error);
    publishSnapshot();
}

void GoProCaptureCoordinator::confirmPreviewStopped(ErrorCallback callback, int retries)
{
    sendRequest(kindOf(GoProRequestKind::CameraState),
                [this, callback = std::move(callback), retries](const QJsonObject& answer, const CameraError& error) {
                    if (error.code != 0) {
                        callback(error);
                        return;
                    }
                    const CameraObservation observation = parseCameraObservation(answer);
                    const int streaming = statusValue(answer, 32);
                    if (!observation.valid || (streaming != 0 && streaming != 1)) {
                        callback(codeError(CameraErrorCode::InvalidResponse, QStringLiteral("preview_state_invalid")));
                        return;
                    }
                    if (observation.encoding) {
                        callback(codeError(CameraErrorCode::RecordingActive,
                                           QStringLiteral("camera_recording_after_preview_stop")));
                        return;
                    }
                    if (streaming == 1 || observation.busy) {
                        if (retries > 0) {
                            later(m_limits.previewStopRetryMs,
                                  [this, callback, retries] { confirmPreviewStopped(callback, retries - 1); });
                        } else {
                            callback(codeError(CameraErrorCode::ControlNotConfirmed,
                                               QStringLiteral("preview_stop_not_confirmed")));
                        }
                        return;
                    }
                    m_previewStreamActive = false;
                    callback({});
                });
}

void GoProCaptureCoordinator::stopPreviewBeforeRelease(ErrorCallback callback, int retries)
{
    m_releasePending = true;
    if (m_capture.blocksDisconnect) {
        // A refused release holds nothing back: the tick must go on while connected.
        m_releasePending = false;
        callback(codeError(CameraErrorCode::RecordingActive, QStringLiteral("capture_active")));
        return;
    }
    if (!m_commandInFlight && !m_awaitingReceiverStop && !m_previewStopInProgress) {
        m_releaseCallback = [this, callback = std::move(callback)](const CameraError& error) {
            if (error.code != 0)
                m_releasePending = false;
            callback(error);
        };
        stopPreview([this] {
            m_capture.previewState = kPreviewOff;
            if (m_capture.phase == kPreview)
                setPhase(kIdle);
            publishSnapshot();
            if (m_releaseCallback) {
                ErrorCallback release = std::move(m_releaseCallback);
                m_releaseCallback = {};
                release({});
            }
        });
        return;
    }
    if (retries > 0) {
        QTimer::singleShot(m_limits.releaseRetryMs, this, [this, callback = std::move(callback), retries] {
            stopPreviewBeforeRelease(callback, retries - 1);
        });
        return;
    }
    m_releasePending = false;
    callback(codeError(CameraErrorCode::Busy, QStringLiteral("preview_stop_timeout")));
}

void GoProCaptureCoordinator::retryLivePreview(const QUuid& operation)
{
    publishSnapshot();
    if (!beginOperation(operation, m_capture.canRetryLivePreview, QStringLiteral("preview_retry_unavailable")))
        return;
    stopPreview([this] {
        m_capture.previewError.clear();
        m_capture.previewState = kPreviewOff;
        if (m_capture.error.isEmpty())
            setPhase(kIdle);
        finishOperation(kStatusOk, {});
        publishSnapshot();
    });
}

// ---------------------------------------------------------------------------------------------
// Recording cycle

void GoProCaptureCoordinator::startRecording(const QUuid& operation, int durationSeconds)
{
    publishSnapshot();
    if (!beginOperation(operation, m_capture.canStartRecording && durationOption(durationSeconds) >= 0,
                        QStringLiteral("capture_unavailable")))
        return;
    m_capture.sessionId = QUuid::createUuid();
    m_capture.sessionDurationSeconds = durationSeconds;

    m_capture.savedFilePath.clear();
    m_capture.error.clear();
    m_capture.restoreError.clear();
    m_capture.recordedFileName.clear();
    m_newMediaSignature.clear();
    m_capture.elapsedKnown = false;
    m_capture.failure = {};
    m_capture.restoreFailure = {};
    m_capture.startFailure = {};
    m_capture.transferredBytes = 0;
    m_capture.totalBytes = 0;
    setPhase(kPreparing);
    m_recordedMedia.clear();
    m_originalState = {};
    m_standardState = {};
    m_highestState = {};
    m_readySettings = {};
    m_lastOwnedState = {};
    m_baselineMedia.clear();
    m_startSent = false;
    m_recordingObserved = false;
    m_idleObservationCount = 0;
    m_mediaClock.invalidate();
    m_lastCountedObservationMs = -1;
    m_restoreRunning = false;
    publishSnapshot();

    stopPreview([this] {
        renewControl(
            [this] {
                readCameraState([this](const QJsonObject& state) { beginCaptureJournal(state); },
                                m_limits.busyRetries);
            },
            [this](const CameraError& error) { failCapture(QStringLiteral("usb_control_renewal_failed"), error); });
    });
}

void GoProCaptureCoordinator::requestBaselineMedia()
{
    sendRequest(kindOf(GoProRequestKind::MediaList),
                [this](const QJsonObject& answer, const CameraError& error) { onBaselineMedia(answer, error); });
}

void GoProCaptureCoordinator::onBaselineMedia(const QJsonObject& answer, const CameraError& error)
{
    if (error.code != 0) {
        m_journalPath.clear();
        failCapture(QStringLiteral("baseline_media_list_failed"), error);
        return;
    }
    const bool parsed = parseMediaList(answer, &m_baselineMedia);
    if (!parsed || (m_baselineMedia.isEmpty() && statusValue(m_originalState, 37) != 0)) {
        m_journalPath.clear();
        failCapture(QStringLiteral("baseline_media_list_incomplete"), {});
        return;
    }
    if (!writeCaptureJournal()) {
        failCapture(QStringLiteral("capture_journal_failed"), {});
        return;
    }
    prepareCameraForRecording();
}

void GoProCaptureCoordinator::prepareCameraForRecording()
{
    const int retries = m_limits.settingRetries;
    readCameraState(
        [this, retries](const QJsonObject&) {
            m_settingsDirty = true;
            if (!writeCaptureJournal()) {
                m_settingsDirty = false;
                failCapture(QStringLiteral("capture_journal_failed"), {});
                return;
            }
            ensureVideoPreset(-1, [this, retries](bool) {
                readCameraState(
                    [this, retries](const QJsonObject& state) {
                        m_standardState = state;
                        if (!writeCaptureJournal()) {
                            failCapture(QStringLiteral("capture_journal_failed"), {});
                            return;
                        }
                        applySetting(
                            180, 0, QStringLiteral("highest_quality_failed"),
                            [this] {
                                readCameraState(
                                    [this](const QJsonObject& state) {
                                        m_highestState = state;
                                        if (!writeCaptureJournal()) {
                                            failCapture(QStringLiteral("capture_journal_failed"), {});
                                            return;
                                        }
                                        applyRecordingSetting(0);
                                    },
                                    m_limits.busyRetries);
                            },
                            retries);
                    },
                    m_limits.busyRetries);
            });
        },
        m_limits.busyRetries);
}

void GoProCaptureCoordinator::applyRecordingSetting(int index)
{
    const QString rejected = QStringLiteral("recording_setting_rejected");
    const int retries = m_limits.settingRetries;
    auto next = [this, index] { applyRecordingSetting(index + 1); };
    switch (index) {
    case 0:
        applySetting(134, 2, rejected, next, retries);
        return;
    case 1:
        readCameraState(
            [this, rejected, retries](const QJsonObject& state) {
                if (settingOf(state, 2) == 9 && settingOf(state, 3) == 0) {
                    applyRecordingSetting(2);
                    return;
                }
                applySetting(121, 0, rejected, [this] { applyRecordingSetting(2); }, retries);
            },
            m_limits.busyRetries);
        return;
    case 2:
        applySetting(2, 9, rejected, next, retries);
        return;
    case 3:
        applySetting(3, 0, rejected, next, retries);
        return;
    case 4:
        applySetting(121, 4, rejected, next, retries);
        return;
    case 5:
        applySetting(156, durationOption(m_capture.sessionDurationSeconds), rejected, next, retries);
        return;
    default:
        readCameraState([this](const QJsonObject& state) { verifyRecordingState(state); }, m_limits.busyRetries);
        return;
    }
}

void GoProCaptureCoordinator::verifyRecordingState(const QJsonObject& state)
{
    if (statusValue(state, 89) != 12 || statusValue(state, 96) != 1000) {
        failCapture(QStringLiteral("normal_video_mode_not_confirmed"), {});
        return;
    }
    if (settingOf(state, 2) != 9 || settingOf(state, 3) != 0 || settingOf(state, 121) != 4
        || settingOf(state, 180) != 0 || settingOf(state, 134) != 2
        || settingOf(state, 156) != durationOption(m_capture.sessionDurationSeconds)) {
        failCapture(QStringLiteral("1080p240_linear_duration_not_confirmed"), {});
        return;
    }
    m_readySettings = settingsOf(state);
    m_lastOwnedState = state;
    setPhase(kStarting);
    m_startSent = true;
    m_startClock.start();
    if (!writeCaptureJournal()) {
        m_startSent = false;
        failCapture(QStringLiteral("capture_journal_failed"), {});
        return;
    }
    publishSnapshot();
    sendRequest(kindOf(GoProRequestKind::ShutterStart),
                [this](const QJsonObject&, const CameraError& error) { onShutterReply(error); });
}

void GoProCaptureCoordinator::onShutterReply(const CameraError& error)
{
    m_capture.startFailure = error;
    if (error.outcomeUnknown) {
        setPhase(kUnknown);
        m_capture.error = kShutterOutcomeUnknown;
        m_capture.failure = error;
        writeCaptureJournal();
        publishSnapshot();
        return;
    }
    if (error.code != 0) {
        m_startSent = false;
        failCapture(QStringLiteral("shutter_start_rejected"), error);
        return;
    }
    writeCaptureJournal();
    publishSnapshot();
}

void GoProCaptureCoordinator::followRecording()
{
    if (m_currentOperation.isNull())
        return;
    const qint64 durationMs = qint64(m_capture.sessionDurationSeconds) * m_limits.secondMs;
    if (m_startClock.isValid() && m_startClock.elapsed() > durationMs + m_limits.completionGraceMs) {
        failCapture(QStringLiteral("recording_completion_not_confirmed"), {});
        return;
    }
    const CameraObservation& observation = m_sessionSnapshot.observation;
    if (!m_sessionSnapshot.observationFresh
        || m_sessionSnapshot.connectionState != int(CameraConnectionState::Connected)) {
        setPhase(kUnknown);
        m_capture.elapsedKnown = false;
        publishSnapshot();
        return;
    }
    if (observation.encoding) {
        m_recordingObserved = true;
        m_idleObservationCount = 0;
        setPhase(kRecording);
        m_capture.elapsedKnown = observation.recordingDurationUs >= 0;
        m_capture.elapsedSeconds = int(observation.recordingDurationUs / 1000000);
        if (m_capture.error == kShutterOutcomeUnknown) {
            m_capture.error.clear();
            m_capture.failure = {};
        }
        publishSnapshot();
        return;
    }
    if (observation.busy) {
        setPhase(kFinalizing);
        m_idleObservationCount = 0;
        publishSnapshot();
        return;
    }
    if (!m_recordingObserved && (!m_startClock.isValid() || m_startClock.elapsed() < durationMs))
        return;
    if (observation.receivedMonotonicMs != m_lastCountedObservationMs) {
        m_lastCountedObservationMs = observation.receivedMonotonicMs;
        ++m_idleObservationCount;
    }
    if (m_idleObservationCount >= 2 && m_sessionSnapshot.controlAcquired && !m_sessionSnapshot.restorePending) {
        setPhase(kFinalizing);
        if (!m_mediaClock.isValid())
            m_mediaClock.start();
        if (m_mediaClock.elapsed() <= m_limits.mediaPollLimitMs) {
            sendRequest(kindOf(GoProRequestKind::MediaList),
                        [this](const QJsonObject& answer, const CameraError& error) { onNewMediaPoll(answer, error); });
        } else {
            failCapture(QStringLiteral("new_media_not_resolved"), {});
        }
    }
}

void GoProCaptureCoordinator::onNewMediaPoll(const QJsonObject& answer, const CameraError& error)
{
    if (error.code != 0)
        return;
    CaptureMediaMap current;
    if (!parseMediaList(answer, &current))
        return;
    const NewMediaResolution resolution = resolveNewMedia(m_baselineMedia, current, m_newMediaSignature);
    switch (resolution.outcome) {
    case NewMediaResolution::Outcome::CardChanged:
        failCapture(QStringLiteral("media_card_changed"), {});
        return;
    case NewMediaResolution::Outcome::Ambiguous:
        failCapture(QStringLiteral("new_media_ambiguous"), {});
        return;
    case NewMediaResolution::Outcome::Waiting:
        if (!resolution.signature.isEmpty())
            m_newMediaSignature = resolution.signature;
        return;
    case NewMediaResolution::Outcome::Accepted:
        break;
    }
    m_recordedMedia = resolution.chapters;
    setPhase(kRestoring);
    if (m_capture.error == kShutterOutcomeUnknown) {
        m_capture.error.clear();
        m_capture.failure = {};
    }
    writeCaptureJournal();
    publishSnapshot();
    restoreCapturedSettings([this] { onRecordingRestored(); });
}

void GoProCaptureCoordinator::onRecordingRestored()
{
    m_startSent = false;
    m_settingsDirty = false;
    m_capture.error.clear();
    setPhase(kAwaitingSave);
    m_capture.recordedFileName = m_recordedMedia.isEmpty() ? QString() : m_recordedMedia.first().name;
    if (!writeCaptureJournal()) {
        failCapture(QStringLiteral("capture_journal_failed"), {});
        return;
    }
    publishSnapshot();
    finishOperation(kStatusOk, {});
    emit recordingReadyToSave();
}

void GoProCaptureCoordinator::saveRecording(const QUuid& operation, const QString& path)
{
    publishSnapshot();
    if (!beginOperation(operation, m_capture.canSaveRecording, QStringLiteral("recording_not_ready_to_save")))
        return;
    m_capture.error.clear();
    setPhase(kDownloading);
    writeCaptureJournal();
    publishSnapshot();
    sendRequest(kindOf(GoProRequestKind::MediaList), [this, path](const QJsonObject& answer, const CameraError& error) {
        onSaveMediaList(path, answer, error);
    });
}

void GoProCaptureCoordinator::onSaveMediaList(const QString& path, const QJsonObject& answer,
                                              const CameraError& error)
{
    CaptureMediaMap current;
    const bool usable = error.code == 0 && parseMediaList(answer, &current) && cameraIdle() && sameCamera()
                        && recordedMediaUnchanged(m_recordedMedia, current);
    if (usable && startDownload(path))
        return;
    const QString detail = QStringLiteral("recording_media_changed_or_unavailable");
    setPhase(kAwaitingSave);
    m_capture.error = detail;
    writeCaptureJournal();
    publishSnapshot();
    finishOperation(kStatusFailed, codeError(CameraErrorCode::InvalidResponse, detail));
}

void GoProCaptureCoordinator::onDownloadProgress(qint64 received, qint64 total)
{
    m_capture.transferredBytes = received;
    m_capture.totalBytes = total;
    publishSnapshot();
}

void GoProCaptureCoordinator::onDownloadCombining()
{
    setPhase(kCombining);
    publishSnapshot();
}

void GoProCaptureCoordinator::onDownloadFinished(const QString& path, const QString& errorCode)
{
    if (m_closing)
        return;
    m_capture.error = errorCode;
    if (errorCode.isEmpty()) {
        setPhase(kCompleted);
        m_capture.savedFilePath = path;
        if (!m_settingsDirty) {
            if (!m_journalPath.isEmpty() && !QFile::remove(m_journalPath))
                m_capture.error = QStringLiteral("capture_journal_cleanup_failed");
            m_journalPath.clear();
            m_originalState = {};
            m_standardState = {};
            m_highestState = {};
        }
        m_startSent = false;
        publishSnapshot();
        finishOperation(kStatusOk, {});
        emit recordingSaved(path);
        return;
    }
    setPhase(kAwaitingSave);
    writeCaptureJournal();
    publishSnapshot();
    finishOperation(errorCode == QLatin1String("save_cancelled") ? kStatusCancelled : kStatusFailed,
                    codeError(CameraErrorCode::InvalidResponse, errorCode));
}

bool GoProCaptureCoordinator::startDownload(const QString& path)
{
    // Its outcome arrives through the download's finished signal, whatever happens.
    m_recordingDownload->start(m_sessionSnapshot.endpoint, m_recordedMedia, path);
    return true;
}

void GoProCaptureCoordinator::cancelDownload()
{
    m_recordingDownload->cancel();
}

void GoProCaptureCoordinator::cancelRecordingDownload(const QUuid& operation)
{
    if (!m_capture.canCancelRecordingDownload || m_commandInFlight) {
        emit operationFinished(CameraOperationResult{operation, kStatusRejected, codeError(CameraErrorCode::Busy, {})});
        return;
    }
    emit operationAccepted(operation);
    cancelDownload();
    emit operationFinished(CameraOperationResult{operation, kStatusOk, {}});
}

// ---------------------------------------------------------------------------------------------
// Settings and presets

bool GoProCaptureCoordinator::sameCameraSettings(const QJsonObject& state, const QJsonObject& reference) const
{
    if (reference.isEmpty())
        return false;
    return settingsOf(state) == settingsOf(reference) && statusValue(state, 97) == statusValue(reference, 97);
}

bool GoProCaptureCoordinator::isKnownCameraState(const QJsonObject& state) const
{
    if (!sameCamera())
        return false;
    if (!m_lastOwnedState.isEmpty())
        return sameCameraSettings(state, m_lastOwnedState);
    if (sameCameraSettings(state, m_originalState) || sameCameraSettings(state, m_standardState)
        || sameCameraSettings(state, m_highestState))
        return true;
    if (!m_readySettings.isEmpty())
        return settingsOf(state) == m_readySettings && statusValue(state, 97) == statusValue(m_highestState, 97);
    return false;
}

bool GoProCaptureCoordinator::recordOwnedState(const QJsonObject& state)
{
    m_lastOwnedState = state;
    if (!writeCaptureJournal()) {
        failCapture(QStringLiteral("capture_journal_failed"), {});
        return false;
    }
    return true;
}

void GoProCaptureCoordinator::applySetting(int setting, int option, const QString& detail,
                                           Continuation continuation, int retries)
{
    readCameraState(
        [this, setting, option, detail, continuation, retries](const QJsonObject& state) {
            if (m_capture.phase == kRestoring && !m_lastOwnedState.isEmpty()
                && !sameCameraSettings(state, m_lastOwnedState)) {
                failCapture(QStringLiteral("settings_changed_externally"), {});
                return;
            }
            const int current = settingOf(state, setting);
            if (!recordOwnedState(state))
                return;
            if (current == option) {
                continuation();
                return;
            }
            sendRequest(
                kindOf(GoProRequestKind::SetSetting),
                [this, setting, option, detail, continuation, retries](const QJsonObject&, const CameraError& error) {
                    const bool uncertain = error.outcomeUnknown || error.httpStatus >= 500;
                    if (error.code != 0 && !uncertain) {
                        failCapture(detail, error);
                        return;
                    }
                    later(m_limits.settingRereadMs, [this, setting, option, detail, continuation, retries, error] {
                        readCameraState(
                            [this, setting, option, detail, continuation, retries, error](const QJsonObject& state) {
                                if (settingOf(state, setting) == option) {
                                    if (recordOwnedState(state))
                                        continuation();
                                    return;
                                }
                                if (retries > 0 && sameCameraSettings(state, m_lastOwnedState)) {
                                    applySetting(setting, option, detail, continuation, retries - 1);
                                    return;
                                }
                                if (error.code != 0) {
                                    failCapture(detail, error);
                                    return;
                                }
                                failCapture(detail, codeError(CameraErrorCode::ControlNotConfirmed,
                                                              QStringLiteral("setting=%1 option=%2 was not confirmed")
                                                                  .arg(setting)
                                                                  .arg(option)));
                            },
                            m_limits.busyRetries);
                    });
                },
                setting, option);
        },
        m_limits.busyRetries);
}

void GoProCaptureCoordinator::ensureVideoPreset(int presetId, std::function<void(bool)> continuation)
{
    readCameraState(
        [this, presetId, continuation](const QJsonObject& first) {
            if (m_capture.phase == kRestoring && !m_lastOwnedState.isEmpty()
                && !sameCameraSettings(first, m_lastOwnedState)) {
                failCapture(QStringLiteral("settings_changed_externally"), {});
                return;
            }
            sendRequest(kindOf(GoProRequestKind::PresetsGet), [this, presetId, continuation, first](
                                                                  const QJsonObject& answer, const CameraError& error) {
                if (error.code != 0) {
                    failCapture(QStringLiteral("preset_list_failed"), error);
                    return;
                }
                const int active = statusValue(first, 97);
                QJsonObject chosen;
                bool found = false;
                for (const QJsonValue groupValue : answer.value(QLatin1String("presetGroupArray")).toArray()) {
                    const QJsonObject group = groupValue.toObject();
                    for (const QJsonValue presetValue : group.value(QLatin1String("presetArray")).toArray()) {
                        const QJsonObject preset = presetValue.toObject();
                        const int id = readJsonInt(preset, QStringLiteral("id"));
                        if (id < 0)
                            continue;
                        if (presetId < 0) {
                            const QJsonValue visible = preset.value(QLatin1String("isVisible"));
                            double visibility = 1;
                            if (visible.isDouble() && visible.toDouble() == std::floor(visible.toDouble()))
                                visibility = visible.toDouble();
                            if (!isFlatVideoPreset(preset) || visibility == 0)
                                continue;
                            if (!found || id == active) {
                                chosen = preset;
                                found = true;
                            }
                        } else if (id == presetId) {
                            chosen = preset;
                            found = true;
                        }
                    }
                }
                if (!found) {
                    failCapture(QStringLiteral("required_preset_unavailable"), {});
                    return;
                }
                const int chosenId = readJsonInt(chosen, QStringLiteral("id"));
                const bool flatVideo = isFlatVideoPreset(chosen);
                readCameraState(
                    [this, first, active, chosenId, flatVideo, continuation](const QJsonObject& second) {
                        if (!sameCameraSettings(second, first)) {
                            failCapture(QStringLiteral("settings_changed_externally"), {});
                            return;
                        }
                        if (active == chosenId) {
                            confirmPreset(chosenId, flatVideo, continuation, m_limits.presetConfirmAttempts);
                            return;
                        }
                        if (!recordOwnedState(second))
                            return;
                        sendRequest(
                            kindOf(GoProRequestKind::PresetsLoad),
                            [this, chosenId, flatVideo, continuation](const QJsonObject&, const CameraError& error) {
                                if (error.code == 0 || error.outcomeUnknown) {
                                    confirmPreset(chosenId, flatVideo, continuation, m_limits.presetConfirmAttempts);
                                    return;
                                }
                                failCapture(QStringLiteral("preset_load_failed"), error);
                            },
                            chosenId);
                    },
                    m_limits.busyRetries);
            });
        },
        m_limits.busyRetries);
}

void GoProCaptureCoordinator::confirmPreset(int presetId, bool flatVideo, std::function<void(bool)> continuation,
                                            int attempts)
{
    readCameraState(
        [this, presetId, flatVideo, continuation, attempts](const QJsonObject& state) {
            const bool confirmed = statusValue(state, 97) == presetId && (!flatVideo || statusValue(state, 89) == 12);
            if (confirmed) {
                if (recordOwnedState(state))
                    continuation(flatVideo);
                return;
            }
            if (attempts > 0) {
                later(m_limits.presetConfirmMs, [this, presetId, flatVideo, continuation, attempts] {
                    confirmPreset(presetId, flatVideo, continuation, attempts - 1);
                });
                return;
            }
            failCapture(QStringLiteral("preset_not_confirmed"), {});
        },
        m_limits.busyRetries);
}

void GoProCaptureCoordinator::ensureSystemVideoMode(int mode, Continuation continuation)
{
    if (mode != 0 && mode != 101 && mode != 102) {
        failCapture(QStringLiteral("unsupported_system_video_mode"), {});
        return;
    }
    readCameraState(
        [this, mode, continuation](const QJsonObject& state) {
            if (settingOf(state, 180) == mode) {
                continuation();
                return;
            }
            ensureVideoPreset(-1, [this, mode, continuation](bool) {
                applySetting(180, mode, QStringLiteral("profile_restore_failed"), continuation,
                             m_limits.settingRetries);
            });
        },
        m_limits.busyRetries);
}

void GoProCaptureCoordinator::restoreSettingsObject(const QJsonObject& target, Continuation continuation,
                                                    int passes)
{
    // A target value that is no whole number would be sent as some other option; such a target
    // cannot be restored, and nothing of it is sent.
    for (const char* id : {"134", "2", "3", "121", "156"}) {
        const QString key = QString::fromLatin1(id);
        if (target.contains(key) && readJsonInt(target, key) < 0) {
            failCapture(QStringLiteral("settings_restore_not_confirmed"), {});
            return;
        }
    }
    readCameraState(
        [this, target, continuation, passes](const QJsonObject& state) {
            const QJsonObject current = settingsOf(state);
            const int targetRate = readJsonInt(target, QStringLiteral("3"));
            const bool highRate = targetRate == 0 || targetRate == 1 || targetRate == 2 || targetRate == 3
                                  || targetRate == 13;
            const auto differs = [&current, &target](const QString& key) {
                return current.value(key) != target.value(key) || current.contains(key) != target.contains(key);
            };
            const auto nextPass = [this, target, continuation, passes] {
                restoreSettingsObject(target, continuation, passes - 1);
            };
            if ((differs(QStringLiteral("2")) || differs(QStringLiteral("3")))
                && readJsonInt(current, QStringLiteral("121")) != 0) {
                if (passes > 0)
                    applySetting(121, 0, QStringLiteral("settings_restore_rejected"), nextPass,
                                 m_limits.settingRetries);
                else
                    failCapture(QStringLiteral("settings_restore_not_confirmed"), {});
                return;
            }
            const QStringList order = highRate
                                          ? QStringList{QStringLiteral("134"), QStringLiteral("2"), QStringLiteral("3"),
                                                        QStringLiteral("121"), QStringLiteral("156")}
                                          : QStringList{QStringLiteral("134"), QStringLiteral("3"), QStringLiteral("2"),
                                                        QStringLiteral("121"), QStringLiteral("156")};
            for (const QString& key : order) {
                if (!target.contains(key) || !differs(key))
                    continue;
                if (passes > 0)
                    applySetting(key.toInt(), readJsonInt(target, key), QStringLiteral("settings_restore_rejected"),
                                 nextPass, m_limits.settingRetries);
                else
                    failCapture(QStringLiteral("settings_restore_not_confirmed"), {});
                return;
            }
            continuation();
        },
        m_limits.busyRetries);
}

// ---------------------------------------------------------------------------------------------
// Restoration

void GoProCaptureCoordinator::restoreStateStage(const QJsonObject& stage, Continuation continuation)
{
    const QJsonObject settings = settingsOf(stage);
    const int preset = statusValue(stage, 97);
    const int mode = settingOf(stage, 180);
    ensureSystemVideoMode(mode, [this, settings, preset, continuation] {
        ensureVideoPreset(preset, [this, settings, continuation](bool flatVideo) {
            if (!flatVideo) {
                failCapture(QStringLiteral("restore_video_preset_required"), {});
                return;
            }
            restoreSettingsObject(settings, continuation, m_limits.restorePasses);
        });
    });
}

void GoProCaptureCoordinator::restoreOriginalProfile(Continuation continuation)
{
    const QJsonObject settings = settingsOf(m_originalState);
    const int preset = statusValue(m_originalState, 97);
    if (preset < 0) {
        failCapture(QStringLiteral("original_preset_missing"), {});
        return;
    }
    const int mode = settingOf(m_originalState, 180);
    const int lensSetting = settingOf(m_originalState, 134);
    auto finalCheck = [this, preset, mode, lensSetting, continuation] {
        readCameraState(
            [this, preset, mode, lensSetting, continuation](const QJsonObject& state) {
                if (statusValue(state, 97) == preset && settingOf(state, 180) == mode
                    && settingOf(state, 134) == lensSetting) {
                    continuation();
                    return;
                }
                failCapture(QStringLiteral("original_preset_not_confirmed"), {});
            },
            m_limits.busyRetries);
    };
    ensureSystemVideoMode(mode, [this, settings, preset, lensSetting, finalCheck] {
        ensureVideoPreset(preset, [this, settings, lensSetting, finalCheck](bool flatVideo) {
            if (flatVideo) {
                restoreSettingsObject(settings, finalCheck, m_limits.restorePasses);
                return;
            }
            // An unreadable original value is not sent as an option; the final check decides.
            if (lensSetting < 0) {
                finalCheck();
                return;
            }
            applySetting(134, lensSetting, QStringLiteral("settings_restore_rejected"), finalCheck,
                         m_limits.settingRetries);
        });
    });
}

void GoProCaptureCoordinator::restoreCapturedSettings(Continuation continuation)
{
    if (m_originalState.isEmpty()) {
        failCapture(QStringLiteral("settings_restore_snapshot_missing"), {});
        return;
    }
    readCameraState(
        [this, continuation](const QJsonObject& state) {
            if (!isKnownCameraState(state)) {
                failCapture(QStringLiteral("settings_changed_externally"), {});
                return;
            }
            auto original = [this, continuation] { restoreOriginalProfile(continuation); };
            auto standard = [this, original] {
                if (m_standardState.isEmpty())
                    original();
                else
                    restoreStateStage(m_standardState, original);
            };
            if (m_highestState.isEmpty())
                standard();
            else
                restoreStateStage(m_highestState, standard);
        },
        m_limits.busyRetries);
}

void GoProCaptureCoordinator::completeSettingsRestore()
{
    m_settingsDirty = false;
    m_startSent = false;
    m_restoreRunning = false;
    m_restoreDeferred = false;
    m_capture.previewError.clear();
    m_capture.previewState = kPreviewOff;
    if (!m_recordedMedia.isEmpty() && m_capture.savedFilePath.isEmpty())
        setPhase(kAwaitingSave);
    else if (!m_capture.savedFilePath.isEmpty())
        setPhase(kCompleted);
    else if (m_capture.error.isEmpty())
        setPhase(kIdle);
    else
        setPhase(kFailed);

    const bool awaitingSave = m_capture.phase == kAwaitingSave;
    if (awaitingSave) {
        m_capture.recordedFileName = m_recordedMedia.first().name;
        writeCaptureJournal();
    } else if (!m_journalPath.isEmpty()) {
        const bool written = writeCaptureJournal();
        const QString resolved = m_journalPath + QStringLiteral(".resolved-") + captureJournalTimestamp();
        if (written && QFile::copy(m_journalPath, resolved) && QFile::remove(m_journalPath))
            m_journalPath.clear();
        else if (m_capture.error.isEmpty())
            m_capture.error = QStringLiteral("capture_journal_cleanup_failed");
    }
    const bool byUser = m_restoreRequestedByUser;
    m_restoreRequestedByUser = false;
    publishSnapshot();
    if (byUser)
        finishOperation(kStatusOk, {});
    else
        finishOperation(m_capture.error.isEmpty() ? kStatusOk : kStatusFailed, m_capture.failure);
    if (awaitingSave)
        emit recordingReadyToSave();
}

void GoProCaptureCoordinator::restoreCameraSettings(const QUuid& operation)
{
    publishSnapshot();
    if (!beginOperation(operation, m_capture.canRestoreCameraSettings, QStringLiteral("settings_restore_unavailable")))
        return;
    m_restoreDeferred = false;
    m_restoreRequestedByUser = true;
    m_restoreRunning = true;
    setPhase(kRestoring);
    publishSnapshot();
    stopPreview([this] { restoreCapturedSettings([this] { completeSettingsRestore(); }); });
}

// ---------------------------------------------------------------------------------------------
// Re-initialisation

bool GoProCaptureCoordinator::reinitializeCurrent(const std::shared_ptr<ReinitializeContext>& context) const
{
    return !m_closing && m_currentOperation == context->operation;
}

void GoProCaptureCoordinator::reinitializeCamera(const QUuid& operation)
{
    publishSnapshot();
    if (!m_capture.canReinitializeCamera) {
        emit operationFinished(CameraOperationResult{
            operation, kStatusRejected,
            codeError(CameraErrorCode::Busy, QStringLiteral("camera_reinitialize_unavailable"))});
        return;
    }
    const QUuid previous = m_currentOperation;
    auto context = std::make_shared<ReinitializeContext>();
    context->operation = operation;
    context->returnPhase = previous.isNull() ? m_capture.phase : kUnknown;
    ++m_requestEpoch;
    m_currentOperation = operation;
    context->serial = m_sessionSnapshot.identity.serialNumber;
    setPhase(kReinitializing);
    publishSnapshot();
    emit operationAccepted(operation);
    if (!previous.isNull())
        emit operationFinished(CameraOperationResult{previous, kStatusCancelled, {}});
    QTimer::singleShot(m_limits.reinitializeLimitMs, this, [this, context] {
        if (reinitializeCurrent(context))
            reinitializeTimedOut(context);
    });
    sendRequest(kindOf(GoProRequestKind::CameraState),
                [this, context](const QJsonObject& answer, const CameraError& error) {
                    reinitializeCheck(context, answer, error);
                });
}

void GoProCaptureCoordinator::reinitializeCheck(std::shared_ptr<ReinitializeContext> context,
                                                const QJsonObject& answer, const CameraError& error)
{
    if (!reinitializeCurrent(context))
        return;
    if (error.code != 0) {
        reinitializeFail(context, error);
        return;
    }
    const CameraObservation observation = parseCameraObservation(answer);
    const bool idleEnough = cameraFreeForPreview() && m_sessionSnapshot.identity.serialNumber == context->serial
                            && observation.valid && !observation.encoding
                            && (!observation.busy || m_previewStreamActive) && observation.usbControlled == 1
                            && observation.uiController == 2;
    if (!idleEnough) {
        reinitializeFail(context, codeError(CameraErrorCode::RecordingActive,
                                            QStringLiteral("camera_reinitialize_requires_idle")));
        return;
    }
    if (m_previewStreamActive) {
        stopPreviewStream([this, context](const CameraError& error) {
            if (error.code != 0) {
                reinitializeFail(context, error);
                return;
            }
            reinitializeReceiverStep(context);
        });
        return;
    }
    reinitializeReceiverStep(context);
}

void GoProCaptureCoordinator::reinitializeReceiverStep(std::shared_ptr<ReinitializeContext> context)
{
    if (!reinitializeCurrent(context))
        return;
    m_capture.previewState = kPreviewOff;
    if (m_receiverActive) {
        m_awaitingReceiverStop = true;
        m_afterReceiverStop = [this, context] { waitForStableIdle(context); };
        emit stopReceiver(m_capture.previewGeneration);
        publishSnapshot();
        return;
    }
    waitForStableIdle(context);
}

void GoProCaptureCoordinator::waitForStableIdle(std::shared_ptr<ReinitializeContext> context)
{
    if (!reinitializeCurrent(context))
        return;
    sendRequest(kindOf(GoProRequestKind::CameraState), [this, context](const QJsonObject& answer,
                                                                        const CameraError& error) {
        if (!reinitializeCurrent(context))
            return;
        if (error.code != 0) {
            reinitializeFail(context, error);
            return;
        }
        const CameraObservation observation = parseCameraObservation(answer);
        if (!cameraUsable() || m_sessionSnapshot.identity.serialNumber != context->serial || !observation.valid
            || observation.encoding) {
            reinitializeFail(context, codeError(CameraErrorCode::RecordingActive,
                                                QStringLiteral("camera_reinitialize_requires_idle")));
            return;
        }
        if (observation.usbControlled != 1 || observation.uiController != 2) {
            reinitializeFail(context, codeError(CameraErrorCode::ControlNotConfirmed,
                                                QStringLiteral("camera_control_changed_during_reinitialize")));
            return;
        }
        if (observation.busy) {
            context->idleCount = 0;
        } else if (++context->idleCount >= 2) {
            reinitializeRenewal(context);
            return;
        }
        later(m_limits.reinitializePollMs, [this, context] { waitForStableIdle(context); });
    });
}

void GoProCaptureCoordinator::reinitializeRenewal(std::shared_ptr<ReinitializeContext> context)
{
    renewControl([this, context] { reinitializeReset(context); },
                 [this, context](const CameraError& error) {
                     if (reinitializeCurrent(context))
                         reinitializeFail(context, error);
                 });
}

void GoProCaptureCoordinator::reinitializeReset(std::shared_ptr<ReinitializeContext> context)
{
    if (!reinitializeCurrent(context))
        return;
    if (!cameraUsable() || m_sessionSnapshot.identity.serialNumber != context->serial) {
        reinitializeFail(context, codeError(CameraErrorCode::TransportLost,
                                            QStringLiteral("camera_reinitialize_context_changed")));
        return;
    }
    if (!archiveCaptureJournalFile(m_journalPath, QStringLiteral("abandoned"))) {
        reinitializeFail(context, codeError(CameraErrorCode::JournalFailed,
                                            QStringLiteral("camera_reinitialize_archive_failed")));
        return;
    }
    CameraCaptureSnapshot fresh;
    fresh.previewWanted = m_capture.previewWanted;
    fresh.previewGeneration = m_capture.previewGeneration + 1;
    m_capture = fresh;
    m_originalState = {};
    m_standardState = {};
    m_highestState = {};
    m_readySettings = {};
    m_lastOwnedState = {};
    m_baselineMedia.clear();
    m_recordedMedia.clear();
    m_journalPath.clear();
    m_journalSerial = context->serial;
    m_archivedSerial = context->serial;
    m_settingsDirty = false;
    m_startSent = false;
    m_restoreRunning = false;
    m_restoreDeferred = false;
    m_restoreRequestedByUser = false;
    m_releasePending = false;
    m_newMediaSignature.clear();
    m_recordingObserved = false;
    m_idleObservationCount = 0;
    m_lastCountedObservationMs = -1;
    m_mediaClock.invalidate();
    m_startClock.invalidate();
    publishSnapshot();
    finishOperation(kStatusOk, {});
}

void GoProCaptureCoordinator::reinitializeFail(std::shared_ptr<ReinitializeContext> context, const CameraError& error)
{
    if (!reinitializeCurrent(context))
        return;
    setPhase(context->returnPhase);
    m_capture.error = QStringLiteral("camera_reinitialize_failed");
    m_capture.failure = error;
    publishSnapshot();
    finishOperation(kStatusFailed, error);
}

void GoProCaptureCoordinator::reinitializeTimedOut(std::shared_ptr<ReinitializeContext> context)
{
    ++m_requestEpoch;
    m_renewalActive = false;
    emit cancelControlRenewal();
    m_httpClient->abortAll();
    m_commandInFlight = false;
    m_previewStopInProgress = false;
    m_afterReceiverStop = {};
    reinitializeFail(context, codeError(CameraErrorCode::TransportLost, QStringLiteral("camera_reinitialize_timeout")));
}

// ---------------------------------------------------------------------------------------------
// Capture journal

void GoProCaptureCoordinator::beginCaptureJournal(const QJsonObject& state)
{
    m_originalState = state;
    m_lastOwnedState = state;
    m_journalSerial = m_sessionSnapshot.identity.serialNumber;
    const QString folder = captureJournalFolder();
    if (!QDir().mkpath(folder)) {
        failCapture(QStringLiteral("capture_journal_directory_failed"), {});
        return;
    }
    const QString path = folder + QLatin1Char('/') + captureJournalFileName(m_journalSerial, m_capture.sessionId);
    if (QFile::exists(path)) {
        // Cleared first: the failure path removes the file at the journal path.
        m_journalPath.clear();
        failCapture(QStringLiteral("unfinished_capture_journal"), {});
        return;
    }
    m_journalPath = path;
    requestBaselineMedia();
}

bool GoProCaptureCoordinator::writeCaptureJournal()
{
    if (m_journalPath.isEmpty())
        return !m_settingsDirty && !m_startSent;
    CaptureJournalContent content;
    content.serialNumber = m_journalSerial;
    content.sessionId = m_capture.sessionId;
    content.phase = m_capture.phase;
    content.durationSeconds = m_capture.sessionDurationSeconds;
    content.originalState = m_originalState;
    content.settingsDirty = m_settingsDirty;
    content.startSent = m_startSent;
    content.standardState = m_standardState;
    content.highestState = m_highestState;
    content.readySettings = m_readySettings;
    content.before = m_baselineMedia;
    content.recorded = m_recordedMedia;
    content.lastOwnedState = m_lastOwnedState;
    content.error = m_capture.error;
    content.restoreError = m_capture.restoreError;
    content.failure = m_capture.failure;
    content.restoreFailure = m_capture.restoreFailure;
    content.startFailure = m_capture.startFailure;
    return saveCaptureJournal(m_journalPath, content, m_journalWrite);
}

void GoProCaptureCoordinator::archivePreviousRunJournals()
{
    const QString serial = m_sessionSnapshot.identity.serialNumber;
    if (serial.isEmpty() || serial == m_archivedSerial)
        return;
    m_archivedSerial = serial;
    for (const QString& path : captureJournalsOfCamera(captureJournalFolder(), serial)) {
        if (!archiveCaptureJournalFile(path, QStringLiteral("previous-run")))
            qWarning().noquote() << "Could not archive previous camera capture journal:" << path;
    }
}

} // namespace vexo::camera::gopro
