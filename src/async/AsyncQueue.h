// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>

#include "async/Wakeup.h"

namespace ondrel {

/**
 * An unbounded FIFO with one consumer that awaits `next()`. Items are kept until taken,
 * in order. close() ends the stream: next() yields none once the queued items are taken.
 * Destroying the queue wakes a waiting consumer with none; it must then not touch its owner.
 */
template<typename T> class AsyncQueue
{
public:
    AsyncQueue() = default;
    AsyncQueue(const AsyncQueue &) = delete;
    AsyncQueue &operator=(const AsyncQueue &) = delete;
    ~AsyncQueue()
    {
        *m_alive = false;
        if (m_wakeup)
            std::exchange(m_wakeup, std::nullopt)->fireNow(false);
    }

    void push(T item)
    {
        if (m_closed)
            return;
        m_items.push_back(std::move(item));
        wakeConsumer();
    }

    void close()
    {
        m_closed = true;
        wakeConsumer();
    }

    bool isEmpty() const { return m_items.empty(); }
    std::size_t size() const { return m_items.size(); }

    class NextAwaiter
    {
    public:
        explicit NextAwaiter(AsyncQueue &queue)
            : m_queue(queue)
            , m_alive(queue.m_alive)
        { }
        bool await_ready() const noexcept { return !m_queue.m_items.empty() || m_queue.m_closed; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            m_queue.m_wakeup = Wakeup();
            m_queue.m_wakeup->await_suspend(handle);
        }
        std::optional<T> await_resume()
        {
            if (!*m_alive || m_queue.m_items.empty())
                return std::nullopt;
            // GCC 12 at -O3 takes the empty optional members of a moved item for uninitialised.
            QT_WARNING_PUSH
            QT_WARNING_DISABLE_GCC("-Wmaybe-uninitialized")
            T item = std::move(m_queue.m_items.front());
            QT_WARNING_POP
            m_queue.m_items.pop_front();
            return item;
        }

    private:
        AsyncQueue &m_queue;
        std::shared_ptr<bool> m_alive;
    };

    /// The next item, waiting for one when the queue is empty; none once closed and drained.
    NextAwaiter next() { return NextAwaiter(*this); }

private:
    void wakeConsumer()
    {
        if (m_wakeup)
            std::exchange(m_wakeup, std::nullopt)->fire();
    }

    std::deque<T> m_items;
    std::optional<Wakeup> m_wakeup;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_closed = false;
};

} // namespace ondrel
