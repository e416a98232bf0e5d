// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace ondrel {

/// Where the user is when a fingerprint matches; also sent in the presence request.
struct LocationPoint
{
    QString locationId;
    std::optional<QString> levelId;
    std::optional<QString> zoneId;
    std::optional<QString> placeId;

    /// Absent optionals are left out, never written as null.
    QJsonObject toJson() const;
    /// Throws JsonDecodeError. Absent or null optionals give no value.
    static LocationPoint fromJson(const QJsonObject &object, const QString &path = {});

    /// An absent optional equals only an absent one; texts compare after NFC.
    bool operator==(const LocationPoint &other) const;
};

size_t qHash(const LocationPoint &point, size_t seed = 0);

} // namespace ondrel
