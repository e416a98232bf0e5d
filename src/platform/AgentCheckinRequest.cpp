// SPDX-License-Identifier: MIT
#include "platform/AgentCheckinRequest.h"

#include "wire/StrictJson.h"

namespace ondrel {

QJsonObject AgentCheckinRequest::toJson() const
{
    // The three required fields are always written. currentLocalUsername is written only when set,
    // so an absent name leaves the key out rather than writing null.
    QJsonObject object {
        { QStringLiteral("fingerprintVersion"), fingerprintVersion },
        { QStringLiteral("agentVersion"), agentVersion },
        { QStringLiteral("requestNewUrl"), requestNewUrl },
    };
    if (currentLocalUsername)
        object.insert(QStringLiteral("currentLocalUsername"), *currentLocalUsername);
    return object;
}

// StrictJson throws on a missing required key or on a value of the wrong JSON type. The braces
// build the struct by position, so the calls follow the field order.
AgentCheckinRequest AgentCheckinRequest::fromJson(const QJsonObject &object)
{
    const StrictJson json(object);
    return AgentCheckinRequest {
        json.requireInteger(QStringLiteral("fingerprintVersion")),
        json.requireString(QStringLiteral("agentVersion")),
        json.requireBool(QStringLiteral("requestNewUrl")),
        json.optionalString(QStringLiteral("currentLocalUsername")),
    };
}

// Parses the body into an object with StrictJson, then decodes it as fromJson does.
AgentCheckinRequest AgentCheckinRequest::fromJsonBytes(const QByteArray &body)
{
    return fromJson(StrictJson::parseObject(body));
}

} // namespace ondrel
