// SPDX-License-Identifier: MIT
#include "presence/probes/AddressConditions.h"

#include "logging/AgentLogger.h"
#include "presence/probes/CIDRv4.h"

namespace ondrel {

namespace {

// Both conditions read their range from this one argument name.
constexpr QStringView kRangeArgument = u"cidrRange";

} // namespace

bool checkInternalIp(const QList<FingerprintConditionArgument> &arguments,
    const QList<NetworkAddress> &internalAddresses, const AgentLogger *logger)
{
    const std::optional<QString> range = argumentValue(arguments, kRangeArgument);
    if (!range) {
        logError(logger, QStringLiteral("Missing argument for internalIP task"));
        return false;
    }
    // The range is parsed before the loop, so a range that does not parse throws even when the
    // list holds no IPv4 address.
    const CIDRv4 cidr(*range);
    logDebug(logger, QStringLiteral("Checking cidrv4 of ") + *range);
    // The first address that matches returns true. IPv6 entries are skipped by their type, without
    // being parsed.
    for (const NetworkAddress &address : internalAddresses) {
        if (address.type != AddressType::IPv4)
            continue;
        qint64 value = 0;
        // A parse failure is caught for this address alone. It is logged and the loop moves to the
        // next address, so one bad entry does not hide a later match.
        try {
            value = CIDRv4::parseDottedQuad(address.address);
        } catch (const CIDRErrors &failure) {
            logError(logger,
                QStringLiteral("Error checking CIDR ") + *range + QStringLiteral(" against address ")
                    + address.address + QStringLiteral(": ") + failure.description());
            continue;
        }
        if (cidr.contains(value)) {
            logDebug(logger, QStringLiteral("Matched ") + address.address + QStringLiteral(" to ") + *range);
            return true;
        }
    }
    // Reached when the list is empty, holds no IPv4 address, or none of them lies in the range.
    logDebug(logger, QStringLiteral("No match found for ") + *range);
    return false;
}

bool checkExternalIp(const QList<FingerprintConditionArgument> &arguments,
    const std::optional<QString> &externalIPv4, const AgentLogger *logger)
{
    const std::optional<QString> range = argumentValue(arguments, kRangeArgument);
    if (!range) {
        logError(logger, QStringLiteral("Missing argument for externalIP task"));
        return false;
    }
    // Here too the range is parsed first, so a bad range throws even when there is no external
    // address.
    const CIDRv4 cidr(*range);
    logDebug(logger, QStringLiteral("Checking cidrv4 of ") + *range);
    if (!externalIPv4) {
        logDebug(logger, QStringLiteral("No external IP found"));
        return false;
    }
    // Unlike the internal check, a parse failure is not caught here; CIDRErrors goes to the
    // caller.
    const bool matched = cidr.contains(CIDRv4::parseDottedQuad(*externalIPv4));
    logDebug(logger,
        QStringLiteral("Matched ") + *externalIPv4 + QStringLiteral(" to ") + *range + QStringLiteral(": ")
            + (matched ? QStringLiteral("true") : QStringLiteral("false")));
    return matched;
}

} // namespace ondrel
