// SPDX-License-Identifier: MIT
#include "config/AgentIdentity.h"

#include <QUuid>

#include "BuildInfo.h"

namespace ondrel {

QString agentID(const Settings &settings)
{
    // One thread runs the agent, so read-create-store cannot interleave.
    if (const std::optional<QString> stored = settings.string(SettingsKey::AgentId))
        return *stored;
    const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    settings.setString(SettingsKey::AgentId, created);
    return created;
}

QString versionOrUnknown(const char *text)
{
    const QString value = QString::fromUtf8(text);
    return value.isEmpty() ? QStringLiteral("Unknown") : value;
}

QString agentVersion()
{
    return versionOrUnknown(BuildInfo::version);
}

QString agentBuild()
{
    return versionOrUnknown(BuildInfo::build);
}

} // namespace ondrel
