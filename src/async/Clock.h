// SPDX-License-Identifier: MIT
#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <chrono>

#include "async/CancellationToken.h"

namespace ondrel {

/// Wall-clock time and monotonic sleeping, injectable so tests never wait for real.
class Clock
{
public:
    virtual ~Clock() = default;

    virtual QDateTime now() const = 0;

    /// Ends after `duration`, or early when `token` is cancelled. True when the full time passed.
    virtual QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancellationToken token = {}) = 0;
};

/// The real clock: the system time and the event loop's monotonic timers.
class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancellationToken token = {}) override;
};

} // namespace ondrel
