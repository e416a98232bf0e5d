// SPDX-License-Identifier: MIT
#pragma once

#include <QAnyStringView>
#include <QDateTime>
#include <QList>
#include <QTimeZone>

#include "presence/model/FingerprintFile.h"

// Fingerprint records for tests and benches, built field by field. Names take a QString or
// a plain literal alike.
namespace ondrel::test {

inline FingerprintCondition condition(FingerprintConditionType type,
    QList<FingerprintConditionArgument> arguments = {}, bool inverted = false,
    QList<FingerprintRule> rules = {})
{
    return { type, std::move(arguments), std::move(rules), inverted };
}

inline FingerprintCondition orGroup(QList<FingerprintRule> rules, bool inverted = false)
{
    return condition(FingerprintConditionType::orGroup, {}, inverted, std::move(rules));
}

inline FingerprintRule rule(QAnyStringView name, QList<FingerprintCondition> conditions)
{
    return { name.toString(), std::move(conditions) };
}

inline Fingerprint fingerprint(
    QAnyStringView id, QAnyStringView name, LocationPoint point, QList<FingerprintRule> rules)
{
    return { id.toString(), name.toString(), std::move(point), std::move(rules) };
}

/// Named after its id, at location "loc".
inline Fingerprint fingerprint(QAnyStringView id, QList<FingerprintRule> rules)
{
    return fingerprint(id, id, { QStringLiteral("loc"), {}, {}, {} }, std::move(rules));
}

/// Created at 1 May 2024 12:00 UTC.
inline FingerprintFile fileOf(QList<Fingerprint> fingerprints, qint64 version = 1)
{
    return { std::move(fingerprints), version,
        QDateTime::fromSecsSinceEpoch(1'714'564'800, QTimeZone::utc()) };
}

} // namespace ondrel::test
