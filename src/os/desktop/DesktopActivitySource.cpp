// SPDX-License-Identifier: MIT
#include "os/desktop/DesktopActivitySource.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

#include "os/desktop/XInputActivitySource.h"

namespace ondrel {

// Chooses one inner activity source, owns it and re-emits its activity signal as its own, so
// receivers stay connected to this object whichever source is current. start() runs choose() once.
// On a Wayland session with a connected session bus, choose() first watches for the idle monitor's
// name, then tries the idle monitor; otherwise it falls back to XInput on the X display. While the
// watch exists, idleMonitorAppeared() can swap the idle monitor in later. After stop() sets
// m_stopped, idleMonitorAppeared() does nothing and start() makes no fresh choice.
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

// XDG_SESSION_TYPE wins whenever it is set: "x11" gives false even with WAYLAND_DISPLAY set. Only
// when it is unset or empty does a non-empty WAYLAND_DISPLAY decide.
bool DesktopActivitySource::isWaylandSession()
{
    const QString type = qEnvironmentVariable("XDG_SESSION_TYPE");
    if (!type.isEmpty())
        return type == QLatin1String("wayland");
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool DesktopActivitySource::start()
{
    // Repeated calls return true without choosing again once a source is chosen or the idle
    // monitor is awaited.
    if (m_chosen || m_idleMonitorWatch)
        return true;
    // Reached only when nothing was chosen or awaited, so a stopped object never starts anything
    // new.
    if (m_stopped)
        return false;
    m_chosen = choose();
    if (m_chosen)
        connect(m_chosen.get(), &UserActivitySource::activity, this, &UserActivitySource::activity);
    else if (!m_idleMonitorWatch)
        m_log.info(QStringLiteral(
            "No global mouse monitor in this session: no click can be seen, so no presence is reported"));
    // This is also true while the idle monitor is merely awaited: no input is seen yet, but
    // idleMonitorAppeared() may still supply it.
    return m_chosen || m_idleMonitorWatch;
}

std::unique_ptr<UserActivitySource> DesktopActivitySource::choose()
{
    // On Wayland without a session bus, the idle monitor is neither tried nor awaited, leaving
    // only XInput.
    if (m_waylandSession && m_sessionBus.isConnected()) {
        // Watched before looking, so that a monitor coming between the two is not missed.
        followIdleMonitor();
        // If the name is registered but the monitor fails to start, the watch stays and XInput is
        // still tried below.
        if (idleMonitorPresent()) {
            if (auto monitor = idleMonitor())
                return monitor;
        }
    }
    auto xinput = std::make_unique<XInputActivitySource>(m_log, m_x11Display, m_ownWindows);
    // A failed XInput start leaves a null result, which start() reports as no source.
    if (!xinput->start())
        xinput.reset();
    // A watch still present here means the monitor did not take over, so the log line says it may
    // still appear.
    if (m_idleMonitorWatch)
        m_log.info(xinput ? QStringLiteral("Wayland session without an idle monitor yet: only clicks in X11 "
                                           "applications are seen until it appears")
                          : QStringLiteral("Wayland session without an idle monitor yet: no activity is seen "
                                           "until it appears"));
    else if (xinput && m_waylandSession)
        m_log.info(QStringLiteral("Wayland session without an idle monitor: only clicks in X11 applications "
                                  "are seen"));
    return xinput;
}

void DesktopActivitySource::followIdleMonitor()
{
    // The watcher is parented to this object, so it is destroyed with it even if no other path
    // deletes it.
    m_idleMonitorWatch = new QDBusServiceWatcher(
        m_idleMonitorService, m_sessionBus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(m_idleMonitorWatch, &QDBusServiceWatcher::serviceRegistered, this,
        &DesktopActivitySource::idleMonitorAppeared);
}

std::unique_ptr<UserActivitySource> DesktopActivitySource::idleMonitor()
{
    auto monitor = std::make_unique<MutterIdleActivitySource>(m_log, m_sessionBus, m_idleMonitorService);
    // On failure the caller's state and the watch are left untouched.
    if (!monitor->start())
        return nullptr;
    // From here the monitor follows its name itself. The watch may be the one calling us.
    if (m_idleMonitorWatch) {
        // Disconnecting stops further registration signals from reaching this object. The deferred
        // delete keeps the watcher alive until its current emission returns.
        m_idleMonitorWatch->disconnect(this);
        m_idleMonitorWatch->deleteLater();
        m_idleMonitorWatch = nullptr;
    }
    m_log.info(
        QStringLiteral("Wayland session: any input the compositor's idle monitor reports counts as a click"));
    return monitor;
}

void DesktopActivitySource::idleMonitorAppeared()
{
    // A null watch means the monitor already took over or stop() ran, so a late or repeated
    // registration is ignored.
    if (m_stopped || !m_idleMonitorWatch)
        return;
    std::unique_ptr<UserActivitySource> monitor = idleMonitor();
    // The watch remains, so a later registration of the name gets another try.
    if (!monitor)
        return;
    if (m_chosen)
        m_chosen->stop(); // the idle monitor sees X11 applications' input too
    // Moving in the new source destroys the old one, which was stopped just above.
    m_chosen = std::move(monitor);
    connect(m_chosen.get(), &UserActivitySource::activity, this, &UserActivitySource::activity);
}

bool DesktopActivitySource::idleMonitorPresent() const
{
    const QDBusConnectionInterface *bus = m_sessionBus.interface();
    // interface() may be null. A failed query gives the default false through value().
    return bus && bus->isServiceRegistered(m_idleMonitorService).value();
}

void DesktopActivitySource::stop()
{
    m_stopped = true;
    // The watch is deleted at once so that no registration can reach idleMonitorAppeared(). The
    // chosen source is stopped but kept.
    delete m_idleMonitorWatch;
    m_idleMonitorWatch = nullptr;
    if (m_chosen)
        m_chosen->stop();
}

} // namespace ondrel
