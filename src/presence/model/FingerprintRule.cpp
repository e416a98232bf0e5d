// SPDX-License-Identifier: MIT
#include "presence/model/FingerprintRule.h"

#include <QHash>

#include "presence/model/FingerprintCondition.h"
#include "presence/model/FingerprintJson.h"

namespace ondrel {

// The conditions are written through fingerprintjson::toArray, so each one goes through its own
// toJson and the array keeps the list's order.
QJsonObject FingerprintRule::toJson() const
{
    return {
        { QStringLiteral("name"), name },
        { QStringLiteral("conditions"), fingerprintjson::toArray(conditions) },
    };
}

// Each condition is decoded under a path derived from this rule's path, so a decode error deep
// inside a condition still names where it sits in the file.
FingerprintRule FingerprintRule::fromJson(const QJsonObject &object, const QString &path)
{
    const StrictJson json(object, path);
    return {
        json.requireString(QStringLiteral("name")),
        fingerprintjson::requireRecords<FingerprintCondition>(json, QStringLiteral("conditions")),
    };
}

// qHash below feeds the same name through unicodeKey, so rules that are equal here also hash alike
// in a QSet or QHash.
bool FingerprintRule::operator==(const FingerprintRule &other) const
{
    return unicodeEqual(name, other.name);
}

size_t qHash(const FingerprintRule &rule, size_t seed)
{
    return qHashMulti(seed, unicodeKey(rule.name));
}

} // namespace ondrel
