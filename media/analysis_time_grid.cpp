/*
 * Judges during decoding whether the frames of a video are evenly spaced, and estimates progress.
 * addFrame takes each frame in turn and compares its time with the previous one; applyTo then
 * copies the verdict and lists out. Irregular and non-increasing are separate findings: uneven but
 * rising times are still handed on.
 */
#include "analysis_time_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexo::media {

// At 25 fps the interval is 0.04 s and the tolerance 0.0008 s; at 500 fps 2 % would be 0.00004 s,
// so the floor of 0.0001 s applies.
AnalysisTimeGrid::AnalysisTimeGrid(double nominalFrameRate, double timeBaseSeconds, qint64 declaredFrameCount,
                                   qint64 durationUs)
    : m_timeBase(timeBaseSeconds)
    , m_expectedInterval(nominalFrameRate > 0.0 ? 1.0 / nominalFrameRate : 0.0)
    , m_tolerance(std::max(0.02 * m_expectedInterval, 0.0001))
    , m_declaredFrameCount(declaredFrameCount)
    , m_durationUs(durationUs)
{
    // The declared count comes from the file: a hint for the allocation, not a promise.
    if (declaredFrameCount > 0) {
        // Caps the reservation at 1048576 entries, so a huge declared count cannot demand the
        // memory; longer lists simply grow.
        m_timestamps.reserve(std::min<qint64>(declaredFrameCount, qint64(1) << 20));
        m_signatures.reserve(m_timestamps.capacity());
    }
}

void AnalysisTimeGrid::addFrame(std::optional<qint64> timestamp, const FrameSignature& signature)
{
    ++m_frames;
    m_signatures.append(signature);
    if (!timestamp || (!m_timestamps.isEmpty() && *timestamp <= m_timestamps.constLast()))
        m_strictlyIncreasing = false;
    // A missing time is kept as a placeholder; the list is dropped in applyTo anyway.
    m_timestamps.append(timestamp.value_or(std::numeric_limits<qint64>::min()));

    if (!timestamp) {
        m_irregular = true;
        // m_previous stays untouched, so the next interval is measured from the last frame that
        // had a time.
        return;
    }
    const double seconds = static_cast<double>(*timestamp) * m_timeBase;
    if (!std::isfinite(seconds)) {
        m_irregular = true;
    } else if (m_hasPrevious) {
        const double interval = seconds - m_previous;
        if (interval <= 0.0
            || (m_expectedInterval > 0.0 && std::abs(interval - m_expectedInterval) > m_tolerance)) {
            m_irregular = true;
        }
    }
    m_previous = seconds;
    m_hasPrevious = true;
    if (!m_hasFirst) {
        m_first = seconds;
        m_hasFirst = true;
    }
}

double AnalysisTimeGrid::progress() const
{
    double value = -1.0;
    if (m_declaredFrameCount > 0)
        value = static_cast<double>(m_frames) / static_cast<double>(m_declaredFrameCount);
    else if (m_durationUs > 0 && m_hasFirst)
        value = (m_previous - m_first) * 1000000.0 / static_cast<double>(m_durationUs);
    if (!std::isfinite(value) || value < 0.0)
        return -1.0;
    return std::min(value, 0.99);
}

void AnalysisTimeGrid::applyTo(VideoInfo* info) const
{
    info->variableFrameRate = m_irregular || m_frames < 2 || !m_hasFirst;
    if (m_frames >= 1)
        info->frameCount = m_frames;
    info->frameTimestamps = m_strictlyIncreasing ? m_timestamps : QList<qint64>();
    info->frameSignatures = m_signatures;
}

double AnalysisTimeGrid::detectedCaptureFrameRate(bool variableFrameRate, bool slowPlaybackIntent,
                                                  double nominalFrameRate, double realBaseFrameRate)
{
    // Written as a negation so that a NaN rate is refused too.
    if (variableFrameRate || slowPlaybackIntent || !(nominalFrameRate > 0.0))
        return 0.0;
    // 29.97 against 30 differs by 0.03, within 0.6, and agrees; 60 against 30 does not.
    if (realBaseFrameRate > 0.0
        && std::abs(realBaseFrameRate - nominalFrameRate) > std::max(0.02 * nominalFrameRate, 0.01)) {
        return 0.0;
    }
    return nominalFrameRate;
}

} // namespace vexo::media
