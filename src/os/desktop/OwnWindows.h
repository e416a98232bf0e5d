// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QtGlobal>

namespace ondrel {

/// The windows this process shows on the X display: the seam through which the global input
/// leaves out clicks in the agent's own windows and menus without knowing about widgets.
class OwnWindows
{
public:
    virtual ~OwnWindows() = default;

    /// The X ids of the process's shown top-level windows and open popups, as they are now.
    virtual QList<quintptr> windowIds() const = 0;

    /// The display these windows are on went away (a connection of another part of the
    /// process noticed first). May end the process and not return.
    virtual void displayLost() const = 0;
};

} // namespace ondrel
