#pragma once

#include "media/video_info.h"

#include <QString>

namespace vexo::ui::controllers {

// Outcome of one source analysis job: exactly one of succeeded, cancelled or failed (a
// default result is a failure without a message).
class VideoAnalysisResult {
public:
    static VideoAnalysisResult makeSucceeded(const VideoInfo& info)
    {
        VideoAnalysisResult result;
        result.m_info = info;
        result.m_succeeded = true;
        return result;
    }
    static VideoAnalysisResult makeCancelled()
    {
        VideoAnalysisResult result;
        result.m_cancelled = true;
        return result;
    }
    static VideoAnalysisResult makeFailed(const QString& message)
    {
        VideoAnalysisResult result;
        result.m_errorMessage = message;
        return result;
    }

    const VideoInfo& info() const { return m_info; }
    const QString& errorMessage() const { return m_errorMessage; }
    bool succeeded() const { return m_succeeded; }
    bool cancelled() const { return m_cancelled; }

private:
    VideoInfo m_info;
    QString m_errorMessage;
    bool m_succeeded = false;
    bool m_cancelled = false;
};

} // namespace vexo::ui::controllers
