#pragma once

#include "app/pipeline_job.h"
#include "zavara/processing_pipeline.h"
#include "zavara/video_processing_pipeline.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>

#include <atomic>
#include <memory>

namespace vexo::test_diagnostics {

// A pipeline whose runs wait at their start until the test releases them, whatever their
// cancel flag says, so a run stays busy (and cancelling) as long as the test needs. A released
// run that was cancelled meanwhile returns a cancelled result; otherwise the real pipeline runs.
class HeldPipeline {
public:
    struct Shared {
        QMutex mutex;
        QWaitCondition wake;
        bool released = false;
        std::atomic_int started{0};
    };

    ui::PipelineFactory factory() const
    {
        return [shared = m_shared] { return std::make_unique<Run>(shared); };
    }
    void release()
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->released = true;
        m_shared->wake.wakeAll();
    }
    int started() const { return m_shared->started.load(); }

private:
    class Run final : public processing::IProcessingPipeline {
    public:
        explicit Run(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
        project_data::ProcessingResult run(const project_data::ProcessingRequest& request,
                                           const project_data::ProcessingProgressCallback& progress,
                                           const project_data::CancellationCallback& cancel) override
        {
            ++m_shared->started;
            {
                QMutexLocker lock(&m_shared->mutex);
                // A failed test must not hold the controllers' teardown for long.
                const QDeadlineTimer deadline(20000);
                while (!m_shared->released && !deadline.hasExpired())
                    m_shared->wake.wait(&m_shared->mutex, 5);
            }
            if (cancel && cancel()) {
                project_data::ProcessingResult result;
                result.state = project_data::ProcessingState::Cancelled;
                return result;
            }
            processing::VideoProcessingPipeline pipeline;
            return pipeline.run(request, progress, cancel);
        }

    private:
        std::shared_ptr<Shared> m_shared;
    };

    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

} // namespace vexo::test_diagnostics
