// SPDX-License-Identifier: MIT
#include <QApplication>

#include "app/AgentProcess.h"
#include "os/crash/CrashHandler.h"
#include "os/process/ExitImmediately.h"
#include "os/process/InstanceGuard.h"

int main(int argc, char **argv)
{
    // First: from here on the agent ends only through exitImmediately(), and an exit() is a
    // library's (this function never returns either).
    ondrel::AgentProcess::prepare();
    // So that a crash anywhere after this leaves a record for the next start.
    const ondrel::CrashHandler crashHandler;
    QApplication application(argc, argv);
    // Before any Agent: a second start only asks the running agent to show its window.
    ondrel::InstanceGuard instance;
    if (!ondrel::AgentProcess::claimInstance(instance))
        ondrel::exitImmediately(0);
    const ondrel::AgentProcess process(instance);
    QApplication::exec();
    // The loop ended by a session's end: the same as every other terminate request.
    ondrel::exitImmediately(0);
}
