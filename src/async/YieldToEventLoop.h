// SPDX-License-Identifier: MIT
#pragma once

#include <coroutine>

#include "async/Wakeup.h"

namespace ondrel {

/**
 * `co_await YieldToEventLoop();` lets the event loop run what is waiting (timers,
 * sockets, other coroutines) and resumes the awaiting coroutine from it afterwards.
 * For long stretches of work that never wait on their own.
 */
struct YieldToEventLoop
{
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { resumeLater(handle); }
    void await_resume() const noexcept { }
};

} // namespace ondrel
