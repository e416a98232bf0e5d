// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include "presence/model/FingerprintRule.h"
#include "presence/model/LocationPoint.h"

namespace ondrel {

/// One place: it matches when any of its rules matches.
struct Fingerprint
{
    QString fingerprintId;
    QString name;
    LocationPoint locationPoint;
    QList<FingerprintRule> rules;

    QString id() const { return fingerprintId; }

    QJsonObject toJson() const;
    /// Throws JsonDecodeError.
    static Fingerprint fromJson(const QJsonObject &object, const QString &path = {});
};

} // namespace ondrel
