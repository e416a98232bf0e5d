// SPDX-License-Identifier: MIT
#include "presence/model/FingerprintCondition.h"

#include <QHash>

#include "presence/model/FingerprintJson.h"

namespace ondrel {

QJsonObject FingerprintCondition::toJson() const
{
    // All four members are written whatever the type, as fromJson requires all four.
    return {
        { QStringLiteral("type"), rawValue(type) },
        { QStringLiteral("arguments"), fingerprintjson::toArray(arguments) },
        { QStringLiteral("rules"), fingerprintjson::toArray(rules) },
        { QStringLiteral("inverted"), inverted },
    };
}

FingerprintCondition FingerprintCondition::fromJson(const QJsonObject &object, const QString &path)
{
    const StrictJson json(object, path);
    const QString typeText = json.requireString(QStringLiteral("type"));
    // The text is kept so the error can quote it; only an exact, case-sensitive raw value such as
    // "tcpConnection" is accepted, not the enumerator name "connection".
    const std::optional<FingerprintConditionType> type = fingerprintConditionTypeFromRawValue(typeText);
    // One unknown type rejects the whole file: skipping it could turn a rule into a wider match.
    if (!type)
        throw JsonDecodeError(JsonDecodeError::Kind::DataCorrupted, json.pathOf(QStringLiteral("type")),
            QStringLiteral("unknown condition type \"%1\"").arg(typeText));
    // Arguments, then nested rules, then inverted are required in this order, so the first that is
    // missing or malformed is the one that throws.
    return {
        *type,
        fingerprintjson::requireRecords<FingerprintConditionArgument>(json, QStringLiteral("arguments")),
        fingerprintjson::requireRecords<FingerprintRule>(json, QStringLiteral("rules")),
        json.requireBool(QStringLiteral("inverted")),
    };
}

bool FingerprintCondition::operator==(const FingerprintCondition &other) const
{
    // Arguments compare through their own operator==, so names and values that differ only in
    // Unicode normal form leave the conditions equal.
    return type == other.type && arguments == other.arguments && rules == other.rules
        && inverted == other.inverted;
}

size_t qHash(const FingerprintCondition &condition, size_t seed)
{
    seed = qHash(condition.type, seed);
    // Each list's size goes in ahead of its elements, so the hash depends on where one list ends
    // and the next begins.
    seed = qHashMulti(seed, condition.arguments.size());
    for (const FingerprintConditionArgument &argument : condition.arguments)
        seed = qHash(argument, seed);
    seed = qHashMulti(seed, condition.rules.size());
    for (const FingerprintRule &rule : condition.rules)
        seed = qHash(rule, seed);
    return qHashMulti(seed, condition.inverted);
}

} // namespace ondrel
