#include "worker_pool.h"

#include <QRunnable>
#include <QSemaphore>
#include <QThread>

#include <exception>
#include <limits>
#include <vector>

namespace vexo::zavara_core {

namespace {

constexpr qint64 kCostPerChunk = 65536;

// One chunk of a parallelFor call. The pool deletes it after run(); the exception slots and
// the semaphore belong to the caller's stack frame, which waits for every started chunk before
// it returns, so they outlive the task.
class ChunkTask final : public QRunnable {
public:
    ChunkTask(ParallelBody body, int begin, int end, std::exception_ptr* slot, QSemaphore* finished)
        : m_body(std::move(body)), m_begin(begin), m_end(end), m_slot(slot), m_finished(finished)
    {
        setAutoDelete(true);
    }

    void run() override
    {
        try {
            m_body(m_begin, m_end);
        } catch (...) {
            *m_slot = std::current_exception();
        }
        m_finished->release();
    }

private:
    ParallelBody m_body;
    int m_begin;
    int m_end;
    std::exception_ptr* m_slot;
    QSemaphore* m_finished;
};

} // namespace

WorkerPool::WorkerPool() : m_pool(std::make_unique<QThreadPool>())
{
    m_pool->setExpiryTimeout(-1);
    m_pool->setThreadPriority(QThread::LowPriority);
    m_pool->setMaxThreadCount(m_threadCount);
}

WorkerPool::~WorkerPool()
{
    try {
        m_pool->waitForDone(-1);
    } catch (...) {
    }
}

void WorkerPool::setThreadCount(int n)
{
    const int count = n < 2 ? 1 : n;
    if (count == m_threadCount)
        return;
    m_pool->waitForDone(-1);
    m_threadCount = count;
    m_pool->setMaxThreadCount(count);
}

void parallelFor(WorkerPool& pool, int count, qint64 costPerItem, const ParallelBody& body)
{
    if (count <= 0 || !body)
        return;
    const int threads = pool.threadCount();
    if (threads == 1 || count == 1) {
        body(0, count);
        return;
    }

    const qint64 itemCost = std::max<qint64>(1, costPerItem);
    const qint64 totalCost = itemCost > std::numeric_limits<qint64>::max() / count
                                 ? std::numeric_limits<qint64>::max()
                                 : itemCost * count;
    const qint64 costChunks = totalCost / kCostPerChunk + (totalCost % kCostPerChunk != 0 ? 1 : 0);
    const int chunks =
        int(std::max<qint64>(1, std::min<qint64>({qint64(threads), qint64(count), costChunks})));
    if (chunks == 1) {
        body(0, count);
        return;
    }

    std::vector<std::exception_ptr> chunkFailures(static_cast<std::size_t>(chunks));
    std::exception_ptr launchFailure;
    QSemaphore finished(0);
    int started = 0;
    try {
        for (int d = 0; d < chunks; ++d) {
            const int begin = int(qint64(count) * d / chunks);
            const int end = int(qint64(count) * (d + 1) / chunks);
            std::exception_ptr* slot = &chunkFailures[std::size_t(d)];
            auto task = std::make_unique<ChunkTask>(body, begin, end, slot, &finished);
            pool.threadPool().start(task.get(), 0);
            task.release();
            ++started;
        }
    } catch (...) {
        launchFailure = std::current_exception();
    }
    finished.acquire(started);

    if (launchFailure)
        std::rethrow_exception(launchFailure);
    for (const std::exception_ptr& failure : chunkFailures) {
        if (failure)
            std::rethrow_exception(failure);
    }
}

} // namespace vexo::zavara_core
