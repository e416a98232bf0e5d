// SPDX-License-Identifier: MIT
#include "platform/AgentPresenceResponse.h"

#include "wire/StrictJson.h"

namespace ondrel {

AgentPresenceResponse AgentPresenceResponse::fromJsonBytes(const QByteArray &body)
{
    // Only well-formedness is checked; any JSON value, even a bare number, decodes to the empty
    // response.
    if (!StrictJson::isWellFormed(body))
        throw JsonDecodeError(JsonDecodeError::Kind::DataCorrupted, {}, QStringLiteral("not valid JSON"));
    return {};
}

} // namespace ondrel
