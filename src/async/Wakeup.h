// SPDX-License-Identifier: MIT
#pragma once

#include <coroutine>
#include <memory>

namespace ondrel {

/**
 * A one-shot event that one coroutine awaits (`bool ok = co_await wakeup;`) and that
 * anybody fires once with a value. The waiter is resumed from the event loop, never from
 * inside fire(), so firing from a signal handler cannot destroy its own sender.
 * Copies share the event.
 */
class Wakeup
{
public:
    Wakeup();

    void fire(bool value = true) const;
    /// Fires and resumes the waiter at once, on this stack. For owners being destroyed,
    /// whose waiter must end before the event loop may run again.
    void fireNow(bool value) const;
    bool isFired() const { return m_state->fired; }

    bool await_ready() const noexcept { return m_state->fired; }
    void await_suspend(std::coroutine_handle<> handle) const { m_state->waiter = handle; }
    bool await_resume() const noexcept { return m_state->value; }

private:
    struct State
    {
        bool fired = false;
        bool value = false;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> m_state;
};

/// Resumes a suspended coroutine from the event loop.
void resumeLater(std::coroutine_handle<> handle);

} // namespace ondrel
