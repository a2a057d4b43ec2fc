#pragma once

#include <QString>

namespace vexo::test_support {

// Moves the calling thread (and every thread it starts later) into a network namespace of its
// own and brings its loopback interface up, so fixed ports such as the camera's preview port
// do not meet parallel tests. Call first thing in main(), before any thread exists. Empty on
// success, otherwise why it failed (it needs CAP_SYS_ADMIN).
QString enterPrivateNetwork();

// The outcome of enterPrivateNetwork() in this process: empty when the namespace is in place.
QString& privateNetworkError();

} // namespace vexo::test_support
