// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace ondrel::IsoDate {

/// "2024-05-01T12:34:56Z": UTC, whole seconds (the fraction is dropped, not rounded).
QString formatWholeSeconds(const QDateTime &moment);

/// "2024-05-01T12:34:56.789Z": UTC, milliseconds.
QString formatWithFraction(const QDateTime &moment);

/// Parses exactly "YYYY-MM-DDThh:mm:ssZ" (or with a "+hh:mm"/"-hh:mm" zone).
std::optional<QDateTime> parseWholeSeconds(QStringView text);

/// Parses "YYYY-MM-DDThh:mm:ss.f…" with a required fraction and a "Z" or "±hh:mm" zone.
std::optional<QDateTime> parseWithFraction(QStringView text);

} // namespace ondrel::IsoDate
