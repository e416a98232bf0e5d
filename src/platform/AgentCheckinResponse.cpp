// SPDX-License-Identifier: MIT
#include "platform/AgentCheckinResponse.h"

#include "wire/StrictJson.h"

namespace ondrel {

QJsonObject AgentCheckinResponse::toJson() const
{
    // enableDebug is always written, and each optional only when it holds a value, so toJson
    // followed by fromJson gives back an equal struct.
    QJsonObject object { { QStringLiteral("enableDebug"), enableDebug } };
    if (fingerprintFileUrl)
        object.insert(QStringLiteral("fingerprintFileUrl"), *fingerprintFileUrl);
    if (urlExpiresAt)
        object.insert(QStringLiteral("urlExpiresAt"), *urlExpiresAt);
    if (reportSerials)
        object.insert(QStringLiteral("reportSerials"), *reportSerials);
    return object;
}

AgentCheckinResponse AgentCheckinResponse::fromJson(const QJsonObject &object)
{
    const StrictJson json(object);
    // Built by position: the calls follow the struct's field order (URL, expiry, debug flag,
    // serials), not the order of the keys in the JSON.
    return AgentCheckinResponse {
        json.optionalString(QStringLiteral("fingerprintFileUrl")),
        json.optionalInteger(QStringLiteral("urlExpiresAt")),
        json.requireBool(QStringLiteral("enableDebug")),
        json.optionalBool(QStringLiteral("reportSerials")),
    };
}

// Parses the body into an object, then decodes it field by field as fromJson does.
AgentCheckinResponse AgentCheckinResponse::fromJsonBytes(const QByteArray &body)
{
    return fromJson(StrictJson::parseObject(body));
}

} // namespace ondrel
