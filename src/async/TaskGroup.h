// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <variant>

#include "async/AsyncQueue.h"
#include "async/CancellationToken.h"

namespace ondrel {

/**
 * Runs child tasks concurrently (on the one event loop) and hands out their results in
 * completion order.
 *
 * Structured: the owner drains the group with next() (or waitAll()) before it lets the
 * group go, so no child outlives it. When a child fails, token() is cancelled, and the
 * first failure in completion order is thrown from next() only after every other child
 * has ended.
 */
template<typename T> class TaskGroup
{
public:
    TaskGroup() = default;
    TaskGroup(const TaskGroup &) = delete;
    TaskGroup &operator=(const TaskGroup &) = delete;
    ~TaskGroup() { Q_ASSERT_X(m_state->running == 0, "TaskGroup", "a child outlived its group"); }

    /// Starts a child at once.
    void add(QCoro::Task<T> child)
    {
        ++m_state->running;
        ++m_added;
        [[maybe_unused]] const QCoro::Task<> runner = run(std::move(child), m_state);
    }

    /**
     * A child worked out on the spot: `evaluate()` runs now and its result (or what it
     * throws, which counts as the child's failure and cancels token()) takes its place in
     * completion order at once, as a child task that never waits would.
     */
    template<typename Evaluate> void addNow(Evaluate &&evaluate)
    {
        ++m_added;
        try {
            m_state->completions.push(Completion(std::in_place_index<0>, evaluate()));
        } catch (...) {
            m_state->token.cancel();
            m_state->completions.push(Completion(std::in_place_index<1>, std::current_exception()));
        }
    }

    /// Cancelled when a child fails; children may honour it to end early.
    CancellationToken token() const { return m_state->token; }

    /**
     * The next result in completion order, or none when every child has delivered.
     * Throws the first failure once all children have ended.
     */
    QCoro::Task<std::optional<T>> next()
    {
        while (m_delivered < m_added) {
            std::optional<Completion> completion = co_await m_state->completions.next();
            ++m_delivered;
            if (!completion)
                co_return std::nullopt;
            if (auto *value = std::get_if<T>(&*completion))
                co_return std::move(*value);
            co_await failAfterOthersEnded(std::get<std::exception_ptr>(*completion));
        }
        co_return std::nullopt;
    }

    /// Waits until every child has ended, dropping the remaining results; throws as next().
    QCoro::Task<> waitAll()
    {
        while (co_await next()) { }
    }

private:
    using Completion = std::variant<T, std::exception_ptr>;

    struct State
    {
        AsyncQueue<Completion> completions;
        CancellationToken token;
        int running = 0;
    };

    static QCoro::Task<> run(QCoro::Task<T> child, std::shared_ptr<State> state)
    {
        std::optional<Completion> completion;
        try {
            completion.emplace(std::in_place_index<0>, co_await std::move(child));
        } catch (...) {
            completion.emplace(std::in_place_index<1>, std::current_exception());
            state->token.cancel();
        }
        --state->running;
        state->completions.push(std::move(*completion));
    }

    QCoro::Task<> failAfterOthersEnded(std::exception_ptr failure)
    {
        m_state->token.cancel();
        while (m_delivered < m_added) {
            co_await m_state->completions.next();
            ++m_delivered;
        }
        std::rethrow_exception(failure);
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
    int m_added = 0;
    int m_delivered = 0;
};

} // namespace ondrel
