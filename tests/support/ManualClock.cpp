// SPDX-License-Identifier: MIT
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimeZone>

namespace ondrel::test {

ManualClock::ManualClock(QDateTime start)
    : m_now(std::move(start))
{ }

QCoro::Task<bool> ManualClock::sleep(std::chrono::milliseconds duration, CancellationToken token)
{
    const Wakeup wakeup;
    const auto it = m_sleepers.insert(m_sleepers.end(), { m_now.addMSecs(duration.count()), wakeup });
    QObject guard;
    token.onCancelled(&guard, [wakeup] { wakeup.fire(false); });
    const bool fullTime = co_await wakeup;
    m_sleepers.erase(it);
    co_return fullTime;
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    // Step from deadline to deadline so sleepers wake in time order, each seeing its own "now".
    const QDateTime target = m_now.addMSecs(by.count());
    for (;;) {
        const Sleeper *earliest = nullptr;
        for (const Sleeper &sleeper : m_sleepers) {
            if (!sleeper.wakeup.isFired() && sleeper.deadline <= target
                && (!earliest || sleeper.deadline < earliest->deadline))
                earliest = &sleeper;
        }
        if (!earliest)
            break;
        m_now = std::max(m_now, earliest->deadline);
        earliest->wakeup.fire(true);
        drainEvents();
    }
    m_now = target;
    drainEvents();
}

void drainEvents()
{
    // Each resumption may post the next one; a bounded number of rounds settles them.
    for (int round = 0; round < 50; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace ondrel::test
