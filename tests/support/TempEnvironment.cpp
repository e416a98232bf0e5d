// SPDX-License-Identifier: MIT
#include "support/TempEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTest>

namespace ondrel::test {

namespace {

// Parent directories are made first; a failed open or short write fails the test through qFail,
// which only records the failure, so this function returns normally.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        QTest::qFail("cannot write a test settings file", __FILE__, __LINE__);
}

} // namespace

// Every XDG base directory points inside the temporary directory, so the code under test reads and
// writes none of the user's files; only the config, data and system config directories are created
// here.
TempEnvironment::TempEnvironment()
{
    setVariable("XDG_CONFIG_HOME", configHome());
    setVariable("XDG_DATA_HOME", dataHome());
    setVariable("XDG_CACHE_HOME", m_dir.filePath(QStringLiteral("cache")));
    setVariable("XDG_STATE_HOME", m_dir.filePath(QStringLiteral("state")));
    setVariable("XDG_CONFIG_DIRS", systemConfigDir());
    for (const QString &dir : { configHome(), dataHome(), systemConfigDir() })
        QDir().mkpath(dir);
}

// Each variable gets back its value from before its first change, or is unset again if it was
// unset then.
TempEnvironment::~TempEnvironment()
{
    for (auto it = m_saved.constBegin(); it != m_saved.constEnd(); ++it) {
        if (it.value())
            qputenv(it.key().constData(), *it.value());
        else
            qunsetenv(it.key().constData());
    }
}

void TempEnvironment::setVariable(const char *name, const QString &value)
{
    // Only the first change of a name saves the old value, so setting the same variable twice
    // still restores the original.
    if (!m_saved.contains(name))
        m_saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    qputenv(name, value.toUtf8());
}

QString TempEnvironment::configHome() const
{
    return m_dir.filePath(QStringLiteral("config"));
}
QString TempEnvironment::dataHome() const
{
    return m_dir.filePath(QStringLiteral("data"));
}
QString TempEnvironment::systemConfigDir() const
{
    return m_dir.filePath(QStringLiteral("etc-xdg"));
}

QString TempEnvironment::defaultsPath() const
{
    return configHome() + QStringLiteral("/ondrel-agent/defaults.json");
}

QString TempEnvironment::managedPath() const
{
    // The managed file lives under the directory set as XDG_CONFIG_DIRS, apart from the user's
    // defaults file under XDG_CONFIG_HOME.
    return systemConfigDir() + QStringLiteral("/ondrel-agent/managed.json");
}

void TempEnvironment::writeDefaults(const QJsonObject &object) const
{
    writeDefaultsRaw(QJsonDocument(object).toJson());
}

void TempEnvironment::writeDefaultsRaw(const QByteArray &bytes) const
{
    writeFile(defaultsPath(), bytes);
}

void TempEnvironment::writeManaged(const QJsonObject &object) const
{
    writeManagedRaw(QJsonDocument(object).toJson());
}

void TempEnvironment::writeManagedRaw(const QByteArray &bytes) const
{
    writeFile(managedPath(), bytes);
}

// A missing or unreadable file, invalid JSON, or a top-level value that is not an object all give
// an empty object.
QJsonObject TempEnvironment::readDefaults() const
{
    QFile file(defaultsPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace ondrel::test
