// SPDX-License-Identifier: MIT
#include "app/ApplicationWindows.h"

#include <QGuiApplication>
#include <QWindow>

#include "app/AgentEnd.h"

namespace ondrel {

QList<quintptr> ApplicationWindows::windowIds() const
{
    QList<quintptr> ids;
    // Not topLevelWindows(): that leaves out a window embedded into another program's, as the
    // tray icon's is into the tray.
    const QWindowList windows = QGuiApplication::allWindows();
    for (const QWindow *window : windows) {
        // Only shown windows: asking a window never shown for its id would create it.
        if (window->isTopLevel() && window->isVisible() && window->handle())
            ids.append(window->winId());
    }
    return ids;
}

void ApplicationWindows::displayLost() const
{
    endForLostDisplay();
}

std::shared_ptr<const OwnWindows> ApplicationWindows::onX11()
{
    if (QGuiApplication::platformName() != u"xcb")
        return nullptr;
    return std::make_shared<ApplicationWindows>();
}

} // namespace ondrel
