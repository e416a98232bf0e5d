// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QString>

class QDBusServiceWatcher;

#include <memory>

#include "os/desktop/MutterIdleActivitySource.h"
#include "os/desktop/OwnWindows.h"
#include "os/log/SystemLog.h"
#include "os/desktop/UserActivitySource.h"

namespace ondrel {

/**
 * Picks, when started, the global input the session offers: on Wayland the compositor's idle
 * monitor when it is on the session bus, else XInput2 on the X display (on Wayland that is
 * XWayland, which sees clicks in X11 applications only), else none: one info line, and no
 * activity is reported. On the X display, clicks in `ownWindows` do not count.
 *
 * On Wayland the compositor may take the idle monitor's name after we started: its name is
 * followed, and when it appears the idle monitor takes over from XInput2 (or from nothing),
 * with one info line. From then on the idle monitor follows its name itself.
 */
class DesktopActivitySource final : public UserActivitySource
{
    Q_OBJECT

public:
    explicit DesktopActivitySource(SystemLog log, QDBusConnection sessionBus = QDBusConnection::sessionBus(),
        QString x11Display = qEnvironmentVariable("DISPLAY"), bool waylandSession = isWaylandSession(),
        QString idleMonitorService = MutterIdleActivitySource::defaultService,
        std::shared_ptr<const OwnWindows> ownWindows = nullptr, QObject *parent = nullptr);
    ~DesktopActivitySource() override;

    bool start() override;
    void stop() override;

    /// The session is a Wayland one (XDG_SESSION_TYPE, else WAYLAND_DISPLAY).
    static bool isWaylandSession();

private:
    std::unique_ptr<UserActivitySource> choose();
    std::unique_ptr<UserActivitySource> idleMonitor();
    void followIdleMonitor();
    void idleMonitorAppeared();
    bool idleMonitorPresent() const;

    SystemLog m_log;
    QDBusConnection m_sessionBus;
    QString m_x11Display;
    bool m_waylandSession;
    QString m_idleMonitorService;
    std::shared_ptr<const OwnWindows> m_ownWindows;
    std::unique_ptr<UserActivitySource> m_chosen;
    QDBusServiceWatcher *m_idleMonitorWatch = nullptr; // while the idle monitor is awaited
    bool m_stopped = false;
};

} // namespace ondrel
