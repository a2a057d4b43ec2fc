#include "worker_pool.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <vector>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>
#endif

namespace vexo::zavara_core {

namespace {

constexpr qint64 kCostPerChunk = 65536;

// How long a thread polls before it sleeps. Waking a sleeping thread costs tens to hundreds
// of microseconds, while the gaps between the calls of one frame are a few microseconds. A
// worker keeps polling while the current call still runs (its chunk may have been shorter
// than the others), and for kSpinAfterCall once no call runs; no wait polls longer than
// kMaxSpin, so threads that wait for long work, or for no work, sleep.
constexpr std::chrono::microseconds kSpinAfterCall(200);
constexpr std::chrono::microseconds kMaxSpin(2000);

void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Polls done() until it holds, true, or until keepPolling(time polled so far, now) turns
// false, then false.
template <typename Done, typename KeepPolling>
bool spinUntil(Done done, KeepPolling keepPolling)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (int i = 1;; ++i) {
        if (done())
            return true;
        cpuRelax();
        if (i % 64 == 0) {
            const Clock::time_point now = Clock::now();
            if (now - start >= kMaxSpin || !keepPolling(now))
                return done();
        }
    }
}

} // namespace

// The long-running workers of one pool and the chunks of the parallel call in progress.
//
// The calling thread fills in the call's chunk tasks while no chunk is claimable, then
// publishes them through `claim` (release); a thread that claims a chunk (acquire) sees
// them, and the caller changes them again only after `pending` has reached 0, i.e. after
// every claimed chunk has finished. Chunks are claimed in index order by whichever
// thread comes first, the caller included, so a call never waits for a worker that is not
// awake yet. Sleeping threads are counted, so that a wake-up costs a lock and a system call
// only when someone sleeps; both sides use sequentially consistent operations on the
// counter and on the awaited value, so either the waker sees the sleeper or the sleeper
// sees the new value.
class WorkerCrew {
public:
    // Starts workers until `wanted` run (or are queued on the thread pool).
    void startWorkers(QThreadPool& threadPool, int wanted)
    {
        while (m_startedWorkers < wanted) {
            threadPool.start([this] { workerLoop(); });
            ++m_startedWorkers;
        }
    }

    // Caller only, with no parallel call in progress: makes every worker return.
    bool stopWorkers()
    {
        if (m_startedWorkers == 0)
            return false;
        m_stopping.store(true, std::memory_order_release);
        wakeWorkers();
        return true;
    }

    // Caller only, after the thread pool has run every worker to its end.
    void workersStopped()
    {
        m_stopping.store(false, std::memory_order_relaxed);
        m_startedWorkers = 0;
    }

    // Runs `tasks` chunks of the split of [0, count) into `chunks`, the caller taking its
    // share; returns when all have finished. The task copies stay until clearTasks.
    void run(int count, int chunks, int tasks)
    {
        m_count = count;
        m_chunks = chunks;
        m_pending.store(tasks, std::memory_order_relaxed);
        m_claim.store(quint64(tasks) << 32, std::memory_order_release);
        wakeWorkers();
        while (runOneChunk()) {
        }
        waitForPendingChunks();
    }

    std::vector<ParallelBody>& tasks() { return m_tasks; }
    std::vector<std::exception_ptr>& failures() { return m_failures; }

private:
    // Claims the next chunk of the current call and runs it; false when none is left.
    bool runOneChunk()
    {
        quint64 claim = m_claim.load(std::memory_order_relaxed);
        do {
            if (quint32(claim) >= quint32(claim >> 32))
                return false;
        } while (!m_claim.compare_exchange_weak(claim, claim + 1, std::memory_order_acquire,
                                                std::memory_order_relaxed));
        const int chunk = int(quint32(claim));
        const int begin = int(qint64(m_count) * chunk / m_chunks);
        const int end = int(qint64(m_count) * (chunk + 1) / m_chunks);
        try {
            m_tasks[std::size_t(chunk)](begin, end);
        } catch (...) {
            m_failures[std::size_t(chunk)] = std::current_exception();
        }
        if (m_pending.fetch_sub(1, std::memory_order_seq_cst) == 1
            && m_callerSleeping.load(std::memory_order_seq_cst)) {
            // The caller may return and start the next call as soon as it sees 0; only
            // the crew's own members are touched from here on.
            std::lock_guard lock(m_mutex);
            m_callerWake.notify_one();
        }
        return true;
    }

    void waitForPendingChunks()
    {
        const auto done = [this] { return m_pending.load(std::memory_order_seq_cst) == 0; };
        if (spinUntil(done, [](auto) { return true; }))
            return;
        std::unique_lock lock(m_mutex);
        m_callerSleeping.store(true, std::memory_order_seq_cst);
        m_callerWake.wait(lock, done);
        m_callerSleeping.store(false, std::memory_order_relaxed);
    }

    void wakeWorkers()
    {
        m_wakeCount.fetch_add(1, std::memory_order_seq_cst);
        if (m_sleepingWorkers.load(std::memory_order_seq_cst) > 0) {
            std::lock_guard lock(m_mutex);
            m_workerWake.notify_all();
        }
    }

    // Runs on a thread of the pool until stopWorkers. The wake count is read before the
    // chunks are claimed, so a call published in between is seen as a change.
    void workerLoop()
    {
        quint32 seen = m_wakeCount.load(std::memory_order_acquire);
        while (!m_stopping.load(std::memory_order_acquire)) {
            while (runOneChunk()) {
            }
            const auto woken = [this, seen] { return m_wakeCount.load(std::memory_order_seq_cst) != seen; };
            auto lastBusy = std::chrono::steady_clock::now();
            const auto callRecentlyRan = [this, &lastBusy](auto now) {
                if (m_pending.load(std::memory_order_relaxed) > 0)
                    lastBusy = now;
                return now - lastBusy < kSpinAfterCall;
            };
            if (!spinUntil(woken, callRecentlyRan)) {
                std::unique_lock lock(m_mutex);
                m_sleepingWorkers.fetch_add(1, std::memory_order_seq_cst);
                m_workerWake.wait(lock, woken);
                m_sleepingWorkers.fetch_sub(1, std::memory_order_relaxed);
            }
            seen = m_wakeCount.load(std::memory_order_acquire);
        }
    }

    // Written by several threads; each on its own cache line.
    alignas(64) std::atomic<quint64> m_claim{0}; // (claimable chunks << 32) | next chunk
    alignas(64) std::atomic<int> m_pending{0}; // claimable chunks not finished yet
    std::atomic<bool> m_callerSleeping{false};
    alignas(64) std::atomic<quint32> m_wakeCount{0};
    std::atomic<int> m_sleepingWorkers{0};
    std::atomic<bool> m_stopping{false};

    // The current call, written by the caller while no chunk is claimable.
    alignas(64) int m_count = 0;
    int m_chunks = 1;
    std::vector<ParallelBody> m_tasks;
    std::vector<std::exception_ptr> m_failures;

    std::mutex m_mutex;
    std::condition_variable m_workerWake;
    std::condition_variable m_callerWake;
    int m_startedWorkers = 0; // caller only
};

WorkerPool::WorkerPool() : m_pool(std::make_unique<QThreadPool>()), m_crew(std::make_unique<WorkerCrew>())
{
    m_pool->setExpiryTimeout(-1);
    m_pool->setThreadPriority(QThread::LowPriority);
    m_pool->setMaxThreadCount(m_threadCount);
}

// The workers use the crew until they return, so the pool is drained before either member
// goes.
WorkerPool::~WorkerPool()
{
    try {
        drain();
    } catch (...) {
    }
}

void WorkerPool::drain()
{
    const bool stopped = m_crew->stopWorkers();
    m_pool->waitForDone(-1);
    if (stopped)
        m_crew->workersStopped();
}

void WorkerPool::setThreadCount(int n)
{
    const int count = n < 2 ? 1 : n;
    if (count == m_threadCount)
        return;
    drain();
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

    // Launching: the workers exist and every chunk has its own copy of body. If that
    // fails, only the chunks made before the failure run.
    WorkerCrew& crew = *pool.m_crew;
    std::vector<ParallelBody>& tasks = crew.tasks();
    std::vector<std::exception_ptr>& failures = crew.failures();
    std::exception_ptr launchFailure;
    int launched = 0;
    try {
        crew.startWorkers(pool.threadPool(), threads - 1);
        failures.resize(std::size_t(chunks));
        tasks.resize(std::size_t(chunks));
        for (; launched < chunks; ++launched)
            tasks[std::size_t(launched)] = body;
    } catch (...) {
        launchFailure = std::current_exception();
    }
    if (launched > 0)
        crew.run(count, chunks, launched);

    // The copies may hold resources of the caller's; they go before the call returns.
    std::exception_ptr failure = launchFailure;
    for (int d = 0; d < launched; ++d) {
        tasks[std::size_t(d)] = nullptr;
        if (!failure)
            failure = failures[std::size_t(d)];
        failures[std::size_t(d)] = nullptr;
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace vexo::zavara_core
