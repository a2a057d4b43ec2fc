#pragma once

#include "capture/capture_time_limits.h"
#include "tests/support/test_slowdown.h"

namespace vexo::test_support {

// The coordinator's retry counts with every wait cut short: a 15 s clip is 1.5 s. Camera
// requests keep the product's limit unless the caller shortens them.
inline camera::gopro::CaptureTimeLimits quickCaptureWaits()
{
    camera::gopro::CaptureTimeLimits limits;
    limits.tickMs = 50;
    limits.busyRetryMs = 10;
    limits.previewStopRetryMs = 10;
    limits.releaseRetryMs = 10;
    limits.settingRereadMs = 10;
    limits.presetConfirmMs = 10;
    limits.secondMs = 100;
    limits.completionGraceMs = 20000;
    limits.mediaPollLimitMs = 20000;
    limits.reinitializePollMs = 20;
    return limits;
}

// The short waits with each camera request limited to 2 s (a sanitizer build's list of 20 000
// files takes longer, so the request limit grows with the build's slowdown).
inline camera::gopro::CaptureTimeLimits quickCaptureLimits()
{
    camera::gopro::CaptureTimeLimits limits = quickCaptureWaits();
    limits.requestTimeoutMs = 2000 * kTestSlowdown;
    return limits;
}

} // namespace vexo::test_support
