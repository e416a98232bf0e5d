// SPDX-License-Identifier: MIT
#include "agent/IPResponse.h"

#include "wire/StrictJson.h"

namespace ondrel {

IPResponse IPResponse::fromJson(const QJsonObject &object)
{
    const StrictJson json(object);
    return { json.requireString(QStringLiteral("ip")) };
}

IPResponse IPResponse::fromJsonBytes(const QByteArray &body)
{
    return fromJson(StrictJson::parseObject(body));
}

} // namespace ondrel
