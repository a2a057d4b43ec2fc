#pragma once

#include <QThreadPool>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace vexo::zavara_core {

class WorkerCrew;

// Work of the index range [begin, end).
using ParallelBody = std::function<void(int begin, int end)>;

// A private thread pool for the per-pixel and per-site work of one owner (the motion
// processor, a spectrum job). Its threads run at low priority and never expire, so the
// many short parallel calls of every frame do not pay for thread start-up. Neither copied
// nor moved: the owner keeps it for its own lifetime and calls it from one thread.
//
// The first parallel call starts threadCount - 1 long-running workers on the thread pool;
// together with the calling thread they take the chunks of every later call. Between
// calls a worker spins briefly before it sleeps, so the dozens of short calls of one frame
// do not each pay for waking threads up.
class WorkerPool {
public:
    WorkerPool();
    // Waits without a time limit for every started task.
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    WorkerPool(WorkerPool&&) = delete;
    WorkerPool& operator=(WorkerPool&&) = delete;

    // A value below 2 counts as 1. A change first drains the pool, so it never happens
    // while chunks run; setting the current value again returns at once.
    void setThreadCount(int n);
    // The configured count, not the number of live threads.
    int threadCount() const { return m_threadCount; }

    QThreadPool& threadPool() { return *m_pool; }

private:
    friend void parallelFor(WorkerPool& pool, int count, qint64 costPerItem, const ParallelBody& body);

    // Ends the long-running workers and waits for every task of the thread pool.
    void drain();

    std::unique_ptr<QThreadPool> m_pool;
    std::unique_ptr<WorkerCrew> m_crew;
    int m_threadCount = 1;
};

// Runs body over [0, count) in contiguous chunks on the pool and returns when all of it
// has run. costPerItem is the rough work of one index; a range of at most 65,536 units,
// a pool of one thread or a single index runs inline on the calling thread. Otherwise the
// calling thread takes chunks alongside the workers until none is left, then waits for
// the rest. A failure to launch is rethrown first, else the first exception in chunk
// order, always after every started chunk has finished.
// Chunks must write disjoint outputs; with that the result does not depend on the
// thread count.
void parallelFor(WorkerPool& pool, int count, qint64 costPerItem, const ParallelBody& body);

} // namespace vexo::zavara_core
