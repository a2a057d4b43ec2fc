#pragma once

#include <QSize>
#include <QtGlobal>

namespace vexo::media::libav {

// Rate-control and timing parameters of the H.264 export, derived from the source's frame
// size, its average playback rate and the requested quality.
struct H264EncoderSettings {
    // The output frame rate as a rational; the encoder time base is its inverse.
    int frameRateNumerator = 0;
    int frameRateDenominator = 1;
    // A key frame about every two seconds.
    int gopSize = 1;
    // Target bit rate in bits per second, used by encoders that run on a bit budget.
    qint64 bitRate = 0;
    // Constant rate factor for libx264 (lower is better).
    int crf = 0;

    static int libx264Crf(int qualityPercent);
    static qint64 bitRateFor(const QSize& frameSize, double frameRate);
    static int gopSizeFor(double frameRate);
    // False when the rate cannot be written as num/den with both in 1 .. 1 000 000.
    static bool frameRateFor(double frameRate, int* numerator, int* denominator);

    // False only when the frame rate is not representable.
    static bool fromSource(const QSize& frameSize, double frameRate, int qualityPercent,
                           H264EncoderSettings* settings);
};

} // namespace vexo::media::libav
