// SPDX-License-Identifier: MIT
#include <QTest>

#include <chrono>
#include <stdexcept>

#include "async/TaskGroup.h"
#include "support/AwaitTask.h"
#include "support/ManualClock.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace std::chrono_literals;
using ondrel::test::ManualClock;

namespace {

// The test and every child share one Probe through shared_ptr, so it lives as long as any child
// coroutine that still holds it.
struct Probe
{
    int ended = 0;
};

QCoro::Task<int> after(
    ManualClock &clock, std::chrono::milliseconds delay, int value, std::shared_ptr<Probe> probe)
{
    co_await clock.sleep(delay);
    ++probe->ended;
    co_return value;
}

QCoro::Task<int> failAfter(ManualClock &clock, std::chrono::milliseconds delay, std::shared_ptr<Probe> probe)
{
    co_await clock.sleep(delay);
    ++probe->ended;
    // The count goes up before the throw, so `ended` includes the children that fail.
    throw std::runtime_error("child failed");
}

QCoro::Task<QList<int>> collect(TaskGroup<int> &group)
{
    QList<int> results;
    // next() gives each child's result as that child finishes, and an empty optional once no child
    // is left.
    while (const std::optional<int> value = co_await group.next())
        results.append(*value);
    co_return results;
}

} // namespace

class TaskGroupTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resultsComeInCompletionOrder()
    {
        ManualClock clock;
        auto probe = std::make_shared<Probe>();
        TaskGroup<int> group;
        group.add(after(clock, 300ms, 1, probe));
        group.add(after(clock, 100ms, 2, probe));
        group.add(after(clock, 200ms, 3, probe));
        const auto outcome = test::awaitTask(collect(group), 0ms);
        QVERIFY(!outcome->finished);
        // One 300 ms advance wakes all three sleeps. The result 2, 3, 1 follows the delays of 100,
        // 200 and 300 ms, not the order in which the children were added.
        clock.advance(300ms);
        test::drainEvents();
        QVERIFY(outcome->finished);
        QCOMPARE(*outcome->value, (QList<int> { 2, 3, 1 }));
    }

    void emptyGroupEndsAtOnce()
    {
        TaskGroup<int> group;
        const auto results = test::awaitValue(collect(group));
        QVERIFY(results);
        // With no children, next() ends at once with no value, so the collected list is empty.
        QVERIFY(results->isEmpty());
    }

    void firstFailurePassesOnlyAfterEveryChildEnded()
    {
        ManualClock clock;
        auto probe = std::make_shared<Probe>();
        TaskGroup<int> group;
        group.add(after(clock, 50ms, 1, probe));
        group.add(failAfter(clock, 100ms, probe));
        group.add(failAfter(clock, 150ms, probe));
        group.add(after(clock, 400ms, 4, probe));
        const auto outcome = test::awaitTask(collect(group), 0ms);
        // By 200 ms the 50, 100 and 150 ms children have ended and the token is cancelled. The 400
        // ms child has not, so collect() must still be waiting.
        clock.advance(200ms);
        test::drainEvents();
        QVERIFY2(!outcome->finished, "the failure must wait for the slowest child");
        QVERIFY(group.token().isCancelled());
        // The total is now 400 ms. The last child ends, and only now does the first failure reach
        // collect().
        clock.advance(200ms);
        test::drainEvents();
        QVERIFY(outcome->finished);
        // All four children ran to their end, since these sleeps do not take the group's token.
        QCOMPARE(probe->ended, 4);
        QVERIFY(outcome->error);
        try {
            std::rethrow_exception(outcome->error);
        } catch (const std::runtime_error &error) {
            // Both failing children throw the same text, so this checks the type and message, not
            // which child failed first.
            QCOMPARE(QByteArray(error.what()), QByteArray("child failed"));
        }
    }

    void synchronousChildrenAreDelivered()
    {
        TaskGroup<int> group;
        // A thousand children that finish without ever suspending must all still reach next().
        for (int i = 0; i < 1000; ++i)
            group.add([](int v) -> QCoro::Task<int> { co_return v; }(i));
        const auto results = test::awaitValue(collect(group));
        QVERIFY(results);
        QCOMPARE(results->size(), 1000);
    }
};

ONDREL_TEST(TaskGroupTest)
#include "tst_TaskGroup.moc"
