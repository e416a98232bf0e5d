// SPDX-License-Identifier: MIT
#include <QTest>

#include <chrono>
#include <stdexcept>

#include "presence/RulesEngine.h"
#include "support/AwaitTask.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/TempEnvironment.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace std::chrono_literals;
using ondrel::test::drainEvents;
using ondrel::test::ManualClock;

namespace {

/// Probes whose outcome and duration the condition's own arguments script:
/// "result" = "true" | "false" | "throw", "delay" = milliseconds on the manual clock.
class ScriptedProbes final : public ConditionProbes
{
public:
    explicit ScriptedProbes(ManualClock &clock)
        : m_clock(clock)
    { }

    int started = 0;
    int ended = 0;

    QCoro::Task<bool> checkInternalIp(
        QList<FingerprintConditionArgument> a, QList<NetworkAddress>, const AgentLogger *) override
    {
        return run(std::move(a));
    }
    QCoro::Task<bool> checkExternalIp(
        QList<FingerprintConditionArgument> a, std::optional<QString>, const AgentLogger *) override
    {
        return run(std::move(a));
    }
    QCoro::Task<bool> checkPing(
        QList<FingerprintConditionArgument> a, const AgentLogger *, CancellationToken) override
    {
        return run(std::move(a));
    }
    QCoro::Task<bool> checkWebContent(
        QList<FingerprintConditionArgument> a, const AgentLogger *, CancellationToken) override
    {
        return run(std::move(a));
    }
    QCoro::Task<bool> checkConnection(
        QList<FingerprintConditionArgument> a, const AgentLogger *, CancellationToken) override
    {
        return run(std::move(a));
    }

private:
    QCoro::Task<bool> run(QList<FingerprintConditionArgument> arguments)
    {
        ++started;
        const int delay = argumentValue(arguments, u"delay").value_or(QStringLiteral("0")).toInt();
        const QString result = argumentValue(arguments, u"result").value_or(QStringLiteral("false"));
        if (delay > 0)
            co_await m_clock.sleep(std::chrono::milliseconds(delay));
        ++ended;
        if (result == u"throw")
            throw std::runtime_error("bad range");
        co_return result == u"true";
    }

    ManualClock &m_clock;
};

FingerprintCondition probe(
    const char *result, int delay = 0, bool inverted = false, QList<FingerprintRule> nested = {})
{
    return FingerprintCondition { FingerprintConditionType::ping,
        { { QStringLiteral("result"), QString::fromLatin1(result) },
            { QStringLiteral("delay"), QString::number(delay) } },
        std::move(nested), inverted };
}

FingerprintCondition orGroup(QList<FingerprintRule> nested, bool inverted = false)
{
    return FingerprintCondition { FingerprintConditionType::orGroup, {}, std::move(nested), inverted };
}

FingerprintRule rule(const char *name, QList<FingerprintCondition> conditions)
{
    return FingerprintRule { QString::fromLatin1(name), std::move(conditions) };
}

Fingerprint fingerprint(const char *id, QList<FingerprintRule> rules)
{
    return Fingerprint { QString::fromLatin1(id), QString::fromLatin1(id),
        LocationPoint { QStringLiteral("loc"), {}, {}, {} }, std::move(rules) };
}

FingerprintFile fileOf(QList<Fingerprint> fingerprints)
{
    return FingerprintFile { std::move(fingerprints), 1, QDateTime::currentDateTimeUtc() };
}

BufferedLogger::FlushHook discardingHook()
{
    return [](QList<AgentLogMessage>) -> QCoro::Task<bool> { co_return true; };
}

} // namespace

Q_DECLARE_METATYPE(FingerprintCondition)

class RulesEngineTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::TempEnvironment> m_env;
    std::unique_ptr<ManualClock> m_clock;
    ScriptedProbes *m_probes = nullptr;
    std::unique_ptr<RulesEngine> m_engine;

private Q_SLOTS:
    void init()
    {
        m_env.reset(); // the old one restores the variables it saw: drop it first
        m_env = std::make_unique<test::TempEnvironment>();
        m_clock = std::make_unique<ManualClock>();
        auto probes = std::make_unique<ScriptedProbes>(*m_clock);
        m_probes = probes.get();
        m_engine = std::make_unique<RulesEngine>(std::move(probes), discardingHook());
    }

    void cleanup()
    {
        m_engine.reset();
        drainEvents();
    }

    void conditionTable_data()
    {
        QTest::addColumn<FingerprintCondition>("condition");
        QTest::addColumn<bool>("expected");
        const FingerprintRule yes = rule("yes", { probe("true") });
        const FingerprintRule no = rule("no", { probe("false") });
        const FingerprintRule empty = rule("empty", {});
        QTest::newRow("probe true") << probe("true") << true;
        QTest::newRow("probe true inverted") << probe("true", 0, true) << false;
        QTest::newRow("probe false inverted") << probe("false", 0, true) << true;
        QTest::newRow("probe true, nested match") << probe("true", 0, false, { no, yes }) << true;
        QTest::newRow("probe true, nested no match") << probe("true", 0, false, { no }) << false;
        QTest::newRow("probe true, nested no match, inverted") << probe("true", 0, true, { no }) << true;
        QTest::newRow("probe false, nested match") << probe("false", 0, false, { yes }) << false;
        QTest::newRow("probe false, nested match, inverted") << probe("false", 0, true, { yes }) << true;
        QTest::newRow("or without rules") << orGroup({}) << false;
        QTest::newRow("or without rules, inverted") << orGroup({}, true) << true;
        QTest::newRow("or with one matching rule") << orGroup({ no, yes }) << true;
        QTest::newRow("or with a rule without conditions") << orGroup({ empty }) << false;
        QTest::newRow("or needs all conditions of a rule")
            << orGroup({ rule("both", { probe("true"), probe("false") }) }) << false;
    }

    void conditionTable()
    {
        QFETCH(FingerprintCondition, condition);
        QFETCH(bool, expected);
        const auto match = test::awaitValue(m_engine->findMatchingFingerprint(
            fileOf({ fingerprint("fp", { rule("r", { condition }) }) }), NetworkContext {}));
        QVERIFY(match);
        QCOMPARE(match->has_value(), expected);
    }

    void rulesAreOredAndConditionsAnded()
    {
        const auto match = test::awaitValue(m_engine->findMatchingFingerprint(
            fileOf({ fingerprint("a", { rule("half", { probe("true"), probe("false") }) }),
                fingerprint(
                    "b", { rule("none", { probe("false") }), rule("all", { probe("true"), probe("true") }) }),
                fingerprint("c", {}), fingerprint("d", { rule("no conditions", {}) }) }),
            NetworkContext {}));
        QVERIFY(match && *match);
        QCOMPARE((*match)->fingerprintId, QStringLiteral("b"));
    }

    void firstToCompleteWinsEvenWhenLaterInTheFile()
    {
        const auto outcome
            = test::awaitTask(m_engine->findMatchingFingerprint(
                                  fileOf({ fingerprint("slow", { rule("r", { probe("true", 300) }) }),
                                      fingerprint("fast", { rule("r", { probe("true", 100) }) }) }),
                                  NetworkContext {}),
                0ms);
        m_clock->advance(300ms);
        QVERIFY(outcome->finished);
        QCOMPARE(outcome->value->value().fingerprintId, QStringLiteral("fast"));
    }

    void failureWaitsForEveryChildAndWinsOverAMatch()
    {
        // The bad range sits in a nested rule under a probe that is false: it is evaluated anyway.
        const FingerprintCondition badNested
            = probe("false", 0, false, { rule("nested", { probe("throw", 100) }) });
        const auto outcome
            = test::awaitTask(m_engine->findMatchingFingerprint(
                                  fileOf({ fingerprint("match", { rule("r", { probe("true", 50) }) }),
                                      fingerprint("bad", { rule("r", { badNested }) }),
                                      fingerprint("slow", { rule("r", { probe("false", 500) }) }) }),
                                  NetworkContext {}),
                0ms);
        m_clock->advance(200ms);
        QVERIFY2(!outcome->finished, "the call must wait for the slowest probe");
        m_clock->advance(300ms);
        QVERIFY(outcome->finished);
        QVERIFY(outcome->error);
        QCOMPARE(m_probes->ended, m_probes->started);
    }

    void failureIsNeverInverted()
    {
        const auto outcome = test::awaitTask(m_engine->findMatchingFingerprint(
            fileOf({ fingerprint("fp", { rule("r", { probe("throw", 0, true) }) }) }), NetworkContext {}));
        QVERIFY(outcome->finished);
        QVERIFY(outcome->error);
    }

    void debugLines_data()
    {
        QTest::addColumn<bool>("debugEnabled");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }

    void debugLines()
    {
        QFETCH(bool, debugEnabled);
        m_env->writeDefaults({ { QStringLiteral("debugEnabled"), debugEnabled } });
        const test::LogCapture capture;
        const auto match = test::awaitValue(m_engine->findMatchingFingerprint(
            fileOf({ fingerprint("Office", { rule("Wired", { probe("true") }), rule("Empty", {}) }),
                fingerprint("Home", {}) }),
            NetworkContext {}));
        QVERIFY(match && *match);
        QCOMPARE((*match)->fingerprintId, QStringLiteral("Office"));
        QStringList lines = capture.messages(QStringLiteral("Logger"));
        if (!debugEnabled) {
            QCOMPARE(lines, QStringList());
            return;
        }
        // Rule results arrive in completion order; compare them as a set.
        QCOMPARE(lines.mid(0, 3),
            (QStringList { QStringLiteral("Starting fingerprint check"),
                QStringLiteral("Checking fingeprint Office"), QStringLiteral("Checking rule Wired") }));
        QVERIFY(lines.contains(QStringLiteral("Checking rule Empty")));
        QCOMPARE(lines.last(), QStringLiteral("Finished fingerprint check"));
        QVERIFY(lines.contains(QStringLiteral("Checking fingeprint Home")));
        QVERIFY(lines.contains(QStringLiteral("Rule Wired matched")));
        QVERIFY(lines.contains(QStringLiteral("Rule Empty did not match")));
        QCOMPARE(lines.size(), 8);
    }

    void emptyFileMatchesNothing()
    {
        const auto match = test::awaitValue(m_engine->findMatchingFingerprint(fileOf({}), NetworkContext {}));
        QVERIFY(match);
        QVERIFY(!match->has_value());
        QVERIFY(m_engine->logger().has_value());
    }
};

ONDREL_TEST(RulesEngineTest)
#include "tst_RulesEngine.moc"
