#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QtGlobal>

namespace vexo {

// What one frame was, as the analysis's decode from the first packet met it: where its packet
// lies in the file and a digest of its picture. The demuxer's index and FFmpeg's guess of a
// frame's time can both be wrong in a damaged file; the bytes a frame was decoded from are not,
// and the digest tells a picture decoded as in the analysis from one concealed otherwise. So they
// tell whether a frame reached by seeking is the one the analysis counted under that index.
struct FrameSignature {
    qint64 packetPosition = -1; // byte offset of the packet; -1 when the demuxer gave none
    int packetSize = 0;         // bytes of the packet
    quint64 pictureDigest = 0;  // 0 when none was taken
};

// One analysed video: where it is, what it holds, how fast it plays and was recorded,
// and the presentation time of every frame. Cheap to copy: the timestamp list is shared.
struct VideoInfo {
    QString filePath;
    QString containerName;
    QString codecName;
    QSize frameSize;                       // upright size (swapped for 90/270 rotations)
    qint64 durationUs = 0;
    qint64 frameCount = 0;
    double nominalFrameRate = 0.0;
    double detectedCaptureFrameRate = 0.0;
    double captureFrameRate = 0.0;
    bool captureFrameRateManual = false;
    bool slowZavaraPlaybackIntent = false;
    bool variableFrameRate = false;
    QList<qint64> frameTimestamps;         // stream time-base ticks, decoding order
    QList<FrameSignature> frameSignatures; // per frame, same order; empty when unknown
    double timeBaseSeconds = 0.0;
    qint64 uniformStartFrame = -1;
    qint64 totalMs = 0;
    qint64 metadataMs = 0;
    qint64 decodeMs = 0;
    qint64 timingMs = 0;
    int decoderThreadLimit = 1;

    bool hasValidFrameSize() const;
    bool hasTimingInformation() const;
    bool captureFrameRateKnown() const;
    bool hasFrameTimestamps() const;
    bool hasFrameSignatures() const;
    double playbackFrameRate() const;
    double effectiveFrameRate() const;
    bool captureTimingMapRequired() const;
    qint64 estimatedRecordingDurationUs() const;
    double averageSlowZavaraFactor() const;
    QString frameTimingWarning(qint64 startFrame, qint64 endFrameExclusive) const;
    bool hasUniformFrameTiming(qint64 startFrame, qint64 endFrameExclusive) const;

    // Called once by the analyzer after frameTimestamps and frameCount are filled.
    void evaluateFrameTiming(double timeBaseSeconds);
};

} // namespace vexo
