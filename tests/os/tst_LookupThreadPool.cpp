// SPDX-License-Identifier: MIT
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "os/net/LookupThreadPool.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace std::chrono_literals;

namespace {

/// Jobs that block until the test opens the gate, as look-ups do on a silent name server.
struct Gate
{
    // Guards open; the jobs wait on opened under this mutex.
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    // Incremented before the job takes the lock, so the test can count jobs that have started even
    // while they block; done rises only after the gate opens.
    std::atomic<int> running { 0 };
    std::atomic<int> done { 0 };

    // Each job captures the shared pointer, so the Gate lives as long as any job, including jobs
    // still blocked after their pool is destroyed.
    std::function<void()> job(std::shared_ptr<Gate> self)
    {
        return [self] {
            ++self->running;
            std::unique_lock lock(self->mutex);
            // The predicate lets a release that came before the wait, or a spurious wakeup, end
            // correctly: the job passes only once open is true.
            self->opened.wait(lock, [&self] { return self->open; });
            ++self->done;
        };
    }
    void release()
    {
        const std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
};

} // namespace

class LookupThreadPoolTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runsUpToTheLimitAtOnceAndQueuesTheRest()
    {
        LookupThreadPool pool({ .maxThreads = 3, .stackSize = 256 * 1024, .idleExpiry = 30s });
        const auto gate = std::make_shared<Gate>();
        // Five blocking jobs against a limit of three: two must stay queued.
        for (int i = 0; i < 5; ++i)
            QVERIFY(pool.start(gate->job(gate)));
        QTRY_COMPARE_WITH_TIMEOUT(gate->running.load(), 3, test::kStateWaitMs);
        // Waiting a little longer shows that no fourth job starts while three are busy.
        QTest::qWait(50);
        QCOMPARE(gate->running.load(), 3);
        QCOMPARE(pool.threadCount(), 3);

        gate->release();
        QTRY_COMPARE_WITH_TIMEOUT(gate->done.load(), 5, test::kStateWaitMs);
        // The two queued jobs ran on the three existing threads, and the 30 s expiry keeps them
        // alive.
        QCOMPARE(pool.threadCount(), 3);
    }

    void idleThreadsAreReusedThenExpire()
    {
        LookupThreadPool pool({ .maxThreads = 8, .stackSize = 256 * 1024, .idleExpiry = 200ms });
        std::atomic<int> done { 0 };
        QVERIFY(pool.start([&done] { ++done; }));
        QTRY_COMPARE_WITH_TIMEOUT(done.load(), 1, test::kStateWaitMs);
        QVERIFY(pool.start([&done] { ++done; }));
        QTRY_COMPARE_WITH_TIMEOUT(done.load(), 2, test::kStateWaitMs);
        // The second job reused the idle thread instead of starting another.
        QCOMPARE(pool.threadCount(), 1);
        // After the 200 ms expiry the idle thread ends; a job started afterwards must still run.
        QTRY_COMPARE_WITH_TIMEOUT(pool.threadCount(), 0, test::kStateWaitMs);
        QVERIFY(pool.start([&done] { ++done; }));
        QTRY_COMPARE_WITH_TIMEOUT(done.load(), 3, test::kStateWaitMs);
    }

    void destroyingThePoolNeverWaitsForAJob()
    {
        const auto gate = std::make_shared<Gate>();
        auto pool = std::make_unique<LookupThreadPool>();
        QVERIFY(pool->start(gate->job(gate)));
        QVERIFY(pool->start(gate->job(gate)));
        QTRY_COMPARE_WITH_TIMEOUT(gate->running.load(), 2, test::kStateWaitMs);

        // A pool that waited would return only after the opener let the jobs end.
        std::thread opener([gate] {
            std::this_thread::sleep_for(300ms);
            gate->release();
        });
        // Reset returns while the opener still sleeps its 300 ms, so no job can have ended yet.
        pool.reset();
        const int doneWhenDestroyed = gate->done.load();
        // Joined before comparing, since a failed QCOMPARE returns early and destroying a joinable
        // std::thread terminates the program.
        opener.join();
        QCOMPARE(doneWhenDestroyed, 0);
        // The jobs still finish after the pool is gone.
        QTRY_COMPARE_WITH_TIMEOUT(gate->done.load(), 2, test::kStateWaitMs);
    }
};

ONDREL_TEST(LookupThreadPoolTest)
#include "tst_LookupThreadPool.moc"
