// SPDX-License-Identifier: MIT
#include "os/desktop/MutterIdleActivitySource.h"

#include "os/desktop/DBusCall.h"
#include "os/desktop/DBusSignalRelay.h"

namespace ondrel {

namespace {

const QString monitorPath = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");
const QString monitorInterface = QStringLiteral("org.gnome.Mutter.IdleMonitor");

} // namespace

MutterIdleActivitySource::MutterIdleActivitySource(SystemLog log, QDBusConnection bus, QString service,
    std::chrono::milliseconds rearmDelay, std::chrono::milliseconds callTimeout,
    DBusRetry::Pacing retryPacing, QObject *parent)
    : UserActivitySource(parent)
    , m_log(std::move(log))
    , m_bus(std::move(bus))
    , m_service(std::move(service))
    , m_callTimeout(callTimeout)
    , m_retry(m_bus, m_service, retryPacing)
{
    // Single-shot, so each fired watch leads to exactly one new AddUserActiveWatch call,
    // `rearmDelay` later.
    m_rearm.setSingleShot(true);
    m_rearm.setInterval(rearmDelay);
    connect(&m_rearm, &QTimer::timeout, this, &MutterIdleActivitySource::arm);
    // A retry due after a failed or lost watch sets a new one the same way the rearm timer does.
    connect(&m_retry, &DBusRetry::retryDue, this, &MutterIdleActivitySource::arm);
    connect(&m_retry, &DBusRetry::serviceLost, this, &MutterIdleActivitySource::serviceLost);
}

MutterIdleActivitySource::~MutterIdleActivitySource()
{
    stop();
}

bool MutterIdleActivitySource::start()
{
    // A source already started answers true again and adds no second relay or watch.
    if (m_relay)
        return true;
    // Once stopped it never starts again, since m_stopped is never cleared.
    if (m_stopped || !m_bus.isConnected()) {
        m_log.debug(QStringLiteral("No session bus for the idle monitor"));
        return false;
    }
    // The relay is in place and connected before arm() so that WatchFired for the watch about to
    // be set has a receiver.
    m_relay = new DBusSignalRelay(m_service, monitorPath, "org.gnome.Mutter.IdleMonitor", m_bus, this);
    connect(m_relay, &DBusSignalRelay::WatchFired, this, &MutterIdleActivitySource::watchFired);
    arm();
    return true;
}

void MutterIdleActivitySource::stop()
{
    // Repeated calls do nothing; the destructor relies on this, since it calls stop() as well.
    if (m_stopped)
        return;
    m_stopped = true;
    m_rearm.stop();
    m_retry.stop();
    // The relay goes first, so no WatchFired is handled once the watch removal is under way.
    delete m_relay;
    m_relay = nullptr;
    // Only a watch whose id is known can be removed here; one still being set is removed when its
    // answer arrives, since the callback in arm() sees m_stopped.
    if (m_watch)
        removeWatch(*m_watch);
    m_watch.reset();
}

void MutterIdleActivitySource::removeWatch(uint watch)
{
    // Nobody waits for the answer; the compositor drops our watches anyway when we leave the bus.
    QDBusMessage remove = monitorCall(QStringLiteral("RemoveWatch"));
    remove.setArguments({ QVariant::fromValue(watch) });
    m_bus.send(remove);
}

QDBusMessage MutterIdleActivitySource::monitorCall(const QString &method) const
{
    return QDBusMessage::createMethodCall(m_service, monitorPath, monitorInterface, method);
}

void MutterIdleActivitySource::arm()
{
    // The answer is handled in the callback; until it comes m_watch stays empty, so any WatchFired
    // in between is ignored.
    callDBus(this, m_bus, monitorCall(QStringLiteral("AddUserActiveWatch")), m_callTimeout,
        [this](const QDBusMessage &reply) {
            const std::optional<uint> watch = watchIn(reply);
            if (!m_stopped)
                armed(reply, watch);
            else if (watch) // stopped while the watch was being set: it must not outlive us
                removeWatch(*watch);
        });
}

std::optional<uint> MutterIdleActivitySource::watchIn(const QDBusMessage &reply)
{
    // An error, a timeout or a reply of another type such as "s" gives no id, and armed() then
    // treats it as a failure.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("u"))
        return std::nullopt;
    return reply.arguments().constFirst().toUInt();
}

void MutterIdleActivitySource::armed(const QDBusMessage &reply, std::optional<uint> watch)
{
    if (!watch) {
        failed(describeReply(reply), reply);
        return;
    }
    m_watch = watch;
    // The info line comes only when m_retry reports a recovery, so a watch set with no failure
    // before it writes nothing.
    if (m_retry.succeeded())
        m_log.info(QStringLiteral("User activity from the idle monitor available again"));
}

void MutterIdleActivitySource::failed(const QString &reason, const QDBusMessage &reply)
{
    // Clearing the id makes watchFired() ignore any late firing of the failed watch.
    m_watch.reset();
    // m_retry decides whether the line is due and when arm() runs again through retryDue.
    if (m_retry.failed(reply))
        m_log.info(QStringLiteral("User activity from the idle monitor unavailable: ") + reason);
}

// Called through DBusRetry::serviceLost when the monitor leaves the bus.
void MutterIdleActivitySource::serviceLost()
{
    // A watch being set is settled by its answer; one held died with the monitor that gave it.
    if (m_watch)
        failed(QStringLiteral("the idle monitor left the bus"));
}

void MutterIdleActivitySource::watchFired(const QDBusMessage &message)
{
    if (message.signature() != QLatin1String("u")) {
        m_log.debug(QStringLiteral("Ignoring idle monitor WatchFired of signature \"") + message.signature()
            + QLatin1Char('"'));
        return;
    }
    // Only our current watch counts: with m_watch 7, a WatchFired for 9 (another client's or an
    // old one) is ignored.
    if (!m_watch || message.arguments().constFirst().toUInt() != *m_watch)
        return;
    m_watch.reset(); // a user-active watch fires once and is gone
    m_rearm.start();
    // Emitted last, so a receiver that calls stop() also stops the rearm just started.
    Q_EMIT activity();
}

} // namespace ondrel
