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

    // Session: polling, freshness of a reading, keep-alive spacing, busy re-reads during
    // acquisition, recovery deadline and the pause between rediscoveries, and how a renewal
    // waits for the session's own request in flight.
    int pollIntervalMs = 1000;
    int observationFreshMs = 3000;
    int keepAliveIntervalMs = 3000;
    int acquisitionRereadMs = 500;
    int recoveryDeadlineMs = 30000;
    int rediscoveryPauseMs = 750;
    int renewalWaitStepMs = 50;
    int renewalWaitAttempts = 120;
};

} // namespace vexo::camera
