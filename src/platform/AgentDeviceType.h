// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

namespace ondrel {

/// The kind of device in the registration body; this agent always sends `mac`, the one
/// value the platform knows besides `windows`.
enum class AgentDeviceType { mac, windows };

QString toText(AgentDeviceType type);
/// The type for its exact text, or none.
std::optional<AgentDeviceType> agentDeviceTypeFromText(QStringView text);

} // namespace ondrel
