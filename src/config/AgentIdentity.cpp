// SPDX-License-Identifier: MIT
#include "config/AgentIdentity.h"

#include <QUuid>

#include "BuildInfo.h"
#include "os/log/SystemLog.h"

namespace ondrel {

QString agentID(const Settings &settings)
{
    // One thread runs the agent, so read-create-store cannot interleave.
    if (const std::optional<QString> stored = settings.string(SettingsKey::AgentId))
        return *stored;
    // Without this the agent would report under a new identity at every call while its
    // settings cannot be written or read.
    const std::shared_ptr<QString> unstored = settings.unstoredAgentId();
    if (!unstored->isEmpty())
        return *unstored;
    const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    if (!settings.setString(SettingsKey::AgentId, created)) {
        *unstored = created;
        SystemLog::agent(QStringLiteral("Settings"))
            .error(QStringLiteral("Cannot store the agent identifier; this run keeps the one it created"));
    }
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
