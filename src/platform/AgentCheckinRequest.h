// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace ondrel {

/// Body of the check-in.
struct AgentCheckinRequest
{
    // fromJson builds the struct by position in this field order, so reordering the fields changes
    // what it decodes into.
    qint64 fingerprintVersion = 0;
    QString agentVersion;
    bool requestNewUrl = false;
    // When empty, the key is left out of the JSON entirely.
    std::optional<QString> currentLocalUsername;

    QJsonObject toJson() const;
    /// Throws JsonDecodeError.
    static AgentCheckinRequest fromJson(const QJsonObject &object);
    static AgentCheckinRequest fromJsonBytes(const QByteArray &body);

    // Compares all four fields, so a round trip through toJson and fromJson can be checked for
    // equality.
    bool operator==(const AgentCheckinRequest &other) const = default;
};

} // namespace ondrel
