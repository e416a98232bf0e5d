// SPDX-License-Identifier: MIT
// Catches a library's exit() with a handler that says "caught", then ends the way argv[1]
// says, with the crash handler over the directory in argv[2]:
//   main: exit() on the main thread, after a static object that says "destroyed" was made;
//   thread: exit() on another thread.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <QString>

#include "os/crash/CrashHandler.h"
#include "os/process/LibraryExit.h"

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
    }
    return 5;
}
