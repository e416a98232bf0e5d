// SPDX-License-Identifier: MIT
#include "logging/AgentLogRequest.h"

#include <QJsonArray>

#include "wire/StrictJson.h"

namespace ondrel {

QJsonObject AgentLogRequest::toJson() const
{
    QJsonArray messages;
    // Records are written in list order, which fromJson keeps when reading them back.
    for (const AgentLogMessage &message : logMessages)
        messages.append(message.toJson());
    return QJsonObject {
        { QStringLiteral("agentVersion"), agentVersion },
        { QStringLiteral("logMessages"), messages },
    };
}

AgentLogRequest AgentLogRequest::fromJson(const QJsonObject &object)
{
    const StrictJson json(object);
    AgentLogRequest request;
    request.agentVersion = json.requireString(QStringLiteral("agentVersion"));
    const QJsonArray messages = json.requireArray(QStringLiteral("logMessages"));
    // The array's path is worked out once and extended for each element, so a decode error names
    // the failing record by its index.
    const QString arrayPath = json.pathOf(QStringLiteral("logMessages"));
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const QString path = StrictJson::pathOf(arrayPath, i);
        // A non-object element or a bad record throws out of the loop, so one faulty record fails
        // the whole request instead of being skipped.
        request.logMessages.append(
            AgentLogMessage::fromJson(StrictJson::objectElement(messages.at(i), path), path));
    }
    return request;
}

} // namespace ondrel
