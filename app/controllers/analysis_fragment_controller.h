#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace vexo::ui::controllers {

class VideoSessionController;

// The analysed fragment of the source video, a half-open frame range [start, endExclusive)
// of at least two frames, with its times on the playback clock and in capture time. Follows
// the video session: a new source resets the range, a timing change is re-announced. GUI
// thread only.
class AnalysisFragmentController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available NOTIFY rangeChanged)
    Q_PROPERTY(bool rangeCustomized READ rangeCustomized NOTIFY rangeChanged)
    Q_PROPERTY(bool autoStartAdjusted READ autoStartAdjusted NOTIFY rangeChanged)
    Q_PROPERTY(bool selectionValid READ selectionValid NOTIFY rangeChanged)
    Q_PROPERTY(bool physicalTimingAvailable READ physicalTimingAvailable NOTIFY rangeChanged)
    Q_PROPERTY(qlonglong startFrame READ startFrame NOTIFY rangeChanged)
    Q_PROPERTY(qlonglong endFrameExclusive READ endFrameExclusive NOTIFY rangeChanged)
    Q_PROPERTY(qlonglong selectedFrameCount READ selectedFrameCount NOTIFY rangeChanged)
    Q_PROPERTY(qlonglong playbackStartUs READ playbackStartUs NOTIFY rangeChanged)
    Q_PROPERTY(qlonglong playbackEndUs READ playbackEndUs NOTIFY rangeChanged)
    Q_PROPERTY(qlonglong playbackDurationUs READ playbackDurationUs NOTIFY rangeChanged)
    Q_PROPERTY(qlonglong physicalDurationUs READ physicalDurationUs NOTIFY rangeChanged)

public:
    // videoSession is not owned and must outlive the fragment.
    explicit AnalysisFragmentController(VideoSessionController* videoSession,
                                        QObject* parent = nullptr);

    // The setters refuse (false) while locked or without a usable video; other values are
    // clamped, never refused.
    Q_INVOKABLE bool setRangeFrames(qlonglong startFrame, qlonglong endFrameExclusive);
    Q_INVOKABLE bool setStartFrame(qlonglong frameIndex);
    Q_INVOKABLE bool setEndFrameInclusive(qlonglong frameIndex);
    Q_INVOKABLE void clearRange();

    // Plain store for the application controller's operation lock; no signal.
    void setLocked(bool locked) { m_locked = locked; }

    bool available() const { return m_frameCount > 1; }
    bool rangeCustomized() const { return m_rangeCustomized; }
    bool autoStartAdjusted() const;
    bool selectionValid() const;
    bool physicalTimingAvailable() const;
    qlonglong startFrame() const { return m_startFrame; }
    qlonglong endFrameExclusive() const { return m_endFrameExclusive; }
    qlonglong selectedFrameCount() const;
    qlonglong playbackStartUs() const;
    qlonglong playbackEndUs() const;
    qlonglong playbackDurationUs() const;
    qlonglong physicalDurationUs() const;

signals:
    void rangeChanged();

private:
    void refresh();
    bool storeRange(qint64 startFrame, qint64 endFrameExclusive);
    qint64 frameTimeUs(qint64 frameIndex) const;

    bool m_locked = false;
    VideoSessionController* m_videoSession = nullptr;
    QString m_sourcePath;
    qint64 m_frameCount = 0;
    qint64 m_durationUs = 0;
    qint64 m_startFrame = 0;
    qint64 m_endFrameExclusive = 0;
    double m_playbackFrameRate = 0.0;
    double m_captureFrameRate = 0.0;
    bool m_captureFrameRateKnown = false;
    bool m_captureTimingMapRequired = false;
    bool m_rangeCustomized = false;
};

} // namespace vexo::ui::controllers
