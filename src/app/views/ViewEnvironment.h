// SPDX-License-Identifier: MIT
#pragma once

#include <QClipboard>
#include <QGuiApplication>

#include <chrono>
#include <memory>

#include "app/SymbolIcons.h"
#include "app/views/StatusViewState.h"
#include "async/Clock.h"
#include "config/Settings.h"
#include "os/log/SystemLog.h"

namespace ondrel {

/// How often relative times are redrawn while they are shown.
inline constexpr std::chrono::milliseconds kRelativeTimeRefresh { 1'000 };

/**
 * What every view of the status window reads: the agent's state, the icon table, the
 * settings (read anew whenever a view is built) and the few system services the views use.
 * The state and the icons must outlive every view built with them.
 */
struct ViewEnvironment
{
    StatusViewState &state;
    const SymbolIcons &icons;
    /// The agent's shared settings; no default, so a view never reads a fresh, unshared copy.
    Settings settings;
    /// Never null.
    QClipboard *clipboard = QGuiApplication::clipboard();
    std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();
    std::chrono::milliseconds relativeTimeRefresh = kRelativeTimeRefresh;
    SystemLog log = SystemLog::agent(QStringLiteral("View"));
};

} // namespace ondrel
