// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include "logging/AgentLogMessage.h"

namespace ondrel {

/// Body of the log upload.
struct AgentLogRequest
{
    QString agentVersion;
    QList<AgentLogMessage> logMessages;

    QJsonObject toJson() const;
    /// Throws JsonDecodeError.
    static AgentLogRequest fromJson(const QJsonObject &object);

    bool operator==(const AgentLogRequest &other) const = default;
};

} // namespace ondrel
