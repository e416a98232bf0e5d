// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QtGlobal>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace ondrel {

/**
 * How an awaited step ended: its value, or what it threw. Exactly one of the two is set.
 * `Attempt<void>` has no value, only a failure or none.
 */
template<typename T> class Attempt
{
public:
    explicit Attempt(T value)
        : m_value(std::move(value))
    { }
    explicit Attempt(std::exception_ptr failure)
        : m_failure(std::move(failure))
    {
        Q_ASSERT(m_failure);
    }

    bool failed() const { return m_failure != nullptr; }
    /// Null when the step succeeded.
    const std::exception_ptr &failure() const { return m_failure; }
    /// Only when the step succeeded.
    const T &value() const &
    {
        Q_ASSERT(m_value);
        return *m_value;
    }
    T &value() &
    {
        Q_ASSERT(m_value);
        return *m_value;
    }
    T &&value() &&
    {
        Q_ASSERT(m_value);
        return std::move(*m_value);
    }

private:
    std::optional<T> m_value;
    std::exception_ptr m_failure;
};

template<> class Attempt<void>
{
public:
    Attempt() = default;
    explicit Attempt(std::exception_ptr failure)
        : m_failure(std::move(failure))
    { }

    bool failed() const { return m_failure != nullptr; }
    /// Null when the step succeeded.
    const std::exception_ptr &failure() const { return m_failure; }

private:
    std::exception_ptr m_failure;
};

/**
 * `const Attempt<T> outcome = co_await attempt(step());` awaits a task and hands back its
 * value or its failure, in place of a try block around the co_await. It never throws
 * what the task throws.
 *
 * Give the step's arguments as named values (GCC 12 destroys some temporaries of a
 * co_await expression twice); the task itself may be a temporary, as it is moved into
 * this coroutine's frame at once.
 */
template<typename T> QCoro::Task<Attempt<T>> attempt(QCoro::Task<T> task)
{
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            co_return Attempt<void>();
        } else {
            T value = co_await task;
            co_return Attempt<T>(std::move(value));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_return Attempt<T>(std::move(failure));
}

} // namespace ondrel
