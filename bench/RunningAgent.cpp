// SPDX-License-Identifier: MIT
#include "RunningAgent.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <csignal>

namespace {

// Bounds each of stop's two waits, so stop can take up to twice this.
constexpr int kEndMs = 30'000;

// Created under the scratch root at construction; environment() points HOME and the XDG variables
// at them.
const char *const kFolders[] = { "home", "config", "data", "cache", "state", "etc-xdg" };

} // namespace

RunningAgent::RunningAgent(QString program)
    : m_program(std::move(program))
{
    for (const char *folder : kFolders)
        QDir().mkpath(path(QString::fromLatin1(folder)));
}

RunningAgent::~RunningAgent()
{
    stop();
}

bool RunningAgent::writeManagedSettings(const QJsonObject &settings) const
{
    // Under etc-xdg, which environment() sets as XDG_CONFIG_DIRS, so the agent finds
    // ondrel-agent/managed.json among its system config folders.
    const QString folder = path(QStringLiteral("etc-xdg/ondrel-agent"));
    QDir().mkpath(folder);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves no partial file.
    QSaveFile file(folder + QStringLiteral("/managed.json"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(settings).toJson());
    return file.commit();
}

QProcessEnvironment RunningAgent::environment(QProcessEnvironment base) const
{
    // Only these six variables change; everything else in base, such as the display and the bus,
    // is kept.
    base.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
    base.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    base.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
    base.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
    base.insert(QStringLiteral("XDG_STATE_HOME"), path(QStringLiteral("state")));
    base.insert(QStringLiteral("XDG_CONFIG_DIRS"), path(QStringLiteral("etc-xdg")));
    return base;
}

bool RunningAgent::start(const QProcessEnvironment &environment, const QString &label)
{
    // One child at a time: any earlier run is ended first.
    stop();
    m_logPath = path(label + QStringLiteral(".log"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // A file, not a pipe: a pipe nobody reads would stall a chatty agent.
    m_process.setStandardOutputFile(m_logPath, QIODevice::Truncate);
    m_process.start(m_program, {});
    return m_process.waitForStarted();
}

QByteArray RunningAgent::logTail(int lines) const
{
    QFile file(m_logPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> all = file.readAll().split('\n');
    // When the log ends with a newline the last element is empty, so at most lines - 1 lines of
    // text are shown.
    return all.mid(std::max<qsizetype>(0, all.size() - lines)).join('\n');
}

void RunningAgent::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(kEndMs)) {
        m_process.kill();
        m_process.waitForFinished(kEndMs);
    }
}
