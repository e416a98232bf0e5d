// SPDX-License-Identifier: MIT
#include <QProcess>
#include <QTest>

#include "logging/AgentLogger.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/TempEnvironment.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace std::chrono_literals;
using ondrel::test::drainEvents;

namespace {

/// Runs `script` with the path as $1 in another process.
void write(const QString &script, const QString &path)
{
    QProcess writer;
    // The script reads the path as "$1" because "sh" fills $0, so the path never becomes part of
    // the script text.
    writer.start(QStringLiteral("sh"), { QStringLiteral("-c"), script, QStringLiteral("sh"), path });
    // A failing QVERIFY or QCOMPARE here returns only from this helper; the failure is still
    // recorded for the running test.
    QVERIFY(writer.waitForFinished());
    QCOMPARE(writer.exitCode(), 0);
}

/// Writes the next numbered debug line; true when it reached the log.
bool debugLineShows(const AgentLogger &logger, const test::LogCapture &capture, int *line)
{
    // Pre-incrementing gives every try a fresh text, so a line from an earlier try can't satisfy
    // the check, and *line holds the number of the last line tried.
    const QString text = QStringLiteral("line %1").arg(++*line);
    logger.debug(text);
    return capture.contains(text);
}

} // namespace

class AgentLoggerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Checks that debug() reads the switch on each call, with the switch changed after the logger
    // exists, and that both the system log and the buffered logger see the same filtering.
    void debugFollowsTheSettingAtEveryCall()
    {
        const test::TempEnvironment env;
        const test::LogCapture capture;
        auto clock = std::make_shared<test::ManualClock>();
        QList<AgentLogMessage> delivered;
        // The batch size of 10 is never reached by two records, so with the manual clock they go
        // out only when the 5-second quiet time is advanced.
        auto buffered = std::make_shared<BufferedLogger>(
            10, 5.0,
            [&delivered](QList<AgentLogMessage> batch) -> QCoro::Task<bool> {
                delivered += batch;
                co_return true;
            },
            clock);
        const AgentLogger logger(AgentLogger::standardSystemLog(), buffered, Settings());

        logger.debug(QStringLiteral("hidden"));
        logger.error(QStringLiteral("always"));
        // Written after the logger was built: if the setting were read once at construction,
        // "shown" would stay hidden.
        env.writeDefaults({ { QStringLiteral("debugEnabled"), true } });
        logger.debug(QStringLiteral("shown"));
        // Nothing is buffered yet straight after the calls, so records must be queued;
        // drainEvents() then delivers them before the clock moves.
        QVERIFY2(buffered->buffer().isEmpty(), "records travel through the event loop");
        drainEvents();
        // Exactly the 5.0-second interval, enough for the quiet-time flush of the two buffered
        // records.
        clock->advance(5s);

        // "hidden" is absent, while the error passed with debug off.
        QCOMPARE(capture.messages(QStringLiteral("Logger")),
            (QStringList { QStringLiteral("always"), QStringLiteral("shown") }));
        // Only the error record lands at critical level.
        QCOMPARE(capture.messages(QStringLiteral("Logger"), QtCriticalMsg),
            QStringList { QStringLiteral("always") });
        // The hidden debug line was not forwarded either: two records, error first, then "shown",
        // in call order.
        QCOMPARE(delivered.size(), 2);
        QCOMPARE(delivered[0].level, AgentLogLevel::error);
        QCOMPARE(delivered[1].level, AgentLogLevel::debug);
        QCOMPARE(delivered[1].message, QStringLiteral("shown"));
    }

    void changeByAnotherProcessIsSeenAtTheNextLine()
    {
        const test::TempEnvironment env;
        env.writeDefaults({ { QStringLiteral("debugEnabled"), false } });
        test::LogCapture capture;
        // No buffered logger, so only the system log receives lines; watched settings must notice
        // edits to the defaults file made outside this process.
        const AgentLogger logger(AgentLogger::standardSystemLog(), nullptr, Settings::watched());
        logger.debug(QStringLiteral("hidden"));

        // Replaced atomically by another process, then written over in place.
        write(QStringLiteral(R"(printf '{"debugEnabled": true}' > "$1.new" && mv "$1.new" "$1")"),
            env.defaultsPath());
        int line = 0;
        // The change is noticed asynchronously, so each poll writes a new numbered line until one
        // shows or qWaitFor times out.
        QVERIFY(QTest::qWaitFor([&] { return debugLineShows(logger, capture, &line); }));
        // qWaitFor stops at the first line that shows and the earlier tries were hidden, so the
        // capture holds exactly that one line and not "hidden".
        QCOMPARE(
            capture.messages(QStringLiteral("Logger")), QStringList { QStringLiteral("line %1").arg(line) });

        // A numeric 0 must count as off, not only the literal false.
        write(QStringLiteral(R"(printf '{"debugEnabled": 0}' > "$1")"), env.defaultsPath());
        QVERIFY(QTest::qWaitFor([&] { return !debugLineShows(logger, capture, &line); }));
        // Once a line is hidden, the switch must stay off for later lines too.
        capture.clear();
        logger.debug(QStringLiteral("hidden again"));
        QVERIFY(capture.messages(QStringLiteral("Logger")).isEmpty());
    }

    void managedSettingOverridesTheUsersDebugSwitch()
    {
        const test::TempEnvironment env;
        env.writeDefaults({ { QStringLiteral("debugEnabled"), true } });
        // The managed value false wins over the user's true, so nothing is written.
        env.writeManaged({ { QStringLiteral("debugEnabled"), false } });
        const test::LogCapture capture;
        const AgentLogger logger(AgentLogger::standardSystemLog(), nullptr, Settings());
        logger.debug(QStringLiteral("hidden"));
        QVERIFY(capture.messages(QStringLiteral("Logger")).isEmpty());
    }

    // The record is queued, then the logger and its buffer are destroyed before the queue is
    // drained; the test passes if draining does not crash.
    void loggingAfterTheBufferIsGoneIsHarmless()
    {
        const test::TempEnvironment env;
        auto logger = std::make_unique<AgentLogger>(AgentLogger::create(
            [](QList<AgentLogMessage>) -> QCoro::Task<bool> { co_return true; }, Settings()));
        logger->error(QStringLiteral("late"));
        logger.reset();
        drainEvents();
    }
};

ONDREL_TEST(AgentLoggerTest)
#include "tst_AgentLogger.moc"
