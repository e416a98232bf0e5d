// SPDX-License-Identifier: MIT
#include <QTest>

#include <memory>
#include <stdexcept>

#include "agent/RegistrationCoalescer.h"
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

class RegistrationCoalescerTest : public QObject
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
        RegistrationCoalescer coalescer([&] {
            ++runs;
            return gatedRun(gate, fails);
        });

        const auto first = test::awaitTask(coalescer.join(), 0ms);
        QVERIFY(coalescer.isRunning());
        const auto second = test::awaitTask(coalescer.join(), 0ms);
        const auto third = test::awaitTask(coalescer.join(), 0ms);
        QCOMPARE(runs, 1);
        QVERIFY(!first->finished && !second->finished && !third->finished);

        gate.fire();
        QTRY_VERIFY_WITH_TIMEOUT(first->finished && second->finished && third->finished, test::kStateWaitMs);
        QVERIFY(!coalescer.isRunning());
        for (const auto &outcome : { first, second, third })
            QCOMPARE(failureOf(outcome->error), QStringLiteral("refused"));

        gate = Wakeup();
        fails = false;
        const auto fourth = test::awaitTask(coalescer.join(), 0ms);
        QCOMPARE(runs, 2);
        gate.fire();
        QTRY_VERIFY_WITH_TIMEOUT(fourth->finished, test::kStateWaitMs);
        QVERIFY(!fourth->error);
    }

    // The Agent may go while its registration is on the wire: whoever waits still hears the end.
    void runOutlivesTheCoalescer()
    {
        Wakeup gate;
        auto coalescer = std::make_unique<RegistrationCoalescer>([gate] { return gatedRun(gate, false); });
        const auto first = test::awaitTask(coalescer->join(), 0ms);
        const auto second = test::awaitTask(coalescer->join(), 0ms);
        coalescer.reset();
        gate.fire();
        QTRY_VERIFY_WITH_TIMEOUT(first->finished && second->finished, test::kStateWaitMs);
        QVERIFY(!first->error && !second->error);
    }
};

ONDREL_TEST(RegistrationCoalescerTest)
#include "tst_RegistrationCoalescer.moc"
