/*
 * Checks a worker pool and parallelFor(), which splits the indices below count into consecutive
 * chunks and runs them on the calling thread and the pool's threads. The expected ranges pin down
 * the split: one chunk per started 65536 units of total cost, but no more chunks than threads or
 * indices. Other tests cover changes of the thread count, a busy pool, destruction, and which
 * exception reaches the caller. Semaphores bring the blocking tasks into a known state before the
 * checks run.
 */
#include "zavara/worker_pool.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QSemaphore>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <limits>
#include <stdexcept>

using namespace vexo::zavara_core;

using Range = std::pair<int, int>;
// Test columns carry their values through the meta-type system. The alias keeps the comma of
// std::pair<int, int> out of the macro's argument.
Q_DECLARE_METATYPE(QList<Range>)

namespace {

// Records the ranges that reach the body and whether they ran on the calling thread.
struct RangeRecorder {
    // Guards the two members below while chunks run at the same time. sorted() reads without it,
    // so it belongs after parallelFor() has returned.
    QMutex mutex;
    QList<Range> ranges;
    bool allInline = true;

    // The returned body holds a pointer to the recorder and the thread on which body() was called.
    // Call it on the thread that calls parallelFor(), and keep the recorder alive until that call
    // ends.
    ParallelBody body()
    {
        QThread* caller = QThread::currentThread();
        return [this, caller](int begin, int end) {
            QMutexLocker lock(&mutex);
            ranges.append({begin, end});
            const bool inlineCall = QThread::currentThread() == caller;
            allInline = allInline && inlineCall;
        };
    }

    QList<Range> sorted() const
    {
        QList<Range> result = ranges;
        std::sort(result.begin(), result.end());
        return result;
    }
};

// A body whose copies fail from a given copy on, to make launching a chunk throw.
struct FailingCopyBody {
    // The counters are shared, so copies of the body count in one place and the test reads the
    // totals from its own object.
    std::shared_ptr<std::atomic<int>> copies = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> failingCopy = std::make_shared<std::atomic<int>>(-1);
    std::shared_ptr<std::atomic<int>> finished = std::make_shared<std::atomic<int>>(0);

    FailingCopyBody() = default;
    // Declaring the copy constructor leaves the type without a move constructor, so moves are
    // counted as copies too.
    FailingCopyBody(const FailingCopyBody& other)
        : copies(other.copies), failingCopy(other.failingCopy), finished(other.finished)
    {
        // The atomic increment gives each copy its own number, so a single copy meets failingCopy
        // and throws. The initial -1 is not met by a count that rises from 0.
        if (++*copies == *failingCopy)
            throw std::runtime_error("launch");
    }
    void operator()(int begin, int) const
    {
        // Counted before the throw, so a chunk that fails is included.
        ++*finished;
        if (begin == 0)
            throw std::logic_error("chunk 0");
    }
};

} // namespace

class TestWorkerPool : public QObject {
    Q_OBJECT

private slots:
    void construction()
    {
        WorkerPool pool;
        QCOMPARE(pool.threadCount(), 1);
        QCOMPARE(pool.threadPool().maxThreadCount(), 1);
        // A negative timeout keeps idle threads alive instead of letting them expire.
        QCOMPARE(pool.threadPool().expiryTimeout(), -1);
        QCOMPARE(pool.threadPool().threadPriority(), QThread::LowPriority);
    }

    void threadCountSetting_data()
    {
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("expected");
        QTest::addRow("zero counts as one") << 0 << 1;
        QTest::addRow("negative counts as one") << -3 << 1;
        QTest::addRow("one") << 1 << 1;
        QTest::addRow("eight") << 8 << 8;
    }

    void threadCountSetting()
    {
        QFETCH(int, requested);
        QFETCH(int, expected);
        WorkerPool pool;
        // Starting from 4 rules out that an expected 1 is just the default left in place.
        pool.setThreadCount(4);
        pool.setThreadCount(requested);
        QCOMPARE(pool.threadCount(), expected);
        QCOMPARE(pool.threadPool().maxThreadCount(), expected);
    }

    void settingTheSameCountDoesNotWait()
    {
        WorkerPool pool;
        pool.setThreadCount(2);
        QSemaphore release;
        QSemaphore running;
        pool.threadPool().start([&] {
            running.release();
            release.acquire();
        });
        running.acquire();
        // Waiting for the pool here would never end: the task waits for us.
        pool.setThreadCount(2);
        // The task has to be let go before the comparison: a failed QCOMPARE returns at once, and
        // the pool would then be destroyed with a task that is still blocked.
        release.release();
        pool.threadPool().waitForDone();
        QCOMPARE(pool.threadCount(), 2);
    }

    void chunking_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("cost");
        QTest::addColumn<int>("threads");
        QTest::addColumn<QList<Range>>("expected");
        QTest::addColumn<bool>("runsInline");

        QTest::addRow("one thread runs everything inline")
            << 1000 << qint64(1000000) << 1 << QList<Range>{{0, 1000}} << true;
        QTest::addRow("single index runs inline")
            << 1 << std::numeric_limits<qint64>::max() << 8 << QList<Range>{{0, 1}} << true;
        QTest::addRow("total cost below one chunk runs inline")
            << 10 << qint64(1) << 8 << QList<Range>{{0, 10}} << true;
        QTest::addRow("exactly one chunk of cost runs inline")
            << 65536 << qint64(1) << 8 << QList<Range>{{0, 65536}} << true;
        // 65537 units start a second chunk; the boundary is 65537 / 2 rounded down, 32768.
        QTest::addRow("one unit over one chunk makes two")
            << 65537 << qint64(1) << 8 << QList<Range>{{0, 32768}, {32768, 65537}} << false;
        // 200000 units start a fourth chunk, since three hold only 196608.
        QTest::addRow("cost per item below one counts as one")
            << 200000 << qint64(0) << 8
            << QList<Range>{{0, 50000}, {50000, 100000}, {100000, 150000}, {150000, 200000}}
            << false;
        // The cost of 1000000 units would start 16 chunks, so the 3 threads are the limit here.
        QTest::addRow("1000 items of cost 1000 on 3 threads")
            << 1000 << qint64(1000) << 3 << QList<Range>{{0, 333}, {333, 666}, {666, 1000}}
            << false;
        // Five times this cost does not fit into qint64. With the product capped instead of
        // wrapped, the 5 indices limit the chunks and not the 8 threads.
        QTest::addRow("huge cost saturates, one index per chunk")
            << 5 << std::numeric_limits<qint64>::max() / 2 << 8
            << QList<Range>{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}} << false;
        // The boundaries are 10 * i / 4 rounded down, 0, 2, 5, 7 and 10, which gives sizes 2, 3, 2
        // and 3.
        QTest::addRow("chunks differ in size by at most one")
            << 10 << qint64(100000) << 4 << QList<Range>{{0, 2}, {2, 5}, {5, 7}, {7, 10}} << false;
    }

    void chunking()
    {
        QFETCH(int, count);
        QFETCH(qint64, cost);
        QFETCH(int, threads);
        QFETCH(QList<Range>, expected);
        QFETCH(bool, runsInline);

        WorkerPool pool;
        pool.setThreadCount(threads);
        RangeRecorder recorder;
        parallelFor(pool, count, cost, recorder.body());
        QCOMPARE(recorder.sorted(), expected);
        // In a parallel call the caller takes chunks too, so which thread ran which chunk
        // is open; only the inline case is fixed.
        if (runsInline)
            QVERIFY(recorder.allInline);
    }

    // Every chunk waits until all chunks have started: this ends only if threadCount
    // threads, the caller among them, run the chunks at the same time. The counts change on
    // the same pool, so the workers of a new count start after a drain.
    void chunksRunOnThreadCountThreadsAtOnce()
    {
        WorkerPool pool;
        for (const int threads : {4, 2, 8}) {
            pool.setThreadCount(threads);
            QMutex mutex;
            QWaitCondition allStarted;
            int started = 0;
            int sawAll = 0;
            QSet<QThread*> runners;
            // As many indices as threads at the highest cost give one index per chunk and one
            // chunk per thread.
            parallelFor(pool, threads, std::numeric_limits<qint64>::max(), [&](int, int) {
                QMutexLocker lock(&mutex);
                runners.insert(QThread::currentThread());
                if (++started == threads)
                    allStarted.wakeAll();
                // If too few threads turn up, the wait ends after 10 seconds and the test fails on
                // sawAll instead of hanging.
                const QDeadlineTimer deadline(10000);
                // Waiting gives up the mutex, which lets the other chunks in; the loop checks the
                // count again after a wakeup.
                while (started < threads && allStarted.wait(&mutex, deadline)) {
                }
                if (started == threads)
                    ++sawAll;
            });
            QCOMPARE(sawAll, threads);
            QCOMPARE(runners.size(), threads);
            QVERIFY(runners.contains(QThread::currentThread()));
        }
    }

    // Workers queued behind other tasks of the pool never start; the caller then runs
    // every chunk itself instead of waiting for them.
    void busyPoolStillFinishes()
    {
        WorkerPool pool;
        pool.setThreadCount(2);
        QSemaphore release;
        QSemaphore running;
        for (int i = 0; i < 2; ++i) {
            pool.threadPool().start([&] {
                running.release();
                release.acquire();
            });
        }
        // From here on both threads of the pool are blocked, so no worker of parallelFor() can
        // start.
        running.acquire(2);
        RangeRecorder recorder;
        parallelFor(pool, 10, std::numeric_limits<qint64>::max(), recorder.body());
        // Stands after parallelFor(), so the call had to finish without the pool, and before the
        // checks, because a failed one would return with both tasks still blocked.
        release.release(2);
        QCOMPARE(recorder.sorted(), (QList<Range>{{0, 5}, {5, 10}}));
        QVERIFY(recorder.allInline);
    }

    void nothingToDo_data()
    {
        QTest::addColumn<int>("count");
        QTest::addRow("zero") << 0;
        QTest::addRow("negative") << -4;
    }

    void nothingToDo()
    {
        QFETCH(int, count);
        WorkerPool pool;
        pool.setThreadCount(4);
        RangeRecorder recorder;
        // The cost of one index already exceeds a chunk, so it is the count alone that keeps the
        // body from running.
        parallelFor(pool, count, 1 << 20, recorder.body());
        QVERIFY(recorder.ranges.isEmpty());
        // With 100 indices but an empty body, the call has to return without trying to invoke it.
        parallelFor(pool, 100, 1 << 20, ParallelBody());
    }

    void firstExceptionInChunkOrderAfterAllChunks()
    {
        WorkerPool pool;
        pool.setThreadCount(4);
        std::atomic<int> finished{0};
        QSemaphore chunkThreeThrew;
        auto body = [&](int begin, int) {
            // Chunk 3 throws before chunk 1, so the order of chunks, not of time, decides.
            if (begin == 1) {
                // Chunk 3 has to run on another thread meanwhile; on a single thread chunk 1 would
                // wait here forever.
                chunkThreeThrew.acquire();
                ++finished;
                throw std::runtime_error("chunk 1");
            }
            if (begin == 3) {
                ++finished;
                chunkThreeThrew.release();
                throw std::logic_error("chunk 3");
            }
            ++finished;
        };
        try {
            // Four chunks of one index each, so begin is the chunk number.
            parallelFor(pool, 4, std::numeric_limits<qint64>::max(), body);
            QFAIL("no exception reached the caller");
        } catch (const std::runtime_error& error) {
            // A logic_error from chunk 3 would pass this handler by and fail the test.
            QCOMPARE(QByteArray(error.what()), QByteArray("chunk 1"));
        }
        QCOMPARE(finished.load(), 4);
    }

    void launchFailureWinsAndWaitsForStartedChunks()
    {
        WorkerPool pool;
        pool.setThreadCount(4);
        const FailingCopyBody failing;
        // Built before the counter is read below, so copies made here do not shift the one that
        // fails.
        const ParallelBody body{failing};
        // Each started chunk copies the body once; the copy for chunk 2 fails.
        *failing.failingCopy = failing.copies->load() + 3;
        try {
            parallelFor(pool, 4, std::numeric_limits<qint64>::max(), body);
            QFAIL("no exception reached the caller");
        } catch (const std::runtime_error& error) {
            // Chunk 0 throws a logic_error of its own, yet the launch error has to be the one that
            // arrives.
            QCOMPARE(QByteArray(error.what()), QByteArray("launch"));
        }
        QCOMPARE(failing.finished->load(), 2);
    }

    void inlineExceptionPropagates()
    {
        WorkerPool pool;
        // Ten units are far below one chunk, so the body runs on this thread.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, parallelFor(pool, 10, 1, [](int, int) {
                                     throw std::runtime_error("inline");
                                 }));
    }

    void destructionWaitsForStartedTasks()
    {
        // The flag and the semaphore live outside the inner scope, so they outlast the pool whose
        // task uses them.
        std::atomic<bool> done{false};
        QSemaphore running;
        {
            WorkerPool pool;
            pool.threadPool().start([&] {
                running.release();
                QThread::yieldCurrentThread();
                done = true;
            });
            // Makes sure the task has started before the pool goes out of scope.
            running.acquire();
        }
        QVERIFY(done.load());
    }
};

QTEST_GUILESS_MAIN(TestWorkerPool)
#include "tst_worker_pool.moc"
