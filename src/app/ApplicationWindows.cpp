// SPDX-License-Identifier: MIT
#include "app/ApplicationWindows.h"

#include <QGuiApplication>
#include <QWindow>

namespace ondrel {

QList<quintptr> ApplicationWindows::windowIds() const
{
    QList<quintptr> ids;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (const QWindow *window : windows) {
        // Only shown windows: asking a window never shown for its id would create it.
        if (window->isVisible() && window->handle())
            ids.append(window->winId());
    }
    return ids;
}

std::shared_ptr<const OwnWindows> ApplicationWindows::onX11()
{
    if (QGuiApplication::platformName() != u"xcb")
        return nullptr;
    return std::make_shared<ApplicationWindows>();
}

} // namespace ondrel
