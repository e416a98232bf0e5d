// SPDX-License-Identifier: MIT
#include <QTest>

#include <chrono>
#include <stdexcept>

#include "async/YieldToEventLoop.h"
#include "presence/RulesEngine.h"
#include "support/AwaitTask.h"
#include "support/FingerprintBuilders.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/TempEnvironment.h"
#include "support/TestRegistry.h"

using namespace ondrel;
using namespace std::chrono_literals;
using ondrel::test::drainEvents;
using ondrel::test::fileOf;
using ondrel::test::fingerprint;
using ondrel::test::ManualClock;
using ondrel::test::orGroup;
using ondrel::test::rule;

namespace {

/// Probes whose outcome and duration the condition's own arguments script:
/// "result" = "true" | "false" | "throw", "delay" = milliseconds on the manual clock
/// (-1: one turn of the event loop); with "label", each writes "<label> started" and
/// "<label> ended". With `immediateAddresses` the address checks also answer on the spot.
/// `ran` names every check in order, with the snapshot part it was given.
class ScriptedProbes final : public ConditionProbes, private ImmediateAddressChecks
{
public:
    // clock drives the delays in run(); immediateAddresses decides whether the engine is offered
    // the synchronous address checks.
    explicit ScriptedProbes(ManualClock &clock, bool immediateAddresses = false)
        : m_clock(clock)
        , m_immediateAddresses(immediateAddresses)
    { }

    // Mutable so the const checks answered on the spot count too; started equal to ended means no
    // check was left suspended.
    mutable int started = 0;
    mutable int ended = 0;
    // One entry per check, recorded before it runs, so a check that throws still appears.
    mutable QStringList ran;

    QCoro::Task<bool> checkInternalIp(QList<FingerprintConditionArgument> a, QList<NetworkAddress> addresses,
        const AgentLogger *logger) override
    {
        ran << internalIp(addresses);
        return run(std::move(a), logger);
    }
    QCoro::Task<bool> checkExternalIp(QList<FingerprintConditionArgument> a, std::optional<QString> address,
        const AgentLogger *logger) override
    {
        ran << externalIp(address);
        return run(std::move(a), logger);
    }
    // The token is ignored, so a scripted probe always runs to the end of its delay.
    QCoro::Task<bool> checkPing(
        QList<FingerprintConditionArgument> a, const AgentLogger *logger, CancellationToken) override
    {
        ran << QStringLiteral("ping");
        return run(std::move(a), logger);
    }
    QCoro::Task<bool> checkWebContent(
        QList<FingerprintConditionArgument> a, const AgentLogger *logger, CancellationToken) override
    {
        ran << QStringLiteral("webContent");
        return run(std::move(a), logger);
    }
    QCoro::Task<bool> checkConnection(
        QList<FingerprintConditionArgument> a, const AgentLogger *logger, CancellationToken) override
    {
        ran << QStringLiteral("connection");
        return run(std::move(a), logger);
    }

    // Returning this hands the engine the private checkInternalIpNow and checkExternalIpNow;
    // nullptr leaves it with the task-returning checks.
    const ImmediateAddressChecks *immediateAddressChecks() const override
    {
        return m_immediateAddresses ? this : nullptr;
    }

    /// How many checks had started when the last probe that waited ended.
    int startedWhenLastWaitEnded = 0;

private:
    // Synchronous twin of checkInternalIp: the same entry in ran and the same log lines, with no
    // delay.
    bool checkInternalIpNow(const QList<FingerprintConditionArgument> &a,
        const QList<NetworkAddress> &addresses, const AgentLogger *logger) const override
    {
        ran << internalIp(addresses);
        return answerNow(a, logger);
    }
    bool checkExternalIpNow(const QList<FingerprintConditionArgument> &a,
        const std::optional<QString> &address, const AgentLogger *logger) const override
    {
        ran << externalIp(address);
        return answerNow(a, logger);
    }

    // Joins the address texts with commas; with no addresses the entry is "internalIp " alone.
    static QString internalIp(const QList<NetworkAddress> &addresses)
    {
        QStringList given;
        for (const NetworkAddress &address : addresses)
            given << address.address;
        return QStringLiteral("internalIp ") + given.join(u',');
    }
    static QString externalIp(const std::optional<QString> &address)
    {
        // "none" marks a missing external address.
        return QStringLiteral("externalIp ") + address.value_or(QStringLiteral("none"));
    }

    // Both counters rise together, so a check answered on the spot never counts as unfinished; any
    // "delay" argument is ignored.
    bool answerNow(const QList<FingerprintConditionArgument> &arguments, const AgentLogger *logger) const
    {
        ++started;
        say(arguments, logger, u" started");
        ++ended;
        say(arguments, logger, u" ended");
        return answer(arguments);
    }

    // Counts and logs the start, waits as "delay" says, then counts and logs the end before
    // answering, so the "ended" line and any throw come after the wait.
    QCoro::Task<bool> run(QList<FingerprintConditionArgument> arguments, const AgentLogger *logger)
    {
        ++started;
        say(arguments, logger, u" started");
        // A missing delay means 0, and toInt turns a non-numeric one into 0 as well.
        const int delay = argumentValue(arguments, u"delay").value_or(QStringLiteral("0")).toInt();
        if (delay > 0)
            co_await m_clock.sleep(std::chrono::milliseconds(delay));
        // A negative delay waits one turn of the event loop instead of clock time.
        if (delay < 0)
            co_await YieldToEventLoop();
        // Only checks that waited write this, so it holds the started count when the last waiting
        // check resumed.
        if (delay != 0)
            startedWhenLastWaitEnded = started;
        ++ended;
        say(arguments, logger, u" ended");
        co_return answer(arguments);
    }

    static void say(
        const QList<FingerprintConditionArgument> &arguments, const AgentLogger *logger, QStringView what)
    {
        // Unlabelled checks, as probe() builds them, log nothing.
        if (const std::optional<QString> label = argumentValue(arguments, u"label"))
            logDebug(logger, *label + what.toString());
    }

    static bool answer(const QList<FingerprintConditionArgument> &arguments)
    {
        const QString result = argumentValue(arguments, u"result").value_or(QStringLiteral("false"));
        // The message is "bad range " plus the label, which is what Run::outcome shows for a
        // failure.
        if (result == u"throw") {
            const QString label = argumentValue(arguments, u"label").value_or(QString());
            throw std::runtime_error((QStringLiteral("bad range ") + label).toStdString());
        }
        // Any other value, including a missing result, answers false.
        return result == u"true";
    }

    ManualClock &m_clock;
    const bool m_immediateAddresses;
};

// An unlabelled ping whose result and delay are scripted; a ping is never an address check, so it
// always goes through run().
FingerprintCondition probe(
    const char *result, int delay = 0, bool inverted = false, QList<FingerprintRule> nested = {})
{
    return FingerprintCondition { FingerprintConditionType::ping,
        { { QStringLiteral("result"), QString::fromLatin1(result) },
            { QStringLiteral("delay"), QString::number(delay) } },
        std::move(nested), inverted };
}

/// A labelled check: an address check (internalIp) when `delay` is 0, else a ping that waits.
FingerprintCondition check(const char *label, const char *result, int delay = 0,
    QList<FingerprintRule> nested = {}, bool inverted = false)
{
    // Delay 0 picks internalIp, so with immediate addresses this check is answered on the spot,
    // while any delay turns it into a ping that runs as a task.
    return FingerprintCondition { delay == 0 ? FingerprintConditionType::internalIp
                                             : FingerprintConditionType::ping,
        { { QStringLiteral("label"), QString::fromLatin1(label) },
            { QStringLiteral("result"), QString::fromLatin1(result) },
            { QStringLiteral("delay"), QString::number(delay) } },
        std::move(nested), inverted };
}

/// The checks a condition of `type` that holds no nested rules must run (`ran` of ScriptedProbes)
/// for routingContext(); a new type fails the build here until it has its row.
QStringList checksFor(FingerprintConditionType type)
{
    // The switch has no default case, so the compiler can flag an enumerator without its own case.
    switch (type) {
    case FingerprintConditionType::internalIp:
        return { QStringLiteral("internalIp 10.1.2.3,fd00::3") };
    case FingerprintConditionType::externalIp:
        return { QStringLiteral("externalIp 203.0.113.7") };
    case FingerprintConditionType::ping:
        return { QStringLiteral("ping") };
    case FingerprintConditionType::webContent:
        return { QStringLiteral("webContent") };
    case FingerprintConditionType::connection:
        return { QStringLiteral("connection") };
    // An or-group without nested rules runs no check, and conditionTable shows it does not hold.
    case FingerprintConditionType::orGroup:
        return {};
    }
    // Reached only for a value outside the enumeration, and it matches no recorded run.
    return { QStringLiteral("not a type") };
}

NetworkContext routingContext()
{
    NetworkContext context;
    // Only the IPv4 external address reaches externalIp checks, as checksFor expects.
    context.externalIPv4 = QStringLiteral("203.0.113.7");
    context.externalIPv6 = QStringLiteral("2001:db8::7");
    // Both internal addresses reach internalIp checks, in this order.
    context.internalAddresses = { { AddressType::IPv4, QStringLiteral("eth0"), QStringLiteral("10.1.2.3") },
        { AddressType::IPv6, QStringLiteral("eth0"), QStringLiteral("fd00::3") } };
    return context;
}

FingerprintCondition external(const char *label, const char *result)
{
    // Keeps the label, result and zero delay from check() and only switches the type to an
    // external address check.
    FingerprintCondition condition = check(label, result);
    condition.type = FingerprintConditionType::externalIp;
    return condition;
}

BufferedLogger::FlushHook discardingHook()
{
    // Accepts every flush and drops the messages.
    return [](QList<AgentLogMessage>) -> QCoro::Task<bool> { co_return true; };
}

/// What one evaluation did: its log lines, its result and whether every started check ended.
struct Run
{
    QStringList lines;
    QString outcome; // a fingerprint id, "none", or the failure's text
    // True when the evaluation had finished before the clock was advanced at all.
    bool finishedBeforeTheSlowestProbe = false;
    bool everyCheckEnded = false;
};

/// Evaluates `file` with debug lines on, advancing the clock until every probe is due.
Run evaluate(const FingerprintFile &file, bool immediateAddresses)
{
    // Each call builds its own clock and probes, so two evaluations of one file start from the
    // same state.
    ManualClock clock;
    auto probes = std::make_unique<ScriptedProbes>(clock, immediateAddresses);
    ScriptedProbes &scripted = *probes;
    RulesEngine engine(std::move(probes), discardingHook(), Settings());
    const test::LogCapture capture;
    // A 0 ms wait returns at once with a handle the later steps poll; drainEvents then lets
    // everything that needs no clock time finish.
    const auto outcome = test::awaitTask(engine.findMatchingFingerprint(file, NetworkContext {}), 0ms);
    drainEvents();
    Run run;
    run.finishedBeforeTheSlowestProbe = outcome->finished;
    // Ten steps of 100 ms cover 1 s, more than the longest delay, 300 ms, that any row uses.
    for (int step = 0; step < 10 && !outcome->finished; ++step)
        clock.advance(100ms);
    drainEvents();
    run.everyCheckEnded = scripted.started == scripted.ended;
    run.lines = capture.messages(QStringLiteral("Logger"));
    if (!outcome->finished) {
        run.outcome = QStringLiteral("not finished");
    } else if (outcome->error) {
        try {
            std::rethrow_exception(outcome->error);
        } catch (const std::exception &failure) {
            run.outcome = QString::fromUtf8(failure.what());
        }
    } else {
        // "none" when the evaluation finished without a matching fingerprint.
        run.outcome = *outcome->value ? (*outcome->value)->fingerprintId : QStringLiteral("none");
    }
    return run;
}

} // namespace

// Lets QTest data columns and QFETCH carry these types.
Q_DECLARE_METATYPE(FingerprintCondition)
Q_DECLARE_METATYPE(FingerprintConditionType)
Q_DECLARE_METATYPE(FingerprintFile)

class RulesEngineTest : public QObject
{
    Q_OBJECT

private:
    // Scoped environment holding the defaults the engine reads; debugLines writes debugEnabled
    // into it.
    std::unique_ptr<test::TempEnvironment> m_env;
    std::unique_ptr<ManualClock> m_clock;
    // Points into the probes that m_engine owns, so it is valid only while m_engine lives.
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
        m_engine = std::make_unique<RulesEngine>(std::move(probes), discardingHook(), Settings());
    }

    void cleanup()
    {
        m_engine.reset();
        // Runs events still queued once the engine is gone, before the next test begins.
        drainEvents();
    }

    void conditionTable_data()
    {
        QTest::addColumn<FingerprintCondition>("condition");
        QTest::addColumn<bool>("expected");
        // Shared nested rules: yes holds, no fails, and empty has no conditions.
        const FingerprintRule yes = rule("yes", { probe("true") });
        const FingerprintRule no = rule("no", { probe("false") });
        const FingerprintRule empty = rule("empty", {});
        QTest::newRow("probe true") << probe("true") << true;
        QTest::newRow("probe true inverted") << probe("true", 0, true) << false;
        QTest::newRow("probe false inverted") << probe("false", 0, true) << true;
        // With nested rules a condition holds only when its probe holds and at least one nested
        // rule matches; inversion applies to that combined result, as the next rows show.
        QTest::newRow("probe true, nested match") << probe("true", 0, false, { no, yes }) << true;
        QTest::newRow("probe true, nested no match") << probe("true", 0, false, { no }) << false;
        QTest::newRow("probe true, nested no match, inverted") << probe("true", 0, true, { no }) << true;
        QTest::newRow("probe false, nested match") << probe("false", 0, false, { yes }) << false;
        QTest::newRow("probe false, nested match, inverted") << probe("false", 0, true, { yes }) << true;
        // An or-group holds when any of its rules matches, so with no rules it fails and inverted
        // it holds.
        QTest::newRow("or without rules") << orGroup({}) << false;
        QTest::newRow("or without rules, inverted") << orGroup({}, true) << true;
        QTest::newRow("or with one matching rule") << orGroup({ no, yes }) << true;
        // A rule without conditions does not match, even inside an or-group.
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
        // has_value tells whether the only fingerprint, "fp", matched, that is whether the
        // condition held.
        QCOMPARE(match->has_value(), expected);
    }

    // Every check answers alike, so only what ran shows a type sent to another type's check.
    void eachTypeRunsItsOwnCheck_data()
    {
        QTest::addColumn<FingerprintConditionType>("type");
        QTest::addColumn<bool>("immediateAddresses");
        // Walks the enumeration by its integer values, so every type below
        // kFingerprintConditionTypeCount gets one row with and one without answers on the spot.
        for (std::size_t i = 0; i < kFingerprintConditionTypeCount; ++i) {
            const auto type = static_cast<FingerprintConditionType>(i);
            for (const bool immediate : { false, true }) {
                QTest::addRow("%s%s", qPrintable(rawValue(type)), immediate ? ", answered on the spot" : "")
                    << type << immediate;
            }
        }
    }

    void eachTypeRunsItsOwnCheck()
    {
        QFETCH(FingerprintConditionType, type);
        QFETCH(bool, immediateAddresses);
        ManualClock clock;
        auto probes = std::make_unique<ScriptedProbes>(clock, immediateAddresses);
        const ScriptedProbes &scripted = *probes;
        RulesEngine engine(std::move(probes), discardingHook(), Settings());
        // Every check is told to answer true, so only ran can show which check a type reached.
        const FingerprintCondition condition { type, { { QStringLiteral("result"), QStringLiteral("true") } },
            {}, false };
        const auto match = test::awaitValue(engine.findMatchingFingerprint(
            fileOf({ fingerprint("fp", { rule("r", { condition }) }) }), routingContext()));
        QVERIFY(match);
        QCOMPARE(scripted.ran, checksFor(type));
        // The fingerprint matches for every type that runs a check; only the or-group, which runs
        // none, does not.
        QCOMPARE(match->has_value(), !checksFor(type).isEmpty());
    }

    void rulesAreOredAndConditionsAnded()
    {
        // "a" fails one of its two conditions, "b" matches through its second rule, "c" has no
        // rules and "d" only a rule without conditions, so only "b" can win.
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
        // "slow" comes first in the file but its probe ends at 300 ms, after "fast" at 100 ms.
        const auto outcome
            = test::awaitTask(m_engine->findMatchingFingerprint(
                                  fileOf({ fingerprint("slow", { rule("r", { probe("true", 300) }) }),
                                      fingerprint("fast", { rule("r", { probe("true", 100) }) }) }),
                                  NetworkContext {}),
                0ms);
        // At 300 ms both probes have ended, and "fast" completed first.
        m_clock->advance(300ms);
        QVERIFY(outcome->finished);
        QCOMPARE(outcome->value->value().fingerprintId, QStringLiteral("fast"));
    }

    void failureWaitsForEveryChildAndWinsOverAMatch()
    {
        // The bad range sits in a nested rule under a probe that is false: it is evaluated anyway.
        const FingerprintCondition badNested
            = probe("false", 0, false, { rule("nested", { probe("throw", 100) }) });
        // Timeline: "match" holds at 50 ms, the nested probe throws at 100 ms and "slow" ends at
        // 500 ms.
        const auto outcome
            = test::awaitTask(m_engine->findMatchingFingerprint(
                                  fileOf({ fingerprint("match", { rule("r", { probe("true", 50) }) }),
                                      fingerprint("bad", { rule("r", { badNested }) }),
                                      fingerprint("slow", { rule("r", { probe("false", 500) }) }) }),
                                  NetworkContext {}),
                0ms);
        m_clock->advance(200ms);
        // At 200 ms the match and the failure are both known, yet the call still waits for "slow".
        QVERIFY2(!outcome->finished, "the call must wait for the slowest probe");
        m_clock->advance(300ms);
        QVERIFY(outcome->finished);
        // The failure wins over the match found at 50 ms.
        QVERIFY(outcome->error);
        // No probe was left suspended when the call finished.
        QCOMPARE(m_probes->ended, m_probes->started);
    }

    void failureIsNeverInverted()
    {
        // An inverted condition whose probe throws still fails the whole call instead of turning
        // true.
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
        // The debugEnabled default decides whether any line below is logged.
        m_env->writeDefaults({ { QStringLiteral("debugEnabled"), debugEnabled } });
        const test::LogCapture capture;
        const auto match = test::awaitValue(m_engine->findMatchingFingerprint(
            fileOf({ fingerprint("Office", { rule("Wired", { probe("true") }), rule("Empty", {}) }),
                fingerprint("Home", {}) }),
            NetworkContext {}));
        QVERIFY(match && *match);
        QCOMPARE((*match)->fingerprintId, QStringLiteral("Office"));
        QStringList lines = capture.messages(QStringLiteral("Logger"));
        // With debug off not a single line is logged, not even the start and finish lines.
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
        // Eight lines: start, "Office", its two rules, their two results, "Home", which has no
        // rules, and the finish line; the probes carry no label, so they add none.
        QCOMPARE(lines.size(), 8);
    }

    // Checks that never wait are answered without tasks; nothing of that may show: the same
    // lines in the same order, the same winner, the same failure, and no early return.
    void answeringOnTheSpotChangesNothing_data()
    {
        QTest::addColumn<FingerprintFile>("file");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("waits");
        // No check waits, so everything finishes before any clock step; "A" matches through a1,
        // whose or-group holds through rule y, and "B" would hold through its inverted false check
        // but comes later in the file.
        QTest::newRow("address checks with nested rules") << fileOf(
            { fingerprint("A",
                  { rule("a1",
                        { check("a", "true"),
                            orGroup({ rule("x", { external("x", "false") }),
                                rule("y", { check("y", "true"), check("z", "true") }), rule("e", {}) }) }),
                      rule("a2", { check("b", "false", 0, { rule("n", { check("c", "true") }) }) }) }),
                fingerprint("B", { rule("b1", { check("d", "false", 0, {}, true) }) }),
                fingerprint("C", {}) }) << QStringLiteral("A")
                                                          << false;
        // The answer on the spot completes before the 100 ms probe, so the later "now" wins.
        QTest::newRow("a later answer on the spot beats an earlier probe")
            << fileOf({ fingerprint("slow", { rule("s", { check("p", "true", 100) }) }),
                   fingerprint("now", { rule("n", { check("a", "true") }) }) })
            << QStringLiteral("now") << true;
        // A probe without delay ends without suspending, so file order still decides and "first"
        // wins.
        QTest::newRow("a probe that ends at once keeps its place in the file")
            << fileOf({ fingerprint("first", { rule("f", { probe("true") }) }),
                   fingerprint("second", { rule("s", { check("a", "true") }) }) })
            << QStringLiteral("first") << false;
        // Rule m waits for its 200 ms probe and rule n for its 100 ms one; "late" fails anyway, so
        // "mixed" wins once they end.
        QTest::newRow("address checks mixed with probes in one rule") << fileOf(
            { fingerprint("mixed",
                  { rule("m", { check("a", "true"), check("p", "true", 200), check("b", "true") }),
                      rule("n", { check("q", "true", 100, { rule("r", { check("c", "true") }) }) }) }),
                fingerprint("late", { rule("l", { check("d", "false") }) }) })
                                                                      << QStringLiteral("mixed") << true;
        // x throws on the spot, but the failure is passed on only after the 300 ms probe of "slow"
        // has ended.
        QTest::newRow("a bad range fails only after the running probes ended")
            << fileOf({ fingerprint("slow", { rule("s", { check("p", "false", 300) }) }),
                   fingerprint("bad", { rule("b", { check("x", "throw"), check("after", "true") }) }),
                   fingerprint("good", { rule("g", { check("a", "true") }) }) })
            << QStringLiteral("bad range x") << true;
        // The nested rule is evaluated although its parent probe answers false after 50 ms, and
        // its failure ends the call.
        QTest::newRow("a bad range nested under a false probe fails too")
            << fileOf({ fingerprint(
                   "f", { rule("r", { check("p", "false", 50, { rule("n", { check("x", "throw") }) }) }) }) })
            << QStringLiteral("bad range x") << true;
        // "now" fails on the spot before "late" throws at 100 ms, so the message names x.
        QTest::newRow("the failure on the spot is the first to complete")
            << fileOf({ fingerprint("late", { rule("l", { check("p", "throw", 100) }) }),
                   fingerprint("now", { rule("n", { check("x", "throw") }) }) })
            << QStringLiteral("bad range x") << true;
        // Both checks throw; the result names x, the first in the rule.
        QTest::newRow("of two bad ranges the first is passed on")
            << fileOf({ fingerprint("bad", { rule("b", { check("x", "throw"), check("y", "throw") }) }) })
            << QStringLiteral("bad range x") << false;
    }

    void answeringOnTheSpotChangesNothing()
    {
        QFETCH(FingerprintFile, file);
        QFETCH(QString, expected);
        QFETCH(bool, waits);
        m_env->writeDefaults({ { QStringLiteral("debugEnabled"), true } });
        // The same file once through the task checks and once with address checks answered on the
        // spot; both must reach the expected outcome and log identical lines.
        const Run tasks = evaluate(file, false);
        const Run onTheSpot = evaluate(file, true);
        QCOMPARE(tasks.outcome, expected);
        QCOMPARE(onTheSpot.outcome, expected);
        QCOMPARE(onTheSpot.lines, tasks.lines);
        // Only the run on the spot is checked for finishing early: it must finish before any clock
        // step exactly when nothing in the file waits.
        QCOMPARE(onTheSpot.finishedBeforeTheSlowestProbe, !waits);
        QVERIFY(onTheSpot.everyCheckEnded);
    }

    // The file loop gives the event loop turns; a probe that ends during one still completes
    // after every fingerprint the loop answered on the spot, as without the turns.
    void answersOnTheSpotOutrankAProbeThatEndedDuringTheLoop()
    {
        ManualClock clock;
        auto probes = std::make_unique<ScriptedProbes>(clock, true);
        ScriptedProbes &scripted = *probes;
        RulesEngine engine(std::move(probes), discardingHook(), Settings::watched());
        // This probe yields one turn of the event loop, so it can end while the loop over the
        // 30000 fingerprints after it is still running.
        QList<Fingerprint> fingerprints { fingerprint("probe", { rule("p", { check("p", "true", -1) }) }) };
        const int count = 30000;
        for (int i = 0; i < count; ++i)
            fingerprints.append(fingerprint("miss", { rule("m", { check("m", "false") }) }));
        fingerprints.append(fingerprint("last", { rule("l", { check("l", "true") }) }));
        const auto match
            = test::awaitValue(engine.findMatchingFingerprint(fileOf(fingerprints), NetworkContext {}));
        QVERIFY(match && *match);
        // With the probe, 30000 misses and "last" there are 30002 checks; if all of them had
        // started before the probe resumed, the loop gave no turn and the test can show nothing.
        if (scripted.startedWhenLastWaitEnded >= count + 2)
            QSKIP("the loop ended before it gave the event loop a turn");
        // "last" was answered on the spot within the loop, so it outranks the probe that ended
        // during the loop.
        QCOMPARE((*match)->fingerprintId, QStringLiteral("last"));
    }

    void emptyFileMatchesNothing()
    {
        const auto match = test::awaitValue(m_engine->findMatchingFingerprint(fileOf({}), NetworkContext {}));
        QVERIFY(match);
        // An empty file completes with no match rather than with an error.
        QVERIFY(!match->has_value());
        // The engine still has a logger after evaluating the empty file.
        QVERIFY(m_engine->logger().has_value());
    }
};

ONDREL_TEST(RulesEngineTest)
#include "tst_RulesEngine.moc"
