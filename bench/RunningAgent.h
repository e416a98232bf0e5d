// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

/**
 * The agent program as a child process, with folders of its own: XDG config, data, cache and
 * state under one scratch folder that outlives single runs, so a second start finds the
 * registration of the first. Its log (standard output and error) goes to a file there. The
 * child is forked from the calling thread and so shares that thread's network namespace.
 */
class RunningAgent
{
public:
    explicit RunningAgent(QString program);
    ~RunningAgent();
    RunningAgent(const RunningAgent &) = delete;
    RunningAgent &operator=(const RunningAgent &) = delete;

    bool isValid() const { return m_root.isValid(); }
    /// Leaves the scratch folder (logs, settings, data) in place at the end.
    void keepFolder() { m_root.setAutoRemove(false); }
    QString root() const { return m_root.path(); }

    /// Writes the organisation's managed settings file the agent reads (managed.json).
    bool writeManagedSettings(const QJsonObject &settings) const;

    /// `base` with the XDG folders pointing into root(); the bus and display of `base` kept.
    QProcessEnvironment environment(
        QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;

    /// Starts the program; `label` names this run's log file.
    bool start(const QProcessEnvironment &environment, const QString &label);
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    QString logPath() const { return m_logPath; }
    /// The last lines of this run's log, for a failure message.
    QByteArray logTail(int lines = 30) const;

    /// Asks it to end (SIGTERM) and waits; kills it when it does not end in time.
    void stop();

private:
    QString path(const QString &relative) const { return m_root.filePath(relative); }

    QString m_program;
    QTemporaryDir m_root;
    QProcess m_process;
    QString m_logPath;
};
