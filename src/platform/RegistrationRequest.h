// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "platform/AgentInformation.h"
#include "platform/DeviceInformation.h"

namespace ondrel {

/// Body of the unsigned registration call.
struct RegistrationRequest
{
    QString agentId;
    /// PEM text, line breaks included.
    QString publicKey;
    QString registrationKey;
    DeviceInformation deviceInformation;
    AgentInformation agentInformation;

    QJsonObject toJson() const;
    /// Throws JsonDecodeError.
    static RegistrationRequest fromJson(const QJsonObject &object);
    static RegistrationRequest fromJsonBytes(const QByteArray &body);

    bool operator==(const RegistrationRequest &other) const = default;
};

} // namespace ondrel
