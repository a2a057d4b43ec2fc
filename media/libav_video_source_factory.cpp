/*
 * Hands out the FFmpeg source as an IVideoSource, so that callers depend on the interface alone.
 */
#include "libav_video_source_factory.h"

#include "libav_video_source.h"

namespace vexo::media::libav {

std::unique_ptr<IVideoSource> createVideoSource(const project_data::CancellationCallback& cancel,
                                                int decoderThreadLimit)
{
    // Plain new, because the constructor is private and std::make_unique is not a friend.
    return std::unique_ptr<IVideoSource>(new LibavVideoSource(cancel, decoderThreadLimit < 1 ? 0 : decoderThreadLimit));
}

} // namespace vexo::media::libav
