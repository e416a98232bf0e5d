// SPDX-License-Identifier: MIT
#include <QTest>

#include <memory>
#include <stdexcept>

#include "async/SharedRun.h"
#include "async/Wakeup.h"
#include "support/AwaitTask.h"
#include "support/StateWait.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace std::chrono_literals;

namespace {

/// A run that ends when `gate` fires, failing when `fails`.
QCoro::Task<> gatedRun(Wakeup gate, bool fails)
{
    co_await gate;
    if (fails)
        throw std::runtime_error("refused");
}

QString failureOf(const std::exception_ptr &failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

class SharedRunTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Callers that come while a run is under way share it, and its failure; the next call
    // starts a run of its own.
    void callersShareOneRunAndItsFailure()
    {
        int runs = 0;
        Wakeup gate;
        bool fails = true;
        SharedRun shared([&] {
            ++runs;
            return gatedRun(gate, fails);
        });

        const auto first = test::awaitTask(shared.join(), 0ms);
        QVERIFY(shared.isRunning());
        const auto second = test::awaitTask(shared.join(), 0ms);
        const auto third = test::awaitTask(shared.join(), 0ms);
        QCOMPARE(runs, 1);
        QVERIFY(!first->finished && !second->finished && !third->finished);

        gate.fire();
        QTRY_VERIFY_WITH_TIMEOUT(first->finished && second->finished && third->finished, test::kStateWaitMs);
        QVERIFY(!shared.isRunning());
        for (const auto &outcome : { first, second, third })
            QCOMPARE(failureOf(outcome->error), QStringLiteral("refused"));

        gate = Wakeup();
        fails = false;
        const auto fourth = test::awaitTask(shared.join(), 0ms);
        QCOMPARE(runs, 2);
        gate.fire();
        QTRY_VERIFY_WITH_TIMEOUT(fourth->finished, test::kStateWaitMs);
        QVERIFY(!fourth->error);
    }

    // The owner (the Agent) may go while its run is on the wire: whoever waits still hears the end.
    void runOutlivesItsSharedRun()
    {
        Wakeup gate;
        auto shared = std::make_unique<SharedRun>([gate] { return gatedRun(gate, false); });
        const auto first = test::awaitTask(shared->join(), 0ms);
        const auto second = test::awaitTask(shared->join(), 0ms);
        shared.reset();
        gate.fire();
        QTRY_VERIFY_WITH_TIMEOUT(first->finished && second->finished, test::kStateWaitMs);
        QVERIFY(!first->error && !second->error);
    }
};

ONDREL_TEST(SharedRunTest)
#include "tst_SharedRun.moc"
