#pragma once

#include <functional>

namespace vexo::project_data {

struct ProcessingProgress;

// Asked by long work at every poll point; true means "stop now". May be empty.
using CancellationCallback = std::function<bool()>;

// Receives progress reports of a processing run. May be empty.
using ProcessingProgressCallback = std::function<void(const ProcessingProgress&)>;

} // namespace vexo::project_data
