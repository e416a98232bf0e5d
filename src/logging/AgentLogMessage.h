// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include "logging/AgentLogLevel.h"

namespace ondrel {

/// One buffered log record.
struct AgentLogMessage
{
    AgentLogLevel level = AgentLogLevel::debug;
    QString message;
    QDateTime timestamp;

    QJsonObject toJson() const;
    /// Throws JsonDecodeError.
    static AgentLogMessage fromJson(const QJsonObject &object, const QString &path = {});

    bool operator==(const AgentLogMessage &other) const = default;
};

} // namespace ondrel
