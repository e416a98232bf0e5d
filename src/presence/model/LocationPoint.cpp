// SPDX-License-Identifier: MIT
#include "presence/model/LocationPoint.h"

#include <QHash>

#include "presence/model/FingerprintConditionArgument.h"
#include "wire/StrictJson.h"

namespace ondrel {

namespace {

// Two absent values are equal, and absent never equals present, so nullopt differs from "". Two
// present values are compared with unicodeEqual.
bool optionalEqual(const std::optional<QString> &a, const std::optional<QString> &b)
{
    return a.has_value() == b.has_value() && (!a || unicodeEqual(*a, *b));
}

// Presence marker first, so that absent and the empty text hash apart.
size_t hashOptional(const std::optional<QString> &text, size_t seed)
{
    seed = qHashMulti(seed, text.has_value() ? 1 : 0);
    // Example: an absent text feeds only 0 into the seed, while "" feeds 1 and then the key of the
    // empty text, so the two end with different hashes.
    return text ? qHashMulti(seed, unicodeKey(*text)) : seed;
}

// Leaves the key out when the value is absent; present values are written even when empty.
void insertOptional(QJsonObject &object, const QString &key, const std::optional<QString> &text)
{
    if (text)
        object.insert(key, *text);
}

} // namespace

QJsonObject LocationPoint::toJson() const
{
    // The required locationId is always written, even when it is empty.
    QJsonObject object { { QStringLiteral("locationId"), locationId } };
    insertOptional(object, QStringLiteral("levelId"), levelId);
    insertOptional(object, QStringLiteral("zoneId"), zoneId);
    insertOptional(object, QStringLiteral("placeId"), placeId);
    return object;
}

// locationId must be a string, or fromJson throws; the three optionals are read with
// optionalString.
LocationPoint LocationPoint::fromJson(const QJsonObject &object, const QString &path)
{
    const StrictJson json(object, path);
    return {
        json.requireString(QStringLiteral("locationId")),
        json.optionalString(QStringLiteral("levelId")),
        json.optionalString(QStringLiteral("zoneId")),
        json.optionalString(QStringLiteral("placeId")),
    };
}

bool LocationPoint::operator==(const LocationPoint &other) const
{
    return unicodeEqual(locationId, other.locationId) && optionalEqual(levelId, other.levelId)
        && optionalEqual(zoneId, other.zoneId) && optionalEqual(placeId, other.placeId);
}

// Fields are chained in the same order and over the same four members that operator== compares, so
// equal points give equal hashes.
size_t qHash(const LocationPoint &point, size_t seed)
{
    seed = qHashMulti(seed, unicodeKey(point.locationId));
    seed = hashOptional(point.levelId, seed);
    seed = hashOptional(point.zoneId, seed);
    return hashOptional(point.placeId, seed);
}

} // namespace ondrel
