// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QList>

#include "presence/model/FingerprintConditionArgument.h"
#include "presence/model/FingerprintConditionType.h"
#include "presence/model/FingerprintRule.h"

namespace ondrel {

/// One test of a rule; the "or" type consists of its nested rules alone.
struct FingerprintCondition
{
    FingerprintConditionType type = FingerprintConditionType::orGroup;
    QList<FingerprintConditionArgument> arguments;
    QList<FingerprintRule> rules;
    bool inverted = false;

    QJsonObject toJson() const;
    /// Throws JsonDecodeError; `rules` and `inverted` are required whatever the type.
    static FingerprintCondition fromJson(const QJsonObject &object, const QString &path = {});

    /// Type, arguments in order, nested rules in order (so by name) and inverted.
    bool operator==(const FingerprintCondition &other) const;
};

size_t qHash(const FingerprintCondition &condition, size_t seed = 0);

} // namespace ondrel
