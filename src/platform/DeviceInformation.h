// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QString>

#include "platform/AgentDeviceType.h"

namespace ondrel {

/// The computer as the registration describes it.
struct DeviceInformation
{
    QString localUsername;
    AgentDeviceType deviceType = AgentDeviceType::mac;
    QString serialNumber;
    QString name;

    QJsonObject toJson() const;
    /// Throws JsonDecodeError.
    static DeviceInformation fromJson(const QJsonObject &object, const QString &path = {});

    bool operator==(const DeviceInformation &other) const = default;
};

} // namespace ondrel
