// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace ondrel {

/**
 * What counts as "a URL" wherever the agent takes an address from settings, a fingerprint
 * file or the platform: parsed strictly (QUrl's tolerant mode would take "not a url" as a
 * relative URL), absolute, with a scheme and a host. None for anything else, "" included.
 */
std::optional<QUrl> parseAbsoluteUrl(const QString &text);

/// The same rule for a URL built elsewhere.
bool isAbsoluteUrl(const QUrl &url);

} // namespace ondrel
