// SPDX-License-Identifier: MIT
#include "wire/AbsoluteUrl.h"

namespace ondrel {

std::optional<QUrl> parseAbsoluteUrl(const QString &text)
{
    // StrictMode makes QUrl mark malformed input invalid rather than repair it, so isAbsoluteUrl
    // turns it down.
    const QUrl url(text, QUrl::StrictMode);
    if (!isAbsoluteUrl(url))
        return std::nullopt;
    return url;
}

bool isAbsoluteUrl(const QUrl &url)
{
    return url.isValid() && !url.isRelative() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

} // namespace ondrel
