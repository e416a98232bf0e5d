// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

#include "async/CancellationToken.h"
#include "presence/model/FingerprintConditionArgument.h"
#include "presence/probes/ImmediateAddressChecks.h"
#include "presence/model/NetworkSnapshot.h"

namespace ondrel {

class AgentLogger;

/**
 * The condition checks the rules engine dispatches to. Each gets its condition's
 * arguments and writes through `logger` when it is not null. Only the two address checks
 * may throw (CIDRErrors); the others answer false for every problem. `cancel` is
 * cancelled when the evaluation fails elsewhere; a check may end early then.
 */
class ConditionProbes
{
public:
    virtual ~ConditionProbes() = default;

    virtual QCoro::Task<bool> checkInternalIp(QList<FingerprintConditionArgument> arguments,
        QList<NetworkAddress> internalAddresses, const AgentLogger *logger)
        = 0;
    virtual QCoro::Task<bool> checkExternalIp(QList<FingerprintConditionArgument> arguments,
        std::optional<QString> externalIPv4, const AgentLogger *logger)
        = 0;
    virtual QCoro::Task<bool> checkPing(
        QList<FingerprintConditionArgument> arguments, const AgentLogger *logger, CancellationToken cancel)
        = 0;
    virtual QCoro::Task<bool> checkWebContent(
        QList<FingerprintConditionArgument> arguments, const AgentLogger *logger, CancellationToken cancel)
        = 0;
    virtual QCoro::Task<bool> checkConnection(
        QList<FingerprintConditionArgument> arguments, const AgentLogger *logger, CancellationToken cancel)
        = 0;

    /**
     * The address checks answered on the spot, or null when they may wait. With them the
     * engine evaluates the parts of a file that need no other probe without starting tasks.
     */
    virtual const ImmediateAddressChecks *immediateAddressChecks() const { return nullptr; }
};

} // namespace ondrel
