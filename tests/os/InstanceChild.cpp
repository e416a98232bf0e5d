// SPDX-License-Identifier: MIT
// Claims the one-agent guard in the folder it is given, says whether it came first, then
// says "show" for every request to show its window, until it is ended.
#include <QCoreApplication>

#include <cstdio>

#include "os/process/InstanceGuard.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    ondrel::InstanceGuard guard(QString::fromLocal8Bit(argv[1]));
    QObject::connect(&guard, &ondrel::InstanceGuard::showRequested, [] {
        std::printf("show\n");
        std::fflush(stdout);
    });
    const bool first = guard.claim() == ondrel::InstanceGuard::Claim::First;
    std::printf("%s\n", first ? "first" : "not first");
    std::fflush(stdout);
    return first ? app.exec() : 1;
}
