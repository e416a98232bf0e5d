// SPDX-License-Identifier: MIT
#include "platform/RegistrationCompletionResponse.h"

#include "wire/StrictJson.h"

namespace ondrel {

RegistrationCompletionResponse RegistrationCompletionResponse::fromJsonBytes(const QByteArray &body)
{
    // Only well-formedness is checked; content is discarded, so "{}" and "[1]" both yield an empty
    // response.
    if (!StrictJson::isWellFormed(body))
        throw JsonDecodeError(JsonDecodeError::Kind::DataCorrupted, {}, QStringLiteral("not valid JSON"));
    return {};
}

} // namespace ondrel
