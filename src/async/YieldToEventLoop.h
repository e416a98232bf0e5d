// SPDX-License-Identifier: MIT
#pragma once

#include <QCoreApplication>
#include <QTimer>

#include <coroutine>

namespace ondrel {

/**
 * `co_await YieldToEventLoop();` lets the event loop run everything that is waiting
 * (sockets, posted events and timers) and resumes the awaiting coroutine afterwards.
 * For long stretches of work that never wait on their own. It resumes through a zero
 * timer: a posted event would come round again before the loop's timers get their turn.
 */
struct YieldToEventLoop
{
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        auto *timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, handle] {
            timer->deleteLater();
            handle.resume();
        });
        timer->start(0);
    }
    void await_resume() const noexcept { }
};

} // namespace ondrel
