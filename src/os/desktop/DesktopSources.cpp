// SPDX-License-Identifier: MIT
#include "os/desktop/DesktopSources.h"

#include "os/desktop/DesktopActivitySource.h"
#include "os/desktop/LockSourceGroup.h"
#include "os/desktop/LogindLockSource.h"
#include "os/desktop/ScreenSaverLockSource.h"

namespace ondrel {

// Builds the desktop sources with their standard inputs. The lock source groups logind's lock hint
// and the screen saver's signal. The activity factory passes the session bus, DISPLAY and the
// Wayland check, the same defaults the DesktopActivitySource constructor declares, and moves
// ownWindows in.
std::unique_ptr<ScreenLockSource> makeDesktopLockSource(const SystemLog &log)
{
    std::vector<std::unique_ptr<ScreenLockSource>> sources;
    sources.push_back(std::make_unique<LogindLockSource>(log));
    sources.push_back(std::make_unique<ScreenSaverLockSource>(log));
    return std::make_unique<LockSourceGroup>(std::move(sources));
}

std::unique_ptr<UserActivitySource> makeDesktopActivitySource(
    const SystemLog &log, std::shared_ptr<const OwnWindows> ownWindows)
{
    return std::make_unique<DesktopActivitySource>(log, QDBusConnection::sessionBus(),
        qEnvironmentVariable("DISPLAY"), DesktopActivitySource::isWaylandSession(),
        MutterIdleActivitySource::defaultService, std::move(ownWindows));
}

} // namespace ondrel
