#pragma once

// How many times slower than a plain build this test build runs: 4 in a sanitizer build
// (VEXO_SANITIZE), else 1. Set by vexo_add_test; other users (benchmarks) run at plain speed.
#ifndef VEXO_TEST_SLOWDOWN
#define VEXO_TEST_SLOWDOWN 1
#endif

namespace vexo::test_support {

inline constexpr int kTestSlowdown = VEXO_TEST_SLOWDOWN;

} // namespace vexo::test_support
