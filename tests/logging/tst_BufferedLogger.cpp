// SPDX-License-Identifier: MIT
#include <QTest>

#include <chrono>
#include <stdexcept>

#include "async/Wakeup.h"
#include "logging/BufferedLogger.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace std::chrono_literals;
using ondrel::test::drainEvents;
using ondrel::test::ManualClock;

namespace {

/// A flush hook whose answers the test scripts; it records every batch it receives.
struct ScriptedHook
{
    // Every batch handed to the hook, in call order, appended before any wait so held calls are
    // counted too.
    QList<QList<AgentLogMessage>> calls;
    // Read at the start of each call, so changing it while a call is held doesn't change that
    // call's result.
    bool answer = true;
    std::optional<Wakeup> hold; // while set, the hook waits until the test fires it
    bool holdEachCall = false; // each call waits for its own entry in held
    QList<Wakeup> held;

    BufferedLogger::FlushHook hook()
    {
        // Captures this, so the hook sees later changes to answer and hold; the ScriptedHook must
        // outlive every logger that uses it.
        return [this](QList<AgentLogMessage> batch) { return run(std::move(batch)); };
    }

    QCoro::Task<bool> run(QList<AgentLogMessage> batch)
    {
        calls.append(batch);
        const bool result = answer;
        if (hold)
            co_await *hold;
        if (holdEachCall) {
            const Wakeup own;
            held.append(own);
            // The test releases this call by firing its entry in held, oldest first.
            co_await own;
        }
        co_return result;
    }
};

/// A clock whose sleep fails, as a broken timer source would.
class FailingSleepClock final : public Clock
{
public:
    // A null time; only the failing sleep matters here.
    QDateTime now() const override { return {}; }
    QCoro::Task<bool> sleep(std::chrono::milliseconds, CancellationToken) override
    {
        // The co_return makes this a coroutine, so the exception goes into the returned task
        // instead of leaving the call itself.
        throw std::runtime_error("no timer");
        co_return false;
    }
};

QStringList texts(const QList<AgentLogMessage> &records)
{
    QStringList result;
    for (const AgentLogMessage &record : records)
        result << record.message;
    return result;
}

// Logs the texts from, from+1, … as debug records, then drains events so queued work is done
// before the caller checks.
void logNumbered(BufferedLogger &logger, int from, int count)
{
    for (int i = from; i < from + count; ++i)
        logger.log(QString::number(i), AgentLogLevel::debug);
    drainEvents();
}

// The expected texts in the same form, for comparing whole batches.
QStringList numbers(int from, int count)
{
    QStringList result;
    for (int i = from; i < from + count; ++i)
        result << QString::number(i);
    return result;
}

} // namespace

class BufferedLoggerTest : public QObject
{
    Q_OBJECT

private:
    std::shared_ptr<ManualClock> m_clock;
    ScriptedHook m_hook;

    // The first argument is the batch size of 10; maxRecords caps the buffer.
    std::unique_ptr<BufferedLogger> makeLogger(double interval = 5.0, int maxRecords = 1000)
    {
        return std::make_unique<BufferedLogger>(10, interval, m_hook.hook(), m_clock, maxRecords);
    }

private Q_SLOTS:
    // A fresh clock and hook per test, so call counts and held waits don't carry over.
    void init()
    {
        m_clock = std::make_shared<ManualClock>();
        m_hook = ScriptedHook();
    }

    // Lets work left pending by one test finish before init() replaces the hook.
    void cleanup() { drainEvents(); }

    // Nine is below the batch size of 10, so only the quiet time sends them: nothing at 4999 ms,
    // one batch at exactly 5000 ms.
    void nineRecordsGoOutOneQuietIntervalAfterTheLast()
    {
        const auto logger = makeLogger();
        logNumbered(*logger, 0, 9);
        m_clock->advance(4999ms);
        QCOMPARE(m_hook.calls.size(), 0);
        m_clock->advance(1ms);
        QCOMPARE(m_hook.calls.size(), 1);
        QCOMPARE(texts(m_hook.calls[0]), numbers(0, 9));
        QVERIFY(logger->buffer().isEmpty());
    }

    // At 8 s only 4 s have passed since the second record, so nothing is sent; one more second
    // makes 5 s since it, and both records go out together.
    void eachRecordRestartsTheQuietInterval()
    {
        const auto logger = makeLogger();
        logNumbered(*logger, 0, 1);
        m_clock->advance(4s);
        logNumbered(*logger, 1, 1);
        m_clock->advance(4s);
        QCOMPARE(m_hook.calls.size(), 0);
        m_clock->advance(1s);
        QCOMPARE(texts(m_hook.calls.value(0)), numbers(0, 2));
    }

    // The tenth record fills the batch and sends at once; the emptied buffer leaves nothing for a
    // later quiet-time call, even 60 s on.
    void tenRecordsGoOutAtOnceWithoutALaterQuietCall()
    {
        const auto logger = makeLogger();
        logNumbered(*logger, 0, 10);
        QCOMPARE(m_hook.calls.size(), 1);
        QCOMPARE(texts(m_hook.calls[0]), numbers(0, 10));
        m_clock->advance(60s);
        QCOMPARE(m_hook.calls.size(), 1);
    }

    // The failed batch stays buffered; the 11th record keeps the size at or above 10 and triggers
    // a second call with all 11.
    void failedSizeHandOverRetriesWithTheNextRecord()
    {
        const auto logger = makeLogger();
        m_hook.answer = false;
        logNumbered(*logger, 0, 10);
        QCOMPARE(m_hook.calls.size(), 1);
        QCOMPARE(texts(logger->buffer()), numbers(0, 10));
        m_hook.answer = true;
        logNumbered(*logger, 10, 1);
        QCOMPARE(m_hook.calls.size(), 2);
        QCOMPARE(texts(m_hook.calls[1]), numbers(0, 11));
        QVERIFY(logger->buffer().isEmpty());
    }

    // A failed quiet-time hand-over is not retried as time passes; only a new record restarts the
    // wait, and the next batch holds all four records.
    void failedQuietHandOverWaitsForTheNextRecord()
    {
        const auto logger = makeLogger();
        m_hook.answer = false;
        logNumbered(*logger, 0, 3);
        m_clock->advance(5s);
        QCOMPARE(m_hook.calls.size(), 1);
        m_clock->advance(60s);
        QCOMPARE(m_hook.calls.size(), 1);
        logNumbered(*logger, 3, 1);
        m_clock->advance(5s);
        QCOMPARE(texts(m_hook.calls.value(1)), numbers(0, 4));
    }

    // Records 3 and 4 arrive while the hook is held; the successful batch removes only 0 to 2, and
    // 3 and 4 go out in the next quiet-time batch.
    void recordsArrivingDuringAHandOverSurviveItsSuccess()
    {
        const auto logger = makeLogger();
        m_hook.hold = Wakeup();
        logNumbered(*logger, 0, 3);
        m_clock->advance(5s);
        QCOMPARE(m_hook.calls.size(), 1);
        // The hook is still running: a new record must neither cancel it nor join its batch.
        logNumbered(*logger, 3, 2);
        m_hook.hold->fire();
        m_hook.hold.reset();
        drainEvents();
        QCOMPARE(texts(logger->buffer()), numbers(3, 2));
        m_clock->advance(5s);
        QCOMPARE(m_hook.calls.size(), 2);
        QCOMPARE(texts(m_hook.calls[1]), numbers(3, 2));
    }

    // Record 2 arrives during the failing hand-over of 0 and 1; the failed records return ahead of
    // it, giving 0, 1, 2.
    void failedBatchGoesBackInFrontOfNewerRecords()
    {
        const auto logger = makeLogger();
        m_hook.answer = false;
        m_hook.hold = Wakeup();
        logNumbered(*logger, 0, 2);
        m_clock->advance(5s);
        logNumbered(*logger, 2, 1);
        m_hook.hold->fire();
        m_hook.hold.reset();
        drainEvents();
        QCOMPARE(texts(logger->buffer()), numbers(0, 3));
    }

    // Three records leave at quiet time, then ten new ones fill a second batch while the first is
    // held, so two calls wait; after both fail the buffer holds 0 to 12 in order.
    void twoFailedHandOversKeepArrivalOrder()
    {
        const auto logger = makeLogger();
        m_hook.answer = false;
        m_hook.holdEachCall = true;
        logNumbered(*logger, 0, 3);
        m_clock->advance(5s);
        logNumbered(*logger, 3, 10);
        QCOMPARE(m_hook.held.size(), 2);
        // The older batch fails first, the newer one after it.
        m_hook.held[0].fire();
        drainEvents();
        m_hook.held[1].fire();
        drainEvents();
        QCOMPARE(texts(logger->buffer()), numbers(0, 13));
    }

    // Ten records start a hand-over by size during logging; three start one only at the 5-second
    // advance.
    void loggerMayGoWhileAHandOverRuns_data()
    {
        QTest::addColumn<int>("records");
        QTest::newRow("size hand-over") << 10;
        QTest::newRow("quiet-time hand-over") << 3;
    }
    // The logger is destroyed while its failing hand-over is held; after release nothing calls the
    // hook again, even one interval later.
    void loggerMayGoWhileAHandOverRuns()
    {
        QFETCH(int, records);
        auto logger = makeLogger();
        m_hook.answer = false;
        m_hook.hold = Wakeup();
        logNumbered(*logger, 0, records);
        m_clock->advance(5s);
        QCOMPARE(m_hook.calls.size(), 1);
        logger.reset();
        m_hook.hold->fire();
        m_hook.hold.reset();
        drainEvents();
        m_clock->advance(5s);
        QCOMPARE(m_hook.calls.size(), 1);
    }

    // With a cap of 25 and a hook that always fails, 30 records push out the oldest five: the
    // buffer starts at "5", and the running total appears in a critical message.
    void bufferKeepsTheNewestRecordsWhileTheHookFails()
    {
        const test::LogCapture capture;
        const auto logger = makeLogger(5.0, 25);
        m_hook.answer = false;
        logNumbered(*logger, 0, 30);
        QCOMPARE(logger->buffer().size(), 25);
        QCOMPARE(texts(logger->buffer()).constFirst(), QStringLiteral("5"));
        QCOMPARE(logger->droppedCount(), 5);
        QVERIFY(capture.messages(QStringLiteral("BufferedLogger"), QtCriticalMsg)
                    .contains(QStringLiteral("Log buffer full: dropped 5 oldest records so far")));
    }

    // The sleep's exception is reported as a critical message carrying its text instead of
    // escaping.
    void aFailingQuietWaitIsLoggedNotLost()
    {
        const test::LogCapture capture;
        BufferedLogger logger(10, 5.0, m_hook.hook(), std::make_shared<FailingSleepClock>());
        logNumbered(logger, 0, 1);
        QVERIFY(capture.messages(QStringLiteral("BufferedLogger"), QtCriticalMsg)
                    .contains(QStringLiteral("Quiet-time log flush failed: no timer")));
    }

    // 5.9 counts as 5 whole seconds, so the batch goes out at 5 s, not 5.9 s.
    void onlyWholeSecondsOfTheIntervalCount()
    {
        const auto logger = makeLogger(5.9);
        logNumbered(*logger, 0, 1);
        m_clock->advance(5s);
        QCOMPARE(m_hook.calls.size(), 1);
    }

    // The timestamp is the clock's time at log(), taken before the 5-second advance, and the level
    // is kept as given.
    void timestampIsWhenTheRecordArrives()
    {
        const auto logger = makeLogger();
        const QDateTime before = m_clock->now();
        logger->log(QStringLiteral("x"), AgentLogLevel::error);
        drainEvents();
        m_clock->advance(5s);
        QCOMPARE(m_hook.calls.value(0).value(0).timestamp, before);
        QCOMPARE(m_hook.calls.value(0).value(0).level, AgentLogLevel::error);
    }
};

ONDREL_TEST(BufferedLoggerTest)
#include "tst_BufferedLogger.moc"
