// SPDX-License-Identifier: MIT
#include "os/files/ManagedConfiguration.h"

#include <QFileInfo>

#include "os/files/JsonObjectFile.h"

namespace ondrel {

namespace {
const QString kRelativePath = QStringLiteral("ondrel-agent/managed.json");
}

ManagedConfiguration::ManagedConfiguration(QStringList configDirs)
    : m_configDirs(std::move(configDirs))
    , m_reported(std::make_shared<FileProblemMemory>())
{ }

QStringList ManagedConfiguration::standardDirs()
{
    // Deliberately not QStandardPaths: that puts the user's own folder first, and the
    // user must not be able to override what the organisation manages.
    const QString fromEnvironment = qEnvironmentVariable("XDG_CONFIG_DIRS");
    QStringList dirs = fromEnvironment.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (dirs.isEmpty())
        dirs << QStringLiteral("/etc/xdg");
    return dirs;
}

QStringList ManagedConfiguration::candidatePaths() const
{
    QStringList paths;
    for (const QString &dir : m_configDirs)
        paths << dir + QLatin1Char('/') + kRelativePath;
    return paths;
}

QString ManagedConfiguration::path() const
{
    for (const QString &candidate : candidatePaths()) {
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

QJsonObject ManagedConfiguration::dictionary() const
{
    const QString file = path();
    if (file.isEmpty())
        return {};
    return JsonObjectFile(file, m_reported).read();
}

} // namespace ondrel
