// SPDX-License-Identifier: MIT
#include "platform/ServerError.h"

#include "wire/StrictJson.h"

namespace ondrel {

QJsonObject ServerError::toJson() const
{
    // statusCode and message are always written.
    QJsonObject object { { QStringLiteral("statusCode"), statusCode },
        { QStringLiteral("message"), message } };
    // An empty optional omits the key entirely, matching optionalString on decoding.
    if (defaultMessage)
        object.insert(QStringLiteral("defaultMessage"), *defaultMessage);
    return object;
}

ServerError ServerError::fromJson(const QJsonObject &object, const QString &path)
{
    // The path prefixes error locations when the object is nested; it is empty at top level.
    const StrictJson json(object, path);
    ServerError error;
    // The value must be an integer, e.g. 40101; this is the platform's code, not the HTTP status.
    error.statusCode = json.requireInteger(QStringLiteral("statusCode"));
    error.message = json.requireString(QStringLiteral("message"));
    // Yields an empty optional when the key is absent.
    error.defaultMessage = json.optionalString(QStringLiteral("defaultMessage"));
    return error;
}

ServerError ServerError::fromJsonBytes(const QByteArray &body)
{
    return fromJson(StrictJson::parseObject(body));
}

} // namespace ondrel
