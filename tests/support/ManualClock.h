// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <chrono>
#include <list>

#include "async/Clock.h"
#include "async/Wakeup.h"

namespace ondrel::test {

/// A clock that moves only when the test advances it. Sleepers due by then wake up.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc()));

    QDateTime now() const override { return m_now; }
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancellationToken token = {}) override;

    /// Moves time on, wakes the sleepers that are due and lets the event loop run them.
    void advance(std::chrono::milliseconds by);
    int sleeperCount() const { return static_cast<int>(m_sleepers.size()); }

private:
    struct Sleeper
    {
        QDateTime deadline;
        Wakeup wakeup;
    };

    QDateTime m_now;
    std::list<Sleeper> m_sleepers;
};

/// Runs posted events (coroutine resumptions) until none are left.
void drainEvents();

} // namespace ondrel::test
