// SPDX-License-Identifier: MIT
#include "app/AgentEnd.h"

#include <QGuiApplication>

#include "os/log/SystemLog.h"
#include "os/process/ExitImmediately.h"

namespace ondrel {

namespace {

SystemLog processLog()
{
    return SystemLog::agent(QStringLiteral("Process"));
}

} // namespace

void endForLostDisplay()
{
    processLog().warning(QStringLiteral("The connection to the X server broke: Ondrel Agent ends"));
    exitImmediately(0);
}

void endForLibraryExit()
{
    // Empty while QApplication is being made: only its display connection can end it then.
    const QString platform = QGuiApplication::platformName();
    if (platform.isEmpty() || platform == u"xcb")
        endForLostDisplay();
    processLog().warning(QStringLiteral("A library ended the process: Ondrel Agent ends"));
    exitImmediately(0);
}

} // namespace ondrel
