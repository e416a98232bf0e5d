// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace ondrel {

/// The agent as the registration describes it.
struct AgentInformation
{
    /// Never set by the agent, so never written.
    std::optional<QDateTime> lastCheckin;
    qint64 fingerprintVersion = 0;
    QString agentVersion;

    QJsonObject toJson() const;
    /// Throws JsonDecodeError.
    static AgentInformation fromJson(const QJsonObject &object, const QString &path = {});

    bool operator==(const AgentInformation &other) const = default;
};

} // namespace ondrel
