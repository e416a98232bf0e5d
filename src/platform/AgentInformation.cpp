// SPDX-License-Identifier: MIT
#include "platform/AgentInformation.h"

#include "wire/IsoDate.h"
#include "wire/StrictJson.h"

namespace ondrel {

QJsonObject AgentInformation::toJson() const
{
    QJsonObject object {
        { QStringLiteral("fingerprintVersion"), fingerprintVersion },
        { QStringLiteral("agentVersion"), agentVersion },
    };
    // Written in whole seconds, and only when set.
    if (lastCheckin)
        object.insert(QStringLiteral("lastCheckin"), IsoDate::formatWholeSeconds(*lastCheckin));
    return object;
}

AgentInformation AgentInformation::fromJson(const QJsonObject &object, const QString &path)
{
    // The path is put in front of error locations, so a failure inside this nested object names
    // where the object sits.
    const StrictJson json(object, path);
    AgentInformation information;
    // An absent or null lastCheckin leaves the field empty. A present string is then parsed as a
    // whole-second date, and a malformed one throws.
    if (json.optionalString(QStringLiteral("lastCheckin")))
        information.lastCheckin = json.requireDate(QStringLiteral("lastCheckin"), IsoDate::parseWholeSeconds);
    information.fingerprintVersion = json.requireInteger(QStringLiteral("fingerprintVersion"));
    information.agentVersion = json.requireString(QStringLiteral("agentVersion"));
    return information;
}

} // namespace ondrel
