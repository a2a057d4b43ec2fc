#pragma once

#include <QtGlobal>

namespace vexo::camera {

// Every time limit of the camera connection in one place. The defaults are the product's values;
// tests shorten them to reach deadlines quickly.
struct CameraTimeLimits {
    // HTTP client: transfer timeout and the reply's own deadline timer.
    int requestTimeoutMs = 5000;

    // Discovery: a run lasts until this deadline unless cancelled or without adapters.
    int discoveryDeadlineMs = 10000;

    // Control renewal: state polls and the limit of the whole renewal.
    int renewalPollMs = 250;
    int renewalLimitMs = 30000;
};

} // namespace vexo::camera
