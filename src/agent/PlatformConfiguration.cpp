// SPDX-License-Identifier: MIT
#include "agent/PlatformConfiguration.h"

#include "wire/AbsoluteUrl.h"

namespace ondrel {

PlatformConfiguration PlatformConfiguration::read(const Settings &settings)
{
    const std::optional<QString> endpointText = settings.managedString(SettingsKey::AgentEndpoint);
    return {
        endpointText ? parseAbsoluteUrl(*endpointText) : std::nullopt,
        settings.managedString(SettingsKey::RegistrationKey),
        settings.string(SettingsKey::ProjectId),
        settings.string(SettingsKey::InstanceId),
    };
}

QString PlatformConfiguration::endpointItem() const
{
    // Credentials in the URL are never shown.
    return endpoint ? endpoint->toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded)
                    : QString::fromUtf16(missingMarker);
}

QString PlatformConfiguration::presenceItem(bool present)
{
    return QString::fromUtf16(present ? presentMarker : missingMarker);
}

} // namespace ondrel
