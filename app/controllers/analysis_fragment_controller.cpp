#include "analysis_fragment_controller.h"

#include "video_session_controller.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexo::ui::controllers {

namespace {

constexpr double kRateTolerance = 1e-9;
// 2^63 as a double: the first value that no longer converts to a qint64.
constexpr double kQint64Ceiling = 9223372036854775808.0;

} // namespace

AnalysisFragmentController::AnalysisFragmentController(VideoSessionController* videoSession,
                                                       QObject* parent)
    : QObject(parent)
    , m_videoSession(videoSession)
{
    Q_ASSERT(videoSession != nullptr);
    connect(videoSession, &VideoSessionController::sourceChanged, this,
            &AnalysisFragmentController::refresh);
    connect(videoSession, &VideoSessionController::stateChanged, this,
            &AnalysisFragmentController::refresh);
    connect(videoSession, &VideoSessionController::videoInfoChanged, this,
            &AnalysisFragmentController::refresh);
    refresh();
}

bool AnalysisFragmentController::setRangeFrames(qlonglong startFrame, qlonglong endFrameExclusive)
{
    if (m_locked || m_frameCount < 2)
        return false;
    return storeRange(startFrame, endFrameExclusive);
}

bool AnalysisFragmentController::setStartFrame(qlonglong frameIndex)
{
    return setRangeFrames(frameIndex, m_endFrameExclusive);
}

bool AnalysisFragmentController::setEndFrameInclusive(qlonglong frameIndex)
{
    if (m_locked || m_frameCount < 2)
        return false;
    // Any index at or past the last frame selects through the end; this also keeps
    // frameIndex + 1 from overflowing.
    const qint64 endExclusive =
        frameIndex >= m_frameCount ? m_frameCount : static_cast<qint64>(frameIndex) + 1;
    return storeRange(std::clamp<qint64>(m_startFrame, 0, m_frameCount - 2), endExclusive);
}

void AnalysisFragmentController::clearRange()
{
    if (m_locked || m_frameCount < 2)
        return;
    if (m_startFrame == 0 && m_endFrameExclusive == m_frameCount && !m_rangeCustomized)
        return;
    m_startFrame = 0;
    m_endFrameExclusive = m_frameCount;
    m_rangeCustomized = false;
    emit rangeChanged();
}

// The end always gets the room it needs: a start too close to the end pushes the end
// forward (up to the frame count), a start past frameCount - 2 is pulled back.
bool AnalysisFragmentController::storeRange(qint64 startFrame, qint64 endFrameExclusive)
{
    const qint64 start = std::clamp<qint64>(startFrame, 0, m_frameCount - 2);
    const qint64 end =
        endFrameExclusive > m_frameCount ? m_frameCount : std::max(endFrameExclusive, start + 2);
    if (start == m_startFrame && end == m_endFrameExclusive && m_rangeCustomized)
        return true;
    m_startFrame = start;
    m_endFrameExclusive = end;
    m_rangeCustomized = true;
    emit rangeChanged();
    return true;
}

bool AnalysisFragmentController::autoStartAdjusted() const
{
    return !m_rangeCustomized && m_startFrame > 0 && selectionValid();
}

bool AnalysisFragmentController::selectionValid() const
{
    return m_frameCount > 1 && m_startFrame >= 0 && m_endFrameExclusive <= m_frameCount
           && m_endFrameExclusive - m_startFrame >= 2;
}

bool AnalysisFragmentController::physicalTimingAvailable() const
{
    return selectionValid() && m_videoSession->captureFrameRateKnown();
}

qlonglong AnalysisFragmentController::selectedFrameCount() const
{
    return selectionValid() ? m_endFrameExclusive - m_startFrame : 0;
}

qlonglong AnalysisFragmentController::playbackStartUs() const
{
    return selectionValid() ? frameTimeUs(m_startFrame) : 0;
}

qlonglong AnalysisFragmentController::playbackEndUs() const
{
    return selectionValid() ? frameTimeUs(m_endFrameExclusive) : 0;
}

qlonglong AnalysisFragmentController::playbackDurationUs() const
{
    if (!selectionValid())
        return 0;
    return std::max<qint64>(0, frameTimeUs(m_endFrameExclusive) - frameTimeUs(m_startFrame));
}

qlonglong AnalysisFragmentController::physicalDurationUs() const
{
    if (!physicalTimingAvailable())
        return 0;
    const double frames = static_cast<double>(m_endFrameExclusive - m_startFrame);
    const double durationUs = frames * 1'000'000.0 / m_videoSession->captureFrameRate();
    // A capture rate typed as a minute fraction of a frame per second gives a duration no
    // qint64 holds; llround's result would then be meaningless.
    if (!(durationUs < kQint64Ceiling))
        return 0;
    return std::llround(durationUs);
}

// Time of a frame on the playback clock, capped at the source's duration.
qint64 AnalysisFragmentController::frameTimeUs(qint64 frameIndex) const
{
    const double rate = m_videoSession->playbackFrameRate();
    if (!std::isfinite(rate) || rate <= 0.0)
        return 0;
    const qint64 timeUs = std::llround(static_cast<double>(frameIndex) * 1'000'000.0 / rate);
    const qint64 durationUs = m_videoSession->durationUs();
    if (durationUs < timeUs)
        return durationUs;
    return std::max<qint64>(timeUs, 0);
}

// Runs on every source, state and record change of the session, whatever the lock says.
void AnalysisFragmentController::refresh()
{
    QString path;
    qint64 frameCount = 0;
    qint64 durationUs = 0;
    double playbackRate = 0.0;
    double captureRate = 0.0;
    bool captureRateKnown = false;
    bool timingMapRequired = false;
    if (m_videoSession->ready() && m_videoSession->frameCount() > 1) {
        path = m_videoSession->filePath();
        frameCount = m_videoSession->frameCount();
        durationUs = m_videoSession->durationUs();
        playbackRate = m_videoSession->playbackFrameRate();
        captureRate = m_videoSession->captureFrameRate();
        captureRateKnown = m_videoSession->captureFrameRateKnown();
        timingMapRequired = m_videoSession->captureTimingMapRequired();
    }

    const bool sourceChanged = path != m_sourcePath || frameCount != m_frameCount;
    const bool timingChanged = durationUs != m_durationUs
                               || std::abs(m_playbackFrameRate - playbackRate) > kRateTolerance
                               || std::abs(m_captureFrameRate - captureRate) > kRateTolerance
                               || captureRateKnown != m_captureFrameRateKnown
                               || timingMapRequired != m_captureTimingMapRequired;
    if (!sourceChanged && !timingChanged)
        return;

    m_sourcePath = path;
    m_frameCount = frameCount;
    m_durationUs = durationUs;
    m_playbackFrameRate = playbackRate;
    m_captureFrameRate = captureRate;
    m_captureFrameRateKnown = captureRateKnown;
    m_captureTimingMapRequired = timingMapRequired;

    if (sourceChanged) {
        // A file that starts with irregular timing opens on its uniformly timed tail.
        const qint64 uniformStart =
            frameCount > 1 ? m_videoSession->videoInfo().uniformStartFrame : 0;
        m_startFrame = uniformStart > 0 ? uniformStart : 0;
        m_endFrameExclusive = frameCount;
        m_rangeCustomized = false;
    }
    emit rangeChanged();
}

} // namespace vexo::ui::controllers
