// SPDX-License-Identifier: MIT
// Times one evaluation of a generated fingerprint file against local servers: with every
// probe running at once, the wall time should stay near the longest probe bound rather
// than the sum of all probe times. Also times a CIDR-only file of 10,000 fingerprints.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>

#include <cstdio>

#include "presence/LiveConditionProbes.h"
#include "presence/RulesEngine.h"
#include "support/AwaitTask.h"
#include "support/HttpResponder.h"
#include "support/TcpTestServer.h"

using namespace ondrel;

namespace {

/// Wraps the real probes and adds up how long each of them ran.
class TimedProbes final : public ConditionProbes
{
public:
    explicit TimedProbes(std::unique_ptr<ConditionProbes> inner)
        : m_inner(std::move(inner))
    { }

    qint64 totalMs = 0;
    qint64 longestMs = 0;
    int probes = 0;
    int held = 0;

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

private:
    QCoro::Task<bool> timed(QCoro::Task<bool> probe)
    {
        QElapsedTimer timer;
        timer.start();
        const bool result = co_await std::move(probe);
        totalMs += timer.elapsed();
        longestMs = std::max(longestMs, timer.elapsed());
        ++probes;
        held += result ? 1 : 0;
        co_return result;
    }

    std::unique_ptr<ConditionProbes> m_inner;
};

FingerprintCondition condition(FingerprintConditionType type, QList<FingerprintConditionArgument> arguments)
{
    return FingerprintCondition { type, std::move(arguments), {}, false };
}

Fingerprint fingerprint(int index, QList<FingerprintRule> rules)
{
    const QString id = QStringLiteral("fp-%1").arg(index);
    return Fingerprint { id, id, LocationPoint { QStringLiteral("loc"), {}, {}, {} }, std::move(rules) };
}

FingerprintRule cidrRule(int index)
{
    return FingerprintRule { QStringLiteral("network"),
        { condition(FingerprintConditionType::internalIp,
            { { QStringLiteral("cidrRange"), QStringLiteral("10.%1.0.0/16").arg(index % 250) } }) } };
}

FingerprintFile probeFile(int count, const test::HttpResponder &web, const test::TcpTestServer &banner,
    const test::UnansweredPort &dead)
{
    FingerprintFile file { {}, 1, QDateTime::currentDateTimeUtc() };
    for (int i = 0; i < count; ++i) {
        const bool silent = i % 10 < 2; // one in five, TCP and web alike, never answers
        FingerprintCondition probe = i % 2 == 0
            ? condition(FingerprintConditionType::connection,
                { { QStringLiteral("hostport"), silent ? dead.hostPort() : banner.hostPort() },
                    { QStringLiteral("match"), QStringLiteral("^SSH") } })
            : condition(FingerprintConditionType::webContent,
                { { QStringLiteral("url"), (silent ? dead.url() : web.url()).toString() },
                    { QStringLiteral("match"), QStringLiteral("HQ") } });
        file.fingerprints.append(
            fingerprint(i, { cidrRule(i), FingerprintRule { QStringLiteral("probe"), { probe } } }));
    }
    return file;
}

FingerprintFile cidrFile(int count)
{
    FingerprintFile file { {}, 1, QDateTime::currentDateTimeUtc() };
    for (int i = 0; i < count; ++i)
        file.fingerprints.append(fingerprint(i, { cidrRule(i) }));
    return file;
}

NetworkContext context()
{
    NetworkContext snapshot;
    snapshot.internalAddresses
        = { { AddressType::IPv4, QStringLiteral("eth0"), QStringLiteral("10.249.1.2") } };
    return snapshot;
}

BufferedLogger::FlushHook discard()
{
    return [](QList<AgentLogMessage>) -> QCoro::Task<bool> { co_return true; };
}

void runProbeFile(int count)
{
    test::HttpResponder web;
    web.answerAll(test::HttpAnswer::with(200, "Welcome to HQ"));
    test::TcpTestServer banner(test::TcpTestServer::sendAndHold("SSH-2.0-bench\r\n"));
    test::UnansweredPort dead;
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    auto timed = std::make_unique<TimedProbes>(std::make_unique<LiveConditionProbes>(network));
    TimedProbes &probes = *timed;
    RulesEngine engine(std::move(timed), discard());

    const FingerprintFile file = probeFile(count, web, banner, dead);
    const int fdsBefore = test::openFileDescriptorCount();
    QElapsedTimer wall;
    wall.start();
    const auto outcome
        = test::awaitTask(engine.findMatchingFingerprint(file, context()), std::chrono::minutes(5));
    const qint64 wallMs = wall.elapsed();
    std::printf("probe file: %d fingerprints, %d probes\n", count, probes.probes);
    std::printf("  wall time of one evaluation: %lld ms\n", static_cast<long long>(wallMs));
    std::printf("  sum of the probes' own times: %lld ms (longest probe %lld ms, %d held)\n",
        static_cast<long long>(probes.totalMs), static_cast<long long>(probes.longestMs), probes.held);
    std::printf("  finished: %s, match: %s, open descriptors after: %d (before %d)\n",
        outcome->finished ? "yes" : "no",
        outcome->finished && outcome->value && *outcome->value ? qPrintable((*outcome->value)->fingerprintId)
                                                               : "none",
        test::openFileDescriptorCount(), fdsBefore);
}

void runCidrFile(int count)
{
    QNetworkAccessManager network;
    RulesEngine engine(std::make_unique<LiveConditionProbes>(network), discard());
    const FingerprintFile file = cidrFile(count);
    QElapsedTimer wall;
    wall.start();
    const auto outcome
        = test::awaitTask(engine.findMatchingFingerprint(file, context()), std::chrono::minutes(5));
    std::printf("CIDR-only file: %d fingerprints: %lld ms (finished: %s)\n", count,
        static_cast<long long>(wall.elapsed()), outcome->finished ? "yes" : "no");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    runProbeFile(1000);
    runCidrFile(10000);
    return 0;
}
