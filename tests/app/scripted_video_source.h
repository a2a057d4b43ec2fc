#pragma once

#include "tests/support/frame_index_code.h"
#include "app/playback/playback_worker.h"
#include "media/video_source.h"

#include <QCoreApplication>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QSize>
#include <QString>

#include <atomic>
#include <cmath>
#include <memory>

namespace vexo::test_support {

// How a scripted file source behaves. Frame i is a grey picture carrying index i.
struct SourceScript {
    bool failOpen = false;
    QString openError;
    bool endBeforeFirstFrame = false;
    qint64 readErrorAt = -1; // reading or skipping this frame fails
    QString readError;
    bool failSeek = false;
    QString seekError;
};

// A file source without FFmpeg for the failure paths of playback: serves frames of the
// record it was opened with, as the scripted behaviour says. Runs on the playback thread.
class ScriptedVideoSource final : public media::IVideoSource {
public:
    ScriptedVideoSource(SourceScript script, project_data::CancellationCallback cancel)
        : m_script(std::move(script))
        , m_cancel(std::move(cancel))
    {
    }

    bool open(const QString&, QString* error) override { return fail(error, m_script.openError); }
    bool openPrepared(const VideoInfo& info, QString* error) override
    {
        if (m_cancel && m_cancel()) {
            m_cancelled = true;
            return fail(error, QStringLiteral("cancelled"));
        }
        if (m_script.failOpen)
            return fail(error, m_script.openError);
        m_info = info;
        m_next = 0;
        m_open = true;
        return true;
    }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    const VideoInfo& videoInfo() const override { return m_info; }
    bool seekToTimeUs(qint64, QString* error) override { return fail(error, QString()); }
    bool seekToFrame(qint64 frameIndex, QString* error) override
    {
        if (m_script.failSeek)
            return fail(error, m_script.seekError);
        if (!m_open || frameIndex < 0 || frameIndex >= m_info.frameCount)
            return fail(error, QStringLiteral("scripted seek outside the video"));
        m_next = frameIndex;
        return true;
    }
    media::ReadStatus readFrame(media::VideoFrame* frame, QString* error) override
    {
        const media::ReadStatus status = advance(error);
        if (status == media::ReadStatus::Frame) {
            frame->image = QImage(m_info.frameSize, QImage::Format_RGBA8888);
            frame->image.fill(Qt::gray);
            paintFrameIndex(frame->image, m_next - 1);
            frame->frameIndex = m_next - 1;
            frame->timestampUs = timeUs(m_next - 1);
        }
        return status;
    }
    media::ReadStatus skipFrame(qint64* frameIndex, qint64* timestampUs, QString* error) override
    {
        const media::ReadStatus status = advance(error);
        if (status == media::ReadStatus::Frame) {
            if (frameIndex != nullptr)
                *frameIndex = m_next - 1;
            if (timestampUs != nullptr)
                *timestampUs = timeUs(m_next - 1);
        }
        return status;
    }
    bool isCancelled() const override { return m_cancelled; }

private:
    static bool fail(QString* error, const QString& text)
    {
        if (error != nullptr)
            *error = text;
        return false;
    }

    media::ReadStatus advance(QString* error)
    {
        if (!m_open)
            return media::ReadStatus::Error;
        if (m_script.endBeforeFirstFrame || m_next >= m_info.frameCount)
            return media::ReadStatus::EndOfVideo;
        if (m_next == m_script.readErrorAt) {
            fail(error, m_script.readError);
            return media::ReadStatus::Error;
        }
        ++m_next;
        return media::ReadStatus::Frame;
    }

    qint64 timeUs(qint64 index) const
    {
        const double rate = m_info.nominalFrameRate;
        return rate > 0.0 ? std::llround(static_cast<double>(index) * 1e6 / rate) : 0;
    }

    SourceScript m_script;
    project_data::CancellationCallback m_cancel;
    VideoInfo m_info;
    qint64 m_next = 0;
    bool m_open = false;
    bool m_cancelled = false;
};

// A source factory that plays the current script and remembers every cancellation callback it
// handed out, so a test can see whether an old source's flag was raised. Shared between the
// test thread and the playback thread.
class ScriptedSourceFactory {
public:
    void setScript(const SourceScript& script)
    {
        QMutexLocker lock(&m_mutex);
        m_script = script;
    }

    // Wraps another factory (the real file source) and only records the callbacks.
    void setInner(ui::playback::PlaybackSourceFactory inner)
    {
        QMutexLocker lock(&m_mutex);
        m_inner = std::move(inner);
    }

    // Back to a plain scripted source and no recorded callbacks.
    void reset()
    {
        QMutexLocker lock(&m_mutex);
        m_script = {};
        m_inner = {};
        m_callbacks.clear();
    }

    int sourcesMade() const
    {
        QMutexLocker lock(&m_mutex);
        return m_callbacks.size();
    }

    bool cancelRequested(int source) const
    {
        QMutexLocker lock(&m_mutex);
        return m_callbacks.at(source)();
    }

    ui::playback::PlaybackSourceFactory factory()
    {
        return [this](const project_data::CancellationCallback& cancel,
                      int threads) -> std::unique_ptr<media::IVideoSource> {
            QMutexLocker lock(&m_mutex);
            m_callbacks.append(cancel);
            if (m_inner)
                return m_inner(cancel, threads);
            return std::make_unique<ScriptedVideoSource>(m_script, cancel);
        };
    }

private:
    mutable QMutex m_mutex;
    SourceScript m_script;
    ui::playback::PlaybackSourceFactory m_inner;
    QList<project_data::CancellationCallback> m_callbacks;
};

} // namespace vexo::test_support
