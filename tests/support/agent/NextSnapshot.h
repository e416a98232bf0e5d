// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <source_location>

#include "agent/NetworkMonitor.h"
#include "support/AwaitTask.h"

namespace ondrel::test {

namespace detail {

inline QCoro::Task<std::optional<NetworkContext>> takeNext(AsyncQueue<NetworkContext> *queue)
{
    co_return co_await queue->next();
}

} // namespace detail

/// Waits for the monitor's next snapshot; none (and a test failed at the caller's line) at
/// the watchdog.
inline std::optional<NetworkContext> nextSnapshot(
    NetworkMonitor &monitor, std::source_location caller = std::source_location::current())
{
    const auto taken = awaitValue(detail::takeNext(&monitor.networkContextSequence()), kStateWait, caller);
    return taken ? *taken : std::nullopt;
}

} // namespace ondrel::test
