// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

#include "config/Settings.h"

namespace ondrel {

/**
 * The settings a platform call needs, read at one moment, and their rendering for the
 * messages that name what is missing: "-" for a missing item, the endpoint's absolute
 * URL, and a fixed marker for every other item that is set. A secret or a key never
 * appears in a rendering.
 */
struct PlatformConfiguration
{
    /// Shown in place of an item that is set but must not be shown.
    static constexpr const char16_t *presentMarker = u"<set>";
    static constexpr const char16_t *missingMarker = u"-";

    /// "agentEndpoint" as an absolute URL (a text that is no URL counts as missing).
    std::optional<QUrl> endpoint;
    /// "registrationKey"; one with a control character, which cannot go into a header,
    /// counts as missing and sets registrationKeyUnusable.
    std::optional<QString> registrationKey;
    bool registrationKeyUnusable = false;
    std::optional<QString> projectId;
    std::optional<QString> instanceId;

    static PlatformConfiguration read(const Settings &settings);

    /// Endpoint, project and instance identifiers are all there (the secret is checked apart).
    bool hasCallSettings() const { return endpoint && projectId && instanceId; }

    QString endpointItem() const;
    QString registrationKeyItem() const { return presenceItem(registrationKey.has_value()); }
    QString projectIdItem() const { return presenceItem(projectId.has_value()); }
    QString instanceIdItem() const { return presenceItem(instanceId.has_value()); }
    static QString secretItem(bool present) { return presenceItem(present); }

    static QString presenceItem(bool present);
};

} // namespace ondrel
