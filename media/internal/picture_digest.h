#pragma once

#include "media/internal/libav_ffmpeg.h"

#include <QtGlobal>

namespace vexo::media::libav {

// A digest of a decoded picture: the pixels of every plane on a fixed set of rows spread over
// its height (never the row padding, which depends on the decoder's buffers). The same packets
// decoded from the same start give the same digest whatever the decoder's threading; a picture
// concealed another way, or an undecoded or stale buffer handed out as a picture, gives another.
// Never 0, which stands for "no digest" (also the answer for a layout it cannot read, such as a
// hardware frame). Reads about 16 rows per plane: cheap enough for every frame of the analysis.
quint64 pictureDigest(const AVFrame* frame);

} // namespace vexo::media::libav
