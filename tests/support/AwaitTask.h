// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <source_location>
#include <type_traits>

#include "support/StateWait.h"

namespace ondrel::test {

/// What a task did while a test waited for it.
template<typename T> struct TaskOutcome
{
    bool finished = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value {};
    std::exception_ptr error;
    QEventLoop *loop = nullptr;
};

namespace detail {

template<typename T> QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value = true;
        } else {
            outcome->value = co_await std::move(task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->finished = true;
    if (outcome->loop)
        outcome->loop->quit();
}

} // namespace detail

/**
 * Runs the event loop until the task ends or the watchdog fires. Use from a test
 * function (not from a coroutine), then assert on the outcome with QVERIFY/QCOMPARE.
 * A task still running at the watchdog keeps running detached; its outcome is shared.
 */
template<typename T>
std::shared_ptr<TaskOutcome<T>> awaitTask(
    QCoro::Task<T> task, std::chrono::milliseconds watchdog = kStateWait)
{
    auto outcome = std::make_shared<TaskOutcome<T>>();
    QEventLoop loop;
    outcome->loop = &loop;
    [[maybe_unused]] const QCoro::Task<> driver = detail::drive(std::move(task), outcome);
    if (!outcome->finished) {
        QTimer::singleShot(watchdog, &loop, &QEventLoop::quit);
        loop.exec();
    }
    outcome->loop = nullptr;
    return outcome;
}

/// Awaits the task and returns its value; fails the test (returns none) on a time-out
/// or an exception, at the caller's line. For use as: `const auto v = awaitValue(...); QVERIFY(v);`
template<typename T>
std::optional<T> awaitValue(QCoro::Task<T> task, std::chrono::milliseconds watchdog = kStateWait,
    std::source_location caller = std::source_location::current())
{
    const auto outcome = awaitTask(std::move(task), watchdog);
    if (!outcome->finished) {
        QTest::qFail("task did not finish before the watchdog", caller.file_name(), int(caller.line()));
        return std::nullopt;
    }
    if (outcome->error) {
        try {
            std::rethrow_exception(outcome->error);
        } catch (const std::exception &e) {
            QTest::qFail(e.what(), caller.file_name(), int(caller.line()));
        } catch (...) {
            QTest::qFail("task threw a non-standard exception", caller.file_name(), int(caller.line()));
        }
        return std::nullopt;
    }
    return outcome->value;
}

/// Awaits a task that must throw E; returns the exception, or none (and fails at the
/// caller's line) otherwise.
template<typename E, typename T>
std::optional<E> awaitError(QCoro::Task<T> task, std::chrono::milliseconds watchdog = kStateWait,
    std::source_location caller = std::source_location::current())
{
    const auto outcome = awaitTask(std::move(task), watchdog);
    if (!outcome->finished) {
        QTest::qFail("task did not finish before the watchdog", caller.file_name(), int(caller.line()));
        return std::nullopt;
    }
    if (!outcome->error) {
        QTest::qFail("task finished without the expected exception", caller.file_name(), int(caller.line()));
        return std::nullopt;
    }
    try {
        std::rethrow_exception(outcome->error);
    } catch (const E &e) {
        return e;
    } catch (...) {
        QTest::qFail("task threw another exception than expected", caller.file_name(), int(caller.line()));
    }
    return std::nullopt;
}

} // namespace ondrel::test
