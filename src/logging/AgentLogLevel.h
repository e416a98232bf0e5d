// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

namespace ondrel {

enum class AgentLogLevel { debug, info, warning, error };

QString toText(AgentLogLevel level);
/// The level for its exact text, or none.
std::optional<AgentLogLevel> agentLogLevelFromText(QStringView text);

} // namespace ondrel
