// SPDX-License-Identifier: MIT
#include "platform/RegistrationRequest.h"

#include "wire/StrictJson.h"

namespace ondrel {

// The keys mirror fromJson; the nested device and agent information serialize through their own
// toJson.
QJsonObject RegistrationRequest::toJson() const
{
    return QJsonObject {
        { QStringLiteral("agentId"), agentId },
        { QStringLiteral("publicKey"), publicKey },
        { QStringLiteral("registrationKey"), registrationKey },
        { QStringLiteral("deviceInformation"), deviceInformation.toJson() },
        { QStringLiteral("agentInformation"), agentInformation.toJson() },
    };
}

RegistrationRequest RegistrationRequest::fromJson(const QJsonObject &object)
{
    // One StrictJson wrapper serves every field; pathOf passes each nested decoder the path of its
    // key, so an error inside points into that subtree.
    const StrictJson json(object);
    // A braced list evaluates left to right, so the first missing or mistyped field, in
    // declaration order, is the one reported.
    return RegistrationRequest {
        json.requireString(QStringLiteral("agentId")),
        json.requireString(QStringLiteral("publicKey")),
        json.requireString(QStringLiteral("registrationKey")),
        DeviceInformation::fromJson(json.requireObject(QStringLiteral("deviceInformation")),
            json.pathOf(QStringLiteral("deviceInformation"))),
        AgentInformation::fromJson(json.requireObject(QStringLiteral("agentInformation")),
            json.pathOf(QStringLiteral("agentInformation"))),
    };
}

RegistrationRequest RegistrationRequest::fromJsonBytes(const QByteArray &body)
{
    // Parses to an object first, then decodes through fromJson.
    return fromJson(StrictJson::parseObject(body));
}

} // namespace ondrel
