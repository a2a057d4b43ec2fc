#pragma once

#include "media/processing_callbacks.h"
#include "video_analysis_result.h"
#include "media/video_info.h"

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

namespace vexo::ui::controllers {

class MediaRuntimeController;

// What an analysis pass gets from the job that runs it. All three are called on the pool
// thread of the job; the first two hand their values to the GUI thread themselves.
struct VideoAnalysisHooks {
    std::function<void(const QImage&)> firstFrame;
    std::function<void(double)> progress;
    project_data::CancellationCallback cancelled;
};

// One analysis pass over a file, run on a thread of Qt's global pool. It must not throw and
// must answer a cancellation by returning a cancelled result.
using VideoAnalysisRunner =
    std::function<VideoAnalysisResult(const QString& filePath, const VideoAnalysisHooks& hooks)>;

// The source video of the workspace: which file is open, how far its analysis has come and
// the analysed record every later step reads. Lives on the GUI thread; the analysis runs as
// a one-shot job on Qt's global pool, and at most one job runs at a time.
class VideoSessionController : public QObject {
    Q_OBJECT
    Q_PROPERTY(AnalysisState state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool progressKnown READ progressKnown NOTIFY progressChanged)
    Q_PROPERTY(bool cancelling READ cancelling NOTIFY stateChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(bool cancelled READ cancelled NOTIFY stateChanged)
    Q_PROPERTY(bool hasSource READ hasSource NOTIFY sourceChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY sourceChanged)
    Q_PROPERTY(QString filePath READ filePath NOTIFY sourceChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QString containerName READ containerName NOTIFY videoInfoChanged)
    Q_PROPERTY(QString codecName READ codecName NOTIFY videoInfoChanged)
    Q_PROPERTY(int frameWidth READ frameWidth NOTIFY videoInfoChanged)
    Q_PROPERTY(int frameHeight READ frameHeight NOTIFY videoInfoChanged)
    Q_PROPERTY(qlonglong durationUs READ durationUs NOTIFY videoInfoChanged)
    Q_PROPERTY(qlonglong playbackDurationUs READ playbackDurationUs NOTIFY videoInfoChanged)
    Q_PROPERTY(qlonglong frameCount READ frameCount NOTIFY videoInfoChanged)
    Q_PROPERTY(double nominalFrameRate READ nominalFrameRate NOTIFY videoInfoChanged)
    Q_PROPERTY(double playbackFrameRate READ playbackFrameRate NOTIFY videoInfoChanged)
    Q_PROPERTY(double detectedCaptureFrameRate READ detectedCaptureFrameRate NOTIFY videoInfoChanged)
    Q_PROPERTY(double captureFrameRate READ captureFrameRate NOTIFY videoInfoChanged)
    Q_PROPERTY(bool captureFrameRateKnown READ captureFrameRateKnown NOTIFY videoInfoChanged)
    Q_PROPERTY(bool captureFrameRateManual READ captureFrameRateManual NOTIFY videoInfoChanged)
    Q_PROPERTY(bool captureFrameRateRequired READ captureFrameRateRequired NOTIFY videoInfoChanged)
    Q_PROPERTY(bool captureTimingMapRequired READ captureTimingMapRequired NOTIFY videoInfoChanged)
    Q_PROPERTY(qlonglong estimatedRecordingDurationUs READ estimatedRecordingDurationUs
                   NOTIFY videoInfoChanged)
    Q_PROPERTY(double averageSlowZavaraFactor READ averageSlowZavaraFactor NOTIFY videoInfoChanged)
    Q_PROPERTY(double effectiveFrameRate READ effectiveFrameRate NOTIFY videoInfoChanged)
    Q_PROPERTY(bool variableFrameRate READ variableFrameRate NOTIFY videoInfoChanged)

public:
    enum AnalysisState {
        Empty = 0,
        Analyzing = 1,
        Cancelling = 2,
        Ready = 3,
        Error = 4,
        Cancelled = 5,
    };
    Q_ENUM(AnalysisState)

    // mediaRuntime is not owned and may be null (the session then refuses every analysis).
    explicit VideoSessionController(MediaRuntimeController* mediaRuntime,
                                    QObject* parent = nullptr);
    // As above with another analysis pass than the FFmpeg analyzer (a seam for tests).
    VideoSessionController(MediaRuntimeController* mediaRuntime, VideoAnalysisRunner runner,
                           QObject* parent = nullptr);
    // Cancels a running analysis and waits for its job without time limit; emits nothing.
    ~VideoSessionController() override;

    Q_INVOKABLE void openSource(const QUrl& fileUrl);
    Q_INVOKABLE void retryAnalysis();
    Q_INVOKABLE void cancelAnalysis();
    Q_INVOKABLE bool setCaptureFrameRate(double framesPerSecond);
    Q_INVOKABLE void clearCaptureFrameRateOverride();

    // Plain stores for the application controller's operation lock; no signal.
    void setOperationLocked(bool locked) { m_operationLocked = locked; }
    void setUnsavedResult(bool unsaved) { m_unsavedResult = unsaved; }

    // The analysed record; a default record in every state but Ready.
    const VideoInfo& videoInfo() const { return m_videoInfo; }

    AnalysisState state() const { return m_state; }
    bool busy() const { return m_state == Analyzing || m_state == Cancelling; }
    double progress() const { return m_progress; }
    bool progressKnown() const { return m_progressKnown; }
    bool cancelling() const { return m_state == Cancelling; }
    bool ready() const { return m_state == Ready; }
    bool hasError() const { return m_state == Error; }
    bool cancelled() const { return m_state == Cancelled; }
    bool hasSource() const { return !m_filePath.isEmpty(); }
    QString fileName() const { return m_fileName; }
    QString filePath() const { return m_filePath; }
    QString errorMessage() const { return m_errorMessage; }
    QString containerName() const { return m_videoInfo.containerName; }
    QString codecName() const { return m_videoInfo.codecName; }
    int frameWidth() const;
    int frameHeight() const;
    qlonglong durationUs() const { return m_videoInfo.durationUs; }
    qlonglong playbackDurationUs() const { return m_videoInfo.durationUs; }
    qlonglong frameCount() const { return m_videoInfo.frameCount; }
    double nominalFrameRate() const { return m_videoInfo.nominalFrameRate; }
    double playbackFrameRate() const { return m_videoInfo.playbackFrameRate(); }
    double detectedCaptureFrameRate() const { return m_videoInfo.detectedCaptureFrameRate; }
    double captureFrameRate() const { return m_videoInfo.captureFrameRate; }
    bool captureFrameRateKnown() const { return m_videoInfo.captureFrameRateKnown(); }
    bool captureFrameRateManual() const { return m_videoInfo.captureFrameRateManual; }
    bool captureFrameRateRequired() const;
    bool captureTimingMapRequired() const { return m_videoInfo.captureTimingMapRequired(); }
    qlonglong estimatedRecordingDurationUs() const
    {
        return m_videoInfo.estimatedRecordingDurationUs();
    }
    double averageSlowZavaraFactor() const { return m_videoInfo.averageSlowZavaraFactor(); }
    double effectiveFrameRate() const { return m_videoInfo.effectiveFrameRate(); }
    bool variableFrameRate() const { return m_videoInfo.variableFrameRate; }

signals:
    void progressChanged();
    void firstFrameReady(QImage image);
    void stateChanged();
    void sourceChanged();
    void videoInfoChanged();
    void errorMessageChanged();

private:
    // Raised on the GUI thread, read by the job and by FFmpeg's interrupt callback; never
    // reset, so each run has its own.
    using CancelFlag = std::shared_ptr<std::atomic_bool>;

    void failOpen(const QString& fileName, const QString& message);
    void startAnalysis();
    void launchJob(const QString& path);
    bool isCurrentRun(const CancelFlag& flag) const;
    void onFirstFrame(const QImage& image, const CancelFlag& flag);
    void onProgress(double value, const CancelFlag& flag);
    void onAnalysisFinished();
    void setErrorMessage(const QString& message);
    void resetVideoInfo();
    void setState(AnalysisState state);

    bool m_operationLocked = false;
    bool m_unsavedResult = false;
    MediaRuntimeController* m_mediaRuntime = nullptr;
    VideoAnalysisRunner m_runner;
    QFutureWatcher<VideoAnalysisResult> m_analysisWatcher;
    CancelFlag m_cancelFlag;
    VideoInfo m_videoInfo;
    AnalysisState m_state = Empty;
    QString m_fileName;
    QString m_filePath;
    QString m_errorMessage;
    double m_progress = 0.0;
    bool m_progressKnown = false;
};

} // namespace vexo::ui::controllers
