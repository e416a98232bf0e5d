// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "os/desktop/OwnWindows.h"
#include "os/desktop/ScreenLockSource.h"
#include "os/log/SystemLog.h"
#include "os/desktop/UserActivitySource.h"

namespace ondrel {

/// The desktop's screen lock: the login session's lock hint and the screen saver's signal.
std::unique_ptr<ScreenLockSource> makeDesktopLockSource(const SystemLog &log);

/// The desktop's global input, chosen when started (see DesktopActivitySource), leaving out
/// clicks in `ownWindows`.
std::unique_ptr<UserActivitySource> makeDesktopActivitySource(
    const SystemLog &log, std::shared_ptr<const OwnWindows> ownWindows = nullptr);

} // namespace ondrel
