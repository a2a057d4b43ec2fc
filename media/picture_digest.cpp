/*
 * Condenses a decoded picture into 64 bits, so that frames can be compared without keeping their
 * pixels. One running hash passes through the planes in order, taking in at most 16 rows of each.
 * Equal digests do not prove equal pictures, since a difference confined to unsampled rows goes
 * unnoticed.
 */
#include "media/internal/picture_digest.h"

#include <algorithm>
#include <cstring>

namespace vexo::media::libav {

namespace {

constexpr int kSampledRows = 16;
constexpr quint64 kOffsetBasis = 14695981039346656037ull;
constexpr quint64 kPrime = 1099511628211ull;

// FNV-1a over 64-bit words, then the tail bytes one by one.
quint64 mixBytes(quint64 hash, const uint8_t* bytes, int count)
{
    int at = 0;
    for (; at + 8 <= count; at += 8) {
        quint64 word = 0;
        // Copied because the address need not be aligned for a 64-bit read; the word takes the
        // machine's byte order, and so does the digest.
        std::memcpy(&word, bytes + at, sizeof(word));
        hash = (hash ^ word) * kPrime;
    }
    for (; at < count; ++at)
        hash = (hash ^ bytes[at]) * kPrime;
    return hash;
}

} // namespace

quint64 pictureDigest(const AVFrame* frame)
{
    const auto format = static_cast<AVPixelFormat>(frame->format);
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    if (descriptor == nullptr || (descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL) != 0 || frame->width <= 0
        || frame->height <= 0)
        return 0;
    // Bytes of picture in a row, without the padding that linesize may include and that may differ
    // between equal pictures.
    int rowBytes[4] = {};
    if (av_image_fill_linesizes(rowBytes, format, frame->width) < 0)
        return 0;
    const int planes = av_pix_fmt_count_planes(format);
    quint64 hash = kOffsetBasis;
    for (int plane = 0; plane < planes && plane < 4; ++plane) {
        if (frame->data[plane] == nullptr || rowBytes[plane] <= 0)
            return 0;
        const bool chroma = (plane == 1 || plane == 2) && (descriptor->flags & AV_PIX_FMT_FLAG_RGB) == 0;
        // Rounded up for odd heights: with vertical subsampling by two, 1080 rows give 540 and 5
        // give 3.
        const int height = chroma ? AV_CEIL_RSHIFT(frame->height, descriptor->log2_chroma_h) : frame->height;
        const int rows = std::min(height, kSampledRows);
        // With a height of 1080 the 16 bands pick rows 33, 101 and so on up to 1046.
        for (int band = 0; band < rows; ++band) {
            // The middle row of each of `rows` equal bands.
            const int y = int((qint64(band) * 2 + 1) * height / (qint64(rows) * 2));
            const uint8_t* row = frame->data[plane] + qptrdiff(y) * frame->linesize[plane];
            hash = mixBytes(hash, row, rowBytes[plane]);
        }
    }
    // 0 is reserved for a frame that cannot be digested, so a hash that happens to be 0 becomes 1.
    return hash == 0 ? 1 : hash;
}

} // namespace vexo::media::libav
