/*
 * Derives H.264 export parameters from a source's frame size, its frame rate and a quality
 * percentage; fromSource runs the single conversions in turn, and only the frame rate can make it
 * fail.
 */
#include "h264_encoder_settings.h"

#include "media/internal/libav_ffmpeg.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexo::media::libav {

int H264EncoderSettings::libx264Crf(int qualityPercent)
{
    const int quality = std::clamp(qualityPercent, 0, 100);
    // Adding 50 rounds to the nearest step: quality 0 gives 35, 50 gives 35 - 11 = 24, 100 gives
    // 14.
    return 35 - (quality * 21 + 50) / 100;
}

qint64 H264EncoderSettings::bitRateFor(const QSize& frameSize, double frameRate)
{
    // The cast keeps the product out of int range limits; 1920 x 1080 at 30 gives about 7.46
    // million.
    const double bits = static_cast<double>(frameSize.width()) * frameSize.height() * frameRate * 0.12;
    return static_cast<qint64>(std::clamp(bits, 1'000'000.0, 100'000'000.0));
}

int H264EncoderSettings::gopSizeFor(double frameRate)
{
    // Rates up to the rational's limit of 1 000 000 fit; the clamp only keeps absurd records
    // from overflowing the conversion.
    const double frames = std::clamp(2.0 * frameRate, 1.0, double(std::numeric_limits<int>::max()));
    return static_cast<int>(std::lround(frames));
}

bool H264EncoderSettings::frameRateFor(double frameRate, int* numerator, int* denominator)
{
    const AVRational rate = av_d2q(frameRate, 1'000'000);
    // av_d2q returns 0/0 for NaN and a zero denominator for infinity, so both end here too.
    if (rate.num < 1 || rate.den < 1)
        return false;
    *numerator = rate.num;
    *denominator = rate.den;
    return true;
}

bool H264EncoderSettings::fromSource(const QSize& frameSize, double frameRate, int qualityPercent,
                                     H264EncoderSettings* settings)
{
    // Filled locally, so *settings stays unchanged on failure.
    H264EncoderSettings result;
    if (!frameRateFor(frameRate, &result.frameRateNumerator, &result.frameRateDenominator))
        return false;
    result.gopSize = gopSizeFor(frameRate);
    result.bitRate = bitRateFor(frameSize, frameRate);
    result.crf = libx264Crf(qualityPercent);
    *settings = result;
    return true;
}

} // namespace vexo::media::libav
