// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace ondrel::test {

/**
 * Asks the shown top-level window titled `title` on the X display `displayName` to close,
 * as a window manager's close button does (WM_DELETE_WINDOW). False when no such window is
 * shown there.
 */
bool closeX11Window(const QString &displayName, const QString &title);

} // namespace ondrel::test
