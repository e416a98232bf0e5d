// SPDX-License-Identifier: MIT
#include <QTest>

#include <chrono>

#include "async/AsyncQueue.h"
#include "async/CancellationToken.h"
#include "async/Clock.h"
#include "support/AwaitTask.h"
#include "support/ManualClock.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace std::chrono_literals;

namespace {

// The loop ends when next() yields an empty optional, which the tests cause by closing or
// destroying the queue.
QCoro::Task<QList<int>> takeUntilClosed(AsyncQueue<int> &queue)
{
    QList<int> taken;
    while (const std::optional<int> item = co_await queue.next())
        taken.append(*item);
    co_return taken;
}

QCoro::Task<int> takeOne(AsyncQueue<int> &queue)
{
    const std::optional<int> item = co_await queue.next();
    // -1 marks a queue that ended without giving an item.
    co_return item.value_or(-1);
}

} // namespace

class AsyncPrimitivesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void queueKeepsOrderAndEndsWhenClosed()
    {
        AsyncQueue<int> queue;
        queue.push(1);
        queue.push(2);
        // Two items pushed before the consumer starts and one pushed after it waits must all come
        // out, in push order.
        const auto outcome = test::awaitTask(takeUntilClosed(queue), 0ms);
        queue.push(3);
        // Without close() the consumer would keep waiting after the third item, and `finished`
        // would stay false.
        queue.close();
        test::drainEvents();
        QVERIFY(outcome->finished);
        QCOMPARE(*outcome->value, (QList<int> { 1, 2, 3 }));
    }

    void destroyedQueueWakesItsConsumerWithNone()
    {
        auto queue = std::make_unique<AsyncQueue<int>>();
        const auto outcome = test::awaitTask(takeOne(*queue), 0ms);
        // Destroying the queue while its consumer waits must resume that consumer with no item, so
        // takeOne yields -1.
        queue.reset();
        test::drainEvents();
        QVERIFY(outcome->finished);
        QCOMPARE(*outcome->value, -1);
    }

    void cancellationCallsBackOnceAndLateRegistrationsAtOnce()
    {
        const CancellationToken token;
        // The copy shares the state of the original: cancelling it must show on `token`, and must
        // run callbacks registered there.
        const CancellationToken copy = token;
        QObject context;
        int calls = 0;
        token.onCancelled(&context, [&calls] { ++calls; });
        QVERIFY(!copy.isCancelled());
        copy.cancel();
        // A second cancel() must not run the callbacks again, so `calls` stays at 1.
        copy.cancel();
        QVERIFY(token.isCancelled());
        QCOMPARE(calls, 1);
        // A callback registered after cancellation runs at once, within this call, which makes 2.
        token.onCancelled(&context, [&calls] { ++calls; });
        QCOMPARE(calls, 2);
    }

    void callbackDroppedWithItsContext()
    {
        const CancellationToken token;
        int calls = 0;
        {
            QObject context;
            token.onCancelled(&context, [&calls] { ++calls; });
        }
        // The context was destroyed before the cancel, so its callback must not run.
        token.cancel();
        QCOMPARE(calls, 0);
    }

    void systemClockSleepsAndCancels()
    {
        SystemClock clock;
        QVERIFY(clock.now().timeSpec() == Qt::UTC);
        const auto slept = test::awaitValue(clock.sleep(1ms));
        QVERIFY(slept && *slept);
        const CancellationToken token;
        // A one-hour sleep, cancelled right away, must end with false instead of waiting out the
        // hour.
        const auto outcome = test::awaitTask(clock.sleep(std::chrono::hours(1), token), 0ms);
        token.cancel();
        test::drainEvents();
        QVERIFY(outcome->finished);
        QCOMPARE(*outcome->value, false);
    }
};

ONDREL_TEST(AsyncPrimitivesTest)
#include "tst_AsyncPrimitives.moc"
