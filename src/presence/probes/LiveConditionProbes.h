// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <memory>

#include "os/net/HostResolver.h"
#include "presence/probes/ConditionProbes.h"
#include "presence/probes/ConnectionCondition.h"
#include "presence/probes/PingCondition.h"
#include "presence/probes/WebContentCondition.h"

namespace ondrel {

/// The resolver and time bounds of the real probes; the defaults are the production values.
struct LiveProbeOptions
{
    std::shared_ptr<HostResolver> resolver = std::make_shared<SystemHostResolver>();
    std::chrono::duration<double> pingTimeout = kPingTimeout;
    std::chrono::milliseconds connectionBound = kConnectionProbeBound;
    std::chrono::milliseconds webIdleTimeout = kWebContentIdleTimeout;
    std::chrono::milliseconds webTotalTimeout = kWebContentTotalTimeout;
    /// One pool for the pattern searches of all probes.
    std::shared_ptr<PatternSearchPool> patternPool = std::make_shared<PatternSearchPool>();
};

/// The real condition checks: CIDR, ICMP echo, web content and TCP connection.
class LiveConditionProbes final : public ConditionProbes, private ImmediateAddressChecks
{
public:
    /// `session` carries the web-content checks; it must outlive the probes.
    explicit LiveConditionProbes(HttpSession &session, LiveProbeOptions options = LiveProbeOptions());

    QCoro::Task<bool> checkInternalIp(QList<FingerprintConditionArgument> arguments,
        QList<NetworkAddress> internalAddresses, const AgentLogger *logger) override;
    QCoro::Task<bool> checkExternalIp(QList<FingerprintConditionArgument> arguments,
        std::optional<QString> externalIPv4, const AgentLogger *logger) override;
    QCoro::Task<bool> checkPing(QList<FingerprintConditionArgument> arguments, const AgentLogger *logger,
        CancellationToken cancel) override;
    QCoro::Task<bool> checkWebContent(QList<FingerprintConditionArgument> arguments,
        const AgentLogger *logger, CancellationToken cancel) override;
    QCoro::Task<bool> checkConnection(QList<FingerprintConditionArgument> arguments,
        const AgentLogger *logger, CancellationToken cancel) override;

    /// The CIDR checks never wait.
    const ImmediateAddressChecks *immediateAddressChecks() const override { return this; }

private:
    bool checkInternalIpNow(const QList<FingerprintConditionArgument> &arguments,
        const QList<NetworkAddress> &internalAddresses, const AgentLogger *logger) const override;
    bool checkExternalIpNow(const QList<FingerprintConditionArgument> &arguments,
        const std::optional<QString> &externalIPv4, const AgentLogger *logger) const override;

    HttpSession &m_session;
    LiveProbeOptions m_options;
};

} // namespace ondrel
