// SPDX-License-Identifier: MIT
#include "os/desktop/DesktopActivitySource.h"

#include <QDBusConnectionInterface>

#include "os/desktop/XInputActivitySource.h"

namespace ondrel {

DesktopActivitySource::DesktopActivitySource(SystemLog log, QDBusConnection sessionBus, QString x11Display,
    bool waylandSession, QString idleMonitorService, std::shared_ptr<const OwnWindows> ownWindows,
    QObject *parent)
    : UserActivitySource(parent)
    , m_log(std::move(log))
    , m_sessionBus(std::move(sessionBus))
    , m_x11Display(std::move(x11Display))
    , m_waylandSession(waylandSession)
    , m_idleMonitorService(std::move(idleMonitorService))
    , m_ownWindows(std::move(ownWindows))
{ }

DesktopActivitySource::~DesktopActivitySource() = default;

bool DesktopActivitySource::isWaylandSession()
{
    const QString type = qEnvironmentVariable("XDG_SESSION_TYPE");
    if (!type.isEmpty())
        return type == QLatin1String("wayland");
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool DesktopActivitySource::start()
{
    if (m_chosen)
        return true;
    m_chosen = choose();
    if (!m_chosen) {
        m_log.info(QStringLiteral(
            "No global mouse monitor in this session: no click can be seen, so no presence is reported"));
        return false;
    }
    connect(m_chosen.get(), &UserActivitySource::activity, this, &UserActivitySource::activity);
    return true;
}

std::unique_ptr<UserActivitySource> DesktopActivitySource::choose()
{
    if (m_waylandSession && idleMonitorPresent()) {
        auto monitor = std::make_unique<MutterIdleActivitySource>(m_log, m_sessionBus, m_idleMonitorService);
        if (monitor->start()) {
            m_log.info(
                QStringLiteral("Wayland session: any input the compositor's idle monitor reports counts "
                               "as a click"));
            return monitor;
        }
    }
    auto xinput = std::make_unique<XInputActivitySource>(m_log, m_x11Display, m_ownWindows);
    if (!xinput->start())
        return nullptr;
    if (m_waylandSession)
        m_log.info(QStringLiteral("Wayland session without an idle monitor: only clicks in X11 applications "
                                  "are seen"));
    return xinput;
}

bool DesktopActivitySource::idleMonitorPresent() const
{
    if (!m_sessionBus.isConnected())
        return false;
    const QDBusConnectionInterface *bus = m_sessionBus.interface();
    return bus && bus->isServiceRegistered(m_idleMonitorService).value();
}

void DesktopActivitySource::stop()
{
    if (m_chosen)
        m_chosen->stop();
}

} // namespace ondrel
