// SPDX-License-Identifier: MIT
#include "logging/AgentLogMessage.h"

#include "wire/IsoDate.h"
#include "wire/StrictJson.h"

namespace ondrel {

QJsonObject AgentLogMessage::toJson() const
{
    // Writes the three fields that fromJson below reads, with the matching IsoDate whole-seconds
    // pair for the timestamp.
    return QJsonObject {
        { QStringLiteral("level"), toText(level) },
        { QStringLiteral("message"), message },
        { QStringLiteral("timestamp"), IsoDate::formatWholeSeconds(timestamp) },
    };
}

AgentLogMessage AgentLogMessage::fromJson(const QJsonObject &object, const QString &path)
{
    const StrictJson json(object, path);
    const QString levelText = json.requireString(QStringLiteral("level"));
    const std::optional<AgentLogLevel> level = agentLogLevelFromText(levelText);
    // The error names the level field's path under the given path and quotes the failing text, so
    // it points at the offending record.
    if (!level)
        throw JsonDecodeError(JsonDecodeError::Kind::DataCorrupted, json.pathOf(QStringLiteral("level")),
            QStringLiteral("unknown level \"%1\"").arg(levelText));
    // Braced initialisation evaluates left to right, so a missing message is reported before a bad
    // timestamp.
    return AgentLogMessage {
        *level,
        json.requireString(QStringLiteral("message")),
        json.requireDate(QStringLiteral("timestamp"), IsoDate::parseWholeSeconds),
    };
}

} // namespace ondrel
