// SPDX-License-Identifier: MIT
#include "platform/AgentPresenceRequest.h"

#include <QJsonArray>

#include "wire/IsoDate.h"
#include "wire/StrictJson.h"

namespace ondrel {

QJsonObject AgentPresenceRequest::toJson() const
{
    // timestamp and fingerprintVersion are always written, the rest only when set. A report
    // without a match therefore carries no fingerprintId or locationPoint key.
    QJsonObject object {
        { QStringLiteral("timestamp"), IsoDate::formatWholeSeconds(timestamp) },
        { QStringLiteral("fingerprintVersion"), fingerprintVersion },
    };
    if (fingerprintId)
        object.insert(QStringLiteral("fingerprintId"), *fingerprintId);
    if (locationPoint)
        object.insert(QStringLiteral("locationPoint"), locationPoint->toJson());
    // A present but empty list is written as [] rather than left out.
    if (serialNumbers)
        object.insert(QStringLiteral("serialNumbers"), QJsonArray::fromStringList(*serialNumbers));
    return object;
}

AgentPresenceRequest AgentPresenceRequest::fromJson(const QJsonObject &object)
{
    const StrictJson json(object);
    AgentPresenceRequest request;
    // The timestamp must be present and parse as a whole-second date; otherwise decoding throws.
    request.timestamp = json.requireDate(QStringLiteral("timestamp"), IsoDate::parseWholeSeconds);
    request.fingerprintId = json.optionalString(QStringLiteral("fingerprintId"));
    request.fingerprintVersion = json.requireInteger(QStringLiteral("fingerprintVersion"));
    // The nested point is decoded with its own path, so its errors are located under
    // "locationPoint".
    if (const std::optional<QJsonObject> point = json.optionalObject(QStringLiteral("locationPoint")))
        request.locationPoint = LocationPoint::fromJson(*point, json.pathOf(QStringLiteral("locationPoint")));
    // Every element must be a string. A single non-string throws with that element's path (the
    // third one at index 2 under serialNumbers), and no partial list is kept.
    if (const std::optional<QJsonArray> serials = json.optionalArray(QStringLiteral("serialNumbers"))) {
        const QString arrayPath = json.pathOf(QStringLiteral("serialNumbers"));
        QStringList list;
        for (qsizetype i = 0; i < serials->size(); ++i)
            list.append(StrictJson::stringElement(serials->at(i), StrictJson::pathOf(arrayPath, i)));
        // An empty array gives a present empty list, which differs from an absent key.
        request.serialNumbers = list;
    }
    return request;
}

AgentPresenceRequest AgentPresenceRequest::fromJsonBytes(const QByteArray &body)
{
    return fromJson(StrictJson::parseObject(body));
}

} // namespace ondrel
