// SPDX-License-Identifier: MIT
#include "os/desktop/ScreenSaverLockSource.h"

#include "os/desktop/DBusSignalRelay.h"

namespace ondrel {

ScreenSaverLockSource::ScreenSaverLockSource(
    SystemLog log, QDBusConnection bus, QString service, QString path, QObject *parent)
    : ScreenLockSource(parent)
    , m_log(std::move(log))
    , m_bus(std::move(bus))
    , m_service(std::move(service))
    , m_path(std::move(path))
{ }

ScreenSaverLockSource::~ScreenSaverLockSource() = default;

void ScreenSaverLockSource::start()
{
    // Does nothing while a relay exists, and after stop() the source never starts again.
    if (m_relay || m_stopped)
        return;
    // Without a bus connection it writes one error line and stays silent, with no relay.
    if (!m_bus.isConnected()) {
        m_log.error(QStringLiteral("Screen saver signals unavailable: no connection to the session bus"));
        return;
    }
    m_relay = new DBusSignalRelay(m_service, m_path, "org.freedesktop.ScreenSaver", m_bus, this);
    connect(m_relay, &DBusSignalRelay::ActiveChanged, this, &ScreenSaverLockSource::activeChanged);
}

void ScreenSaverLockSource::stop()
{
    // Works before start() as well; with the relay deleted no ActiveChanged reaches this source.
    m_stopped = true;
    delete m_relay;
    m_relay = nullptr;
}

void ScreenSaverLockSource::activeChanged(const QDBusMessage &message)
{
    if (message.signature() != QLatin1String("b")) {
        m_log.debug(QStringLiteral("Ignoring screen saver ActiveChanged of signature \"")
            + message.signature() + QLatin1Char('"'));
        return;
    }
    // Each signal is passed on, repeats included: two ActiveChanged true in a row emit
    // screenLocked twice.
    if (message.arguments().constFirst().toBool())
        Q_EMIT screenLocked();
    else
        Q_EMIT screenUnlocked();
}

} // namespace ondrel
