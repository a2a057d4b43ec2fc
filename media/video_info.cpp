/*
 * Derives rates, durations and timing regularity from the record of an analysed video.
 * evaluateFrameTiming judges the whole video once and stores the time base; hasUniformFrameTiming
 * later uses that base to judge a fragment, and frameTimingWarning turns the answer into text.
 * Both judgements compare frame intervals with their median under the same tolerance. Without a
 * positive time base or a full timestamp list, the fragment check falls back to variableFrameRate.
 */
#include "video_info.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vexo {

namespace {

bool finitePositive(double value)
{
    return std::isfinite(value) && value > 0.0;
}

// The capture rate differs from the playback rate by more than 2 % (at least 0.01 fps).
bool captureDiffersFromPlayback(double capture, double playback)
{
    // At 30 fps the allowed difference is 0.6 fps; the 0.01 floor takes over below 0.5 fps. An
    // unknown playback rate counts as no difference.
    return finitePositive(playback) && std::abs(capture - playback) > std::max(0.02 * playback, 0.01);
}

// Median as the element at n / 2 after an nth-element selection (the upper middle for even n).
double medianInterval(std::vector<double> intervals)
{
    // The list must not be empty, since the element is dereferenced. It is taken by value because
    // nth_element reorders it, while the callers still need their intervals in frame order.
    const auto middle = intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2);
    std::nth_element(intervals.begin(), middle, intervals.end());
    return *middle;
}

double intervalTolerance(double median)
{
    // A median of 0.04 s allows 0.0008 s either way; below 0.005 s the floor of 0.1 ms applies.
    return std::max(0.02 * median, 0.0001);
}

// Intervals of frames first .. last (inclusive, first >= 1), in seconds; false when one of them
// is not finite or not positive.
bool collectIntervals(const QList<qint64>& timestamps, double timeBase, qint64 first, qint64 last,
                      std::vector<double>* out)
{
    // An empty range succeeds with an empty list, so callers must check for that before taking a
    // median. The caller also keeps last below the size of timestamps.
    out->clear();
    if (last < first)
        return true;
    out->reserve(static_cast<std::size_t>(last - first + 1));
    for (qint64 i = first; i <= last; ++i) {
        // Two hostile timestamps can be further apart than a qint64 holds: such a step is taken
        // in floating point instead.
        qint64 ticks = 0;
        const double step = __builtin_sub_overflow(timestamps[i], timestamps[i - 1], &ticks)
            ? static_cast<double>(timestamps[i]) - static_cast<double>(timestamps[i - 1])
            : static_cast<double>(ticks);
        const double interval = step * timeBase;
        // A repeated timestamp gives an interval of 0 and a backward one a negative interval;
        // either rejects the whole range.
        if (!finitePositive(interval))
            return false;
        out->push_back(interval);
    }
    return true;
}

} // namespace

bool VideoInfo::hasValidFrameSize() const
{
    return frameSize.width() > 0 && frameSize.height() > 0;
}

bool VideoInfo::hasTimingInformation() const
{
    return (captureFrameRate > 0.0 || nominalFrameRate > 0.0) && (durationUs > 0 || frameCount > 0);
}

bool VideoInfo::captureFrameRateKnown() const
{
    return finitePositive(captureFrameRate);
}

bool VideoInfo::hasFrameTimestamps() const
{
    // A partial list counts as none, because entries are matched to frames by index.
    return frameCount > 0 && frameTimestamps.size() == frameCount;
}

bool VideoInfo::hasFrameSignatures() const
{
    return frameCount > 0 && frameSignatures.size() == frameCount;
}

double VideoInfo::playbackFrameRate() const
{
    // The measured average wins over the nominal rate: 300 frames in 10 s give 30 fps.
    if (frameCount > 0 && durationUs > 0)
        return static_cast<double>(frameCount) * 1000000.0 / static_cast<double>(durationUs);
    return nominalFrameRate;
}

double VideoInfo::effectiveFrameRate() const
{
    return captureFrameRate > 0.0 ? captureFrameRate : nominalFrameRate;
}

bool VideoInfo::captureTimingMapRequired() const
{
    // A capture rate of 240 fps played at 30 fps differs by 210, far over the 0.6 allowed, so a
    // map is required.
    return finitePositive(captureFrameRate) && captureDiffersFromPlayback(captureFrameRate, playbackFrameRate());
}

qint64 VideoInfo::estimatedRecordingDurationUs() const
{
    if (!finitePositive(captureFrameRate))
        return 0;
    // An estimate is given only when capture and playback rates agree; 0 means there is none, and
    // averageSlowZavaraFactor then returns 0 too.
    if (captureDiffersFromPlayback(captureFrameRate, playbackFrameRate()))
        return 0;
    if (frameCount > 0)
        return std::llround(static_cast<double>(frameCount) * 1000000.0 / captureFrameRate);
    return 0;
}

double VideoInfo::averageSlowZavaraFactor() const
{
    const qint64 recording = estimatedRecordingDurationUs();
    if (durationUs > 0 && recording > 0)
        return static_cast<double>(durationUs) / static_cast<double>(recording);
    return 0.0;
}

QString VideoInfo::frameTimingWarning(qint64 startFrame, qint64 endFrameExclusive) const
{
    // The bounds are tested first because hasUniformFrameTiming indexes the timestamps without
    // checking them. Fewer than two frames have no interval to judge, so they give no warning.
    if (startFrame < 0 || frameCount < endFrameExclusive || endFrameExclusive - startFrame < 2
        || hasUniformFrameTiming(startFrame, endFrameExclusive)) {
        return {};
    }
    return QCoreApplication::translate(
        "VideoInfo",
        "Frame timing is irregular or could not be verified in the selected fragment. You can continue: "
        "calculation treats frames as equally spaced at the entered capture frame rate. Frequencies, band "
        "powers and relative phases may be distorted, and amplification may produce artifacts. Assess "
        "whether the recording is suitable for your task.");
}

bool VideoInfo::hasUniformFrameTiming(qint64 startFrame, qint64 endFrameExclusive) const
{
    if (!hasFrameTimestamps() || !finitePositive(timeBaseSeconds))
        return !variableFrameRate;
    std::vector<double> intervals;
    // Starts at startFrame + 1 to leave out the step leading into the fragment: for frames 10 up
    // to but not including 13, only the intervals of 11 and 12 count.
    if (!collectIntervals(frameTimestamps, timeBaseSeconds, startFrame + 1, endFrameExclusive - 1, &intervals))
        return false;
    if (intervals.empty())
        return true;
    // The median is the fragment's own, so a steady stretch passes even if its rate differs from
    // the rest of the video.
    const double median = medianInterval(intervals);
    const double tolerance = intervalTolerance(median);
    return std::all_of(intervals.begin(), intervals.end(),
                       [&](double interval) { return std::abs(interval - median) <= tolerance; });
}

void VideoInfo::evaluateFrameTiming(double timeBase)
{
    // Reset first, so each early return leaves -1, meaning no uniform start was found. Those
    // returns leave variableFrameRate unchanged.
    uniformStartFrame = -1;
    timeBaseSeconds = timeBase;
    if (!hasFrameTimestamps() || frameCount < 2 || !finitePositive(timeBase))
        return;

    std::vector<double> intervals;
    if (!collectIntervals(frameTimestamps, timeBase, 1, frameCount - 1, &intervals))
        return;

    const double median = medianInterval(intervals);
    const double tolerance = intervalTolerance(median);
    // intervals[k] is the interval of frame k + 1.
    qint64 j = frameCount - 1;
    // Walks back from the last frame while intervals fit the median. If frame 20 of 100 is the
    // last with a bad interval, j stops at 20, and every later interval is within tolerance.
    while (j > 0 && std::abs(intervals[static_cast<std::size_t>(j - 1)] - median) <= tolerance)
        --j;

    variableFrameRate = (j != 0);
    if (j == 0) {
        uniformStartFrame = 0;
        return;
    }
    const qint64 tail = frameCount - j;
    // The steady tail must hold at least 32 frames and be no shorter than what precedes it. With
    // 100 frames, j = 20 leaves 80 and is accepted; j = 60 leaves 40 and is not.
    if (tail >= 32 && tail >= j)
        uniformStartFrame = j;
}

} // namespace vexo
