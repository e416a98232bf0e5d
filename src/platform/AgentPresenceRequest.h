// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

#include "presence/model/LocationPoint.h"

namespace ondrel {

/// Body of the presence report. A report without a match has neither `fingerprintId` nor
/// `locationPoint`.
struct AgentPresenceRequest
{
    /// When the report was built; written in whole seconds.
    QDateTime timestamp;
    std::optional<QString> fingerprintId;
    qint64 fingerprintVersion = 0;
    std::optional<LocationPoint> locationPoint;
    /// Written whenever present, as [] when empty.
    std::optional<QStringList> serialNumbers;

    QJsonObject toJson() const;
    /// Throws JsonDecodeError.
    static AgentPresenceRequest fromJson(const QJsonObject &object);
    static AgentPresenceRequest fromJsonBytes(const QByteArray &body);

    bool operator==(const AgentPresenceRequest &other) const = default;
};

} // namespace ondrel
