#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QtGlobal>

namespace vexo {

// Where the packet of one frame lies in the file, as a decode from the first packet meets it.
// The demuxer's index and its time guesses can both be wrong in a damaged file; the bytes a
// frame was decoded from are not, so they tell whether a frame reached by seeking is the one
// the analysis counted under that index.
struct FramePacket {
    qint64 position = -1; // byte offset of the packet; -1 when the demuxer gave none
    int size = 0;         // bytes of the packet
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
    QList<FramePacket> framePackets;       // per frame, same order; empty when unknown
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
    bool hasFramePackets() const;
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
