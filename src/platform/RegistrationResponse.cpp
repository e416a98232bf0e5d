// SPDX-License-Identifier: MIT
#include "platform/RegistrationResponse.h"

#include "wire/StrictJson.h"

namespace ondrel {

QJsonObject RegistrationResponse::toJson() const
{
    // Writes only the payload string; it is not decrypted or decoded here.
    return QJsonObject { { QStringLiteral("payload"), payload } };
}

RegistrationResponse RegistrationResponse::fromJson(const QJsonObject &object)
{
    // Throws JsonDecodeError when "payload" is absent or not a string.
    return RegistrationResponse { StrictJson(object).requireString(QStringLiteral("payload")) };
}

RegistrationResponse RegistrationResponse::fromJsonBytes(const QByteArray &body)
{
    // Parses to an object first, then decodes through fromJson.
    return fromJson(StrictJson::parseObject(body));
}

} // namespace ondrel
