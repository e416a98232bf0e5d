// SPDX-License-Identifier: MIT
#include "logging/AgentLogResponse.h"

#include "wire/StrictJson.h"

namespace ondrel {

AgentLogResponse AgentLogResponse::fromJsonBytes(const QByteArray &body)
{
    // Only well-formedness is checked; whatever the text holds is ignored, and an empty response
    // is returned.
    if (!StrictJson::isWellFormed(body))
        throw JsonDecodeError(JsonDecodeError::Kind::DataCorrupted, {}, QStringLiteral("not valid JSON"));
    return {};
}

} // namespace ondrel
