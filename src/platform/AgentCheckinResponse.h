// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace ondrel {

/// Answer of the check-in.
struct AgentCheckinResponse
{
    std::optional<QString> fingerprintFileUrl;
    /// Whole seconds, as the platform counts them.
    std::optional<qint64> urlExpiresAt;
    bool enableDebug = false;
    std::optional<bool> reportSerials;

    QJsonObject toJson() const;
    /// Throws JsonDecodeError: `enableDebug` must be present and a boolean; absent or null
    /// optionals give no value; a value of another JSON type fails.
    static AgentCheckinResponse fromJson(const QJsonObject &object);
    static AgentCheckinResponse fromJsonBytes(const QByteArray &body);

    bool operator==(const AgentCheckinResponse &other) const = default;
};

} // namespace ondrel
