// SPDX-License-Identifier: MIT
#include "presence/model/Fingerprint.h"

#include "presence/model/FingerprintCondition.h"
#include "presence/model/FingerprintJson.h"

namespace ondrel {

// Writes the same four keys that fromJson requires, so a written fingerprint reads back; the
// location point and each rule write themselves.
QJsonObject Fingerprint::toJson() const
{
    return {
        { QStringLiteral("fingerprintId"), fingerprintId },
        { QStringLiteral("name"), name },
        { QStringLiteral("locationPoint"), locationPoint.toJson() },
        { QStringLiteral("rules"), fingerprintjson::toArray(rules) },
    };
}

Fingerprint Fingerprint::fromJson(const QJsonObject &object, const QString &path)
{
    const StrictJson json(object, path);
    // Braced initializers run left to right, so the members are checked in struct order and a
    // missing fingerprintId throws before a bad name, location point or rule.
    return {
        json.requireString(QStringLiteral("fingerprintId")),
        json.requireString(QStringLiteral("name")),
        LocationPoint::fromJson(json.requireObject(QStringLiteral("locationPoint")),
            json.pathOf(QStringLiteral("locationPoint"))),
        fingerprintjson::requireRecords<FingerprintRule>(json, QStringLiteral("rules")),
    };
}

} // namespace ondrel
