#pragma once

#include "video_info.h"

#include <QList>
#include <QtGlobal>

#include <optional>

namespace vexo::media {

// The frame-time bookkeeping of the analyzer's decoding pass, kept apart from the FFmpeg calls:
// each decoded frame's best-effort timestamp and signature go in (in decoding order), and out come
// the timestamp and signature lists, the irregularity verdict of the pass and the progress value
// to report.
class AnalysisTimeGrid {
public:
    // nominalFrameRate gives the expected interval (none when not > 0); declaredFrameCount and
    // durationUs (0 when the file declares none) drive the progress value.
    AnalysisTimeGrid(double nominalFrameRate, double timeBaseSeconds, qint64 declaredFrameCount,
                     qint64 durationUs);

    // One decoded frame; timestamp in stream ticks, nullopt when the frame has none.
    void addFrame(std::optional<qint64> timestamp, const FrameSignature& signature = {});

    qint64 frameCount() const { return m_frames; }
    // Share of the pass done: -1 when unknown, never above 0.99.
    double progress() const;

    // Writes the pass's verdict into the record: variableFrameRate (irregular, fewer than two
    // frames, or no timestamp at all), frameCount (when a frame was decoded) and the timestamp
    // list (emptied when the times were missing or did not increase strictly), and the signature list.
    void applyTo(VideoInfo* info) const;

    // The capture rate that analysis may trust: the nominal rate of a uniformly timed file that
    // does not ask for slowed playback and whose real base rate (when known) agrees with it within
    // 2 % (at least 0.01); else 0.
    static double detectedCaptureFrameRate(bool variableFrameRate, bool slowPlaybackIntent,
                                           double nominalFrameRate, double realBaseFrameRate);

private:
    double m_timeBase;
    double m_expectedInterval;
    double m_tolerance;
    qint64 m_declaredFrameCount;
    qint64 m_durationUs;

    qint64 m_frames = 0;
    QList<qint64> m_timestamps;
    QList<FrameSignature> m_signatures;
    bool m_strictlyIncreasing = true;
    bool m_irregular = false;
    bool m_hasPrevious = false;
    double m_previous = 0.0;
    bool m_hasFirst = false;
    double m_first = 0.0;
};

} // namespace vexo::media
