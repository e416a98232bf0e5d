// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace ondrel {

/// One argument of a fingerprint condition: a name and a text value.
struct FingerprintConditionArgument
{
    QString name;
    QString value;

    QJsonObject toJson() const;
    /// Throws JsonDecodeError.
    static FingerprintConditionArgument fromJson(const QJsonObject &object, const QString &path = {});

    /// Equal when name and value are canonically equivalent texts (NFC).
    bool operator==(const FingerprintConditionArgument &other) const;
};

size_t qHash(const FingerprintConditionArgument &argument, size_t seed = 0);

/**
 * The argument look-up rule every reader of a condition uses: the value of the first
 * argument, in list order, whose name equals `name` exactly (case-sensitive, untrimmed);
 * none when no argument has that name.
 */
std::optional<QString> argumentValue(const QList<FingerprintConditionArgument> &arguments, QStringView name);

/// Texts compare as Unicode text: canonically equivalent texts are equal.
bool unicodeEqual(const QString &a, const QString &b);
/// The text that feeds a hash so that canonically equivalent texts hash alike.
QString unicodeKey(const QString &text);

} // namespace ondrel
