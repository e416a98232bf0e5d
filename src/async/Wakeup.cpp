// SPDX-License-Identifier: MIT
#include "async/Wakeup.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace ondrel {

Wakeup::Wakeup()
    : m_state(std::make_shared<State>())
{ }

void Wakeup::fire(bool value) const
{
    // Only the first fire counts: its value is kept and later calls do nothing.
    if (m_state->fired)
        return;
    m_state->fired = true;
    m_state->value = value;
    // The exchange clears the waiter so it cannot be resumed twice. Without a waiter yet, a later
    // co_await sees fired in await_ready and does not suspend.
    if (const std::coroutine_handle<> waiter = std::exchange(m_state->waiter, {}))
        resumeLater(waiter);
}

void Wakeup::fireNow(bool value) const
{
    if (m_state->fired)
        return;
    m_state->fired = true;
    m_state->value = value;
    if (const std::coroutine_handle<> waiter = std::exchange(m_state->waiter, {}))
        waiter.resume();
}

void resumeLater(std::coroutine_handle<> handle)
{
    // Queued on the application object, so the resume runs on a later pass of the event loop and
    // not on the caller's stack.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace ondrel
