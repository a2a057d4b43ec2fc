#pragma once

#include <QRectF>
#include <QSize>
#include <QtGlobal>

#include <optional>

namespace vexo::project_data {

// The user's choice of fragment, region and filter for one processing run, together with
// the one set of rules on which values are acceptable. The motion processor, the pipeline,
// the parameters file, the settings and spectrum controllers and the diagnostic service all
// ask these members, so a limit is never stated anywhere else. No member reports a message:
// callers word their own.
struct ProcessingParameters {
    // Fragment: frame form when either frame field is not negative, otherwise time form.
    qint64 startFrame = -1;
    qint64 endFrameExclusive = -1;
    qint64 startTimeUs = 0;
    qint64 endTimeUs = -1; // negative: up to the end of the video

    // Normalised to the upright decoded frame, origin top left.
    QRectF regionOfInterest = QRectF(0.0, 0.0, 1.0, 1.0);
    // Camera-motion compensation reference; nothing sets it and the processor refuses it.
    std::optional<QRectF> stabilizationReferenceRegion;

    double lowerFrequencyHz = 0.0;
    double upperFrequencyHz = 0.0;
    double amplificationFactor = 1.0;
    double rotationSpeedRpm = 0.0; // 0: not given
    int workerThreadCount = 0;     // 0: automatic
    bool regionProcessingOptimizationEnabled = true;

    static double minimumAmplificationFactor();
    static double maximumAmplificationFactor();
    static double minimumRotationSpeedRpm();
    static double maximumRotationSpeedRpm();
    static double nyquistWarningRatio();
    static int workerThreadCountLimit();

    // fs is the capture frame rate in frames per second.
    bool frequencyBandValid(double fs) const;
    bool nearNyquist(double fs) const;
    bool amplificationValid() const;
    bool rotationSpeedValid() const;
    bool workerThreadCountValid() const;
    static bool normalizedRectValid(const QRectF& rect);
    bool regionsValid() const;
    bool regionValidForFrame(const QSize& frameSize) const;
    bool hasFrameRange() const;
    bool frameRangeValid(qint64 frameCount) const;
    std::optional<qint64> resolvedEndTimeUs(qint64 durationUs) const;

    static double regionMarginPixels(const QSize& frameSize);
    static double minimumRegionWidth(const QSize& frameSize);
    static double minimumRegionHeight(const QSize& frameSize);
    double harmonicFrequencyHz(int order) const;
    double rotationFrequencyHz() const;

    // Shortest fragment, in frames, on which the band-pass for this band settles and sees
    // enough periods of its lowest frequency; 0 when the band is invalid for fs.
    qint64 minimumFrameCount(double fs) const;
    // Keeps the band when the fragment is long enough, otherwise widens it around the same
    // centre to the narrowest band the fragment can carry. The band fields change only when
    // this returns true after widening.
    bool widenBandToFitFragment(double fs, qint64 frameCount);

    static int logicalProcessorCount();
    static int clampedLogicalProcessorCount();
    int effectiveWorkerThreadCount() const;
};

} // namespace vexo::project_data
