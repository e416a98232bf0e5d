// SPDX-License-Identifier: MIT
#include "agent/UserState.h"

#include "os/process/LoginName.h"

namespace ondrel {

UserState::UserState(Settings settings)
    : m_settings(std::move(settings))
{ }

QString UserState::userName() const
{
    // A managed username wins over the login name, even when the two differ.
    if (const std::optional<QString> configured = m_settings.managedString(SettingsKey::Username))
        return *configured;
    // "unknown" only when the effective user's login name cannot be found.
    return effectiveLoginName().value_or(QStringLiteral("unknown"));
}

} // namespace ondrel
