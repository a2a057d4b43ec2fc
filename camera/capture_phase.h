#pragma once

#include <QString>

#include <initializer_list>

// The phases of the capture side as the capture coordinator publishes them in
// CameraCaptureSnapshot::phase. Everything that tells phases apart uses these names: the
// coordinator, the camera session (its recovery deadline), the camera controller and the
// diagnostics.
namespace vexo::camera::capture_phase {

inline const QString kIdle = QStringLiteral("Idle");
inline const QString kPreview = QStringLiteral("Preview");
inline const QString kPreparing = QStringLiteral("Preparing");
inline const QString kStarting = QStringLiteral("Starting");
inline const QString kRecording = QStringLiteral("Recording");
inline const QString kFinalizing = QStringLiteral("Finalizing");
inline const QString kUnknown = QStringLiteral("Unknown");
inline const QString kRestoring = QStringLiteral("Restoring");
inline const QString kReinitializing = QStringLiteral("Reinitializing");
inline const QString kAwaitingSave = QStringLiteral("AwaitingSave");
inline const QString kDownloading = QStringLiteral("Downloading");
inline const QString kCombining = QStringLiteral("Combining");
inline const QString kCompleted = QStringLiteral("Completed");
inline const QString kFailed = QStringLiteral("Failed");

// The shutter start was sent and the camera may be recording or writing the clip: the phases
// in which a lost connection gets the clip's length added to its recovery time.
inline bool recordingOnCamera(const QString& phase)
{
    return phase == kStarting || phase == kRecording || phase == kUnknown || phase == kFinalizing;
}

inline bool isOneOf(const QString& phase, std::initializer_list<QString> phases)
{
    for (const QString& candidate : phases) {
        if (phase == candidate)
            return true;
    }
    return false;
}

} // namespace vexo::camera::capture_phase
