// SPDX-License-Identifier: MIT
#include <QTest>

#include <memory>
#include <stdexcept>

#include "async/Attempt.h"
#include "async/YieldToEventLoop.h"
#include "support/AwaitTask.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace Qt::StringLiterals;

namespace {

/// A heap-owning, move-only value: a copy or a second destruction shows under the sanitizers.
using Owned = std::unique_ptr<QString>;

// The two flags give four paths: return or throw, either before any suspension or after one turn
// of the event loop.
QCoro::Task<Owned> valueStep(bool suspends, bool throws)
{
    if (suspends)
        co_await YieldToEventLoop();
    if (throws)
        throw std::runtime_error("step failed");
    co_return std::make_unique<QString>(u"value"_s);
}

QCoro::Task<> voidStep(bool suspends, bool throws)
{
    if (suspends)
        co_await YieldToEventLoop();
    if (throws)
        throw std::runtime_error("step failed");
}

// This turns a caught exception into its what() text; anything not derived from std::exception
// becomes "unknown".
QString failureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return u"unknown"_s;
    }
}

/// What a caller makes of both kinds of step, awaited with temporaries as the Agent does.
QCoro::Task<QStringList> runBoth(bool suspends, bool throws)
{
    QStringList seen;
    // attempt() stores the step's exception in the Attempt, so this co_await does not throw even
    // when the step does.
    Attempt<Owned> valued = co_await attempt(valueStep(suspends, throws));
    // Calling value() on an rvalue moves the unique_ptr out, and `valued` is not used after that.
    // Dereferencing the pointer then gives the QString to append.
    seen << (valued.failed() ? failureText(valued.failure()) : *std::move(valued).value());
    const Attempt<void> done = co_await attempt(voidStep(suspends, throws));
    seen << (done.failed() ? failureText(done.failure()) : u"done"_s);
    co_return seen;
}

} // namespace

class AttemptTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows cover every pair of the two flags. Whenever `throws` is set, both steps report the
    // same message.
    void valueOrFailure_data()
    {
        QTest::addColumn<bool>("suspends");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<QStringList>("seen");

        const QStringList succeeded { u"value"_s, u"done"_s };
        const QStringList failed { u"step failed"_s, u"step failed"_s };
        QTest::newRow("done at once") << false << false << succeeded;
        QTest::newRow("done after waiting") << true << false << succeeded;
        QTest::newRow("throws at once") << false << true << failed;
        QTest::newRow("throws after waiting") << true << true << failed;
    }

    // The step's own value or exception comes back; nothing is thrown at the caller.
    void valueOrFailure()
    {
        QFETCH(bool, suspends);
        QFETCH(bool, throws);
        QFETCH(QStringList, seen);

        // awaitValue gives an empty optional when runBoth itself threw. QVERIFY(outcome) therefore
        // checks that no step's exception got past attempt().
        const std::optional<QStringList> outcome = test::awaitValue(runBoth(suspends, throws));
        QVERIFY(outcome);
        QCOMPARE(*outcome, seen);
    }
};

ONDREL_TEST(AttemptTest)
#include "tst_Attempt.moc"
