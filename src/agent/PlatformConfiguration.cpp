// SPDX-License-Identifier: MIT
#include "agent/PlatformConfiguration.h"

#include "platform/OndrelClientCore.h"
#include "wire/AbsoluteUrl.h"

namespace ondrel {

PlatformConfiguration PlatformConfiguration::read(const Settings &settings)
{
    const std::optional<QString> endpointText = settings.managedString(SettingsKey::AgentEndpoint);
    std::optional<QString> key = settings.managedString(SettingsKey::RegistrationKey);
    // A key that fails the header check is dropped, but keyUnusable records it, so messages can
    // tell an unusable key from an absent one.
    const bool keyUnusable = key && !OndrelClientCore::isSafeHeaderValue(*key);
    if (keyUnusable)
        key.reset();
    // An endpoint text that parseAbsoluteUrl rejects ends up as a missing endpoint; project and
    // instance are read through string(), not managedString().
    return {
        endpointText ? parseAbsoluteUrl(*endpointText) : std::nullopt,
        std::move(key),
        keyUnusable,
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
    // Either "<set>" or "-": the item's value itself never reaches the rendering.
    return QString::fromUtf16(present ? presentMarker : missingMarker);
}

} // namespace ondrel
