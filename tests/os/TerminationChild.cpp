// SPDX-License-Identifier: MIT
// Watches the termination signals, says "ready" and waits; a termination request must end
// it at once with status 0, although a worker thread never finishes.
// With "blocked" its event loop never turns: the signals alone must end it. A second
// argument sets how many seconds a request may go unanswered.
#include <QCoreApplication>
#include <QSemaphore>
#include <QThreadPool>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "os/process/ExitImmediately.h"
#include "os/process/TerminationSignals.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool blocked = argc > 1 && std::strcmp(argv[1], "blocked") == 0;
    const std::chrono::seconds grace
        = argc > 2 ? std::chrono::seconds(std::atoi(argv[2])) : ondrel::kUnansweredTerminationGrace;
    const ondrel::TerminationSignals termination(grace);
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
    if (blocked)
        never.acquire(); // as a main thread stuck in a system call would be
    app.exec();
    return 4;
}
