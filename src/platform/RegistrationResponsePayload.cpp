// SPDX-License-Identifier: MIT
#include "platform/RegistrationResponsePayload.h"

#include "wire/StrictJson.h"

namespace ondrel {

// Writes all four keys that fromJson requires, so a round trip returns an equal value.
QJsonObject RegistrationResponsePayload::toJson() const
{
    return QJsonObject {
        { QStringLiteral("secret"), secret },
        { QStringLiteral("projectId"), projectId },
        { QStringLiteral("instanceId"), instanceId },
        { QStringLiteral("nonce"), nonce },
    };
}

RegistrationResponsePayload RegistrationResponsePayload::fromJson(const QJsonObject &object)
{
    // A single wrapper carries the error path for all four lookups.
    const StrictJson json(object);
    // Fields are filled positionally in declaration order, and every one is required; the first
    // absent or non-string field throws, so "secret" is reported before "nonce".
    return RegistrationResponsePayload {
        json.requireString(QStringLiteral("secret")),
        json.requireString(QStringLiteral("projectId")),
        json.requireString(QStringLiteral("instanceId")),
        json.requireString(QStringLiteral("nonce")),
    };
}

RegistrationResponsePayload RegistrationResponsePayload::fromJsonBytes(const QByteArray &body)
{
    // Parses to an object first, then decodes through fromJson.
    return fromJson(StrictJson::parseObject(body));
}

} // namespace ondrel
