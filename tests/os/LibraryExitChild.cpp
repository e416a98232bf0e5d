// SPDX-License-Identifier: MIT
// Catches a library's exit() with a handler that says "caught", then ends the way argv[1]
// says, with the crash handler over the directory in argv[2]:
//   main: exit() on the main thread, after a static object that says "destroyed" was made;
//   thread: exit() on another thread;
//   crashing: exit() on the main thread while another thread is recording a crash;
//   ending: a crash on the main thread once the process is ending.
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <QString>

#include "os/crash/CrashHandler.h"
#include "os/process/LibraryExit.h"
#include "os/process/ProcessEnd.h"

namespace {

struct SaysDestroyed
{
    ~SaysDestroyed() { std::printf("destroyed\n"); }
};

void makeAStatic()
{
    static const SaysDestroyed made;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const rlimit noCore { 0, 0 };
    setrlimit(RLIMIT_CORE, &noCore);
    if (!ondrel::catchLibraryExit([] {
            std::printf("caught\n");
            std::fflush(stdout);
        }))
        return 3;
    const ondrel::CrashHandler crashes(QString::fromLocal8Bit(argv[2]));
    makeAStatic();

    const char *mode = argv[1];
    if (std::strcmp(mode, "main") == 0) {
        std::exit(4);
    } else if (std::strcmp(mode, "thread") == 0) {
        std::thread([] { std::exit(4); }).join();
    } else if (std::strcmp(mode, "crashing") == 0) {
        // As a crash handler on another thread does first; its record takes a while.
        std::thread([] { ondrel::claimCrashRecord(SIGSEGV); }).join();
        std::exit(4);
    } else if (std::strcmp(mode, "ending") == 0) {
        ondrel::claimProcessEnd();
        std::raise(SIGSEGV);
    }
    return 5;
}
