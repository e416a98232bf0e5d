// SPDX-License-Identifier: MIT
#include "presence/probes/LiveConditionProbes.h"

#include "presence/probes/AddressConditions.h"

namespace ondrel {

// Keeps a reference to `session`, not a copy. The options are moved in and read by every later
// probe call.
LiveConditionProbes::LiveConditionProbes(HttpSession &session, LiveProbeOptions options)
    : m_session(session)
    , m_options(std::move(options))
{ }

QCoro::Task<bool> LiveConditionProbes::checkInternalIp(QList<FingerprintConditionArgument> arguments,
    QList<NetworkAddress> internalAddresses, const AgentLogger *logger)
{
    // There is no co_await, so the check finishes without waiting, and the task only carries its
    // result.
    co_return ondrel::checkInternalIp(arguments, internalAddresses, logger);
}

QCoro::Task<bool> LiveConditionProbes::checkExternalIp(QList<FingerprintConditionArgument> arguments,
    std::optional<QString> externalIPv4, const AgentLogger *logger)
{
    co_return ondrel::checkExternalIp(arguments, externalIPv4, logger);
}

// Calls the same functions as the awaited forms, so results, log lines and CIDRErrors match them.
bool LiveConditionProbes::checkInternalIpNow(const QList<FingerprintConditionArgument> &arguments,
    const QList<NetworkAddress> &internalAddresses, const AgentLogger *logger) const
{
    return ondrel::checkInternalIp(arguments, internalAddresses, logger);
}

bool LiveConditionProbes::checkExternalIpNow(const QList<FingerprintConditionArgument> &arguments,
    const std::optional<QString> &externalIPv4, const AgentLogger *logger) const
{
    return ondrel::checkExternalIp(arguments, externalIPv4, logger);
}

// The ping and TCP probes end within their own bounds, so they do not watch `cancel`.
QCoro::Task<bool> LiveConditionProbes::checkPing(
    QList<FingerprintConditionArgument> arguments, const AgentLogger *logger, CancellationToken)
{
    // Not a coroutine: it returns checkPing's own task, with the arguments moved into it. The
    // resolver pointer is shared with the connection probe, not copied.
    return ondrel::checkPing(
        std::move(arguments), logger, PingConditionOptions { m_options.resolver, m_options.pingTimeout });
}

QCoro::Task<bool> LiveConditionProbes::checkWebContent(
    QList<FingerprintConditionArgument> arguments, const AgentLogger *logger, CancellationToken cancel)
{
    // Only the web check receives `cancel`. The session is passed by reference, so it must outlive
    // the returned task.
    return ondrel::checkWebContent(std::move(arguments), logger, m_session, std::move(cancel),
        m_options.webIdleTimeout, m_options.webTotalTimeout, m_options.patternPool);
}

QCoro::Task<bool> LiveConditionProbes::checkConnection(
    QList<FingerprintConditionArgument> arguments, const AgentLogger *logger, CancellationToken)
{
    // Uses the same pattern pool as checkWebContent, so searches from both compete for its
    // threads.
    return ondrel::checkConnection(std::move(arguments), logger,
        ConnectionConditionOptions { m_options.resolver, m_options.connectionBound, m_options.patternPool });
}

} // namespace ondrel
