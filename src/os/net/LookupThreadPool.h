// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "os/log/SystemLog.h"

namespace ondrel {

/// How many threads a LookupThreadPool may run, how large their stacks are, and how long an
/// idle one waits for work before it ends.
struct LookupThreadLimits
{
    /// Enough for every probe of a large evaluation to resolve at once.
    int maxThreads = 64;
    /// The resolver and its modules need little stack; many threads may exist at once.
    std::size_t stackSize = 256 * 1024;
    std::chrono::milliseconds idleExpiry { 30'000 };
};

/**
 * Threads for calls that block as long as the system makes them (getaddrinfo with a silent
 * name server), apart from Qt's global pool, whose few threads would make concurrent
 * probes queue behind each other. Up to maxThreads jobs run at once; more wait their turn.
 * Threads start on demand and end when idle for idleExpiry.
 *
 * The threads are detached: destroying the pool never waits for a job in progress, so a
 * hung look-up holds up neither its owner nor the end of the process. Jobs already handed
 * over still run, so a job must own everything it touches. Thread-safe.
 */
class LookupThreadPool
{
public:
    explicit LookupThreadPool(LookupThreadLimits limits = LookupThreadLimits());
    ~LookupThreadPool();
    LookupThreadPool(const LookupThreadPool &) = delete;
    LookupThreadPool &operator=(const LookupThreadPool &) = delete;

    /**
     * Runs `job` on an idle thread, a new one, or, with maxThreads busy, on the first that
     * becomes free. False when no thread exists and none could be started: the job was not
     * taken. The job must not throw.
     */
    bool start(std::function<void()> job);

    /// Threads alive now, busy or idle.
    int threadCount() const;

private:
    struct State;
    static void *runWorker(void *state);

    std::shared_ptr<State> m_state;
    SystemLog m_log;
};

} // namespace ondrel
