// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "os/desktop/OwnWindows.h"

namespace ondrel {

/// The application's shown top-level windows as they are at each call: the status window, the
/// tray icon's own window where the tray embeds one, and open menus (popups are top-levels).
/// Their display lost, the agent ends as when its own connection breaks (endForLostDisplay()).
class ApplicationWindows final : public OwnWindows
{
public:
    QList<quintptr> windowIds() const override;
    [[noreturn]] void displayLost() const override;

    /// The application's windows where their ids are X window ids (the xcb platform); null on
    /// any other platform, whose ids name no X window.
    static std::shared_ptr<const OwnWindows> onX11();
};

} // namespace ondrel
