// SPDX-License-Identifier: MIT
// Times one evaluation of a generated fingerprint file against local servers: with every
// probe running at once, the wall time should stay near the longest probe bound rather
// than the sum of all probe times. Also times a CIDR-only file of 10,000 fingerprints.
// For each evaluation it reports the longest time the event loop went without running.
// Settings come from a temporary folder, debug logging off unless "--debug" is given.
// Run: bench_rules_engine [--debug] [probe|cidr]...
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

#include "os/net/HttpSession.h"
#include "support/LoopbackSession.h"
#include "presence/probes/LiveConditionProbes.h"
#include "presence/RulesEngine.h"
#include "support/AwaitTask.h"
#include "support/FingerprintBuilders.h"
#include "support/HttpResponder.h"
#include "support/TcpTestServer.h"
#include "support/TempEnvironment.h"

using namespace ondrel;
using ondrel::test::condition;
using ondrel::test::fileOf;
using ondrel::test::fingerprint;
using ondrel::test::rule;

namespace {

/// Wraps the real probes and adds up how long each of them ran.
class TimedProbes final : public ConditionProbes, private ImmediateAddressChecks
{
public:
    // Takes ownership of the real probes; each asynchronous check is forwarded through timed().
    explicit TimedProbes(std::unique_ptr<ConditionProbes> inner)
        : m_inner(std::move(inner))
    { }

    // Sum of the asynchronous probes' times, and the longest of them; address checks add to
    // neither.
    qint64 totalMs = 0;
    qint64 longestMs = 0;
    // Mutable because the const address checks count themselves too; probes counts every check,
    // and held counts those that returned true.
    mutable int probes = 0;
    mutable int held = 0;

    QCoro::Task<bool> checkInternalIp(QList<FingerprintConditionArgument> a, QList<NetworkAddress> addresses,
        const AgentLogger *logger) override
    {
        return timed(m_inner->checkInternalIp(std::move(a), std::move(addresses), logger));
    }
    QCoro::Task<bool> checkExternalIp(
        QList<FingerprintConditionArgument> a, std::optional<QString> ip, const AgentLogger *logger) override
    {
        return timed(m_inner->checkExternalIp(std::move(a), std::move(ip), logger));
    }
    QCoro::Task<bool> checkPing(
        QList<FingerprintConditionArgument> a, const AgentLogger *logger, CancellationToken cancel) override
    {
        return timed(m_inner->checkPing(std::move(a), logger, std::move(cancel)));
    }
    QCoro::Task<bool> checkWebContent(
        QList<FingerprintConditionArgument> a, const AgentLogger *logger, CancellationToken cancel) override
    {
        return timed(m_inner->checkWebContent(std::move(a), logger, std::move(cancel)));
    }
    QCoro::Task<bool> checkConnection(
        QList<FingerprintConditionArgument> a, const AgentLogger *logger, CancellationToken cancel) override
    {
        return timed(m_inner->checkConnection(std::move(a), logger, std::move(cancel)));
    }

    const ImmediateAddressChecks *immediateAddressChecks() const override
    {
        // Offers immediate address checks only when the inner probes do, and then routes them
        // through this object so they are counted.
        return m_inner->immediateAddressChecks() ? this : nullptr;
    }

private:
    bool checkInternalIpNow(const QList<FingerprintConditionArgument> &a,
        const QList<NetworkAddress> &addresses, const AgentLogger *logger) const override
    {
        // Dereferences the inner immediate checks, which immediateAddressChecks hands out only
        // when they exist.
        return count(m_inner->immediateAddressChecks()->checkInternalIpNow(a, addresses, logger));
    }
    bool checkExternalIpNow(const QList<FingerprintConditionArgument> &a, const std::optional<QString> &ip,
        const AgentLogger *logger) const override
    {
        return count(m_inner->immediateAddressChecks()->checkExternalIpNow(a, ip, logger));
    }

    /// An address check takes no time worth adding up.
    bool count(bool result) const
    {
        ++probes;
        held += result ? 1 : 0;
        return result;
    }

    QCoro::Task<bool> timed(QCoro::Task<bool> probe)
    {
        // Times from this wrapper starting its timer until the probe's result is in; the result is
        // passed on unchanged.
        QElapsedTimer timer;
        timer.start();
        const bool result = co_await std::move(probe);
        totalMs += timer.elapsed();
        // For example, probes of 120, 4000 and 30 ms give totalMs 4150 and longestMs 4000.
        longestMs = std::max(longestMs, timer.elapsed());
        ++probes;
        held += result ? 1 : 0;
        co_return result;
    }

    std::unique_ptr<ConditionProbes> m_inner;
};

/// Ticks on the event loop every millisecond and keeps the longest gap between ticks:
/// how long the loop was kept from running while it lived.
class StallMeter
{
public:
    StallMeter()
    {
        // A precise one-millisecond timer, so any gap well above 1 ms means the loop was busy or
        // blocked.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
        m_sinceStart.start();
        m_sinceTick.start();
    }

    /// The longest gap so far, counting the time since the last tick.
    double longestGapMs() const { return std::max(m_longestNs, m_sinceTick.nsecsElapsed()) / 1e6; }

    /// When the longest gap began, in milliseconds since the meter started.
    double longestGapStartMs() const
    {
        // While the current gap is the longest, it began at the last tick: a meter started 50 ms
        // ago whose last tick was 42 ms ago gives 8 ms.
        return m_sinceTick.nsecsElapsed() > m_longestNs
            ? (m_sinceStart.nsecsElapsed() - m_sinceTick.nsecsElapsed()) / 1e6
            : m_longestStartNs / 1e6;
    }

private:
    void tick()
    {
        // For example, ticks at 1 and 2 ms followed by one at 42 ms record a 40 ms gap starting at
        // 2 ms.
        const qint64 gap = m_sinceTick.nsecsElapsed();
        if (gap > m_longestNs) {
            m_longestNs = gap;
            m_longestStartNs = m_sinceStart.nsecsElapsed() - gap;
        }
        // Restarted after the comparison, so the next gap is measured from this tick.
        m_sinceTick.start();
    }

    QTimer m_timer;
    QElapsedTimer m_sinceStart;
    QElapsedTimer m_sinceTick;
    qint64 m_longestNs = 0;
    qint64 m_longestStartNs = 0;
};

QString fingerprintId(int index)
{
    // Ids run fp-0, fp-1 and so on, so a printed match leads back to its index.
    return QStringLiteral("fp-%1").arg(index);
}

FingerprintRule cidrRule(int index)
{
    // The second octet is index mod 250, so ranges repeat every 250 fingerprints; the snapshot
    // address from context() falls only in the ranges of indexes 249, 499, 749 and so on.
    return rule(u"network",
        { condition(FingerprintConditionType::internalIp,
            { { QStringLiteral("cidrRange"), QStringLiteral("10.%1.0.0/16").arg(index % 250) } }) });
}

FingerprintFile probeFile(int count, const test::HttpResponder &web, const test::TcpTestServer &banner,
    const test::UnansweredPort &dead)
{
    // Starts from an empty file and appends one fingerprint per index.
    FingerprintFile file = fileOf({});
    for (int i = 0; i < count; ++i) {
        const bool silent = i % 10 < 2; // one in five, TCP and web alike, never answers
        // Even indexes get a TCP banner check and odd ones a web check; with i % 10 < 2, the
        // silent ones are the indexes ending in 0 (TCP) and 1 (web).
        FingerprintCondition probe = i % 2 == 0
            ? condition(FingerprintConditionType::connection,
                { { QStringLiteral("hostport"), silent ? dead.hostPort() : banner.hostPort() },
                    { QStringLiteral("match"), QStringLiteral("^SSH") } })
            : condition(FingerprintConditionType::webContent,
                { { QStringLiteral("url"), (silent ? dead.url() : web.url()).toString() },
                    { QStringLiteral("match"), QStringLiteral("HQ") } });
        // Each fingerprint pairs its CIDR rule with one probe rule.
        file.fingerprints.append(fingerprint(fingerprintId(i), { cidrRule(i), rule(u"probe", { probe }) }));
    }
    return file;
}

FingerprintFile cidrFile(int count)
{
    FingerprintFile file = fileOf({});
    // The same CIDR rules with no probe at all.
    for (int i = 0; i < count; ++i)
        file.fingerprints.append(fingerprint(fingerprintId(i), { cidrRule(i) }));
    return file;
}

NetworkContext context()
{
    NetworkContext snapshot;
    // One IPv4 address on eth0 and nothing else; the CIDR rules are matched against it.
    snapshot.internalAddresses
        = { { AddressType::IPv4, QStringLiteral("eth0"), QStringLiteral("10.249.1.2") } };
    return snapshot;
}

BufferedLogger::FlushHook discard()
{
    // Reports every flush as done without sending anything, so log messages are dropped.
    return [](QList<AgentLogMessage>) -> QCoro::Task<bool> { co_return true; };
}

void runProbeFile(int count)
{
    test::HttpResponder web;
    // Every web request gets this page, which contains the "HQ" that the web checks match.
    web.answerAll(test::HttpAnswer::with(200, "Welcome to HQ"));
    // Sends an SSH-style banner and keeps the connection open, so the answering connection checks
    // match ^SSH.
    test::TcpTestServer banner(test::TcpTestServer::sendAndHold("SSH-2.0-bench\r\n"));
    test::UnansweredPort dead;
    HttpSession session(test::loopbackSessionOptions());
    auto timed = std::make_unique<TimedProbes>(std::make_unique<LiveConditionProbes>(session));
    // The reference is taken before ownership moves into the engine, and it stays valid while the
    // engine lives, which is the rest of this function.
    TimedProbes &probes = *timed;
    RulesEngine engine(std::move(timed), discard(), Settings::watched());

    const FingerprintFile file = probeFile(count, web, banner, dead);
    // Counted after the servers are up, so the later count shows only descriptors the evaluation
    // left open.
    const int fdsBefore = test::openFileDescriptorCount();
    QElapsedTimer wall;
    wall.start();
    // Started just after the wall clock, so gap start times are measured from slightly later than
    // the wall time.
    const StallMeter stalls;
    const auto outcome
        = test::awaitTask(engine.findMatchingFingerprint(file, context()), std::chrono::minutes(5));
    const qint64 wallMs = wall.elapsed();
    // The silent web servers hold their probes until the idle time-out: the slowest bound here.
    const double slowestBoundMs = double(kWebContentIdleTimeout.count());
    std::printf("probe file: %d fingerprints, %d probes\n", count, probes.probes);
    // Ratio to the slowest bound: a wall time of 6,000 ms against a 5,000 ms bound would print
    // 1.200.
    std::printf("  wall time of one evaluation: %lld ms (%.3f x the slowest probe bound of %.0f ms)\n",
        static_cast<long long>(wallMs), double(wallMs) / slowestBoundMs, slowestBoundMs);
    std::printf("  longest event-loop stall: %.1f ms, from %.0f ms into the evaluation\n",
        stalls.longestGapMs(), stalls.longestGapStartMs());
    std::printf("  sum of the probes' own times: %lld ms (longest probe %lld ms, %d held)\n",
        static_cast<long long>(probes.totalMs), static_cast<long long>(probes.longestMs), probes.held);
    // The match is printed only when the task finished with a value that holds a fingerprint.
    std::printf("  finished: %s, match: %s, open descriptors after: %d (before %d)\n",
        outcome->finished ? "yes" : "no",
        outcome->finished && outcome->value && *outcome->value ? qPrintable((*outcome->value)->fingerprintId)
                                                               : "none",
        test::openFileDescriptorCount(), fdsBefore);
}

void runCidrFile(int count)
{
    HttpSession session(test::loopbackSessionOptions());
    // Plain probes with no timing wrapper; this file holds only internal address conditions.
    RulesEngine engine(std::make_unique<LiveConditionProbes>(session), discard(), Settings::watched());
    const FingerprintFile file = cidrFile(count);
    // Five evaluations of the same file on the same engine, each with its own clock and meter.
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer wall;
        wall.start();
        const StallMeter stalls;
        const auto outcome
            = test::awaitTask(engine.findMatchingFingerprint(file, context()), std::chrono::minutes(5));
        // Checked in order: not finished, failed, the matching id, or no match.
        std::printf("CIDR-only file: %d fingerprints: %.1f ms, longest event-loop stall %.1f ms (%s)\n",
            count, wall.nsecsElapsed() / 1e6, stalls.longestGapMs(),
            !outcome->finished                      ? "not finished"
                : outcome->error                    ? "failed"
                : outcome->value && *outcome->value ? qPrintable((*outcome->value)->fingerprintId)
                                                    : "no match");
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList sections = app.arguments().mid(1);
    // removeAll strips every --debug, leaving only section names.
    const bool debug = sections.removeAll(QStringLiteral("--debug")) > 0;
    // When no section is named, both run.
    if (sections.isEmpty())
        sections = QStringList { QStringLiteral("probe"), QStringLiteral("cidr") };
    // Kept alive for the whole run so that both sections read the settings written here.
    const test::TempEnvironment environment;
    environment.writeDefaults({ { QStringLiteral("debugEnabled"), debug } });
    std::printf("debug logging: %s\n", debug ? "on" : "off");
    // Unknown names select nothing; probe always runs before cidr, whatever the argument order.
    if (sections.contains(QStringLiteral("probe")))
        runProbeFile(1000);
    if (sections.contains(QStringLiteral("cidr")))
        runCidrFile(10000);
    return 0;
}
