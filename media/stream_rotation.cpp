#include "stream_rotation.h"

#include "media/internal/libav_ffmpeg.h"

#include <QString>

#include <cmath>

namespace vexo::media::libav {

int normalisedRotationDegrees(double degrees)
{
    if (!std::isfinite(degrees))
        return 0;
    long rotation = std::lround(degrees) % 360;
    if (rotation < 0)
        rotation += 360;
    return int(rotation);
}

int streamRotationDegrees(const AVStream* stream)
{
    if (const int32_t* matrix = streamDisplayMatrix(stream))
        return normalisedRotationDegrees(av_display_rotation_get(matrix));
    if (const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "rotate", nullptr, 0)) {
        bool ok = false;
        const double degrees = QString::fromUtf8(tag->value).toDouble(&ok);
        // The legacy tag counts clockwise, the display matrix counter-clockwise: the tag's value
        // is negated so that both forms come out upright.
        if (ok)
            return normalisedRotationDegrees(-degrees);
    }
    return 0;
}

} // namespace vexo::media::libav
