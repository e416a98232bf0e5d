// SPDX-License-Identifier: MIT
#include "os/desktop/DBusRetry.h"

#include <QDBusError>

#include <algorithm>

namespace ondrel {

namespace {

bool saysNoOwner(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    // Besides ServiceUnknown, the NameHasNoOwner error is matched by its name.
    return QDBusError(reply).type() == QDBusError::ServiceUnknown
        || reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

} // namespace

DBusRetry::DBusRetry(const QDBusConnection &bus, const QString &service, Pacing pacing, QObject *parent)
    : QObject(parent)
    , m_pacing(pacing)
    , m_delay(pacing.first)
    , m_owner(service, bus, QDBusServiceWatcher::WatchForOwnerChange)
{
    // Single shot, so each failed() leads to at most one retryDue() from the timer.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &DBusRetry::due);
    connect(&m_owner, &QDBusServiceWatcher::serviceOwnerChanged, this, &DBusRetry::ownerChanged);
}

bool DBusRetry::failed(const QDBusMessage &reply)
{
    // True only for the first failure since construction or the last success.
    const bool begins = !m_failing;
    m_failing = true;
    m_trying = false;
    if (saysNoOwner(reply))
        m_ownerGone = true;
    // With the owner known to be gone, or after stop(), no timer runs. Only ownerChanged() can
    // bring the next try.
    if (!m_ownerGone && !m_stopped) {
        m_timer.start(m_delay);
        // The next failure waits twice as long, up to the maximum. With 5 s and 5 min, the waits
        // are 5, 10, 20, 40, 80, 160, then 300 s each time.
        m_delay = std::min(m_delay * 2, m_pacing.max);
    }
    return begins;
}

bool DBusRetry::succeeded()
{
    const bool ends = m_failing;
    m_failing = false;
    m_trying = false;
    m_timer.stop();
    // The next spell starts again from the first delay.
    m_delay = m_pacing.first;
    return ends;
}

void DBusRetry::stop()
{
    // m_stopped also keeps failed() from arming the timer and makes ownerChanged() return at once.
    m_stopped = true;
    m_timer.stop();
}

void DBusRetry::ownerChanged(const QString &, const QString &oldOwner, const QString &newOwner)
{
    if (m_stopped)
        return;
    // An empty new owner means the name left the bus. Any other value means it has an owner again.
    m_ownerGone = newOwner.isEmpty();
    // Fires only when an owner existed and no failure spell is under way, that is, when a service
    // that was answering left or was replaced.
    if (!m_failing && !oldOwner.isEmpty())
        Q_EMIT serviceLost();
    if (m_ownerGone)
        return;
    // A new owner owes nothing to the old one's failures: start afresh, and try it now unless a
    // try is already on its way (its failure then waits only the first step).
    m_delay = m_pacing.first;
    if (m_failing && !m_trying && !m_stopped) {
        m_timer.stop();
        // Calls due() directly, so the new owner is tried at once instead of after the remaining
        // back-off.
        due();
    }
}

void DBusRetry::due()
{
    // Marks a try as under way, so an owner that returns meanwhile does not start a second one.
    m_trying = true;
    Q_EMIT retryDue();
}

} // namespace ondrel
