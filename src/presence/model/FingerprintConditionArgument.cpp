// SPDX-License-Identifier: MIT
#include "presence/model/FingerprintConditionArgument.h"

#include <QHash>

#include "wire/StrictJson.h"

namespace ondrel {

// NFC turns canonically equivalent texts into one form, e.g. "e" followed by a combining acute
// accent becomes the precomposed "é".
QString unicodeKey(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

bool unicodeEqual(const QString &a, const QString &b)
{
    // The plain comparison comes first, so identical texts need no normalization.
    return a == b || unicodeKey(a) == unicodeKey(b);
}

QJsonObject FingerprintConditionArgument::toJson() const
{
    return { { QStringLiteral("name"), name }, { QStringLiteral("value"), value } };
}

FingerprintConditionArgument FingerprintConditionArgument::fromJson(
    const QJsonObject &object, const QString &path)
{
    const StrictJson json(object, path);
    return { json.requireString(QStringLiteral("name")), json.requireString(QStringLiteral("value")) };
}

bool FingerprintConditionArgument::operator==(const FingerprintConditionArgument &other) const
{
    return unicodeEqual(name, other.name) && unicodeEqual(value, other.value);
}

size_t qHash(const FingerprintConditionArgument &argument, size_t seed)
{
    // Hashing the normalized texts keeps the hash consistent with operator==, which compares under
    // NFC.
    return qHashMulti(seed, unicodeKey(argument.name), unicodeKey(argument.value));
}

std::optional<QString> argumentValue(const QList<FingerprintConditionArgument> &arguments, QStringView name)
{
    for (const FingerprintConditionArgument &argument : arguments) {
        // Plain comparison, not unicodeEqual: a name in another normal form is not found, and
        // later arguments with the same name are never reached.
        if (argument.name == name)
            return argument.value;
    }
    return std::nullopt;
}

} // namespace ondrel
