// SPDX-License-Identifier: MIT
#include "platform/RegistrationCompletionRequest.h"

#include "wire/StrictJson.h"

namespace ondrel {

// Produces the single key that fromJson requires, so encoding then decoding returns an equal
// value.
QJsonObject RegistrationCompletionRequest::toJson() const
{
    return QJsonObject { { QStringLiteral("nonce"), nonce } };
}

RegistrationCompletionRequest RegistrationCompletionRequest::fromJson(const QJsonObject &object)
{
    // requireString throws JsonDecodeError when "nonce" is absent or not a string.
    return RegistrationCompletionRequest { StrictJson(object).requireString(QStringLiteral("nonce")) };
}

RegistrationCompletionRequest RegistrationCompletionRequest::fromJsonBytes(const QByteArray &body)
{
    // Parses the body to an object first, then decodes it through fromJson.
    return fromJson(StrictJson::parseObject(body));
}

} // namespace ondrel
