// SPDX-License-Identifier: MIT
#include "platform/AgentDeviceType.h"

namespace ondrel {

QString toText(AgentDeviceType type)
{
    switch (type) {
    case AgentDeviceType::mac:
        return QStringLiteral("mac");
    case AgentDeviceType::windows:
        return QStringLiteral("windows");
    }
    // Reached only for a value outside the enum, such as one cast from an integer, which then
    // reads as "mac".
    return QStringLiteral("mac");
}

// The comparison is exact and case-sensitive, so "Mac" and " mac" both give none.
std::optional<AgentDeviceType> agentDeviceTypeFromText(QStringView text)
{
    for (const AgentDeviceType type : { AgentDeviceType::mac, AgentDeviceType::windows }) {
        if (text == toText(type))
            return type;
    }
    return std::nullopt;
}

} // namespace ondrel
