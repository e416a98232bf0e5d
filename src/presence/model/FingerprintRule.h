// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace ondrel {

struct FingerprintCondition;

/// A rule matches when all its conditions hold. Its identity is its name.
struct FingerprintRule
{
    QString name;
    QList<FingerprintCondition> conditions;

    QJsonObject toJson() const;
    /// Throws JsonDecodeError.
    static FingerprintRule fromJson(const QJsonObject &object, const QString &path = {});

    /// By name alone (NFC); the conditions are not compared.
    bool operator==(const FingerprintRule &other) const;
};

/// Feeds the name alone.
size_t qHash(const FingerprintRule &rule, size_t seed = 0);

} // namespace ondrel

// Rules and conditions nest in each other; completing the condition here lets every user of a
// rule copy and compare it without a second include.
#include "presence/model/FingerprintCondition.h"
