// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace ondrel::IsoDate {

/// "2024-05-01T12:34:56Z": UTC, whole seconds (the fraction is dropped, not rounded).
/// Throws JsonEncodeError for an invalid moment or one outside the years 1 to 9999 in UTC.
QString formatWholeSeconds(const QDateTime &moment);

/// "2024-05-01T12:34:56.789Z": UTC, milliseconds. Throws as formatWholeSeconds.
QString formatWithFraction(const QDateTime &moment);

/// Parses exactly "YYYY-MM-DDThh:mm:ssZ" (or with a "+hh:mm"/"-hh:mm" zone), and only
/// moments that fall within the years 1 to 9999 in UTC, so that they can be written again.
std::optional<QDateTime> parseWholeSeconds(QStringView text);

/// Parses "YYYY-MM-DDThh:mm:ss.f…" with a required fraction and a "Z" or "±hh:mm" zone,
/// under the same bound as parseWholeSeconds.
std::optional<QDateTime> parseWithFraction(QStringView text);

} // namespace ondrel::IsoDate
