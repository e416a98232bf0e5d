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
 * The internalIp condition: whether one of the IPv4 addresses lies in the "cidrRange"
 * argument. False without the argument; an address that does not parse is logged and
 * skipped. Throws CIDRErrors for a range that does not parse. Writes through `logger`
 * when it is not null.
 */
bool checkInternalIp(const QList<FingerprintConditionArgument> &arguments,
    const QList<NetworkAddress> &internalAddresses, const AgentLogger *logger);

/**
 * The externalIp condition: whether the public IPv4 address lies in the "cidrRange"
 * argument. False without the argument or without an address. Throws CIDRErrors for a
 * range or an address that does not parse (an IPv6 text among them).
 */
bool checkExternalIp(const QList<FingerprintConditionArgument> &arguments,
    const std::optional<QString> &externalIPv4, const AgentLogger *logger);

} // namespace ondrel
