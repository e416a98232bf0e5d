// SPDX-License-Identifier: MIT
// Installs the crash handler over the directory in argv[1], then dies the way argv[2] says.
// With "announce" in argv[3] it first prints the record's path and waits for a line.
#include <sys/mman.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "os/crash/CrashHandler.h"

namespace {

// Each frame holds a buffer, so the recursion reaches the stack's guard page quickly.
int recurse(int depth)
{
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth < 0)
        return 0;
    return recurse(depth + 1) + frame[0];
}

void writeToProtectedPage()
{
    void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int *>(page) = 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4)
        return 2;
    // No core files from tests.
    const rlimit noCore { 0, 0 };
    setrlimit(RLIMIT_CORE, &noCore);

    const ondrel::CrashHandler handler(QString::fromLocal8Bit(argv[1]));
    if (!handler.isInstalled())
        return 3;

    if (argc == 4 && std::strcmp(argv[3], "announce") == 0) {
        std::printf("%s\n", handler.recordPath().toLocal8Bit().constData());
        std::fflush(stdout);
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            return 5;
    }

    const char *mode = argv[2];
    if (std::strcmp(mode, "segv") == 0)
        writeToProtectedPage();
    else if (std::strcmp(mode, "overflow") == 0)
        return recurse(0);
    else if (std::strcmp(mode, "ill") == 0)
        __builtin_trap();
    else if (std::strcmp(mode, "bus") == 0)
        std::raise(SIGBUS);
    else if (std::strcmp(mode, "fpe") == 0)
        std::raise(SIGFPE);
    else if (std::strcmp(mode, "abort") == 0)
        std::abort();
    else if (std::strcmp(mode, "exception") == 0)
        throw std::runtime_error("broken\ninvariant");
    return 4;
}
