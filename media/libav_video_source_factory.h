#pragma once

#include "processing_callbacks.h"
#include "video_source.h"

#include <memory>

namespace vexo::media::libav {

// The only way to obtain a file video source. The source is returned closed and keeps a copy of
// cancel; a decoderThreadLimit below 1 is stored as 0, which leaves the decoder at FFmpeg's own
// default thread count. The source belongs to the caller's thread.
std::unique_ptr<IVideoSource> createVideoSource(const project_data::CancellationCallback& cancel,
                                                int decoderThreadLimit);

} // namespace vexo::media::libav
