// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "presence/model/FingerprintConditionArgument.h"
#include "presence/model/NetworkSnapshot.h"

namespace ondrel {

class AgentLogger;

/**
 * The internalIp and externalIp checks answered on the spot, for probe sets whose address
 * checks never wait. Same results, failures (CIDRErrors) and log lines as the awaited forms.
 */
class ImmediateAddressChecks
{
public:
    virtual ~ImmediateAddressChecks() = default;

    virtual bool checkInternalIpNow(const QList<FingerprintConditionArgument> &arguments,
        const QList<NetworkAddress> &internalAddresses, const AgentLogger *logger) const = 0;
    virtual bool checkExternalIpNow(const QList<FingerprintConditionArgument> &arguments,
        const std::optional<QString> &externalIPv4, const AgentLogger *logger) const = 0;
};

} // namespace ondrel
