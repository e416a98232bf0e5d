// SPDX-License-Identifier: MIT
#include "support/XvfbServer.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace ondrel::test {

XvfbServer::XvfbServer()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) {
        m_error = QStringLiteral("Xvfb is not installed (scripts/install-deps installs it)");
        return;
    }
    // -displayfd: the server picks a free display and writes its number once it accepts clients.
    // -noreset: what a test sets (a button mapping) outlives the test's own client.
    m_process.setProgram(program);
    m_process.setArguments({ QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
        QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-screen"), QStringLiteral("0"),
        QStringLiteral("640x480x24") });
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // Stderr is discarded, so only stdout, where -displayfd 1 writes the number, is read.
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start();
    // Waits up to 10 s for one full line, and stops early if the process has exited.
    const QDeadlineTimer deadline(10000);
    while (!m_process.canReadLine() && m_process.state() != QProcess::NotRunning && !deadline.hasExpired())
        m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    const QString number = QString::fromLatin1(m_process.readLine()).trimmed();
    // An empty line means the wait timed out, Xvfb exited or it never started; kill() ends a
    // process that is still running and leaves m_display empty.
    if (number.isEmpty()) {
        m_error = QStringLiteral("Xvfb did not start: ") + m_process.errorString();
        kill();
        return;
    }
    m_display = QLatin1Char(':') + number;
}

XvfbServer::~XvfbServer()
{
    kill();
}

bool XvfbServer::click(int button) const
{
    QProcess xdotool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    xdotool.setProcessEnvironment(environment);
    xdotool.start(QStringLiteral("xdotool"), { QStringLiteral("click"), QString::number(button) });
    // Success needs all three: finished within 10 s, no crash and exit code 0; when xdotool cannot
    // start, waitForFinished returns false.
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit
        && xdotool.exitCode() == 0;
}

void XvfbServer::kill()
{
    // Already stopped, so a second call, such as the destructor's after a failed start, is a
    // no-op.
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Asks politely first; a server still alive after 5 s is killed and waited for once more.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString XvfbServer::unusedDisplay()
{
    // Tries 990 down to 901, taking the first number with neither a socket nor a lock file: if
    // X990 exists, ":989" is checked next; when all 90 are taken it falls back to ":999".
    for (int number = 990; number > 900; --number) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(number);
        if (!QFileInfo::exists(socket) && !QFileInfo::exists(lock))
            return QLatin1Char(':') + QString::number(number);
    }
    return QStringLiteral(":999");
}

} // namespace ondrel::test
