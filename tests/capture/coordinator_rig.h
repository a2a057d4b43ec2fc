#pragma once

#include "capture/capture_time_limits.h"
#include "capture/gopro_capture_coordinator.h"
#include "tests/capture/coordinator_probe.h"
#include "tests/capture/session_feed.h"
#include "tests/support/fake_gopro_camera.h"
#include "tests/support/fake_usb_camera_enumerator.h"
#include "tests/support/quick_capture_limits.h"

#include <QString>

#include <memory>

namespace vexo::test_support {

// Starts the test's fake camera on its subnet, answering as a camera whose USB and UI control
// this program holds (statuses 116 and 114), which is where every coordinator test begins.
inline bool startControlledCamera(testing::FakeGoProCamera& camera, QString* error)
{
    if (!camera.start(error))
        return false;
    camera.setStatus(116, 1);
    camera.setStatus(114, 2);
    return true;
}

// The coordinator under test, its probe and the session feed that publishes `camera` to it.
// The feed is built stopped; the test starts it when it wants the camera to look polled.
inline void buildCoordinator(const std::shared_ptr<testing::FakeUsbCameraEnumerator>& enumerator,
                             const camera::gopro::CaptureTimeLimits& limits,
                             const testing::FakeGoProCamera& camera,
                             std::unique_ptr<camera::gopro::GoProCaptureCoordinator>& coordinator,
                             std::unique_ptr<camera::gopro::GoProCaptureCoordinatorProbe>& probe,
                             std::unique_ptr<SessionFeed>& feed)
{
    feed.reset();
    probe.reset();
    coordinator = std::make_unique<camera::gopro::GoProCaptureCoordinator>(enumerator, nullptr, limits);
    probe = std::make_unique<camera::gopro::GoProCaptureCoordinatorProbe>(coordinator.get());
    feed = std::make_unique<SessionFeed>(coordinator.get(), camera.endpoint(), camera.serial());
}

} // namespace vexo::test_support
