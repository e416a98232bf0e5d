// SPDX-License-Identifier: MIT
#include "platform/DeviceInformation.h"

#include "wire/StrictJson.h"

namespace ondrel {

// Writes the four fields under the same keys that fromJson requires, with the device type as its
// text form.
QJsonObject DeviceInformation::toJson() const
{
    return QJsonObject {
        { QStringLiteral("localUsername"), localUsername },
        { QStringLiteral("deviceType"), toText(deviceType) },
        { QStringLiteral("serialNumber"), serialNumber },
        { QStringLiteral("name"), name },
    };
}

DeviceInformation DeviceInformation::fromJson(const QJsonObject &object, const QString &path)
{
    const StrictJson json(object, path);
    // The device type is read and checked first; any text that agentDeviceTypeFromText does not
    // know, say "tablet", throws DataCorrupted at that key's path with the message: unknown device
    // type "tablet".
    const QString typeText = json.requireString(QStringLiteral("deviceType"));
    const std::optional<AgentDeviceType> type = agentDeviceTypeFromText(typeText);
    if (!type)
        throw JsonDecodeError(JsonDecodeError::Kind::DataCorrupted, json.pathOf(QStringLiteral("deviceType")),
            QStringLiteral("unknown device type \"%1\"").arg(typeText));
    // The remaining three keys must each be present as strings, read through requireString.
    return DeviceInformation {
        json.requireString(QStringLiteral("localUsername")),
        *type,
        json.requireString(QStringLiteral("serialNumber")),
        json.requireString(QStringLiteral("name")),
    };
}

} // namespace ondrel
