#pragma once

#include <QtGlobal>

namespace vexo::camera::gopro {

// Every time limit and retry count of the capture coordinator in one record. The defaults are
// the product's; tests shorten them.
struct CaptureTimeLimits {
    int tickMs = 500;                    // the coordinator's tick
    qint64 observationMaxAgeMs = 3000;   // an older (or future) observation makes the camera unusable
    int busyRetries = 20;                // a guarded state read re-reads a busy camera this often
    int busyRetryMs = 500;
    int previewStopRetries = 20;         // stream-stop confirmation re-reads
    int previewStopRetryMs = 250;
    int releaseRetryMs = 100;            // preview stop before a release, while a step runs
    int settingRereadMs = 250;           // a camera change is read back this long after the request
    int settingRetries = 2;              // a setting is sent at most retries + 1 times
    int presetConfirmAttempts = 12;
    int presetConfirmMs = 250;
    int restorePasses = 32;              // settings-object restoration passes
    qint64 secondMs = 1000;              // one second of the requested clip length
    qint64 completionGraceMs = 180000;   // after the clip length, the recording must have ended
    qint64 mediaPollLimitMs = 120000;    // new media must be resolved within this of polling
    int reinitializeLimitMs = 50000;
    int reinitializePollMs = 250;
    int requestTimeoutMs = 5000;         // each camera request
};

} // namespace vexo::camera::gopro
