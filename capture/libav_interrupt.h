#pragma once

namespace vexo::media::libav {

// FFmpeg interrupt callback over an atomic flag: opaque is a std::atomic_bool, and every
// blocking FFmpeg call of the context returns once it is set. Non-zero means "interrupt".
int interruptRequested(void* opaque);

} // namespace vexo::media::libav
