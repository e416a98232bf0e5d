// SPDX-License-Identifier: MIT
#include <QTest>

#include "logging/AgentLogger.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/TempEnvironment.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace std::chrono_literals;
using ondrel::test::drainEvents;

class AgentLoggerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void debugFollowsTheSettingAtEveryCall()
    {
        const test::TempEnvironment env;
        const test::LogCapture capture;
        auto clock = std::make_shared<test::ManualClock>();
        QList<AgentLogMessage> delivered;
        auto buffered = std::make_shared<BufferedLogger>(
            10, 5.0,
            [&delivered](QList<AgentLogMessage> batch) -> QCoro::Task<bool> {
                delivered += batch;
                co_return true;
            },
            clock);
        const AgentLogger logger(AgentLogger::standardSystemLog(), buffered);

        logger.debug(QStringLiteral("hidden"));
        logger.error(QStringLiteral("always"));
        env.writeDefaults({ { QStringLiteral("debugEnabled"), true } });
        logger.debug(QStringLiteral("shown"));
        QVERIFY2(buffered->buffer().isEmpty(), "records travel through the event loop");
        drainEvents();
        clock->advance(5s);

        QCOMPARE(capture.messages(QStringLiteral("Logger")),
            (QStringList { QStringLiteral("always"), QStringLiteral("shown") }));
        QCOMPARE(capture.messages(QStringLiteral("Logger"), QtCriticalMsg),
            QStringList { QStringLiteral("always") });
        QCOMPARE(delivered.size(), 2);
        QCOMPARE(delivered[0].level, AgentLogLevel::error);
        QCOMPARE(delivered[1].level, AgentLogLevel::debug);
        QCOMPARE(delivered[1].message, QStringLiteral("shown"));
    }

    void managedSettingOverridesTheUsersDebugSwitch()
    {
        const test::TempEnvironment env;
        env.writeDefaults({ { QStringLiteral("debugEnabled"), true } });
        env.writeManaged({ { QStringLiteral("debugEnabled"), false } });
        const test::LogCapture capture;
        const AgentLogger logger(AgentLogger::standardSystemLog(), nullptr);
        logger.debug(QStringLiteral("hidden"));
        QVERIFY(capture.messages(QStringLiteral("Logger")).isEmpty());
    }

    void loggingAfterTheBufferIsGoneIsHarmless()
    {
        const test::TempEnvironment env;
        auto logger = std::make_unique<AgentLogger>(
            AgentLogger::create([](QList<AgentLogMessage>) -> QCoro::Task<bool> { co_return true; }));
        logger->error(QStringLiteral("late"));
        logger.reset();
        drainEvents();
    }
};

ONDREL_TEST(AgentLoggerTest)
#include "tst_AgentLogger.moc"
