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
// How long the other workers leave a chunk to its owner before they take it.
constexpr std::chrono::microseconds kStealDelay(5);

void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Polls done() until it holds (true), or until kMaxSpin has passed or keepPolling(now)
// turns false (then false).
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
// Chunk d of a call belongs to participant d: the caller takes chunk 0, worker i chunk i.
// Successive calls over the same rows then give each thread the rows it touched in the
// stage before, still in its own cache. A chunk whose owner has not taken it is taken by
// the caller once its own chunk is done, and by the other workers after kStealDelay, so a
// call never waits for a worker that sleeps or is not scheduled.
//
// Each chunk has a claim flag; between calls every flag is set. The caller writes the
// call's chunk tasks while no flag is clear, then clears the flags of the call's chunks
// (release); a thread that claims a chunk by setting its flag (acquire) sees the tasks, and
// the caller changes them again only after `pending` has reached 0, i.e. after every chunk
// has finished. Sleeping threads are counted, so that a wake-up costs a lock and a system
// call only when someone sleeps; both sides use sequentially consistent operations on the
// counter and on the awaited value, so either the waker sees the sleeper or the sleeper sees
// the new value.
class WorkerCrew {
public:
    // Caller only. Starts workers until `wanted` run (or are queued on the thread pool). The
    // claim flags are sized for wanted + 1 chunks while no worker runs.
    void startWorkers(QThreadPool& threadPool, int wanted)
    {
        if (m_startedWorkers == 0 && m_slotCount != wanted + 1) {
            m_slots.reset();
            m_slotCount = 0;
            m_slots = std::make_unique<ChunkSlot[]>(std::size_t(wanted) + 1);
            m_slotCount = wanted + 1;
        }
        while (m_startedWorkers < wanted) {
            const int ownChunk = m_startedWorkers + 1;
            threadPool.start([this, ownChunk] { workerLoop(ownChunk); });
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

    // Caller only. Runs chunks 0 to tasks - 1 of the split of [0, count) into `chunks`
    // (tasks <= chunks, and tasks <= the thread count the workers were started for) and
    // returns when all have finished.
    void run(int count, int chunks, int tasks)
    {
        m_count = count;
        m_chunks = chunks;
        m_pending.store(tasks, std::memory_order_relaxed);
        for (int d = 0; d < tasks; ++d)
            m_slots[std::size_t(d)].claimed.store(false, std::memory_order_release);
        wakeWorkers();
        for (int d = 0; d < tasks; ++d)
            tryChunk(d);
        waitForPendingChunks();
    }

    std::vector<ParallelBody>& tasks() { return m_tasks; }
    std::vector<std::exception_ptr>& failures() { return m_failures; }

private:
    struct alignas(64) ChunkSlot {
        std::atomic<bool> claimed{true};
    };

    // Runs the chunk if no other thread has claimed it; false when one had.
    bool tryChunk(int chunk)
    {
        std::atomic<bool>& claimed = m_slots[std::size_t(chunk)].claimed;
        if (claimed.load(std::memory_order_relaxed) || claimed.exchange(true, std::memory_order_acquire))
            return false;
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

    // While the call seen as `seen` runs, gives the owners of its chunks kStealDelay to take
    // them, then takes whatever is left.
    void takeLeftChunks(int ownChunk, quint32 seen)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 1; m_pending.load(std::memory_order_relaxed) > 0
                        && m_wakeCount.load(std::memory_order_relaxed) == seen;
             ++i) {
            cpuRelax();
            if (i % 16 == 0 && std::chrono::steady_clock::now() - start >= kStealDelay) {
                for (int k = 1; k < m_slotCount; ++k)
                    tryChunk((ownChunk + k) % m_slotCount);
                return;
            }
        }
    }

    // Runs on a thread of the pool until stopWorkers. The wake count is read before the
    // chunks are tried, so a call published in between is seen as a change.
    void workerLoop(int ownChunk)
    {
        quint32 seen = m_wakeCount.load(std::memory_order_acquire);
        while (!m_stopping.load(std::memory_order_acquire)) {
            tryChunk(ownChunk);
            takeLeftChunks(ownChunk, seen);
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
    alignas(64) std::atomic<int> m_pending{0}; // chunks of the current call not finished yet
    std::atomic<bool> m_callerSleeping{false};
    alignas(64) std::atomic<quint32> m_wakeCount{0};
    std::atomic<int> m_sleepingWorkers{0};
    std::atomic<bool> m_stopping{false};

    // The current call, written by the caller while every claim flag is set.
    alignas(64) int m_count = 0;
    int m_chunks = 1;
    std::vector<ParallelBody> m_tasks;
    std::vector<std::exception_ptr> m_failures;
    // Fixed while workers run, so that they may read the flags at any time.
    std::unique_ptr<ChunkSlot[]> m_slots;
    int m_slotCount = 0;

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
