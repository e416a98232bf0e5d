// SPDX-License-Identifier: MIT
// Watches the termination signals, says "ready" and waits; a termination request must end
// it at once with status 0, although a worker thread never finishes.
#include <QCoreApplication>
#include <QSemaphore>
#include <QThreadPool>

#include <cstdio>

#include "os/ExitImmediately.h"
#include "os/TerminationSignals.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const ondrel::TerminationSignals termination;
    if (!termination.isActive())
        return 3;
    QObject::connect(&termination, &ondrel::TerminationSignals::terminationRequested, &app,
        [](int) { ondrel::exitImmediately(0); });

    // Returning from main would wait for this worker forever.
    QSemaphore never;
    QThreadPool workers;
    workers.start([&never] { never.acquire(); });

    std::printf("ready\n");
    std::fflush(stdout);
    std::printf("buffered"); // still in the buffer when the signal comes
    app.exec();
    return 4;
}
