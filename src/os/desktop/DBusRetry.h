// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

namespace ondrel {

/**
 * Paces the next try at a D-Bus service after a failed or late answer, so a failure is never
 * taken as "gone for good" and never turns into a busy loop.
 *
 * After failed(), retryDue() is emitted once: when a back-off has passed (doubling from
 * `Pacing::first` up to `Pacing::max` over a spell of failures), or at once when the service
 * name gets an owner. While the name is known to have no owner no timer runs: only its return
 * brings the next try. succeeded() ends the spell and starts the back-off afresh.
 *
 * failed() and succeeded() say when they begin or end a spell, so the caller writes one line
 * when it stops and one when it is back, whatever the number of tries between.
 *
 * Create it before the first call to the service: an owner that appears after a call met none
 * is then always seen.
 */
class DBusRetry final : public QObject
{
    Q_OBJECT

public:
    struct Pacing
    {
        std::chrono::milliseconds first;
        std::chrono::milliseconds max;
    };
    /// A restarting service is back within seconds; one that stays away costs a try every five minutes.
    static constexpr Pacing defaultPacing { std::chrono::seconds(5), std::chrono::minutes(5) };

    DBusRetry(const QDBusConnection &bus, const QString &service, Pacing pacing, QObject *parent = nullptr);

    /// Schedules one retryDue() after a failed try (`reply` is its answer, if any). True when
    /// this failure begins a spell.
    bool failed(const QDBusMessage &reply = {});
    /// True when this success ends a spell.
    bool succeeded();
    /// No signal after it.
    void stop();

Q_SIGNALS:
    /// Time for the next try; emitted once per failed().
    void retryDue();
    /// The service's owner left the bus or was replaced while no failure was pending: whatever
    /// the old owner held for us is gone.
    void serviceLost();

private:
    void ownerChanged(const QString &service, const QString &oldOwner, const QString &newOwner);
    void due();

    Pacing m_pacing;
    std::chrono::milliseconds m_delay;
    QDBusServiceWatcher m_owner;
    QTimer m_timer;
    bool m_failing = false;
    bool m_trying = false; // retryDue() emitted, its outcome not yet known
    bool m_ownerGone = false;
    bool m_stopped = false;
};

} // namespace ondrel
