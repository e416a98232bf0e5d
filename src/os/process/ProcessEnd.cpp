// SPDX-License-Identifier: MIT
#include "os/process/ProcessEnd.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace ondrel {

namespace {

enum Fate : int { Undecided, Ending, Crashing };

// Reached from signal handlers, so globals: set once, never reset.
std::atomic<int> fate { Undecided };
std::atomic<int> crashSignal { 0 };
static_assert(std::atomic<int>::is_always_lock_free);

// A record takes a few milliseconds to write; a crash handler that takes longer is stuck.
constexpr int kCrashRecordWaits = 100;
constexpr timespec kCrashRecordWait { 0, 10'000'000 };

[[noreturn]] void dieOf(int signal)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

} // namespace

void claimProcessEnd()
{
    int expected = Undecided;
    if (fate.compare_exchange_strong(expected, Ending) || expected == Ending)
        return;
    // The crashing thread ends the process once its record is written.
    for (int i = 0; i < kCrashRecordWaits; ++i)
        ::nanosleep(&kCrashRecordWait, nullptr);
    const int signal = crashSignal.load();
    dieOf(signal != 0 ? signal : SIGABRT);
}

bool claimCrashRecord(int signal)
{
    int expected = Undecided;
    if (fate.compare_exchange_strong(expected, Crashing)) {
        crashSignal.store(signal);
        return true;
    }
    return expected == Crashing;
}

} // namespace ondrel
