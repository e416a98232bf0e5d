// SPDX-License-Identifier: MIT
#include <QApplication>

#include "app/AgentProcess.h"
#include "os/CrashHandler.h"
#include "os/ExitImmediately.h"

int main(int argc, char **argv)
{
    ondrel::AgentProcess::prepare();
    // First, so that a crash anywhere after this leaves a record for the next start.
    const ondrel::CrashHandler crashHandler;
    QApplication application(argc, argv);
    const ondrel::AgentProcess process;
    QApplication::exec();
    // The loop ended by a session's end: the same as every other terminate request.
    ondrel::exitImmediately(0);
}
