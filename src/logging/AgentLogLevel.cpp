// SPDX-License-Identifier: MIT
#include "logging/AgentLogLevel.h"

namespace ondrel {

QString toText(AgentLogLevel level)
{
    // Each level maps to its lowercase name, the same text that agentLogLevelFromText accepts.
    switch (level) {
    case AgentLogLevel::debug:
        return QStringLiteral("debug");
    case AgentLogLevel::info:
        return QStringLiteral("info");
    case AgentLogLevel::warning:
        return QStringLiteral("warning");
    case AgentLogLevel::error:
        return QStringLiteral("error");
    }
    // Only a value outside the enumeration gets here; it is written as error.
    return QStringLiteral("error");
}

std::optional<AgentLogLevel> agentLogLevelFromText(QStringView text)
{
    for (const AgentLogLevel level :
        { AgentLogLevel::debug, AgentLogLevel::info, AgentLogLevel::warning, AgentLogLevel::error }) {
        // Matching goes back through toText, so both directions share one spelling; the comparison
        // is case-sensitive, so "Debug" gives none.
        if (text == toText(level))
            return level;
    }
    return std::nullopt;
}

} // namespace ondrel
